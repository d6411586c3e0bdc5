/*
 * Tests how the adapter class settles on a current network adapter: the preferred one while its
 * settings are usable, loopback otherwise, with registered handlers told when the choice or its
 * settings change. Most tests run on a fake reader that holds the adapters and a clock the test
 * steps, either calling the adapter directly or letting the monitor find a change and report it.
 * Recording handlers keep the announced configurations and log recorders the lines, and the tests
 * compare both with what was set up. The last fixture works on real interfaces in a network
 * namespace, and is skipped where none can be made.
 */
#include "zubnet/zubnet_adapter.h"

#include "system/os/osaddresstext.h"
#include "system/os/oslogmanager.h"
#include "system/os/oslogwriter.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/NetInterfaces.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"
#include "testsupport/system/ScopedRootPrefix.h"
#include "testsupport/system/StepPacer.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

using Os::NetworkAdapter;
using ZubNet::Adapter;
using Monitor = Os::NetworkAdapterMonitor;
using State = Os::NetworkAdapter::State;

namespace {

// EXPECT rather than ASSERT, since an ASSERT cannot leave a function that returns a value: a text
// that does not parse marks the test failed, and the caller goes on with whatever the address
// holds.
std::uint32_t Ip(char const* text)
{
    std::uint32_t address = 0;
    EXPECT_TRUE(Os::ParseDottedAddress(text, address)) << text;
    return address;
}

NetworkAdapter::Config Ethernet(wchar_t const* name, char const* address)
{
    NetworkAdapter::Config config;
    config.name = name;
    config.description = L"Rigwire Adapter";
    config.type = NetworkAdapter::Type::Ethernet;
    config.hardwareAddress = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
    config.address = Ip(address);
    config.netmask = Ip("255.255.255.0");
    config.gateway = Ip("10.0.0.254");
    config.dns = Ip("10.0.0.53");
    config.origin = NetworkAdapter::Origin::Static;
    config.multicastRoute = true;
    return config;
}

// Hardware address, gateway, name server and multicast flag are left at their defaults, which the
// text test further down shows as zeros and "No Multicast".
NetworkAdapter::Config Loopback()
{
    NetworkAdapter::Config config;
    config.name = L"lo";
    config.description = L"Loopback Adapter";
    config.type = NetworkAdapter::Type::Loopback;
    config.address = Ip("127.0.0.1");
    config.netmask = Ip("255.0.0.0");
    config.origin = NetworkAdapter::Origin::Static;
    return config;
}

// Adapters as the test sets them.
class FakeReader : public Monitor::Reader {
public:
    // The defaults make an entry from a configuration alone, as in Set({Loopback()}), a readable,
    // bindable and active adapter; a test switches off just what it is about.
    struct Entry {
        NetworkAdapter::Config config;
        bool readable = true;
        bool bindable = true;
        State state = State::Active;
    };

    // Replaces the whole entry of that name, flags included: setting an adapter from its
    // configuration alone makes it readable, bindable and active again.
    void Set(Entry const& entry)
    {
        qor::checked_lock hold(m_lock);
        m_entries[entry.config.name] = entry;
    }
    Entry Get(std::wstring const& name)
    {
        qor::checked_lock hold(m_lock);
        return m_entries[name];
    }

    // An unknown name and an unreadable entry give the same answer, false, with the caller's
    // adapter left as it was.
    bool ReadSettings(qor::string<wchar_t> const& name, NetworkAdapter& adapter) override
    {
        qor::checked_lock hold(m_lock);
        auto const found = m_entries.find(name);
        if (found == m_entries.end() || !found->second.readable)
            return false;
        adapter = NetworkAdapter(found->second.config);
        return true;
    }
    // Looked up by name alone: the settings in the argument play no part, and a name that was not
    // set is not bindable.
    bool IsBindable(NetworkAdapter const& adapter) override
    {
        qor::checked_lock hold(m_lock);
        auto const found = m_entries.find(adapter.GetName());
        return found != m_entries.end() && found->second.bindable;
    }
    State GetState(NetworkAdapter const& adapter) override
    {
        qor::checked_lock hold(m_lock);
        auto const found = m_entries.find(adapter.GetName());
        return found == m_entries.end() ? State::Unknown : found->second.state;
    }

private:
    qor::checked_mutex m_lock;
    std::map<std::wstring, Entry> m_entries GUT_GUARDED_BY(m_lock);
};

// Joins the clock the monitor sleeps on to the pacer the test drives, so that a pass of the
// monitor waits for the test's step and not for real time.
class StepClock : public Monitor::Clock, public testsupport::StepPacer {
public:
    void Sleep(unsigned int ms) override { Pause(ms); }
    // Qualified, because a bare Wake() here would call this override again without end.
    void Wake() override { StepPacer::Wake(); }
};

// Keeps the adapters it is told of; runs an action inside each call.
class RecordingAdapterHandler : public Adapter::EventHandler {
public:
    // The event is kept first and the action runs after the lock is let go. An action that blocks
    // therefore does not hold up Events() or Count() on another thread, and one that throws leaves
    // its event recorded.
    void HandleEvent(NetworkAdapter const& adapter) override
    {
        {
            qor::checked_lock hold(m_lock);
            m_events.push_back(adapter.GetConfig());
        }
        if (m_action)
            m_action();
    }
    // A copy made under the lock, so a test can walk through it while another thread delivers the
    // next event.
    std::vector<NetworkAdapter::Config> Events() const
    {
        qor::checked_lock hold(m_lock);
        return m_events;
    }
    std::size_t Count() const { return Events().size(); }
    void Clear()
    {
        qor::checked_lock hold(m_lock);
        m_events.clear();
    }

