/*
 * Checks the id value types on their own, with no show: their defaults, their order, how they pack
 * two numbers or a kind into 32 bits, and the table of function status words. Tables of inputs are
 * run through constructors and accessors and compared with raw numbers, so a changed bit layout is
 * noticed here.
 */
#include "lightinglayer/lumadex/misc/lumadex_func_status.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace Lumadex;

constexpr unsigned int idTypesNone = Comm::invalid_object_id;

TEST(IdTypesTest, DefaultsAreInvalidButForConversionCurvesAndCrossfadePaths)
{
    EXPECT_EQ(unsigned(ObjectId()), idTypesNone);
    EXPECT_EQ(unsigned(CueId()), idTypesNone);
    EXPECT_EQ(unsigned(FixId()), idTypesNone);
    EXPECT_EQ(unsigned(ArrayObjectId<CONVCURVE_ID_SPACE>()), idTypesNone);
    // These two start at 1 and not at the invalid id, while the general id of the same curve space
    // above starts invalid like the others.
    EXPECT_EQ(unsigned(ConvCurveId()), 1u);
    EXPECT_EQ(unsigned(CrossfadePathId()), 1u);
    EXPECT_EQ(CrossfadePathId::FIRST_DYNAMIC_ID, 11u);
    EXPECT_EQ(ShowItemId().Value(), 0xFFFFFFFFu);
    EXPECT_EQ(TargetId().arrayId, idTypesNone);
    EXPECT_EQ(TargetDirId().dirId, idTypesNone);
    EXPECT_EQ(HostIP().ip, 0u);
    EXPECT_EQ(NetAddress().portNum, 0);
    // The ids are as small as a bare 32-bit number; a virtual function or a further member would
    // break this.
    EXPECT_EQ(sizeof(CueId), 4u);
    EXPECT_EQ(sizeof(ShowItemId), 4u);
}

TEST(IdTypesTest, TypedIdsOrderUnsignedWithTheInvalidIdLast)
{
    // The invalid id is the largest unsigned number and so comes last. A signed comparison would
    // put it and 0xFFFFFFFE before 0.
    std::set<CueId> const ids{CueId(), CueId(0xFFFFFFFE), CueId(0), CueId(7)};
    std::vector<unsigned> const order(ids.begin(), ids.end());
    EXPECT_EQ(order, (std::vector<unsigned>{0, 7, 0xFFFFFFFE, idTypesNone}));
}

TEST(IdTypesTest, ShowItemIdPacksTheArrayHighAndTheObjectLow)
{
    // Each part is cut to 16 bits, so object 0x10001 becomes 1. A half of 0xFFFF stands for
    // invalid, and the getters widen it to the 32-bit invalid id again: 0x0003FFFF gives array 3
    // and no object.
    struct Case {
        unsigned array, object;
        std::uint32_t value;
        unsigned gotArray, gotObject;
    } const cases[] = {
        {3, idTypesNone, 0x0003FFFF, 3, idTypesNone},
        {3, 0x10001, 0x00030001, 3, 1},
        {1, 16, 0x00010010, 1, 16},
        {idTypesNone, 5, 0xFFFF0005, idTypesNone, 5},
        {0, 0, 0, 0, 0},
    };
    for (Case const& c : cases) {
        ShowItemId const id(c.array, c.object);
        EXPECT_EQ(id.Value(), c.value) << c.array << "/" << c.object;
        EXPECT_EQ(id.GetArrayId(), c.gotArray);
        EXPECT_EQ(id.GetObjectId(), c.gotObject);
    }
    EXPECT_EQ(DirectoryId(1, 16).Value(), 0x00010010u);
    EXPECT_LT(ShowItemId(2, 5), ShowItemId(3, 0));
    EXPECT_LT(ShowItemId(3, 0), ShowItemId(3, 1));
    EXPECT_LT(ShowItemId(3, 1), ShowItemId(3, idTypesNone));
}

