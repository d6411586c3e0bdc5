#include "playback/playback/pb_ccontroller.h"

#include "system/application/gutapplication.h"
#include "system/os/osclock.h"
#include "system/os/oslock.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/text.h"

#include <algorithm>
#include <atomic>

namespace {

// Each gate call reaches its log context, segment and id check inlined: the
// exported names are calls through the library's link table.
[[gnu::always_inline]] inline Os::Log::Context const& LogContext()
{
    static Os::Log::Context const context("CController", Os::Log::AllButDebug);
    return context;
}

// For the Debug lines of a value passed or read: tested first, so that the
// log's own test and its severity's place on the stack are set up only for
// a line that is wanted.
[[gnu::always_inline]] inline bool DebugLogged()
{
    return LogContext().IsEnabled(Os::Log::Debug);
}

} // namespace

namespace pb {

Os::Log::Context const& CControllerLogContext()
{
    return LogContext();
}

} // namespace pb

namespace {

constexpr unsigned int SurfaceSlots = 11;

// Every passed value is stamped: the tick-resolution clock keeps the stamp
// cheap, and the gates' windows are a second or two long.
Os::TimeMs WallClock()
{
    return Os::TimeMs(static_cast<std::uint32_t>(Os::CoarseWallMs()));
}

std::atomic<CController::Clock> gatesClock{&WallClock};
// The process's segment, made on first use under the name prefix then in
// force, and kept until the process ends unless a test disconnects it.
std::atomic<Os::SharedMemoryPtr<CControllerGates>*> currentSegment{nullptr};
qor::checked_mutex segmentLock; // a leaf
// Set by the initialiser, so that Initialise knows whether it ran here.
thread_local bool initialiserRan = false;

[[gnu::always_inline]] inline std::uint32_t NowMs()
{
    CController::Clock const clock = gatesClock.load();
    // Read in place unless a test set its own: the calls through the
    // pointer and the clock's source were a tenth of a gate call.
    if (clock == &WallClock)
        return static_cast<std::uint32_t>(Os::CoarseWallMs());
    return static_cast<std::uint32_t>(clock());
}

unsigned int Distance(unsigned int a, unsigned int b)
{
    return a > b ? a - b : b - a;
}

[[gnu::noinline]] void RefuseFader(CControllerType type, unsigned int index)
{
    if (type != CControllerFader) {
        OS_LOG(LogContext(), Os::Log::Warning,
               "CController: refused controller type " << static_cast<unsigned int>(type) << " for a fader");
        return;
    }
    qor::text_base<char> id;
    id.add_hex(index, 4);
    OS_LOG(LogContext(), Os::Log::Warning,
           "CController: refused fader id 0x" << id << " (surface 1 to 15, fader code 2 to 12)");
}

// Surface 1 to 15, fader code 2 to 12; anything else is logged and refused.
[[gnu::always_inline]] inline bool FaderSlot(CControllerType type, unsigned int index, unsigned int& slot)
{
    // Unsigned differences, so that each range is one comparison; a surface
    // of 1 to 15 also bounds the id to 16 bits.
    unsigned int const surface = index >> 12;
    unsigned int const code = index & 0xFFF;
    if (type != CControllerFader || surface - 1 > 14 || code - 2 > 10) {
        RefuseFader(type, index);
        return false;
    }
    slot = (surface - 1) * SurfaceSlots + (code - 2);
    return true;
}

// A wheel's index, below Slots; anything else is logged and refused.
[[gnu::always_inline]] inline bool WheelSlot(unsigned int index)
{
    if (index < CControllerGates::Slots)
        return true;
    OS_LOG(LogContext(), Os::Log::Warning, "CController: refused wheel index " << index);
    return false;
}

[[gnu::always_inline]] inline Os::SharedMemoryPtr<CControllerGates>& Segment()
{
    if (Os::SharedMemoryPtr<CControllerGates>* const segment = currentSegment.load(std::memory_order_acquire))
        return *segment;
    return CControllerGates::ptr();
}

[[gnu::cold, gnu::noinline]] void RefuseUnconnected()
{
    OS_LOG(LogContext(), Os::Log::Error, "CController: the gates are not connected");
}

// The lock of the segment, held for a whole call; nothing when this process
// has not connected, so that a call before Initialise is refused, not a crash.
class GatesCall {
public:
    GatesCall() : m_segment(Segment()), m_gates(m_segment.Get())
    {
        if (m_gates)
            m_segment.Lock();
        else
            RefuseUnconnected();
    }
    ~GatesCall()
    {
        if (m_gates)
            m_segment.Unlock();
    }
    GatesCall(GatesCall const&) = delete;
    GatesCall& operator=(GatesCall const&) = delete;

