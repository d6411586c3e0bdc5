#pragma once

#include "pellin/peg/PegMessage.h"
#include "pellin/peg/PegTypes.h"

// The kit's queue of messages and keeper of timers: an interface, so that
// the program supplies the queue that suits its threads. Times are in
// ticks of 50 ms.
class PegMessageQueue {
public:
    virtual ~PegMessageQueue() = default;

    virtual void Push(PegMessage const& msg) = 0;
    // Waits without limit.
    bool Pop(PegMessage* out) { return Pop(out, -1); }
    // True with `out` filled when a message came within the time; a negative
    // time-out waits without limit.
    virtual bool Pop(PegMessage* out, LONG timeoutMs) = 0;
    // Replaces the data words of a queued message of the same type, target
    // and short data, or queues the message.
    virtual void PushOrUpdate(PegMessage const& msg) = 0;
    virtual void RemoveMessagesFor(PegThing* target) = 0;
    virtual void ArmTimer(PegThing* owner, std::uint16_t id, long count, long reset) = 0;
    virtual void CancelTimer(PegThing* owner, std::uint16_t id) = 0;
    virtual void TimerTick() = 0;
};
