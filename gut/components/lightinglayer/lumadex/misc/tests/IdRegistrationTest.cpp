/*
 * Checks how the id types and their collections are registered: code, name, flags, comparison,
 * construction and assignment, and the bytes that collections are stored as. The tests fetch a
 * type_reg by code and call its functions on untyped pointers, so the pointer passed must always
 * be of the type behind that code. SavedCollection and LoadCollection wrap this for collections by
 * deriving the code from the static type. Damaged input is covered too: a load that fails must
 * mark the stream and leave the collection empty.
 */
#include "lightinglayer/lumadex/misc/lumadex_func_status.h"
#include "lightinglayer/lumadex/misc/lumadex_id_collections.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "system/xtti/xtti.h"
#include "testsupport/system/ByteStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Lumadex;
using Bytes = std::vector<std::uint8_t>;
using testsupport::ByteStream;

// Compares greater than ordinary ids in the tables below, because ids are ordered as unsigned
// numbers.
constexpr unsigned int none = Comm::invalid_object_id;

TEST(IdRegistrationTest, CodesNamesAndFlags)
{
    // The names are compared character for character, including the blanks inside some of the
    // angle brackets. singleField differs even between close relatives:
    // ArrayObjectId<CUE_ID_SPACE> does not have the flag, CueId does.
    struct Case {
        xtti::type_code code;
        char const* name;
        bool singleField;
    } const cases[] = {
        {95, "ObjectId", false},
        {100, "ShowItemId", false},
        {114, "ArrayObjectId<CUE_ID_SPACE>", false},
        {115, "CueId", true},
        {107, "CurveId", false},
        {1576, "ArrayObjectId< COMPOUND_TYPE_ID_SPACE >", false},
        {1612, "ArrayObjectId< BATCH_ID_SPACE >", false},
        {294, "LogicalNodeId", false},
        {148, "FgtId", true},
        {1345, "TargetId", false},
        {1368, "TargetDirId", false},
        {160, "DirectoryId", false},
        {787, "FgtMask", false},
        {165, "HostIP", true},
        {167, "NetAddress", true},
        {1139, "AddressOrigin", false},
        {1453, "MaskingMode", false},
        {1443, "std::set< TypeId >", false},
        {1570, "std::list< ShowItemId >", false},
        {786, "qor::vector<FgtId>", false},
    };
    for (Case const& c : cases) {
        xtti::type_reg const& reg = xtti::TypeReg(c.code);
        EXPECT_STREQ(reg.name, c.name) << c.code;
        // Only this one bit is tested; other flags may be set without failing the row.
        EXPECT_EQ((reg.flags & xtti::type_single_field) != 0, c.singleField) << c.code;
    }
    // A null pointer is enough, because the code follows from the static type and no object is
    // read. The call with a real cue must give the same answer.
    EXPECT_EQ(get_type_code<CueId>(nullptr), 115u);
    CueId const cue;
    EXPECT_EQ(get_type_code(&cue), 115u);
    EXPECT_EQ(get_type_code<ArrayObjectId<CUE_ID_SPACE>>(nullptr), 114u);
    EXPECT_EQ(get_type_code<ShowItemId>(nullptr), 100u);
    EXPECT_EQ(get_type_code<ShowItemIdList>(nullptr), 1570u);
    EXPECT_EQ(get_type_code<MaskingMode>(nullptr), 1453u);
    // Aliases name their targets' registrations.
    EXPECT_EQ(xtti::TypeReg(1614).code, 1570u);
    EXPECT_EQ(xtti::TypeReg(166).code, 20u);
    EXPECT_STREQ(xtti::enum_name(1453, 1), L"Subtractive");
}

TEST(IdRegistrationTest, CompareIsTheSignOfTheUnsignedOrder)
{
    // The operands are plain unsigned numbers whose addresses are passed as ids, which relies on
    // these id types being a single 32-bit value. For code 100 the upper 16 bits decide first, so
    // 0x00020005 sorts before 0x00030000. Read as signed, 0xFFFF0000 would be negative and sort
    // first.
    struct Case {
        xtti::type_code code;
        unsigned a, b;
        int sign;
    } const cases[] = {
        {114, 5, 7, -1},
        {114, 7, 5, 1},
        {114, 7, 7, 0},
        {114, none, 1, 1},
        {115, 5, 7, -1},
        {115, none, 1, 1},
        {100, 0x00020005, 0x00030000, -1},
        {100, 0xFFFF0000, 0x00030000, 1},
    };
    for (Case const& c : cases) {
        xtti::type_reg const& reg = xtti::TypeReg(c.code);
        std::int32_t const r = reg.compare(&c.a, &c.b, reg);
        // Reduces the result to -1, 0 or 1, so compare is free to return any magnitude as long as
        // the sign is right.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.code << " " << c.a << " " << c.b;
    }
}

