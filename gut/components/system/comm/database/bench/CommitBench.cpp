// Single-object commits on the active server of a database in memory: an
// edit session holds a changed copy of one object of a 100-object array and commits it
// (revised, validated and merged under the array's lock, announced after),
// beside SQLite's single-row transactions on a database in memory, the same
// change of one row of a 100-row table (the durable pair, a synced commit
// beside SQLite on a file, is the server's persistence lag benchmark).
//
// And the same commit from a client over loopback, in a network namespace of
// the benchmark's own: a node on 127.0.0.2 sends each change set as a
// SaveObjects request to the active server of this process and waits for its
// answer, beside the same request and answer bytes between two plain sockets
// of a hand-written server; each reports its 99th percentile in ms.

#include "system/comm/database/comm_array.h"
#include "system/comm/database/comm_database.h"
#include "system/comm/database/comm_database_manager.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/net/socket.h"
#include "system/qorlib/byte_order.h"
#include "system/xtti/xtti.h"
#include "task/progress/NullProgress.h"
#include "testsupport/comm/MemoryDatabase.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "testsupport/system/TestApplication.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/node/zubnet_node_attrs.h"
#include "zubnet/server/zubnet_message.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Ref = Comm::ObjectRef<Comm::Object>;

constexpr unsigned int Cues = 17;
constexpr unsigned int Rows = 100;

