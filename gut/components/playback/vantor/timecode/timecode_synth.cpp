/*
 * Bridges one timecode input over dropouts with a state machine shared by two threads. The input's
 * thread calls Input, which measures each frame under m_lock and emits it once the state is Watch.
 * The synthesiser's own thread runs Main: it sleeps through Learn, guards the next frame's
 * deadline in Watch, and makes frames itself in Synthesis. Good frames lead from Learn to Watch, a
 * bad or overdue one from Watch to Synthesis, and a finished count of made frames back to Learn.
 * Both threads send through Emit under m_emitLock, which is taken before m_lock.
 */
#include "playback/vantor/timecode/timecode_synth.h"

#include "playback/playback/transport/pb_timecode_data.h"

#include "system/os/osdeadline.h"
#include "system/os/ostime.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/text.h"

#include <cerrno>
#include <cmath>
#include <ctime>
#include <thread>

namespace pb::Timecode {

namespace {

// Built on first use, as are the two contexts below, so the parent context exists by then whatever
// order the program's static objects are set up in.
Os::Log::Context const& ProcessContext()
{
    static Os::Log::Context const context("Process", SynthLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& StateContext()
{
    static Os::Log::Context const context("State", SynthLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& EmitContext()
{
    static Os::Log::Context const context("Emit", SynthLogContext(), Os::Log::AllButDebug);
    return context;
}

constexpr std::int64_t NsPerSecond = 1000000000;

class RealSleeper final : public Sleeper {
public:
    void Sleep(std::uint32_t ms) const override { Os::Thread::Sleep(ms); }
    void Pause() const override { std::this_thread::yield(); }
    std::int64_t Nanoseconds() const override
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<std::int64_t>(now.tv_sec) * NsPerSecond + now.tv_nsec;
    }
    void SleepUntil(std::int64_t ns) const override
    {
        timespec const at{static_cast<time_t>(ns / NsPerSecond), static_cast<long>(ns % NsPerSecond)};
        // A signal may end the wait early. The deadline is absolute, so waiting again with the
        // same value does not lengthen it. The call returns its error code directly rather than
        // through errno.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
        }
    }
};

// Frame k of a synthesis goes out k intervals after the first: a late
// wake-up is made up by the next wait, so lateness never adds up and the
// learned rate holds. A wake-up later than a whole interval starts the grid
// again from itself instead of sending the frames it missed in a burst.
class FrameGrid {
public:
    FrameGrid(double intervalMs, std::int64_t first) : m_interval(intervalMs * 1e6), m_first(first) {}

    // The deadline of the next frame, asked at `now`, after this one went out.
    std::int64_t Next(std::int64_t now)
    {
        ++m_count;
        // Each deadline is multiplied out from the first frame rather than added to the last one,
        // so rounding does not build up: at 33333333.33 ns the deadlines are 33333333, 66666667
        // and 100000000.
        std::int64_t const next = At(m_count);
        if (now < next)
            return next;
        // With 40 ms frames from 0, asking for the second deadline (80) at 85 moves the grid's
        // start to 85 and returns 125. The count becomes 1 because that deadline is one interval
        // after the new start.
        m_first = now;
        m_count = 1;
        return At(1);
    }

private:
    std::int64_t At(std::uint64_t count) const
    {
        return m_first + std::llround(static_cast<double>(count) * m_interval);
    }

    double const m_interval; // nanoseconds
    std::int64_t m_first;
    std::uint64_t m_count = 0;
};

// Later across the wrap of the 32-bit millisecond clock.
bool IsAfter(std::uint32_t a, std::uint32_t b)
{
    // The unsigned difference is read as signed, so 5 is after 0xFFFFFFFB by 10. Equal stamps are
    // not after each other, and the two must lie less than 2^31 ms apart, about 24 days.
    return static_cast<std::int32_t>(a - b) > 0;
}

char const* StateName(Synth::State state)
{
    switch (state) {
    case Synth::Learn:
        return "Learn";
    case Synth::Watch:
        return "Watch";
    case Synth::Synthesis:
        return "Synthesis";
    }
    return "?";
}

// A frame interval far below the format's is no rhythm to keep: it would
// spin a core and flood the LAN.
double PacedInterval(double learned, Hardware::TimecodeFormat format)
{
    double const rate = Hardware::Timecode::toRate(format);
    double const nominal = 1000.0 / (rate > 0 ? rate : 30.0);
    // At 30 frames a second the nominal interval is 33.3 ms: a learned 20 is kept, while 10
    // becomes 33.3. An interval of 0, as left by a single frame when no free-wheel frames are
    // configured, also becomes the nominal one.
    return learned < nominal / 2 ? nominal : learned;
}

} // namespace

Os::Log::Context const& SynthLogContext()
{
    static Os::Log::Context const context("Synth", TimecodeLogContext(), Os::Log::AllButDebug);
    return context;
}

Sleeper const& ThreadSleeper()
{
    static RealSleeper const sleeper;
    return sleeper;
}

SynthEnvironment SynthEnvironment::Default()
{
    return {&Os::MonotonicClock(), &ThreadSleeper(), &DataTransceiver::Get(), &CuelistSink()};
}

Synth::Synth(Id const& id, SynthEnvironment const& environment)
    : m_id(id), m_clock(*environment.clock), m_sleeper(*environment.sleeper), m_lan(environment.lan),
      m_cuelists(*environment.cuelists)
{
    m_event.Create(false, nullptr, false);
}

Synth::~Synth()
{
    // The thread works on this object through a plain pointer, so it has to end before the members
    // go.
    Stop();
}

void Synth::Configure(Lumadex::TimecodeOptions const& options)
{
    Os::Key const key(m_lock);
    m_type = options.type;
    m_format = options.format;
    m_freeWheelFrames = options.nFreeWheelFrames;
    // For ever is the largest 32-bit count, which takes over four years to reach at 30 frames a
    // second.
    m_regenFrames = options.regenForever ? 0xFFFFFFFFu : options.nRegenFrames;
}

void Synth::Start()
{
    OS_LOG(SynthLogContext(), Os::Log::Debug, "Starting synth for timecode ID " << m_id);
    Os::Key const key(m_lock);
    if (m_run.load())
        return;
    // All of this is in place before the thread exists: with m_run still false Main would return
    // at once, and a signal left by an earlier Stop would wake Learn for nothing. A count of 0
    // makes the next input a first frame, and a last emit of 0 gives the first one sent an
    // interval of 0. An earlier DisableEmit is undone here.
    SetLearnState();
    m_inputCount = 0;
    m_emit.store(true);
    m_lastEmit.store(0);
    m_run.store(true);
    m_event.Reset();
    m_thread = std::make_unique<Os::Thread>(&Synth::Main, this, "Timecode Synth", Os::Thread::PriorityDefault);
}

void Synth::Stop()
{
    OS_LOG(SynthLogContext(), Os::Log::Debug, "Stopping synth for timecode ID " << m_id);
    std::unique_ptr<Os::Thread> thread;
    {
        Os::Key const key(m_lock);
        m_run.store(false);
        m_event.Set();
        // The thread is taken out under the lock but waited for outside it, since it may need
        // m_lock to finish its current step. A second Stop finds no thread to wait for.
        thread = std::move(m_thread);
    }
    thread.reset();
}

void Synth::Input(Os::TimeMs const& time, Hardware::Timecode::Frame const& frame)
{
    // Held over both the decision and the sending. Should the thread time out and begin Synthesis
    // between the two, its first made frame waits here until this one is out.
    Os::Key const emitting(m_emitLock);
    if (Process(time, frame))
        Emit(time, frame, false);
}

bool Synth::Process(Os::TimeMs const& time, Hardware::Timecode::Frame const& frame)
{
    Os::Key const key(m_lock);
    if (m_inputCount == 0) {
        OS_LOG(ProcessContext(), Os::Log::Debug,
               "Timecode ID " << m_id << " initial device frame " << frame << " processed at local time "
                              << Os::TimeVals(time));
        // The first frame only gives a starting point. Averages of 0 mean nothing is learned yet
        // and switch off the tests below for the second frame.
        m_lastFrame = frame;
        m_avgInterval = 0;
        m_avgDelta = 0;
        m_intervalLimit = 0;
        m_lastTime.store(time);
        HandleGoodFrame();
        return m_state.load() == Watch;
    }
    // Unsigned subtraction keeps this right across the clock's wrap: 5 less 0xFFFFFFF6 is 15 ms.
    double const interval = static_cast<std::uint32_t>(time) - m_lastTime.load();
    // The limit is a tenth of the mean: around 40 ms, a frame after 44 is still good and one after
    // 45 is bad.
    if (m_avgInterval != 0 && std::fabs(interval - m_avgInterval) > m_intervalLimit) {
        OS_LOG(ProcessContext(), Os::Log::Information,
               "Timecode ID " << m_id << " device frame " << frame << " at input count " << m_inputCount
                              << " exceeded averaged interval of " << Hardware::Timecode::Interval(m_avgInterval)
                              << "ms by " << Hardware::Timecode::Interval(interval - m_avgInterval)
                              << "ms, last valid frame was " << m_lastFrame);
        // The bad frame is not stored; the next one to arrive starts the measurement afresh. The
        // state is never Watch after this call, so the bad frame is not passed on.
        HandleBadFrame();
        return m_state.load() == Watch;
    }
    double const delta = frame.toIndex(m_format).Value() - m_lastFrame.toIndex(m_format).Value();
    // With a mean step of 1, a jump of 2 is out by 1 and counts as bad. A mean of 0 leaves the
    // step untested, which is also the case while the input repeats one frame.
    if (m_avgDelta != 0 && std::fabs(delta - m_avgDelta) > 0.5) {
        OS_LOG(ProcessContext(), Os::Log::Information,
               "Timecode ID " << m_id << " device frame " << frame << " at input count " << m_inputCount
                              << " exceeded averaged delta of " << Hardware::Timecode::Index(m_avgDelta) << " by "
                              << Hardware::Timecode::Index(delta - m_avgDelta) << " frames, last valid frame was "
                              << m_lastFrame);
        HandleBadFrame();
        return m_state.load() == Watch;
    }
    // The count of earlier frames equals the number of intervals including this one. Intervals of
    // 40 and then 42 give means of 40 (n = 1) and 41 (n = 2), and a limit of 4.1.
    double const n = m_inputCount;
    m_lastFrame = frame;
    m_lastTime.store(time);
    m_avgInterval = ((n - 1) * m_avgInterval + interval) / n;
    m_avgDelta = ((n - 1) * m_avgDelta + delta) / n;
    m_intervalLimit = m_avgInterval / 10;
    OS_LOG(ProcessContext(), Os::Log::Debug,
           "Timecode ID " << m_id << " device frame " << frame << " at input count " << m_inputCount
                          << " processed at local time " << Os::TimeVals(time) << " with interval of "
                          << Hardware::Timecode::Interval(interval) << ", delta of " << Hardware::Timecode::Index(delta)
                          << ", average interval is " << Hardware::Timecode::Interval(m_avgInterval)
                          << ", average delta is " << Hardware::Timecode::Index(m_avgDelta) << ", interval limit is "
                          << Hardware::Timecode::Interval(m_intervalLimit));
    HandleGoodFrame();
    return m_state.load() == Watch;
}

void Synth::HandleGoodFrame()
{
    ++m_inputCount;
    // N intervals need N + 1 frames: with 10 free-wheel frames, the eleventh good one turns Learn
    // into Watch and is itself the first passed on. Frames counted during Synthesis do not end it,
    // but they do count towards Watch once Learn is back.
    if (m_inputCount >= m_freeWheelFrames + 1u && m_state.load() == Learn)
        SetWatchState();
}

void Synth::HandleBadFrame()
{
    // In Learn and Synthesis this only restarts the measurement. The averages stay, because
    // SetSynthState still copies them.
    m_inputCount = 0;
    if (m_state.load() == Watch)
        SetSynthState();
}

void Synth::SetLearnState()
{
    OS_LOG(StateContext(), Os::Log::Debug, "Setting Learn state for timecode ID " << m_id);
    m_state.store(Learn);
}

void Synth::SetWatchState()
{
    OS_LOG(StateContext(), Os::Log::Debug, "Setting Watch state for timecode ID " << m_id);
    m_state.store(Watch);
    m_event.Set();
}

void Synth::SetSynthState()
{
    OS_LOG(StateContext(), Os::Log::Debug, "Setting Synthesis state for timecode ID " << m_id);
    // Copies are needed because input arriving during Synthesis overwrites the averages and the
    // last frame with a new measurement.
    m_synthInterval = m_avgInterval;
    m_synthDelta = m_avgDelta;
    m_synthFrame = m_lastFrame;
    m_state.store(Synthesis);
}

unsigned int Synth::Main(void* args)
{
    Trap(!args);
    Synth& synth = *static_cast<Synth*>(args);
    // Each of the three returns at once when the state is not its own, so a state that came and
    // went before the thread woke is simply passed over.
    while (synth.m_run.load()) {
        synth.RunLearnState();
        synth.RunWatchState();
        synth.RunSynthState();
    }
    return 0;
}

void Synth::RunLearnState()
{
    OS_LOG(StateContext(), Os::Log::Debug, "Timecode ID " << m_id << " entering " << StateName(Learn) << " state");
    while (InState(Learn)) {
        m_event.Wait(Os::Infinite);
        // Whoever sets the event stores the new state or clears m_run first, so a signal wiped by
        // this reset is still noticed by the loop's test.
        m_event.Reset();
    }
    OS_LOG(StateContext(), Os::Log::Debug, "Timecode ID " << m_id << " exiting " << StateName(Learn) << " state");
}

void Synth::RunWatchState()
{
    OS_LOG(StateContext(), Os::Log::Debug, "Timecode ID " << m_id << " entering " << StateName(Watch) << " state");
    // One pass for each deadline, which is reckoned anew from the latest good frame. A mean of 40
    // with a limit of 4 allows 44 ms.
    while (InState(Watch)) {
        std::uint32_t t0 = 0;
        std::uint32_t deadline = 0;
        {
            Os::Key const key(m_lock);
            t0 = m_lastTime.load();
            auto const allowed = static_cast<std::int64_t>(std::floor(m_avgInterval + m_intervalLimit + 0.5));
            deadline = t0 + static_cast<std::uint32_t>(allowed);
        }
        std::uint32_t const now = m_clock.Stamp();
        // Sleeps to 1 ms before the deadline and polls the rest, for a closer hit than one long
        // sleep: at 1004 with a deadline of 1044 it sleeps 39 ms.
        if (IsAfter(deadline, now + 1))
            m_sleeper.Sleep(deadline - now - 1);
        while (InState(Watch)) {
            // Tested before the deadline, so that a thread woken late does not report a dropout
            // when the frame did arrive.
            if (IsAfter(m_lastTime.load(), t0))
                break;
            if (!IsAfter(deadline, m_clock.Stamp())) {
                Os::Key const key(m_lock);
                OS_LOG(SynthLogContext(), Os::Log::Information,
                       "Timecode ID " << m_id << " at input count " << m_inputCount
                                      << " exceeded Watch state interval of " << (deadline - t0)
                                      << "ms, last valid frame was " << m_lastFrame);
                // This looks at the state again under the lock, so if a bad input frame has
                // already begun Synthesis, the values copied for it are not overwritten.
                HandleBadFrame();
                break;
            }
            m_sleeper.Pause();
        }
    }
    OS_LOG(StateContext(), Os::Log::Debug, "Timecode ID " << m_id << " exiting " << StateName(Watch) << " state");
}

void Synth::RunSynthState()
{
    OS_LOG(StateContext(), Os::Log::Debug, "Timecode ID " << m_id << " entering " << StateName(Synthesis) << " state");
    if (InState(Synthesis)) {
        Hardware::Timecode::Frame frame;
        double delta = 0;
        Hardware::TimecodeFormat format = Hardware::TimecodeFormatSmpte30;
        double interval = 0;
        {
            Os::Key const key(m_lock);
            frame = m_synthFrame;
            delta = m_synthDelta;
            format = m_format;
            interval = PacedInterval(m_synthInterval, format);
        }
        OS_LOG(SynthLogContext(), Os::Log::Debug,
               "Timecode ID " << m_id << " synthesis initiated with interval of "
                              << Hardware::Timecode::Interval(interval) << "ms, delta of "
                              << Hardware::Timecode::Index(delta) << ", and initial frame " << frame);
        // The grid starts now because the first made frame goes out without a wait: it is already
        // overdue.
        FrameGrid grid(interval, m_sleeper.Nanoseconds());
        std::uint32_t n = 0;
        while (InState(Synthesis)) {
            // Stepping before sending makes the first frame the last good one plus the learned
            // step, not a repeat of it.
            frame.add(Hardware::Timecode::Index(delta), format);
            {
                Os::Key const emitting(m_emitLock);
                Emit(m_clock.Stamp(), frame, true);
            }
            ++n;
            std::uint32_t regenFrames = 0;
            {
                Os::Key const key(m_lock);
                regenFrames = m_regenFrames;
            }
            // Tested after sending, so a count of 30 sends 30 frames and a count of 0 still sends
            // one. The limit is read again for each frame and follows Configure.
            if (n >= regenFrames) {
                SetLearnState();
                break;
            }
            m_sleeper.SleepUntil(grid.Next(m_sleeper.Nanoseconds()));
        }
    }
    OS_LOG(StateContext(), Os::Log::Debug, "Timecode ID " << m_id << " exiting " << StateName(Synthesis) << " state");
}

void Synth::Emit(Os::TimeMs const& time, Hardware::Timecode::Frame const& frame, bool synthesised)
{
    if (!m_emit.load())
        return;
    // The interval runs between frames actually sent, from the input or made here. Disabled emits
    // return before this, so the first frame after a pause carries the whole pause as its
    // interval.
    std::uint32_t const last = m_lastEmit.exchange(time);
    Hardware::Timecode::Interval const interval(
        last == 0 ? 0.0 : static_cast<double>(static_cast<std::uint32_t>(time) - last));
    Hardware::TimecodeType type = Hardware::TimecodeTypeNone;
    Hardware::TimecodeFormat format = Hardware::TimecodeFormatSmpte30;
    {
        // Held only for the copies; the cuelists and the LAN are called without m_lock, though
        // still one frame at a time under m_emitLock.
        Os::Key const key(m_lock);
        type = m_type;
        format = m_format;
    }
    Frame const timecode(frame, type, format, interval, synthesised);
    m_cuelists.HandleTimecode(m_id, timecode);
    if (m_lan != nullptr)
        m_lan->SendFrame(m_id, timecode);
    OS_LOG(EmitContext(), Os::Log::Debug, "Emitted frame " << timecode << " for timecode ID " << m_id);
}

} // namespace pb::Timecode