    // Read without the lock, so it may be changed only while no announcement is running. The test
    // that announces from a second thread waits for that thread before it clears the action.
    std::function<void()> m_action;

private:
    mutable qor::checked_mutex m_lock;
    std::vector<NetworkAdapter::Config> m_events GUT_GUARDED_BY(m_lock);
};

// rfind from position 0 can match nowhere but at the start, so a long line is not searched
// through. With no lines at all the answer is false.
bool HasLineStartingWith(std::vector<std::string> const& texts, std::string const& start)
{
    return std::any_of(texts.begin(), texts.end(), [&](std::string const& t) { return t.rfind(start, 0) == 0; });
}

class ZubNetAdapterTest : public ::testing::Test {
protected:
    ZubNetAdapterTest()
    {
        // The whole world of the fake reader: a name not set here, such as "eth7", cannot be read.
        // No adapter is preferred yet.
        m_reader.Set({Loopback()});
        m_reader.Set({Ethernet(L"eth0", "10.0.0.5")});
        m_reader.Set({Ethernet(L"eth1", "10.1.0.5")});
        // Makes the log context, so that a test can open its Debug lines.
        m_adapter.Shutdown();
    }
    // A destructor's body runs before the members go, so the clock is released while the monitor
    // and the adapter that use it still exist.
    ~ZubNetAdapterTest() override { m_clock.Release(); }

    // Enough for stating a preference: the adapter reads the other settings back by name.
    NetworkAdapter Named(wchar_t const* name)
    {
        NetworkAdapter::Config config;
        config.name = name;
        return NetworkAdapter(config);
    }

