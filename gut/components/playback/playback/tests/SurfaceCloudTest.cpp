// Surfaces in a running playback cloud, on the LAN framework in a network
// namespace of the test's own: the owner's two surfaces found by kind,
// playbacks put on masters and what the console is told of it, virtual
// masters made by message, the refresh gate on the test's clock with the
// owner lighting its LEDs, fader moves and their capture, flies with the
// hardware programs told, the keys and the LED hook, and the console's
// blackout, desk lock and thruster modes.

#include "playback/playback/pb_ccontroller.h"
#include "playback/playback/pb_console.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_surface.h"
#include "playback/playback/pb_surface_messages.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/lumadex/SecureShow.h"
#include "testsupport/playback/RecordingHooks.h"
#include "testsupport/playback/ScopedControllerGates.h"
#include "testsupport/playback/TestPlayback.h"
#include "testsupport/system/AllocationCounter.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/TestApplication.h"
#include "zubnet/framework/zubnet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

namespace {

// One fixed port is enough, because SetUp enters a network namespace of its own before ZubNet is
// initialised on it.
constexpr std::uint16_t SurfaceCloudPort = 6743;

using NotifyCall = std::tuple<unsigned int, int, int>;

// The owner's console as the control library's: it notes what it is told.
class NotedConsole : public testsupport::TestConsole {
public:
    using testsupport::TestConsole::TestConsole;
    // Copies the base alone: the lock and both lists are left out of the initialiser and so start
    // fresh, and a copy holds none of the notes taken by the console it came from.
    NotedConsole(NotedConsole const& other) : testsupport::TestConsole(other) {}

    // Keeps the id, the flags and the LED word and drops the playback, the template flag and the
    // held flag, so the expected lists in the tests are triples such as {0x1002, 0x1, led}.
    void NotifyChanged(pb::HPlayback const& playback, unsigned int id, bool fromTemplate, bool held, int flags,
                       int led) override
    {
        {
            qor::checked_lock hold(m_lock);
            m_calls.emplace_back(id, flags, led);
        }
        // The base still gets the notice, since the refresh test relies on its real handling. The
        // inner scope has released m_lock by now, so a notice raised again from within the base
        // can be noted without meeting a held lock.
        pb::Console::NotifyChanged(playback, id, fromTemplate, held, flags, led);
    }
    // What GmDbo() said when HandleDbo was called.
    void HandleDbo(bool on) override
    {
        qor::checked_lock hold(m_lock);
        // Pairs the value asked for with the flag as it stands at this moment. {true, false}
        // therefore means that blackout was being switched on while GmDbo() still said off. The
        // base handler is not called.
        m_dbo.emplace_back(on, GmDbo());
    }
    std::vector<std::pair<bool, bool>> DboCalls()
    {
        qor::checked_lock hold(m_lock);
        return m_dbo;
    }
    // Hands the notes over and leaves the list empty. A test that calls this and drops the result
    // is clearing away the notices of its own preparation; DboCalls() above returns a copy and
    // keeps its list.
    std::vector<NotifyCall> Calls()
    {
        qor::checked_lock hold(m_lock);
        std::vector<NotifyCall> calls;
        calls.swap(m_calls);
        return calls;
    }

