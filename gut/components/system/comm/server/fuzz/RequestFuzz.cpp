// An object-database request from a peer, after its type and sender: the
// route words and service ids down the tree, the command id and its
// arguments. Every request is answered exactly once, with a code of the
// framing or of the command it reached.

#include "system/comm/database/comm_database.h"
#include "system/comm/database/comm_database_manager.h"

#include "testsupport/comm/CommandService.h"
#include "testsupport/comm/MemoryDatabase.h"
#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/MessageStream.h"
#include "zubnet/framework/zubnet.h"

#include <algorithm>
#include <set>

using testsupport::fuzz::Check;

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Tree {
    Tree()
    {
        Comm::DatabaseRef database(new testsupport::MemoryDatabase(7, false));
        database->RegisterService(Comm::ServiceRef(new testsupport::CommandService));
        manager->RegisterDatabase(database);
    }
    ~Tree() { manager->Shutdown(); }

    ZubNet::Framework lan;
    qor::counted_ref<Comm::DatabaseManager> manager{new Comm::DatabaseManager(lan)};
};

Bytes const Database7 = {0, 0, 0, 0, 0, 7};
Bytes const Commands = {0, 0, 0, 0, 0, testsupport::CommandService::Id};
// The array manager, and its subscription manager below it.
Bytes const Arrays = {0, 0, 0, 0, 0, 10};
Bytes const Subscriptions = {0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 1};
Bytes const End = {0xFF, 0xFF, 0xFF, 0xFF};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    static Tree tree;
    testsupport::MessageStream stream(Bytes(data, data + size));
    tree.manager->HandleMessage(stream, Gut::Guid(3, 1, Gut::DeviceId()));
    Check(stream.committed.size() == 1, "a request was not answered exactly once");
    Bytes const& reply = stream.committed[0];
    Check(reply.size() >= 6, "a reply without its length and code");
    std::uint32_t const length =
        (std::uint32_t(reply[0]) << 24) | (std::uint32_t(reply[1]) << 16) | (std::uint32_t(reply[2]) << 8) | reply[3];
    Check(length == reply.size() - 4, "a reply's length is not its size");
    std::uint16_t const code = static_cast<std::uint16_t>(reply[4] << 8 | reply[5]);
    // The array manager's and the subscription manager's codes besides the tree's.
    static std::set<std::uint16_t> const codes = {
        0, 1, 2, 3, 4, 5, 6, 7, testsupport::CommandService::FailCode, 0xFFFA, 0xFFFB, 0xFFFC, 0xFFFD};
    Check(codes.count(code) > 0, "a code the tree never gives");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    seeds.Add("echo", testsupport::Concat({Database7, Commands, {0, 5, 1, 2, 3}}));
    seeds.Add("kept", testsupport::Concat({Database7, Commands, {0, 8}}));
    seeds.Add("fail", testsupport::Concat({Database7, Commands, {0, 6}}));
    seeds.Add("unknown-service", testsupport::Concat({Database7, {0, 0, 0, 0, 0, 21, 0, 5}}));
    seeds.Add("cut-route", testsupport::Concat({Database7, {0, 0, 0}}));
    seeds.Add("manager-command", Bytes{0, 3});
    seeds.Add("init-objects", testsupport::Concat({Database7, Arrays, {0, 1, 0, 0, 0, 17}, End}));
    seeds.Add("load-objects", testsupport::Concat({Database7, Arrays, {0, 2, 0, 0, 0, 17, 0, 0, 0, 1}, End, End}));
    seeds.Add("save-objects", testsupport::Concat({Database7, Arrays, {0, 3}, End}));
    seeds.Add("subscribe", testsupport::Concat({Database7, Subscriptions, {0, 1, 0, 0, 0, 3}, End}));
    seeds.Add("subscription-sync", testsupport::Concat({Database7, Subscriptions, {0, 3}}));
}
