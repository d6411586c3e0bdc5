/*
 * Tests the monitor that polls network adapters on its own thread and reports changes to
 * registered callbacks. A fake reader supplies the adapter data and a stepped clock replaces the
 * pause between passes, so a test changes the fake while the thread is paused, lets one pass run
 * with Advance and then looks at the recorded calls. A change is held back until a pass sees
 * nothing new, so a delivery takes at least two passes: one that notices and one that is quiet.
 * Several tests also pin down how Unregister behaves while a pass or a callback is running. The
 * final test uses the system reader on the real machine.
 */
#include "system/os/osnetworkadaptermonitor.h"

#include "system/os/oslogwriter.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/StepPacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

using Monitor = Os::NetworkAdapterMonitor;
using Os::NetworkAdapter;
using State = Os::NetworkAdapter::State;

namespace {

// Upper bound for waits on another thread, so that a signal that never comes fails the test
// instead of hanging it.
constexpr auto time_limit = std::chrono::seconds(5);

// Adapters as a test sets them; the monitor thread reads them.
class FakeReader : public Monitor::Reader {
public:
    // The defaults describe a healthy adapter. Tests initialise entries by position, as in {false}
    // for an unreadable one, so the order of the fields matters.
    struct Entry {
        bool readable = true;
        std::uint32_t address = 0;
        bool bindable = true;
        State state = State::Active;
    };

    void Set(std::wstring const& name, Entry entry)
    {
        qor::checked_lock hold(m_lock);
        m_entries[name] = entry;
    }
    void SetAddress(std::wstring const& name, std::uint32_t address)
    {
        qor::checked_lock hold(m_lock);
        // An unknown name gets a default entry first, so a test may change an adapter it has not
        // set before.
        m_entries[name].address = address;
    }
    void SetState(std::wstring const& name, State state)
    {
        qor::checked_lock hold(m_lock);
        m_entries[name].state = state;
    }
    void SetBindable(std::wstring const& name, bool bindable)
    {
        qor::checked_lock hold(m_lock);
        m_entries[name].bindable = bindable;
    }
    unsigned int Reads(std::wstring const& name) const
    {
        qor::checked_lock hold(m_lock);
        // Looks up without inserting, as the method is const; a name that was not read yet counts
        // as 0.
        auto found = m_reads.find(name);
        return found == m_reads.end() ? 0 : found->second;
    }
    // The next read of any adapter waits until Open.
    void Close()
    {
        qor::checked_lock hold(m_lock);
        m_closed = true;
        // Forgets an earlier blocked read, so that AwaitBlocked waits for one that starts after
        // this call.
        m_blocked = false;
    }
    void Open()
    {
        qor::checked_lock hold(m_lock);
        m_closed = false;
        m_changed.notify_all();
    }
    // Returns true once a read is held up at the closed gate, or false when the time limit passes
    // first. After true, the monitor thread is known to be in the middle of a reading.
    bool AwaitBlocked()
    {
        qor::checked_lock hold(m_lock);
        return m_changed.wait_for(hold.native(), time_limit, [&]() GUT_REQUIRES(m_lock) { return m_blocked; });
    }