    // The factory is a function-local static, so it lasts as long as the program and the reference
    // registered with the cloud stays valid across tests.
    static cloud::ObjectFactory& NotedFactory()
    {
        static cloud::StdObjectFactory<NotedConsole> factory;
        return factory;
    }

private:
    qor::checked_mutex m_lock;
    std::vector<NotifyCall> m_calls GUT_GUARDED_BY(m_lock);
    std::vector<std::pair<bool, bool>> m_dbo GUT_GUARDED_BY(m_lock);
};

// The LED hooks of the control library, recorded.
struct LedCall {
    // In the calls expected below this is 0xFFFF for the extra call made for the chosen master,
    // with `chosen` true, and the master's own id otherwise.
    int masterId;
    int index;
    int flags;
    // The flags sent for this master the time before, or 0 when nothing was sent yet or a
    // resynchronisation starts over. Two refreshes of the same word 0x10111 thus show 0 first and
    // 0x10111 second.
    int previous;
    bool chosen;
    bool operator==(LedCall const&) const = default;
};
// Guards both LED lists. They live outside the fixture because the hooks set in SetUp are lambdas
// that capture nothing and so cannot reach a fixture member.
qor::checked_mutex ledCallLock;
std::vector<LedCall> ledCalls GUT_GUARDED_BY(ledCallLock);
std::vector<bool> dboLeds GUT_GUARDED_BY(ledCallLock);

// Swaps the list out under the lock, so each call starts the recording afresh; called with the
// result dropped, it clears.
std::vector<LedCall> TakeLedCalls()
{
    qor::checked_lock hold(ledCallLock);
    std::vector<LedCall> calls;
    calls.swap(ledCalls);
    return calls;
}

// Builds the message a fader would send. The commands used here are 6 for a move, 7 for a
// check-only move, 8 for a forced move and 10 for a fly. The time is a parameter because a message
// not later than the fader's last one is dropped, and the tests choose both sides of that.
cloud::HMessage<cloud::Message> SurfaceCommand(std::uint8_t command, std::uint32_t index, std::uint32_t position,
                                               std::uint32_t time)
{
    auto* message = new pb::SurfaceMsg(command, index, position);
    message->time = time;
    // The shared_ptr takes ownership of the raw message, so the caller has nothing to delete.
    return cloud::HMessage<cloud::Message>(std::shared_ptr<cloud::Message>(message));
}

// Runs during static initialisation, so the factories are registered before a test body or
// pb::Initialize() runs. The value is never read; the variable exists for the effect of its
// initialiser.
[[maybe_unused]] bool const surfaceCloudFactoriesBound = [] {
    pb::__CLOUD_RegisterObjFactory_playback(pb::ObjConsole, &NotedConsole::NotedFactory());
    pb::__CLOUD_RegisterObjFactory_playback(pb::ObjPage, &testsupport::TestPage::Factory());
    pb::__CLOUD_RegisterObjFactory_playback(pb::ObjCScenePlayback, &testsupport::TestPlaybackHooks::Factory());
    return true;
}();

// Stands still until a test assigns it, which makes the refresh intervals exact. SetUp does not
// put it back to 1000, so a test that depends on the time has to set it first.
std::uint32_t s_testNow = 1000;
Os::TimeMs TestClock()
{
    return s_testNow;
}

class SurfaceCloudTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip returns from SetUp here, with every member still empty, but googletest runs
        // TearDown all the same. That is why TearDown tests m_previousClock, the cloud and m_app
        // before it uses them.
        if (std::string const error = testsupport::EnterNetNamespace(); !error.empty())
            GTEST_SKIP() << "needs a network namespace of its own: " << error;
        m_app.emplace(L"playback", 0, nullptr, Critical);
        m_app->PumpWaits();
        m_show = std::make_unique<testsupport::SecureShow>();
        m_show->AddUser(L"operator");
        m_show->AddMyNode(L"operator");
        // The user and node are added to the show first, so the network starts with an identity in
        // place.
        ASSERT_TRUE(ZubNet::Get()->Initialize(SurfaceCloudPort));
        m_hooks.emplace();
        m_playbacks.emplace();
        // The hooks from here to playbackGroup have to be set before pb::Initialize(), which
        // brings up the local console that SetUp fetches right after it.
        m_hooks->consoleStatics = true;
        // Makes the local console a NotedConsole. Without it the typed handle taken below would
        // not be valid, and there would be no notes to compare.
        pb::HookTable().consoleNew = []() -> pb::Console* { return new NotedConsole(); };
        m_hooks->playbackGroup = true;
        pb::Initialize();
        m_local = cloud::HObject<NotedConsole>(pb::Console::Local(throw_on));
        ASSERT_TRUE(m_local.IsValid());
        // The two surfaces join the console some time after Initialize() returns, so the tests may
        // not look them up until both are there.
        ASSERT_TRUE(testsupport::Eventually([&] { return m_local->Surfaces().size() == 2; }, 5000, 5));
        // The old clock is kept for TearDown. It stays null when SetUp ended earlier, and then
        // there is nothing to put back.
        m_previousClock = pb::Console::SetRefreshClock(&TestClock);
        pb::HookTable().surfaceSetLeds = [](pb::Surface&, int id, int index, int flags, int previous, bool chosen) {
            qor::checked_lock hold(ledCallLock);
            ledCalls.push_back(LedCall{id, index, flags, previous, chosen});
        };
        pb::HookTable().consoleSetDboLed = [](bool on) {
            qor::checked_lock hold(ledCallLock);
            dboLeds.push_back(on);
        };
        // Start-up may already have lit LEDs through the new hooks, so both lists are emptied
        // last. TakeLedCalls() takes ledCallLock itself and therefore comes before the hold on the
        // next line, not under it.
        TakeLedCalls();
        qor::checked_lock hold(ledCallLock);
        dboLeds.clear();
    }

    // The console's notices of fader moves (16) and of capture (2).
    std::vector<NotifyCall> MoveAndCaptureCalls()
    {
        // Calls() empties the console's list, so notices with other flags are lost here too. The
        // match is on the whole flag word: a combined 0x11, as SetPlayback sends, is not kept.
        std::vector<NotifyCall> kept;
        for (NotifyCall const& call : m_local->Calls())
            if (std::get<1>(call) == 0x10 || std::get<1>(call) == 0x2)
                kept.push_back(call);
        return kept;
    }
    // Elsewhere() is not emptied by reading, so the posts of a test add up. Tests take the size
    // before a step and look at what was added. A successful fly adds two posts, one to Desktop
    // and one to Launcher.
    std::vector<std::pair<Gut::Message, SystemObjectID>> FlyPosts() const
    {
        std::vector<std::pair<Gut::Message, SystemObjectID>> posts;
        for (auto const& post : m_app->Elsewhere())
            if (post.first.GetMID() == Gut::MID_FLY_FADER)
                posts.push_back(post);
        return posts;
    }
    // Takes down in roughly the reverse order of SetUp: the clock goes back first, then the handle
    // on the console is let go before the playback system is finalised, then the network stops,
    // and the hooks, the show and the application go last because the steps above may still use
    // them.
    void TearDown() override
    {
        if (m_previousClock)
            pb::Console::SetRefreshClock(m_previousClock);
        m_local.Reset();
        pb::Playback::StaticFinalize();
        if (pb::Cloud()->IsInitialized())
            pb::Finalize();
        pb::Console::StaticFinalize();
        if (m_app)
            ZubNet::Get()->Shutdown();
        m_playbacks.reset();
        m_hooks.reset();
        m_show.reset();
        m_app.reset();
    }

    // These members are optional or pointers so that SetUp can build them one at a time, with the
    // network and the playback system started in between, and TearDown can release them at the
    // matching points.
    std::optional<testsupport::TestApplication> m_app;
    std::unique_ptr<testsupport::SecureShow> m_show;
    std::optional<testsupport::RecordingHooks> m_hooks;
    std::optional<testsupport::TestPlaybackHooks> m_playbacks;
    cloud::HObject<NotedConsole> m_local;
    pb::Console::RefreshClock m_previousClock = nullptr;
};

TEST_F(SurfaceCloudTest, TheOwnersSurfacesAreFoundByKind)
{
    Gut::DeviceId const here = pb::NodeId();
    // The number -1 accepts a surface of the kind whatever its number, while the 5 asked for
    // further down has to match.
    pb::HSurface const own = pb::Surface::Find(here, pb::SurfaceType::Console, -1);
    pb::HSurface const virtualSurface = pb::Surface::Find(here, pb::SurfaceType::Virtual, -1);
    ASSERT_TRUE(own.IsValid());
    ASSERT_TRUE(virtualSurface.IsValid());
    // Eleven masters means indexes 0 to 10, of which 10 is the grand master. The virtual surface
    // starts with none and grows as masters are added by message.
    EXPECT_EQ(own->NumMasters(), 11);
    EXPECT_EQ(virtualSurface->NumMasters(), 0);
    EXPECT_EQ(m_local->Surface(1).Get(), own.Get());
    EXPECT_EQ(m_local->Surface(15).Get(), virtualSurface.Get());
    EXPECT_EQ(pb::Surface::Find(here, pb::SurfaceType::Any, -1).IsValid(), true);
    EXPECT_FALSE(pb::Surface::Find(here, pb::SurfaceType::Wing, 5).IsValid());
    // An empty device id finds nothing even with the widest kind and number, so it does not act as
    // a wildcard for the node.
    EXPECT_FALSE(pb::Surface::Find(Gut::DeviceId(), pb::SurfaceType::Any, -1).IsValid());
    EXPECT_EQ(pb::Surface::Surfaces().size(), 2u);
    EXPECT_EQ(pb::Surface::ConstSurfaces().size(), 2u);
}

