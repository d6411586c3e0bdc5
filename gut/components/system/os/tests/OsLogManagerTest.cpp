#include "system/os/oslogmanager.h"
#include "system/os/oslog.h"
#include "system/os/oslogwriter.h"
#include "system/os/osthreadname.h"
#include "system/qorlib/exception.h"
#include "testsupport/system/AllocationCounter.h"
#include "testsupport/system/ChildProcess.h"
#include "testsupport/system/ManualClock.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Call-stack tests look for these names in symbolised stacks, so they have
// external linkage and are never inlined.
namespace logtest {
__attribute__((noinline)) unsigned int LogFromAlpha(Os::Log::Context const& context);
__attribute__((noinline)) unsigned int LogFromBeta(Os::Log::Context const& context);
} // namespace logtest

namespace {

using Os::Log::Context;
using Os::Log::Manager;
using testsupport::LogRecord;

// One for the whole program: the flood state that earlier tests left in the
// process's manager stays behind on it.
testsupport::ManualClock g_clock;

void* g_noFrames[Os::Thread::MaxFrames];

// A recording writer, a fake flood clock and SysLog kept quiet on the test
// thread; the manager's settings are put back afterwards.
class LogManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_period = m_manager->GetMaxFloodPeriod();
        m_count = m_manager->GetMaxFloodCount();
        m_stacks = m_manager->GetMaxCallStacks();
        // Far from anything earlier tests left in the flood state.
        g_clock.Advance(1000000);
        m_manager->SetClock(g_clock.Monotonic());
        ASSERT_TRUE(m_recorder.IsRegistered());
    }

    void TearDown() override
    {
        m_manager->SetClock(Os::MonotonicClock());
        m_manager->SetMaxFloodPeriod(m_period);
        m_manager->SetMaxFloodCount(m_count);
        m_manager->SetMaxCallStacks(m_stacks);
    }

    // One line from a chosen source location.
    bool LogAt(char const* file, unsigned int line, char const* text = "flood")
    {
        return m_manager->Log(m_context, Os::Log::Information, file, "LogAt", line, g_noFrames, 0, text,
                              static_cast<unsigned int>(std::strlen(text)));
    }

    std::vector<std::string> Texts() const { return m_recorder->Texts(); }

    Manager* const m_manager = Manager::Get();
    Context m_context{"ManagerTest", Os::Log::All};
    testsupport::ScopedLogRecorder m_recorder{"Recorder"};
    Os::Log::Writer::Guard m_quiet{qor::string<char>("SysLog")};
    unsigned int m_period = 0, m_count = 0, m_stacks = 0;
};

std::string Suppressed(char const* file, unsigned int line)
{
    return "Logging suppressed for instance at " + std::string(file) + " line " + std::to_string(line);
}

std::string Unsuppressed(char const* file, unsigned int line)
{
    return "Logging unsuppressed for instance at " + std::string(file) + " line " + std::to_string(line);
}

long CountOf(std::vector<std::string> const& texts, std::string const& text)
{
    return std::count(texts.begin(), texts.end(), text);
}

TEST_F(LogManagerTest, BurstIsCutAfterTheFloodCountAndResumesAfterAGap)
{
    unsigned int sourceLine = 0;
    for (int i = 0; i < 200; ++i) {
        g_clock.Advance(1);
        // clang-format off
        sourceLine = __LINE__; OS_LOG(m_context, Os::Log::Information, "burst " << i);
        // clang-format on
    }
    std::vector<LogRecord> records = m_recorder->Records();
    ASSERT_EQ(records.size(), 152u);
    for (int i = 0; i < 151; ++i)
        EXPECT_EQ(records[i].text, "burst " + std::to_string(i));
    LogRecord const& notice = records[151];
    EXPECT_EQ(notice.text, Suppressed("OsLogManagerTest.cpp", sourceLine));
    EXPECT_EQ(notice.context, "Os.Log.Manager");
    EXPECT_EQ(notice.severity, Os::Log::Information);
    EXPECT_EQ(notice.file, "oslogmanager.cpp");
    EXPECT_EQ(notice.function, "UpdateState");

    // More lines of the run stay dropped without a second notice.
    g_clock.Advance(1);
    EXPECT_TRUE(LogAt("dir/OsLogManagerTest.cpp", sourceLine));
    EXPECT_EQ(m_recorder->Records().size(), 152u);

    g_clock.Advance(50);
    EXPECT_TRUE(LogAt("dir/OsLogManagerTest.cpp", sourceLine, "after the gap"));
    records = m_recorder->Records();
    ASSERT_EQ(records.size(), 154u);
    EXPECT_EQ(records[152].text, Unsuppressed("OsLogManagerTest.cpp", sourceLine));
    EXPECT_EQ(records[152].context, "Os.Log.Manager");
    EXPECT_EQ(records[153].text, "after the gap");
    EXPECT_LT(records[152].sequence, records[153].sequence);
}

