/*
 * Checks the names of node class ids in both directions. Writing an id falls back to the
 * registered type name where there is no display name, but reading accepts display names only, so
 * not every text that is shown can be read back. The stream reader works on whole lines, the exact
 * match on a string.
 */
#include "lightinglayer/lumadex/misc/lumadex_node_class_id.h"

#include "system/qorlib/text.h"
#include "system/xtti/xtti.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Lumadex::LogicalNodeClassId;

// Converts character by character, which keeps the text only as long as it is plain ASCII, as the
// names here are.
std::string Narrow(qor::gstring const& text)
{
    return std::string(text.begin(), text.end());
}

TEST(NodeClassIdTest, TheDisplayNamesOfTheNodeClassesAndOtherRegisteredTypes)
{
    struct Case {
        xtti::type_code code;
        char const* name;
    };
    Case const cases[] = {
        {0, "Unassigned Type"},
        {6, "LogicalNode"},
        {281, "Processor Unit"},
        {282, "IO Processor"},
        {283, "Console"},
        {284, "Server"},
        {287, "DMX Processor"},
        {288, "RX 240"},
        {289, "RX 1300"},
        {974, "Visualizer"},
        {1133, "RX 5200"},
        // Any other registered type by its registered name.
        {297, "PhysicalNode"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.code);
        LogicalNodeClassId const id(c.code);
        EXPECT_EQ(Narrow(id.ToString()), c.name);
        qor::text_base<char> narrow;
        narrow << id;
        EXPECT_STREQ(narrow.c_str(), c.name);
    }
    // No type is registered under this code, so there is no name to fall back on.
    EXPECT_THROW(LogicalNodeClassId(60999).ToString(), xtti::unknown);
}

TEST(NodeClassIdTest, OnlyTheDisplayNamesReadBackExactly)
{
    // Case and trailing blanks count. LogicalNode and PhysicalNode are shown for their codes but
    // are not taken back.
    struct Case {
        wchar_t const* name;
        xtti::type_code code;
        bool known;
    };
    Case const cases[] = {
        {L"Console", 283, true}, {L"RX 5200", 1133, true},   {L"Unassigned Type", 0, true}, {L"console", 0, false},
        {L"Console ", 0, false}, {L"LogicalNode", 0, false}, {L"PhysicalNode", 0, false},   {L"", 0, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(Narrow(c.name));
        // The start value shows that a failed read resets the type to 0. "Unassigned Type" gives 0
        // as well, so only the returned flag tells success from failure.
        LogicalNodeClassId id(284);
        EXPECT_EQ(id.FromString(c.name), c.known);
        EXPECT_EQ(id.GetType(), c.code);
    }
}

// One line of text, leading blanks skipped, the newline consumed and what
// follows it left, in both widths.
TEST(NodeClassIdTest, TheReaderTakesOneLine)
{
    // The trailing blank in "Server " belongs to the name and spoils the match, yet the line is
    // consumed and "next" is left.
    struct Case {
        char const* text;
        xtti::type_code code;
        char const* left;
    };
    Case const cases[] = {
        {"  DMX Processor\nRX 240", 287, "RX 240"},
        {"\tConsole", 283, ""},
        {"Server \nnext", 0, "next"},
        {"unknown\n", 0, ""},
        {"", 0, ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts at a known type, so that a 0 afterwards must have been written by the reader.
        LogicalNodeClassId wide(6);
        qor::text_base<wchar_t> w(c.text);
        w >> wide;
        EXPECT_EQ(wide.GetType(), c.code);
        EXPECT_EQ(Narrow(qor::gstring(w.c_str())), c.left);

        LogicalNodeClassId narrow(6);
        qor::text_base<char> n(c.text);
        n >> narrow;
        EXPECT_EQ(narrow.GetType(), c.code);
        EXPECT_STREQ(n.c_str(), c.left);
    }
}

} // namespace