TEST_F(SurfaceCloudTest, SetPlaybackMapsMastersAndNotifiesWhatChanged)
{
    pb::HSurface const own = m_local->Surface(1);
    ASSERT_TRUE(own.IsValid());
    pb::HPlayback const a = pb::Playback::FindOrCreate(2, 1, false);
    pb::HPlayback const b = pb::Playback::FindOrCreate(2, 2, false);
    ASSERT_TRUE(a.IsValid());
    ASSERT_TRUE(b.IsValid());
    m_local->Calls();

    // After the index and the playback come the template flag and one further flag; the last three
    // are applyFader, keepFader and recapture, in the order the Case table of the next test uses
    // them.
    own->SetPlayback(0, a, false, false, false, false, false);
    own->SetPlayback(9, a, false, false, false, false, false);
    // A master id holds the surface number in its top four bits and the index plus 2 below them:
    // index 0 on surface 1 gives 0x1002 and index 9 gives 0x100B. On the virtual surface, number
    // 15, index 0 gives 0xF002.
    EXPECT_EQ(own->MasterIds(a), (std::vector<pb::MasterId>{0x1002, 0x100B}));
    EXPECT_EQ(m_local->MasterIds(a, true), (std::vector<std::uint32_t>{0x1002, 0x100B}));
    EXPECT_EQ(m_local->PlaybackForMasterId(0x100B).Get(), a.Get());
    // For a master that has just been given a playback, the notice carries the complement of the
    // playback's LED word, not the word itself. The cast to int below turns it into the signed
    // type of the notice.
    std::uint32_t const aLed = ~a->LedState();
    EXPECT_EQ(m_local->Calls(),
              (std::vector<NotifyCall>{{0x1002, 0x1, static_cast<int>(aLed)}, {0x100B, 0x1, static_cast<int>(aLed)}}));

    // A change of the playback reaches each of its masters; a style change
    // also goes under none first.
    pb::Console::StaticNotifyChanged(a, 0x4, 0, nullptr, -1);
    // One call for the playback fans out to one notice for each master it stands on, with the
    // flags passed through unchanged.
    EXPECT_EQ(m_local->Calls(), (std::vector<NotifyCall>{{0x1002, 0x4, 0}, {0x100B, 0x4, 0}}));
    pb::Console::StaticNotifyChanged(a, pb::Playback::NotifyStyleChanged, 0, nullptr, -1);
    EXPECT_EQ(m_local->Calls(), (std::vector<NotifyCall>{{0xFFFF, 0x20, 0}, {0x1002, 0x20, 0}, {0x100B, 0x20, 0}}));

    // The same again: nothing changes and nothing is told.
    own->SetPlayback(0, a, false, false, false, false, false);
    EXPECT_TRUE(m_local->Calls().empty());
    // Only the template flag: 0x200 alone.
    own->SetPlayback(0, a, true, false, false, false, false);
    EXPECT_EQ(m_local->Calls(), (std::vector<NotifyCall>{{0x1002, 0x200, static_cast<int>(aLed)}}));

    // A replaced by B on master 9: A keeps master 0 alone.
    own->SetPlayback(9, b, false, false, false, false, false);
    EXPECT_EQ(own->Masters(a), (std::vector<int>{0}));
    EXPECT_EQ(own->Masters(b), (std::vector<int>{9}));
    auto const replaced = m_local->Calls();
    ASSERT_EQ(replaced.size(), 1u);
    // The replacement may set further bits, so just the bit for a changed playback is checked
    // here. That there is a single notice also shows that A leaving and B arriving are told
    // together.
    EXPECT_EQ(std::get<1>(replaced[0]) & 0x1, 0x1);
    // Emptied: the map entry goes with its last master, the LED word of an
    // empty master.
    own->SetPlayback(9, pb::HPlayback(), false, false, false, false, false);
    EXPECT_TRUE(own->Masters(b).empty());
    auto const emptied = m_local->Calls();
    ASSERT_EQ(emptied.size(), 1u);
    EXPECT_EQ(std::get<1>(emptied[0]), 0x11);
    // -65810 is the complement of 65809, which is 0x10111, the LED word of an empty master; the
    // LED test further down uses the same word.
    EXPECT_EQ(std::get<2>(emptied[0]), -65810);
    // The grand-master index of a surface without one, and past the end.
    pb::HSurface const virtualSurface = m_local->Surface(15);
    // Neither call is an error: an index without a master behind it is ignored, no notice goes out
    // and the map of playbacks keeps its one entry, A on master 0.
    virtualSurface->SetPlayback(10, a, false, false, false, false, false);
    own->SetPlayback(11, a, false, false, false, false, false);
    EXPECT_TRUE(m_local->Calls().empty());
    EXPECT_EQ(own->Playbacks().size(), 1u);
}

