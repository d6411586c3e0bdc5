// The controller gates in a segment under the test's own name prefix, on the
// test's clock: the layout as another process reads it (a Python reader that
// knows only the C library), the values of a new table, the noise filter, the
// gate windows, the posts to the main process and the ids refused, and the
// table shared by forked processes, one of them killed holding its lock.

#include "playback/playback/pb_ccontroller.h"

#include "testsupport/system/ChildProcess.h"
#include "testsupport/system/ChildProgram.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "testsupport/system/SharedMemoryTag.h"
#include "testsupport/system/TestApplication.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Atomic because test threads read it through the clock while it stays writable. A forked child
// gets its own copy, so the time is shared between processes only at the moment of the fork.
std::atomic<std::uint32_t> gatesNow{50000};

// Handed to CController by address and given no argument, so the time it returns has to live at
// namespace scope.
Os::TimeMs GatesTestClock()
{
    return gatesNow.load();
}

// Reaches into the shared segment itself, past CController's checks and filters. The pointer is
// dereferenced unchecked: SetUp asserts it first, and the reference must not be kept across a
// Disconnect.
CControllerGates& Table()
{
    return *CControllerGates::ptr().Get();
}

// Each test gets a table of its own: the prefix member exists before SetUp runs and outlives
// TearDown, so attaching and detaching both happen under the same name.
class CControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gatesNow = 50000;
        // The clock goes in before Initialise because a new table stamps its slots with the
        // current time. Set later, the first times would come from the previous clock and the age
        // checks would not add up.
        m_previousClock = CController::SetClock(&GatesTestClock);
        CController::Initialise();
        ASSERT_NE(CControllerGates::ptr().Get(), nullptr);
    }
    void TearDown() override
    {
        CController::Disconnect();
        CController::SetClock(m_previousClock);
    }

    // The file that identifies the segment, composed from user id, test prefix and table name. The
    // Python reader and the segment's removal both need it spelled out, as they do not go through
    // the prefix object.
    std::string KeyFile() const
    {
        return "/tmp/gutshm_" + std::to_string(getuid()) + "_" + m_prefix.Prefix() + "CCONTROLLER_GATES";
    }

    testsupport::ScopedSharedMemoryPrefix m_prefix;
    CController::Clock m_previousClock = nullptr;
};

// Posts to the main process are recorded by an application of another kind.
class CControllerPostTest : public CControllerTest {
protected:
    // Returns everything posted since the application was made, not since the last call, so the
    // tests compare running totals.
    std::vector<Gut::Message> PostsToCritical() const
    {
        std::vector<Gut::Message> posts;
        for (auto const& [message, target] : m_app->Elsewhere())
            if (target == Critical)
                posts.push_back(message);
        return posts;
    }

    // Built as Desktop so that a post to Critical counts as going elsewhere and is recorded. It is
    // destroyed after the base's TearDown and before the base's prefix.
    std::optional<testsupport::TestApplication> m_app{std::in_place, L"panel", 0, nullptr, Desktop};
};

