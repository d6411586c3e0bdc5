/*
 * Checks a bit mask whose bits 0 to 6 stand for the letters I, P, C, B, E, T and L. Text output,
 * parsing and the text archive use the letters, while the registered binary save writes the whole
 * 32-bit value.
 */
#include "lightinglayer/lumadex/basics/lumadex_kind.h"

#include "system/qorlib/text.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

using Lumadex::Kind;
using namespace xtti_test;

TEST(KindTest, LettersAndNames)
{
    EXPECT_EQ(Kind::Label(0), L'I');
    EXPECT_EQ(Kind::Label(6), L'L');
    EXPECT_EQ(Kind::Label(7), L'?');
    EXPECT_EQ(Kind::Name(2), L"Colour");
    EXPECT_EQ(Kind::Name(6), L"Control");
    EXPECT_EQ(Kind::Name(7), L"(Invalid)");
    EXPECT_EQ(&Kind::Name(7), &Kind::Name(1000));
}

TEST(KindTest, LetterText)
{
    // A clear bit prints a dot, and the text runs to the highest set bit but has at least four and
    // at most seven places: 0x10 gives "....E". Bits above 6 have no letter yet widen the text, so
    // 0x81 gives "I......".
    struct Case {
        unsigned int mask;
        wchar_t const* text;
    } const cases[] = {
        {0xFF, L"IPCBETL"}, {0, L"...."},       {0x01, L"I..."},    {0x10, L"....E"}, {0x40, L"......L"},
        {0x20, L".....T"},  {0x81, L"I......"}, {0x7F, L"IPCBETL"}, {0x05, L"I.C."},  {0x0100, L"......."},
    };
    for (Case const& c : cases) {
        Kind const kind(c.mask);
        EXPECT_EQ(kind.toString(), c.text) << c.mask;
        qor::text_base<wchar_t> wide(63, 0);
        wide << kind;
        EXPECT_STREQ(wide.c_str(), c.text);
        qor::text_base<char> narrow(63, 0);
        narrow << kind;
        EXPECT_EQ(std::wstring(narrow.c_str(), narrow.c_str() + narrow.length()), c.text);
    }
    EXPECT_EQ(Kind().data, 0xFFu);
}

TEST(KindTest, ParsingLetters)
{
    // Position and repeats do not count: "LLI" is 0x40 | 0x01. Unknown and lower-case letters add
    // nothing, and the default 0xFF is replaced, not added to.
    struct Case {
        wchar_t const* text;
        unsigned int mask;
    } const cases[] = {
        {L"I.C.", 0x05}, {L"ipc", 0}, {L"LLI", 0x41}, {L"", 0}, {L"IPCBETL", 0x7F}, {L"x?T", 0x20},
    };
    for (Case const& c : cases) {
        Kind kind;
        kind = qor::string<wchar_t>(c.text);
        EXPECT_EQ(kind.data, c.mask) << c.text;
    }
}

TEST(KindTest, ReadingOneLine)
{
    // Leading blanks are skipped and the line break is consumed, leaving the next line ready to
    // read.
    qor::text_base<wchar_t> text(L"  PC\nrest");
    Kind kind;
    text >> kind;
    EXPECT_EQ(kind.data, 0x06u);
    EXPECT_STREQ(text.c_str(), L"rest");

    qor::text_base<wchar_t> last(L"\tB");
    last >> kind;
    EXPECT_EQ(kind.data, 0x08u);
    EXPECT_EQ(last.length(), 0u);
}

TEST(KindTest, Registered)
{
    xtti::type_reg const& reg = xtti::TypeReg(189);
    EXPECT_STREQ(reg.name, "Kind");
    EXPECT_EQ(get_type_code<Kind>(nullptr), 189u);

    void* made = reg.ctor(reg);
    EXPECT_EQ(static_cast<Kind*>(made)->data, 0xFFu);
    reg.dtor(made, reg);

    Kind const kind(0x12345);
    MemoryStream out;
    reg.save(out.stream, &kind, reg);
    EXPECT_EQ(out.Bytes(), Bytes().u32(0x12345).vec());

    Kind a(1), b(2);
    EXPECT_LT(reg.compare(&a, &b, reg), 0);
    EXPECT_EQ(reg.compare(&a, &a, reg), 0);

    qor::text_base<wchar_t> text(L"TE");
    reg.from_text(text, &a, reg);
    EXPECT_EQ(a.data, 0x30u);
}

TEST(KindTest, TextArchiveElement)
{
    testsupport::TempDir dir;
    Kind const kind(0x25);
    std::string const file = WriteArchive(
        dir, "kind.xml", [&](xtti::xtti_file_ostream& out) { kind.save_text(out); }, true);
    // The letters are the element's value.
    EXPECT_NE(file.find(Utf16File(L">I.C..T</Kind>").substr(2)), std::string::npos);

    // Starting from 0xFF shows that loading clears bits as well: "I.C..T" is 0x01 + 0x04 + 0x20.
    Kind back(0xFF);
    ReadArchive(dir / "kind.xml", [&](xtti::xtti_file_istream& in) { back.load_text(in); });
    EXPECT_EQ(back.data, 0x25u);
}
