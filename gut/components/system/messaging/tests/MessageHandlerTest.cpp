/*
 * Checks that a MessageHandler can be found by its id exactly as long as it lives, and that a
 * TargettedMessage carries that id intact. The id shares one 32-bit data word with a 16-bit kind,
 * so it must fit into 16 bits. Lookups of ids that are gone, too large or held by other objects
 * must give null or at least never the wrong object.
 */
#include "system/messaging/message_handler.h"

#include "system/qorlib/handle_allocator.h"
#include "testsupport/system/FatalErrorCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

using Gut::Message;
using Gut::MessageHandler;
using Gut::TargettedMessage;

namespace {

TEST(MessageHandlerTest, EachHandlerHoldsItsOwnIdForItsLife)
{
    std::vector<std::unique_ptr<MessageHandler>> handlers;
    std::set<unsigned int> ids;
    for (int i = 0; i < 5; ++i) {
        handlers.push_back(std::make_unique<MessageHandler>());
        unsigned int const id = handlers.back()->GetHandlerId();
        EXPECT_LE(id, 0xFFFFu);
        EXPECT_TRUE(ids.insert(id).second) << id;
        EXPECT_EQ(MessageHandler::GetHandler(id), handlers.back().get());
    }
    unsigned int const gone = handlers.front()->GetHandlerId();
    handlers.erase(handlers.begin());
    EXPECT_EQ(MessageHandler::GetHandler(gone), nullptr);
    EXPECT_EQ(MessageHandler::GetHandler(0xFFFFFFFF), nullptr);
    // One past the largest id; cutting it to 16 bits would turn it into id 0 and might find a live
    // handler.
    EXPECT_EQ(MessageHandler::GetHandler(0x10000), nullptr);

    Message const any(Gut::MID_TIMER_EVENT, 0, 0);
    EXPECT_FALSE(handlers.front()->HandleMessage(any));
    EXPECT_FALSE(handlers.front()->FilterMessage(any));
}

TEST(MessageHandlerTest, HandlesOfOtherPointersNeverNameAHandler)
{
    // A targetted message may come from another program: the id it carries
    // must not reach an object of another kind that holds a handle.
    int other = 0;
    unsigned int const handle = HandleAllocator::Instance().GetNewHandle(&other);
    EXPECT_NE(static_cast<void*>(MessageHandler::GetHandler(handle)), static_cast<void*>(&other));
    // Masked to 16 bits because the constructor traps on a larger handler id.
    EXPECT_NE(static_cast<void*>(TargettedMessage(handle & 0xFFFF, 1, 0).GetHandler()), static_cast<void*>(&other));
    HandleAllocator::Instance().FreeHandle(handle, &other);
}

TEST(MessageHandlerTest, TargettedMessagePacksHandlerAndKindIntoDataOne)
{
    MessageHandler handler;
    TargettedMessage const message(handler, 0xBEEF, 0x12345678);
    EXPECT_EQ(message.GetMID(), static_cast<std::uint32_t>(Gut::MID_TARGET_EVENT));
    // The id takes the upper half and the kind the lower: id 3 would give 0x0003BEEF.
    EXPECT_EQ(message.GetData1(), (handler.GetHandlerId() << 16) | 0xBEEF);
    EXPECT_EQ(message.GetData2(), 0x12345678u);
    EXPECT_EQ(message.GetKind(), 0xBEEF);
    EXPECT_EQ(message.GetHandler(), &handler);
    // A copy as a plain message still names the handler.
    Message const plain = message;
    EXPECT_EQ(TargettedMessage::GetHandler(plain), &handler);

    // The largest id allowed, with no handler needed behind it: 0xFFFF << 16 | 7 = 0xFFFF0007.
    TargettedMessage const byId(0xFFFF, 7, 1);
    EXPECT_EQ(byId.GetData1(), 0xFFFF0007u);
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            TargettedMessage(0x10000, 7, 1);
        },
        "Trap: 'handler>0xffff' is TRUE");
}

TEST(MessageHandlerTest, AMessageForADestroyedHandlerNeverReachesTheIdsNextOwner)
{
    auto handler = std::make_unique<MessageHandler>();
    TargettedMessage const message(*handler, 1, 0);
    handler.reset();
    EXPECT_EQ(message.GetHandler(), nullptr);
    // Handlers come and go while the message waits in a queue.
    for (int i = 0; i < 60000; ++i) {
        // Each pass takes an id and gives it back. An allocator that handed the freed id out again
        // within these 60000 rounds would make the old message find a stranger.
        MessageHandler passing;
        ASSERT_EQ(message.GetHandler(), nullptr) << i;
    }
}

} // namespace