TEST_F(LogManagerTest, FloodCountAndPeriodDecideWhatIsWritten)
{
    struct Case {
        unsigned int period, count, lines, gap;
        std::size_t written; // lines of the source, not counting notices
        bool suppressed;
    } const cases[] = {
        {40, 150, 100, 1, 100, false},  {40, 150, 151, 1, 151, false},
        {40, 150, 152, 1, 151, true},   {40, 150, 200, 40, 151, true}, // a gap equal to the period is still a run
        {40, 150, 200, 41, 200, false}, {0, 150, 200, 0, 151, true},   // period 0: only the same millisecond is a run
        {0, 150, 200, 1, 200, false},   {40, 0, 5, 1, 1, true},        // count 0: cut at the second line
        {100, 3, 10, 99, 4, true},
    };
    unsigned int line = 7000;
    for (Case const& c : cases) {
        ++line;
        m_recorder->Clear();
        m_manager->SetMaxFloodPeriod(c.period);
        m_manager->SetMaxFloodCount(c.count);
        for (unsigned int i = 0; i < c.lines; ++i) {
            g_clock.Advance(c.gap);
            LogAt("table/FloodTable.cpp", line);
        }
        std::vector<std::string> const texts = Texts();
        EXPECT_EQ(CountOf(texts, "flood"), static_cast<long>(c.written)) << "line " << line;
        EXPECT_EQ(CountOf(texts, Suppressed("FloodTable.cpp", line)), c.suppressed ? 1 : 0) << "line " << line;
        EXPECT_EQ(texts.size(), c.written + (c.suppressed ? 1 : 0)) << "line " << line;
    }
}

TEST_F(LogManagerTest, LinesOfOneFileKeepSeparateStates)
{
    m_manager->SetMaxFloodCount(2);
    for (int i = 0; i < 5; ++i) {
        LogAt("Separate.cpp", 100);
        LogAt("Separate.cpp", 101);
    }
    std::vector<std::string> const texts = Texts();
    EXPECT_EQ(CountOf(texts, "flood"), 6);
    EXPECT_EQ(CountOf(texts, Suppressed("Separate.cpp", 100)), 1);
    EXPECT_EQ(CountOf(texts, Suppressed("Separate.cpp", 101)), 1);
}

TEST_F(LogManagerTest, BaseNamesAgreeingInTwentyCharactersShareOneState)
{
    m_manager->SetMaxFloodCount(3);
    // Same first 20 characters of the base name, different directories and endings.
    char const* const first = "one/abcdefghijklmnopqrst_first.cpp";
    char const* const second = "two/abcdefghijklmnopqrst_second.cpp";
    for (int i = 0; i < 3; ++i) {
        LogAt(first, 300);
        LogAt(second, 300);
    }
    std::vector<std::string> const texts = Texts();
    EXPECT_EQ(CountOf(texts, "flood"), 4);
    EXPECT_EQ(CountOf(texts, Suppressed("abcdefghijklmnopqrst_first.cpp", 300)), 1);

    // Nineteen agreeing characters are not enough.
    m_recorder->Clear();
    for (int i = 0; i < 3; ++i) {
        LogAt("abcdefghijklmnopqrsX.cpp", 301);
        LogAt("abcdefghijklmnopqrsY.cpp", 301);
    }
    EXPECT_EQ(CountOf(Texts(), "flood"), 6);
}

TEST_F(LogManagerTest, ALongFileNameIsCutInTheNotice)
{
    m_manager->SetMaxFloodCount(0);
    std::string const longName(200, 'n');
    LogAt(longName.c_str(), 400);
    LogAt(longName.c_str(), 400);
    std::vector<std::string> const texts = Texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1], Suppressed(longName.substr(0, 128).c_str(), 400));
}

int g_formed = 0;

char const* Formed()
{
    ++g_formed;
    return "built";
}