    Os::Log::Writer::Guard m_quiet{"SysLog"};
    testsupport::ScopedNoFloodControl m_flood;
    FakeReader m_reader;
    StepClock m_clock;
    // Given pointers to the reader and the clock, which are declared above it so that they outlive
    // it.
    Monitor m_monitor{&m_reader, &m_clock};
    RecordingAdapterHandler m_first;
    RecordingAdapterHandler m_second;
    // Destroyed before the monitor and the handlers it calls.
    Adapter m_adapter{&m_monitor, &m_reader};
};

TEST_F(ZubNetAdapterTest, WithoutAPreferenceInitializeChoosesLoopback)
{
    testsupport::ScopedLogRecorder log;
    EXPECT_TRUE(m_adapter.Initialize());
    EXPECT_EQ(m_adapter.GetCurrentAdapter().GetConfig(), Loopback());
    auto const texts = log->Texts();
    // Two steps are seen here. The unset preference has an empty name, under which the reader
    // finds nothing; the empty configuration left over is then judged and refused, which leads to
    // loopback.
    EXPECT_TRUE(HasLineStartingWith(texts, "Error reading settings for "));
    EXPECT_TRUE(HasLineStartingWith(texts, "Invalid adapter [(null),(null),Unknown,"));
}

// Each case applies one change to the same eth0 settings. A change that leaves eth0 usable keeps
// it chosen and is announced with the new settings; one that spoils the name or the address leads
// to an announcement of loopback.
TEST_F(ZubNetAdapterTest, TheChoiceFallsBackToLoopbackAndAnnouncesEveryChangeOfSettings)
{
    struct Case {
        char const* what;
        std::function<void(NetworkAdapter::Config&)> change;
        bool announced;
        wchar_t const* chosen;
        char const* warning; // the start of the Warning line, or null
    };
    Case const cases[] = {
        {"identical", [](auto&) {}, false, L"eth0", nullptr},
        {"gateway", [](auto& c) { c.gateway = Ip("10.0.0.1"); }, true, L"eth0", nullptr},
        {"name server", [](auto& c) { c.dns = Ip("10.0.0.54"); }, true, L"eth0", nullptr},
        {"multicast flag", [](auto& c) { c.multicastRoute = false; }, true, L"eth0", nullptr},
        {"hardware address", [](auto& c) { c.hardwareAddress[5] = 0x5f; }, true, L"eth0", nullptr},
        {"description", [](auto& c) { c.description = L"Other"; }, true, L"eth0", nullptr},
        {"no name", [](auto& c) { c.name.clear(); }, true, L"lo", "Invalid adapter [(null),Rigwire Adapter,"},
        {"no address", [](auto& c) { c.address = 0; }, true, L"lo",
         "Invalid adapter IP [eth0,Rigwire Adapter,Ethernet,"},
        {"multicast address", [](auto& c) { c.address = Ip("224.1.2.3"); }, true, L"lo", "Invalid adapter IP "},
        {"class E address", [](auto& c) { c.address = Ip("240.0.0.1"); }, true, L"lo", "Invalid adapter IP "},
    };
    m_adapter.SetPreferredAdapter(Named(L"eth0"));
    m_adapter.Register(m_first);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Back to the plain eth0 settings, whatever the last case left. After "no name" the
        // current adapter is "lo", so this update is itself announced, which is why the events are
        // cleared after it and not before.
        m_adapter.UpdatePreferredAdapter(NetworkAdapter(Ethernet(L"eth0", "10.0.0.5")), State::Active);
        m_first.Clear();
        // Made after the reset, so that it holds the lines of this case's own change and of
        // nothing earlier.
        testsupport::ScopedLogRecorder log;

        NetworkAdapter::Config candidate = Ethernet(L"eth0", "10.0.0.5");
        c.change(candidate);
        m_adapter.UpdatePreferredAdapter(NetworkAdapter(candidate), State::Active);

        NetworkAdapter::Config const current = m_adapter.GetCurrentAdapter().GetConfig();
        EXPECT_EQ(current.name, c.chosen);
        // The name alone would not show that the changed field was taken over, so the whole
        // configuration is compared. On a fallback the current adapter is loopback and the
        // candidate is no measure for it.
        if (current.name == L"eth0") {
            EXPECT_EQ(current, candidate);
        }
        // ASSERT, because the first event is indexed below and an empty vector has none.
        ASSERT_EQ(m_first.Count(), c.announced ? 1u : 0u);
        if (c.announced) {
            EXPECT_EQ(m_first.Events()[0], current);
        }
        auto const texts = log->Texts();
        if (c.warning)
            EXPECT_TRUE(HasLineStartingWith(texts, c.warning));
        else
            EXPECT_FALSE(HasLineStartingWith(texts, "Invalid adapter"));
    }
}

// Calls Changed directly, in the monitor's place, so the clock need not be stepped.
TEST_F(ZubNetAdapterTest, AnAdapterThatCannotBeBoundFallsBackAndALinkStateChangeAloneIsNoChange)
{
    m_adapter.SetPreferredAdapter(Named(L"eth0"));
    m_adapter.Register(m_first);

    // A report of the same settings with the link down announces nothing.
    m_adapter.Changed(NetworkAdapter(Ethernet(L"eth0", "10.0.0.5")), State::Down, Monitor::StateChanged);
    EXPECT_EQ(m_first.Count(), 0u);

    testsupport::ScopedLogRecorder log;
    FakeReader::Entry unbindable{Ethernet(L"eth0", "10.0.0.5")};
    unbindable.bindable = false;
    // Bindability is no part of a configuration: the one reported below equals the one already
    // current, so the reader must give the new answer before the report comes.
    m_reader.Set(unbindable);
    m_adapter.Changed(NetworkAdapter(unbindable.config), State::Active, Monitor::BindableChanged);
    EXPECT_EQ(m_adapter.GetCurrentAdapter().GetName(), L"lo");
    EXPECT_TRUE(HasLineStartingWith(log->Texts(), "Unbindable adapter [eth0,"));
    ASSERT_EQ(m_first.Count(), 1u);
    EXPECT_EQ(m_first.Events()[0], Loopback());

    // Once "lo" is current, another unusable report is no change.
    m_adapter.Changed(NetworkAdapter(unbindable.config), State::Active, Monitor::BindableChanged);
    EXPECT_EQ(m_first.Count(), 1u);
}

