#pragma once

#include "playback/vantor/timecode/timecode_frame_sink.h"
#include "playback/vantor/timecode/timecode_synth.h"

#include "system/qorlib/thread_safety.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <string>
#include <vector>

namespace synthtest {

// Time that moves only when the test moves it, and a sleeper whose sleeps
// end when that time reaches them: the synthesiser's thread runs exactly
// the steps the test allows. Release ends every sleep for good.
class VirtualTime final : public Os::MillisecondSource, public pb::Timecode::Sleeper {
public:
    explicit VirtualTime(std::uint64_t start) : m_now(start) {}

    Os::ClockMs Now() const override
    {
        qor::checked_lock const lock(m_mutex);
        return m_now;
    }
    void Sleep(std::uint32_t ms) const override
    {
        qor::checked_lock lock(m_mutex);
        m_sleeps.push_back(ms);
        WaitUntil(lock, m_now + ms);
    }
    void Pause() const override
    {
        qor::checked_lock lock(m_mutex);
        WaitUntil(lock, m_now + 1);
    }
    std::int64_t Nanoseconds() const override { return static_cast<std::int64_t>(Now()) * 1000000; }
    // Noted as the milliseconds it waits, rounded up.
    void SleepUntil(std::int64_t ns) const override
    {
        qor::checked_lock lock(m_mutex);
        auto const wake = static_cast<std::uint64_t>((ns + 999999) / 1000000);
        if (wake <= m_now)
            return;
        m_sleeps.push_back(static_cast<std::uint32_t>(wake - m_now));
        WaitUntil(lock, wake);
    }

    void Advance(std::uint64_t ms)
    {
        qor::checked_lock const lock(m_mutex);
        m_now += ms;
        if (m_now >= m_wake)
            m_blocked = false;
        m_changed.notify_all();
    }
    void Release()
    {
        qor::checked_lock const lock(m_mutex);
        m_released = true;
        m_blocked = false;
        m_changed.notify_all();
    }
    // Until the thread waits on this time, or `idle` holds; bounded.
    template <class Idle>
    bool WaitBlocked(Idle idle) const
    {
        auto const limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        qor::checked_lock lock(m_mutex);
        while (!m_blocked && std::chrono::steady_clock::now() < limit) {
            lock.unlock();
            if (idle())
                return true;
            lock.lock();
            m_changed.wait_for(lock.native(), std::chrono::milliseconds(1));
        }
        return m_blocked;
    }
    std::vector<std::uint32_t> Sleeps() const
    {
        qor::checked_lock const lock(m_mutex);
        return m_sleeps;
    }

private:
    void WaitUntil(qor::checked_lock& lock, std::uint64_t wake) const GUT_REQUIRES(m_mutex)
    {
        auto const limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        m_wake = wake;
        while (m_now < wake && !m_released && std::chrono::steady_clock::now() < limit) {
            m_blocked = true;
            m_changed.notify_all();
            m_changed.wait_for(lock.native(), std::chrono::milliseconds(50));
        }
        m_blocked = false;
    }

    mutable qor::checked_mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::uint64_t m_now GUT_GUARDED_BY(m_mutex);
    mutable std::uint64_t m_wake GUT_GUARDED_BY(m_mutex) = 0;
    mutable bool m_blocked GUT_GUARDED_BY(m_mutex) = false;
    bool m_released GUT_GUARDED_BY(m_mutex) = false;
    mutable std::vector<std::uint32_t> m_sleeps GUT_GUARDED_BY(m_mutex);
};

struct Emitted {
    pb::Timecode::Id id;
    std::string frame;
    bool synthesised = false;
    double interval = 0;
    std::uint32_t at = 0; // the test's time when it went out
    Hardware::TimecodeType type = Hardware::TimecodeTypeNone;
    Hardware::TimecodeFormat format = Hardware::TimecodeFormatInvalid;
};

// Every frame handed to it in place of the cuelists, with the time of the
// clock given.
class Recorder final : public pb::Timecode::FrameSink {
public:
    explicit Recorder(Os::MillisecondSource const& clock) : m_clock(clock) {}

    void HandleTimecode(pb::Timecode::Id const& id, pb::Timecode::Frame const& frame) const override
    {
        qor::checked_lock const lock(m_mutex);
        m_frames.push_back({id, frame.GetFrame().toString(), frame.IsSynthesized(), frame.GetInterval().Value(),
                            static_cast<std::uint32_t>(m_clock.Stamp()), frame.GetType(), frame.GetFormat()});
    }
    std::vector<Emitted> Frames() const
    {
        qor::checked_lock const lock(m_mutex);
        return m_frames;
    }
    std::size_t Count() const
    {
        qor::checked_lock const lock(m_mutex);
        return m_frames.size();
    }
    void Clear()
    {
        qor::checked_lock const lock(m_mutex);
        m_frames.clear();
    }

private:
    Os::MillisecondSource const& m_clock;
    mutable qor::checked_mutex m_mutex;
    mutable std::vector<Emitted> m_frames GUT_GUARDED_BY(m_mutex);
};

} // namespace synthtest
