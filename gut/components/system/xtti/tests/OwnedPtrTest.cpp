#include "system/xtti/owned_ptr.h"

#include "system/xtti/glue.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace owned_test {

// A polymorphic base with a derived class whose base part lies behind
// another base, a plain record with a derived one that cannot be deleted
// through it, and a pointee that registers no comparison of its own.
struct Lamp {
    virtual ~Lamp() = default;
    virtual xtti::type_code GetTypeCode_private() const { return 60880; }
    int watts = 0;
    static xtti::member_map const member_list;
};

struct Badge {
    virtual ~Badge() = default;
    long badge = 7;
};

struct Spot : Badge, Lamp {
    xtti::type_code GetTypeCode_private() const override { return 60881; }
    int beam = 0;
    static xtti::member_map const member_list;
};

struct Plain {
    int value = 0;
    static xtti::member_map const member_list;
};

struct PlainMore : Plain {
    int more = 0;
    static xtti::member_map const member_list;
};

struct Leaf {
    Leaf() = default;
    Leaf(int v, int w) : value(v), weight(w) {}
    int value = 0;
    int weight = 0;
    static xtti::member_map const member_list;
};

using LampPtr = std::unique_ptr<Lamp>;
using HandedLampPtr = qor::ptr<Lamp>;
using PlainPtr = std::unique_ptr<Plain>;
using LeafPtr = qor::ptr<Leaf>;

constexpr xtti::type_code LeafCode = 60874;
constexpr xtti::type_code LeafPtrCode = 60875;

} // namespace owned_test

using namespace owned_test;

xtti::member_map const Lamp::member_list = XTTI_MEMBERS(Lamp, XTTI_MEMBER(watts, 21, 1));
xtti::member_map const Spot::member_list =
    XTTI_MEMBERS(Spot, XTTI_MEMBER(beam, 21, 2), XTTI_BASE(Lamp, 60880, 3, L"Lamp"));
xtti::member_map const Plain::member_list = XTTI_MEMBERS(Plain, XTTI_MEMBER(value, 21, 4));
xtti::member_map const PlainMore::member_list =
    XTTI_MEMBERS(PlainMore, XTTI_MEMBER(more, 21, 5), XTTI_BASE(Plain, 60883, 6, L"Plain"));
xtti::member_map const Leaf::member_list = XTTI_MEMBERS(Leaf, XTTI_MEMBER(value, 21, 1), XTTI_MEMBER(weight, 21, 2));

XTTI_CLASS(owned_test_Lamp, Lamp, 60880, "Lamp", Lamp::member_list, lifecycle, class_compare);
XTTI_CLASS(owned_test_Spot, Spot, 60881, "Spot", Spot::member_list, lifecycle, class_compare);
XTTI_OWNED_PTR(owned_test_LampPtr, LampPtr, 60882, "qor::ptr<Lamp>");
XTTI_OWNED_PTR(owned_test_HandedLampPtr, HandedLampPtr, 60886, "qor::ptr<HandedLamp>");
XTTI_CLASS(owned_test_Plain, Plain, 60883, "Plain", Plain::member_list, lifecycle);
XTTI_CLASS(owned_test_PlainMore, PlainMore, 60884, "PlainMore", PlainMore::member_list, lifecycle);
XTTI_OWNED_PTR(owned_test_PlainPtr, PlainPtr, 60885, "qor::ptr<Plain>");
XTTI_CLASS(xtti_test_Leaf, Leaf, LeafCode, "xtti_test::Leaf", Leaf::member_list, heap);
XTTI_OWNED_PTR(qor_ptrTLeafT, LeafPtr, LeafPtrCode, "qor::ptr<Leaf>");