// A log writer may ask for the current adapter from another thread, as the
// LAN log writer's send socket does: the choice logs its lines without
// holding the adapter's state.
class AskingWriter : public Os::Log::Writer {
public:
    explicit AskingWriter(Adapter const& adapter) : Os::Log::Writer("AskingWriter"), m_adapter(adapter) {}

    bool WriteLog(unsigned int, Os::Log::Context const&, Os::Log::Severity const&, unsigned int, char const*,
                  Os::ThreadId, char const*, char const*, char const*, unsigned int, char const* text,
                  unsigned int length) override
    {
        // Other lines pass at once. The one that matters must come a single time: a second would
        // assign to a thread not yet joined, which ends the process. The text is taken with its
        // length and so need not end in a null.
        if (std::string(text, length).rfind("Unbindable adapter", 0) != 0)
            return true;
        // Not joined here: while this thread held the state, the asking one
        // could only go on once it had returned.
        m_asking = std::thread([this] {
            // The question itself: if the thread that logs held the adapter's state, this call
            // would block and the flag below would stay unset until the log call had returned.
            m_adapter.GetCurrentAdapter();
            qor::checked_lock hold(m_lock);
            m_done = true;
            m_answer.notify_all();
        });
        qor::checked_lock hold(m_lock);
        // The wait gives up the lock, so the asking thread can set the flag, and checks the flag
        // first, so an answer that came before the wait is not missed. After two seconds without
        // one it yields false and lets the logging thread go on, which turns a deadlock into a
        // failed expectation.
        m_answered =
            m_answer.wait_for(hold.native(), std::chrono::seconds(2), [this]() GUT_REQUIRES(m_lock) { return m_done; });
        return true;
    }
    // The asking thread uses the members and may outlast WriteLog when the wait timed out, so it
    // is joined before they go; destroying a joinable thread would also end the process.
    ~AskingWriter() override
    {
        if (m_asking.joinable())
            m_asking.join();
    }
    bool Answered() const { return m_answered.load(); }

private:
    Adapter const& m_adapter;
    std::thread m_asking;
    qor::checked_mutex m_lock;
    std::condition_variable m_answer;
    bool m_done GUT_GUARDED_BY(m_lock) = false;
    // Atomic, since it is written on the thread that logs and read by the test without the lock.
    std::atomic<bool> m_answered{false};
};

TEST_F(ZubNetAdapterTest, ItsLinesAreLoggedWithoutHoldingTheAdapterState)
{
    m_adapter.SetPreferredAdapter(Named(L"eth0"));
    qor::counted_ref<Os::Log::Writer> writer(new AskingWriter(m_adapter));
    ASSERT_TRUE(Os::Log::Manager::Get()->RegisterWriter(writer));
    FakeReader::Entry unbindable{Ethernet(L"eth0", "10.0.0.5")};
    unbindable.bindable = false;
    m_reader.Set(unbindable);
    m_adapter.Changed(NetworkAdapter(unbindable.config), State::Active, Monitor::BindableChanged);
    Os::Log::Manager::Get()->UnregisterWriter("AskingWriter");
    // The test's own reference keeps the writer alive after it is unregistered, so its result can
    // still be read.
    EXPECT_TRUE(static_cast<AskingWriter&>(*writer).Answered());
    EXPECT_EQ(m_adapter.GetCurrentAdapter().GetName(), L"lo");
}

TEST_F(ZubNetAdapterTest, PreferringAnAdapterReadsItsSettingsBackAndChoosesAtOnce)
{
    m_adapter.Register(m_first);
    // Only the name counts: the rest is read from the system.
    NetworkAdapter::Config stale = Ethernet(L"eth1", "10.9.9.9");
    m_adapter.SetPreferredAdapter(NetworkAdapter(stale));
    EXPECT_EQ(m_adapter.GetPreferredAdapter().GetConfig(), Ethernet(L"eth1", "10.1.0.5"));
    EXPECT_EQ(m_adapter.GetCurrentAdapter().GetConfig(), Ethernet(L"eth1", "10.1.0.5"));
    EXPECT_EQ(m_first.Count(), 1u);

    testsupport::ScopedLogRecorder log;
    // The reader has no such adapter. The failed read leads to loopback, and the eth1 chosen
    // before is not kept.
    m_adapter.SetPreferredAdapter(Named(L"eth7"));
    EXPECT_EQ(m_adapter.GetCurrentAdapter().GetName(), L"lo");
    EXPECT_TRUE(HasLineStartingWith(log->Texts(), "Error reading settings for eth7"));
}

