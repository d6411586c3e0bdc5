/*
 * Runs simulated clocks, one _SimInstance per number, each counting frames on its own thread once
 * started. The DeviceSim calls look an instance up by number and pass the call on, and the setters
 * change its state under the instance's lock. The thread's loop copies that state under the same
 * lock, emits the frame with the lock free, then waits out the frame interval on an event that a
 * stop, or a new rate for an idle clock, sets early.
 */
#include "hardware/hardware/timecode/timecode_device_sim.h"

#include "hardware/hardware/timecode/interval_calc.h"
#include "system/os/oscriticalsection.h"
#include "system/os/osdeadline.h"
#include "system/os/osevent.h"
#include "system/os/oslock.h"
#include "system/os/osthread.h"
#include "system/qorlib/globals.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace Hardware::Timecode {

// One simulated clock. Its lock guards rate, format, position and the
// enabled flag against its thread.
class _SimInstance {
public:
    _SimInstance(DeviceSim& owner, std::uint32_t n) : m_id{&owner, n} { m_wake.Create(false, nullptr, true); }
    // Stop has to run here: members are destroyed in reverse order, so m_wake and m_lock would
    // otherwise go before m_thread while the loop still uses them.
    ~_SimInstance() { Stop(); }

    void Start()
    {
        if (m_started.load())
            return;
        m_thread.reset();
        // Set before the thread exists, since Loop ends as soon as it reads false. The position is
        // a member, so a restarted clock goes on from where it stopped.
        m_started.store(true);
        m_thread = std::make_unique<Os::Thread>(&_SimInstance::Run, this, "Timecode Simulator");
    }

    void Stop()
    {
        // The flag falls before the event is set, so that the woken loop reads false and ends; the
        // reset then waits for the thread.
        m_started.store(false);
        m_wake.Set();
        m_thread.reset();
    }

    bool IsStarted() const { return m_started.load(); }

    void SetEnabled(bool enabled)
    {
        Os::Key key(m_lock);
        m_enabled = enabled;
        WakeIfIdle();
    }

    bool IsEnabled() const
    {
        Os::Key key(m_lock);
        return m_enabled;
    }

    void SetFormat(TimecodeFormat format)
    {
        Os::Key key(m_lock);
        m_position = Frame(Index(m_position), Pace(toRate(m_format))).toIndex(Pace(toRate(format))).Value();
        m_format = format;
        SetRateLocked(toRate(format));
    }

    void SetRate(double rate)
    {
        Os::Key key(m_lock);
        // Index to timecode at the old pace, then back to an index at the new one: position 50 at
        // rate 25 reads 2 seconds, which is position 60 at rate 30.
        m_position = Frame(Index(m_position), Pace(m_rate)).toIndex(Pace(rate)).Value();
        m_format = toFormat(rate);
        SetRateLocked(rate);
    }

    void Jump(Frame const& frame)
    {
        Os::Key key(m_lock);
        m_position = frame.toIndex(Pace(m_rate)).Value();
    }

    TimecodeFormat GetFormat() const
    {
        Os::Key key(m_lock);
        return m_format;
    }

    double GetRate() const
    {
        Os::Key key(m_lock);
        return m_rate;
    }

private:
    // A negative rate counts down at the pace of its size.
    static double Pace(double rate) { return std::fabs(rate); }

    // The caller holds m_lock. Only a clock at rate 0 needs the wake: any other is within one
    // frame interval of its next pass, where the loop reads the new rate.
    void SetRateLocked(double rate)
    {
        bool const wasIdle = m_rate == 0;
        m_rate = rate;
        if (wasIdle)
            m_wake.Set();
    }

    // A thread at rate 0 has nothing to count and waits for a change.
    void WakeIfIdle()
    {
        if (m_rate == 0)
            m_wake.Set();
    }

    static unsigned int Run(void* argument)
    {
        Trap(!argument);
        static_cast<_SimInstance*>(argument)->Loop();
        return 0;
    }

    void Loop()
    {
        IntervalCalc calc{Interval(0)};
        double previousRate = 0;
        while (m_started.load()) {
            bool enabled;
            double rate;
            Frame frame;
            {
                Os::Key key(m_lock);
                enabled = m_enabled;
                rate = m_rate;
                if (rate != previousRate) {
                    calc.SetInterval(toInterval(Pace(rate)));
                    previousRate = rate;
                }
                // The frame is taken before the step, so position 50 is itself delivered; rate 25
                // then leaves 51, rate -25 leaves 49. A disabled clock steps too and runs on
                // silently.
                frame.fromIndex(Index(m_position), Pace(rate));
                m_position += rate > 0 ? 1 : rate < 0 ? -1 : 0;
            }
            // Told with the lock free, so that a slow listener does not hold up the thread that
            // sets or reads this clock.
            if (enabled)
                static_cast<DeviceSim*>(m_id.device)->emitFrameRead(m_id, frame);
            // At rate 0 the interval is endless: wait for a rate, or for Stop.
            m_wake.Wait(rate == 0 ? Os::Infinite : static_cast<millisecs>(std::max(0, calc.GetMillisecs())));
        }
    }

