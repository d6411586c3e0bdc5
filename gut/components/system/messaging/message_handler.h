#pragma once

#include "system/messaging/message_types.h"

#include <cstdint>

namespace Gut {

// A receiver of local messages. Each handler holds a process-wide id from the
// handle allocator for its whole life, so that a message can name it.
class MessageHandler {
public:
    MessageHandler();
    virtual ~MessageHandler();
    MessageHandler(MessageHandler const&) = delete;
    MessageHandler& operator=(MessageHandler const&) = delete;

    // Whether the handler took the message.
    virtual bool HandleMessage(Message const& message);
    // A filter's chance to take a message before its handler does.
    virtual bool FilterMessage(Message const& message);

    unsigned int GetHandlerId() const { return m_handlerId; }
    // The handler registered under the id, or null.
    static MessageHandler* GetHandler(unsigned int id);

private:
    std::uint32_t m_handlerId;
};

// Chosen by the sender, read by the target.
using TargettedMessageType = std::uint16_t;

// A MID_TARGET_EVENT for one handler: data 1 holds the handler id in its high
// half and the kind in its low half, data 2 a word for the target. Only
// handlers with ids up to 0xFFFF can be named.
class TargettedMessage : public Message {
public:
    TargettedMessage(MessageHandler const& handler, TargettedMessageType kind, unsigned int data);
    // An id above 0xFFFF is a programming error.
    TargettedMessage(unsigned int handler, TargettedMessageType kind, unsigned int data);

    // The named handler, or null when none holds the id now.
    MessageHandler* GetHandler() const;
    TargettedMessageType GetKind() const { return static_cast<TargettedMessageType>(GetData1() & 0xFFFF); }

    // The handler named by any MID_TARGET_EVENT message.
    static MessageHandler* GetHandler(Message const& message);
};

static_assert(sizeof(TargettedMessage) == sizeof(Message));

} // namespace Gut
