/*
 * Runs playback frames back to back on one thread until told to stop. Each pass reads the network
 * clock and the refresh period, lets AlignFrame choose a frame time and a length, turns the length
 * into a deadline on the local clock and hands both to the refresh and idle hooks. The stop flag
 * is looked at between frames only, so a stop takes effect once the current frame returns. The
 * period is held by PlaybackAPI and read anew for each frame, so a rate change needs no restart.
 */
#include "programs/rx5k/engine/OutputThread.h"

#include "lightinglayer/lumadex/library/lumadex_output_box.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "parlo/stack/citp_stack.h"
#include "playback/merrow/api/PlaybackAPI.h"
#include "playback/merrow/engine_clock.h"
#include "playback/merrow/frame_scheduling.h"
#include "playback/merrow/refresh_period.h"
#include "programs/rx5k/settings/NodeSettings.h"
#include "system/os/osthread.h"
#include "system/os/oswatchdog.h"

#include <atomic>
#include <memory>

namespace {

std::atomic<bool> s_stop{false};
std::unique_ptr<Os::Thread> s_thread;
// The output thread reads this in each frame without a lock.
OutputFrameWork s_work = DefaultOutputFrameWork();

} // namespace

FrameSlot AlignFrame(Os::TimeMs now, std::uint32_t period)
{
    std::uint32_t const p = period == 0 ? 1 : period;
    std::uint32_t const t = now;
    std::uint32_t const r = t % p;
    if (r == 0)
        return {now, p, 0};
    // 1015 with a period of 40 gives r = 15: back to 1000, with 25 ms left. 1030 gives r = 30: on
    // to 1040, lasting 10 + 40 = 50 ms.
    if (r < p / 2)
        return {Os::TimeMs(t - r), p - r, -static_cast<std::int32_t>(r)};
    return {Os::TimeMs(t + (p - r)), 2 * p - r, static_cast<std::int32_t>(p - r)};
}

bool SetOutputRefreshRate(unsigned int rate, Os::Log::Context const& context)
{
    // A rate of 0 would divide by zero below, and one above 1000 would give a period of 0 by
    // integer division.
    if (rate == 0 || rate > 1000) {
        OS_LOG(context, Os::Log::Warning,
               "Refresh rate " << rate << " Hz refused, the period stays " << PlaybackAPI::GetRefreshPeriodMs()
                               << "ms");
        return false;
    }
    PlaybackAPI::SetRefreshPeriodMs(1000 / rate);
    return true;
}

OutputFrameWork DefaultOutputFrameWork()
{
    return {&PlaybackAPI::MainRefresh, &PlaybackAPI::DoIdleTime};
}

void SetOutputFrameWork(OutputFrameWork const& work)
{
    s_work = work;
}

FrameSlot RunOutputFrame()
{
    FrameSlot const slot = AlignFrame(pb::EngineNetworkMs(), PlaybackAPI::GetRefreshPeriodMs());
    if (slot.adjustMs < 0)
        OS_LOG(NodeAppLogContext(), Os::Log::Debug, "Refresh adjust -" << -slot.adjustMs << "ms");
    else if (slot.adjustMs > 0)
        OS_LOG(NodeAppLogContext(), Os::Log::Debug, "Refresh adjust " << slot.adjustMs << "ms");
    // The two clocks may show different times, so only the length is carried over: a 25 ms frame
    // begun at local 5000 has to end at 5025.
    Os::TimeMs const deadline = pb::EngineLocalMs() + slot.length;
    s_work.refresh(slot.frameTime, deadline);
    s_work.idle(deadline);
    Os::Watchdog::Update();
    return slot;
}

unsigned int PlaybackEngineMain(void*)
{
    // Started at the ordinary priority; a frame that starts late on a loaded
    // node is a late DMX frame.
    pb::RequestFrameScheduling();
    if (qor::counted_ref<Lumadex::LogicalNodeArray> const array = Lumadex::LogicalNodeArray::GetArray()) {
        Comm::ConstObjectRef<Lumadex::OutputBox> const box(array->GetMyNode());
        if (box) {
            SetOutputRefreshRate(box->GetRefreshRate(), NodeAppLogContext());
            CITP::citp_stack::Get().setEnabled(box->GetCITPEnabled());
        }
    }
    OS_LOG(NodeAppLogContext(), Os::Log::Information,
           "Initial DMX output rate set to " << 1000 / std::max<std::uint32_t>(PlaybackAPI::GetRefreshPeriodMs(), 1)
                                             << "Hz");
    Os::Watchdog::RegisterThread();
    while (!s_stop.load(std::memory_order_acquire))
        RunOutputFrame();
    Os::Watchdog::UnregisterThread();
    return 0;
}

void StartOutputThread()
{
    s_thread.reset();
    // Cleared before the thread exists; after an earlier stop the new loop would otherwise end
    // without running a frame.
    s_stop.store(false, std::memory_order_release);
    s_thread = std::make_unique<Os::Thread>(&PlaybackEngineMain, nullptr, "PlaybackEngine");
}

void StopOutputThread()
{
    s_stop.store(true, std::memory_order_release);
    PlaybackAPI::Interrupt();
    s_thread.reset();
}

bool IsOutputThreadRunning()
{
    return s_thread != nullptr;
}
