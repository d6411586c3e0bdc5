/*
 * Checks the lookups that turn key codes, key actions, modifier bits and function ids into names.
 * The table-driven tests compare chosen values, some of them outside the valid range, and then
 * sweep a whole range and count the names, so an entry that is lost or added shows even if no
 * table row mentions it. Results arrive as QString and pass through Text before they are compared.
 * The last test calls the same lookups from several threads at once.
 */
#include "system/keyinput/fid.h"
#include "system/keyinput/keycodes.h"
#include "system/keyinput/keymapper.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string Text(QString const& s)
{
    return s.toStdString();
}

TEST(KeyNamesTest, PhysicalKeysHaveOneNameEachAndNothingOutsideTheTable)
{
    struct Case {
        int code;
        char const* name;
    } const cases[] = {
        {0, "PHYS_FP_0"},
        {23, "PHYS_FP_WEX"},
        {62, "PHYS_FP_MAINGO"},
        {70, "PHYS_FP_CHOOSE"},
        {88, "PHYS_FP_TOOL_DR_0"},
        {103, "PHYS_FP_TOOL_DR_15"},
        {104, "PHYS_FP_TOOL_UR_0"},
        {120, "PHYS_FP_TOOL_UL_0"},
        {155, "PHYS_FP_END"},
        {156, "PHYS_KEYB_F1"},
        {187, "PHYS_KEYB_A"},
        {213, "PHYS_KEYB_1"},
        {222, "PHYS_KEYB_0"},
        {246, "PHYS_KEYB_TILDE"},
        {247, ""},
        {-1, ""},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Text(PhysName(c.code)), c.name) << c.code;
    EXPECT_EQ(Text(KeyMapper::GetPhysName(23)), "PHYS_FP_WEX");

    // A set drops duplicates, so 247 codes must leave 247 entries; two codes sharing one name
    // would leave 246.
    std::set<std::string> names;
    for (int code = 0; code < PhysicalKeyCount; ++code) {
        std::string const name = Text(PhysName(code));
        // With a start position of 0, rfind can match only at the beginning, which makes this a
        // prefix test.
        EXPECT_EQ(name.rfind(code < FirstKeyboardKey ? "PHYS_FP_" : "PHYS_KEYB_", 0), 0u) << code;
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 247u);
}

TEST(KeyNamesTest, ActionsAndModifiers)
{
    EXPECT_EQ(Text(ActionName(KeyPress)), "KeyPress");
    EXPECT_EQ(Text(ActionName(KeyRelease)), "KeyRelease");
    EXPECT_EQ(Text(ActionName(static_cast<KeyAction>(2))), "");

    // ModifierName accepts a single known bit, so 3 has no name there. ModifierNames takes the
    // value apart, 0x1 before 0x2, and reports an unnamed bit in decimal.
    struct Case {
        int value;
        char const* name;
        char const* names;
    } const cases[] = {
        {0x1, "HELD_CHOOSE", "HELD_CHOOSE"},
        {0x800000, "HELD_FAN", "HELD_FAN"},
        {0x40000000, "HELD_GROUP", "HELD_GROUP"},
        {3, "Unknown modifier 3", "HELD_CHOOSE, HELD_WEX"},
        {0, "Unknown modifier 0", ""},
        {0x400000, "Unknown modifier 4194304", "Unknown modifier 4194304"},
        {0x2 | 0x400000, "Unknown modifier 4194306", "HELD_WEX, Unknown modifier 4194304"},
        {static_cast<int>(0x80000000), "Unknown modifier -2147483648", "Unknown modifier -2147483648"},
        {0x10000000, "Unknown modifier 268435456", "Unknown modifier 268435456"},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(Text(KeyMapper::ModifierName(c.value)), c.name) << c.value;
        EXPECT_EQ(Text(KeyMapper::ModifierNames(c.value)), c.names) << c.value;
    }
    // The three bits without a name are 0x400000, 0x10000000 and 0x80000000.
    int named = 0;
    for (int bit = 0; bit < 32; ++bit)
        named += Text(KeyMapper::ModifierName(1 << bit)).rfind("HELD_", 0) == 0;
    EXPECT_EQ(named, 29);
}

TEST(KeyNamesTest, FunctionIds)
{
    // Tool ids run by row and then by column: row 2, column 15 is 48 + 2 x 16 + 15 = 95 for down
    // and 96 + 47 = 143 for up.
    struct Case {
        int fid;
        char const* name;
    } const cases[] = {
        {65535, "FID_INVALID"},     {2, "FID_VISUAL_CURSOR_LEFT"}, {479, "FID_USER_KEY_MODE"},
        {262, "FID_TOKEN_WEXLIVE"}, {48, "FID_TOOL_0_0_DOWN"},     {95, "FID_TOOL_2_15_DOWN"},
        {96, "FID_TOOL_0_0_UP"},    {143, "FID_TOOL_2_15_UP"},     {466, "FID_USER_KEY_11_DOWN"},
        {467, "FID_USER_KEY_0_UP"}, {187, "FID_OPEN_BATCH"},       {452, "FID_MACRO_RECORD_MESSAGE"},
        {0, "Unknown FID 0"},       {19, "Unknown FID 19"},        {184, "Unknown FID 184"},
        {442, "Unknown FID 442"},   {480, "Unknown FID 480"},      {-1, "Unknown FID -1"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Text(FIDName(static_cast<FID>(c.fid))), c.name) << c.fid;
    EXPECT_EQ(Text(KeyMapper::GetFidName(FID_PLAYBACK_GO)), "FID_PLAYBACK_GO");

    // The other 37 ids below 480 are gaps. FID_INVALID is 65535 and falls outside the sweep.
    int named = 0;
    for (int fid = 0; fid < 480; ++fid)
        named += Text(FIDName(static_cast<FID>(fid))).rfind("Unknown", 0) != 0;
    EXPECT_EQ(named, 443);
}

// The tables are built on first use; threads that race to it see whole names.
TEST(KeyNamesTest, ConcurrentFirstUseSeesWholeTables)
{
    std::vector<std::thread> threads;
    // Sized before the threads start, so each one writes its own element and the vector never
    // reallocates under them.
    std::vector<std::string> seen(8);
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = Text(FIDName(FID_TOKEN_ZERO)) + Text(PhysName(PHYS_KEYB_Z)); });
    // Joining comes before the results are read, and a thread destroyed while joinable would end
    // the program.
    for (std::thread& t : threads)
        t.join();
    for (std::string const& s : seen)
        EXPECT_EQ(s, "FID_TOKEN_ZEROPHYS_KEYB_Z");
}

} // namespace
