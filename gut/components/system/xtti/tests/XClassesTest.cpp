#include "system/xtti/x_classes.h"

#include "system/qorlib/text.h"
#include "system/xtti/archive.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "testsupport/system/TempDir.h"

#include <QByteArray>
#include <gtest/gtest.h>

#include <ctime>
#include <list>
#include <set>
#include <string>

using namespace xtti_test;

namespace {

std::wstring Shown(xtti::type_code code, void const* p)
{
    xtti::type_reg const& reg = xtti::TypeReg(code);
    qor::text_base<wchar_t> text(63, 0);
    reg.to_text(text, p, reg);
    return text.c_str();
}

int Compared(xtti::type_code code, void const* a, void const* b)
{
    xtti::type_reg const& reg = xtti::TypeReg(code);
    return reg.compare(a, b, reg);
}

template <class T>
std::vector<std::uint8_t> Saved(T const& v)
{
    xtti::type_reg const& reg = xtti::TypeReg(get_type_code(&v));
    MemoryStream out;
    reg.save(out.stream, &v, reg);
    return out.Bytes();
}

} // namespace

TEST(XClassesTest, CodesAndNames)
{
    struct Case {
        xtti::type_code code;
        char const* name;
    } const cases[] = {
        {26, "qor::bitvec"},
        {42, "qor::wstring"},
        {30, "qor::cstring"},
        {31, "decimal"},
        {32, "circ"},
        {773, "software_id"},
        {36, "FDateFormat"},
        {39, "Month"},
        {40, "Date"},
        {41, "Percentage"},
        {368, "qor::vector<short>"},
        {487, "qor::vector<unsigned short>"},
        {491, "qor::vector<int>"},
        {233, "qor::vector<unsigned int>"},
        {1313, "std::vector< unsigned int >"},
        {1312, "std::list< unsigned int >"},
        {1311, "std::set< unsigned int >"},
        {1349, "std::vector< unsigned char>"},
        {1350, "ByteBuffer"},
        {29, "variant"},
    };
    for (Case const& c : cases) {
        xtti::type_reg const& reg = xtti::TypeReg(c.code);
        EXPECT_EQ(reg.code, c.code);
        EXPECT_STREQ(reg.name, c.name);
    }
    struct Alias {
        xtti::type_code alias;
        xtti::type_code target;
    } const aliases[] = {{43, 22}, {44, 22}, {45, 22}, {46, 22},   {47, 22}, {48, 21}, {1069, 21},
                         {49, 21}, {50, 21}, {51, 22}, {507, 32},  {33, 31}, {34, 42}, {35, 42},
                         {37, 22}, {38, 22}, {27, 42}, {1135, 22}, {87, 22}};
    for (Alias const& a : aliases)
        EXPECT_EQ(xtti::TypeReg(a.alias).code, a.target) << a.alias;
    EXPECT_EQ(xtti::TypeReg(40).flags, 0);
    EXPECT_EQ(xtti::TypeReg(40).ctor, nullptr);
    EXPECT_EQ(xtti::TypeReg(368).element_code, 19u);
    EXPECT_EQ(xtti::TypeReg(1349).element_code, 17u);
}

TEST(XClassesTest, StringsFromDisplayText)
{
    qor::string<wchar_t> w;
    qor::text_base<wchar_t> text(L"  abc\ndef");
    xtti::TypeReg(42).from_text(text, &w, xtti::TypeReg(42));
    EXPECT_EQ(w, L"abc");
    EXPECT_STREQ(text.c_str(), L"def");

    qor::string<char> c;
    qor::text_base<wchar_t> wide(L"x\x263A");
    xtti::TypeReg(30).from_text(wide, &c, xtti::TypeReg(30));
    EXPECT_EQ(c, std::string("x\x3A"));
    EXPECT_EQ(wide.length(), 0u);

    qor::string<wchar_t> a = L"abc", b = L"abd", ab = L"ab";
    EXPECT_LT(Compared(42, &a, &b), 0);
    EXPECT_EQ(Compared(42, &a, &ab), 1);
    qor::string<char> hi = "\xE9", lo = "a";
    EXPECT_GT(Compared(30, &hi, &lo), 0);
}

