#include "system/xtti/variant.h"

#include "system/os/oslogwriter.h"
#include "system/qorlib/circ.h"
#include "system/xtti/archive.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "system/xtti/x_classes.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace xtti_test;
using testing::ElementsAre;

namespace {
// A type that names a code nobody registers.
struct Unregistered {};
// Two bytes that name double's registration, whose values are held by pointer.
struct NamesDouble {
    short s;
};
} // namespace
XTTI_TYPE_CODE(Unregistered, 1000)
XTTI_TYPE_CODE(NamesDouble, 1650)

namespace {

class VariantTest : public testing::Test {
protected:
    testsupport::TempDir dir;
    Os::Log::Writer::Guard quiet{qor::string<char>("SysLog")};
    testsupport::ScopedLogRecorder log;
    xtti::type_reg const& reg = xtti::TypeReg(29);
};

} // namespace

TEST_F(VariantTest, SmallValuesInPlaceLargerOnesOwned)
{
    variant i;
    i.Set(42);
    EXPECT_EQ(static_cast<void const*>(i.value()), static_cast<void const*>(i.m_value.bytes));
    EXPECT_EQ(*i.get<int>(), 42);
    EXPECT_EQ(i.get<unsigned int>(), nullptr);

    qor::vector<int> v;
    v.push_back(3);
    for (variant const& big : {[&] {
                                   variant x;
                                   x.Set(qor::string<wchar_t>(L"text"));
                                   return x;
                               }(),
                               [&] {
                                   variant x;
                                   x.Set(circ(5));
                                   return x;
                               }(),
                               [&] {
                                   variant x;
                                   x.Set(v);
                                   return x;
                               }()}) {
        ASSERT_FALSE(big.empty());
        EXPECT_EQ(big.value(), big.m_value.pointer);
        variant* copy = new variant(big);
        EXPECT_NE(copy->value(), big.value());
        EXPECT_EQ(compare(*copy, big), 0);
        delete copy;
        EXPECT_EQ(compare(big, big), 0);
    }
}

// get() finds the value where the held registration keeps it, not where
// the C++ type's size would put it, on every call (the first one looks the
// registration up).
TEST_F(VariantTest, GetFindsTheValueWhereTheRegistrationHoldsIt)
{
    variant small;
    small.Set(7);
    variant big;
    big.Set(2.5);
    variant boxedEmpty;
    boxedEmpty.m_type = &xtti::TypeReg(1650);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(static_cast<void const*>(small.get<int>()), static_cast<void const*>(small.m_value.bytes));
        EXPECT_EQ(small.get<double>(), nullptr);
        EXPECT_EQ(static_cast<void const*>(big.get<double>()), big.m_value.pointer);
        EXPECT_EQ(big.get<int>(), nullptr);
        EXPECT_EQ(boxedEmpty.get<double>(), nullptr);
        EXPECT_EQ(static_cast<void const*>(big.get<NamesDouble>()), big.m_value.pointer);
        EXPECT_EQ(boxedEmpty.get<NamesDouble>(), nullptr);
    }
    boxedEmpty.m_type = nullptr;
}

TEST_F(VariantTest, CellStatusSurvivesSetButNotAssignment)
{
    variant a;
    a.status().flags = 0x10;
    a.Set(1);
    EXPECT_EQ(a.status().flags, 0x10);
    variant copy(a);
    EXPECT_EQ(copy.status().flags, 0x10);
    a = 2;
    EXPECT_EQ(a.status().word(), 0u);
    EXPECT_GT(copy.full_compare([] {
        variant b;
        b.Set(1);
        return b;
    }()),
              0);
}

TEST_F(VariantTest, UnregisteredTypesThrowAndLeaveTheVariantEmpty)
{
    variant a;
    a.Set(5);
    EXPECT_THROW(a.Set(Unregistered{}), xtti::unknown);
    EXPECT_TRUE(a.empty());
}

TEST_F(VariantTest, Ordering)
{
    variant empty1, empty2, i, u, small, large;
    i.Set(100);
    u.Set(1u);
    small.Set(1);
    large.Set(2);
    EXPECT_EQ(compare(empty1, empty2), 0);
    EXPECT_EQ(compare(empty1, i), -1);
    EXPECT_EQ(compare(i, empty1), 1);
    EXPECT_EQ(compare(i, u), -1); // int before unsigned int, whatever the numbers
    EXPECT_EQ(compare(u, i), 1);
    EXPECT_LT(compare(small, large), 0);
}

