#pragma once

#include "playback/playback/transport/pb_timecode.h"
#include "playback/vantor/timecode/timecode_frame_sink.h"

#include "hardware/hardware/timecode/timecode.h"
#include "lightinglayer/lumadex/network/lumadex_timecode_options.h"
#include "system/os/osclock.h"
#include "system/os/oscriticalsection.h"
#include "system/os/osevent.h"
#include "system/os/oslog.h"
#include "system/os/osthread.h"
#include "system/qorlib/counted_ref.h"
#include "system/qorlib/thread_safety.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace pb::Timecode {

class DataTransceiver;

// "PB.Timecode.Synth", everything but Debug, with "Process", "State" and "Emit".
Os::Log::Context const& SynthLogContext();

// How the synthesiser's thread waits. Synthesis paces on deadlines of the
// sleeper's own monotonic nanoseconds, the same clock as the millisecond
// source given beside it: a late wake-up then shortens the next wait
// instead of moving every later frame.
class Sleeper {
public:
    virtual void Sleep(std::uint32_t ms) const = 0;
    // Between two polls of the clock in the last millisecond before a deadline.
    virtual void Pause() const = 0;
    virtual std::int64_t Nanoseconds() const = 0;
    // Returns at once for a deadline already past.
    virtual void SleepUntil(std::int64_t ns) const = 0;

protected:
    ~Sleeper() = default;
};

// The calling thread sleeps on CLOCK_MONOTONIC; a pause yields the core.
Sleeper const& ThreadSleeper();

// What a synthesiser reads the time from, waits with and sends to. The
// sources outlive every synthesiser given them.
struct SynthEnvironment {
    Os::MillisecondSource const* clock = nullptr;
    Sleeper const* sleeper = nullptr;
    // Null: frames stay on this machine.
    DataTransceiver const* lan = nullptr;
    FrameSink const* cuelists = &CuelistSink();

    // The monotonic clock, the thread's sleep, the process's transceiver
    // and the cuelists.
    static SynthEnvironment Default();
};

// Stands between one timecode input and the rest of the system: it learns
// the input's rhythm (mean interval and mean step between good frames),
// passes steady frames on, and bridges a dropout or an out-of-rhythm frame
// with frames of its own at the learned rhythm, for a configured count or
// for ever, then learns again. Frames go to the cuelists and the LAN.
class Synth : public qor::counter {
public:
    enum State : std::uint32_t {
        Learn = 0,
        Watch = 1,
        Synthesis = 2
    };

    explicit Synth(Id const& id, SynthEnvironment const& environment = SynthEnvironment::Default());
    // Stops the thread.
    ~Synth() override;
    Synth(Synth const&) = delete;
    Synth& operator=(Synth const&) = delete;

    // Takes effect at each value's next use, also while running.
    void Configure(Lumadex::TimecodeOptions const& options);
    // Starts in Learn on a thread of its own; a running synthesiser is left alone.
    void Start();
    // Waits for the thread: at once in Learn, by the deadline in Watch, after
    // the current interval in Synthesis.
    void Stop();
    // One frame read from the input, stamped with the local time on arrival.
    void Input(Os::TimeMs const& time, Hardware::Timecode::Frame const& frame);
    // While disabled the states run on, but nothing is emitted.
    void EnableEmit() { m_emit.store(true); }
    void DisableEmit() { m_emit.store(false); }

    Id const& GetId() const { return m_id; }
    State GetState() const { return static_cast<State>(m_state.load()); }
    bool IsRunning() const { return m_run.load(); }
    bool IsEmitting() const { return m_emit.load(); }

private:
    static unsigned int Main(void* args);

    // True when the frame is to be passed on: the state after it is Watch.
    bool Process(Os::TimeMs const& time, Hardware::Timecode::Frame const& frame);
    void Emit(Os::TimeMs const& time, Hardware::Timecode::Frame const& frame, bool synthesised)
        GUT_REQUIRES(m_emitLock);
    void HandleGoodFrame() GUT_REQUIRES(m_lock);
    void HandleBadFrame() GUT_REQUIRES(m_lock);
    void SetLearnState();
    void SetWatchState();
    void SetSynthState() GUT_REQUIRES(m_lock);
    void RunLearnState();
    void RunWatchState();
    void RunSynthState();
    bool InState(State state) const { return m_run.load() && m_state.load() == state; }

    Id const m_id;
    Os::MillisecondSource const& m_clock;
    Sleeper const& m_sleeper;
    DataTransceiver const* const m_lan;
    FrameSink const& m_cuelists;
    // Recursive; a leaf: never held while emitting, sleeping or joining.
    mutable Os::CriticalSection m_lock;
    std::atomic<bool> m_run{false};
    std::atomic<bool> m_emit{true};
    Hardware::TimecodeType m_type GUT_GUARDED_BY(m_lock) = Hardware::TimecodeTypeNone;
    Hardware::TimecodeFormat m_format GUT_GUARDED_BY(m_lock) = Hardware::TimecodeFormatSmpte30;
    std::atomic<std::uint32_t> m_state{Learn};
    std::uint32_t m_inputCount GUT_GUARDED_BY(m_lock) = 0;
    Hardware::Timecode::Frame m_lastFrame GUT_GUARDED_BY(m_lock);
    Hardware::Timecode::Frame m_synthFrame GUT_GUARDED_BY(m_lock);
    double m_avgInterval GUT_GUARDED_BY(m_lock) = 0;
    double m_synthInterval GUT_GUARDED_BY(m_lock) = 0;
    double m_avgDelta GUT_GUARDED_BY(m_lock) = 0;
    double m_synthDelta GUT_GUARDED_BY(m_lock) = 0;
    // Written under the lock, polled without it.
    std::atomic<std::uint32_t> m_lastTime{0};
    double m_intervalLimit GUT_GUARDED_BY(m_lock) = 0;
    std::uint32_t m_freeWheelFrames GUT_GUARDED_BY(m_lock) = 10;
    std::uint32_t m_regenFrames GUT_GUARDED_BY(m_lock) = 30;
    Os::Event m_event;
    // Emits come from the input's thread in Watch and this thread in Synthesis;
    // the frame that ends a Watch goes out before the first one made from it.
    // Taken before m_lock.
    mutable Os::CriticalSection m_emitLock;
    std::atomic<std::uint32_t> m_lastEmit{0};
    std::unique_ptr<Os::Thread> m_thread GUT_GUARDED_BY(m_lock);
};

using SynthRef = qor::counted_ref<Synth>;

} // namespace pb::Timecode