TEST(IdRegistrationTest, LifecycleWritesEachTypesDefault)
{
    // Defaults differ by type: codes 109 and 111 start at 1, the address type 165 at 0, and the
    // cue ids at none.
    struct Case {
        xtti::type_code code;
        unsigned value;
    } const cases[] = {{109, 1}, {111, 1}, {115, none}, {114, none}, {165, 0}, {100, 0xFFFFFFFF}};
    for (Case const& c : cases) {
        xtti::type_reg const& reg = xtti::TypeReg(c.code);
        // The object comes from the registration and must go back through dtor of the same
        // registration, as done at the end of the loop.
        void* const made = reg.ctor(reg);
        unsigned value;
        // Copying the bytes reads the value without treating the untyped object as an unsigned.
        std::memcpy(&value, made, sizeof value);
        EXPECT_EQ(value, c.value) << c.code;
        reg.dtor(made, reg);
    }
}

// A stored collection: bytes in both directions.
template <class C>
Bytes SavedCollection(C const& c, bool tagged)
{
    ByteStream s({}, 0, tagged);
    xtti::type_reg const& reg = xtti::TypeReg(get_type_code(&c));
    reg.save(s, &c, reg);
    return s.Bytes();
}

// Loads into a collection the caller supplies and returns whether the stream is still good. The
// collection can be inspected after a failure as well, which the tests for bad counts depend on.
template <class C>
bool LoadCollection(C& c, Bytes bytes, bool tagged = false)
{
    ByteStream s(std::move(bytes), 0, tagged);
    xtti::type_reg const& reg = xtti::TypeReg(get_type_code(&c));
    reg.load(s, &c, reg);
    return s.igood();
}