TEST_F(ZubNetAdapterTest, HandlersAreKeptOnceAndUnregisteringAStrangerChangesNothing)
{
    m_adapter.Register(m_first);
    m_adapter.Register(m_first);
    m_adapter.Register(m_second);
    RecordingAdapterHandler stranger;
    m_adapter.Unregister(stranger);
    std::vector<int> order;
    m_first.m_action = [&] { order.push_back(1); };
    m_second.m_action = [&] { order.push_back(2); };
    m_adapter.SetPreferredAdapter(Named(L"eth0"));
    // Handlers are called in the order they registered. Were the repeated registration kept, this
    // would read 1, 1, 2.
    EXPECT_EQ(order, (std::vector<int>{1, 2}));

    m_adapter.Unregister(m_first);
    m_adapter.SetPreferredAdapter(Named(L"eth1"));
    // The last entry is the call for eth1, made to the second handler alone. Each preference here
    // names another adapter than the current one, so that there is a change to announce.
    EXPECT_EQ(order, (std::vector<int>{1, 2, 2}));
}

TEST_F(ZubNetAdapterTest, AThrowingHandlerDoesNotStopTheOnesAfterIt)
{
    testsupport::ScopedLogRecorder log;
    m_first.m_action = [] { throw qor::runtime(L"restart failed"); };
    m_adapter.Register(m_first);
    m_adapter.Register(m_second);
    m_adapter.SetPreferredAdapter(Named(L"eth0"));
    // The throwing handler registered first, so this event shows that the announcement went on
    // past it; the choice of eth0 stands as well.
    EXPECT_EQ(m_second.Count(), 1u);
    EXPECT_EQ(m_adapter.GetCurrentAdapter().GetName(), L"eth0");
    std::vector<testsupport::LogRecord> const records = log->Records();
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](testsupport::LogRecord const& r) {
        return r.severity == Os::Log::Error && r.context == "ZubNet.Adapter" && r.text == "restart failed";
    }));
}