namespace {

using xtti_test::Bytes;
using xtti_test::MemoryStream;

void Initialise()
{
    if (!xtti::is_initialised())
        xtti::initialise();
}

template <class P>
P MakeSpot(int watts, int beam)
{
    auto spot = std::make_unique<Spot>();
    spot->watts = watts;
    spot->beam = beam;
    return P(spot.release());
}

template <class P>
Spot const& AsSpot(P const& p)
{
    return dynamic_cast<Spot const&>(*p);
}

xtti::type_reg const& LampPtrReg()
{
    return xtti::TypeReg(60882);
}

xtti::type_reg const& LeafPtrReg()
{
    return xtti::TypeReg(LeafPtrCode);
}

TEST(OwnedPtrTest, StoresTheObjectWithItsDynamicType)
{
    Initialise();
    xtti::type_reg const& reg = LampPtrReg();
    testsupport::TempDir dir;
    LampPtr const spot = MakeSpot<LampPtr>(575, 19);
    LampPtr const none;
    for (bool text : {false, true}) {
        SCOPED_TRACE(text ? "text" : "binary");
        xtti_test::WriteArchive(
            dir, "lamps",
            [&](xtti::xtti_file_ostream& out) {
                for (LampPtr const* p : {&spot, &none})
                    xtti_test::SaveAs(out, p, reg, text);
            },
            text);
        LampPtr back, empty = MakeSpot<LampPtr>(1, 1);
        xtti_test::ReadArchive(dir / "lamps", [&](xtti::xtti_file_istream& in) {
            for (LampPtr* p : {&back, &empty})
                xtti_test::LoadAs(in, p, reg, text);
            EXPECT_TRUE(in.igood());
        });
        ASSERT_TRUE(back);
        EXPECT_EQ(AsSpot(back).watts, 575);
        EXPECT_EQ(AsSpot(back).beam, 19);
        EXPECT_FALSE(empty);
    }

    // The plain form: the object behind its type code, read back whole.
    MemoryStream plain;
    reg.save(plain.stream, &spot, reg);
    plain.Rewind();
    LampPtr back;
    reg.load(plain.stream, &back, reg);
    ASSERT_TRUE(back);
    EXPECT_EQ(AsSpot(back).beam, 19);
}

TEST(OwnedPtrTest, PlainFormIsTheTypedObjectAndNullIsTypeZero)
{
    xtti::type_reg const& reg = LeafPtrReg();
    MemoryStream out;
    LeafPtr const held(new Leaf(7, -2));
    LeafPtr const none;
    reg.save(out.stream, &held, reg);
    reg.save(out.stream, &none, reg);
    EXPECT_EQ(out.Bytes(),
              Bytes().u16(0xD731).u16(LeafCode).u32(7).u32(static_cast<std::uint32_t>(-2)).u16(0xD731).u16(0).vec());

    // Loading replaces what the pointer held, a null included.
    out.Rewind();
    LeafPtr first(new Leaf(1, 1));
    LeafPtr second(new Leaf(2, 2));
    reg.load(out.stream, &first, reg);
    reg.load(out.stream, &second, reg);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->value, 7);
    EXPECT_EQ(first->weight, -2);
    EXPECT_FALSE(second);
}