    bool ReadSettings(qor::string<wchar_t> const& name, NetworkAdapter& adapter) override
    {
        qor::checked_lock hold(m_lock);
        // Counted before the gate and the readable test, so Reads gives attempts, including
        // blocked and failed ones.
        ++m_reads[name];
        if (m_closed) {
            m_blocked = true;
            m_changed.notify_all();
            // Waiting releases m_lock, which lets the test call Open or change entries meanwhile.
            // The limit keeps the monitor thread from being stuck forever if a test fails before
            // it opens the gate.
            m_changed.wait_for(hold.native(), time_limit, [&]() GUT_REQUIRES(m_lock) { return !m_closed; });
        }
        // Looked up after the wait, so values set while the read was blocked are the ones
        // returned.
        Entry const& entry = m_entries[name];
        if (!entry.readable)
            return false;
        // Only name, type and address go into the adapter. Binding and state are answered by the
        // two methods below, which lets a test change each kind of property on its own.
        NetworkAdapter::Config config;
        config.name = name;
        config.type = NetworkAdapter::Type::Ethernet;
        config.address = entry.address;
        adapter = NetworkAdapter(config);
        return true;
    }
    bool IsBindable(NetworkAdapter const& adapter) override
    {
        qor::checked_lock hold(m_lock);
        return m_entries[adapter.GetName()].bindable;
    }
    State GetState(NetworkAdapter const& adapter) override
    {
        qor::checked_lock hold(m_lock);
        return m_entries[adapter.GetName()].state;
    }

private:
    mutable qor::checked_mutex m_lock;
    std::condition_variable m_changed;
    std::map<std::wstring, Entry> m_entries GUT_GUARDED_BY(m_lock);
    std::map<std::wstring, unsigned int> m_reads GUT_GUARDED_BY(m_lock);
    bool m_closed GUT_GUARDED_BY(m_lock) = false;
    bool m_blocked GUT_GUARDED_BY(m_lock) = false;
};

// The pause between passes, moved on by the test one pass at a time.
class StepClock : public Monitor::Clock, public testsupport::StepPacer {
public:
    void Sleep(unsigned int ms) override { Pause(ms); }
    // The qualified name is needed: a plain Wake() would call this override again without end.
    void Wake() override { StepPacer::Wake(); }
};

struct Call {
    std::wstring name;
    State state;
    int changes;
    std::uint32_t address;
};

class Recorder : public Monitor::Callback {
public:
    void Changed(NetworkAdapter const& adapter, State const& state, int changes) override
    {
        {
            // The inner block releases the lock before the action runs, so an action may block or
            // call back into the monitor while other threads can still read the recorded calls.
            qor::checked_lock hold(m_lock);
            m_calls.push_back({adapter.GetName(), state, changes, adapter.GetAddress()});
        }
        if (m_action)
            m_action();
    }
    std::vector<Call> Calls() const
    {
        qor::checked_lock hold(m_lock);
        return m_calls;
    }
    void Clear()
    {
        qor::checked_lock hold(m_lock);
        m_calls.clear();
    }
    // Runs on the monitor thread after each call is recorded.
    std::function<void()> m_action;

private:
    mutable qor::checked_mutex m_lock;
    std::vector<Call> m_calls GUT_GUARDED_BY(m_lock);
};

class OsNetworkAdapterMonitorTest : public ::testing::Test {
protected:
    // Both adapters start readable, bindable and Active with address 0; this is the reading that
    // later changes are compared with.
    OsNetworkAdapterMonitorTest()
    {
        m_reader.Set(L"eth0", {});
        m_reader.Set(L"eth1", {});
    }

    FakeReader m_reader;
    StepClock m_clock;
    Os::Log::Writer::Guard m_quiet{"SysLog"};
    Recorder m_first;
    Recorder m_second;
    // Destroyed before the callbacks and the fakes it uses.
    Monitor m_monitor{&m_reader, &m_clock};
};

// The registration reads address 0. The next three passes each see a new address and deliver
// nothing, the fourth is quiet and makes one call with the latest address. The binding change seen
// in the second pass is still in its bits, so changes add up while they are held back. A fifth
// pass adds no call.
TEST_F(OsNetworkAdapterMonitorTest, AChangeIsDeliveredOnceAfterAQuietPass)
{
    ASSERT_TRUE(m_monitor.Register(L"eth0", Monitor::SettingsChanged | Monitor::BindableChanged, &m_first));
    ASSERT_TRUE(m_clock.WaitUntilPaused());
    EXPECT_EQ(m_clock.LastPauseMs(), 1000u);

    // An address negotiated over several passes, the binding test changing
    // on the way: nothing until a pass sees no further change.
    for (std::uint32_t address : {0x0A000001u, 0x0A000002u, 0x0A000003u}) {
        m_reader.SetAddress(L"eth0", address);
        if (address == 0x0A000002u)
            m_reader.SetBindable(L"eth0", false);
        ASSERT_TRUE(m_clock.Advance());
        EXPECT_TRUE(m_first.Calls().empty());
    }
    ASSERT_TRUE(m_clock.Advance());
    std::vector<Call> calls = m_first.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, L"eth0");
    EXPECT_EQ(calls[0].changes, Monitor::SettingsChanged | Monitor::BindableChanged);
    EXPECT_EQ(calls[0].address, 0x0A000003u);

