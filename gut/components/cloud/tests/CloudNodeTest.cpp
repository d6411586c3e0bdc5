/*
 * Puts a cloud node on a fake LAN, feeds it what it would hear about other nodes and checks how
 * its member table follows. It covers events on a running node, the fill of the table during
 * Initialize, and the blocking first sync. Members() reads the table back, and NodeLog collects
 * log lines as a second witness. A NodeLog records from its construction on, so the place where a
 * test creates it decides which lines count.
 */
#include "cloud/cloud.h"
#include "cloud/cloud_log.h"

#include "system/qorlib/exception.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMasks.h"

#include "cloud/tests/FakeLan.h"
#include "cloud/tests/Replicas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using cloud::HObject;
using cloudtest::Device;
using cloudtest::FakeLan;
using cloudtest::FakeNode;
using cloudtest::Level;
using cloudtest::Node;
using cloudtest::RunFor;
using cloudtest::Start;

namespace {

// One group number serves both the pushed object and the lock, so a leaving peer has one of each
// to give up.
constexpr cloud::GroupId NodeShow = 7;

// The lines of the node table's and the synchronisation's contexts, Debug
// included.
class NodeLog {
public:
    // Both context getters run first, through the comma operator, and their results are dropped;
    // only then is the mask list built.
    NodeLog()
        : m_masks((cloud::NodeLogContext(), cloud::SyncLogContext(),
                   std::vector<std::pair<std::string, Os::Log::Severity>>{
                       {"ZubCloud", Os::Log::All},
                       {"ZubCloud.Node", Os::Log::All},
                       {"ZubCloud.Sync", Os::Log::All},
                   }))
    {}