TEST_F(CControllerTest, AnotherProcessReadsTheTableWhereTheLayoutSays)
{
    if (::access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "python3 is not installed";
    // Made afresh under the prefix, with its initialiser's line. Another
    // test's process whose probe keys meet this name's may hold the old
    // segment past the disconnect; what it leaves is removed, not taken up.
    std::uint32_t const previous = testsupport::SharedMemoryTag(CControllerGates::ptr());
    // The tag above is read before this call because it comes from the attached segment. Detaching
    // comes before the removal, so that Initialise below has to create the segment again.
    CController::Disconnect();
    testsupport::RemoveSharedMemorySegment(KeyFile(), previous);
    // Differs from SetUp's 50000, so a 7000 in the reader's output proves that the slot was
    // stamped by the Initialise below. The later step to 7500 then marks the slots that the calls
    // touched.
    gatesNow = 7000;
    {
        testsupport::ScopedLogRecorder log;
        CController::Initialise();
        EXPECT_EQ(log->Count(Os::Log::Information, "CControllerGates: Initializing"), 1u);
        EXPECT_EQ(log->Count(Os::Log::Information, "CControllerGates: Connecting"), 0u);
    }
    gatesNow = 7500;
    // The new slot holds 255, so a target of 200 closes the gate: gate 255, target 200, stamp
    // 7500, while the value itself stays 255.
    EXPECT_TRUE(CController::SetValueSilent(CControllerFader, 0x1003, 200));
    CController::SetValue(CControllerRateWheel, 0, static_cast<unsigned int>(-5));
    // Writes value and base 77 with the valid time 7500 and sets the unlocked mark, but leaves the
    // gate's stamp at 7000.
    CController::UnlockFader(CControllerFader, 0x2004, 77);
    CController::LockConsole(true);

    testsupport::ChildProgram::Options options;
    // Slot 1 is surface 1's fader code 3, 13 surface 2's code 4, 164 the last.
    std::string const tag = std::to_string(testsupport::SharedMemoryTag(CControllerGates::ptr()));
    // Slots run eleven to a surface: (surface - 1) * 11 + (code - 2). So 0x1003 is slot 1, 0x2004
    // is 11 + 2 = 13, and 0xF00C is 14 * 11 + 10 = 164.
    options.arguments = {GUT_CCONTROLLER_READER, KeyFile(), tag, "0", "1", "13", "164"};
    testsupport::ChildProgram reader("/usr/bin/python3", options);
    ASSERT_TRUE(reader.StartError().empty()) << reader.StartError();
    int const status = reader.AwaitExit(std::chrono::seconds(20));
    std::vector<std::string> said;
    for (testsupport::ChildProgram::Line const& line : reader.Lines())
        said.push_back(line.text);
    // A reader that found no segment says why.
    ASSERT_EQ(status, 0) << ::testing::PrintToString(said);
    EXPECT_EQ(said, (std::vector<std::string>{
                        "slot 0 value 255 filter 0 base 255 valid 7000 gate 0 target 0 stamp 7000 unlocked 0",
                        "slot 1 value 255 filter 0 base 255 valid 7000 gate 255 target 200 stamp 7500 unlocked 0",
                        "slot 13 value 77 filter 0 base 77 valid 7500 gate 0 target 0 stamp 7000 unlocked 255",
                        "slot 164 value 255 filter 0 base 255 valid 7000 gate 0 target 0 stamp 7000 unlocked 0",
                        "wheel -5 locked 1 pad 000000",
                    }));

    // A second process attaches to the same contents and says so.
    int const child = testsupport::RunInChild([] {
        // The fork inherits the parent's attachment, so it must be dropped before Initialise can
        // attach anew. The exit codes 2, 3 and 4 tell the parent which check failed.
        CController::Disconnect();
        testsupport::ScopedLogRecorder log;
        CController::Initialise();
        if (log->Count(Os::Log::Information, "CControllerGates: Connecting") != 1)
            return 2;
        if (log->Count(Os::Log::Information, "CControllerGates: Initializing") != 0)
            return 3;
        return CController::GetValue(CControllerFader, 0x1003) == 200 ? 0 : 4;
    });
    EXPECT_EQ(child, 0);
}

TEST_F(CControllerPostTest, TheNoiseFilterDropsTheJitterOfARestingFader)
{
    // One row is one SetValue: the time and value sent, whether it is posted, and what GetValue
    // and the filter mark show afterwards.
    struct FilterStep {
        std::uint32_t at;
        unsigned int value;
        bool posted;
        unsigned int seen;
        bool filterOn;
    };
    // From 100: a step within a second of the last real move passes (the
    // base stays); one after more than a second of rest turns the filter on
    // and is dropped, as is jitter then; a move of two leaves it off.
    FilterStep const steps[] = {
        {50000, 100, true, 100, false}, {50500, 101, true, 101, false}, {51000, 99, true, 99, false},
        {51001, 101, false, 99, true},  {51100, 99, false, 99, true},   {51200, 100, false, 99, true},
        {51250, 103, true, 103, false}, {52300, 104, false, 103, true}, {52400, 255, true, 255, true},
        {52500, 254, false, 255, true}, {52600, 0, true, 0, true},      {52700, 1, false, 0, true},
        {52800, 3, true, 3, false},     {52900, 4, true, 4, false},     {53900, 5, true, 5, false},
        {54901, 4, false, 5, true},
    };
    unsigned int posts = 0;
    int index = 0;
    for (FilterStep const& step : steps) {
        gatesNow = step.at;
        CController::SetValue(CControllerFader, 0x1002, step.value);
        posts += step.posted;
        EXPECT_EQ(PostsToCritical().size(), posts) << "step " << index;
        EXPECT_EQ(CController::GetValue(CControllerFader, 0x1002), step.seen) << "step " << index;
        EXPECT_EQ(Table().filterOn[0] != 0, step.filterOn) << "step " << index;
        ++index;
    }
    // A post names only the controller type and the id. The receiver has to fetch the value with
    // GetValue.
    for (Gut::Message const& message : PostsToCritical())
        EXPECT_EQ(message, Gut::Message(Gut::MID_CCONTROLLER, CControllerFader, 0x1002));
}

TEST_F(CControllerPostTest, AGatedFaderReportsItsTargetUntilItCatchesUp)
{
    testsupport::ScopedLogRecorder log;
    testsupport::ScopedNoFloodControl unlimited;
    // Closes the gate of slot 1, since 200 differs from the new table's 255. From here GetValue
    // answers with the target, and a repeat of the same target is refused.
    EXPECT_TRUE(CController::SetValueSilent(CControllerFader, 0x1003, 200));
    EXPECT_TRUE(PostsToCritical().empty()) << "a target posts nothing";
    EXPECT_EQ(CController::GetValue(CControllerFader, 0x1003), 200u);
    EXPECT_FALSE(CController::SetValueSilent(CControllerFader, 0x1003, 200));
    EXPECT_EQ(log->Count(Os::Log::Warning, "SetValueSilent: Rejecting: targets[1] = 200 == 200"), 1u);
    // The moves come 300, 600 and 900 ms after gating, inside the first 2000 ms, when only a value
    // within one of the target opens the gate. Even 190 is too far from 200.
    for (unsigned int const value : {120u, 150u, 190u}) {
        gatesNow += 300;
        CController::SetValue(CControllerFader, 0x1003, value);
        EXPECT_EQ(CController::GetValue(CControllerFader, 0x1003), 200u) << value;
    }
    EXPECT_EQ(log->Count(Os::Log::Warning, "ValidateTarget: Rejecting: targets[1] = 200 != 150"), 1u);
    // 199 opens the gate but is not passed on; the next value is filtered.
    CController::SetValue(CControllerFader, 0x1003, 199);
    // Opening clears the target along with the gate, and GetValue goes back to the slot's own
    // value.
    EXPECT_EQ(Table().gates[1], 0);
    EXPECT_EQ(Table().targets[1], 0);
    EXPECT_TRUE(PostsToCritical().empty());
    EXPECT_EQ(CController::GetValue(CControllerFader, 0x1003), 199u);
    CController::SetValue(CControllerFader, 0x1003, 198);
    EXPECT_EQ(PostsToCritical().size(), 1u);
    EXPECT_EQ(CController::GetValue(CControllerFader, 0x1003), 198u);
    // An open fader refuses a target equal to its value.
    EXPECT_FALSE(CController::SetValueSilent(CControllerFader, 0x1003, 198));
    EXPECT_EQ(log->Count(Os::Log::Warning, "SetValueSilent: Rejecting: values[1] = 198 == 198"), 1u);
    // A new target moves the target of a gated slot and restarts its time.
    EXPECT_TRUE(CController::SetValueSilent(CControllerFader, 0x1003, 10));
    // Three seconds outlast the first target's close-by time of 2000 ms. The second target is
    // accepted because a gated slot compares it with the target in place, 10, and not with the
    // fader's value.
    gatesNow += 3000;
    EXPECT_TRUE(CController::SetValueSilent(CControllerFader, 0x1003, 20));
    CController::SetValue(CControllerFader, 0x1003, 30);
    EXPECT_EQ(Table().gates[1], 255) << "still within the close-by time of the second target";
}

// Calls ValidateTarget directly on a slot set by hand, so neither the noise filter nor posting
// plays a part.
TEST_F(CControllerTest, TheGateOpensCloseByAtFirstAndOnAMoveThroughTheWindowLater)
{
    struct Window {
        unsigned int target;
        std::uint32_t since;
        unsigned int previous;
        unsigned int current;
        bool opens;
    };
    // Up to 2000 ms after gating only the current value counts, and it must be within one of the
    // target: 199 to 202 crosses 200 and stays shut. Later the gate opens when the span from
    // previous to current touches target - 2 to target + 2: for 1, 10 to 3 does and 10 to 4 does
    // not. The targets 0, 1 and 254 put an edge of that range outside 0 to 255, where byte
    // arithmetic would wrap.
    Window const cases[] = {
        {200, 500, 0, 199, true},     {200, 500, 0, 201, true},    {200, 2000, 0, 198, false},
        {200, 2000, 199, 202, false}, {200, 2001, 190, 210, true}, {200, 2001, 150, 170, false},
        {200, 2001, 210, 190, true},  {200, 2001, 199, 201, true}, {200, 2001, 203, 250, false},
        {200, 2001, 198, 198, true},  {1, 2500, 10, 3, true},      {1, 2500, 10, 4, false},
        {1, 2500, 0, 0, true},        {254, 2500, 240, 252, true}, {254, 2500, 240, 251, false},
        {254, 2500, 255, 255, true},  {0, 2500, 3, 2, true},       {0, 2500, 9, 3, false},
    };
    CControllerGates& table = Table();
    for (Window const& c : cases) {
        gatesNow = 100000;
        // Closed again for each case, as a case that opens the gate clears both gate and target.
        table.gates[5] = 255;
        table.targets[5] = static_cast<std::uint8_t>(c.target);
        table.timestamps[5] = 100000 - c.since;
        EXPECT_EQ(table.ValidateTarget(5, c.previous, c.current), c.opens)
            << c.target << " after " << c.since << " ms, " << c.previous << " to " << c.current;
        EXPECT_EQ(table.gates[5], c.opens ? 0 : 255);
        EXPECT_EQ(table.targets[5], c.opens ? 0 : c.target);
    }
    // The clock wraps between gating and the move: the time is unsigned.
    table.gates[5] = 255;
    table.targets[5] = 200;
    // The age comes out as 0x100 - 0xFFFFFF00 = 0x200, or 512 ms, which falls in the close-by
    // time.
    table.timestamps[5] = 0xFFFFFF00u;
    gatesNow = 0x100;
    EXPECT_TRUE(table.ValidateTarget(5, 0, 200));
}

TEST_F(CControllerPostTest, TheWheelAndTheLockPostAndBadIdsAreRefusedUntouched)
{
    // The same warning is counted several times further down, so flood control is lifted for the
    // whole test.
    testsupport::ScopedNoFloodControl unlimited;
    // The interface takes unsigned values, while the wheel is stored signed: -5 goes in and comes
    // out through casts.
    CController::SetValue(CControllerRateWheel, 0, static_cast<unsigned int>(-5));
    EXPECT_EQ(Table().wheelValues[0], -5);
    EXPECT_EQ(static_cast<int>(CController::GetValue(CControllerRateWheel, 0)), -5);
    EXPECT_EQ(PostsToCritical(), (std::vector<Gut::Message>{Gut::Message(14, 1, 0)}));
    CController::LockConsole(true);
    EXPECT_EQ(Table().consoleLocked, 1);
    CController::LockConsole(false);
    EXPECT_EQ(PostsToCritical(),
              (std::vector<Gut::Message>{Gut::Message(14, 1, 0), Gut::Message(90, 1, 0), Gut::Message(90, 0, 0)}));

    // While locked the panel reports through UnlockFader: nothing is posted,
    // and a target set after the unlock locks the fader again.
    CController::LockConsole(true);
    CController::UnlockFader(CControllerFader, 0x1005, 60);
    EXPECT_TRUE(CController::IsFaderUnlocked(CControllerFader, 0x1005));
    EXPECT_FALSE(CController::IsFaderUnlocked(CControllerRateWheel, 0));
    EXPECT_TRUE(CController::SetValueSilent(CControllerFader, 0x1005, 90));
    EXPECT_TRUE(CController::IsFaderUnlocked(CControllerFader, 0x1005)) << "kept while the console is locked";
    CController::UnlockFader(CControllerFader, 0x1005, 90);
    EXPECT_FALSE(CController::IsFaderUnlocked(CControllerFader, 0x1005)) << "caught up: locked at the target";
    CController::LockConsole(false);
    // With the console unlocked the outcome turns round: the fader is unlocked at 30, and the new
    // target 50 locks it at once instead of leaving the mark in place.
    CController::UnlockFader(CControllerFader, 0x1005, 30);
    EXPECT_TRUE(CController::SetValueSilent(CControllerFader, 0x1005, 50));
    EXPECT_FALSE(CController::IsFaderUnlocked(CControllerFader, 0x1005));
    std::size_t const posted = PostsToCritical().size();

    struct Refused {
        CControllerType type;
        unsigned int index;
        char const* warning;
    };
    // The ids sit just outside each limit: surface 0, codes 13 and 1, wheel 512. 0x11003 would
    // pass as 0x1003 if it were cut to 16 bits, so the whole number has to be checked.
    Refused const refused[] = {
        {CControllerFader, 0x0003, "CController: refused fader id 0x0003 (surface 1 to 15, fader code 2 to 12)"},
        {CControllerFader, 0x100D, "CController: refused fader id 0x100d (surface 1 to 15, fader code 2 to 12)"},
        {CControllerFader, 0x1001, "CController: refused fader id 0x1001 (surface 1 to 15, fader code 2 to 12)"},
        {CControllerFader, 0x11003, "CController: refused fader id 0x11003 (surface 1 to 15, fader code 2 to 12)"},
        {CControllerRateWheel, 512, "CController: refused wheel index 512"},
        {static_cast<CControllerType>(2), 0x1003, "CController: refused controller type 2 for a fader"},
    };
    // A copy of the table's bytes, so that a stray write to any slot shows and not only one to the
    // slots named here.
    std::vector<std::uint8_t> before(sizeof(CControllerGates));
    std::memcpy(before.data(), &Table(), before.size());
    for (Refused const& r : refused) {
        testsupport::ScopedLogRecorder log;
        CController::SetValue(r.type, r.index, 100);
        EXPECT_FALSE(CController::SetValueSilent(r.type, r.index, 100)) << r.warning;
        // Refusal reads as 0, which differs from the 255 of an untouched fader.
        EXPECT_EQ(CController::GetValue(r.type, r.index), 0u) << r.warning;
        CController::UnlockFader(r.type, r.index, 100);
        EXPECT_FALSE(CController::IsFaderUnlocked(r.type, r.index)) << r.warning;
        EXPECT_GE(log->Count(Os::Log::Warning, r.warning), 3u) << r.warning;
    }
    EXPECT_EQ(std::memcmp(before.data(), &Table(), before.size()), 0) << "no refused call touched the table";
    EXPECT_EQ(PostsToCritical().size(), posted);
}

TEST_F(CControllerTest, ForkedProcessesShareTheTableAndADeadHolderFreesTheLock)
{
    // The child uses the attachment it inherited, without an Initialise of its own. It writes the
    // last slot and gates another, which the parent reads back as value and target.
    int const writer = testsupport::RunInChild([] {
        CController::SetValue(CControllerFader, 0xF00C, 42);
        return CController::SetValueSilent(CControllerFader, 0x2002, 17) ? 0 : 1;
    });
    ASSERT_EQ(writer, 0);
    EXPECT_EQ(CController::GetValue(CControllerFader, 0xF00C), 42u);
    EXPECT_EQ(CController::GetValue(CControllerFader, 0x2002), 17u);

    // A child takes the lock and dies with it; the next call goes on.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t const holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        // Never unlocked: the process has to end while it owns the lock. The byte written next
        // tells the parent that the lock is held, as a kill before that would prove nothing.
        CControllerGates::ptr().Lock();
        (void)!::write(ready[1], "l", 1);
        // Waits ten seconds at most, so the child does not linger if the parent fails. It leaves
        // by _exit to skip the destructors and test machinery copied from the parent.
        for (int i = 0; i < 200; ++i)
            ::usleep(50000);
        _exit(0);
    }
    char held = 0;
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    ::kill(holder, SIGKILL);
    int status = 0;
    ::waitpid(holder, &status, 0);
    // Tried in a child with a time limit, so a lock that stayed taken would fail the test instead
    // of hanging it. The step from 42 to 43 passes the noise filter because the clock has not
    // moved.
    int const after = testsupport::RunInChild(
        [] {
            CController::SetValue(CControllerFader, 0xF00C, 43);
            return CController::GetValue(CControllerFader, 0xF00C) == 43 ? 0 : 1;
        },
        std::chrono::seconds(10));
    EXPECT_EQ(after, 0) << "the lock of a dead holder is free again";
    EXPECT_EQ(CController::GetValue(CControllerFader, 0xF00C), 43u);
}

