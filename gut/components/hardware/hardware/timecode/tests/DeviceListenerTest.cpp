#include "hardware/hardware/timecode/timecode_device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using Hardware::Timecode::Device;
using Hardware::Timecode::Frame;
using namespace std::chrono_literals;

namespace {

// A source whose frames the test tells.
class Source : public Device {
public:
    Source() : Device(Hardware::TimecodeTypeMidi, nullptr) {}
    bool Enable() override { return true; }
    bool Disable() override { return true; }
    bool IsEnabled() const override { return true; }
    bool IsActive() const override { return true; }

    void Tell(int frames) { emitFrameRead(Id{this, 0}, Frame(1, 2, 3, frames)); }
};

// Who heard which frame, in order, into one log.
struct Log {
    void Add(std::string const& who, Frame const& frame)
    {
        std::lock_guard<std::mutex> const hold(lock);
        heard.push_back(who + ":" + std::to_string(frame.frames));
    }
    std::vector<std::string> Heard()
    {
        std::lock_guard<std::mutex> const hold(lock);
        return heard;
    }

    std::mutex lock;
    std::vector<std::string> heard;
};

class Listener final : public Device::FrameListener {
public:
    Listener(Log& log, std::string name) : m_log(log), m_name(std::move(name)) {}
    void FrameRead(Device::Id const&, Frame const& frame) override { m_log.Add(m_name, frame); }

private:
    Log& m_log;
    std::string const m_name;
};

QMetaObject::Connection ConnectSlot(Source& source, Log& log)
{
    return QObject::connect(
        &source, &Device::frameRead, &source, [&log](Device::Id const&, Frame const& frame) { log.Add("slot", frame); },
        Qt::DirectConnection);
}

} // namespace

TEST(DeviceListenerTest, ListenersHearEachFrameBeforeTheSignalsSlotsAndARemovedOneNoMore)
{
    Source source;
    Log log;
    Listener a(log, "a");
    Listener b(log, "b");
    ConnectSlot(source, log);
    EXPECT_TRUE(source.AddFrameListener(a));
    EXPECT_FALSE(source.AddFrameListener(a));
    EXPECT_TRUE(source.AddFrameListener(b));
    source.Tell(1);
    source.RemoveFrameListener(a);
    source.RemoveFrameListener(a); // gone already: nothing
    source.Tell(2);
    EXPECT_EQ(log.Heard(), (std::vector<std::string>{"a:1", "b:1", "slot:1", "b:2", "slot:2"}));

    // A slot takes the place a removal freed; beyond the most, none is added.
    std::vector<Listener> more(Device::MaxFrameListeners, Listener(log, "more"));
    for (unsigned int i = 0; i + 1 < Device::MaxFrameListeners; ++i)
        EXPECT_TRUE(source.AddFrameListener(more[i]));
    EXPECT_FALSE(source.AddFrameListener(more.back()));
}

// The signal is left out while no slot is connected; whichever way slots come
// and go, one connected hears every frame.
TEST(DeviceListenerTest, ASlotHearsEveryFrameWhicheverWayTheConnectionsChanged)
{
    Source source;
    Log log;
    source.Tell(1);
    QMetaObject::Connection const first = ConnectSlot(source, log);
    source.Tell(2);
    QObject::disconnect(first);
    source.Tell(3);
    ConnectSlot(source, log);
    ConnectSlot(source, log);
    source.Tell(4);
    // Every signal of every receiver at once: one notice, without a signal.
    QObject::disconnect(&source, nullptr, nullptr, nullptr);
    source.Tell(5);
    ConnectSlot(source, log);
    source.Tell(6);
    EXPECT_EQ(log.Heard(), (std::vector<std::string>{"slot:2", "slot:4", "slot:4", "slot:6"}));
}

// A removal returns only once a frame told to the listener on another thread
// has come back, and then the listener hears no more, while two other
// threads keep telling frames without a pause.
TEST(DeviceListenerTest, ARemovalWaitsForTheFrameBeingToldAndNotForFramesThatKeepComing)
{
    Source source;
    struct Holding final : Device::FrameListener {
        void FrameRead(Device::Id const&, Frame const&) override
        {
            if (calls.fetch_add(1) == 0) {
                entered.set_value();
                released.wait_for(5s);
                firstDone.store(true);
            }
        }
        std::atomic<int> calls{0};
        std::promise<void> entered;
        std::shared_future<void> released;
        std::atomic<bool> firstDone{false};
    } holding;
    std::promise<void> release;
    holding.released = release.get_future().share();
    ASSERT_TRUE(source.AddFrameListener(holding));

    std::thread first([&] { source.Tell(1); });
    ASSERT_EQ(holding.entered.get_future().wait_for(5s), std::future_status::ready);
    std::atomic<bool> stop{false};
    auto const telling = [&] {
        auto const until = std::chrono::steady_clock::now() + 10s;
        while (!stop.load() && std::chrono::steady_clock::now() < until)
            source.Tell(2);
    };
    std::thread streams[2] = {std::thread(telling), std::thread(telling)};
    std::promise<bool> removed;
    std::thread remover([&] {
        source.RemoveFrameListener(holding);
        removed.set_value(holding.firstDone.load());
    });
    std::future<bool> removal = removed.get_future();
    EXPECT_EQ(removal.wait_for(100ms), std::future_status::timeout);
    release.set_value();
    ASSERT_EQ(removal.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(removal.get());
    int const calls = holding.calls.load();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(holding.calls.load(), calls);
    stop.store(true);
    for (std::thread& t : streams)
        t.join();
    first.join();
    remover.join();
}
