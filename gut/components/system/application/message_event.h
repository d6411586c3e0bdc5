#pragma once

// Prepared local messages that a trigger fires by calling Set: a change in
// the object database or an event of the panel GUI becomes a message to a
// program without the trigger knowing how it travels.

#include "system/messaging/message_handler.h"
#include "system/messaging/message_types.h"
#include "system/os/osclock.h"
#include "system/qorlib/counted_ref.h"

#include <atomic>
#include <cstdint>

namespace Gut {

// Posts its message to the target on every Set, or, with auto-reset off,
// once until Reset re-arms it.
class MessageEvent {
public:
    MessageEvent() = default;

    void SetMessage(unsigned int id, unsigned int data1, unsigned int data2) { m_message = Message(id, data1, data2); }
    void SetMessage(Message const& message) { m_message = message; }
    void SetTargetId(SystemObjectID target) { m_target = target; }
    void SetAutoReset(bool autoReset) { m_autoReset = autoReset; }

    // False only when a post was made and failed.
    bool Set();
    // Posts only when nothing was posted since the last Reset, whatever
    // auto-reset says.
    bool UniquePost();
    void Reset() { m_posted.store(0); }

protected:
    Message& StoredMessage() { return m_message; }

private:
    bool Post() const;

    Message m_message;
    SystemObjectID m_target = Self;
    // Exchanged, never tested and then set, so that two threads firing at
    // once post once.
    std::atomic<std::uint32_t> m_posted{0};
    bool m_autoReset = true;
};

// A message event that carries a fresh value in data word 2 on each firing.
class KnownMessageEvent : public MessageEvent {
public:
    KnownMessageEvent() = default;

    bool Set(unsigned int value);
};

// Coalesces any number of firings into one delivery of its message inside
// the program's own loop: the first Set posts a targetted message to the
// program itself, and its arrival routes the stored message once. A firing
// while that is pending is covered by it, unless the pending one is older
// than the maximum gate time, which guards against a lost gate message.
class GatedMessageEvent : public MessageHandler, public qor::counter {
public:
    // The gate measures its time in wall-clock stamps, across their 32-bit wrap.
    explicit GatedMessageEvent(Os::MillisecondSource const& clock = Os::WallClock());

    // A message that names this very gate as its target is a programming
    // error: routing it would fire the gate from inside itself for ever.
    void SetMessage(Message const& mess);
    void SetMessage(unsigned int id, unsigned int data1, unsigned int data2);
    void SetMaxGateTime(unsigned int milliseconds) { m_maxGateTime.store(milliseconds); }

    void Set();
    // Opens the gate.
    void Reset() { m_gate.store(0); }

    // Takes the gate's own message (type 0) and routes the stored message.
    bool HandleMessage(Message const& message) override;

private:
    void PostGate();

    Os::MillisecondSource const& m_clock;
    Message m_message;
    // 0 open, 1 a delivery pending.
    std::atomic<std::uint32_t> m_gate{0};
    std::atomic<std::uint32_t> m_lastGatePost;
    std::atomic<std::uint32_t> m_maxGateTime{2000};
};

// A counted handle on a gated event on the heap; the last handle to go
// deletes the event.
class GatedEventRef : public qor::counted_ref<GatedMessageEvent> {
public:
    GatedEventRef(GatedMessageEvent* event = nullptr) : qor::counted_ref<GatedMessageEvent>(event) {}

    void SetEventRef(GatedEventRef const& other) { set(other.get()); }
};

} // namespace Gut