// Two processes of three threads each write their own faders and read the
// others' while they write: every value read is one that was written.
TEST_F(CControllerTest, TwoProcessesOfThreeThreadsKeepEveryValueWhole)
{
    constexpr int Rounds = 300;
    auto const process = [](unsigned int surface) {
        return [surface]() -> int {
            std::atomic<int> bad{0};
            std::vector<std::thread> threads;
            for (unsigned int t = 0; t < 3; ++t)
                threads.emplace_back([&, t] {
                    // Each thread owns one fader, codes 2 to 4 on its surface. 3 - surface turns 1
                    // into 2 and back, so it reads the fader that its counterpart in the other
                    // process is writing.
                    unsigned int const own = (surface << 12) | (2 + t);
                    unsigned int const other = ((3 - surface) << 12) | (2 + t);
                    for (int round = 0; round < Rounds; ++round) {
                        // Even values from 10 to 208, so neighbouring rounds differ by at least
                        // two and no step is small enough for the noise filter. Round 299 ends on
                        // 10 + 2 * 99 = 208.
                        unsigned int const value = 10 + 2 * static_cast<unsigned int>(round % 100);
                        CController::SetValue(CControllerFader, own, value);
                        unsigned int const seen = CController::GetValue(CControllerFader, other);
                        // 255 is allowed because the other process may not have written yet.
                        if (seen != 255 && (seen < 10 || seen > 208))
                            bad.fetch_add(1);
                        CController::SetValue(CControllerRateWheel, surface, static_cast<unsigned int>(round));
                    }
                });
            for (std::thread& thread : threads)
                thread.join();
            // A failed expectation in a forked process would not reach the parent's test, so the
            // result travels as the exit status.
            return bad.load() == 0 ? 0 : 1;
        };
    };
    std::vector<int> const statuses = testsupport::RunTogether({process(1), process(2)});
    EXPECT_EQ(statuses, (std::vector<int>{0, 0}));
    for (unsigned int surface : {1u, 2u}) {
        for (unsigned int t = 0; t < 3; ++t)
            EXPECT_EQ(CController::GetValue(CControllerFader, (surface << 12) | (2 + t)), 10u + 2 * 99)
                << surface << " " << t;
        // Three threads share this wheel, yet its end value is certain: whichever write comes last
        // is some thread's final one, and each of those is 299.
        EXPECT_EQ(CController::GetValue(CControllerRateWheel, surface), static_cast<unsigned int>(Rounds - 1));
    }
}

} // namespace