    CControllerGates* operator->() const { return m_gates; }
    explicit operator bool() const { return m_gates != nullptr; }

private:
    Os::SharedMemoryPtr<CControllerGates>& m_segment;
    CControllerGates* m_gates;
};

} // namespace

Os::SharedMemoryPtr<CControllerGates>& CControllerGates::ptr()
{
    if (Os::SharedMemoryPtr<CControllerGates>* const segment = currentSegment.load(std::memory_order_acquire))
        return *segment;
    qor::checked_lock const hold(segmentLock);
    if (!currentSegment.load(std::memory_order_relaxed))
        currentSegment.store(new Os::SharedMemoryPtr<CControllerGates>(L"CCONTROLLER_GATES"),
                             std::memory_order_release);
    return *currentSegment.load(std::memory_order_relaxed);
}

CControllerGates::CControllerGates(bool attached)
{
    initialiserRan = true;
    OS_LOG(LogContext(), Os::Log::Information, "CControllerGates: " << (attached ? "Connecting" : "Initializing"));
    if (attached)
        return;
    std::uint32_t const now = NowMs();
    std::fill(std::begin(values), std::end(values), On);
    std::fill(std::begin(filterOn), std::end(filterOn), 0);
    std::fill(std::begin(filterBase), std::end(filterBase), On);
    std::fill(std::begin(lastValidTime), std::end(lastValidTime), now);
    std::fill(std::begin(gates), std::end(gates), 0);
    std::fill(std::begin(targets), std::end(targets), 0);
    std::fill(std::begin(timestamps), std::end(timestamps), now);
    std::fill(std::begin(unlocked), std::end(unlocked), 0);
    std::fill(std::begin(wheelValues), std::end(wheelValues), 0);
    consoleLocked = 0;
    std::fill(std::begin(padding), std::end(padding), 0);
}

bool CControllerGates::SlotOf(CControllerType type, unsigned int index, unsigned int& slot)
{
    return FaderSlot(type, index, slot);
}

bool CControllerGates::Addressable(CControllerType type, unsigned int index)
{
    if (type == CControllerRateWheel)
        return WheelSlot(index);
    unsigned int slot = 0;
    return FaderSlot(type, index, slot);
}

bool CControllerGates::SetValueSilent(CControllerType type, unsigned int index, unsigned int value, bool silent)
{
    if (type == CControllerRateWheel) {
        if (!WheelSlot(index))
            return false;
        wheelValues[index] = static_cast<std::int32_t>(value);
        return true;
    }
    unsigned int slot = 0;
    if (!FaderSlot(type, index, slot))
        return false;
    unsigned int const v = value & 0xFF;
    bool const gated = gates[slot] != 0;
    if (silent) {
        if (gated && targets[slot] == v) {
            OS_LOG(LogContext(), Os::Log::Warning,
                   "SetValueSilent: Rejecting: targets[" << slot << "] = " << unsigned{targets[slot]} << " == " << v);
            return false;
        }
        if (!gated && values[slot] == v) {
            OS_LOG(LogContext(), Os::Log::Warning,
                   "SetValueSilent: Rejecting: values[" << slot << "] = " << unsigned{values[slot]} << " == " << v);
            return false;
        }
        if (consoleLocked == 0 && unlocked[slot] != 0) {
            OS_LOG(LogContext(), Os::Log::Debug, "SetValueSilent: Locking fader " << slot);
            unlocked[slot] = 0;
        }
        OS_LOG(LogContext(), Os::Log::Debug, "SetTarget: targets[" << slot << "] = " << v);
        gates[slot] = On;
        targets[slot] = static_cast<std::uint8_t>(v);
        timestamps[slot] = NowMs();
        OS_LOG(LogContext(), Os::Log::Debug,
               "SetValue: sending values[" << slot << "] = " << unsigned{values[slot]} << " to critical");
        return true;
    }
    if (!gated) {
        if (FilterNoise(slot, v)) {
            OS_LOG(LogContext(), Os::Log::Debug, "SetValueSilent: value " << v << " got filtered for fader " << slot);
            return false;
        }
        if (DebugLogged())
            OS_LOG(LogContext(), Os::Log::Debug,
                   "SetValue: sending values[" << slot << "] = " << unsigned{values[slot]} << " to critical");
        return true;
    }
    OS_LOG(LogContext(), Os::Log::Debug, "SetValueSilent: gates[" << slot << "] = " << unsigned{gates[slot]});
    unsigned int const old = values[slot];
    values[slot] = static_cast<std::uint8_t>(v);
    if (!ValidateTarget(slot, old, v))
        OS_LOG(LogContext(), Os::Log::Warning,
               "SetValueSilent: Fader still unlocked, targets[" << slot << "] = " << unsigned{targets[slot]}
                                                                << " values[" << slot << "] = " << v);
    // The value that opens the gate is not passed on either: the next one
    // goes through the noise filter.
    return false;
}