// What SetPlayback does with the fader of a master that has moved: it flies
// a motorised fader to the new playback, checks capture where a fader
// stands that cannot fly (or when asked), and hands a captured fader's level
// to the playback; a master never moved takes its playback alone.
TEST_F(SurfaceCloudTest, SetPlaybackFliesChecksCaptureOrHandsTheFaderOver)
{
    pb::HSurface const own = m_local->Surface(1);
    ASSERT_TRUE(own.IsValid());
    // The fields up to recapture prepare a case and the rest are the expected outcome. Each row
    // uses its own master index and its own playback, so what one row leaves behind does not reach
    // the next.
    struct Case {
        char const* what;
        bool motorized;
        bool moved;   // a fader move to `fader` first
        bool emptied; // the playback is put on with applyFader, then taken off
        std::uint32_t level;
        bool applyFader;
        bool keepFader;
        bool recapture;
        std::uint32_t fader; // after
        bool locked;
        std::uint32_t levelAfter;
        int flownGate; // -1 no fly
        std::vector<int> notices;
    };
    constexpr std::uint32_t At = 0x6000;
    // clang-format off
    Case const cases[] = {
        // what, motorised, moved, emptied, level, applyFader, keepFader, recapture;
        // fader, locked, level after, gate flown, notices
        {"never moved: no fly, no capture check, no hand-over",
         true, false, false, 0x4000, true, false, false, 0x10000, true, 0x4000, -1, {0x11}},
        {"a motorised fader flies to the playback",
         true, true, false, 0x8000, false, false, false, 0x8000, true, 0x8000, 128, {0x11}},
        {"a fader without a motor is checked where it stands",
         false, true, false, 0x8000, false, false, false, At, false, 0x8000, -1, {0x2, 0x1}},
        {"a captured fader hands its level over",
         false, true, false, 0x10000, true, false, false, At, true, At, -1, {0x11}},
        {"recaptured first, an uncaptured fader hands nothing over",
         false, true, false, 0x10000, true, false, true, At, false, 0x10000, -1, {0x2, 0x11}},
        {"emptied, a motorised fader flies to 0",
         true, true, true, 0x10000, false, false, false, 0, true, At, 0, {0x11}},
        {"emptied keeping the fader, it stays",
         true, true, true, 0x10000, false, true, false, At, true, At, -1, {0x11}},
        {"emptied without a motor, the fly fails and the fader stays",
         false, true, true, 0x10000, false, false, false, At, true, At, -1, {0x11}},
    };
    // clang-format on
    int index = 0;
    for (Case const& c : cases) {
        own->SetFadersMotorized(c.motorized);
        // The setting is applied through a message. SetPlayback chooses between flying and
        // checking capture by it, so the row must not go on until it has arrived.
        ASSERT_TRUE(testsupport::Eventually([&] { return own->AreFadersMotorized() == c.motorized; }, 5000, 5))
            << c.what;
        pb::HPlayback const p = pb::Playback::FindOrCreate(2, 40 + static_cast<unsigned int>(index), false);
        ASSERT_TRUE(p.IsValid()) << c.what;
        p->SetFaderPos(c.level, false, false, nullptr, -1);
        ASSERT_EQ(p->FaderPos(), c.level) << c.what;
        if (c.moved) {
            // Puts the fader at 0x6000 and marks it as moved. A master that has never had a move
            // is neither flown nor checked, which is what the first row shows.
            EXPECT_TRUE(own->HandleMessage(SurfaceCommand(6, static_cast<std::uint32_t>(index), At, 100))) << c.what;
        }
        if (c.emptied)
            own->SetPlayback(index, p, false, false, true, false, false);
        pb::MasterId const id = own->MakeMasterId(index);
        auto const flies = [&] {
            std::vector<int> gates;
            for (auto const& post : FlyPosts())
                if (post.first.GetData1() == id && post.second == Desktop)
                    gates.push_back(static_cast<int>(post.first.GetData2()));
            return gates;
        };
        // The preparation above may have flown this master already; the check further down skips
        // that many entries.
        std::size_t const fliesBefore = flies().size();
        m_local->Calls();

        own->SetPlayback(index, c.emptied ? pb::HPlayback() : p, false, false, c.applyFader, c.keepFader, c.recapture);
        EXPECT_EQ(own->FaderPos(index), c.fader) << c.what;
        EXPECT_EQ(own->Locked(index), c.locked) << c.what;
        EXPECT_EQ(p->FaderPos(), c.levelAfter) << c.what;
        std::vector<int> const flown = flies();
        std::vector<int> const expectedFlies = c.flownGate < 0 ? std::vector<int>{} : std::vector<int>{c.flownGate};
        EXPECT_EQ(std::vector<int>(flown.begin() + static_cast<std::ptrdiff_t>(fliesBefore), flown.end()),
                  expectedFlies)
            << c.what;
        // The surface's own notices; the playback's own (its fader moved)
        // go to the console too.
        std::vector<int> notices;
        for (NotifyCall const& call : m_local->Calls())
            if (std::get<0>(call) == id && (std::get<1>(call) & ~0x213) == 0)
                notices.push_back(std::get<1>(call));
        EXPECT_EQ(notices, c.notices) << c.what;
        EXPECT_EQ(own->Playback(index).IsValid(), !c.emptied) << c.what;
        ++index;
    }
}

TEST_F(SurfaceCloudTest, VirtualMastersAreMadeByMessageOncePerPlayback)
{
    pb::HPlayback const a = pb::Playback::FindOrCreate(2, 3, false);
    pb::HPlayback const b = pb::Playback::FindOrCreate(2, 4, false);
    pb::HVSurface const virtualSurface(m_local->Surface(15));
    ASSERT_TRUE(virtualSurface.IsValid());
    // With false the search makes nothing, so the count of masters is still 0 for the step that
    // follows.
    EXPECT_EQ(virtualSurface->FindMaster(a, false), -1);
    // The add message applies on this node's delivery thread: -1 may come
    // back once before it has.
    int first = virtualSurface->FindMaster(a, true);
    ASSERT_TRUE(testsupport::Eventually([&] { return virtualSurface->NumMasters() == 1; }, 5000, 5));
    EXPECT_TRUE(first == 0 || first == -1);
    EXPECT_EQ(virtualSurface->FindMaster(a, true), 0);
    pb::Console::ReplicateVirtualMaster(b);
    ASSERT_TRUE(testsupport::Eventually([&] { return virtualSurface->NumMasters() == 2; }, 5000, 5));
    EXPECT_EQ(virtualSurface->FindMaster(b, false), 1);
    pb::Console::ReplicateVirtualMaster(a);
    // No wait is needed here: the playback already has its virtual master, so asking again adds
    // none and the count stays at 2.
    EXPECT_EQ(virtualSurface->NumMasters(), 2);
    EXPECT_EQ(m_local->MasterIds(b, true), (std::vector<std::uint32_t>{0xF003}));
    // A playback that stands on no physical master is given by its virtual one, even with false
    // passed.
    EXPECT_EQ(m_local->MasterId(a, false), 0xF002u);
    // On a physical master too: the physical ids first, the virtual one
    // only when asked for.
    pb::HSurface const own = m_local->Surface(1);
    ASSERT_TRUE(own.IsValid());
    own->SetPlayback(4, b, false, false, false, false, false);
    own->SetPlayback(1, b, false, false, false, false, false);
    // The ids come in the order of the masters and not in the order of placing: index 4 was filled
    // before index 1, yet 0x1003 is listed ahead of 0x1006.
    EXPECT_EQ(m_local->MasterIds(b, true), (std::vector<std::uint32_t>{0x1003, 0x1006, 0xF003}));
    EXPECT_EQ(m_local->MasterIds(b, false), (std::vector<std::uint32_t>{0x1003, 0x1006}));
}

