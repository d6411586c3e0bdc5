/*
 * Checks how the metadata monitor queues path changes per server, announces them, and decides when
 * a server's metadata is complete. Most tests use intervals too long to fire and call the slots
 * themselves: updatedNodes flushes the queues, testMetadata walks the monitored servers.
 * Announcements records what is published as text lines, and the store's peer shows what was
 * replicated. The two life tests at the end let the real timers run, so they poll for results
 * instead of expecting them at once.
 */
#include "gearbox/view/metadata_monitor.h"

#include "gearbox/view/tests/ViewRig.h"
#include "gearbox/view/view_log.h"

#include "testsupport/system/Eventually.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"

#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <thread>

namespace {

using cloud::HObject;
using GearBox::Fixture;
using GearBox::MetadataMonitor;
using gearboxviewtest::Announcements;
using gearboxviewtest::ViewStore;
using gearboxviewtest::Write;
namespace Schema = GearBox::Schema;

// Timers that never fire within a test: the test drives the slots.
constexpr MetadataMonitor::Intervals Idle{3600000, 3600000};

// The range constructor converts each literal to a qor::cstring, which keeps the calls below
// short.
std::list<qor::cstring> Paths(std::initializer_list<char const*> paths)
{
    return std::list<qor::cstring>(paths.begin(), paths.end());
}

class MetadataMonitorTest : public ::testing::Test {
protected:
    // The id text is read from the pushed server, so the server must be declared before it.
    MetadataMonitorTest() : server(store.Push(new Fixture(L"Server"))), id(server->IdText()) {}

    // Reads the peer's copy of the tree, so a value seen here has been replicated. A missing node
    // gives "(none)", which keeps it apart from a node with an empty value.
    std::string ValueOnPeer(qor::cstring const& path)
    {
        GearBox::TreeNode::Ptr const node = store.OnPeer(server->guid)->GetRootNode()->Find(path);
        return node ? node->GetValueAsCString() : "(none)";
    }
    // One complete test pass on the calling thread. Old announcements are cleared first so that
    // the result belongs to this pass alone, and the store is run afterwards so that a status the
    // monitor wrote has reached the peer when the caller looks.
    std::vector<std::string> Tested()
    {
        announced.Clear();
        monitor->testMetadata();
        store.Run();
        return announced.Lines();
    }