unsigned int CControllerGates::GetValue(CControllerType type, unsigned int index) const
{
    if (type == CControllerRateWheel)
        return WheelSlot(index) ? static_cast<unsigned int>(wheelValues[index]) : 0;
    unsigned int slot = 0;
    if (!FaderSlot(type, index, slot))
        return 0;
    if (gates[slot] != 0) {
        OS_LOG(LogContext(), Os::Log::Warning,
               "GetValue: gates[" << slot << "] = " << unsigned{gates[slot]} << " returning targets[" << slot
                                  << "] = " << unsigned{targets[slot]});
        return targets[slot];
    }
    if (DebugLogged())
        OS_LOG(LogContext(), Os::Log::Debug, "GetValue: returning values[" << slot << "] = " << unsigned{values[slot]});
    return values[slot];
}

void CControllerGates::UnlockFader(CControllerType type, unsigned int index, unsigned int value)
{
    if (type == CControllerRateWheel) {
        WheelSlot(index);
        return;
    }
    unsigned int slot = 0;
    if (!FaderSlot(type, index, slot))
        return;
    unsigned int const v = value & 0xFF;
    if (gates[slot] == 0) {
        unlocked[slot] = On;
        FilterNoise(slot, v);
        return;
    }
    OS_LOG(LogContext(), Os::Log::Debug, "UnlockFader: gates[" << slot << "] = " << unsigned{gates[slot]});
    unsigned int const old = values[slot];
    values[slot] = static_cast<std::uint8_t>(v);
    if (ValidateTarget(slot, old, v)) {
        OS_LOG(LogContext(), Os::Log::Debug, "UnlockFader: locking fader at values[" << slot << "] = " << v);
        unlocked[slot] = 0;
    }
}

bool CControllerGates::IsFaderUnlocked(CControllerType type, unsigned int index) const
{
    if (type == CControllerRateWheel)
        return false;
    unsigned int slot = 0;
    return FaderSlot(type, index, slot) && unlocked[slot] != 0;
}

void CControllerGates::LockConsole(bool state)
{
    consoleLocked = state ? 1 : 0;
}

bool CControllerGates::FilterNoise(unsigned int slot, unsigned int value)
{
    unsigned int const v = value & 0xFF;
    unsigned int const delta = Distance(v, filterBase[slot]);
    // Read where a branch needs it: a filtered value needs no time.
    auto const accept = [&] {
        lastValidTime[slot] = NowMs();
        values[slot] = static_cast<std::uint8_t>(v);
        filterBase[slot] = static_cast<std::uint8_t>(v);
    };
    // A move of two steps or more with the filter off, as a moving fader
    // reports, passes first; the ends of travel always pass and leave the
    // filter as it is.
    if ((filterOn[slot] == 0 && delta >= 2) || v == 0 || v == 255) {
        accept();
        return false;
    }
    if (filterOn[slot] != 0) {
        if (delta <= 1) {
            OS_LOG(LogContext(), Os::Log::Debug,
                   "[" << slot << "] CControllerGates::FilterNoise: delta below threshold, filtered.");
            return true;
        }
        OS_LOG(LogContext(), Os::Log::Information,
               "[" << slot << "] delta(" << delta << ") above threshold, disabling filter.");
        filterOn[slot] = 0;
        accept();
        return false;
    }
    if (NowMs() - lastValidTime[slot] > FilterRestMs) {
        OS_LOG(LogContext(), Os::Log::Information,
               "[" << slot << "] delta(" << delta << ") below threshold and last valid value is old, enabling filter.");
        filterOn[slot] = On;
        return true;
    }
    values[slot] = static_cast<std::uint8_t>(v);
    return false;
}