TEST_F(SurfaceCloudTest, TheRefreshRunsEveryFortyMillisecondsAndTheOwnerLightsLeds)
{
    pb::HSurface const own = m_local->Surface(1);
    ASSERT_TRUE(own.IsValid());
    // The connection has no context object, so the lambda runs in whichever thread emits the
    // signal; the count is atomic for that reason.
    std::atomic<int> refreshes{0};
    QObject::connect(&m_local->Emitter(), &pb::ConsoleQtEmitter::txMasterRefresh,
                     [&](pb::HConsole, pb::HPlayback, uint, int) { refreshes.fetch_add(1); });
    // The change is noted before the clock moves and the refresh is asked for, so each refresh
    // that gets through the gate has something pending to signal.
    auto const noteAndRefresh = [&](std::uint32_t now) {
        m_local->NotifyChanged(pb::HPlayback(), 0x1004, false, false, 0x2, 0x101);
        s_testNow = now;
        pb::Console::StaticTimerRefresh();
    };
    // The first call sets the reference only; 39 ms later is too fast.
    noteAndRefresh(1000);
    EXPECT_EQ(refreshes.load(), 0);
    noteAndRefresh(1039);
    EXPECT_EQ(refreshes.load(), 0);
    // A call that comes too soon does not move the reference: 1040 is measured from 1000, giving
    // 40, and passes. Measured from the refused call at 1039 it would be 1 and would fail.
    noteAndRefresh(1040);
    EXPECT_EQ(refreshes.load(), 1);
    // Master id 0x1004 is index 2 on surface 1. The LED word noted for it is stored in the surface
    // by the refresh, which is how the owner comes to light it.
    EXPECT_EQ(own->LedFlags(2), 0x101u);
    noteAndRefresh(1080);
    EXPECT_EQ(refreshes.load(), 2);
    // A thousand changes of one master between refreshes: one signal.
    for (int i = 0; i < 1000; ++i)
        m_local->NotifyChanged(pb::HPlayback(), 0x1004, false, false, 0x10, 0);
    // 1100 is 20 after the last refresh at 1080 and is refused, but the thousand changes stay
    // pending. 1125 is 45 after it and sends them as one signal.
    noteAndRefresh(1100);
    EXPECT_EQ(refreshes.load(), 2);
    noteAndRefresh(1125);
    EXPECT_EQ(refreshes.load(), 3);
}

TEST_F(SurfaceCloudTest, FaderMovesRecordCaptureAndMoveTheOwnersPlayback)
{
    pb::HSurface const own = m_local->Surface(1);
    ASSERT_TRUE(own.IsValid());
    auto const b = cloud::HObject<testsupport::TestPlayback>(pb::Playback::FindOrCreate(2, 10, false));
    ASSERT_TRUE(b.IsValid());
    own->SetPlayback(3, b, false, false, false, false, false);
    // Uncaptured: the master's fader is away from the playback's level.
    auto const uncapture = [&] {
        // The surface's key is held around direct calls of CheckCapture and FlyFader throughout
        // these tests, while HandleMessage is called without it.
        Os::Key hold(*own);
        // Position 0 is checked against a playback at 0x10000, so the master loses capture.
        own->CheckCapture(3, 0, 0, false);
    };
    uncapture();
    m_local->Calls();
    struct Move {
        char const* what;
        bool uncaptureFirst;
        std::uint8_t command;
        std::uint32_t time;
        std::uint32_t position;
        std::uint32_t fader;
        bool locked;
        std::uint32_t level;
        std::vector<int> notices;
    };
    // The rows depend on one another: each starts from the fader, capture, level and time the one
    // before it left. A new row needs a time later than its predecessor's unless it is meant to be
    // stale. Times are compared across the 32-bit wrap: from 0xFFFFFFF0 to 0x10 is 32 forward, so
    // that move applies, and the way back is refused.
    Move const moves[] = {
        {"the first move records only", false, 6, 1000, 0x8000, 0x8000, false, 0x10000, {}},
        {"a move of the same time is stale", false, 6, 1000, 0x9000, 0x8000, false, 0x10000, {}},
        {"an uncaptured move moves no playback", false, 6, 1100, 0x9000, 0x9000, false, 0x10000, {0x10}},
        {"a check-only move captures through the level", false, 7, 1200, 0xFF00, 0xFF00, true, 0x10000, {0x2}},
        {"a captured move moves the playback", false, 6, 1300, 0xA000, 0xA000, true, 0xA000, {0x10}},
        {"a check-only move never moves", false, 7, 1400, 0xB000, 0xB000, true, 0xA000, {}},
        {"a forced move captures at once", true, 8, 1500, 0x2000, 0x2000, true, 0x2000, {0x2, 0x10}},
        {"later by the plain order", false, 6, 0x70000000, 0x2080, 0x2080, true, 0x2080, {0x10}},
        {"later still", false, 6, 0xE0000000, 0x2100, 0x2100, true, 0x2100, {0x10}},
        {"later near the end", false, 6, 0xFFFFFFF0, 0x2200, 0x2200, true, 0x2200, {0x10}},
        {"later across the wrap", false, 6, 0x10, 0x2300, 0x2300, true, 0x2300, {0x10}},
        {"before the wrap is stale", false, 6, 0xFFFFFFF0, 0x2400, 0x2300, true, 0x2300, {}},
    };
    // Made before the loop so that it catches the warnings of both stale rows, which are counted
    // after it.
    testsupport::ScopedLogRecorder log;
    for (Move const& move : moves) {
        if (move.uncaptureFirst) {
            uncapture();
            ASSERT_FALSE(own->Locked(3)) << move.what;
            m_local->Calls();
        }
        // A stale message still returns true: it is taken and then dropped, which shows in the
        // unchanged fader and the warning. False is kept for an index without a master, as at the
        // end of this test.
        EXPECT_TRUE(own->HandleMessage(SurfaceCommand(move.command, 3, move.position, move.time))) << move.what;
        EXPECT_EQ(own->FaderPos(3), move.fader) << move.what;
        EXPECT_EQ(own->Locked(3), move.locked) << move.what;
        EXPECT_EQ(b->FaderPos(), move.level) << move.what;
        std::vector<NotifyCall> expected;
        for (int const flags : move.notices)
            expected.emplace_back(0x1005, flags, 0);
        EXPECT_EQ(MoveAndCaptureCalls(), expected) << move.what;
    }
    EXPECT_EQ(log->Count(Os::Log::Warning, "Stale SMC_FaderMove: idx = 3, message time: 1000, fader time: 1000"), 1u);
    // The same stale pair in decimal: 4294967280 is 0xFFFFFFF0 and 16 is 0x10.
    EXPECT_EQ(log->Count(Os::Log::Warning, "Stale SMC_FaderMove: idx = 3, message time: 4294967280, fader time: 16"),
              1u);

    // An uncaptured fader moves its playback while it flashes: the move
    // becomes the position under the flash.
    uncapture();
    b->SetFlash(1, 0x10000);
    ASSERT_TRUE(testsupport::Eventually([&] { return b->Flash() == 1; }, 5000, 5));
    EXPECT_TRUE(own->HandleMessage(SurfaceCommand(6, 3, 0x3000, 0x100)));
    EXPECT_FALSE(own->Locked(3));
    // The move is taken although capture stays off. It goes to the position held under the flash,
    // so the playback is expected there once the flash ends.
    EXPECT_EQ(b->MaskFaderPos(), 0x3000u);
    // A master without a playback captures on any move; an index past the
    // masters is refused.
    EXPECT_TRUE(own->HandleMessage(SurfaceCommand(6, 6, 0x1000, 0x100)));
    EXPECT_TRUE(own->HandleMessage(SurfaceCommand(7, 6, 0x5000, 0x200)));
    EXPECT_TRUE(own->Locked(6));
    EXPECT_FALSE(own->HandleMessage(SurfaceCommand(6, 11, 0x1000, 0x300)));
}