TEST(IdCollectionTest, EmptySetsAndTheEndTag)
{
    // An empty collection is just its four-byte count. A tagged stream adds the two bytes D7 33
    // behind it, for sets and vectors alike.
    EXPECT_EQ(SavedCollection(FixIdSet(), false), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(SavedCollection(FixIdSet(), true), (Bytes{0, 0, 0, 0, 0xD7, 0x33}));
    EXPECT_EQ(SavedCollection(qor::vector<CueId>(), true), (Bytes{0, 0, 0, 0, 0xD7, 0x33}));
}

TEST(IdCollectionTest, SetsOrderAndCollapseListsKeepEveryElement)
{
    FixIdSet const fixtures{FixId(5), FixId(2), FixId(9)};
    Bytes const stored = SavedCollection(fixtures, false);
    // The 77 must be gone afterwards: loading replaces the contents and does not merge into them.
    FixIdSet back{FixId(77)};
    ASSERT_TRUE(LoadCollection(back, stored));
    EXPECT_EQ(std::vector<unsigned>(back.begin(), back.end()), (std::vector<unsigned>{2, 5, 9}));

    ShowItemIdList const twice{ShowItemId(3, 1), ShowItemId(3, 1)};
    Bytes const list = SavedCollection(twice, false);
    ShowItemIdList listBack;
    ASSERT_TRUE(LoadCollection(listBack, list));
    EXPECT_EQ(listBack.size(), 2u);
    // A stream that carries one cue twice reads into a set of one.
    Bytes const one = SavedCollection(CueIdSet{CueId(4)}, false);
    Bytes doubled{0, 0, 0, 2};
    for (int i = 0; i < 2; ++i)
        doubled.insert(doubled.end(), one.begin() + 4, one.end());
    CueIdSet cueBack;
    ASSERT_TRUE(LoadCollection(cueBack, doubled));
    EXPECT_EQ(cueBack.size(), 1u);
}

TEST(IdCollectionTest, VectorsHoldBareElements)
{
    qor::vector<CueId> cues;
    // A count of 3 is followed by three values of four bytes each, with nothing between them,
    // which makes 16 bytes in total.
    ASSERT_TRUE(LoadCollection(cues, {0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3}));
    ASSERT_EQ(cues.size(), 3u);
    EXPECT_EQ(unsigned(cues[2]), 3u);
    EXPECT_EQ(SavedCollection(cues, false), (Bytes{0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3}));
}

TEST(IdCollectionTest, HostileCountsFailBeforeAnythingIsAllocated)
{
    // 0x00400001 is 4194305, and no element follows it. The last row announces five elements but
    // has four bytes left, enough for a single id.
    struct Case {
        char const* what;
        Bytes bytes;
    } const cases[] = {
        {"above the vector limit", {0x00, 0x40, 0x00, 0x01}},
        {"the whole 32 bits", {0xFF, 0xFF, 0xFF, 0xFF}},
        {"more than the bytes left", {0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01}},
    };
    for (Case const& c : cases) {
        qor::vector<FgtId> vec;
        // Vector and set start with one element each, so a size of zero proves that the failed
        // load cleared them.
        vec.push_back(FgtId(FixId(1)));
        EXPECT_FALSE(LoadCollection(vec, c.bytes)) << c.what;
        EXPECT_EQ(vec.size(), 0u) << c.what;
        FixIdSet set{FixId(1)};
        EXPECT_FALSE(LoadCollection(set, c.bytes)) << c.what;
        EXPECT_TRUE(set.empty()) << c.what;
    }
}

TEST(IdCollectionTest, ElementAccessStepsOnFromItsLastPosition)
{
    // Element i holds the value 2 * i, so a wrong position shows up as a wrong value. Starting
    // from the first element on each call would take 0 + 1 + ... + 9999 = 49,995,000 steps;
    // stepping on from the cursor takes about one per call.
    CueIdSet cues;
    for (unsigned i = 0; i < 10000; ++i)
        cues.insert(CueId(i * 2));
    xtti::type_reg const& reg = xtti::TypeReg(1550);
    void* cursor = nullptr;
    unsigned cursorIndex = 0xFFFFFFFF;
    for (unsigned i = 0; i < 10000; ++i) {
        auto const* e = static_cast<CueId const*>(reg.get_void(i, cursor, cursorIndex, &cues, reg));
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(unsigned(*e), i * 2);
    }
    // An index equal to the size yields null, and the same cursor can still be used for the call
    // after it.
    EXPECT_EQ(reg.get_void(10000, cursor, cursorIndex, &cues, reg), nullptr);
    // Going back starts over from the first element.
    auto const* first = static_cast<CueId const*>(reg.get_void(1, cursor, cursorIndex, &cues, reg));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(unsigned(*first), 2u);

    CueIdSet const small{CueId(2), CueId(5), CueId(9)};
    // A cursor marks a place in one particular set, so the second set gets a fresh pair.
    void* c2 = nullptr;
    unsigned i2 = 0xFFFFFFFF;
    std::vector<unsigned> got;
    for (unsigned i = 0; i < 3; ++i)
        got.push_back(*static_cast<CueId const*>(reg.get_void(i, c2, i2, &small, reg)));
    EXPECT_EQ(got, (std::vector<unsigned>{2, 5, 9}));
    EXPECT_EQ(reg.get_void(3, c2, i2, &small, reg), nullptr);
}

TEST(IdCollectionTest, SetsCompareElementByElement)
{
    // The sets sort their input, so {1, 4, 3} is compared as 1, 3, 4 and the second step, 2
    // against 3, decides. When one set is the beginning of the other, the shorter one is less.
    struct Case {
        std::vector<unsigned> a, b;
        int sign;
    } const cases[] = {
        {{}, {}, 0},
        {{1, 2, 3}, {1, 2, 3}, 0},
        {{1, 2, 3}, {1, 4, 3}, -1},
        {{1, 2}, {1, 2, 3}, -1},
        {{1, 2, 3}, {1, 2}, 1},
        {{none}, {5}, 1},
    };
    xtti::type_reg const& reg = xtti::TypeReg(1550);
    for (Case const& c : cases) {
        CueIdSet const a(c.a.begin(), c.a.end());
        CueIdSet const b(c.b.begin(), c.b.end());
        std::int32_t const r = reg.compare(&a, &b, reg);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a.size() << " " << c.b.size();
    }
}

TEST(IdCollectionTest, SelfAssignmentAndNullDestructionAreHarmless)
{
    xtti::type_reg const& reg = xtti::TypeReg(1359);
    FixIdSet set{FixId(1), FixId(2)};
    // An assignment that cleared the target before copying would empty its own source here, so the
    // size must still be 2.
    reg.ass(&set, &set, reg);
    EXPECT_EQ(set.size(), 2u);
    reg.dtor(nullptr, reg);
}

} // namespace