bool CControllerGates::ValidateTarget(unsigned int slot, unsigned int previous, unsigned int current)
{
    std::uint32_t const now = NowMs();
    std::uint32_t const since = now - timestamps[slot];
    unsigned int const target = targets[slot];
    if (since <= CloseByMs) {
        if (Distance(target, current) > 1) {
            OS_LOG(LogContext(), Os::Log::Debug,
                   "CloseBy: actual=" << std::max(target, current) << " !~ " << std::min(target, current));
            OS_LOG(LogContext(), Os::Log::Warning,
                   "ValidateTarget: Rejecting: targets[" << slot << "] = " << target << " != " << current);
            return false;
        }
    } else {
        OS_LOG(LogContext(), Os::Log::Warning,
               "ValidateTarget: Gated for " << (since - CloseByMs) << "ms too long: now = " << now << ", timestamps["
                                            << slot << "], targets[" << slot << "] = " << target
                                            << ", current val = " << current);
        unsigned int const low = target >= CaptureWindow ? target - CaptureWindow : 0;
        unsigned int const high = std::min(target + CaptureWindow, 255u);
        unsigned int const from = std::min(previous, current);
        unsigned int const to = std::max(previous, current);
        if (to < low || from > high) {
            OS_LOG(LogContext(), Os::Log::Debug, "CControllerGates::CheckCapture(): false.");
            OS_LOG(LogContext(), Os::Log::Warning,
                   "ValidateTarget: Capture rejecting: targets[" << slot << "] = " << target << " != " << current);
            return false;
        }
        OS_LOG(LogContext(), Os::Log::Debug, "CControllerGates::CheckCapture(): true.");
    }
    gates[slot] = 0;
    targets[slot] = 0;
    return true;
}

void CController::Initialise()
{
    Os::SharedMemoryPtr<CControllerGates>& segment = CControllerGates::ptr();
    initialiserRan = false;
    // Only the process that creates the segment fills it; one that finds it
    // made is told so here, as the initialiser would say.
    void* const area = segment.ConnectSharedMemory(CControllerGates::SegmentSize, false, true,
                                                   &Os::SharedMemoryPtr<CControllerGates>::Ctor, throw_on);
    if (!area)
        return;
    if (!initialiserRan)
        OS_LOG(LogContext(), Os::Log::Information, "CControllerGates: Connecting");
    segment.Set(area);
}

void CController::Disconnect()
{
    qor::checked_lock const hold(segmentLock);
    Os::SharedMemoryPtr<CControllerGates>* const segment = currentSegment.exchange(nullptr);
    if (!segment)
        return;
    segment->DisconnectSharedMemory();
    delete segment;
}

// Inlined whole, as GetValue is: every fader report makes the two calls, and
// beside the robust mutex a gate call's cost was mostly calls.
[[gnu::flatten]] void CController::SetValue(CControllerType type, unsigned int index, unsigned int value)
{
    GatesCall gates;
    if (gates && gates->SetValueSilent(type, index, value, false))
        Os::Post(CControllerMessage(type, index), Critical);
}

bool CController::SetValueSilent(CControllerType type, unsigned int index, unsigned int value)
{
    GatesCall gates;
    return gates && gates->SetValueSilent(type, index, value, true);
}

[[gnu::flatten]] unsigned int CController::GetValue(CControllerType type, unsigned int index)
{
    GatesCall gates;
    return gates ? gates->GetValue(type, index) : 0;
}

void CController::UnlockFader(CControllerType type, unsigned int index, unsigned int value)
{
    GatesCall gates;
    if (gates)
        gates->UnlockFader(type, index, value);
}

bool CController::IsFaderUnlocked(CControllerType type, unsigned int index)
{
    GatesCall gates;
    return gates && gates->IsFaderUnlocked(type, index);
}

void CController::LockConsole(bool state)
{
    GatesCall gates;
    if (!gates)
        return;
    gates->LockConsole(state);
    OS_LOG(LogContext(), Os::Log::Debug, "LockConsole: state = " << state);
    Os::Post(Gut::Message(Gut::MID_GRAB_WING_EVENTS, state ? 1 : 0, 0), Critical);
}

CController::Clock CController::SetClock(Clock clock)
{
    return gatesClock.exchange(clock ? clock : &WallClock);
}

Os::TimeMs CController::Now()
{
    return gatesClock.load()();
}