    ASSERT_TRUE(m_clock.Advance());
    EXPECT_EQ(m_first.Calls().size(), 1u);
}

// The state ends where it began, yet the call is made: bits are collected pass by pass and are not
// worked out by comparing the first and last readings. The state handed over is the latest one,
// Active.
TEST_F(OsNetworkAdapterMonitorTest, LinkDownAndUpAgainIsOneStateChange)
{
    ASSERT_TRUE(m_monitor.Register(L"eth0", Monitor::SettingsChanged | Monitor::StateChanged, &m_first));
    ASSERT_TRUE(m_monitor.Register(L"eth0", Monitor::SettingsChanged | Monitor::BindableChanged, &m_second));
    ASSERT_TRUE(m_clock.WaitUntilPaused());
    m_reader.SetState(L"eth0", State::Down);
    ASSERT_TRUE(m_clock.Advance());
    m_reader.SetState(L"eth0", State::Active);
    ASSERT_TRUE(m_clock.Advance());
    EXPECT_TRUE(m_first.Calls().empty());
    ASSERT_TRUE(m_clock.Advance());

    std::vector<Call> const calls = m_first.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].changes, Monitor::StateChanged);
    EXPECT_EQ(calls[0].state, State::Active);
    // Asked for settings and binding only.
    EXPECT_TRUE(m_second.Calls().empty());
}

TEST_F(OsNetworkAdapterMonitorTest, RegistrationsCombineAndUnregisterRemovesBits)
{
    ASSERT_TRUE(m_monitor.Register(L"eth0", Monitor::SettingsChanged, &m_first));
    ASSERT_TRUE(m_monitor.Register(L"eth0", Monitor::StateChanged, &m_first));
    ASSERT_TRUE(m_clock.WaitUntilPaused());
    // Runs one pass that notices the change and a quiet one that delivers it, then returns the
    // bits of the last call, or 0 for none. Clearing the recorder keeps rounds apart. Each round
    // must use a new address, so that a missing SettingsChanged bit can only come from the
    // registration.
    auto change = [&](State state, std::uint32_t address) {
        m_reader.SetState(L"eth0", state);
        m_reader.SetAddress(L"eth0", address);
        EXPECT_TRUE(m_clock.Advance());
        EXPECT_TRUE(m_clock.Advance());
        std::vector<Call> calls = m_first.Calls();
        m_first.Clear();
        return calls.empty() ? 0 : calls.back().changes;
    };
    EXPECT_EQ(change(State::Down, 1), Monitor::SettingsChanged | Monitor::StateChanged);

    EXPECT_TRUE(m_monitor.Unregister(L"eth0", Monitor::SettingsChanged, &m_first));
    // The address changed from 1 to 2 as well, but that bit is no longer registered and is left
    // out of the call.
    EXPECT_EQ(change(State::Active, 2), Monitor::StateChanged);

    // The last bits go: the record and the thread with them.
    unsigned int const reads = m_reader.Reads(L"eth0");
    EXPECT_TRUE(m_monitor.Unregister(L"eth0", Monitor::StateChanged, &m_first));
    unsigned long const pauses = m_clock.Pauses();
    // Gives a thread that was still running some time to show itself by another read or pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(m_reader.Reads(L"eth0"), reads);
    EXPECT_EQ(m_clock.Pauses(), pauses);

    // Unknown names and callbacks change nothing.
    EXPECT_TRUE(m_monitor.Unregister(L"eth9", Monitor::StateChanged, &m_first));
    EXPECT_TRUE(m_monitor.Unregister(&m_second));
}