TEST_F(VariantTest, Texts)
{
    variant v;
    v.Set(7);
    qor::text_base<wchar_t> text(L"n=");
    text << v;
    EXPECT_STREQ(text.c_str(), L"n=7");
    qor::text_base<wchar_t> in(L" 12");
    in >> v;
    EXPECT_EQ(*v.get<int>(), 12);
    variant empty;
    qor::text_base<wchar_t> none(15, 0);
    none << empty;
    EXPECT_EQ(none.length(), 0u);
}

TEST_F(VariantTest, BinaryFormsDropTheStatus)
{
    variant empty;
    MemoryStream out;
    reg.save(out.stream, &empty, reg);
    EXPECT_EQ(out.Bytes(), (Bytes{0xD7, 0x31, 0, 0}).vec());

    variant v;
    v.Set(qor::string<wchar_t>(L"A"));
    v.status().code = 30;
    MemoryStream out2;
    reg.save(out2.stream, &v, reg);
    EXPECT_EQ(out2.Bytes(), Bytes().u16(0xD731).u16(42).wide(L"A").vec());
    MemoryStream in(out2.Bytes());
    variant back;
    back.status().code = 9;
    reg.load(in.stream, &back, reg);
    EXPECT_EQ(compare(back, v), 0);
    EXPECT_EQ(back.status().word(), 0u);
}

TEST_F(VariantTest, UnknownTypeInAFileIsPassedOver)
{
    std::string path = dir.WriteFile("v.z3", Bytes()
                                                 .u16(0)
                                                 .u16(0xD730)
                                                 .u16(18)
                                                 .u16(0xD731)
                                                 .u16(1000)
                                                 .u32(8)
                                                 .u32(0xABCD)
                                                 .u16(0xD731)
                                                 .u16(21)
                                                 .u32(8)
                                                 .u32(3)
                                                 .str());
    ReadArchive(path, [&](xtti::xtti_file_istream& in) {
        variant a, b;
        reg.load(in, &a, reg);
        reg.load(in, &b, reg);
        EXPECT_TRUE(a.empty());
        ASSERT_NE(b.get<int>(), nullptr);
        EXPECT_EQ(*b.get<int>(), 3);
    });
    EXPECT_THAT(log->Texts(), ElementsAre("Unrecognized type code 1000"));
}

TEST_F(VariantTest, UnknownTypeOnAPlainStreamFailsIt)
{
    MemoryStream in(Bytes().u16(0xD731).u16(1000).u32(0xABCD).u16(0xD731).u16(21).u32(3).vec());
    in.stream.exceptions(0);
    variant a;
    reg.load(in.stream, &a, reg);
    EXPECT_TRUE(a.empty());
    EXPECT_TRUE(in.stream.ifail());
}

TEST_F(VariantTest, TextForms)
{
    variant v, empty;
    v.Set(5);
    std::string bytes = WriteArchive(
        dir, "v.xml",
        [&](xtti::xtti_file_ostream& out) {
            reg.save_text(out, &v, reg);
            reg.save_text(out, &empty, reg);
            unsigned int after = 8;
            xtti::TypeReg(22).save_text(out, &after, xtti::TypeReg(22));
        },
        true);
    EXPECT_EQ(bytes, Utf16File(TextArchive(L"\n    <variant type=\"29\">\n"
                                           L"        <int type=\"21\">5</int>\n"
                                           L"    </variant>\n"
                                           L"    <variant type=\"29\"></variant>\n"
                                           L"    <unsigned_int type=\"22\">8</unsigned_int>\n")));
    ReadArchive(dir / "v.xml", [&](xtti::xtti_file_istream& in) {
        variant a, b;
        b.Set(1);
        reg.load_text(in, &a, reg);
        reg.load_text(in, &b, reg);
        EXPECT_EQ(*a.get<int>(), 5);
        EXPECT_TRUE(b.empty());
        unsigned int after = 0;
        xtti::TypeReg(22).load_text(in, &after, xtti::TypeReg(22));
        EXPECT_EQ(after, 8u);
    });
}