TEST(IdTypesTest, FgtIdFormsAndAccessors)
{
    // A fixture is its bare number, a group adds 0x04000000 and a type 0x04001000, so type 1022
    // (0x3FE) becomes 0x040013FE. An invalid id sets all its number bits, as in 0x04000FFF, and
    // still counts as its kind; the default FgtId is of no kind. The getters of the other kinds
    // return the invalid id.
    struct Case {
        FgtId fgt;
        std::uint32_t value;
        bool fixture, group, type;
        unsigned fix, grp, typ;
    } const cases[] = {
        {FgtId(FixId(5)), 5, true, false, false, 5, idTypesNone, idTypesNone},
        {FgtId(GroupId(7)), 0x04000007, false, true, false, idTypesNone, 7, idTypesNone},
        {FgtId(TypeId(1022)), 0x040013FE, false, false, true, idTypesNone, idTypesNone, 1022},
        {FgtId(FixId()), 0x03FFFFFF, true, false, false, idTypesNone, idTypesNone, idTypesNone},
        {FgtId(GroupId()), 0x04000FFF, false, true, false, idTypesNone, idTypesNone, idTypesNone},
        {FgtId(TypeId()), 0x04001FFF, false, false, true, idTypesNone, idTypesNone, idTypesNone},
        {FgtId(), 0xFFFFFFFF, false, false, false, idTypesNone, idTypesNone, idTypesNone},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(c.fgt.id, c.value);
        EXPECT_EQ(c.fgt.IsFixture(), c.fixture) << std::hex << c.value;
        EXPECT_EQ(c.fgt.IsGroup(), c.group) << std::hex << c.value;
        EXPECT_EQ(c.fgt.IsType(), c.type) << std::hex << c.value;
        EXPECT_EQ(unsigned(c.fgt.GetFixId()), c.fix) << std::hex << c.value;
        EXPECT_EQ(unsigned(c.fgt.GetGroupId()), c.grp) << std::hex << c.value;
        EXPECT_EQ(unsigned(c.fgt.GetTypeId()), c.typ) << std::hex << c.value;
    }
}

TEST(IdTypesTest, TargetCopiesCarryEveryField)
{
    TargetDirId const source(TargetId(13, 42), 7);
    TargetDirId copy(source);
    EXPECT_EQ(copy.arrayId, 13u);
    EXPECT_EQ(copy.id, 42u);
    EXPECT_EQ(copy.dirId, 7u);
    TargetId target(3, 9);
    // Assigning an id to itself must leave both fields as they are.
    TargetId& self = target;
    target = self;
    EXPECT_EQ(target.arrayId, 3u);
    EXPECT_EQ(target.id, 9u);
}

TEST(FuncStatusTest, StatusWordsAndOffsetPartners)
{
    // The table ends at 8191. Numbers from 8192 on, the invalid id among them, give 0 and are not
    // used as an index.
    struct Case {
        unsigned function;
        std::uint16_t status;
    } const cases[] = {
        {1, 0x0001}, {15, 0x0084}, {278, 0x0E00}, {119, 0x0A40}, {0, 0}, {8191, 0}, {8192, 0}, {idTypesNone, 0},
    };
    for (Case const& c : cases)
        EXPECT_EQ(FuncId(c.function).GetStatus(), c.status) << c.function;
    EXPECT_EQ(FuncId::statusVec.size(), 8192u);
    EXPECT_EQ(FuncId::statusVec[16], FUNC_OFFSET);

    // A function without a partner gives the invalid id, even when it is an offset itself, as 16
    // is.
    struct Partner {
        unsigned function, partner;
    } const partners[] = {{139, 164}, {51, 53}, {571, 572}, {16, idTypesNone}, {1, idTypesNone}};
    for (Partner const& p : partners)
        EXPECT_EQ(unsigned(FuncId(p.function).GetOffsetPartner()), p.partner) << p.function;
}

TEST(FuncStatusTest, MaskHoldsEachValueOnceInOrder)
{
    // The third call repeats the first and adds nothing. Entries keep the order of adding, not of
    // value: the group, 0x04000005, stays before fixture 9.
    FgtMask mask;
    mask.AddFgt(FgtId(GroupId(5)).id);
    mask.AddFgt(FgtId(FixId(9)).id);
    mask.AddFgt(FgtId(GroupId(5)).id);
    ASSERT_EQ(mask.size(), 2u);
    EXPECT_EQ(mask[0].id, FgtId(GroupId(5)).id);
    EXPECT_EQ(mask[1].id, 9u);
    // The group's low bits equal a fixture's, which is not in the mask.
    EXPECT_FALSE(mask.IsFgtMasked(FgtId(FixId(5)).id));
    EXPECT_TRUE(mask.IsFgtMasked(FgtId(GroupId(5)).id));
}

} // namespace