TEST_F(OsNetworkAdapterMonitorTest, TheThreadEndsWithTheLastRegistrationAndStartsAgain)
{
    ASSERT_TRUE(m_monitor.Register(L"eth0", Monitor::StateChanged, &m_first));
    ASSERT_TRUE(m_clock.WaitUntilPaused());

    // Unregister waits for the pass in progress to end the thread.
    m_reader.Close();
    // Wake starts a pass without waiting for its end. Advance would not do here, because the pass
    // is about to stop at the closed gate.
    m_clock.Wake();
    ASSERT_TRUE(m_reader.AwaitBlocked());
    // Runs on another thread because the call blocks until the pass is over, and only this thread
    // can open the gate. The timeout below shows that it is indeed waiting.
    auto unregistered = std::async(std::launch::async, [&] { return m_monitor.Unregister(&m_first); });
    EXPECT_EQ(unregistered.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    m_reader.Open();
    ASSERT_EQ(unregistered.wait_for(time_limit), std::future_status::ready);
    EXPECT_TRUE(unregistered.get());

    unsigned int const reads = m_reader.Reads(L"eth1");
    // The first thread has ended, so this registration must start a new one; the two passes below
    // show that it delivers.
    ASSERT_TRUE(m_monitor.Register(L"eth1", Monitor::StateChanged, &m_second));
    ASSERT_TRUE(m_clock.WaitUntilPaused());
    EXPECT_GE(m_reader.Reads(L"eth1"), reads + 2); // the registration's reading and a pass
    m_reader.SetState(L"eth1", State::Down);
    ASSERT_TRUE(m_clock.Advance());
    ASSERT_TRUE(m_clock.Advance());
    ASSERT_EQ(m_second.Calls().size(), 1u);
    EXPECT_EQ(m_second.Calls()[0].state, State::Down);
}

TEST_F(OsNetworkAdapterMonitorTest, DisabledAdaptersAreNeitherReadNorReported)
{
    ASSERT_TRUE(m_monitor.Register(L"eth0", Monitor::SettingsChanged, &m_first));
    ASSERT_TRUE(m_monitor.Register(L"eth1", Monitor::SettingsChanged, &m_first));
    ASSERT_TRUE(m_clock.WaitUntilPaused());
    // Called while the thread is paused, so no pass is under way and the count taken below is
    // stable.
    m_monitor.Disable(L"eth0");
    m_monitor.Disable(L"eth7"); // no record: nothing happens
    unsigned int const reads = m_reader.Reads(L"eth0");
    m_reader.SetAddress(L"eth0", 5);
    m_reader.SetAddress(L"eth1", 6);
    ASSERT_TRUE(m_clock.Advance());
    // The second pass would deliver a change of either adapter, and the third leaves room for a
    // late one. Only eth1 is reported.
    ASSERT_TRUE(m_clock.Advance());
    ASSERT_TRUE(m_clock.Advance());
    EXPECT_EQ(m_reader.Reads(L"eth0"), reads);
    std::vector<Call> calls = m_first.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, L"eth1");

    // Compared with the reading before Disable, delivered after a quiet pass.
    m_first.Clear();
    m_monitor.Enable(L"eth0");
    // This pass compares address 5 with the old 0 and notes a change; the next one is quiet and
    // delivers it.
    ASSERT_TRUE(m_clock.Advance());
    EXPECT_TRUE(m_first.Calls().empty());
    ASSERT_TRUE(m_clock.Advance());
    calls = m_first.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, L"eth0");
    EXPECT_EQ(calls[0].address, 5u);
}

