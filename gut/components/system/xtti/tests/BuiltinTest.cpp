#include "system/xtti/builtin.h"

#include "system/qorlib/text.h"
#include "system/xtti/tests/ArchiveTestSupport.h"

#include <QString>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace xtti_test;

namespace {

template <class T>
std::vector<std::uint8_t> Saved(T v)
{
    xtti::type_reg const& reg = xtti::TypeReg(get_type_code(&v));
    MemoryStream out;
    reg.save(out.stream, &v, reg);
    return out.Bytes();
}

template <class T>
T Loaded(Bytes const& bytes)
{
    T v{};
    xtti::type_reg const& reg = xtti::TypeReg(get_type_code(&v));
    MemoryStream in(bytes.vec());
    reg.load(in.stream, &v, reg);
    EXPECT_EQ(in.stream.isize(), 0);
    return v;
}

template <class T>
std::wstring Shown(T v, wchar_t const* before = L"")
{
    xtti::type_reg const& reg = xtti::TypeReg(get_type_code(&v));
    qor::text_base<wchar_t> text(before);
    reg.to_text(text, &v, reg);
    return text.c_str();
}

template <class T>
T Parsed(wchar_t const* s, std::wstring* rest = nullptr)
{
    T v{};
    xtti::type_reg const& reg = xtti::TypeReg(get_type_code(&v));
    qor::text_base<wchar_t> text(s);
    reg.from_text(text, &v, reg);
    if (rest)
        *rest = text.c_str();
    return v;
}

template <class T>
int Compared(T a, T b)
{
    xtti::type_reg const& reg = xtti::TypeReg(get_type_code(&a));
    return reg.compare(&a, &b, reg);
}

} // namespace

TEST(BuiltinTest, CodesNamesAndSizes)
{
    struct Case {
        xtti::type_code code;
        char const* name;
        unsigned size;
    } const cases[] = {
        {14, "char", 1},
        {15, "wchar_t", sizeof(wchar_t)},
        {16, "signed char", 1},
        {17, "unsigned char", 1},
        {18, "bool", 1},
        {19, "short", 2},
        {20, "unsigned short", 2},
        {21, "int", 4},
        {22, "unsigned int", 4},
        {23, "long", sizeof(long)},
        {24, "unsigned long", sizeof(unsigned long)},
        {25, "float", 4},
        {1650, "double", 8},
        {1645, "QString", sizeof(QString)},
    };
    for (Case const& c : cases) {
        xtti::type_reg const& reg = xtti::TypeReg(c.code);
        EXPECT_STREQ(reg.name, c.name);
        EXPECT_EQ(reg.size, c.size) << c.name;
        EXPECT_EQ(reg.members, nullptr);
        EXPECT_EQ(reg.get_void, nullptr);
    }
}

TEST(BuiltinTest, BinaryForms)
{
    EXPECT_EQ(Saved(-5), (Bytes{0xFF, 0xFF, 0xFF, 0xFB}).vec());
    EXPECT_EQ(Saved(1.0), (Bytes{0x3F, 0xF0, 0, 0, 0, 0, 0, 0}).vec());
    EXPECT_EQ(Saved(1.5f), (Bytes{0x3F, 0xC0, 0, 0}).vec());
    EXPECT_EQ(Saved(static_cast<wchar_t>(0x1F600)), (Bytes{0xF6, 0x00}).vec());
    EXPECT_EQ(Loaded<wchar_t>(Bytes{0xF6, 0x00}), static_cast<wchar_t>(0xF600));
    EXPECT_EQ(Saved(true), (Bytes{0x01}).vec());
    EXPECT_TRUE(Loaded<bool>(Bytes{0x05}));
    EXPECT_EQ(Saved(static_cast<short>(-2)), (Bytes{0xFF, 0xFE}).vec());
    EXPECT_EQ(Saved(-2L), (Bytes{0xFF, 0xFF, 0xFF, 0xFE}).vec());
    EXPECT_EQ(Loaded<long>(Bytes{0xFF, 0xFF, 0xFF, 0xFE}), -2L);
    EXPECT_EQ(Loaded<unsigned long>(Bytes{0xFF, 0xFF, 0xFF, 0xFF}), 0xFFFFFFFFUL);
    EXPECT_EQ(Saved(static_cast<unsigned char>(200)), (Bytes{0xC8}).vec());
    EXPECT_EQ(Loaded<signed char>(Bytes{0xC8}), -56);
    EXPECT_EQ(Saved(QString("AB")), (Bytes{0, 0, 0, 2, 0, 0x41, 0, 0x42}).vec());
    EXPECT_EQ(Saved(QString::fromUtf16(u"A\0B", 3)), (Bytes{0, 0, 0, 1, 0, 0x41}).vec());
    EXPECT_EQ(Loaded<QString>(Bytes{0, 0, 0, 2, 0, 0x41, 0x00, 0xE9}), QString::fromUtf8("A\xC3\xA9"));
    // Past U+FFFF a character is its surrogate pair, read back whole, and
    // stays apart from the character of its low 16 bits.
    QString const emoji = QString::fromUtf8("A\xF0\x9F\x98\x80"
                                            "B");
    Bytes const pair{0, 0, 0, 4, 0, 0x41, 0xD8, 0x3D, 0xDE, 0x00, 0, 0x42};
    EXPECT_EQ(Saved(emoji), pair.vec());
    EXPECT_EQ(Loaded<QString>(pair), emoji);
    EXPECT_NE(Saved(QString::fromUtf16(u"A\uF600B")), pair.vec());
}

