#include "system/messaging/message_handler.h"

#include "system/qorlib/globals.h"
#include "system/qorlib/handle_allocator.h"

namespace Gut {

namespace {

// Handlers take their ids from a table of their own, not from the table other
// pointers share: a targetted message, which may come from another program,
// can then only ever name a handler. Its 65536 slots are exactly the ids a
// message can carry, and they are all made at once (half a megabyte), so that
// a freed id queues behind every unused one: a message still on its way to a
// destroyed handler finds no handler rather than the next owner of the id.
constexpr unsigned int handler_slots = 0x10000;

HandleAllocator& HandlerIds()
{
    static HandleAllocator* const ids = new HandleAllocator(handler_slots, 64, handler_slots);
    return *ids;
}

} // namespace

MessageHandler::MessageHandler() : m_handlerId(HandlerIds().GetNewHandle(this)) {}

MessageHandler::~MessageHandler()
{
    HandlerIds().FreeHandle(m_handlerId, this);
}

bool MessageHandler::HandleMessage(Message const&)
{
    return false;
}

bool MessageHandler::FilterMessage(Message const&)
{
    return false;
}

MessageHandler* MessageHandler::GetHandler(unsigned int id)
{
    return static_cast<MessageHandler*>(HandlerIds().GetPointer(id));
}

TargettedMessage::TargettedMessage(MessageHandler const& handler, TargettedMessageType kind, unsigned int data)
    : Message(MID_TARGET_EVENT, ((handler.GetHandlerId() & 0xFFFF) << 16) | kind, data)
{}

TargettedMessage::TargettedMessage(unsigned int handler, TargettedMessageType kind, unsigned int data)
    : Message(MID_TARGET_EVENT, ((handler & 0xFFFF) << 16) | kind, data)
{
    Trap( handler>0xffff );
}

MessageHandler* TargettedMessage::GetHandler() const
{
    return GetHandler(*this);
}

MessageHandler* TargettedMessage::GetHandler(Message const& message)
{
    return MessageHandler::GetHandler(message.GetData1() >> 16);
}

} // namespace Gut