void CommitGut(benchmark::State& state)
{
    xtti::initialise();
    // The application is this node, the local database's active server.
    testsupport::ScopedSharedMemoryPrefix const prefix;
    testsupport::TestApplication application(L"commitbench");
    qor::counted_ref<testsupport::MemoryDatabase> database(new testsupport::MemoryDatabase(0, false));
    database->RegisterSchema(Comm::SchemaRef(new Comm::Schema(Cues, L"Cues")));
    for (unsigned int id = 0; id < Rows; ++id) {
        auto* cue = new Comm::Object;
        cue->SetSequence(3 + id);
        cue->SetVersion(1);
        database->stored[Cues].emplace(id, Ref(cue));
    }
    if (!database->Initialize(Task::NullProgress) || !database->IsActiveServer()) {
        state.SkipWithError("the database did not come up as its own active server");
        return;
    }
    Comm::ArrayRef const array = database->GetArray(Cues);
    unsigned int id = 0;
    for (auto _ : state) {
        Comm::EditSession session(*database);
        // The writer's own copy, as a change makes it.
        Ref cue = array->GetObject(id, throw_off);
        cue.clone();
        session.UpdateObject(Cues, id, cue, throw_off);
        if (!session.Commit(throw_off, Task::NullProgress)) {
            state.SkipWithError("a commit was refused");
            break;
        }
        id = (id + 1) % Rows;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void Check(benchmark::State& state, int code, char const* what)
{
    if (code != SQLITE_OK && code != SQLITE_DONE)
        state.SkipWithError(what);
}

void CommitReference(benchmark::State& state)
{
    sqlite3* db = nullptr;
    Check(state, sqlite3_open(":memory:", &db), "open");
    Check(state,
          sqlite3_exec(db,
                       "CREATE TABLE cues(id INTEGER PRIMARY KEY, number INTEGER, level INTEGER,"
                       " version INTEGER)",
                       nullptr, nullptr, nullptr),
          "schema");
    for (unsigned int id = 0; id < Rows; ++id) {
        std::string const insert = "INSERT INTO cues VALUES(" + std::to_string(id) + "," + std::to_string(id) + ",0,1)";
        Check(state, sqlite3_exec(db, insert.c_str(), nullptr, nullptr, nullptr), "rows");
    }
    sqlite3_stmt* begin = nullptr;
    sqlite3_stmt* update = nullptr;
    sqlite3_stmt* commit = nullptr;
    sqlite3_prepare_v2(db, "BEGIN", -1, &begin, nullptr);
    // The same check a commit makes: the row changes only from the version it was read at.
    sqlite3_prepare_v2(db, "UPDATE cues SET level=?1, version=?3+1 WHERE id=?2 AND version=?3", -1, &update, nullptr);
    sqlite3_prepare_v2(db, "COMMIT", -1, &commit, nullptr);
    std::vector<int> versions(Rows, 1);
    unsigned int id = 0;
    unsigned int level = 0;
    for (auto _ : state) {
        sqlite3_step(begin);
        sqlite3_reset(begin);
        sqlite3_bind_int(update, 1, static_cast<int>(++level));
        sqlite3_bind_int(update, 2, static_cast<int>(id));
        sqlite3_bind_int(update, 3, versions[id]++);
        Check(state, sqlite3_step(update), "update");
        sqlite3_reset(update);
        if (sqlite3_changes(db) != 1)
            state.SkipWithError("a row was not changed");
        Check(state, sqlite3_step(commit), "commit");
        sqlite3_reset(commit);
        id = (id + 1) % Rows;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    sqlite3_finalize(begin);
    sqlite3_finalize(update);
    sqlite3_finalize(commit);
    sqlite3_close(db);
}

// ------------------------------------------------------------ over loopback

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr std::uint16_t Port = 6690;
constexpr Net::HostIp ClientIp = 0x7F000002;
constexpr int LoopbackCommits = 4000;
Gut::Guid const Client(3, 10, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 0, 4, 10}));

// Frames of a 32-bit big-endian length, whole or not at all.
bool SendFrame(Net::Socket& socket, Bytes const& body)
{
    Bytes bytes(4);
    qor::put_be32(bytes, 0, static_cast<std::uint32_t>(body.size()));
    bytes.insert(bytes.end(), body.begin(), body.end());
    return socket.Send(bytes.data(), bytes.size(), 2000) == static_cast<int>(bytes.size());
}

std::optional<Bytes> ReadFrame(Net::Socket& socket)
{
    std::uint8_t length[4];
    if (socket.Receive(length, 4, 2000) != 4)
        return std::nullopt;
    Bytes bytes(qor::get_be32(length, 0));
    if (!bytes.empty() && socket.Receive(bytes.data(), bytes.size(), 2000) != static_cast<int>(bytes.size()))
        return std::nullopt;
    return bytes;
}

// The client's SaveObjects of Cues' object `id` at `version`, framed as it leaves.
Bytes SaveRequest(unsigned int id, std::uint32_t version)
{
    testsupport::ByteStream out;
    ZubNet::Message::operator<<(out, ZubNet::Message::Header(Comm::DatabaseManager::MessageType, Client));
    for (std::uint8_t b : Bytes{0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 10, 0, 3})
        out << b;
    auto* cue = new Comm::Object;
    cue->SetSequence(3 + id);
    cue->SetVersion(version);
    out << Comm::SchemaObjectMap{{Cues, {{id, Ref(cue)}}}};
    return out.Bytes();
}

double Percentile99Ms(std::vector<double>& seconds)
{
    if (seconds.empty())
        return 0;
    std::size_t const at = seconds.size() * 99 / 100;
    std::nth_element(seconds.begin(), seconds.begin() + static_cast<std::ptrdiff_t>(at), seconds.end());
    return seconds[at] * 1000;
}

// Announces the client from its own address until the node knows it.
bool Announce(Net::Socket& udp)
{
    ZubNet::Node::Attributes attrs;
    attrs.m_version = ZubNet::GetVersion();
    attrs.m_guid = Client;
    attrs.m_runState = Gut::Running;
    attrs.m_udpPort = udp.GetAddress().GetHostPort();
    testsupport::ByteStream out;
    ZubNet::Node::WriteAnnouncement(out, attrs, false);
    Net::Address const group(ZubNet::Framework::MulticastBase(Port), Port);
    for (int i = 0; i < 100; ++i) {
        udp.SendTo(out.Bytes().data(), out.Bytes().size(), group, 1000);
        if (ZubNet::Get()->GetAttributesManager().GetAttributes(Client, false).GetGuid().IsValid())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::optional<Net::Address> ServerAddress()
{
    for (int i = 0; i < 150; ++i) {
        ZubNet::Node::Attributes const self =
            ZubNet::Get()->GetAttributesManager().GetAttributes(ZubNet::GetGuid(), false);
        if (self.GetGuid().IsValid())
            return self.GetTcpAddress();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

void CommitOverLoopbackGut(benchmark::State& state)
{
    xtti::initialise();
    if (std::string const error = testsupport::EnterNetNamespace(); !error.empty()) {
        state.SkipWithError(("needs a network namespace of its own: " + error).c_str());
        return;
    }
    testsupport::ScopedSharedMemoryPrefix const prefix;
    testsupport::TestApplication application(L"commitbench");
    application.SetNodeIndex(1);
    if (!ZubNet::Get()->Initialize(Port)) {
        state.SkipWithError("the LAN framework did not start");
        return;
    }
    qor::counted_ref<testsupport::MemoryDatabase> server(new testsupport::MemoryDatabase(7, true));
    server->RegisterSchema(Comm::SchemaRef(new Comm::Schema(Cues, L"Cues")));
    for (unsigned int id = 0; id < Rows; ++id) {
        auto* cue = new Comm::Object;
        cue->SetSequence(3 + id);
        cue->SetVersion(1);
        server->stored[Cues].emplace(id, Ref(cue));
    }
    Net::Socket udp(Net::Socket::Udp);
    Net::Socket tcp(Net::Socket::Tcp);
    std::optional<Net::Address> const address = ServerAddress();
    bool const up = server->InitStateManager() && server->Initialize(Task::NullProgress) && server->IsActiveServer() &&
                    udp.Bind(Net::Address(ClientIp, 0)) && Announce(udp) && address &&
                    tcp.Bind(Net::Address(ClientIp, 0)) && tcp.Connect(*address, 2000);
    if (!up) {
        state.SkipWithError("the server and its client did not come up");
    } else {
        std::vector<std::uint32_t> versions(Rows, 1);
        std::vector<double> times;
        times.reserve(LoopbackCommits);
        unsigned int id = 0;
        for (auto _ : state) {
            Bytes const request = SaveRequest(id, ++versions[id]);
            Clock::time_point const start = Clock::now();
            std::optional<Bytes> reply;
            if (SendFrame(tcp, request))
                reply = ReadFrame(tcp);
            times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            if (reply != Bytes{0, 0}) {
                state.SkipWithError("a commit was refused");
                break;
            }
            id = (id + 1) % Rows;
        }
        state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
        state.counters["p99_ms"] = Percentile99Ms(times);
    }
    Comm::DatabaseManager::Get()->Shutdown();
    ZubNet::Get()->Shutdown();
}

// The same bytes between plain sockets: a server thread that reads each
// request frame and writes the two-byte answer.
void CommitOverLoopbackReference(benchmark::State& state)
{
    // The requests it frames store objects by their registered type, in
    // whatever order the benchmarks run.
    xtti::initialise();
    Net::Socket listening(Net::Socket::Tcp);
    if (!listening.Bind(Net::Address(0x7F000001u, 0)) || !listening.Listen(1)) {
        state.SkipWithError("no listener");
        return;
    }
    std::thread served([&listening] {
        Net::Address from;
        Net::Socket connection = listening.Accept(from, 2000);
        while (connection.IsValid() && ReadFrame(connection))
            if (!SendFrame(connection, {0, 0}))
                break;
    });
    Net::Socket tcp(Net::Socket::Tcp);
    if (!tcp.Connect(listening.GetAddress(), 2000))
        state.SkipWithError("no connection");
    std::vector<std::uint32_t> versions(Rows, 1);
    std::vector<double> times;
    times.reserve(LoopbackCommits);
    unsigned int id = 0;
    for (auto _ : state) {
        if (!tcp.IsValid())
            break;
        Bytes const request = SaveRequest(id, ++versions[id]);
        Clock::time_point const start = Clock::now();
        std::optional<Bytes> reply;
        if (SendFrame(tcp, request))
            reply = ReadFrame(tcp);
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        if (reply != Bytes{0, 0}) {
            state.SkipWithError("no answer");
            break;
        }
        id = (id + 1) % Rows;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.counters["p99_ms"] = Percentile99Ms(times);
    tcp = Net::Socket();
    served.join();
}

} // namespace

// Commits per second are the wall clock's: SQLite's writes wait on the file system.
BENCHMARK(CommitGut)->Name("Commit/gut")->UseRealTime();
BENCHMARK(CommitReference)->Name("Commit/reference")->UseRealTime();
// One run each of a fixed count: the server and its LAN come up once.
BENCHMARK(CommitOverLoopbackGut)->Name("CommitOverLoopback/gut")->Iterations(LoopbackCommits)->UseRealTime();
BENCHMARK(CommitOverLoopbackReference)
    ->Name("CommitOverLoopback/reference")
    ->Iterations(LoopbackCommits)
    ->UseRealTime();
