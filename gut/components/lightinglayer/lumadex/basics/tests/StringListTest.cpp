/*
 * Tests a list of string nodes in its stored forms and as a value. Saving, loading, assigning and
 * comparing go through the type registry, where code 679 is the list and 678 its node. Binary
 * messages and archives must give back the same strings, and a load or assignment replaces what
 * the target held.
 */
#include "lightinglayer/lumadex/basics/lumadex_string_list.h"

#include "system/xtti/tests/ArchiveTestSupport.h"
#include "testsupport/system/ArchiveRoundTrip.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

namespace {

using Stored = std::vector<std::uint8_t>;
using testsupport::ByteStream;

std::vector<std::wstring> Strings(StringNodeList const& list)
{
    std::vector<std::wstring> strings;
    for (StringNode const& node : list)
        strings.emplace_back(node.value.c_str());
    return strings;
}

// The nodes are made with new and handed to the list; nothing here deletes them.
void Fill(StringNodeList& list, std::initializer_list<wchar_t const*> strings)
{
    for (wchar_t const* s : strings)
        list.push_back(new StringNode(s));
}

xtti::type_reg const& ListReg()
{
    return xtti::TypeReg(679);
}

TEST(StringListTest, MessagesCarryTheCountAndEachStringAsAnObject)
{
    StringNodeList list;
    ByteStream empty;
    ListReg().save(empty, &list, ListReg());
    EXPECT_EQ(empty.Bytes(), (Stored{0, 0, 0, 0}));
    Fill(list, {L"ab"});
    ByteStream one;
    ListReg().save(one, &list, ListReg());
    // The count; the node's type tag and code, then its string's length and units.
    EXPECT_EQ(one.Bytes(), (Stored{0, 0, 0, 1, 0xD7, 0x31, 0x02, 0xA6, 0, 0, 0, 2, 0, 'a', 0, 'b'}));

    StringNodeList back;
    Fill(back, {L"old", L"older"});
    ListReg().load(one, &back, ListReg());
    EXPECT_TRUE(one.igood());
    EXPECT_EQ(Strings(back), std::vector<std::wstring>{L"ab"});
    ListReg().load(empty, &back, ListReg());
    EXPECT_TRUE(Strings(back).empty());

    // A count the bytes cannot hold fails before anything is made.
    ByteStream hostile({0xFF, 0xFF, 0xFF, 0xFF, 0xD7, 0x31});
    ListReg().load(hostile, &back, ListReg());
    EXPECT_FALSE(hostile.igood());
    EXPECT_TRUE(back.empty());
}

// Text archives keep every string whole, leading blanks and line breaks
// included, as the binary form does.
TEST(StringListTest, ArchivesKeepTheWholeStrings)
{
    StringList list;
    // Blanks, a line break and an empty string are what a line-based text reader would lose.
    Fill(list, {L"/media/usb/library", L"  indented", L"two\nlines", L""});
    list.SetVersion(7);
    testsupport::TempDir dir;
    for (bool text : {false, true}) {
        std::unique_ptr<StringList> const back = testsupport::ArchiveRoundTrip(dir, list, text);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(Strings(*back), Strings(list)) << text;
        EXPECT_EQ(static_cast<std::uint32_t>(back->GetVersion()), 7u);
    }
    std::string const file = xtti_test::WriteArchive(
        dir, "empty.xml",
        [](xtti::xtti_file_ostream& out) {
            StringNodeList const empty;
            ListReg().save_text(out, &empty, ListReg());
        },
        true);
    EXPECT_NE(
        file.find(xtti_test::Utf16File(L"<qor_owner_dlistTqor_dlist_objectTqor_gstringTT type=\"679\" size=\"0\">")
                      .substr(2)),
        std::string::npos);
}

TEST(StringListTest, CopiesAreIndependentAndLoadsReplace)
{
    StringList list;
    Fill(list, {L"a", L"b", L"c"});
    std::unique_ptr<Comm::Object> const clone(list.Clone());
    auto& copy = dynamic_cast<StringList&>(*clone);
    EXPECT_EQ(Strings(copy), (std::vector<std::wstring>{L"a", L"b", L"c"}));
    // Each side is changed in its own way, so nodes shared between the two would show up in either
    // comparison.
    list.front().value = L"changed";
    copy.Append(L"d");
    EXPECT_EQ(Strings(list), (std::vector<std::wstring>{L"changed", L"b", L"c"}));
    EXPECT_EQ(Strings(copy), (std::vector<std::wstring>{L"a", L"b", L"c", L"d"}));

    StringNodeList assigned;
    Fill(assigned, {L"x"});
    // StringList has Comm::Object as a base too, so its list part may lie at another address. The
    // registry functions take untyped pointers, hence the cast to StringNodeList first.
    ListReg().ass(&assigned, static_cast<StringNodeList*>(&copy), ListReg());
    EXPECT_EQ(Strings(assigned), Strings(copy));
    EXPECT_EQ(ListReg().compare(&assigned, static_cast<StringNodeList*>(&copy), ListReg()), 0);
    // The first differing string decides, not the length: "a" sorts before "changed" although this
    // list has four strings against three.
    EXPECT_LT(ListReg().compare(&assigned, static_cast<StringNodeList*>(&list), ListReg()), 0);
}

TEST(StringListTest, ANodeComparesItsStringsAndReadsALine)
{
    xtti::type_reg const& node = xtti::TypeReg(678);
    StringNode const ab(L"ab"), abc(L"abc"), b(L"b");
    EXPECT_LT(node.compare(&ab, &abc, node), 0);
    // Characters count before length: "b" is shorter than "abc" but sorts after it.
    EXPECT_GT(node.compare(&b, &abc, node), 0);
    EXPECT_EQ(node.compare(&ab, &ab, node), 0);
    // Unlike the archives, reading a node from text drops leading blanks and stops at the line
    // break, which it consumes.
    qor::text_base<wchar_t> text(L"  first line\nsecond");
    StringNode read;
    node.from_text(text, &read, node);
    EXPECT_EQ(read.value, L"first line");
    EXPECT_STREQ(text.c_str(), L"second");
    qor::text_base<wchar_t> shown(15, 0);
    node.to_text(shown, &read, node);
    EXPECT_STREQ(shown.c_str(), L"first line");
}

} // namespace