TEST_F(OsNetworkAdapterMonitorTest, AnAdapterUnreadableAtFirstIsReportedWhenItAppears)
{
    testsupport::ScopedLogRecorder log;
    // Sets only readable to false; the other fields keep their defaults.
    m_reader.Set(L"usb0", {false});
    // Registration succeeds although the first reading fails: the failure is logged and the
    // adapter stays under watch.
    ASSERT_TRUE(m_monitor.Register(L"usb0", Monitor::SettingsChanged | Monitor::StateChanged, &m_first));
    std::vector<std::string> const texts = log->Texts();
    // Searches all recorded texts, as other messages may have been logged too.
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Failed to read adapter usb0"), texts.end());
    ASSERT_TRUE(m_clock.WaitUntilPaused());
    ASSERT_TRUE(m_clock.Advance());
    EXPECT_TRUE(m_first.Calls().empty());

    m_reader.Set(L"usb0", {true, 7, true, State::Active});
    ASSERT_TRUE(m_clock.Advance());
    ASSERT_TRUE(m_clock.Advance());
    std::vector<Call> const calls = m_first.Calls();
    ASSERT_EQ(calls.size(), 1u);
    // Compared with no reading at all, both registered kinds count as changed, the state included,
    // even though it has the default value Active.
    EXPECT_EQ(calls[0].changes, Monitor::SettingsChanged | Monitor::StateChanged);
    EXPECT_EQ(calls[0].address, 7u);
}

TEST_F(OsNetworkAdapterMonitorTest, NullCallbackIsRefused)
{
    testsupport::ScopedLogRecorder log;
    EXPECT_FALSE(m_monitor.Register(L"eth0", Monitor::StateChanged, nullptr));
    std::vector<std::string> const texts = log->Texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Null callback"), texts.end());
    // The callback is checked before the adapter is touched, so a refused call causes no read.
    EXPECT_EQ(m_reader.Reads(L"eth0"), 0u);
}

TEST_F(OsNetworkAdapterMonitorTest, ACallbackThatThrowsDoesNotStopTheOthers)
{
    // The recorder stores the call before it runs the action, so m_first still counts one call.
    // The monitor has to catch the exception, since one that leaves a thread's function ends the
    // whole process.
    m_first.m_action = [] { throw std::runtime_error("callback failure"); };
    ASSERT_TRUE(m_monitor.Register(L"eth0", Monitor::StateChanged, &m_first));
    ASSERT_TRUE(m_monitor.Register(L"eth0", Monitor::StateChanged, &m_second));
    ASSERT_TRUE(m_clock.WaitUntilPaused());
    m_reader.SetState(L"eth0", State::Disconnected);
    ASSERT_TRUE(m_clock.Advance());
    ASSERT_TRUE(m_clock.Advance());
    EXPECT_EQ(m_first.Calls().size(), 1u);
    EXPECT_EQ(m_second.Calls().size(), 1u);
}

