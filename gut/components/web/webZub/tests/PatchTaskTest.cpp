// The requests that start console tasks, with recording task bodies of the
// test's own that run on the task queue after a delay or once released:
// the settings and selections the tasks are given, each answer from its own
// task's outcome, the refusals answered at once, the bound on what waits,
// and the real unpatch and delete on a patched show.

#include "system/os/osplatform.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/lumadex/PatchedShow.h"
#include "testsupport/lumadex/UserRights.h"
#include "testsupport/system/ScopedProductType.h"
#include "web/appengine/selection_man.h"
#include "web/skarn/webtransaction.h"
#include "web/webZub/patch/webrequest_patch_task.h"
#include "web/webZub/tests/PatchRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

using AppEngine::GenerateAutoPalettesTask;
using AppTask = AppEngine::Task;
using Settings = GenerateAutoPalettesTask::Settings;

// One run of a task body. The fixtures stay empty for a task that carries no selection, and the
// settings are set only for an automatic palettes task, so a test must not read them for other
// kinds.
struct Recorded {
    AppTask::Kind kind;
    std::vector<unsigned int> fixtures;
    std::optional<Settings> settings;
};

// Task bodies that write down what each task was given, wait while held
// (at most 20 s) and for a delay, and fail a task whose selection holds 13.
class Recorder {
public:
    // The tasks have answered by now; the lock orders what their bodies
    // wrote before the recorder goes, which the answers' way through Qt and
    // the sockets does not show the thread sanitizer.
    ~Recorder()
    {
        // The installed bodies capture this recorder, so they have to be taken out before it goes.
        // A null body puts the kind back to what it does without a test body.
        for (AppTask::Kind kind : m_kinds)
            AppTask::InstallBody(kind, nullptr);
        qor::checked_lock const hold(m_lock);
        m_recorded.clear();
    }
    // Call this before sending requests of these kinds. The list remembers what the destructor
    // must take out again.
    void InstallFor(std::initializer_list<AppTask::Kind> kinds)
    {
        for (AppTask::Kind kind : kinds) {
            m_kinds.push_back(kind);
            AppTask::InstallBody(kind, [this](AppTask& task) { return Run(task); });
        }
    }
    void Hold(bool held) { m_held = held; }
    // Hands out a copy made under the lock, so a test can look through it while tasks still add to
    // the original.
    std::vector<Recorded> All()
    {
        qor::checked_lock const hold(m_lock);
        return m_recorded;
    }
    // Counts runs that are past their waits. A run is counted just before its outcome is returned,
    // so reaching a count does not show that the answer has been sent.
    std::size_t Finished() const { return m_finished; }

private:
    // The body behind each installed kind. It records first and waits afterwards, so a test can
    // see what a held task was given before releasing it.
    AppEngine::Outcome Run(AppTask& task)
    {
        Recorded recorded{task.GetKind(), {}, {}};
        // The casts pick up what the task's type offers: the fixtures from a selection task, the
        // settings from a palettes task. Other kinds record their kind alone.
        if (auto const* selection = dynamic_cast<AppEngine::SelectionTask const*>(&task))
            recorded.fixtures = selection->Fixtures();
        if (auto const* palettes = dynamic_cast<GenerateAutoPalettesTask const*>(&task))
            recorded.settings = palettes->GetSettings();
        {
            // The lock ends with this block. Held through the wait below, it would block All() for
            // as long as the task is held.
            qor::checked_lock const hold(m_lock);
            m_recorded.push_back(recorded);
        }
        // 2000 steps of 10 ms make the 20 s limit, so a test that fails before releasing the tasks
        // still comes to an end.
        for (int i = 0; i < 2000 && m_held; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ++m_finished;
        // A 13 anywhere in the selection fails the task, so [13, 2] fails and [1] succeeds. This
        // lets a test tell from the answer alone which task it came from.
        for (unsigned int id : recorded.fixtures)
            if (id == 13)
                return AppEngine::Outcome::Failed("fixture 13 refused");
        return AppEngine::Outcome();
    }

    // Touched only by InstallFor and the destructor, not by the task bodies, so it needs no lock.
    std::vector<AppTask::Kind> m_kinds;
    qor::checked_mutex m_lock;
    std::vector<Recorded> m_recorded GUT_GUARDED_BY(m_lock);
    // Atomic because the test's thread sets it while bodies on the task queue poll it.
    std::atomic<bool> m_held{false};
    std::atomic<std::size_t> m_finished{0};
};

Lumadex::ZoneSet Zones(std::initializer_list<unsigned int> zones)
{
    Lumadex::ZoneSet set;
    for (unsigned int zone : zones)
        set.Add(zone);
    return set;
}

// Responses parked under the path's keys now.
std::size_t ParkedUnder(std::string const& path)
{
    // A parked response is found under its path, a '#' and a number. Only the numbers 1 to 5000
    // are tried, so a response with a higher number would not be counted.
    std::size_t parked = 0;
    for (int n = 1; n <= 5000; ++n)
        parked += webTransaction::getResponsesForKey(path + "#" + std::to_string(n)).size();
    return parked;
}

// The compact form that Json() returns after Python has read the answer. Answers read from a raw
// peer keep the engine's own spacing, which is why those tests expect { "status" : "ok" } instead.
constexpr char const* Ok = R"({"status":"ok"})";

class PatchTaskTest : public webzubtest::PatchRig {
protected:
    std::vector<unsigned int> Selection() const { return AppEngine::SelectionMan::Get().GetSelection(); }
    static void Select(std::vector<unsigned int> const& ids)
    {
        // The cache is filled in the order of the ids and then replaces the whole selection, so
        // nothing selected earlier remains.
        AppEngine::SelectionCache cache;
        for (unsigned int id : ids)
            cache.AddFixture(Lumadex::FixId(id), true);
        AppEngine::SelectionMan::Get().ReplaceSelection(cache);
    }
    // A raw client whose request is parked once the test returns.
    std::unique_ptr<skarntest::RawPeer> Park(std::string const& path, std::string const& body)
    {
        auto peer = std::make_unique<skarntest::RawPeer>(m_engine.Port());
        // Counted before sending, so that the new response shows as an increase. Use this only
        // while the recorder holds the tasks: otherwise the answer could leave between two polls
        // and the wait would run out after 10 s. Waiting here also fixes the order in which
        // several requests are parked.
        std::size_t const before = ParkedUnder(path);
        EXPECT_TRUE(peer->Send(JsonRequest(Host(), path, body)));
        EXPECT_TRUE(testsupport::Eventually([&] { return ParkedUnder(path) > before; }, 10000, 5)) << path;
        return peer;
    }
    // Reads up to the first closing brace, which is enough because these answers are flat objects.
    static std::string JsonOf(skarntest::RawPeer& peer) { return skarntest::BodyOf(peer.Read(15000, "}")); }

