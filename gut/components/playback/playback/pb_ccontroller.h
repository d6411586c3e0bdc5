#pragma once

#include "system/messaging/message_types.h"
#include "system/os/oslog.h"
#include "system/os/ossharedmemory.h"
#include "system/os/ostime.h"

#include <cstddef>
#include <cstdint>

// The controller gates: a table in the shared segment "CCONTROLLER_GATES"
// through which the processes of one console pass the physical faders' and
// the rate wheel's values to its main process (node type 1). A resting
// fader's one-step jitter is filtered out, and a fader whose position the
// software set stays gated until the physical fader has caught up.

enum CControllerType : std::uint32_t {
    CControllerFader = 0,
    CControllerRateWheel = 1,
};

// The table as every process of the console maps it: machine byte order,
// 32-bit times, no pointer. Its operations run under the segment's lock.
struct CControllerGates {
    static constexpr unsigned int Slots = 512;
    static constexpr unsigned int SegmentSize = 9220;
    static constexpr std::uint8_t On = 255;
    // The rest after which a one-step jitter turns the filter on.
    static constexpr std::uint32_t FilterRestMs = 1000;
    // Within this time of gating a fader must reach its target within one
    // step; afterwards a move through the target's window opens it.
    static constexpr std::uint32_t CloseByMs = 2000;
    static constexpr unsigned int CaptureWindow = 2;

    // The segment's initialiser: a new segment (`attached` false) takes the
    // values of a fresh table; an existing one is left as it is.
    explicit CControllerGates(bool attached);

    // The slot of a fader's master id: surface 1 to 15 in bits 12 to 15,
    // fader code 2 to 12 in bits 0 to 11. False with a Warning for any
    // other id, or a type other than the two.
    static bool SlotOf(CControllerType type, unsigned int index, unsigned int& slot);
    // A wheel's index below Slots, or a fader's slot; false (with its
    // Warning) otherwise.
    static bool Addressable(CControllerType type, unsigned int index);

    // A value from the hardware (silent false) or a target from the
    // software (true); whether it is to be passed on.
    bool SetValueSilent(CControllerType type, unsigned int index, unsigned int value, bool silent);
    unsigned int GetValue(CControllerType type, unsigned int index) const;
    void UnlockFader(CControllerType type, unsigned int index, unsigned int value);
    bool IsFaderUnlocked(CControllerType type, unsigned int index) const;
    void LockConsole(bool state);
    // True: drop the value.
    bool FilterNoise(unsigned int slot, unsigned int value);
    // True: the gate has opened.
    bool ValidateTarget(unsigned int slot, unsigned int previous, unsigned int current);

    std::uint8_t values[Slots];
    std::uint8_t filterOn[Slots];
    std::uint8_t filterBase[Slots];
    std::uint32_t lastValidTime[Slots];
    std::uint8_t gates[Slots];
    std::uint8_t targets[Slots];
    std::uint32_t timestamps[Slots];
    std::uint8_t unlocked[Slots];
    std::int32_t wheelValues[Slots];
    std::uint8_t consoleLocked;
    std::uint8_t padding[3];

    // The process's handle on the segment: its name and lock from first use,
    // its mapping once CController::Initialise has run.
    static Os::SharedMemoryPtr<CControllerGates>& ptr();
};

static_assert(sizeof(CControllerGates) == CControllerGates::SegmentSize);
static_assert(offsetof(CControllerGates, values) == 0);
static_assert(offsetof(CControllerGates, filterOn) == 512);
static_assert(offsetof(CControllerGates, filterBase) == 1024);
static_assert(offsetof(CControllerGates, lastValidTime) == 1536);
static_assert(offsetof(CControllerGates, gates) == 3584);
static_assert(offsetof(CControllerGates, targets) == 4096);
static_assert(offsetof(CControllerGates, timestamps) == 4608);
static_assert(offsetof(CControllerGates, unlocked) == 6656);
static_assert(offsetof(CControllerGates, wheelValues) == 7168);
static_assert(offsetof(CControllerGates, consoleLocked) == 9216);
static_assert(offsetof(CControllerGates, padding) == 9217);

static_assert(Gut::MID_CCONTROLLER == 14);
static_assert(Gut::MID_UNLOCK_FADER == 77);
static_assert(Gut::MID_FLY_FADER == 89);
static_assert(Gut::MID_GRAB_WING_EVENTS == 90);

// "A value of the controller changed": the controller type and the index
// (the master id, 0 for the rate wheel).
class CControllerMessage : public Gut::Message {
public:
    CControllerMessage(CControllerType type, unsigned int index)
        : Gut::Message(Gut::MID_CCONTROLLER, static_cast<std::uint32_t>(type), index)
    {}
};

class UnlockFaderMessage : public Gut::Message {
public:
    explicit UnlockFaderMessage(unsigned int index) : Gut::Message(Gut::MID_UNLOCK_FADER, index, 0) {}
};

// Every process of the console reaches the gates through these; each call
// but Initialise and Cleanup holds the segment's lock for its whole run,
// the post of its message included. A call with an id the table has no slot
// for logs a Warning and does nothing.
class CController {
public:
    using Clock = Os::TimeMs (*)();

    // Creates or attaches the segment; throws when it can be neither.
    static void Initialise();
    static void Cleanup() {}
    // Detaches this process; the next Initialise attaches under the name
    // prefix then in force. For tests: a program stays attached to its end.
    static void Disconnect();

    // A value the hardware reports: posts MID_CCONTROLLER to node type 1
    // when the table passes it on.
    static void SetValue(CControllerType type, unsigned int index, unsigned int value);
    // A target the software sets; posts nothing.
    static bool SetValueSilent(CControllerType type, unsigned int index, unsigned int value);
    static unsigned int GetValue(CControllerType type, unsigned int index);
    // A fader value reported while the console is locked.
    static void UnlockFader(CControllerType type, unsigned int index, unsigned int value);
    static bool IsFaderUnlocked(CControllerType type, unsigned int index);
    // Tells node type 1 by MID_GRAB_WING_EVENTS. The main process must not
    // answer that notice with LockConsole: each answer would post another.
    static void LockConsole(bool state);

    // The gates' millisecond clock, local wall-clock time unless a test
    // sets its own; the previous one back.
    static Clock SetClock(Clock clock);
    static Os::TimeMs Now();
};

namespace pb {

// "CController": the gates' own log context.
Os::Log::Context const& CControllerLogContext();

} // namespace pb