TEST_F(SurfaceCloudTest, FliesMoveMotorisedFadersAndTellTheHardwarePrograms)
{
    pb::HSurface const own = m_local->Surface(1);
    ASSERT_TRUE(own.IsValid());
    pb::HPlayback const b = pb::Playback::FindOrCreate(2, 11, false);
    pb::HPlayback const c = pb::Playback::FindOrCreate(2, 12, false);
    own->SetPlayback(3, b, false, false, false, false, false);
    own->SetPlayback(6, c, false, false, false, false, false);
    own->SetFadersMotorized(false);
    ASSERT_TRUE(testsupport::Eventually([&] { return !own->AreFadersMotorized(); }, 5000, 5));
    {
        Os::Key hold(*own);
        // FlyFader returns false when it cannot act, and the check after this block shows that
        // such a call posts nothing to the other programs.
        EXPECT_FALSE(own->FlyFader(3, 0x8000, true, false)) << "no motor";
        EXPECT_FALSE(own->FlyFader(10, 0x8000, true, false)) << "the grand master's key is up";
        EXPECT_FALSE(own->FlyFader(11, 0x8000, true, false)) << "past the masters";
        EXPECT_FALSE(own->FlyFader(11, 0x8000, false, false)) << "past the masters";
    }
    EXPECT_TRUE(FlyPosts().empty());
    // The grand master's fader follows its own condition. With its key down it flies, although the
    // surface is still set as not motorised.
    own->SetGMDown(true);
    ASSERT_TRUE(testsupport::Eventually([&] { return own->GMDown(); }, 5000, 5));
    {
        Os::Key hold(*own);
        EXPECT_TRUE(own->FlyFader(10, 0x8000, true, false));
    }
    EXPECT_EQ(own->FaderPos(10), 0x8000u);
    using Post = std::pair<Gut::Message, SystemObjectID>;
    // 0x100C is the grand master, index 10 plus 2 on surface 1, and 128 is 0x8000 divided by
    // 0x100. The order is fixed, Desktop before Launcher.
    EXPECT_EQ(FlyPosts(),
              (std::vector<Post>{{Gut::Message(89, 0x100C, 128), Desktop}, {Gut::Message(89, 0x100C, 128), Launcher}}));

    own->SetFadersMotorized(true);
    ASSERT_TRUE(testsupport::Eventually([&] { return own->AreFadersMotorized(); }, 5000, 5));
    {
        Os::Key hold(*own);
        // Capture is taken away first, so that the fly has a change of capture to report; a fader
        // already captured would give no 0x2.
        own->CheckCapture(3, 0, 0, false);
    }
    m_local->Calls();
    std::size_t const before = FlyPosts().size();
    {
        Os::Key hold(*own);
        EXPECT_TRUE(own->FlyFader(3, 0x10000, true, false));
        // The second fly goes a single step, from 0x10000 to 0xFFFF, with the last argument true.
        // It adds no notice for the console but is posted to both programs like the first, which
        // makes four posts in all.
        EXPECT_TRUE(own->FlyFader(3, 0xFFFF, true, true));
    }
    // A flown fader holds its playback; the first fly told the console.
    EXPECT_TRUE(own->Locked(3));
    EXPECT_EQ(own->FaderPos(3), 0xFFFFu);
    EXPECT_EQ(MoveAndCaptureCalls(), (std::vector<NotifyCall>{{0x1005, 0x10, 0}, {0x1005, 0x2, 0}}));
    std::vector<Post> const posts = FlyPosts();
    ASSERT_EQ(posts.size(), before + 4);
    EXPECT_EQ(posts[before].first, Gut::Message(89, 0x1005, 255));
    EXPECT_EQ(posts[before + 3].first, Gut::Message(89, 0x1005, 255));
    EXPECT_EQ(pb::Surface::PositionGate(0x8000), 128);
    EXPECT_EQ(pb::Surface::PositionGate(0xFFFF), 255);
    // 0x10000 divided by 0x100 would be 256, so the full position is held to 255 and shares a gate
    // with 0xFFFF.
    EXPECT_EQ(pb::Surface::PositionGate(0x10000), 255);
    EXPECT_EQ(pb::Surface::PositionGate(0x7F), 0);

    // Fly messages: dropped for a master with no playback or never moved,
    // and for one not later than the master's last move.
    EXPECT_TRUE(own->HandleMessage(SurfaceCommand(6, 5, 0x1000, 5000)));
    EXPECT_TRUE(own->HandleMessage(SurfaceCommand(10, 5, 0x6000, 6000)));
    EXPECT_EQ(own->FaderPos(5), 0x1000u);
    std::uint32_t const cFader = own->FaderPos(6);
    EXPECT_TRUE(own->HandleMessage(SurfaceCommand(10, 6, 0x6000, 0xF0000000)));
    EXPECT_EQ(own->FaderPos(6), cFader);
    std::uint32_t const bTime = own->FaderTime(3);
    EXPECT_TRUE(own->HandleMessage(SurfaceCommand(7, 3, 0xFFFF, bTime)));
    EXPECT_TRUE(own->HandleMessage(SurfaceCommand(10, 3, 0x6000, bTime)));
    EXPECT_EQ(own->FaderPos(3), 0xFFFFu);
    // One later than the fader's time is enough for the fly to apply. Its 0x6000 is posted as gate
    // 96.
    EXPECT_TRUE(own->HandleMessage(SurfaceCommand(10, 3, 0x6000, bTime + 1)));
    EXPECT_EQ(own->FaderPos(3), 0x6000u);
    EXPECT_EQ(FlyPosts().back().first, Gut::Message(89, 0x1005, 96));
    // Through the cloud to every copy.
    Os::Thread::Sleep(3);
    {
        Os::Key hold(*own);
        // With false the fly travels as a message and is applied on delivery, so the fader's
        // position has to be waited for.
        EXPECT_TRUE(own->FlyFader(3, 0x7000, false, false));
    }
    EXPECT_TRUE(testsupport::Eventually([&] { return own->FaderPos(3) == 0x7000u; }, 5000, 5));
}

