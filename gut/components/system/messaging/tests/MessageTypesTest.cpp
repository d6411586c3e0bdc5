/*
 * Pins down the parts of messages that other code depends on: the names of message ids, the
 * packing of the second data word, the layout in memory, the text form and the names of system
 * objects. Most tests walk a table of rows, with SCOPED_TRACE naming the row that failed. The name
 * tests add a pairwise comparison over the whole id range, which catches duplicates that the
 * chosen rows would miss.
 */
#include "system/messaging/message_types.h"

#include "system/qorlib/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

using Gut::Message;

namespace {

TEST(MessageTypesTest, MessageIdsNameTheirRowsAndNoOthers)
{
    struct Row {
        std::uint32_t id;
        char const* name;
    };
    Row const rows[] = {
        {0, "MID_START"},
        {1, "MID_NO_MESSAGE"},
        {2, "MID_SYSTEM_EVENT"},
        {4, "MID_RUNSTATE_CHANGED"},
        {7, "MID_TIMER_EVENT"},
        {10, "MID_dont_recurse"},
        {11, "MID_FUNCTIONAL"},
        {15, "MID_TARGET_EVENT"},
        {16, "MID_CHANGE_STATE"},
        {22, "MID_STIM_EVENT"},
        {32, "MID_QUICKNAME"},
        {33, nullptr},
        {34, "MID_TOUCHSCREEN_CALIBRATE"},
        {35, "MID_UPDATE_EVENTMONITOR"},
        {63, "MID_DELETE_UNUSED_PALETTES"},
        {88, "MID_WHEEL_BUTTON"},
        {95, "MID_OSC_TEXT_MESSAGE"},
        {96, "MID_COMPRESS_LOOKS"},
        {97, nullptr},
        {0xFFFFFFFF, nullptr},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.id);
        char const* name = Message::GetTextId(row.id);
        if (row.name) {
            EXPECT_STREQ(name, row.name);
        } else {
            // An id without a name gives a null pointer, not an empty string, so callers have to
            // check before they use it.
            EXPECT_EQ(name, nullptr);
        }
    }
    // Every id but 33 has a distinct name.
    int named = 0;
    for (std::uint32_t id = 0; id <= 96; ++id) {
        if (!Message::GetTextId(id))
            continue;
        ++named;
        for (std::uint32_t other = 0; other < id; ++other) {
            if (char const* earlier = Message::GetTextId(other)) {
                EXPECT_STRNE(earlier, Message::GetTextId(id));
            }
        }
    }
    // Ids 0 to 96 are 97 values; without 33, that leaves 96.
    EXPECT_EQ(named, 96);
}

TEST(MessageTypesTest, PackingOrsInAndSpoilsOnOverflow)
{
    struct Row {
        char const* what;
        // The lambdas in the rows capture nothing, which is what lets them convert to a plain
        // function pointer.
        void (*pack)(Message&);
        std::uint32_t id;
        std::uint32_t data2;
    };
    Row const rows[] = {
        {"8 over 24",
         [](Message& m) {
             // The 8-bit part is the top byte and the 24-bit part the rest: 255 << 24 | 0xFFFFFF
             // fills the word.
             m.SetData2_8(255);
             m.SetData2_24(0xFFFFFF);
         },
         11, 0xFFFFFFFF},
        {"16a and 16b",
         [](Message& m) {
             // 16a is the lower half and 16b the upper, hence 0xABCD1234.
             m.SetData2_16a(0x1234);
             m.SetData2_16b(0xABCD);
         },
         11, 0xABCD1234},
        {"or, not add",
         [](Message& m) {
             // Packing the same bit twice leaves 1, where adding would give 2.
             m.SetData2_16a(1);
             m.SetData2_16a(1);
         },
         11, 1},
        {"bits gather",
         [](Message& m) {
             // A second value does not replace the first: 1 | 2 = 3. A field has to be zero before
             // packing if the exact value is to come out.
             m.SetData2_16a(1);
             m.SetData2_16a(2);
         },
         11, 3},
        {"24 too wide", [](Message& m) { m.SetData2_24(0x1000000); }, Message::NoMessageId, 0},
        {"8 too wide", [](Message& m) { m.SetData2_8(256); }, Message::NoMessageId, 0},
        {"16a too wide", [](Message& m) { m.SetData2_16a(0x10000); }, Message::NoMessageId, 0},
        {"16b too wide", [](Message& m) { m.SetData2_16b(0x10000); }, Message::NoMessageId, 0},
        // A spoilt message keeps what was packed before.
        {"spoilt later",
         [](Message& m) {
             // The 7 stays in the lower half; the value that is too wide changes only the id and
             // adds no bits.
             m.SetData2_16a(7);
             m.SetData2_16b(0x10000);
         },
         Message::NoMessageId, 7},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        Message message(Gut::MID_FUNCTIONAL, 5, 0);
        row.pack(message);
        EXPECT_EQ(message.GetMID(), row.id);
        // Neither packing nor overflow may touch the first data word.
        EXPECT_EQ(message.GetData1(), 5u);
        EXPECT_EQ(message.GetData2(), row.data2);
    }
    // One word read in both divisions: 0xAB and 0x123456, or 0xAB12 above 0x3456.
    Message const packed(Gut::MID_FUNCTIONAL, 0, 0xAB123456);
    EXPECT_EQ(packed.GetData2_8(), 0xABu);
    EXPECT_EQ(packed.GetData2_24(), 0x123456u);
    EXPECT_EQ(packed.GetData2_16a(), 0x3456u);
    EXPECT_EQ(packed.GetData2_16b(), 0xAB12u);
}