TEST(XClassesTest, Dates)
{
    struct Case {
        unsigned day, month, year;
        bool ok;
    } const cases[] = {{29, 2, 2000, true}, {29, 2, 2400, true},  {29, 2, 1900, false}, {31, 4, 2017, false},
                       {0, 5, 2017, false}, {31, 13, 2017, true}, {30, 4, 2017, true},  {28, 2, 2019, true}};
    for (Case const& c : cases) {
        Date d;
        EXPECT_EQ(d.SetDate(c.day, static_cast<Month>(c.month), c.year), c.ok) << c.day << "/" << c.month;
        EXPECT_EQ(d.GetDay(), c.ok ? c.day : 1u);
        EXPECT_EQ(d.GetMonth(), static_cast<Month>(c.month));
        EXPECT_EQ(d.GetYear(), c.year);
    }

    EXPECT_EQ(Date::GetDateFormat(), DateFormat_DDMonthYY);
    Date d;
    d.SetDate(3, Month_March, 2017);
    auto shown = [&](FDateFormat f) {
        Date::SetDateFormat(f);
        qor::text_base<wchar_t> text(63, 0);
        text << d;
        return std::wstring(text.c_str());
    };
    EXPECT_EQ(shown(DateFormat_DDMonthYY), L"3 March 2017");
    EXPECT_EQ(shown(DateFormat_MonthDDYY), L"March 3 2017");
    EXPECT_EQ(shown(DateFormat_DDMMYY), L"3/3/2017");
    EXPECT_EQ(shown(static_cast<FDateFormat>(7)), L"");
    Date::SetDateFormat(DateFormat_DDMonthYY);
}

TEST(XClassesTest, TimeOfDayText)
{
    std::time_t now = std::time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    today.tm_hour = 9;
    today.tm_min = 5;
    today.tm_sec = 0;
    today.tm_isdst = -1;
    long const nine_five = static_cast<long>(std::mktime(&today));
    EXPECT_STREQ(UTC_String(nine_five, false).c_str(), L"9:05");

    Date date;
    date.SetDate(static_cast<unsigned>(today.tm_mday), static_cast<Month>(today.tm_mon + 1),
                 static_cast<unsigned>(today.tm_year + 1900));
    qor::text_base<wchar_t> expected(63, 0);
    expected << date << L" 9:05";
    EXPECT_STREQ(UTC_String(nine_five, true).c_str(), expected.c_str());
    EXPECT_STRNE(UTC_String(nine_five - 3 * 86400L, false).c_str(), L"9:05");
}

TEST(XClassesTest, Percentages)
{
    Percentage half(3276800);
    EXPECT_EQ(Shown(41, &half), L"50%");
    Percentage fraction(3309568);
    EXPECT_EQ(Shown(41, &fraction), L"50%");
    Percentage p;
    qor::text_base<wchar_t> text(L"  75%");
    xtti::TypeReg(41).from_text(text, &p, xtti::TypeReg(41));
    EXPECT_EQ(p.value, 4915200u);
    EXPECT_STREQ(text.c_str(), L"%");
    EXPECT_EQ(Saved(half), (Bytes{0x00, 0x32, 0x00, 0x00}).vec());
}

TEST(XClassesTest, SoftwareIdsOrderTheBetaMarkBeforeTheBuild)
{
    software_id release(3, 7, 0, 345, false);
    software_id beta(3, 7, 0, 345, true);
    EXPECT_TRUE(release == beta);
    EXPECT_NE(Compared(773, &release, &beta), 0);
    software_id later_build(3, 7, 0, 346, false);
    EXPECT_LT(Compared(773, &release, &later_build), 0);
    EXPECT_GT(Compared(773, &beta, &later_build), 0);
}

TEST(XClassesTest, CountersAndDecimals)
{
    circ before(0xFFFFFFF0u), after(0x10u);
    EXPECT_LT(Compared(32, &before, &after), 0);
    decimal small(1, 5), big(2, 0);
    EXPECT_LT(Compared(31, &small, &big), 0);
    EXPECT_EQ(Saved(small), (Bytes{0x00, 0x01, 0x00, 0x05}).vec());
}

TEST(XClassesTest, BitVectorsCompareByLengthThenStorage)
{
    qor::bitvec shorter(3, true), longer(40, false), a(8, false), b(8, false);
    a.set(1);
    b.set(0);
    EXPECT_LT(Compared(26, &shorter, &longer), 0);
    EXPECT_GT(Compared(26, &a, &b), 0);
    EXPECT_EQ(Compared(26, &a, &a), 0);
}