    Device::Id const m_id;
    std::atomic<bool> m_started{false};
    bool m_enabled = true;
    double m_rate = 0;
    TimecodeFormat m_format = TimecodeFormatInvalid;
    double m_position = 0;
    std::unique_ptr<Os::Thread> m_thread;
    Os::CriticalSection m_lock;
    // Ends a wait early: Stop, or a change that ends the wait at rate 0.
    Os::Event m_wake;
};

DeviceSim::DeviceSim(QObject* parent) : Device(TimecodeTypeSimulated, parent) {}

DeviceSim::~DeviceSim()
{
    Disable();
    // The threads end here, while the source they emit through is still whole. No deviceRemoved is
    // sent for these instances.
    m_instances.clear();
}

bool DeviceSim::Enable()
{
    for (auto& [n, instance] : m_instances)
        instance->SetEnabled(true);
    return true;
}

bool DeviceSim::Disable()
{
    for (auto& [n, instance] : m_instances)
        instance->SetEnabled(false);
    return true;
}

bool DeviceSim::IsEnabled() const
{
    for (auto const& [n, instance] : m_instances)
        if (instance->IsEnabled())
            return true;
    return false;
}

bool DeviceSim::IsActive() const
{
    for (auto const& [n, instance] : m_instances)
        if (instance->IsStarted())
            return true;
    return false;
}

void DeviceSim::Create(std::uint32_t n)
{
    if (m_instances.count(n))
        return;
    m_instances.emplace(n, std::make_unique<_SimInstance>(*this, n));
    // Announced once it is in the map, so a slot connected directly can already start or set it by
    // number.
    emitDeviceAdded({this, n});
}

void DeviceSim::Destroy(std::uint32_t n)
{
    // Erasing ends the instance's thread first, so no frame of this number is emitted after its
    // deviceRemoved.
    m_instances.erase(n);
    emitDeviceRemoved({this, n});
}

_SimInstance* DeviceSim::Find(std::uint32_t n) const
{
    auto const found = m_instances.find(n);
    return found == m_instances.end() ? nullptr : found->second.get();
}

bool DeviceSim::Start(std::uint32_t n)
{
    _SimInstance* const instance = Find(n);
    if (instance)
        instance->Start();
    // True says only that the number exists: starting a clock that already runs also answers true.
    return instance;
}

bool DeviceSim::Stop(std::uint32_t n)
{
    _SimInstance* const instance = Find(n);
    if (instance)
        instance->Stop();
    return instance;
}

bool DeviceSim::Enable(std::uint32_t n)
{
    _SimInstance* const instance = Find(n);
    if (instance)
        instance->SetEnabled(true);
    return instance;
}

bool DeviceSim::Disable(std::uint32_t n)
{
    _SimInstance* const instance = Find(n);
    if (instance)
        instance->SetEnabled(false);
    return instance;
}

bool DeviceSim::IsStarted(std::uint32_t n) const
{
    _SimInstance* const instance = Find(n);
    return instance && instance->IsStarted();
}

bool DeviceSim::IsEnabled(std::uint32_t n) const
{
    _SimInstance* const instance = Find(n);
    return instance && instance->IsEnabled();
}

bool DeviceSim::SetFormat(std::uint32_t n, TimecodeFormat format)
{
    _SimInstance* const instance = Find(n);
    if (instance)
        instance->SetFormat(format);
    return instance;
}

bool DeviceSim::SetRate(std::uint32_t n, double rate)
{
    _SimInstance* const instance = Find(n);
    if (instance)
        instance->SetRate(rate);
    return instance;
}

bool DeviceSim::Jump(std::uint32_t n, Frame const& frame)
{
    _SimInstance* const instance = Find(n);
    if (instance)
        instance->Jump(frame);
    return instance;
}

// An unknown number answers as a new instance does, with Invalid; GetInstances tells the two
// apart.
TimecodeFormat DeviceSim::GetFormat(std::uint32_t n) const
{
    _SimInstance* const instance = Find(n);
    return instance ? instance->GetFormat() : TimecodeFormatInvalid;
}

double DeviceSim::GetRate(std::uint32_t n) const
{
    _SimInstance* const instance = Find(n);
    return instance ? instance->GetRate() : 0;
}

std::vector<std::uint32_t> DeviceSim::GetInstances() const
{
    std::vector<std::uint32_t> numbers;
    for (auto const& [n, instance] : m_instances)
        numbers.push_back(n);
    return numbers;
}

} // namespace Hardware::Timecode
