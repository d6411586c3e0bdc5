#pragma once

#include "system/qorlib/thread_safety.h"
#include "zubnet/framework/zubnet.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// The node driver's commands. Each library that the driver links adds its
// commands to the table in NodeCommands.cpp, and only there; their
// handlers live in a source of their own per library.
namespace NodeDriver {

// A command's words after its name.
using Arguments = std::vector<std::string>;

// One answer line: "ok <command> <fields>" or "error <command> <reason>".
// Fields are blank-separated "key=value" pairs, so that a test reads them
// by name whatever a later command adds.
struct Answer {
    bool ok = true;
    std::string text;

    static Answer Ok(std::string fields = {}) { return {true, std::move(fields)}; }
    static Answer Error(std::string reason) { return {false, std::move(reason)}; }
};

// What every command works on: this process's node.
class Node {
public:
    Node(std::string adapter, int output) : m_adapter(std::move(adapter)), m_output(output) {}

    // Writes one whole line, from any thread.
    void Say(std::string const& line);

    ZubNet::Framework& Framework() { return *ZubNet::Get(); }
    // The interface the node works on.
    std::string const& AdapterName() const { return m_adapter; }

    // Runs before the framework shuts down, last added first: what a
    // command started on the framework ends there.
    void AtShutdown(std::function<void()> stop) { m_atShutdown.push_back(std::move(stop)); }
    // The framework's shutdown, after those.
    void Shutdown();