TEST_F(SurfaceCloudTest, KeysAndLedsGoThroughMessagesAndTheLedHook)
{
    pb::HSurface const own = m_local->Surface(1);
    pb::HSurface const virtualSurface = m_local->Surface(15);
    ASSERT_TRUE(own.IsValid());
    ASSERT_TRUE(virtualSurface.IsValid());
    auto const page = cloud::HObject<testsupport::TestPage>(m_local->GetPage());
    ASSERT_TRUE(page.IsValid());
    // The second key-down changes nothing: the page hears one toggle.
    own->SetGMDown(true);
    own->SetGMDown(true);
    own->SetChooseDown(4, true);
    // The choose key was sent after both grand-master keys. Once it shows, the earlier ones have
    // been applied too, and the toggle count below can be read without a wait of its own.
    ASSERT_TRUE(testsupport::Eventually([&] { return own->ChooseDown(4); }, 5000, 5));
    EXPECT_TRUE(own->GMDown());
    EXPECT_EQ(page->gmToggles.load(), 1);
    EXPECT_TRUE(page->lastGMToggle.load());
    m_local->SetGMDown(false);
    ASSERT_TRUE(testsupport::Eventually([&] { return page->gmToggles.load() == 2; }, 5000, 5));
    EXPECT_FALSE(page->lastGMToggle.load());
    own->SetChooseDown(4, false);
    ASSERT_TRUE(testsupport::Eventually([&] { return !own->ChooseDown(4); }, 5000, 5));

    // The chosen master's LEDs go to the hook twice, its chosen copy first.
    m_local->DoChooseMaster(0x1004);
    ASSERT_EQ(m_local->ChosenMasterId(), 0x1004u);
    // Choosing a master may light LEDs itself; those calls are dropped so that the list holds the
    // three refreshes below.
    TakeLedCalls();
    own->SetLedFlags(2, 0x10111);
    own->RefreshLeds(2);
    own->RefreshLeds(2);
    own->RefreshLeds(3);
    // Master 2 is the chosen one and gives two calls for each refresh. The second refresh repeats
    // them with the sent word as `previous`, and master 3, not chosen, gives one.
    EXPECT_EQ(TakeLedCalls(), (std::vector<LedCall>{{0xFFFF, 2, 0x10111, 0, true},
                                                    {0x1004, 2, 0x10111, 0, false},
                                                    {0xFFFF, 2, 0x10111, 0x10111, true},
                                                    {0x1004, 2, 0x10111, 0x10111, false},
                                                    {0x1005, 3, 0, 0, false}}));
    virtualSurface->RefreshLeds();
    virtualSurface->OnSyncLedStates();
    EXPECT_TRUE(TakeLedCalls().empty()) << "the virtual surface has no LEDs";

    // A resynchronisation sends every field again, and the console's LEDs.
    int const rateLeds = m_local->rateLedRefreshes.load();
    own->SyncLedStates();
    ASSERT_TRUE(testsupport::Eventually([&] { return m_local->rateLedRefreshes.load() > rateLeds; }, 5000, 5));
    std::vector<LedCall> const sync = TakeLedCalls();
    // Eleven masters give one call each, and the chosen master adds its extra one. That one comes
    // just ahead of master 2's own call, which puts it at position 2.
    ASSERT_EQ(sync.size(), 12u);
    for (LedCall const& call : sync)
        EXPECT_EQ(call.previous, 0) << call.masterId;
    EXPECT_EQ(sync[2], (LedCall{0xFFFF, 2, 0x10111, 0, true}));
    {
        qor::checked_lock hold(ledCallLock);
        EXPECT_EQ(dboLeds, (std::vector<bool>{false}));
    }
    EXPECT_EQ(m_local->ChooseLeds().back(), (std::pair<unsigned int, unsigned int>{0xFFFF, 0x1004}));
}

// An unreliable message to the surface's copies comes from pools with its
// control block: once warm, the sending thread allocates nothing.
TEST_F(SurfaceCloudTest, AWarmUnreliableMessageToTheCopiesAllocatesNothing)
{
    ASSERT_TRUE(testsupport::AllocationCounter::IsInstalled());
    pb::HSurface const own = m_local->Surface(1);
    ASSERT_TRUE(own.IsValid());
    // Fills the pools before counting starts; the first sends may allocate.
    for (int i = 0; i < 64; ++i)
        own->SyncLedStates();
    {
        // The recording hooks' own room, so that only the sends are counted.
        qor::checked_lock hold(ledCallLock);
        // Sixteen for each send is more than the eleven masters and one chosen copy need. The
        // block ends before the sends begin, because the LED hook takes the same lock.
        ledCalls.reserve(ledCalls.size() + 100 * 16);
        dboLeds.reserve(dboLeds.size() + 100 * 2);
    }
    std::size_t count = 0;
    {
        testsupport::AllocationCounter const counter;
        for (int i = 0; i < 100; ++i)
            own->SyncLedStates();
        // Read while the counter is alive and compared after its scope, so that what the
        // expectation itself allocates is not counted.
        count = counter.Count();
    }
    EXPECT_EQ(count, 0u);
}

