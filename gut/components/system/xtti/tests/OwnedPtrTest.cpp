#include "system/xtti/owned_ptr.h"

#include "system/xtti/glue.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <memory>

namespace owned_test {

// A polymorphic base with a derived class whose base part lies behind
// another base, and a plain record with a derived one that cannot be
// deleted through it.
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

using LampPtr = std::unique_ptr<Lamp>;
using HandedLampPtr = qor::ptr<Lamp>;
using PlainPtr = std::unique_ptr<Plain>;

} // namespace owned_test

using namespace owned_test;

xtti::member_map const Lamp::member_list = XTTI_MEMBERS(Lamp, XTTI_MEMBER(watts, 21, 1));
xtti::member_map const Spot::member_list =
    XTTI_MEMBERS(Spot, XTTI_MEMBER(beam, 21, 2), XTTI_BASE(Lamp, 60880, 3, L"Lamp"));
xtti::member_map const Plain::member_list = XTTI_MEMBERS(Plain, XTTI_MEMBER(value, 21, 4));
xtti::member_map const PlainMore::member_list =
    XTTI_MEMBERS(PlainMore, XTTI_MEMBER(more, 21, 5), XTTI_BASE(Plain, 60883, 6, L"Plain"));

XTTI_CLASS(owned_test_Lamp, Lamp, 60880, "Lamp", Lamp::member_list, lifecycle, class_compare);
XTTI_CLASS(owned_test_Spot, Spot, 60881, "Spot", Spot::member_list, lifecycle, class_compare);
XTTI_OWNED_PTR(owned_test_LampPtr, LampPtr, 60882, "qor::ptr<Lamp>", 60880);
XTTI_OWNED_PTR(owned_test_HandedLampPtr, HandedLampPtr, 60886, "qor::ptr<HandedLamp>", 60880);
XTTI_CLASS(owned_test_Plain, Plain, 60883, "Plain", Plain::member_list, lifecycle);
XTTI_CLASS(owned_test_PlainMore, PlainMore, 60884, "PlainMore", PlainMore::member_list, lifecycle);
XTTI_OWNED_PTR(owned_test_PlainPtr, PlainPtr, 60885, "qor::ptr<Plain>", 60883);

namespace {

using xtti_test::MemoryStream;

LampPtr MakeSpot(int watts, int beam)
{
    auto spot = std::make_unique<Spot>();
    spot->watts = watts;
    spot->beam = beam;
    return LampPtr(spot.release());
}

Spot const& AsSpot(LampPtr const& p)
{
    return dynamic_cast<Spot const&>(*p);
}

xtti::type_reg const& LampPtrReg()
{
    return xtti::TypeReg(60882);
}

TEST(OwnedPtrTest, StoresTheObjectWithItsDynamicType)
{
    if (!xtti::is_initialised())
        xtti::initialise();
    xtti::type_reg const& reg = LampPtrReg();
    testsupport::TempDir dir;
    LampPtr const spot = MakeSpot(575, 19);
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
        LampPtr back, empty = MakeSpot(1, 1);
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

TEST(OwnedPtrTest, CopiesCloneTheObjectAndLeaveTheSourceWhole)
{
    if (!xtti::is_initialised())
        xtti::initialise();
    xtti::type_reg const& reg = LampPtrReg();
    LampPtr const source = MakeSpot(1200, 8);

    auto* copy = static_cast<LampPtr*>(reg.cpyctor(&source, reg));
    ASSERT_TRUE(source);
    ASSERT_TRUE(*copy);
    EXPECT_NE(copy->get(), source.get());
    EXPECT_EQ(AsSpot(*copy).watts, 1200);
    EXPECT_EQ(AsSpot(*copy).beam, 8);
    EXPECT_EQ(reg.compare(copy, &source, reg), 0);

    LampPtr assigned = MakeSpot(1, 1);
    reg.ass(&assigned, &source, reg);
    EXPECT_EQ(AsSpot(assigned).watts, 1200);
    EXPECT_TRUE(source);
    LampPtr const none;
    reg.ass(&assigned, &none, reg);
    EXPECT_FALSE(assigned);
    reg.dtor(copy, reg);

    // By dynamic type code first, then by the type's comparison; none first.
    LampPtr lamp(new Lamp);
    lamp->watts = 5000;
    EXPECT_LT(reg.compare(&lamp, &source, reg), 0);
    EXPECT_LT(reg.compare(&none, &lamp, reg), 0);
    LampPtr const brighter = MakeSpot(1200, 9);
    EXPECT_LT(reg.compare(&source, &brighter, reg), 0);
}

TEST(OwnedPtrTest, APointerThatCopiesHandsItsObjectOn)
{
    if (!xtti::is_initialised())
        xtti::initialise();
    xtti::type_reg const& reg = xtti::TypeReg(60886);
    HandedLampPtr source(new Spot);
    Lamp* const object = source.get();
    auto* copy = static_cast<HandedLampPtr*>(reg.cpyctor(&source, reg));
    EXPECT_EQ(copy->get(), object);
    EXPECT_FALSE(source);
    reg.dtor(copy, reg);
}

TEST(OwnedPtrTest, AnObjectThatCannotBeDeletedAsThePointersTypeFailsTheLoad)
{
    if (!xtti::is_initialised())
        xtti::initialise();
    PlainMore more;
    more.value = 3;
    MemoryStream stored;
    xtti::save_object(stored.stream, &more, 60884, 60883);
    stored.Rewind();
    stored.stream.exceptions(0);
    PlainPtr back(new Plain);
    xtti::type_reg const& reg = xtti::TypeReg(60885);
    reg.load(stored.stream, &back, reg);
    EXPECT_FALSE(stored.stream.igood());
    EXPECT_FALSE(back);
}

} // namespace