    // The zones of the user for whom the requests run. The first test expects exactly these two in
    // the palette settings.
    testsupport::ScopedUserRights const m_rights{Zones({1, 2})};
    Recorder m_recorder;
};

// Sends the same request under two product types. The spacing must come out as 7 and then 6, so
// the default has to be looked up for each request and not kept from the first.
TEST_F(PatchTaskTest, AutomaticPalettesTakeTheirDefaultsAndTheUsersZones)
{
    m_recorder.InstallFor({AppTask::Kind::GenerateAutoPalettes});
    {
        // A console model of a spacing of its own.
        testsupport::ScopedProductType const console(static_cast<Os::QorProductType>(12));
        EXPECT_EQ(Json("/zub/patch/autopalettes", {}, {}, "GET"), Ok);
    }
    testsupport::ScopedProductType const node(Os::ProductRx5200);
    EXPECT_EQ(Json("/zub/patch/autopalettes", {}, {}, "GET"), Ok);
    std::vector<Recorded> const all = m_recorder.All();
    // Fatal, since the entries are indexed below. Each Json call returns only after its answer, so
    // the recordings stand in the order of the requests.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].settings->alignmentSpacing, 7u);
    // Leaves out the first run, so index 0 is now the request made under ProductRx5200.
    std::vector<Recorded> const recorded(all.begin() + 1, all.end());
    ASSERT_TRUE(recorded[0].settings);
    Settings const& settings = *recorded[0].settings;
    // Checks the platform's own value beside the setting, so a changed platform default can be
    // told from a request that fails to use it.
    EXPECT_EQ(Os::Platform().GetAutoPaletteAlignmentSpacing(), 6);
    EXPECT_EQ(settings.alignmentSpacing, 6u);
    EXPECT_TRUE(settings.groups[0] && settings.groups[1] && settings.groups[2]);
    EXPECT_TRUE(settings.intensity && settings.position && settings.colour && settings.beam);
    EXPECT_EQ(settings.maxGroupRepeat, 3u);
    EXPECT_FALSE(settings.separateColour);
    EXPECT_FALSE(settings.separateBeam);
    std::vector<unsigned int> zones;
    // Collects every zone that is set, so the comparison fails for an extra zone as well as for a
    // missing one.
    for (unsigned int zone = 0; zone < settings.userZones.size(); ++zone)
        if (settings.userZones.test(zone))
            zones.push_back(zone);
    EXPECT_EQ(zones, (std::vector<unsigned int>{1, 2}));
}

// Each query changes only the options it names, and some predicates check a neighbour too:
// makeBeam=no must leave colour on. An empty value, as in makeColor=, switches off and does not
// mean the default. A number that is negative or not wholly digits becomes 0, so maxGroupRepeat=5x
// gives neither 5 nor the default 3.
TEST_F(PatchTaskTest, AutomaticPaletteOptionsReadAsSwitchesAndNumbers)
{
    m_recorder.InstallFor({AppTask::Kind::GenerateAutoPalettes});
    struct Case {
        char const* query;
        std::function<bool(Settings const&)> holds;
    } const cases[] = {
        {"makeGroups=x", [](Settings const& s) { return !s.groups[0] && !s.groups[1] && !s.groups[2]; }},
        {"makeGroups=true", [](Settings const& s) { return s.groups[0] && s.groups[1] && s.groups[2]; }},
        {"makeBeam=T", [](Settings const& s) { return s.beam; }},
        {"makeBeam=1", [](Settings const& s) { return s.beam; }},
        {"makeBeam=no", [](Settings const& s) { return !s.beam && s.colour; }},
        {"makeColor=", [](Settings const& s) { return !s.colour && s.beam; }},
        {"makeIntensity=f&makePosition=0", [](Settings const& s) { return !s.intensity && !s.position; }},
        {"palAlign=12", [](Settings const& s) { return s.alignmentSpacing == 12; }},
        {"palAlign=-3", [](Settings const& s) { return s.alignmentSpacing == 0; }},
        {"palAlign=word", [](Settings const& s) { return s.alignmentSpacing == 0; }},
        {"maxGroupRepeat=5", [](Settings const& s) { return s.maxGroupRepeat == 5; }},
        {"maxGroupRepeat=5x", [](Settings const& s) { return s.maxGroupRepeat == 0; }},
        {"sepColor=true&sepBeam=1", [](Settings const& s) { return s.separateColour && s.separateBeam; }},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Json(std::string("/zub/patch/autopalettes?") + c.query, {}, {}, "GET"), Ok) << c.query;
    std::vector<Recorded> const recorded = m_recorder.All();
    // Fatal because the loop below pairs recording i with case i. The pairing holds because each
    // request was answered before the next was sent.
    ASSERT_EQ(recorded.size(), std::size(cases));
    for (std::size_t i = 0; i < recorded.size(); ++i)
        EXPECT_TRUE(cases[i].holds(*recorded[i].settings)) << cases[i].query;
    // A form-encoded POST carries them in its body.
    EXPECT_EQ(Json("/zub/patch/autopalettes", "application/x-www-form-urlencoded", "palAlign=9"), Ok);
    EXPECT_EQ(m_recorder.All().back().settings->alignmentSpacing, 9u);
}

// No body is installed here, so both kinds answer with their built-in refusal. It comes as JSON,
// like a task's own failure.
TEST_F(PatchTaskTest, WithoutAHostBodyTheConsolesWorkIsNotAvailable)
{
    char const* const failed = R"({"error":"not available on this host","status":"fail"})";
    EXPECT_EQ(Json("/zub/patch/autokind", {}, {}, "GET"), failed);
    EXPECT_EQ(PostJson("/zub/patch/replicate", R"({"fixtures":[1]})"), failed);
}

TEST_F(PatchTaskTest, TheFixturesAreSelectedInOrderBeforeTheTaskStarts)
{
    m_recorder.InstallFor({AppTask::Kind::Unpatch, AppTask::Kind::DeleteFixtures, AppTask::Kind::FixtureReplicate});
    EXPECT_EQ(PostJson("/zub/patch/unpatch", R"({"fixtures":[12, 14]})"), Ok);
    // Ids may be digits in a string or whole numbers written as 7.0. The second 7 is dropped and
    // the first keeps its place, so the task gets 7, 3, neither sorted nor repeated. The member
    // "other" is ignored.
    EXPECT_EQ(PostJson("/zub/patch/deletefixtures", R"({"fixtures":["7", 3, 7.0], "other":1})"), Ok);
    // An empty object, and an array, select nothing and still start the task.
    EXPECT_EQ(PostJson("/zub/patch/replicate", R"({})"), Ok);
    EXPECT_EQ(PostJson("/zub/patch/replicate", R"([1, 2])"), Ok);
    std::vector<Recorded> const recorded = m_recorder.All();
    ASSERT_EQ(recorded.size(), 4u);
    EXPECT_EQ(recorded[0].kind, AppTask::Kind::Unpatch);
    EXPECT_EQ(recorded[0].fixtures, (std::vector<unsigned int>{12, 14}));
    EXPECT_EQ(recorded[1].kind, AppTask::Kind::DeleteFixtures);
    EXPECT_EQ(recorded[1].fixtures, (std::vector<unsigned int>{7, 3}));
    EXPECT_EQ(recorded[2].kind, AppTask::Kind::FixtureReplicate);
    EXPECT_TRUE(recorded[2].fixtures.empty());
    EXPECT_TRUE(recorded[3].fixtures.empty());
}

TEST_F(PatchTaskTest, ABodyThatCannotBeReadIsRefusedAtOnceAndSelectsNothing)
{
    m_recorder.InstallFor({AppTask::Kind::Unpatch, AppTask::Kind::DeleteFixtures});
    // A selection that none of the requests name, so that any change by a refused request would
    // show at the end.
    Select({5});
    struct Case {
        char const* type;
        char const* body;
        // In ["12", {}] the first id is good, yet nothing may be selected: the whole list has to
        // be read before the selection is touched. 4294967296 is 2^32, which would become fixture
        // 0 if it were cut to 32 bits.
        char const* json;
    } const cases[] = {
        {"text/plain", R"({"fixtures":[1]})", R"({"error":"please send me application/json","status":"fail"})"},
        {"application/json", R"({"fixtures":)", R"({"error":"JSON parse failed","status":"fail"})"},
        {"application/json", R"({"fixtures":["12", {}]})",
         R"({"error":"fixture ids must be unsigned numbers","status":"fail"})"},
        {"application/json", R"({"fixtures":["word"]})",
         R"({"error":"fixture ids must be unsigned numbers","status":"fail"})"},
        {"application/json", R"({"fixtures":[-1]})",
         R"({"error":"fixture ids must be unsigned numbers","status":"fail"})"},
        {"application/json", R"({"fixtures":[1.5]})",
         R"({"error":"fixture ids must be unsigned numbers","status":"fail"})"},
        {"application/json", R"({"fixtures":[4294967296]})",
         R"({"error":"fixture ids must be unsigned numbers","status":"fail"})"},
        {"application/json", R"({"fixtures":"1"})",
         R"({"error":"fixture ids must be unsigned numbers","status":"fail"})"},
    };
    // Both paths have to refuse each body with the same words.
    for (Case const& c : cases)
        for (char const* path : {"/zub/patch/unpatch", "/zub/patch/deletefixtures"})
            EXPECT_EQ(Json(path, c.type, c.body), c.json) << path << " " << c.body;
    EXPECT_TRUE(m_recorder.All().empty());
    EXPECT_EQ(Selection(), (std::vector<unsigned int>{5}));
}

// The first two requests share a path and differ only in the number of their key, so answers
// handed out by path alone could be swapped. Fixture 13 fails the first and third tasks but not
// the second, which makes such a swap visible.
TEST_F(PatchTaskTest, EachParkedRequestIsAnsweredByItsOwnTask)
{
    m_recorder.InstallFor({AppTask::Kind::Unpatch, AppTask::Kind::DeleteFixtures});
    // Held before the first request, so that all three are parked together when the tasks are
    // released.
    m_recorder.Hold(true);
    auto first = Park("/zub/patch/unpatch", R"({"fixtures":[13]})");
    auto second = Park("/zub/patch/unpatch", R"({"fixtures":[1]})");
    auto other = Park("/zub/patch/deletefixtures", R"({"fixtures":[13, 2]})");
    m_recorder.Hold(false);
    EXPECT_EQ(JsonOf(*first), R"({ "error" : "fixture 13 refused", "status" : "fail" })");
    EXPECT_EQ(JsonOf(*second), R"({ "status" : "ok" })");
    EXPECT_EQ(JsonOf(*other), R"({ "error" : "fixture 13 refused", "status" : "fail" })");
    EXPECT_EQ(ParkedUnder("/zub/patch/unpatch"), 0u);
}

TEST_F(PatchTaskTest, AClientThatClosesLeavesNothingParked)
{
    m_recorder.InstallFor({AppTask::Kind::AutoUserKinds});
    m_recorder.Hold(true);
    auto gone = Park("/zub/patch/autokind", "");
    auto stays = Park("/zub/patch/autokind", "");
    // Destroying the peer closes its connection while its task is still held. The engine has to
    // notice this by itself, since no answer is written that could fail.
    gone.reset();
    EXPECT_TRUE(testsupport::Eventually([] { return ParkedUnder("/zub/patch/autokind") == 1; }, 10000, 5));
    m_recorder.Hold(false);
    EXPECT_EQ(JsonOf(*stays), R"({ "status" : "ok" })");
    // Both tasks run to their end, including the one whose client left. Its completion then finds
    // no response of its own and must not disturb the other.
    EXPECT_TRUE(testsupport::Eventually([this] { return m_recorder.Finished() == 2; }, 10000));
    EXPECT_EQ(ParkedUnder("/zub/patch/autokind"), 0u);
    EXPECT_EQ(Json("/zub/patch/autokind", {}, {}, "GET"), Ok);
}

TEST_F(PatchTaskTest, APathHoldsSixteenParkedRequestsAndRefusesMoreAsBusy)
{
    // A loaded machine can take longer than the rig's short wait to park
    // sixteen and ask once more: none may time out meanwhile.
    m_engine.stopIt();
    StartEngine(60000);
    m_recorder.InstallFor({AppTask::Kind::FixtureReplicate});
    m_recorder.Hold(true);
    std::vector<std::unique_ptr<skarntest::RawPeer>> parked;
    for (std::size_t i = 0; i < webRequest_PatchTask::MaxParked; ++i)
        parked.push_back(Park("/zub/patch/replicate", R"({"fixtures":[3]})"));
    // Set only after all sixteen are parked, because each of them replaced the selection with
    // fixture 3.
    Select({8});
    EXPECT_EQ(PostJson("/zub/patch/replicate", R"({"fixtures":[4]})"), R"({"error":"busy","status":"fail"})");
    // Refused before it selected anything.
    EXPECT_EQ(Selection(), (std::vector<unsigned int>{8}));
    m_recorder.Hold(false);
    for (auto& peer : parked)
        EXPECT_EQ(JsonOf(*peer), R"({ "status" : "ok" })");
    // Once the sixteen are answered, the path has room again.
    EXPECT_EQ(PostJson("/zub/patch/replicate", R"({"fixtures":[4]})"), Ok);
}

TEST_F(PatchTaskTest, ACompletionThatComesTooLateIsATimeout)
{
    // The real setting is ten minutes, 600000 ms. The rig shortens it to ParkedMs, 3 s, so this
    // test can wait for it to pass.
    EXPECT_EQ(webZub::RemoteAccess::EngineSettings().limits.parkedMs, 10 * 60 * 1000);
    EXPECT_EQ(webZub::RemoteAccess::ParkedMs, 10 * 60 * 1000);
    m_recorder.InstallFor({AppTask::Kind::AutoUserKinds});
    m_recorder.Hold(true);
    // Taken before the request is sent, so the measured time includes the whole time parked. The
    // check below allows 0.1 s less than the limit.
    auto const started = std::chrono::steady_clock::now();
    auto peer = Park("/zub/patch/autokind", "");
    std::string const answer = peer->Read(15000, "}");
    std::chrono::duration<double> const waited = std::chrono::steady_clock::now() - started;
    // The timeout is told in the JSON body, and the HTTP status stays 200 as for other task
    // failures.
    EXPECT_EQ(webzubtest::StatusOf(answer), 200);
    EXPECT_EQ(skarntest::BodyOf(answer), R"({ "error" : "timeout", "status" : "fail" })");
    EXPECT_GE(waited.count(), ParkedMs / 1000.0 - 0.1);
    m_recorder.Hold(false);
    // The released task completes after its request has been answered. Waiting for it keeps the
    // body from still working in the recorder when the test ends.
    EXPECT_TRUE(testsupport::Eventually([this] { return m_recorder.Finished() == 1; }, 10000));
}

TEST_F(PatchTaskTest, CompletionsComeWhileClientsClose)
{
    m_recorder.InstallFor({AppTask::Kind::AutoUserKinds, AppTask::Kind::Unpatch});
    std::vector<std::unique_ptr<skarntest::RawPeer>> peers;
    for (int i = 0; i < 12; ++i) {
        // Sent directly and not through Park, because the tasks are not held and an answer may be
        // gone before a poll could see it parked.
        auto peer = std::make_unique<skarntest::RawPeer>(m_engine.Port());
        char const* const path = i % 2 ? "/zub/patch/autokind" : "/zub/patch/unpatch";
        ASSERT_TRUE(peer->Send(JsonRequest(Host(), path, R"({"fixtures":[2]})")));
        peers.push_back(std::move(peer));
    }
    // Every third closes while its task runs or waits.
    for (std::size_t i = 0; i < peers.size(); i += 3)
        peers[i].reset();
    for (std::size_t i = 0; i < peers.size(); ++i) {
        if (peers[i]) {
            EXPECT_EQ(JsonOf(*peers[i]), R"({ "status" : "ok" })") << i;
        }
    }
    // All twelve tasks run, those of the closed clients included.
    EXPECT_TRUE(testsupport::Eventually([this] { return m_recorder.Finished() == 12; }, 20000));
    EXPECT_EQ(ParkedUnder("/zub/patch/autokind") + ParkedUnder("/zub/patch/unpatch"), 0u);
}

TEST_F(PatchTaskTest, WithThePinRequiredOnlyASessionStartsATaskOrAddsFixtures)
{
    m_recorder.InstallFor({AppTask::Kind::AutoUserKinds, AppTask::Kind::GenerateAutoPalettes, AppTask::Kind::Unpatch});
    webZub::RemoteAccess::Get().SetPinRequired(true);
    for (char const* path :
         {"/zub/patch/autokind", "/zub/patch/autopalettes", "/zub/patch/unpatch", "/zub/schedule/addfixtures"}) {
        // One body serves all four paths, as it holds both the fixtures and a manufacturer. The
        // refusal is a plain 400 and not the JSON of a task, because it comes before any task is
        // started.
        std::string const answer =
            Ask("POST", path, "Content-Type: application/json\r\n", R"({"fixtures":[1],"manufacturer":4})");
        EXPECT_EQ(webzubtest::StatusOf(answer), 400) << path;
        EXPECT_EQ(skarntest::BodyOf(answer), "PIN required\n") << path;
    }
    EXPECT_TRUE(m_recorder.All().empty());
}

// The console's own unpatch and delete, on the show.
class ShowTaskTest : public webzubtest::PatchRig {
protected:
    // Has to be declared before m_changes, which is built from this show's fixture array. Storing
    // an entry at index 0 gives the last test a fixture 0 that a misread id could delete.
    testsupport::PatchedShow m_show{[](testsupport::CurrentShow& show) {
        show.Store(Lumadex::Fixture::ArrayId, 0,
                   testsupport::PatchedShow::Made(100, testsupport::PatchedShow::Wash, 1));
    }};
    // Collects the fixture ids of each change to the array, one list for each change set.
    testsupport::FixtureChangeSets m_changes{*m_show.Show().Array(Lumadex::Fixture::ArrayId)};
};

TEST_F(ShowTaskTest, UnpatchAndDeleteChangeTheShowInOneCommitEach)
{
    EXPECT_EQ(PostJson("/zub/patch/unpatch", R"({"fixtures":[4, 1]})"), Ok);
    // Unpatching clears the patch records and keeps the fixture, while the delete below removes
    // the fixture itself. Fixture 3 is in neither request and keeps its record.
    EXPECT_TRUE(m_show.FixtureOf(1)->patchRecords.empty());
    EXPECT_TRUE(m_show.FixtureOf(4)->patchRecords.empty());
    EXPECT_EQ(m_show.FixtureOf(3)->patchRecords.size(), 1u);
    EXPECT_EQ(PostJson("/zub/patch/deletefixtures", R"({"fixtures":[2, "5"]})"), Ok);
    EXPECT_FALSE(m_show.FixtureOf(2));
    EXPECT_FALSE(m_show.FixtureOf(5));
    // Two requests give two sets. A commit for each fixture would give four lists of one id.
    EXPECT_EQ(m_changes.Sets(), (std::vector<std::vector<unsigned int>>{{1, 4}, {2, 5}}));
}

TEST_F(ShowTaskTest, ADeleteNeverFallsOnFixtureZeroOrHalfDone)
{
    // An object is no id. If it were converted to a number it could become 0, and fixture 0 exists
    // in this show.
    EXPECT_EQ(PostJson("/zub/patch/deletefixtures", R"({"fixtures":[{}]})"),
              R"({"error":"fixture ids must be unsigned numbers","status":"fail"})");
    // Fixture 3 exists and 99 does not. The whole list is refused, so 3 must still be there and no
    // change set may have been recorded.
    EXPECT_EQ(PostJson("/zub/patch/deletefixtures", R"({"fixtures":[3, 99]})"),
              R"({"error":"no fixture 99","status":"fail"})");
    EXPECT_TRUE(m_show.FixtureOf(0));
    EXPECT_TRUE(m_show.FixtureOf(3));
    EXPECT_TRUE(m_changes.Sets().empty());
}

} // namespace