TEST(XClassesTest, ByteBuffers)
{
    testsupport::TempDir dir;
    ByteBuffer three;
    three.assign({1, 2, 3});
    std::string bytes = WriteArchive(dir, "bytes.z3", [&](xtti::xtti_file_ostream& out) {
        xtti::TypeReg(1350).save(out, &three, xtti::TypeReg(1350));
    });
    EXPECT_EQ(ToBytes(bytes), Bytes().u16(0).u16(0xD730).u16(18).u32(3).u8(1).u8(2).u8(3).delimit().vec());
    ReadArchive(dir / "bytes.z3", [&](xtti::xtti_file_istream& in) {
        ByteBuffer ten(10, 9);
        xtti::TypeReg(1350).load(in, &ten, xtti::TypeReg(1350));
        EXPECT_EQ(ten, three);
    });

    QByteArray array;
    three.copyTo(array);
    EXPECT_EQ(array, QByteArray("\x01\x02\x03", 3));
    ByteBuffer copy;
    copy.copyFrom(QByteArray("xy"));
    EXPECT_EQ(copy.size(), 2u);
    EXPECT_EQ(copy[1], 'y');

    ByteBuffer longer;
    longer.assign({1, 2, 3, 0});
    EXPECT_LT(Compared(1350, &three, &longer), 0);
    EXPECT_EQ(Shown(1350, &three), L"");
    EXPECT_EQ(get_type_code(&three), 1350u);
}

TEST(XClassesTest, ContainerForms)
{
    qor::vector<short> v;
    v.push_back(1);
    v.push_back(-2);
    EXPECT_EQ(Saved(v), (Bytes{0, 0, 0, 2, 0, 1, 0xFF, 0xFE}).vec());

    testsupport::TempDir dir;
    std::string tagged = WriteArchive(dir, "v.z3", [&](xtti::xtti_file_ostream& out) {
        xtti::TypeReg(368).save(out, &v, xtti::TypeReg(368));
        qor::vector<short> empty;
        xtti::TypeReg(368).save(out, &empty, xtti::TypeReg(368));
    });
    EXPECT_EQ(ToBytes(tagged),
              Bytes().u16(0).u16(0xD730).u16(18).u32(2).u16(1).u16(0xFFFE).delimit().u32(0).delimit().vec());
    ReadArchive(dir / "v.z3", [&](xtti::xtti_file_istream& in) {
        qor::vector<short> back, emptied;
        emptied.push_back(5);
        xtti::TypeReg(368).load(in, &back, xtti::TypeReg(368));
        xtti::TypeReg(368).load(in, &emptied, xtti::TypeReg(368));
        ASSERT_EQ(back.size(), 2u);
        EXPECT_EQ(back.capacity(), 2u);
        EXPECT_EQ(back[1], -2);
        EXPECT_EQ(emptied.size(), 0u);
    });

    // Repeated set values collapse; a null element adds nothing.
    MemoryStream in(Bytes()
                        .u32(3)
                        .u16(0xD731)
                        .u16(22)
                        .u32(5)
                        .u16(0xD731)
                        .u16(22)
                        .u32(5)
                        .u16(0xD731)
                        .u16(22)
                        .u32(7)
                        .u32(2)
                        .u16(0xD731)
                        .u16(0)
                        .u16(0xD731)
                        .u16(22)
                        .u32(4)
                        .vec());
    std::set<unsigned int> set;
    xtti::TypeReg(1311).load(in.stream, &set, xtti::TypeReg(1311));
    EXPECT_EQ(set, (std::set<unsigned int>{5, 7}));
    std::vector<unsigned int> list;
    xtti::TypeReg(1313).load(in.stream, &list, xtti::TypeReg(1313));
    EXPECT_EQ(list, std::vector<unsigned int>{4});

    std::list<unsigned int> three{1, 2, 3};
    std::list<unsigned int> none;
    xtti::type_reg const& lreg = xtti::TypeReg(1312);
    void* cursor = nullptr;
    unsigned index = 0xFFFFFFFF;
    EXPECT_EQ(lreg.get_void(0, cursor, index, &none, lreg), nullptr);
    EXPECT_EQ(lreg.get_void(2, cursor, index, &three, lreg), &three.back());
    // The cursor keeps the position given, from which the next index steps on.
    EXPECT_NE(cursor, nullptr);
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(lreg.get_void(3, cursor, index, &three, lreg), nullptr);
    EXPECT_EQ(lreg.get_void(0, cursor, index, &three, lreg), &three.front());
    EXPECT_EQ(Saved(three),
              Bytes().u32(3).u16(0xD731).u16(22).u32(1).u16(0xD731).u16(22).u32(2).u16(0xD731).u16(22).u32(3).vec());
}