    void Quit() { m_quitting = true; }
    bool Quitting() const { return m_quitting; }

private:
    std::string m_adapter;
    int m_output;
    qor::checked_mutex m_outputLock;
    // The command loop's own: set and read on its thread.
    bool m_quitting = false;
    std::vector<std::function<void()>> m_atShutdown;
};

struct Command {
    char const* name;
    std::function<Answer(Node&, Arguments const&)> run;
};

// The forms values take in answers: dotted IPv4, "ip:port", six hexadecimal
// pairs joined by ":", a guid's name with its device id.
std::string Dotted(std::uint32_t hostOrder);
std::string Endpoint(Net::Address const& address);
std::string Hardware(Os::NetworkAdapter::HardwareAddress const& address);
std::string Name(Gut::Guid const& guid);

// The decimal argument at `at`, up to 0xFFFFFFFF; false when it is missing
// or not a number.
bool Number(Arguments const& arguments, std::size_t at, unsigned long& value);
// FNV-1a, the digest of the tables that tests compare between nodes.
constexpr std::uint64_t FnvBasis = 0xcbf29ce484222325ull;
std::uint64_t Fnv(std::uint64_t hash, void const* data, std::size_t size);
// Sixteen hexadecimal digits.
std::string Hex(std::uint64_t value);

// Every command of the driver.
std::vector<Command> const& Commands();
// Runs one command line and answers its line, without the newline.
std::string Dispatch(Node& node, std::string const& line);

// The framework's: "start <port>", "stats", "netnum <index>", "quit".
Answer Start(Node& node, Arguments const& arguments);
Answer Stats(Node& node, Arguments const& arguments);
Answer NetNum(Node& node, Arguments const& arguments);
Answer Quit(Node& node, Arguments const& arguments);

// The attributes manager's: "nodes", and the journal of node events
// ("event <ms> bits=0x.. guid=.. previous=.. udp=.. tcp=..") from the start on.
Answer Nodes(Node& node, Arguments const& arguments);
void WatchNodes(Node& node);

// The replication layer's: "cloud <index>" joins the cloud of that index,
// synchronised from a ready member, and answers join_us=, how long that took,
// and sync_us=, how much of it from its synchronisation on,
// "lock <group> [<time-out ms>]" and "unlock <group>" take and give back a
// group lock, "members" counts the other member nodes; "reliable <count>
// <interval ms>" sends ReliableUDP packets, "received [<count>]" counts the
// records that came and names the ids up to count that did not.
Answer JoinCloud(Node& node, Arguments const& arguments);
Answer LockGroup(Node& node, Arguments const& arguments);
Answer UnlockGroup(Node& node, Arguments const& arguments);
Answer Members(Node& node, Arguments const& arguments);
// "push <count> <per second>", "delete <per second>" (of what this node
// pushed), "send <count>" messages, and "digest": objects= and digest= of
// the object table, messages= heard.
Answer Push(Node& node, Arguments const& arguments);
Answer Delete(Node& node, Arguments const& arguments);
Answer Send(Node& node, Arguments const& arguments);
Answer Digest(Node& node, Arguments const& arguments);
Answer SendReliable(Node& node, Arguments const& arguments);
Answer ReceivedRecords(Node& node, Arguments const& arguments);
// "stamp <count> <interval ms>" pushes one object again and again with the
// time of each push; "delays" answers count= and us= (a comma list) of the
// delays from those pushes on other nodes to their dispatch here.
Answer PushStamps(Node& node, Arguments const& arguments);
Answer StampDelays(Node& node, Arguments const& arguments);

// The object database's, on the started framework: "dbserver <local id>
// <directory> [<name>]" and "dbclient <local id>" make the database of the
// test arrays (cached, uncached, file, null and delegated), "dbopen" and
// "dbclose"; "dbadd", "dbupdate", "dbtouch", "dbremove" and "dbfill" edit
// objects, "dbedits" makes several edits in one commit, "dbget" reads one,
// "dbskew" puts this node's array out of step; "dbdigest" and "dbdisk" digest an array's cache
// and the datastores' files, "dbidmaps" the id maps, "dbservers" and "dbsubs"
// tell the servers and the subscriptions, "dbpersisted" the persisted
// notices, "dbwritten" waits for the datastores to hold every commit; "dbcommits" makes a seeded stream of commits,
// "dbstamp" and "dbdelays" time pushes. Journal lines: "event dbserver", "event dbinstance", "event dbpersisted",
// "event dbchange", "event dbinit", and a stream's "event dbcommitting" and "event dbcommitted".
Answer MakeServer(Node& node, Arguments const& arguments);
Answer MakeClient(Node& node, Arguments const& arguments);
Answer OpenDatabase(Node& node, Arguments const& arguments);
Answer CloseDatabase(Node& node, Arguments const& arguments);
Answer AddItem(Node& node, Arguments const& arguments);
Answer UpdateItem(Node& node, Arguments const& arguments);
Answer TouchItem(Node& node, Arguments const& arguments);
Answer RemoveItem(Node& node, Arguments const& arguments);
Answer CommitMany(Node& node, Arguments const& arguments);
Answer FillItems(Node& node, Arguments const& arguments);
Answer GetItem(Node& node, Arguments const& arguments);
Answer SkewItem(Node& node, Arguments const& arguments);
Answer DigestArray(Node& node, Arguments const& arguments);
Answer DigestDisk(Node& node, Arguments const& arguments);
Answer DigestIdMaps(Node& node, Arguments const& arguments);
Answer Servers(Node& node, Arguments const& arguments);
Answer Subscriptions(Node& node, Arguments const& arguments);
Answer Persisted(Node& node, Arguments const& arguments);
Answer AwaitWritten(Node& node, Arguments const& arguments);
Answer CommitStream(Node& node, Arguments const& arguments);
Answer StampItem(Node& node, Arguments const& arguments);
Answer StampedDelays(Node& node, Arguments const& arguments);

// The crash trials' writer: "trial <directory> <seed> <run> <count> <pace
// ms>" opens the trial server on the directory and makes the commits of
// that run of the seeded stream, the pace apart
// (testsupport/comm/TrialWriter.h), then answers settled=1 once they are
// all persisted. Journal lines: "event trial opened", "event trial saved
// <step>", "event trial persisted <step>".
Answer CrashTrial(Node& node, Arguments const& arguments);
// The same on the started framework, the server and its writer on two
// nodes: "trialserve <local id> <directory>" opens the trial server on the
// directory and answers active=1 once it is the active one; "trialbackup
// <local id> <directory>" opens one beside the active one and answers
// active=0 once its open copied what it lacked; "trialclient
// <local id> <seed> <run> <count> <pace ms>" opens a client of it, waits
// for the server and makes that run's commits through it, with the same
// journal lines, a commit persisted once the server answered it.
Answer ServeTrial(Node& node, Arguments const& arguments);
Answer BackUpTrial(Node& node, Arguments const& arguments);
Answer TrialClient(Node& node, Arguments const& arguments);

// The network clock's: "clock <skew ms>" and "time", and a journal line
// ("event clock warped network=<ms>") for every jump of the network time.
Answer StartClock(Node& node, Arguments const& arguments);
Answer Time(Node& node, Arguments const& arguments);

} // namespace NodeDriver