    // The lines that contain `part`, in order.
    std::vector<std::string> With(std::string const& part) const
    {
        std::vector<std::string> lines;
        for (std::string const& text : m_recorder->Texts())
            if (text.find(part) != std::string::npos)
                lines.push_back(text);
        return lines;
    }

private:
    // Members are built in this order and destroyed in reverse, so the masks are set before
    // recording starts and outlive the recorder.
    testsupport::ScopedLogMasks m_masks;
    testsupport::ScopedLogRecorder m_recorder;
};

std::string Name(Gut::Guid const& node)
{
    return node.GetTextName(true).c_str();
}

// Keeps the order in which Nodes() iterates. The tests compare whole vectors, so expected members
// must be listed in that order too, such as Peer (index 2) before Renamed (index 5).
std::vector<std::pair<Gut::Guid, unsigned int>> Members(cloud::Cloud const& cloud)
{
    std::vector<std::pair<Gut::Guid, unsigned int>> members;
    for (auto const& [guid, attrs] : cloud.Nodes())
        members.emplace_back(guid, cloud.NodeState(attrs));
    return members;
}

Gut::Guid const Self = Node(1, 0x01);
Gut::Guid const Peer = Node(2, 0x02);
// The peer after its guid changed: the same device, another index.
Gut::Guid const Renamed = Node(5, 0x02);
// Built from the guid's parts instead of through Node(), because the cases need a node of another
// kind than the rest.
Gut::Guid const OtherKind(4, 6, Device(0x06));

TEST(CloudNodeTest, TheProbeKeepsTheTableAndReleasesWhatALeavingMemberHadOnce)
{
    struct Case {
        char const* name;
        // States the node heard of the peer before it owned an object and a
        // lock here.
        std::vector<unsigned int> before;
        // Runs once the peer's object and lock are in place. It acts on the node under test alone;
        // the peer's own cloud is not told.
        std::function<void(FakeNode&)> event;
        std::vector<std::pair<Gut::Guid, unsigned int>> members;
        bool objectKept;
        // A default guid means that nobody holds the lock, which is expected wherever the peer has
        // left.
        Gut::Guid lockHolder;
        std::vector<std::string> lines;
    };
    std::string const joining = "Node " + Name(Peer) + " joining cloud";
    std::string const leaving = "Node " + Name(Peer) + " leaving cloud";
    std::string const changed = "Node guid changed from " + Name(Peer) + " to " + Name(Renamed);
    // The joining line goes with a non-zero announcement, not just with a first arrival: after a
    // `before` of {2}, Hear(Peer, 1) logs it again. What `before` itself logs is not listed, since
    // recording starts later.
    Case const cases[] = {
        {"a member arrives", {}, [](FakeNode& n) { n.Hear(Peer, 2); }, {{Peer, 2}}, true, Peer, {joining}},
        {"a node up announcing 0 is no member, and nothing of it stays",
         {},
         [](FakeNode& n) { n.Hear(Peer, 0); },
         {},
         false,
         {},
         {leaving}},
        {"joining after 0", {0}, [](FakeNode& n) { n.Hear(Peer, 1); }, {{Peer, 1}}, true, Peer, {joining}},
        {"a ready member turns 1", {2}, [](FakeNode& n) { n.Hear(Peer, 1); }, {{Peer, 1}}, true, Peer, {joining}},
        {"a ready member turns 3", {2}, [](FakeNode& n) { n.Hear(Peer, 3); }, {{Peer, 3}}, true, Peer, {joining}},
        {"a member announcing 0 leaves", {2}, [](FakeNode& n) { n.Hear(Peer, 0); }, {}, false, {}, {leaving}},
        {"a member goes down", {2}, [](FakeNode& n) { n.HearDown(Peer); }, {}, false, {}, {leaving}},
        {"a joining member goes down", {1}, [](FakeNode& n) { n.HearDown(Peer); }, {}, false, {}, {leaving}},
        {"a member announcing 0 then going down is released once",
         {2},
         [](FakeNode& n) {
             // The 0 already releases everything, so the down event finds nothing more to unlink:
             // two leaving lines, but one unlink.
             n.Hear(Peer, 0);
             n.HearDown(Peer);
         },
         {},
         false,
         {},
         {leaving, leaving}},
        {"a member's guid changes: its entry, objects and locks move",
         {2},
         [](FakeNode& n) { n.HearGuidChange(Peer, Renamed); },
         {{Renamed, 2}},
         true,
         Renamed,
         {"Node " + Name(Renamed) + " joining cloud", changed}},
        {"a renamed member leaves with what it had under its old guid",
         {2},
         [](FakeNode& n) {
             // Object and lock came in under Peer, while the down event names Renamed. They can
             // only go with it if the guid change moved them first.
             n.HearGuidChange(Peer, Renamed);
             n.HearDown(Renamed);
         },
         {},
         false,
         {},
         {"Node " + Name(Renamed) + " joining cloud", changed, "Node " + Name(Renamed) + " leaving cloud"}},
        {"the guid of a node at 0 changes: only its old entry goes",
         {0},
         [](FakeNode& n) { n.HearGuidChange(Peer, Renamed); },
         {},
         false,
         {},
         {"Node " + Name(Renamed) + " leaving cloud", changed}},
        {"a node of another program kind", {2}, [](FakeNode& n) { n.Hear(OtherKind, 2); }, {{Peer, 2}}, true, Peer, {}},
        {"a node of another software version",
         {},
         [](FakeNode& n) { n.Hear(Peer, 2, software_id(9, 9, 9, 9)); },
         {},
         true,
         Peer,
         {}},
        {"the node itself",
         {},
         [](FakeNode& n) {
             n.Hear(Self, 2);
             n.HearDown(Self);
         },
         {},
         true,
         Peer,
         {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLan lan;
        lan.Set(100000);
        FakeNode& node = lan.Add(Self);
        FakeNode& peer = lan.Add(Peer);
        // Starting both does not put the peer into the node's table: the cases with an empty
        // `before` and an ignored event expect no members.
        Start(node);
        Start(peer);
        for (unsigned int state : c.before)
            node.Hear(Peer, state);
        // The raw pointer is handed to Push and not touched again; from here on the test works
        // through the returned handle.
        auto* owned = new Level(&peer.cloud, NodeShow);
        HObject<cloud::Object> const pushed = peer.cloud.Push(owned, 1, true, true);
        RunFor(lan, 20);
        // Held past the event on purpose: the handle keeps the instance alive, so `level` can
        // still be read after the node's store has dropped it.
        HObject<cloud::Object> const copy = node.cloud.Object(pushed->guid);
        ASSERT_TRUE(copy.IsValid());
        auto const* level = dynamic_cast<Level const*>(copy.Get());
        ASSERT_NE(level, nullptr);
        // Entered directly in the node's own lock table in the peer's name, so no lock traffic is
        // needed.
        ASSERT_TRUE(node.cloud.NetLocks().LockLocal(NodeShow, Peer));
        NodeLog log;

        c.event(node);

        EXPECT_EQ(Members(node.cloud), c.members);
        EXPECT_EQ(node.cloud.Object(pushed->guid).IsValid(), c.objectKept);
        // Counts calls rather than testing a flag, so a second release of the same object would
        // show up as 2.
        EXPECT_EQ(level->unlinks, c.objectKept ? 0 : 1);
        EXPECT_EQ(node.cloud.LockHolder(NodeShow), c.lockHolder);
        std::vector<std::string> lines;
        // With() matches anywhere in a line; the rfind at position 0 then keeps the lines that
        // begin with the prefix.
        for (std::string const& line : log.With("Node "))
            if (line.rfind("Node ", 0) == 0)
                lines.push_back(line);
        EXPECT_EQ(lines, c.lines);
    }
}

// Members heard before the cloud starts, as the attributes manager lists
// them, and those heard while it waits for more.
TEST(CloudNodeTest, TheInitialFillTakesTheAnnouncedMembersOfTheCloudsKinds)
{
    Gut::Guid const stopped = Node(3, 0x03);
    Gut::Guid const late = Node(4, 0x04);
    struct Case {
        char const* name;
        std::vector<std::pair<Gut::Guid, unsigned int>> heard;
        // When set, `late` is announced from inside the wait, so it can only be found by a cloud
        // that still listens then.
        bool heardDuringWait;
        bool withKinds;
        std::vector<std::pair<Gut::Guid, unsigned int>> members;
        // Not the same as an empty member list: without node types the list is empty too, but
        // nothing was searched for and the line is absent.
        bool noneFound;
    };
    Case const cases[] = {
        {"nobody", {}, false, true, {}, true},
        {"members of the kind, not those at 0, of another kind or the node itself",
         {{Peer, 2}, {stopped, 0}, {OtherKind, 2}, {Self, 2}, {Renamed, 1}},
         false,
         true,
         {{Peer, 2}, {Renamed, 1}},
         false},
        {"a member heard while the cloud waits", {{stopped, 0}}, true, true, {{late, 2}}, false},
        {"without node types the cloud has no members and does not wait", {{Peer, 2}}, true, false, {}, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLan lan;
        FakeNode& node = lan.Add(Self);
        for (auto const& [guid, state] : c.heard)
            node.Hear(guid, state);
        // Heard in every case and expected in none, because its software version differs.
        node.Hear(Node(6, 0x06), 2, software_id(9, 9, 9, 9));
        bool waited = false;
        // Called from within Initialize below, so it captures locals by reference and must be set
        // before that call.
        node.duringWait = [&] {
            waited = true;
            if (c.heardDuringWait)
                node.Hear(late, 2);
        };
        NodeLog log;
        node.cloud.Initialize(node, 0, {}, {}, cloud::Cloud::NoThreadStyle,
                              c.withKinds ? cloudtest::NodeTypes : nullptr);
        // The wait does not depend on what was already heard: the second case knows two members
        // beforehand and still waits.
        EXPECT_EQ(waited, c.withKinds);
        EXPECT_EQ(Members(node.cloud), c.members);
        EXPECT_EQ(log.With("No additional cloud nodes found").size(), c.noneFound ? 1u : 0u);
        for (auto const& [guid, state] : c.heard) {
            // Nodes of this type get a line even at state 0, which then ends in "false"; being
            // found is not yet being a member.
            if (c.withKinds && guid.GetNodeType() == 3) {
                EXPECT_EQ(log.With("Node " + Name(guid) + " found in ZubNet, valid cloud node state is " +
                                   (state != 0 ? "true" : "false"))
                              .size(),
                          1u)
                    << Name(guid);
            }
        }
        // Without node types nothing is registered: no event reaches it.
        node.Hear(Node(7, 0x07), 2);
        // With node types the late arrival adds one, so the second case goes from 2 members to 3.
        EXPECT_EQ(Members(node.cloud).size(), c.members.size() + (c.withKinds ? 1 : 0));
    }
}

// The source of each attempt, from its log line.
std::vector<std::string> Sources(NodeLog const& log)
{
    std::vector<std::string> sources;
    // The substr below starts counting at the line's beginning, so this text has to open the line;
    // the name ends where ", attempt" starts.
    std::string const start = "Requesting blocking sync of cloud state from node ";
    for (std::string const& line : log.With(start))
        sources.push_back(line.substr(start.size(), line.find(", attempt") - start.size()));
    return sources;
}

// Members that cannot be reached fail at once, so that the attempts go
// round the ready ones in guid order from wherever the turn starts.
TEST(CloudNodeTest, TheFirstSyncGoesRoundTheReadyMembersForFiveAttemptsThenFails)
{
    Gut::Guid const n1 = Node(11, 0x11);
    Gut::Guid const n2 = Node(12, 0x12);
    Gut::Guid const n3 = Node(13, 0x13);
    Gut::Guid const joiningNode = Node(14, 0x14);
    std::vector<std::string> const ready = {Name(n1), Name(n2), Name(n3)};
    std::vector<std::size_t> firsts;
    // The starting member is random, so one run proves little. If three members are equally
    // likely, twelve identical starts have a chance of 1 in 3^11, about 1 in 177,000.
    for (int run = 0; run < 12; ++run) {
        FakeLan lan;
        FakeNode& node = lan.Add(Self);
        // None of these nodes is added to the LAN, so no attempt can succeed. The one at state 1
        // is a member but not ready, and must never be chosen as a source.
        node.SetMembers({n1, n2, joiningNode, n3}, {{joiningNode, 1}});
        NodeLog log;
        EXPECT_THROW(node.cloud.Sync(true), qor::reinit_now);
        std::vector<std::string> const sources = Sources(log);
        ASSERT_EQ(sources.size(), 5u);
        std::size_t const first =
            static_cast<std::size_t>(std::find(ready.begin(), ready.end(), sources[0]) - ready.begin());
        // An unknown source would give first = 3, which the modulo below would quietly turn into
        // 0, so it is caught here. A start of 1 must give n2, n3, n1, n2, n3.
        ASSERT_LT(first, ready.size()) << sources[0];
        for (std::size_t i = 0; i < sources.size(); ++i)
            EXPECT_EQ(sources[i], ready[(first + i) % ready.size()]) << i;
        // Logged once for the whole round, not once per attempt.
        EXPECT_EQ(log.With("Sync failed").size(), 1u);
        firsts.push_back(first);
    }
    // The turn starts at a member drawn at random.
    std::sort(firsts.begin(), firsts.end());
    // unique() only removes neighbouring duplicates, hence the sort; what remains is the number of
    // different starts.
    EXPECT_GT(std::unique(firsts.begin(), firsts.end()) - firsts.begin(), 1);
}

} // namespace