TEST(MessageTypesTest, MessageHoldsThreeNativeWords)
{
    Message const message(Gut::MID_CHANGE_STATE, 0x01020304, 0xA0B0C0D0);
    std::uint32_t words[3];
    // The order id, first word, second word matters beyond this process, since the queue tests
    // send a message's bytes as they lie in memory.
    std::memcpy(words, &message, sizeof words);
    EXPECT_EQ(words[0], 16u);
    EXPECT_EQ(words[1], 0x01020304u);
    EXPECT_EQ(words[2], 0xA0B0C0D0u);
    EXPECT_EQ(Message().GetMID(), Message::NoMessageId);
}

TEST(MessageTypesTest, MessageTextNamesTheIdAndBothWords)
{
    qor::text_base<char> text(63, 0);
    // All bits set must print as 4294967295, which shows that the words are written as unsigned.
    text << Message(Gut::MID_CHANGE_STATE, 0xFFFFFFFF, 10);
    EXPECT_STREQ(text.c_str(), "Message( MID_CHANGE_STATE, 4294967295, 10 )");

    qor::text_base<wchar_t> wide(63, 0);
    // Id 33 has no name, so the place before the first comma stays empty.
    wide << Message(33, 1, 2);
    EXPECT_EQ(std::wstring(wide.c_str()), L"Message( , 1, 2 )");
}

TEST(MessageTypesTest, SystemObjectNamesMapBothWays)
{
    struct Row {
        std::uint32_t id;
        char const* name;
        std::uint32_t parsed; // the id the name reads back as
    };
    Row const rows[] = {
        {Launcher, "Launcher", Launcher},
        {Desktop, "Desktop", Desktop},
        {ReloadSW_Server, "ReloadSW_Server", ReloadSW_Server},
        {TouchscreenTest, "TouchscreenTest", TouchscreenTest},
        {Reserved, "Reserved", Reserved},
        {Visualizer, "Visualizer", Visualizer},
        {Focus_Window, "Focus_Window", Focus_Window},
        {Zub2Import, "Zub2Import", Zub2Import},
        // The second "Visualizer" reads back as the first.
        {LocalVisualizer, "Visualizer", Visualizer},
        {All_End, "All_End", All_End},
        {Self, "Self", Self},
        {Invalid, "Invalid", Invalid},
        {34, "Invalid", Invalid},
        {0xFFFFFFFF, "Invalid", Invalid},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.id);
        // Values past the last id, such as 34, must also give a name, so the lookup has to check
        // its range.
        qor::string<char> const& name = Gut::SystemObjectIdToString(static_cast<SystemObjectID>(row.id));
        EXPECT_EQ(name, row.name);
        EXPECT_EQ(Gut::StringToSystemObjectId(name), row.parsed);
    }
    // Only an exact match counts: another case, a trailing space or newline, and the empty string
    // all read back as Invalid.
    for (char const* unknown : {"visualizer", "Desktop ", "", "Launcher\n", "Nothing"})
        EXPECT_EQ(Gut::StringToSystemObjectId(unknown), Invalid) << unknown;
    // No two ids but the two visualisers share a name.
    for (std::uint32_t id = 0; id <= Invalid; ++id)
        for (std::uint32_t other = 0; other < id; ++other) {
            // The inner loop keeps other below id, so the exempt pair turns up in this order only.
            if (!(other == Visualizer && id == LocalVisualizer)) {
                EXPECT_NE(Gut::SystemObjectIdToString(static_cast<SystemObjectID>(id)),
                          Gut::SystemObjectIdToString(static_cast<SystemObjectID>(other)))
                    << id << " " << other;
            }
        }
}

} // namespace