TEST_F(ZubNetAdapterTest, AHandlerIsNeverCalledOnceItsUnregisterReturned)
{
    // Unregistered by the handler before it, during the same announcement.
    m_first.m_action = [&] { m_adapter.Unregister(m_second); };
    m_adapter.Register(m_first);
    m_adapter.Register(m_second);
    // The first handler's action unregisters the second from within the announcement, on the same
    // thread, so that call must not wait for the announcement to end. The count of 0 also rules
    // out an announcement that walks through a list fixed at its start.
    m_adapter.SetPreferredAdapter(Named(L"eth0"));
    EXPECT_EQ(m_first.Count(), 1u);
    EXPECT_EQ(m_second.Count(), 0u);

    // Unregister waits for a call under way on another thread.
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    m_first.m_action = [&] {
        entered.set_value();
        released.wait();
    };
    auto announcing = std::async(std::launch::async, [&] { m_adapter.SetPreferredAdapter(Named(L"eth1")); });
    // Wait until the handler is inside its call; otherwise the unregistering could come first,
    // find nothing to wait for and return at once.
    entered.get_future().wait();
    auto unregistering = std::async(std::launch::async, [&] { m_adapter.Unregister(m_first); });
    // Here the time-out is the wanted result: the handler is still held, so Unregister must not
    // have returned.
    EXPECT_EQ(unregistering.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    release.set_value();
    EXPECT_EQ(unregistering.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // Joins in the announcement, so that nothing reads the action while it is cleared below.
    announcing.get();
    m_first.m_action = nullptr;
    m_adapter.SetPreferredAdapter(Named(L"eth0"));
    // One call each for eth0 and eth1; the change back to eth0 comes after the handler was
    // unregistered and is not counted.
    EXPECT_EQ(m_first.Count(), 2u);
}

TEST_F(ZubNetAdapterTest, TheMonitorWatchesThePreferredNameWhileInitialisedWithAHandler)
{
    // Opens every severity of this context, which the fixture's constructor has already made.
    testsupport::ScopedLogMask debug("ZubNet.Adapter", Os::Log::All);
    testsupport::ScopedLogRecorder log;
    // Gives the lines on watching and choosing since the last call, then clears the log, so each
    // expectation covers just the step before it. Cutting at " [" removes the settings: "Current
    // adapter changed from [eth0,...]" is compared as "Current adapter changed from".
    auto watchLines = [&] {
        std::vector<std::string> lines;
        for (std::string const& text : log->Texts())
            if (text.rfind("Enabling adapter", 0) == 0 || text.rfind("Disabling adapter", 0) == 0 ||
                text.rfind("Current adapter changed", 0) == 0)
                lines.push_back(text.substr(0, text.find(" [") == std::string::npos ? text.size() : text.find(" [")));
        log->Clear();
        return lines;
    };
    using Lines = std::vector<std::string>;

    m_adapter.SetPreferredAdapter(Named(L"eth0"));
    // The preference is chosen at once, but nothing is watched before Initialize and a first
    // handler.
    EXPECT_EQ(watchLines(), Lines{"Current adapter changed from"});
    m_adapter.Initialize();
    EXPECT_EQ(watchLines(), Lines{});
    m_adapter.Register(m_first);
    // The first handler starts the watch; the second, below, finds it running and adds no line.
    EXPECT_EQ(watchLines(), Lines{"Enabling adapter eth0"});
    m_adapter.Register(m_second);
    EXPECT_EQ(watchLines(), Lines{});

    // The watch moves before the choice is made.
    m_adapter.SetPreferredAdapter(Named(L"eth1"));
    EXPECT_EQ(watchLines(), (Lines{"Disabling adapter eth0", "Enabling adapter eth1", "Current adapter changed from"}));

    m_adapter.Unregister(m_first);
    EXPECT_EQ(watchLines(), Lines{});
    m_adapter.Unregister(m_second);
    // The watch ends with the last handler, not with the first one to leave.
    EXPECT_EQ(watchLines(), Lines{"Disabling adapter eth1"});
    m_adapter.Register(m_first);
    EXPECT_EQ(watchLines(), Lines{"Enabling adapter eth1"});
    m_adapter.Shutdown();
    // Shutdown ends the watch although a handler is still registered.
    EXPECT_EQ(watchLines(), Lines{"Disabling adapter eth1"});
    // Not initialised: registering does not watch.
    m_adapter.Unregister(m_first);
    m_adapter.Register(m_first);
    EXPECT_EQ(watchLines(), Lines{});
    // A second Initialize chooses afresh and watches again.
    m_adapter.Initialize();
    // Just the watch is logged: choosing afresh gives eth1 again, so there is no line about a
    // changed adapter.
    EXPECT_EQ(watchLines(), Lines{"Enabling adapter eth1"});
}

TEST_F(ZubNetAdapterTest, ShutdownWithoutAPreferenceLeavesTheAdapterInitialised)
{
    m_adapter.Initialize();
    EXPECT_EQ(m_adapter.GetCurrentAdapter().GetName(), L"lo");
    m_adapter.Shutdown();
    NetworkAdapter::Config moved = Loopback();
    moved.address = Ip("127.0.0.2");
    m_reader.Set({moved});
    // Still initialised: nothing is chosen again.
    m_adapter.Initialize();
    EXPECT_EQ(m_adapter.GetCurrentAdapter().GetConfig(), Loopback());
}

TEST_F(ZubNetAdapterTest, MonitorReportsSwitchToLoopbackAndBackOnceEach)
{
    m_adapter.SetPreferredAdapter(Named(L"eth0"));
    m_adapter.Initialize();
    m_adapter.Register(m_first);
    // Lets the monitor come to its first pause before the settings are changed, so that the
    // reports below start from a known point.
    ASSERT_TRUE(m_clock.WaitUntilPaused());

    // A change is delivered after a pass in which nothing further changed.
    auto report = [&](FakeReader::Entry const& entry) {
        m_reader.Set(entry);
        ASSERT_TRUE(m_clock.Advance(2));
    };
    FakeReader::Entry lost{Ethernet(L"eth0", "10.0.0.5")};
    lost.config.address = 0;
    report(lost);
    report({Ethernet(L"eth0", "10.0.0.6")});
    FakeReader::Entry down{Ethernet(L"eth0", "10.0.0.6")};
    down.state = State::Down;
    report(down);

    std::vector<NetworkAdapter::Config> const events = m_first.Events();
    // Three reports, two events: the last one changes the link state alone, and the settings are
    // those already current.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], Loopback());
    EXPECT_EQ(events[1], Ethernet(L"eth0", "10.0.0.6"));
}

// In a process of its own: every adapter answers under the same path, and
// tests without an application object leave the process framework's adapter
// behind, whose answer would replace this one's.
TEST_F(ZubNetAdapterTest, TheCurrentAdapterIsInTheDiagnostics)
{
    // In this style the child runs the test binary afresh for this one test, where a plain fork
    // would carry over the forking thread and none of the others.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child writes what it found to stderr, which is matched against the pattern, with the
    // dots escaped to stand for themselves. It leaves through _Exit, so no destructors run in it,
    // and the flush comes first because _Exit need not write out buffered streams.
    EXPECT_EXIT(
        {
            m_adapter.SetPreferredAdapter(Named(L"eth0"));
            Os::Diagnostics::Tree tree;
            Os::Diagnostics::Manager::Get().GetDiagnostics(tree);
            std::string found;
            for (char const* key : {"IP Address", "MAC Address", "Origin"})
                found += std::string(key) + "=" +
                         tree[qor::string<char>("ZubNet!Adapter!eth0!") + key].value().value.c_str() + "\n";
            std::fputs(found.c_str(), stderr);
            std::fflush(nullptr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "IP Address=10\\.0\\.0\\.5\nMAC Address=00:1a:2b:3c:4d:5e\nOrigin=Static\n");
}

TEST(ZubNetAdapterTextTest, AdaptersAreWrittenWithEveryField)
{
    struct Case {
        NetworkAdapter::Config config;
        char const* text;
    };
    NetworkAdapter::Config dhcp = Ethernet(L"eth0", "10.0.0.5");
    dhcp.type = NetworkAdapter::Type::Wireless;
    dhcp.origin = NetworkAdapter::Origin::Dhcp;
    dhcp.multicastRoute = false;
    // Bytes below 0x10 are in here to show that each is written with two digits: 0x0c as "0c",
    // 0x01 as "01".
    dhcp.hardwareAddress = {0xab, 0x0c, 0xff, 0x00, 0x01, 0x10};
    NetworkAdapter::Config odd;
    odd.name = L"x";
    // A value outside the named types is written as "Unknown". This entry also shows an empty
    // description as "(null)" beside a name that is set.
    odd.type = static_cast<NetworkAdapter::Type>(9);
    odd.origin = NetworkAdapter::Origin::Unconfigured;
    Case const cases[] = {
        {Ethernet(L"eth0", "10.0.0.5"),
         "[eth0,Rigwire Adapter,Ethernet,00:1a:2b:3c:4d:5e,10.0.0.5,255.255.255.0,10.0.0.254,10.0.0.53,Static,"
         "Multicast]"},
        {dhcp, "[eth0,Rigwire Adapter,Wireless,ab:0c:ff:00:01:10,10.0.0.5,255.255.255.0,10.0.0.254,10.0.0.53,DHCP,"
               "No Multicast]"},
        {Loopback(), "[lo,Loopback Adapter,Loopback,00:00:00:00:00:00,127.0.0.1,255.0.0.0,0.0.0.0,0.0.0.0,Static,"
                     "No Multicast]"},
        {odd, "[x,(null),Unknown,00:00:00:00:00:00,0.0.0.0,0.0.0.0,0.0.0.0,0.0.0.0,Unconfigured,No Multicast]"},
        {NetworkAdapter::Config{},
         "[(null),(null),Unknown,00:00:00:00:00:00,0.0.0.0,0.0.0.0,0.0.0.0,0.0.0.0,Unknown,No Multicast]"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(std::string(Adapter::Text(NetworkAdapter(c.config)).c_str()), c.text);
}

// The system's own adapters, in a network namespace the test makes: a root
// of the test's own holds the files the adapters read.
class ZubNetAdapterNamespaceTest : public ::testing::Test {
protected:
    // The prefix is built from the root's path, which works because the root is declared, and so
    // constructed, before it.
    ZubNetAdapterNamespaceTest() : m_prefix(m_root.Path())
    {
        ::mkdir((m_root / "etc").c_str(), 0755);
        ::mkdir((m_root / "etc/network").c_str(), 0755);
        m_root.WriteFile("etc/network/interfaces", "auto lo\niface lo inet loopback\n");
        // The name server the namespace test expects the adapter to report once it is taken.
        m_root.WriteFile("etc/resolv.conf", "nameserver 10.91.0.53\n");
        // The root redirects the paths the adapters read, so the kernel's /proc has to be linked
        // into it to stay within reach.
        EXPECT_EQ(::symlink("/proc", (m_root / "proc").c_str()), 0);
    }

    // Runs the body in the namespace with a veth pair, both ends up and
    // without addresses.
    void InNamespace(std::function<void()> const& body)
    {
        // A skip leaves this function and not the test that called it, so the tests do all their
        // work in the body and nothing after it.
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to create a network namespace and veth interfaces";
        std::string setup;
        std::string const error = testsupport::RunInNetNamespace([&] {
            using namespace testsupport;
            // The four calls run in order while the list is built, even when an early one fails;
            // the loop then keeps the first error. The body runs only if there was none.
            for (std::string const& step : {AddVethPair("zt0", "zt1"), SetInterfaceUp("zt0", true),
                                            SetInterfaceUp("zt1", true), AwaitRunning("zt0")})
                if (setup.empty())
                    setup = step;
            if (setup.empty())
                body();
        });
        // No namespace is a matter of the machine and skips the test; a failed step inside a
        // namespace that was made is a failure.
        if (!error.empty())
            GTEST_SKIP() << "no network namespace: " << error;
        ASSERT_EQ(setup, "");
    }

    Os::Log::Writer::Guard m_quiet{"SysLog"};
    testsupport::TempDir m_root;
    testsupport::ScopedRootPrefix m_prefix;
};

TEST_F(ZubNetAdapterNamespaceTest, FallsBackToLoopbackAndTakesTheAdapterOnceItHasAnAddress)
{
    InNamespace([] {
        Monitor monitor;
        // Declared before the adapter and so destroyed after it, as is the monitor: both outlive
        // the object they are registered with or given to.
        RecordingAdapterHandler handler;
        Adapter adapter(&monitor, nullptr);
        adapter.SetPreferredAdapter(NetworkAdapter(Ethernet(L"zt0", "10.91.0.1")));
        // No address yet: loopback, with its settings as the system has them.
        NetworkAdapter const loopback = adapter.GetCurrentAdapter();
        EXPECT_EQ(loopback.GetName(), L"lo");
        EXPECT_EQ(loopback.GetType(), NetworkAdapter::Type::Loopback);
        EXPECT_EQ(loopback.GetAddress(), Ip("127.0.0.1"));

        adapter.Initialize();
        adapter.Register(handler);
        ASSERT_EQ(testsupport::SetInterfaceAddress("zt0", "10.91.0.1", "255.255.255.0"), "");
        // The monitor runs on its own clock here, so the event is polled for with a limit instead
        // of being stepped to.
        ASSERT_TRUE(testsupport::Eventually([&] { return handler.Count() >= 1; }, 8000));
        NetworkAdapter const taken = adapter.GetCurrentAdapter();
        EXPECT_EQ(taken.GetName(), L"zt0");
        EXPECT_EQ(taken.GetAddress(), Ip("10.91.0.1"));
        EXPECT_EQ(taken.GetDns(), Ip("10.91.0.53"));
        EXPECT_EQ(handler.Events()[0], taken.GetConfig());

        // A new address is a new adapter.
        ASSERT_EQ(testsupport::SetInterfaceAddress("zt0", "10.91.0.2", "255.255.255.0"), "");
        ASSERT_TRUE(testsupport::Eventually([&] { return handler.Count() >= 2; }, 8000));
        EXPECT_EQ(adapter.GetCurrentAdapter().GetAddress(), Ip("10.91.0.2"));
        EXPECT_EQ(handler.Events()[1].address, Ip("10.91.0.2"));
        // Exactly two: one for the address that made the interface usable and one for its
        // replacement, with no announcement of loopback between them.
        EXPECT_EQ(handler.Count(), 2u);
        adapter.Unregister(handler);
        adapter.Shutdown();
    });
}

TEST_F(ZubNetAdapterNamespaceTest, AnAdapterThatDoesNotExistFallsBackToLoopback)
{
    InNamespace([] {
        Monitor monitor;
        Adapter adapter(&monitor, nullptr);
        testsupport::ScopedLogRecorder log;
        // The namespace has zt0 and zt1 but no zt9, so reading its settings fails.
        adapter.SetPreferredAdapter(NetworkAdapter(Ethernet(L"zt9", "10.91.0.1")));
        EXPECT_EQ(adapter.GetCurrentAdapter().GetName(), L"lo");
        EXPECT_TRUE(HasLineStartingWith(log->Texts(), "Error reading settings for zt9"));
    });
}

} // namespace
