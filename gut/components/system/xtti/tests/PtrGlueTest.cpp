/*
 * Drives the registered operations of a qor::ptr type through its registry entry: plain and text
 * archives, copying, destruction and comparison. Each test fetches the entry with PtrReg, hands
 * the operations the address of the pointer object (not of the pointee) and passes the entry
 * itself as the last argument. The pointee is a struct of two ints registered with members but no
 * comparison, so its results have to come from the member list. A null pointer takes part in every
 * test.
 */
#include "system/xtti/ptr_glue.h"

#include "system/xtti/tests/ArchiveTestSupport.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <string>

using xtti_test::Bytes;
using xtti_test::MemoryStream;

namespace {

constexpr xtti::type_code LeafCode = 60874;
constexpr xtti::type_code LeafPtrCode = 60875;

// A pointee that registers no comparison of its own.
struct Leaf {
    Leaf() = default;
    Leaf(int v, int w) : value(v), weight(w) {}
    int value = 0;
    int weight = 0;
    static xtti::member_map const member_list;
};

using LeafPtr = qor::ptr<Leaf>;

} // namespace

// The order here matters: comparison takes value before weight, and the text archive writes the
// members in this order with 1 and 2 as their data attributes.
xtti::member_map const Leaf::member_list = XTTI_MEMBERS(Leaf, XTTI_MEMBER(value, 21, 1), XTTI_MEMBER(weight, 21, 2));
XTTI_CLASS(xtti_test_Leaf, Leaf, LeafCode, "xtti_test::Leaf", Leaf::member_list, heap);
XTTI_PTR(qor_ptrTLeafT, Leaf, LeafPtrCode, "qor::ptr<Leaf>");

namespace {

xtti::type_reg const& PtrReg()
{
    return xtti::TypeReg(LeafPtrCode);
}

TEST(PtrGlueTest, PlainFormIsTheTypedObjectAndNullIsTypeZero)
{
    xtti::type_reg const& reg = PtrReg();
    MemoryStream out;
    LeafPtr const held(new Leaf(7, -2));
    LeafPtr const none;
    reg.save(out.stream, &held, reg);
    reg.save(out.stream, &none, reg);
    // The pointer's own code 60875 does not appear in the plain form. The held object gives
    // 0xD731, 60874, 7 and 0xFFFFFFFE for -2; the null gives 0xD731 and code 0, with no members
    // after it.
    EXPECT_EQ(out.Bytes(),
              Bytes().u16(0xD731).u16(LeafCode).u32(7).u32(static_cast<std::uint32_t>(-2)).u16(0xD731).u16(0).vec());

    // Loading replaces what the pointer held, a null included.
    out.Rewind();
    // Both targets start with values that differ from the stream's, so a load that left its target
    // alone would show.
    LeafPtr first(new Leaf(1, 1));
    LeafPtr second(new Leaf(2, 2));
    reg.load(out.stream, &first, reg);
    reg.load(out.stream, &second, reg);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->value, 7);
    EXPECT_EQ(first->weight, -2);
    EXPECT_FALSE(second);
}

TEST(PtrGlueTest, TextArchiveRoundTripKeepsNullAndValue)
{
    testsupport::TempDir dir;
    xtti::type_reg const& reg = PtrReg();
    LeafPtr const held(new Leaf(3, 4));
    LeafPtr const none;
    std::string const bytes = xtti_test::WriteArchive(
        dir, "ptr.xml",
        [&](xtti::xtti_file_ostream& out) {
            reg.save_text(out, &held, reg);
            reg.save_text(out, &none, reg);
        },
        true);
    // Unlike the plain form, the text form wraps the pointee in an element for the pointer with
    // its code 60875. A null keeps that wrapper and holds a null_element in place of the pointee.
    EXPECT_EQ(bytes, xtti_test::Utf16File(xtti_test::TextArchive(L"\n    <qor_ptrTLeafT type=\"60875\">\n"
                                                                 L"        <xtti_test_Leaf type=\"60874\">\n"
                                                                 L"            <int data=\"1\" name=\"value\" "
                                                                 L"type=\"21\">3</int>\n"
                                                                 L"            <int data=\"2\" name=\"weight\" "
                                                                 L"type=\"21\">4</int>\n"
                                                                 L"        </xtti_test_Leaf>\n"
                                                                 L"    </qor_ptrTLeafT>\n"
                                                                 L"    <qor_ptrTLeafT type=\"60875\">\n"
                                                                 L"        <null_element></null_element>\n"
                                                                 L"    </qor_ptrTLeafT>\n")));

    // The targets start the opposite way round from what they read: a is null and must gain a
    // Leaf, b holds one and must lose it. They are read in the order they were written.
    LeafPtr a;
    LeafPtr b(new Leaf(9, 9));
    xtti_test::ReadArchive(dir / "ptr.xml", [&](xtti::xtti_file_istream& in) {
        reg.load_text(in, &a, reg);
        reg.load_text(in, &b, reg);
        EXPECT_TRUE(in.igood());
    });
    ASSERT_TRUE(a);
    EXPECT_EQ(a->value, 3);
    EXPECT_EQ(a->weight, 4);
    EXPECT_FALSE(b);
}

// The registry hands the source over as const: its copies duplicate the
// pointee and leave the source's own in place.
TEST(PtrGlueTest, RegistryCopiesDuplicateThePointee)
{
    xtti::type_reg const& reg = PtrReg();
    LeafPtr const source(new Leaf(5, 6));

    // The copy constructor hands back a new pointer object that this test owns until it returns it
    // through reg.dtor below.
    auto* copy = static_cast<LeafPtr*>(reg.cpyctor(&source, reg));
    ASSERT_TRUE(source);
    ASSERT_TRUE(*copy);
    EXPECT_NE(copy->get(), source.get());
    EXPECT_EQ((*copy)->value, 5);

    LeafPtr assigned(new Leaf(0, 0));
    reg.ass(&assigned, &source, reg);
    EXPECT_NE(assigned.get(), source.get());
    EXPECT_EQ(assigned->weight, 6);

    // Assigning from a null source empties a target that still holds a Leaf.
    LeafPtr const none;
    reg.ass(&assigned, &none, reg);
    EXPECT_FALSE(assigned);
    reg.dtor(copy, reg);
    // Read after the copy was destroyed: a pointee shared between the two would be gone by now.
    EXPECT_EQ(source->value, 5);
}

// A pointee without a comparison of its own compares member by member.
TEST(PtrGlueTest, ComparesMemberByMemberWithoutAPointeeComparison)
{
    xtti::type_reg const& reg = PtrReg();
    // a and b tie on value, so weight decides with 5 against 6. c equals a in content but is
    // another object, so a result of 0 shows that values are compared, not addresses. A null sorts
    // before a held object.
    LeafPtr const a(new Leaf(1, 5));
    LeafPtr const b(new Leaf(1, 6));
    LeafPtr const c(new Leaf(1, 5));
    LeafPtr const none;
    EXPECT_LT(reg.compare(&a, &b, reg), 0);
    EXPECT_GT(reg.compare(&b, &a, reg), 0);
    EXPECT_EQ(reg.compare(&a, &c, reg), 0);
    EXPECT_LT(reg.compare(&none, &a, reg), 0);
}

} // namespace