TEST(BuiltinTest, DisplayTexts)
{
    EXPECT_EQ(Shown(-5), L"-5");
    EXPECT_EQ(Shown(4000000000u), L"4000000000");
    EXPECT_EQ(Shown(1.5f), L"1.500000");
    EXPECT_EQ(Shown(true, L"x"), L"x true");
    EXPECT_EQ(Shown(false), L"false");
    EXPECT_EQ(Shown(static_cast<unsigned char>(200)), std::wstring(1, wchar_t(200)));
    EXPECT_EQ(Shown(static_cast<signed char>(-56)), std::wstring(1, wchar_t(-56)));
    EXPECT_EQ(Shown(QString("xy"), L"a="), L"a=xy");
}

TEST(BuiltinTest, ParsingDisplayTexts)
{
    std::wstring rest;
    EXPECT_EQ(Parsed<int>(L"  42 rest", &rest), 42);
    EXPECT_EQ(rest, L" rest");
    EXPECT_EQ(Parsed<int>(L"abc"), 0);
    EXPECT_EQ(Parsed<unsigned short>(L"70000"), static_cast<unsigned short>(70000));
    EXPECT_EQ(Parsed<double>(L" 2.5e1"), 25.0);
    EXPECT_FALSE(Parsed<bool>(L"TRUE"));
    EXPECT_TRUE(Parsed<bool>(L"  true,x y", &rest));
    EXPECT_EQ(rest, L" y");
    EXPECT_EQ(Parsed<unsigned char>(std::wstring(1, wchar_t(200)).c_str()), 255);
    EXPECT_EQ(Parsed<signed char>(Shown(static_cast<signed char>(-56)).c_str()), -56);
    EXPECT_EQ(Parsed<char>(L""), 0);
    EXPECT_EQ(Parsed<wchar_t>(L" \x263A"), L'\x263A');
    EXPECT_EQ(Parsed<QString>(L"whole text", &rest), QString("whole text"));
    EXPECT_EQ(rest, L"whole text");
}

TEST(BuiltinTest, Comparisons)
{
    EXPECT_LT(Compared(0u, 0xFFFFFFFFu), 0);
    EXPECT_LT(Compared(std::numeric_limits<int>::min(), 1), 0);
    EXPECT_GT(Compared(2.0, 1.0), 0);
    EXPECT_EQ(Compared(std::nan(""), 1.0), 0);
    EXPECT_LT(Compared(false, true), 0);
    EXPECT_LT(Compared(static_cast<signed char>(-1), static_cast<signed char>(1)), 0);
    EXPECT_GT(Compared(static_cast<unsigned char>(255), static_cast<unsigned char>(1)), 0);
    EXPECT_LT(Compared(QString("a"), QString("b")), 0);
    EXPECT_EQ(Compared(QString("a"), QString("a")), 0);
}