TEST_F(SurfaceCloudTest, BlackoutDeskLockAndThrustersChangeByMessage)
{
    auto const page = cloud::HObject<testsupport::TestPage>(m_local->GetPage());
    ASSERT_TRUE(page.IsValid());
    // The toggle hands the new flag on before its message comes back.
    m_local->ToggleGmDbo();
    EXPECT_EQ(m_local->DboCalls(), (std::vector<std::pair<bool, bool>>{{true, false}}));
    ASSERT_TRUE(testsupport::Eventually([&] { return m_local->GmDbo(); }, 5000, 5));
    // Addressed to the console, the message reaches it twice: as its own and
    // through the binding every console hears.
    m_local->SetGmDbo(false);
    // Waiting for GmDbo() to turn false could end after the first of the two deliveries. The list
    // is full at three: one entry for the toggle and two for this message.
    ASSERT_TRUE(testsupport::Eventually([&] { return m_local->Toggles().size() == 3; }, 5000, 5));
    EXPECT_EQ(m_local->Toggles(), (std::vector<unsigned int>{1, 0, 0}));
    EXPECT_FALSE(m_local->GmDbo());
    m_local->RefreshDboLed();
    {
        qor::checked_lock hold(ledCallLock);
        // A single entry, from RefreshDboLed(): the list was empty after SetUp, and the changes of
        // the flag above did not call the hook.
        EXPECT_EQ(dboLeds, (std::vector<bool>{false}));
    }

    m_local->DoApplyThrusterMode(2);
    // From mode 2 the cycle goes to 3, wraps to 0 and goes on to 1. Each step is waited for,
    // because the next one counts on from the mode then in force.
    for (int const next : {3, 0, 1}) {
        m_local->CycleThrusterMode();
        ASSERT_TRUE(testsupport::Eventually([&] { return m_local->ThrusterMode() == next; }, 5000, 5)) << next;
    }
    {
        testsupport::ScopedLogRecorder log;
        int const rateLeds = m_local->rateLedRefreshes.load();
        m_local->DoApplyThrusterMode(4);
        m_local->DoApplyThrusterMode(-1);
        EXPECT_EQ(m_local->ThrusterMode(), 1);
        // A refused mode stops before the LEDs are refreshed, so the count is unchanged and the
        // mode stays at the 1 the cycle ended on.
        EXPECT_EQ(m_local->rateLedRefreshes.load(), rateLeds);
        EXPECT_EQ(log->Count(Os::Log::Warning, "Console::DoApplyThrusterMode(): mode 4 ignored, modes are 0 to 3"), 1u);
    }

    m_local->DeskLocked(true);
    ASSERT_TRUE(testsupport::Eventually([&] { return page->deskLocks.load() == 1; }, 5000, 5));
    EXPECT_TRUE(page->lastDeskLock.load());
}

TEST_F(SurfaceCloudTest, TheVirtualFaderPreferenceMovesOnlySurfacesThatTakeVirtualMoves)
{
    pb::HSurface const own = m_local->Surface(1);
    ASSERT_TRUE(own.IsValid());
    // The new surface is handed to the cloud by Push, and from then on it is held through the
    // handle. It becomes surface 2 of the console once AddSurface has been applied.
    pb::HSurface const wing(pb::Cloud()->Push(new pb::Surface(2, 11, false, false, true, pb::ObjSurface),
                                              cloud::Cloud::DirectMode, true, false));
    ASSERT_TRUE(wing.IsValid());
    m_local->AddSurface(wing);
    ASSERT_TRUE(testsupport::Eventually([&] { return m_local->Surface(2).IsValid(); }, 5000, 5));
    auto const a = cloud::HObject<testsupport::TestPlayback>(pb::Playback::FindOrCreate(2, 13, false));
    ASSERT_TRUE(a.IsValid());
    own->SetPlayback(2, a, false, false, false, false, false);
    wing->SetPlayback(4, a, false, false, false, false, false);
    EXPECT_TRUE(a->OnPhysicalMaster());
    EXPECT_FALSE(a->OnVirtualMaster());
    // Not motorised: the panel's fader is not flown to the new level either.
    own->SetFadersMotorized(false);
    ASSERT_TRUE(testsupport::Eventually([&] { return !own->AreFadersMotorized(); }, 5000, 5));
    std::uint32_t const ownBefore = own->FaderPos(2);

    a->ApplyVirtualFaderPrefs(0x4000);
    EXPECT_EQ(a->FaderPos(), 0x4000u);
    // The wing's copy applies the move; the console's own panel takes none.
    ASSERT_TRUE(testsupport::Eventually([&] { return wing->FaderPos(4) == 0x4000u; }, 5000, 5));
    // Checked after the wing has followed, so the move has had its time to arrive. A comparison
    // made right after the call could pass too early.
    EXPECT_EQ(own->FaderPos(2), ownBefore);
    pb::Console::ReplicateVirtualMaster(a);
    EXPECT_TRUE(testsupport::Eventually([&] { return a->OnVirtualMaster(); }, 5000, 5));
}

TEST_F(SurfaceCloudTest, AConsolesFadersAreReadFromTheControllerGates)
{
    testsupport::ScopedControllerGates const connected;
    // Set before the wing is made, because a surface reads its gates when it is constructed. Gate
    // 64 times 0x100 is 0x4000 for index 0; index 1 has no gate set and starts at 0x10000.
    CController::SetValue(CControllerFader, 0x3002, 64);
    CController::SetValue(CControllerFader, 0x1004, 100);
    // A surface made on a console starts where its faders are.
    pb::HSurface const wing(pb::Cloud()->Push(new pb::Surface(3, 11, false, true, true, pb::ObjSurface),
                                              cloud::Cloud::DirectMode, true, false));
    ASSERT_TRUE(wing.IsValid());
    EXPECT_EQ(wing->FaderPos(0), 0x4000u);
    EXPECT_EQ(wing->FaderPos(1), 0x10000u);

    // A playback put on a master meets the physical fader, away from its
    // level: the master is not captured.
    pb::HSurface const own = m_local->Surface(1);
    auto const a = cloud::HObject<testsupport::TestPlayback>(pb::Playback::FindOrCreate(2, 14, false));
    ASSERT_TRUE(a.IsValid());
    // Marks the fader as moved, at the playback's own level. The gate set above for 0x1004 is what
    // counts in the next step: 100 times 0x100 is 0x6400, away from 0x10000, so capture is lost
    // and applyFader hands nothing over.
    EXPECT_TRUE(own->HandleMessage(SurfaceCommand(6, 2, 0x10000, 100)));
    own->SetPlayback(2, a, false, false, true, false, true);
    EXPECT_EQ(own->FaderPos(2), 0x6400u);
    EXPECT_FALSE(own->Locked(2));
    EXPECT_EQ(a->FaderPos(), 0x10000u);

    // A fader reported while the desk was locked is flown to the playback.
    own->SetFadersMotorized(true);
    ASSERT_TRUE(testsupport::Eventually([&] { return own->AreFadersMotorized(); }, 5000, 5));
    // Gate 50 times 0x100 is 0x3200, the position of the move that follows. For such a fader
    // SetPlayback flies to the playback's 0x10000 although applyFader is set, and the two added
    // posts are that one fly.
    CController::UnlockFader(CControllerFader, 0x1005, 50);
    EXPECT_TRUE(own->HandleMessage(SurfaceCommand(6, 3, 0x3200, 100)));
    std::size_t const flies = FlyPosts().size();
    own->SetPlayback(3, a, false, false, true, false, false);
    EXPECT_EQ(own->FaderPos(3), 0x10000u);
    EXPECT_EQ(FlyPosts().size(), flies + 2);
}

} // namespace