// Flood control decides before a line's text and stack are made: a dropped
// line, by either macro, builds nothing, unwinds nothing and allocates
// nothing, and a line the context's mask refuses never spends the source's
// flood budget. What is kept, notices included, reads as it always did.
TEST_F(LogManagerTest, ADroppedLineBuildsNoTextAndUnwindsNoStack)
{
    ASSERT_TRUE(testsupport::AllocationCounter::IsInstalled());
    m_manager->SetMaxFloodPeriod(40);
    m_manager->SetMaxFloodCount(3);
    Context masked{"ManagerTestMasked", Os::Log::AllButDebug};
    qor::text_base<char> const ready(Os::Log::TextCapacity, 0);
    unsigned int formedLine = 0, readyLine = 0;
    auto burst = [&](int lines, int from) {
        for (int i = from; i < from + lines; ++i) {
            g_clock.Advance(1);
            // Debug is refused by the mask every other call, before flood control counts it.
            Os::Log::Severity const severity = i % 2 ? Os::Log::Debug : Os::Log::Information;
            // clang-format off
            formedLine = __LINE__; OS_LOG(masked, severity, "line " << i << " " << Formed());
            readyLine = __LINE__; OS_LOG_TEXT(m_context, Os::Log::Warning, ready);
            // clang-format on
        }
    };

    g_formed = 0;
    unsigned int const before = Os::Thread::GetCallStackCount();
    burst(20, 0);
    // Four of each source pass (the run's first and three more); the refused Debug lines spent nothing.
    EXPECT_EQ(g_formed, 4);
    EXPECT_EQ(Os::Thread::GetCallStackCount() - before, 8u);
    std::vector<LogRecord> records = m_recorder->Records();
    ASSERT_EQ(records.size(), 10u);
    std::vector<std::string> formed;
    for (LogRecord const& r : records)
        if (r.context == "ManagerTestMasked") {
            formed.push_back(r.text);
            EXPECT_EQ(r.severity, Os::Log::Information);
            EXPECT_EQ(r.file, "OsLogManagerTest.cpp");
            EXPECT_EQ(r.line, formedLine);
            EXPECT_EQ(r.length, r.text.size());
        }
    EXPECT_EQ(formed, (std::vector<std::string>{"line 0 built", "line 2 built", "line 4 built", "line 6 built"}));
    std::vector<std::string> const texts = Texts();
    EXPECT_EQ(CountOf(texts, ""), 4);
    EXPECT_EQ(CountOf(texts, Suppressed("OsLogManagerTest.cpp", formedLine)), 1);
    EXPECT_EQ(CountOf(texts, Suppressed("OsLogManagerTest.cpp", readyLine)), 1);

    // Suppressed sources cost no text, no stack and no allocation.
    unsigned int const quiet = Os::Thread::GetCallStackCount();
    {
        testsupport::AllocationCounter counter;
        burst(100, 20);
        EXPECT_EQ(counter.Count(), 0u);
    }
    EXPECT_EQ(g_formed, 4);
    EXPECT_EQ(Os::Thread::GetCallStackCount(), quiet);
    EXPECT_EQ(m_recorder->Records().size(), 10u);

    // After a gap both come back, each after its notice, with a stack each.
    g_clock.Advance(50);
    burst(1, 200);
    records = m_recorder->Records();
    ASSERT_EQ(records.size(), 14u);
    EXPECT_EQ(records[10].text, Unsuppressed("OsLogManagerTest.cpp", formedLine));
    EXPECT_EQ(records[11].text, "line 200 built");
    EXPECT_EQ(records[12].text, Unsuppressed("OsLogManagerTest.cpp", readyLine));
    EXPECT_EQ(records[13].severity, Os::Log::Warning);
    EXPECT_EQ(Os::Thread::GetCallStackCount() - quiet, 2u);
    EXPECT_FALSE(m_manager->GetCallStack(records[11].sequence).empty());
}