TEST(OwnedPtrTest, TextArchiveRoundTripKeepsNullAndValue)
{
    testsupport::TempDir dir;
    xtti::type_reg const& reg = LeafPtrReg();
    LeafPtr const held(new Leaf(3, 4));
    LeafPtr const none;
    std::string const bytes = xtti_test::WriteArchive(
        dir, "ptr.xml",
        [&](xtti::xtti_file_ostream& out) {
            reg.save_text(out, &held, reg);
            reg.save_text(out, &none, reg);
        },
        true);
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

// The registry hands the source over as const: every copy clones the
// object through its dynamic type, whether the pointer itself can copy
// (qor::ptr, whose copy would take the object) or not (std::unique_ptr).
template <class P>
void ExpectCopiesCloneTheObject(xtti::type_code code)
{
    xtti::type_reg const& reg = xtti::TypeReg(code);
    P const source = MakeSpot<P>(1200, 8);

    auto* copy = static_cast<P*>(reg.cpyctor(&source, reg));
    ASSERT_TRUE(source);
    ASSERT_TRUE(*copy);
    EXPECT_NE(copy->get(), source.get());
    EXPECT_EQ(AsSpot(*copy).watts, 1200);
    EXPECT_EQ(AsSpot(*copy).beam, 8);
    EXPECT_EQ(reg.compare(copy, &source, reg), 0);
    reg.dtor(copy, reg);

    alignas(P) unsigned char place[sizeof(P)];
    reg.pcpyctor(place, &source, reg);
    P& placed = *reinterpret_cast<P*>(place);
    EXPECT_NE(placed.get(), source.get());
    EXPECT_EQ(AsSpot(placed).beam, 8);
    reg.pdtor(place, reg);

    P assigned = MakeSpot<P>(1, 1);
    reg.ass(&assigned, &source, reg);
    EXPECT_NE(assigned.get(), source.get());
    EXPECT_EQ(AsSpot(assigned).watts, 1200);
    EXPECT_EQ(AsSpot(source).watts, 1200);
    P const none;
    reg.ass(&assigned, &none, reg);
    EXPECT_FALSE(assigned);
}

TEST(OwnedPtrTest, CopiesCloneTheObjectAndLeaveTheSourceWhole)
{
    Initialise();
    {
        SCOPED_TRACE("std::unique_ptr");
        ExpectCopiesCloneTheObject<LampPtr>(60882);
    }
    {
        SCOPED_TRACE("qor::ptr");
        ExpectCopiesCloneTheObject<HandedLampPtr>(60886);
    }

    // By dynamic type code first, then by the type's comparison; none first.
    xtti::type_reg const& reg = LampPtrReg();
    LampPtr const source = MakeSpot<LampPtr>(1200, 8);
    LampPtr const none;
    LampPtr lamp(new Lamp);
    lamp->watts = 5000;
    EXPECT_LT(reg.compare(&lamp, &source, reg), 0);
    EXPECT_LT(reg.compare(&none, &lamp, reg), 0);
    LampPtr const brighter = MakeSpot<LampPtr>(1200, 9);
    EXPECT_LT(reg.compare(&source, &brighter, reg), 0);
}

TEST(OwnedPtrTest, RegistryCopiesDuplicateThePointee)
{
    xtti::type_reg const& reg = LeafPtrReg();
    LeafPtr const source(new Leaf(5, 6));

    auto* copy = static_cast<LeafPtr*>(reg.cpyctor(&source, reg));
    ASSERT_TRUE(source);
    ASSERT_TRUE(*copy);
    EXPECT_NE(copy->get(), source.get());
    EXPECT_EQ((*copy)->value, 5);

    LeafPtr assigned(new Leaf(0, 0));
    reg.ass(&assigned, &source, reg);
    EXPECT_NE(assigned.get(), source.get());
    EXPECT_EQ(assigned->weight, 6);

    LeafPtr const none;
    reg.ass(&assigned, &none, reg);
    EXPECT_FALSE(assigned);
    reg.dtor(copy, reg);
    EXPECT_EQ(source->value, 5);
}

// A pointee without a comparison of its own compares member by member.
TEST(OwnedPtrTest, ComparesMemberByMemberWithoutAPointeeComparison)
{
    xtti::type_reg const& reg = LeafPtrReg();
    LeafPtr const a(new Leaf(1, 5));
    LeafPtr const b(new Leaf(1, 6));
    LeafPtr const c(new Leaf(1, 5));
    LeafPtr const none;
    EXPECT_LT(reg.compare(&a, &b, reg), 0);
    EXPECT_GT(reg.compare(&b, &a, reg), 0);
    EXPECT_EQ(reg.compare(&a, &c, reg), 0);
    EXPECT_LT(reg.compare(&none, &a, reg), 0);
}

TEST(OwnedPtrTest, AnObjectThatCannotBeDeletedAsThePointersTypeFailsTheLoad)
{
    Initialise();
    xtti::type_reg const& reg = xtti::TypeReg(60885);
    PlainMore more;
    more.value = 3;
    MemoryStream stored;
    xtti::save_object(stored.stream, &more, 60884, 60883);
    stored.Rewind();
    stored.stream.exceptions(0);
    PlainPtr back(new Plain);
    reg.load(stored.stream, &back, reg);
    EXPECT_FALSE(stored.stream.igood());
    EXPECT_FALSE(back);

    // The text form refuses it the same way.
    testsupport::TempDir dir;
    xtti_test::WriteArchive(
        dir, "more.xml",
        [&](xtti::xtti_file_ostream& out) {
            out.save_element_start(reg.name, reg.code);
            out.save_attribute_end();
            xtti::save_object_text(out, &more, 60884, 60883);
            out.save_element_end(reg.name);
        },
        true);
    PlainPtr text(new Plain);
    xtti_test::ReadArchive(dir / "more.xml", [&](xtti::xtti_file_istream& in) {
        in.set_exceptions(0);
        reg.load_text(in, &text, reg);
        EXPECT_FALSE(in.igood());
    });
    EXPECT_FALSE(text);
}

} // namespace
