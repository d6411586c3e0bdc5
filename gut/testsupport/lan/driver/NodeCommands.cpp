/*
 * Carries a command line from text to handler and its answer back to text. Dispatch splits the
 * line, finds the handler in the table that Commands returns, and builds the reply from the
 * handler's Answer; the command loop then passes that reply to Say. The formatting helpers give
 * values one fixed text form, so replies from different nodes can be compared as strings.
 */
#include "testsupport/lan/driver/NodeCommands.h"
#include "system/qorlib/thread_safety.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace NodeDriver {

std::string Dotted(std::uint32_t hostOrder)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", hostOrder >> 24, (hostOrder >> 16) & 0xFF, (hostOrder >> 8) & 0xFF,
                  hostOrder & 0xFF);
    return text;
}

std::string Endpoint(Net::Address const& address)
{
    return Dotted(address.GetHostIp()) + ":" + std::to_string(address.GetHostPort());
}

std::string Hardware(Os::NetworkAdapter::HardwareAddress const& address)
{
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", address[0], address[1], address[2], address[3],
                  address[4], address[5]);
    return text;
}

std::string Name(Gut::Guid const& guid)
{
    return guid.GetTextName(true).c_str();
}

bool Number(Arguments const& arguments, std::size_t at, unsigned long& value)
{
    if (arguments.size() <= at)
        return false;
    char* end = nullptr;
    // Parsing stops at the first character that is no digit, so "12x" leaves end on the "x" and
    // fails below. An empty word leaves end on its terminator and needs its own test. value is
    // overwritten even when the result is false.
    value = std::strtoul(arguments[at].c_str(), &end, 10);
    return *end == '\0' && !arguments[at].empty() && value <= 0xFFFFFFFFul;
}

// The running hash goes in and comes out, so pieces can be chained: start from FnvBasis and pass
// each result to the next call. A size of 0 returns the hash unchanged.
std::uint64_t Fnv(std::uint64_t hash, void const* data, std::size_t size)
{
    for (auto const* byte = static_cast<unsigned char const*>(data); size > 0; --size, ++byte) {
        hash ^= *byte;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

std::string Hex(std::uint64_t value)
{
    // Leading zeros keep the width constant: 255 becomes "00000000000000ff".
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

void Node::Say(std::string const& line)
{
    std::string const whole = line + "\n";
    // Held across the whole loop, since one write may take only part of the line and another
    // thread's line could otherwise land in the middle.
    qor::checked_lock hold(m_outputLock);
    std::size_t done = 0;
    while (done < whole.size()) {
        ssize_t const count = ::write(m_output, whole.data() + done, whole.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        // The reader has gone: so has the parent, and the death signal follows.
        if (count <= 0)
            return;
        done += static_cast<std::size_t>(count);
    }
}

void Node::Shutdown()
{
    // These run while the framework is still up, because they may close things that depend on it.
    for (auto stop = m_atShutdown.rbegin(); stop != m_atShutdown.rend(); ++stop)
        (*stop)();
    // A second call then finds nothing to stop twice.
    m_atShutdown.clear();
    Framework().Shutdown();
}

std::vector<Command> const& Commands()
{
    static std::vector<Command> const commands{
        {"start", Start},
        {"stats", Stats},
        {"netnum", NetNum},
        {"nodes", Nodes},
        {"clock", StartClock},
        {"time", Time},
        {"cloud", JoinCloud},
        {"lock", LockGroup},
        {"unlock", UnlockGroup},
        {"members", Members},
        {"push", Push},
        {"delete", Delete},
        {"send", Send},
        {"digest", Digest},
        {"reliable", SendReliable},
        {"received", ReceivedRecords},
        {"stamp", PushStamps},
        {"delays", StampDelays},
        {"dbserver", MakeServer},
        {"dbclient", MakeClient},
        {"dbopen", OpenDatabase},
        {"dbclose", CloseDatabase},
        {"dbadd", AddItem},
        {"dbupdate", UpdateItem},
        {"dbtouch", TouchItem},
        {"dbremove", RemoveItem},
        {"dbedits", CommitMany},
        {"dbfill", FillItems},
        {"dbget", GetItem},
        {"dbskew", SkewItem},
        {"dbdigest", DigestArray},
        {"dbdisk", DigestDisk},
        {"dbidmaps", DigestIdMaps},
        {"dbservers", Servers},
        {"dbsubs", Subscriptions},
        {"dbpersisted", Persisted},
        {"dbwritten", AwaitWritten},
        {"dbcommits", CommitStream},
        {"dbstamp", StampItem},
        {"dbdelays", StampedDelays},
        {"trial", CrashTrial},
        {"trialserve", ServeTrial},
        {"trialbackup", BackUpTrial},
        {"trialclient", TrialClient},
        {"quit", Quit},
    };
    return commands;
}

std::string Dispatch(Node& node, std::string const& line)
{
    // Blanks only separate words and there is no quoting, so an argument such as a directory
    // cannot contain one.
    std::istringstream in(line);
    std::string name;
    Arguments arguments;
    in >> name;
    for (std::string word; in >> word;)
        arguments.push_back(word);
    if (name.empty())
        return "error - empty command";
    for (Command const& command : Commands())
        if (name == command.name) {
            Answer const answer = command.run(node, arguments);
            std::string text = (answer.ok ? "ok " : "error ") + name;
            // Without text no trailing blank is added: "quit" answers just "ok quit".
            if (!answer.text.empty())
                text += " " + answer.text;
            return text;
        }
    return "error " + name + " unknown command";
}

} // namespace NodeDriver
