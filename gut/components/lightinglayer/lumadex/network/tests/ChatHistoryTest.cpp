/*
 * Checks that a chat history survives an archive round trip, keeps within its bounds on count and
 * length, and fails a load whose stored count is too large. Each test fills a history of its own
 * through Append, and the first two compare whole contents through Messages.
 */
#include "lightinglayer/lumadex/network/lumadex_chat_history.h"

#include "system/xtti/xtti.h"
#include "testsupport/system/ArchiveRoundTrip.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using Lumadex::ChatHistory;
using testsupport::ByteStream;

std::vector<qor::gstring> Messages(ChatHistory const& chat)
{
    // A copy, so a snapshot taken before an Append stays as it was.
    return {chat.history.begin(), chat.history.end()};
}

TEST(ChatHistoryTest, TheMessagesReadBackInOrderInBothFormsEmptyOnesIncluded)
{
    ChatHistory chat;
    EXPECT_TRUE(chat.history.empty());
    // The markup characters and the non-ASCII letters would show an escaping error in the text
    // form, and the empty messages would show one that drops or merges entries.
    for (qor::gstring const& message :
         {qor::gstring(L"first"), qor::gstring(), qor::gstring(L"<&\"é\u20ac>"), qor::gstring(), qor::gstring(L"last")})
        ASSERT_TRUE(chat.Append(message));
    testsupport::TempDir dir;
    for (bool const text : {false, true}) {
        std::unique_ptr<ChatHistory> const back = testsupport::ArchiveRoundTrip(dir, chat, text);
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(Messages(*back), Messages(chat)) << text;
    }
    EXPECT_STREQ(xtti::TypeReg(ChatHistory::TypeCode).name, "ChatHistory");
}

TEST(ChatHistoryTest, AnAppendDropsTheOldestBeyondTheBoundAndALongMessageIsRefused)
{
    ChatHistory chat;
    // Numbered from 0, five more than fit: 0 to 4 are dropped, which leaves 5 in front and
    // MaxMessages + 4 at the back.
    for (unsigned int i = 0; i < ChatHistory::MaxMessages + 5; ++i)
        ASSERT_TRUE(chat.Append(qor::gstring(std::to_wstring(i))));
    ASSERT_EQ(chat.history.size(), ChatHistory::MaxMessages);
    EXPECT_EQ(chat.history.front(), L"5");
    EXPECT_EQ(chat.history.back(), std::to_wstring(ChatHistory::MaxMessages + 4));

    std::vector<qor::gstring> const before = Messages(chat);
    EXPECT_FALSE(chat.Append(qor::gstring(ChatHistory::MaxMessageLength + 1, L'x')));
    EXPECT_EQ(Messages(chat), before);
    // The bound itself is still allowed. The history is full, so this message pushes out "5" and
    // "6" becomes the front.
    EXPECT_TRUE(chat.Append(qor::gstring(ChatHistory::MaxMessageLength, L'x')));
    EXPECT_EQ(chat.history.back().size(), ChatHistory::MaxMessageLength);
    EXPECT_EQ(chat.history.front(), L"6");
}

TEST(ChatHistoryTest, AStoredCountBeyondTheBytesLeftFailsTheLoad)
{
    ChatHistory chat;
    chat.Append(L"a");
    chat.Append(L"b");
    xtti::type_reg const& reg = xtti::TypeReg(ChatHistory::TypeCode);
    ByteStream saved;
    reg.save(saved, &chat, reg);
    std::vector<std::uint8_t> bytes = saved.Bytes();
    // The history's own form inside the record's, its count first.
    xtti::type_reg const& vector = xtti::TypeReg(269);
    ByteStream alone;
    vector.save(alone, &chat.history, vector);
    std::vector<std::uint8_t> const form = alone.Bytes();
    ASSERT_EQ(form[3], 2);
    auto const count = std::search(bytes.begin(), bytes.end(), form.begin(), form.end());
    ASSERT_NE(count, bytes.end());
    // The iterator points into bytes, so the change lands there before the stream is built. With
    // the count's low byte at index 3, 0xFF at index 1 turns 2 into 0x00FF0002, about 16.7 million
    // messages.
    count[1] = 0xFF;
    ByteStream in(bytes);
    ChatHistory back;
    reg.load(in, &back, reg);
    EXPECT_FALSE(in.igood());
    EXPECT_TRUE(back.history.empty());
}

} // namespace