TEST_F(OsNetworkAdapterMonitorTest, NoDeliveryAfterUnregisterReturns)
{
    ASSERT_TRUE(m_monitor.Register(L"eth0", Monitor::StateChanged, &m_first));
    ASSERT_TRUE(m_monitor.Register(L"eth0", Monitor::StateChanged, &m_second));
    // Keeps the thread watching while the others go.
    Recorder keeper;
    // The recorder is a local and goes away before the monitor does, which relies on its
    // destruction removing this registration.
    ASSERT_TRUE(m_monitor.Register(L"eth1", Monitor::StateChanged, &keeper));
    ASSERT_TRUE(m_clock.WaitUntilPaused());

    // The first callback holds its delivery open while another thread
    // unregisters it; the second is unregistered after the notification for
    // both was made and must not be called at all.
    std::promise<void> inside;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    m_first.m_action = [&] {
        inside.set_value();
        // Bounded, so that the monitor thread goes on even if the test fails before it sets the
        // release promise.
        released.wait_for(time_limit);
    };
    m_reader.SetState(L"eth0", State::Down);
    ASSERT_TRUE(m_clock.Advance());
    // The quiet pass that delivers. It stays inside the first callback until the release, so
    // Advance has to wait on another thread.
    auto pass = std::async(std::launch::async, [&] { return m_clock.Advance(); });
    ASSERT_EQ(inside.get_future().wait_for(time_limit), std::future_status::ready);

    auto first = std::async(std::launch::async, [&] { return m_monitor.Unregister(&m_first); });
    // Returns while the other callback is still running, as m_second has no call in progress to
    // wait for. The check at the end counts on m_first being called before m_second.
    EXPECT_TRUE(m_monitor.Unregister(&m_second));
    EXPECT_EQ(first.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    release.set_value();
    ASSERT_EQ(first.wait_for(time_limit), std::future_status::ready);
    EXPECT_TRUE(first.get());
    ASSERT_EQ(pass.wait_for(time_limit), std::future_status::ready);

    EXPECT_EQ(m_first.Calls().size(), 1u);
    EXPECT_TRUE(m_second.Calls().empty());
}

TEST_F(OsNetworkAdapterMonitorTest, CallbacksMayUnregisterAndRegisterFromInsideChanged)
{
    ASSERT_TRUE(m_monitor.Register(L"eth0", Monitor::StateChanged, &m_first));
    ASSERT_TRUE(m_clock.WaitUntilPaused());
    std::promise<bool> done;
    // This runs on the monitor thread itself, so Unregister must neither wait for the current
    // delivery nor for the thread to end; either would be a deadlock.
    m_first.m_action = [&] { done.set_value(m_monitor.Unregister(&m_first)); };
    m_reader.SetState(L"eth0", State::Down);
    ASSERT_TRUE(m_clock.Advance());
    // The pass delivers, the callback removes the last registration, and the
    // thread ends by itself instead of pausing again.
    std::future<bool> result = done.get_future();
    // Wake instead of Advance, because the thread does not reach another pause that could be
    // waited for.
    m_clock.Wake();
    ASSERT_EQ(result.wait_for(time_limit), std::future_status::ready);
    EXPECT_TRUE(result.get());
    m_first.m_action = nullptr;

    // A callback that registers another from inside Changed.
    m_second.m_action = [&] { m_monitor.Register(L"eth1", Monitor::StateChanged, &m_first); };
    ASSERT_TRUE(m_monitor.Register(L"eth0", Monitor::StateChanged, &m_second));
    ASSERT_TRUE(m_clock.WaitUntilPaused());
    m_reader.SetState(L"eth0", State::Active);
    ASSERT_TRUE(m_clock.Advance());
    ASSERT_TRUE(m_clock.Advance());
    ASSERT_EQ(m_second.Calls().size(), 1u);
    // Stops later calls from registering m_first again.
    m_second.m_action = nullptr;
    m_reader.SetState(L"eth1", State::Down);
    ASSERT_TRUE(m_clock.Advance());
    ASSERT_TRUE(m_clock.Advance());
    // The first of the two calls is the one for eth0 from the start of the test; the recorder was
    // not cleared.
    ASSERT_EQ(m_first.Calls().size(), 2u);
    EXPECT_EQ(m_first.Calls()[1].name, L"eth1");
}

TEST_F(OsNetworkAdapterMonitorTest, DestroyingACallbackRemovesItsRegistrations)
{
    {
        Recorder temporary;
        ASSERT_TRUE(m_monitor.Register(L"eth0", Monitor::StateChanged, &temporary));
        ASSERT_TRUE(m_clock.WaitUntilPaused());
    }
    // The scope ended without a call to Unregister. The destructor removed the last registration,
    // so no read may follow and no pointer to the dead recorder is left to call.
    unsigned int const reads = m_reader.Reads(L"eth0");
    m_reader.SetState(L"eth0", State::Down);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(m_reader.Reads(L"eth0"), reads);
}

TEST(OsNetworkAdapterMonitorSystemReaderTest, BindingTestOnLoopback)
{
    Os::Log::Writer::Guard quiet("SysLog");
    Monitor::SystemReader reader;
    NetworkAdapter::Config config;
    config.name = L"lo";
    // The first octet sits in the highest byte: 0x7F000001 is 127.0.0.1.
    config.address = 0x7F000001;
    EXPECT_TRUE(reader.IsBindable(NetworkAdapter(config)));
    // No interface of this machine holds an address of the documentation range.
    config.address = 0xC0000263; // 192.0.2.99
    EXPECT_FALSE(reader.IsBindable(NetworkAdapter(config)));
    // An adapter built without a configuration is reported as not bindable.
    EXPECT_FALSE(reader.IsBindable(NetworkAdapter()));
}

} // namespace