// The flood settings are read from the environment when the manager is
// made, so each case runs in a fresh copy of the test program.
TEST(LogManagerEnvironmentTest, FloodSettingsComeFromTheEnvironment)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Manager::Get(); // this process keeps the settings it has
    struct Case {
        char const* period;
        char const* count;
        unsigned int expectedPeriod, expectedCount;
    } const cases[] = {
        {"0x64", "77", 100, 77},
        {"word", "0", 0, 0},
        {"010", "12abc", 8, 12},
        {"250", "0X10", 250, 16},
    };
    for (Case const& c : cases) {
        ::setenv("GUT_LOG_FLOODPERIOD", c.period, 1);
        ::setenv("GUT_LOG_FLOODCOUNT", c.count, 1);
        EXPECT_EXIT(
            {
                Manager* m = Manager::Get();
                bool const ok = m->GetMaxFloodPeriod() == c.expectedPeriod && m->GetMaxFloodCount() == c.expectedCount;
                std::fprintf(stderr, "period %u count %u\n", m->GetMaxFloodPeriod(), m->GetMaxFloodCount());
                std::_Exit(ok ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << c.period << " / " << c.count;
    }
    ::unsetenv("GUT_LOG_FLOODPERIOD");
    ::unsetenv("GUT_LOG_FLOODCOUNT");
    EXPECT_EXIT(
        {
            Manager* m = Manager::Get();
            std::_Exit(
                m->GetMaxFloodPeriod() == 40 && m->GetMaxFloodCount() == 150 && m->GetMaxCallStacks() == 1000 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A writer that fails every line with the kind of exception it was made for.
class ThrowingWriter : public Os::Log::Writer {
public:
    ThrowingWriter(char const* name, bool qorKind) : Os::Log::Writer(name), m_qorKind(qorKind) {}

    bool WriteLog(unsigned int, Context const&, Os::Log::Severity const&, unsigned int, char const*, Os::ThreadId,
                  char const*, char const*, char const*, unsigned int, char const*, unsigned int) override
    {
        ++m_calls;
        if (m_qorKind)
            throw qor::runtime(L"writer failed");
        throw std::runtime_error("disk full");
    }

    std::atomic<int> m_calls{0};

private:
    bool m_qorKind;
};

TEST_F(LogManagerTest, AThrowingWriterNeverStopsTheOthers)
{
    struct Case {
        bool qorKind;
        char const* failure;
    } const cases[] = {
        {true, "caught qor exception qor::runtime from writer AThrower"},
        {false, "caught std exception disk full from writer AThrower"},
    };
    for (Case const& c : cases) {
        m_recorder->Clear();
        auto* thrower = new ThrowingWriter("AThrower", c.qorKind);
        ASSERT_TRUE(m_manager->RegisterWriter(qor::counted_ref<Os::Log::Writer>(thrower)));
        for (unsigned int i = 0; i < 3; ++i)
            EXPECT_TRUE(LogAt("Thrower.cpp", 500 + i, "payload"));
        std::vector<LogRecord> const records = m_recorder->Records();
        ASSERT_EQ(records.size(), 6u);
        for (unsigned int i = 0; i < 3; ++i) {
            // The failure is logged while the thrower is quiet on this thread, so
            // it reaches only the other writers, before the line itself.
            EXPECT_EQ(records[2 * i].text, c.failure);
            EXPECT_EQ(records[2 * i].context, "Os.Log.Manager");
            EXPECT_EQ(records[2 * i].severity, Os::Log::Error);
            EXPECT_EQ(records[2 * i + 1].text, "payload");
        }
        EXPECT_EQ(thrower->m_calls.load(), 3);
        EXPECT_TRUE(m_manager->UnregisterWriter("AThrower"));
    }
}

TEST_F(LogManagerTest, WriterFailuresAreSilentWhenTheManagerContextRefusesErrors)
{
    Manager::ContextTree tree;
    tree["Os.Log.Manager"] = Os::Log::None;
    // The manager's context exists once it has logged something.
    m_manager->SetMaxFloodCount(0);
    LogAt("Wake.cpp", 600);
    LogAt("Wake.cpp", 600);
    ASSERT_EQ(Texts().back(), Suppressed("Wake.cpp", 600));
    Manager::ContextTree const saved = m_manager->GetContextTree();
    m_manager->SetContextTree(tree);
    m_manager->SetMaxFloodCount(150);

    m_recorder->Clear();
    ASSERT_TRUE(m_manager->RegisterWriter(qor::counted_ref<Os::Log::Writer>(new ThrowingWriter("AThrower", true))));
    EXPECT_TRUE(LogAt("Thrower.cpp", 601, "payload"));
    EXPECT_EQ(Texts(), std::vector<std::string>{"payload"});
    EXPECT_TRUE(m_manager->UnregisterWriter("AThrower"));
    m_manager->SetContextTree(saved);
}

TEST_F(LogManagerTest, DisablingAWriterConcernsTheCallingThreadOnly)
{
    EXPECT_TRUE(m_manager->DisableWriter("Recorder"));
    LogAt("Threads.cpp", 700, "main thread");
    std::thread([this] { LogAt("Threads.cpp", 701, "other thread"); }).join();
    EXPECT_EQ(Texts(), std::vector<std::string>{"other thread"});

    EXPECT_TRUE(m_manager->EnableWriter("Recorder"));
    LogAt("Threads.cpp", 702, "enabled again");
    EXPECT_EQ(Texts(), (std::vector<std::string>{"other thread", "enabled again"}));

    {
        Os::Log::Writer::Guard guard(qor::string<char>("Recorder"));
        EXPECT_FALSE(m_manager->GetWriter("Recorder")->IsEnabled());
        LogAt("Threads.cpp", 703, "guarded");
    }
    EXPECT_TRUE(m_manager->GetWriter("Recorder")->IsEnabled());
    EXPECT_EQ(Texts().size(), 2u);
}

TEST_F(LogManagerTest, WriterNamesAreUniqueAndUnknownNamesAreHarmless)
{
    EXPECT_TRUE(m_manager->GetWriter("SysLog"));
    EXPECT_FALSE(
        m_manager->RegisterWriter(qor::counted_ref<Os::Log::Writer>(new testsupport::RecordingLogWriter("SysLog"))));
    EXPECT_FALSE(m_manager->RegisterWriter(qor::counted_ref<Os::Log::Writer>()));
    EXPECT_FALSE(m_manager->GetWriter("NoSuchWriter"));
    EXPECT_FALSE(m_manager->UnregisterWriter("NoSuchWriter"));
    EXPECT_FALSE(m_manager->EnableWriter("NoSuchWriter"));
    EXPECT_FALSE(m_manager->DisableWriter("NoSuchWriter"));
    Os::Log::Writer::Guard nothing(qor::string<char>("NoSuchWriter"));
}

TEST_F(LogManagerTest, AnUnregisteredWriterLivesWhileReferenced)
{
    qor::counted_ref<Os::Log::Writer> held(new testsupport::RecordingLogWriter("Held"));
    ASSERT_TRUE(m_manager->RegisterWriter(held));
    EXPECT_EQ(held->_refcount(), 2u);
    EXPECT_TRUE(m_manager->UnregisterWriter("Held"));
    EXPECT_EQ(held->_refcount(), 1u);
    LogAt("Held.cpp", 800, "after");
    EXPECT_TRUE(static_cast<testsupport::RecordingLogWriter&>(*held).Records().empty());
}

TEST_F(LogManagerTest, WriteLogReachesTheWritersWhateverTheMasks)
{
    Context closed("ClosedRoot", Os::Log::None);
    EXPECT_TRUE(m_manager->WriteLog(closed, Os::Log::Debug, "Direct.cpp", "f", 1, "direct", 6));
    EXPECT_EQ(Texts(), std::vector<std::string>{"direct"});
    // No writer took the line.
    m_manager->DisableWriter("Recorder");
    EXPECT_FALSE(m_manager->WriteLog(closed, Os::Log::Debug, "Direct.cpp", "f", 1, "lost", 4));
    m_manager->EnableWriter("Recorder");
}

// A writer that logs from inside WriteLog, as a failing network writer would.
class ChattyWriter : public Os::Log::Writer {
public:
    explicit ChattyWriter(Context const& context) : Os::Log::Writer("Chatty"), m_context(context) {}

    bool WriteLog(unsigned int, Context const&, Os::Log::Severity const&, unsigned int, char const*, Os::ThreadId,
                  char const*, char const*, char const*, unsigned int, char const*, unsigned int) override
    {
        ++m_calls;
        OS_LOG(m_context, Os::Log::Warning, "chatty writer had trouble");
        return true;
    }

    std::atomic<int> m_calls{0};

private:
    Context const& m_context;
};

TEST_F(LogManagerTest, AWriterThatLogsDoesNotHearItself)
{
    auto* chatty = new ChattyWriter(m_context);
    ASSERT_TRUE(m_manager->RegisterWriter(qor::counted_ref<Os::Log::Writer>(chatty)));
    LogAt("Chatty.cpp", 900, "outer");
    EXPECT_EQ(chatty->m_calls.load(), 1);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"chatty writer had trouble", "outer"}));
    EXPECT_TRUE(m_manager->UnregisterWriter("Chatty"));
}

// Threads that log through a writer that logs, sources that keep being cut
// and restored (their notices are written from inside flood control), and a
// thread that keeps registering writers: no combination may deadlock.
TEST_F(LogManagerTest, ConcurrentLoggingFloodNoticesAndRegistrationDoNotDeadlock)
{
    m_manager->SetClock(Os::MonotonicClock());
    m_manager->SetMaxFloodCount(2);
    m_manager->SetMaxFloodPeriod(0);
    ASSERT_TRUE(m_manager->RegisterWriter(qor::counted_ref<Os::Log::Writer>(new ChattyWriter(m_context))));

    auto work = std::async(std::launch::async, [this] {
        std::atomic<bool> done{false};
        std::vector<std::thread> loggers;
        for (int t = 0; t < 4; ++t) {
            loggers.emplace_back([this, t, &done] {
                Os::Log::Writer::Guard quiet(qor::string<char>("SysLog"));
                for (int i = 0; i < 100000 && !done; ++i)
                    LogAt("Deadlock.cpp", 1000 + (i % 3) + 10 * t, "busy");
            });
        }
        std::thread registrar([this, &done] {
            for (int i = 0; i < 2000; ++i) {
                m_manager->RegisterWriter(
                    qor::counted_ref<Os::Log::Writer>(new testsupport::RecordingLogWriter("Transient")));
                m_manager->UnregisterWriter("Transient");
            }
            done = true;
        });
        registrar.join();
        for (std::thread& t : loggers)
            t.join();
    });
    if (work.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        std::fprintf(stderr, "logging deadlocked\n");
        std::_Exit(1);
    }
    EXPECT_TRUE(m_manager->UnregisterWriter("Chatty"));
}

// A writer that holds its call until the test lets it go, as a send that
// waits on a full socket would.
class HeldWriter : public Os::Log::Writer {
public:
    HeldWriter() : Os::Log::Writer("Held") {}

    bool WriteLog(unsigned int, Context const&, Os::Log::Severity const&, unsigned int, char const*, Os::ThreadId,
                  char const*, char const*, char const*, unsigned int, char const*, unsigned int) override
    {
        m_entered = true;
        for (int i = 0; i < 500 && !m_released; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        m_left = true;
        return true;
    }

    std::atomic<bool> m_entered{false};
    std::atomic<bool> m_released{false};
    std::atomic<bool> m_left{false};
};

// The registry's lock is not held while a writer works: other writers come
// and go and other lines are written meanwhile; only the writer's own
// unregistration waits for its call to end.
TEST_F(LogManagerTest, AWriterAtWorkHoldsUpOnlyItsOwnUnregistration)
{
    auto* held = new HeldWriter;
    // Kept by the test too: the manager lets go of it when it is unregistered.
    qor::counted_ref<Os::Log::Writer> const kept(held);
    ASSERT_TRUE(m_manager->RegisterWriter(kept));
    std::thread logging([this] {
        Os::Log::Writer::Guard quiet(qor::string<char>("SysLog"));
        Os::Log::Writer::Guard unrecorded(qor::string<char>("Recorder"));
        LogAt("Held.cpp", 1200, "held");
    });
    for (int i = 0; i < 500 && !held->m_entered; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(held->m_entered);

    auto other = std::async(std::launch::async, [this] {
        Os::Log::Writer::Guard quiet(qor::string<char>("SysLog"));
        Os::Log::Writer::Guard busy(qor::string<char>("Held"));
        bool const registered =
            m_manager->RegisterWriter(qor::counted_ref<Os::Log::Writer>(new testsupport::RecordingLogWriter("Other")));
        bool const logged = LogAt("Held.cpp", 1201, "meanwhile");
        return registered && logged && m_manager->UnregisterWriter("Other");
    });
    EXPECT_EQ(other.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_TRUE(other.get());
    EXPECT_FALSE(held->m_left);

    auto unregistered = std::async(std::launch::async, [this] { return m_manager->UnregisterWriter("Held"); });
    EXPECT_EQ(unregistered.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    // Gone from the registry already: no new line reaches it.
    EXPECT_FALSE(m_manager->GetWriter("Held"));
    held->m_released = true;
    EXPECT_TRUE(unregistered.get());
    EXPECT_TRUE(held->m_left);
    logging.join();
    EXPECT_EQ(CountOf(Texts(), "meanwhile"), 1);
}

// A writer may take itself out from inside its own call.
class SelfRemovingWriter : public Os::Log::Writer {
public:
    SelfRemovingWriter() : Os::Log::Writer("SelfRemoving") {}

    bool WriteLog(unsigned int, Context const&, Os::Log::Severity const&, unsigned int, char const*, Os::ThreadId,
                  char const*, char const*, char const*, unsigned int, char const*, unsigned int) override
    {
        m_removed = Manager::Get()->UnregisterWriter("SelfRemoving");
        return true;
    }

    bool m_removed = false;
};

TEST_F(LogManagerTest, AWriterCanUnregisterItselfFromItsOwnCall)
{
    qor::counted_ref<Os::Log::Writer> writer(new SelfRemovingWriter);
    ASSERT_TRUE(m_manager->RegisterWriter(writer));
    auto done = std::async(std::launch::async, [this] {
        Os::Log::Writer::Guard quiet(qor::string<char>("SysLog"));
        return LogAt("Self.cpp", 1300, "self");
    });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(done.get());
    EXPECT_TRUE(static_cast<SelfRemovingWriter&>(*writer).m_removed);
    EXPECT_FALSE(m_manager->GetWriter("SelfRemoving"));
}

TEST_F(LogManagerTest, SequenceNumbersAreUniqueAcrossThreads)
{
    m_manager->SetMaxFloodCount(100000);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, t] {
            Os::Log::Writer::Guard quiet(qor::string<char>("SysLog"));
            for (int i = 0; i < 500; ++i)
                LogAt("Sequence.cpp", 1100 + t, "n");
        });
    for (std::thread& t : threads)
        t.join();
    std::vector<LogRecord> const records = m_recorder->Records();
    ASSERT_EQ(records.size(), 2000u);
    std::set<unsigned int> numbers;
    for (LogRecord const& r : records)
        numbers.insert(r.sequence);
    EXPECT_EQ(numbers.size(), 2000u);
}

TEST_F(LogManagerTest, CallStacksAreKeptUnderTheirLinesNumbers)
{
    m_manager->SetMaxFloodCount(100000);
    unsigned int const alpha = logtest::LogFromAlpha(m_context);
    unsigned int const beta = logtest::LogFromBeta(m_context);
    std::vector<LogRecord> const records = m_recorder->Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].line, alpha);
    std::string const alphaStack = m_manager->GetCallStack(records[0].sequence);
    std::string const betaStack = m_manager->GetCallStack(records[1].sequence);
    EXPECT_NE(alphaStack.find("LogFromAlpha"), std::string::npos) << alphaStack;
    EXPECT_EQ(alphaStack.find("LogFromBeta"), std::string::npos) << alphaStack;
    EXPECT_NE(betaStack.find("LogFromBeta"), std::string::npos) << betaStack;
    EXPECT_EQ(records[1].line, beta);
    EXPECT_TRUE(m_manager->GetCallStack(records[1].sequence + 100000).empty());
}

TEST_F(LogManagerTest, ConcurrentLinesKeepTheirOwnCallStacks)
{
    m_manager->SetMaxFloodCount(100000);
    m_manager->SetMaxCallStacks(10000);
    std::atomic<int> ready{0};
    auto run = [this, &ready](unsigned int (*logFrom)(Context const&)) {
        Os::Log::Writer::Guard quiet(qor::string<char>("SysLog"));
        ++ready;
        for (int spin = 0; ready < 2 && spin < 1000000; ++spin)
            std::this_thread::yield();
        for (int i = 0; i < 2000; ++i)
            logFrom(m_context);
    };
    std::thread a(run, &logtest::LogFromAlpha);
    std::thread b(run, &logtest::LogFromBeta);
    a.join();
    b.join();
    std::vector<LogRecord> const records = m_recorder->Records();
    ASSERT_EQ(records.size(), 4000u);
    int mismatches = 0;
    for (LogRecord const& r : records) {
        std::string const stack = m_manager->GetCallStack(r.sequence);
        if (stack.find(r.text == "alpha" ? "LogFromAlpha" : "LogFromBeta") == std::string::npos)
            ++mismatches;
    }
    EXPECT_EQ(mismatches, 0);
}

// In a fresh copy of the program, where no line has been logged yet.
TEST(LogManagerCallStackLimitTest, OnlyTheMostRecentStacksAreKept)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Manager* m = Manager::Get();
            Os::Log::Writer::Guard quiet(qor::string<char>("SysLog"));
            testsupport::ScopedLogRecorder recorder("LimitRecorder");
            m->SetMaxCallStacks(2);
            Context context("LimitRoot", Os::Log::All);
            for (int i = 0; i < 3; ++i)
                logtest::LogFromAlpha(context);
            std::vector<LogRecord> records = recorder->Records();
            bool ok = records.size() == 3 && m->GetCallStack(records[0].sequence).empty() &&
                      !m->GetCallStack(records[1].sequence).empty() && !m->GetCallStack(records[2].sequence).empty();
            // Lowering the limit later does not shrink the memory: each line
            // still drops only the oldest entry.
            m->SetMaxCallStacks(1000);
            for (int i = 0; i < 3; ++i)
                logtest::LogFromAlpha(context);
            m->SetMaxCallStacks(1);
            logtest::LogFromAlpha(context);
            records = recorder->Records();
            ok = ok && records.size() == 7 && m->GetCallStack(records[1].sequence).empty() &&
                 !m->GetCallStack(records[2].sequence).empty() && !m->GetCallStack(records[6].sequence).empty();
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// More stacks than the first block of entries holds, kept across growth and
// across the ring's wrap, each under the number of its own line. Returns the
// number of faults.
int LogThroughGrowingStackMemory()
{
    Manager* m = Manager::Get();
    Os::Log::Writer::Guard quiet(qor::string<char>("SysLog"));
    testsupport::ScopedLogRecorder recorder("RingRecorder");
    m->SetMaxFloodCount(100000);
    m->SetMaxCallStacks(40);
    Context context("RingRoot", Os::Log::All);
    for (int i = 0; i < 100; ++i)
        (i % 3 ? logtest::LogFromAlpha : logtest::LogFromBeta)(context);
    // Lines written straight through take numbers but keep no stack.
    m->WriteLog(context, Os::Log::Information, "direct.cpp", "f", 1, "direct", 6);
    m->SetMaxCallStacks(70);
    for (int i = 100; i < 150; ++i)
        (i % 3 ? logtest::LogFromAlpha : logtest::LogFromBeta)(context);

    std::vector<LogRecord> const records = recorder->Records();
    if (records.size() != 151)
        return 1000;
    // The last 70 logged lines (of 150) keep their stacks, the rest do not.
    int logged = 0;
    int faults = 0;
    for (LogRecord const& r : records) {
        std::string const stack = m->GetCallStack(r.sequence);
        if (r.text == "direct") {
            faults += !stack.empty();
            continue;
        }
        bool const kept = logged++ >= 150 - 70;
        char const* const name = r.text == "alpha" ? "LogFromAlpha" : "LogFromBeta";
        char const* const other = r.text == "alpha" ? "LogFromBeta" : "LogFromAlpha";
        if (kept)
            faults += stack.find(name) == std::string::npos || stack.find(other) != std::string::npos;
        else
            faults += !stack.empty();
    }
    return faults;
}

// In a fresh copy of the program, where no line has been logged yet.
TEST(LogManagerCallStackLimitTest, StacksStayWithTheirLinesAsTheMemoryGrowsAndWraps)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(std::min(LogThroughGrowingStackMemory(), 100)), ::testing::ExitedWithCode(0), "");
}

// The lines of LogFromAlpha only, leaving out flood notices about its source
// that earlier tests may have caused.
std::vector<LogRecord> AlphaRecords(testsupport::RecordingLogWriter const& recorder)
{
    std::vector<LogRecord> records = recorder.Records();
    records.erase(std::remove_if(records.begin(), records.end(), [](LogRecord const& r) { return r.text != "alpha"; }),
                  records.end());
    return records;
}

// The process id is kept between lines; a forked child must not log its
// parent's.
TEST_F(LogManagerTest, AForkedChildLogsItsOwnProcessId)
{
    logtest::LogFromAlpha(m_context);
    std::vector<LogRecord> records = AlphaRecords(*m_recorder);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].processId, static_cast<unsigned int>(getpid()));

    int const status = testsupport::RunInChild([this] {
        m_recorder->Clear();
        logtest::LogFromAlpha(m_context);
        std::vector<LogRecord> const inChild = AlphaRecords(*m_recorder);
        return inChild.size() == 1 && inChild[0].processId == static_cast<unsigned int>(getpid()) ? 0 : 1;
    });
    EXPECT_EQ(status, 0);

    logtest::LogFromAlpha(m_context);
    records = AlphaRecords(*m_recorder);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].processId, static_cast<unsigned int>(getpid()));
}