    // Order matters here: the monitor is declared last and so destroyed first, while the recorder,
    // the server and the store it works with still exist.
    ViewStore store;
    HObject<Fixture> server;
    std::string const id;
    Announcements announced;
    std::shared_ptr<MetadataMonitor> monitor = MetadataMonitor::GetMetadataMonitor(Idle);
};

TEST_F(MetadataMonitorTest, EachQueueLogsItsLengthFromTheSecondPathOnAndFlushesInArrivalOrder)
{
    GearBox::MonitorPathsLogContext();
    testsupport::ScopedLogMask const debug("GearBox.Monitor.Paths", Os::Log::All);
    testsupport::ScopedNoFloodControl const noFlood;
    testsupport::ScopedLogRecorder log;
    cloud::Guid invalid;
    // An invalid id and an empty list add nothing to a queue. The count of 3 in the log below
    // proves it: one path "a", then "b" and "a".
    monitor->NodeCreated(invalid, qor::cstring("a"));
    monitor->NodeCreated(server->guid, std::list<qor::cstring>{});
    monitor->NodeCreated(server->guid, qor::cstring("a"));
    // The second "a" is kept, as the queue does not merge duplicates; the flush lists "a b a".
    monitor->NodeCreated(server->guid, Paths({"b", "a"}));
    monitor->NodeUpdated(server->guid, qor::cstring("u"));
    monitor->NodeUpdated(server->guid, qor::cstring("u"));
    monitor->NodeRemoved(server->guid, qor::cstring("r"));
    monitor->NodeRemoved(server->guid, Paths({"s"}));
    // Each queue counts for itself and is silent at length 1. The two updates, for example, give a
    // single line, at length 2.
    EXPECT_EQ(log->Texts(), (std::vector<std::string>{"creating a path, 3 paths queued for creation",
                                                      "a path was updated, 2 updated paths queued",
                                                      "a path was removed, 2 paths queued for removal"}));
    monitor->updatedNodes();
    // A flush publishes creations, then updates, then removals, and joins the queued paths of one
    // server into one line even when they came in several calls.
    EXPECT_EQ(announced.Lines(), (std::vector<std::string>{"nodeCreated " + id + " a b a", "nodeUpdated " + id + " u u",
                                                           "nodeRemoved " + id + " r s"}));
    announced.Clear();
    monitor->updatedNodes();
    EXPECT_TRUE(announced.Lines().empty()) << "the queues were emptied";
}

TEST_F(MetadataMonitorTest, ABatchAnnouncesALinkAndTheServersStatusOnceEachWhereverTheyLie)
{
    struct Case {
        char const* status;
        std::vector<char const*> paths;
        // What must follow the created or updated line, in this order. The link comes before the
        // status even where the paths name the status first, and two links in one batch still give
        // one announcement.
        std::vector<std::string> fixtureAnnouncements;
    } const cases[] = {
        {"Online", {"//Product/3/12/FixtureId"}, {"associatedToShowFixture"}},
        // A server's first link comes after its type's own leaves.
        {"Online",
         {"//Product/3/TypeId", "//Product/3/12/FixtureId", "//Product/3/14/FixtureId"},
         {"associatedToShowFixture"}},
        {"Offline", {"Status"}, {"fixtureOffline"}},
        {"Online", {"//Product/Name", "//Status"}, {"fixtureOnline"}},
        {"Running", {"Status"}, {}},
        {"Offline", {"//Product/3/12/FixtureId", "Status"}, {"associatedToShowFixture", "fixtureOffline"}},
        {"Offline", {"Status", "//Product/3/12/FixtureId"}, {"associatedToShowFixture", "fixtureOffline"}},
        // Whole paths only, case and all.
        {"Offline",
         {"//Product/3/12/FixtureIds", "x//Status", "status", "//Product/a/12/FixtureId", "//Product/3/FixtureId"},
         {}},
    };
    for (Case const& c : cases) {
        // A status path in the batch says only that the status changed; which announcement follows
        // depends on the value in the tree, so it is set before the paths are queued. "Running" is
        // neither online nor offline and announces nothing.
        server->SetNodeValue(Schema::Schema::Status(), qor::cstring(c.status));
        std::list<qor::cstring> const paths(c.paths.begin(), c.paths.end());
        // Each path gets a leading blank, so the text can be appended directly to the id:
        // "nodeUpdated <id>" plus " //Product/Name //Status".
        std::string const listed =
            std::accumulate(c.paths.begin(), c.paths.end(), std::string(),
                            [](std::string text, char const* path) { return text + " " + path; });
        std::vector<std::string> expected;
        auto const expect = [&](std::string const& publisher) {
            expected.push_back(publisher + " " + id + listed);
            for (std::string const& what : c.fixtureAnnouncements)
                expected.push_back(what + " " + id);
        };
        // Creations and updates are treated alike apart from the name of the first line.
        for (bool created : {true, false}) {
            announced.Clear();
            expected.clear();
            if (created)
                monitor->NodeCreated(server->guid, paths);
            else
                monitor->NodeUpdated(server->guid, paths);
            expect(created ? "nodeCreated" : "nodeUpdated");
            monitor->updatedNodes();
            EXPECT_EQ(announced.Lines(), expected) << c.status << listed;
        }
        announced.Clear();
        // Removed paths give the bare removal line, even when they name a link or the status.
        monitor->NodeRemoved(server->guid, paths);
        monitor->updatedNodes();
        EXPECT_EQ(announced.Lines(), (std::vector<std::string>{"nodeRemoved " + id + listed})) << "removed: " << listed;
    }
}

TEST_F(MetadataMonitorTest, WithNothingMonitoredATestOnlySaysSo)
{
    GearBox::MonitorMetaDataLogContext();
    testsupport::ScopedLogMask const debug("GearBox.Monitor.MetaData", Os::Log::All);
    testsupport::ScopedLogRecorder log;
    // No server was added, so the pass must publish nothing and leave a single line in the log.
    EXPECT_TRUE(Tested().empty());
    // The monitor's thread tells of its start when it runs, which a loaded
    // machine may put after the mask opened: that line is not the test's.
    std::vector<std::string> texts = log->Texts();
    std::erase_if(texts, [](std::string const& text) { return text.starts_with("exec thread "); });
    EXPECT_EQ(texts, (std::vector<std::string>{"no fixtures to monitor"}));
}

TEST_F(MetadataMonitorTest, AServerCompletesOnceItsLibrariesMatchAndIsMarkedReadyOnEveryNode)
{
    // The library promises 3 elements and holds 2, so the first pass must neither announce nor
    // mark anything.
    Write(server, {{"//Libraries/1/5/LibraryCount", "0"},
                   {"//Libraries/1/5/ElementCount", "3"},
                   {"//Libraries/1/5/1/Name", "one"},
                   {"//Libraries/1/5/2/Name", "two"}});
    monitor->AddFixture(server->guid);
    EXPECT_TRUE(Tested().empty()) << "an element short";
    EXPECT_EQ(ValueOnPeer(Schema::Libraries::Status()), "(none)");

    Write(server, {{"//Libraries/1/5/3/Name", "three"}});
    // The third element makes 3 of 3. The same pass announces the server and writes the status,
    // which Tested has already carried to the peer.
    EXPECT_EQ(Tested(), (std::vector<std::string>{"metadataCompleted " + id}));
    EXPECT_EQ(ValueOnPeer(Schema::Libraries::Status()), "Ready");
    // Marking must not create a branch the server does not have.
    EXPECT_EQ(ValueOnPeer(Schema::FunctionPreview::Status()), "(none)") << "no such branch";
    EXPECT_TRUE(Tested().empty()) << "announced once, not at every test";

    // Fetched again: complete anew.
    server->SetNodeValue(Schema::Libraries::Status(), qor::cstring("Refreshing"));
    EXPECT_EQ(Tested(), (std::vector<std::string>{"metadataCompleted " + id}));
    EXPECT_EQ(ValueOnPeer(Schema::Libraries::Status()), "Ready");
}

TEST_F(MetadataMonitorTest, ThePreviewsAreTestedAndMarkedOnceTheLibrariesReadReady)
{
    // The libraries claim 9 elements and have none. If the walk entered them in spite of their
    // "Ready", this server could never complete, and the announcement further down would not come.
    Write(server, {{Schema::Libraries::Status(), "Ready"},
                   {"//Libraries/1/5/LibraryCount", "0"},
                   {"//Libraries/1/5/ElementCount", "9"},
                   {"//FunctionPreview/299:0,300:0/Clips/LibraryCount", "0"},
                   {"//FunctionPreview/299:0,300:0/Clips/ElementCount", "2"},
                   {"//FunctionPreview/299:0,300:0/Clips/a/Name", "a"}});
    monitor->AddFixture(server->guid);
    EXPECT_TRUE(Tested().empty()) << "a preview short; the ready libraries are not walked";
    // The second of 2 previews. Both branches now count as complete, the libraries by their status
    // and the previews by their contents.
    Write(server, {{"//FunctionPreview/299:0,300:0/Clips/b/Name", "b"}});
    EXPECT_EQ(Tested(), (std::vector<std::string>{"metadataCompleted " + id}));
    EXPECT_EQ(ValueOnPeer(Schema::FunctionPreview::Status()), "Ready");
    EXPECT_TRUE(Tested().empty()) << "both ready: skipped";

    // A ready FunctionPreview branch alone skips the server, whatever else.
    Write(server, {{Schema::Libraries::Status(), "Refreshing"}, {"//Libraries/1/5/ElementCount", "99"}});
    EXPECT_TRUE(Tested().empty());
    EXPECT_EQ(ValueOnPeer(Schema::Libraries::Status()), "Refreshing");
}

TEST_F(MetadataMonitorTest, AnEmptyBranchIsMarkedReadyAndAServerWithoutBranchesIsAnnouncedOnce)
{
    // This server has neither a libraries nor a preview branch, so there is nothing to wait for
    // and it completes on the first pass.
    HObject<Fixture> const bare = store.Push(new Fixture(L"Bare"));
    // Creates the libraries node with no children: a branch that exists but is empty, which can be
    // marked, unlike the missing one of the bare server.
    server->SetNodeValue(qor::cstring("//Libraries"), qor::cstring());
    monitor->AddFixture(server->guid);
    monitor->AddFixture(bare->guid);
    monitor->AddFixture(server->guid);
    std::vector<std::string> const first = Tested();
    EXPECT_EQ(first.size(), 2u) << "each server once, the one added twice too";
    // Counted instead of compared as a list, so the test does not depend on which server is
    // announced first.
    EXPECT_EQ(std::count(first.begin(), first.end(), "metadataCompleted " + id), 1);
    EXPECT_EQ(std::count(first.begin(), first.end(), "metadataCompleted " + bare->IdText()), 1);
    EXPECT_EQ(ValueOnPeer(Schema::Libraries::Status()), "Ready");
    EXPECT_EQ(bare->GetRootNode()->Find(Schema::Libraries::Status()), nullptr) << "nothing to mark";
    // The bare server has no libraries status that could show it was done, yet it is not announced
    // a second time.
    EXPECT_TRUE(Tested().empty());

    // One removal is enough although the server was added twice. The status is then set to
    // "Refreshing" because that would bring a new announcement if the server were still monitored.
    monitor->RemoveFixture(server->guid);
    server->SetNodeValue(Schema::Libraries::Status(), qor::cstring("Refreshing"));
    EXPECT_TRUE(Tested().empty()) << "no longer monitored";
}

TEST_F(MetadataMonitorTest, AServerGoneFromTheStoreIsSkipped)
{
    // The monitor is not told of the deletion, so it still lists the id when the pass looks for
    // the object.
    monitor->AddFixture(server->guid);
    GearBox::Cloud()->Delete(server.Get());
    store.Run();
    EXPECT_TRUE(Tested().empty());
}

TEST(MetadataMonitorLifeTest, TheModelsMonitorHearsLinkedObjectsAndTheirReplicatedChangesOnItsTimers)
{
    ViewStore store(true);
    // The monitor is taken from the model, not made by the test, so it runs on its own intervals.
    // The cast shows that the model got the view's implementation.
    auto const monitor = std::dynamic_pointer_cast<MetadataMonitor>(Fixture::Monitor());
    ASSERT_TRUE(monitor) << "the view's monitor fills the model's factory";
    Announcements announced;

    HObject<Fixture> const server = store.Push(new Fixture(L"Server"));
    // No monitor method is called here; the monitor has to learn of the paths from the received
    // change itself.
    gearboxviewtest::Receive(server,
                             {{Schema::Product::TypeId(3).FixtureId(12), "12"}, {Schema::Product::Name(), "R"}});
    // Both paths of the received list are expected in one line, so the list must reach the queue
    // as a unit.
    std::string const created = "nodeCreated " + server->IdText() + " //Product/3/12/FixtureId //Product/Name";
    // The flush happens on the monitor's thread at a time the test does not control, hence the
    // polling with a limit.
    EXPECT_TRUE(testsupport::Eventually([&] { return !announced.Lines(created).empty(); }, 10000, 10));
    EXPECT_TRUE(testsupport::Eventually(
        [&] { return !announced.Lines("associatedToShowFixture " + server->IdText()).empty(); }, 10000, 10));
}

TEST(MetadataMonitorLifeTest, ItsEndStopsTheTimersOnTheirThreadAndWaitsForIt)
{
    ViewStore store;
    Announcements announced;
    HObject<Fixture> const server = store.Push(new Fixture(L"Server"));
    // Very short intervals, so that the timers are busy when the monitor is ended.
    auto monitor = MetadataMonitor::GetMetadataMonitor({5, 5});
    monitor->AddFixture(server->guid);
    for (int i = 0; i < 50; ++i)
        monitor->NodeUpdated(server->guid, qor::cstring("//Product/Name"));
    // Waiting for a first announcement proves that the timers did run; without it the silence
    // checked at the end would prove nothing.
    ASSERT_TRUE(testsupport::Eventually([&] { return !announced.Lines("metadataCompleted").empty(); }, 10000, 5));
    auto const started = std::chrono::steady_clock::now();
    // Drops the test's reference. The time limit below catches an end that hangs or waits out some
    // long interval.
    monitor.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    // The count is taken after the reset returned, so lines published while it was ending do no
    // harm. The sleep gives a timer that was still alive the chance to add one.
    std::size_t const after = announced.Lines().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(announced.Lines().size(), after) << "nothing runs once it ended";
}

} // namespace