// A thread keeps its name between lines, yet a rename from another thread,
// or its removal, shows in the thread's next line.
TEST_F(LogManagerTest, LinesCarryTheThreadsCurrentName)
{
    std::promise<Os::ThreadId> started;
    std::promise<void> renamed, logged, erased;
    std::thread worker([&] {
        Os::Log::Writer::Guard quiet(qor::string<char>("SysLog"));
        logtest::LogFromAlpha(m_context);
        started.set_value(Os::Thread::GetId());
        renamed.get_future().wait();
        logtest::LogFromAlpha(m_context);
        logtest::LogFromAlpha(m_context);
        logged.set_value();
        erased.get_future().wait();
        logtest::LogFromAlpha(m_context);
    });
    Os::ThreadId const id = started.get_future().get();
    Os::ThreadName::Set(id, L"Renamed\u01E9");
    renamed.set_value();
    logged.get_future().wait();
    Os::ThreadName::Erase(id);
    erased.set_value();
    worker.join();

    std::vector<LogRecord> const records = AlphaRecords(*m_recorder);
    ASSERT_EQ(records.size(), 4u);
    std::string const digits = std::to_string(id);
    EXPECT_EQ(records[0].threadName, digits);
    EXPECT_EQ(records[1].threadName, "Renamed\xE9"); // each character's low byte
    EXPECT_EQ(records[2].threadName, "Renamed\xE9");
    EXPECT_EQ(records[3].threadName, digits);
    for (LogRecord const& r : records)
        EXPECT_EQ(r.threadId, id);
}

} // namespace

namespace logtest {

unsigned int LogFromAlpha(Os::Log::Context const& context)
{
    OS_LOG(context, Os::Log::Information, "alpha");
    return __LINE__ - 1;
}

unsigned int LogFromBeta(Os::Log::Context const& context)
{
    OS_LOG(context, Os::Log::Information, "beta");
    return __LINE__ - 1;
}

} // namespace logtest
