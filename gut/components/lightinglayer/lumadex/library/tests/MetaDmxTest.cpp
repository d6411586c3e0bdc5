/*
 * Checks the small records that describe DMX values and the conditions on them: how they are
 * registered for runtime type lookup, their defaults, equality, display text and the arithmetic of
 * a generator. Qualifier elements are the building block: two helpers make them and wrap them in
 * qualifiers, which are then compared directly, through the entries that hold them, or rewritten
 * by ChangeSource. The generator part feeds SetValues rising, falling, flat and fixed spans and
 * reads back base, range, input and inversion. Preconditions that trap are run as death tests,
 * because the trap ends the process.
 */
#include "lightinglayer/lumadex/library/lumadex_meta_dmx.h"

#include "system/xtti/xtti.h"
#include "testsupport/system/FatalErrorCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Lumadex::ActValRange;
using Lumadex::DmxQualifier;
using Lumadex::DmxQualifierEl;
using Lumadex::MetaDmxEntry;
using Lumadex::MetaDmxGenerator;

// With the defaults an element names a function alone, on any feature and with an empty range.
DmxQualifierEl El(unsigned int funcId, unsigned int featureId = DmxQualifierEl::AnyFeature, ActValRange range = {})
{
    DmxQualifierEl e;
    e.funcId = funcId;
    e.featureId = featureId;
    e.actValRange = range;
    return e;
}

DmxQualifier Qualifier(std::initializer_list<DmxQualifierEl> elements, bool isOr = false)
{
    DmxQualifier q;
    q.elements.assign(elements.begin(), elements.end());
    q.isOr = isOr;
    return q;
}

TEST(MetaDmxTest, TheRecordsAreRegisteredWithTheirMembersAndDefaults)
{
    struct {
        xtti::type_code code;
        char const* name;
        std::vector<std::uint16_t> labels;
    } const records[] = {
        {1038, "MetaDmxOutRec", {2188, 2189}},
        {1039, "DmxQualifierEl", {2190, 2191, 2192, 2193}},
        {1040, "DmxQualifier", {2194, 2195}},
        {1041, "MetaDmxEntry", {2196, 2197, 2198, 2199, 2200}},
    };
    for (auto const& r : records) {
        SCOPED_TRACE(r.name);
        xtti::type_reg const& reg = xtti::TypeReg(r.code);
        EXPECT_STREQ(reg.name, r.name);
        // An ASSERT is needed because the loop below dereferences reg.members. The labels are
        // compared in order, so a moved, added or dropped member fails as much as a renumbered
        // one.
        ASSERT_TRUE(reg.is_class());
        std::vector<std::uint16_t> labels;
        for (xtti::member const& m : *reg.members)
            labels.push_back(m.data);
        EXPECT_EQ(labels, r.labels);
    }
    EXPECT_EQ(xtti::TypeReg(1061).element_code, 1039);
    EXPECT_STREQ(xtti::TypeReg(1061).name, "qor::value_list<DmxQualifierEl>");
    // The entry is made, freed and copied only.
    EXPECT_EQ(xtti::TypeReg(1041).compare, nullptr);
    EXPECT_NE(xtti::TypeReg(1040).compare, nullptr);

    MetaDmxEntry const entry;
    EXPECT_EQ(entry.outRecIdx, 0xFFFF);
    EXPECT_EQ(entry.field1, 0xFFFFFFFFu);
    EXPECT_FALSE(entry.IsContinuous());
    EXPECT_TRUE(entry.qualifier.elements.empty());
    EXPECT_FALSE(entry.qualifier.isOr);
    EXPECT_EQ(Lumadex::MetaDmxOutRec().patchPointIdx, 0xFFFF);
}

TEST(MetaDmxTest, AnOutRecordShowsItsChannelNumbers)
{
    Lumadex::MetaDmxOutRec rec;
    EXPECT_EQ(rec.Display(), L"");
    // Offsets are held from 0 and shown from 1, so 11 and 12 read "12, 13".
    rec.channelOffsets = {11, 12};
    EXPECT_EQ(rec.Display(), L"12, 13");
    rec.channelOffsets = {0, 1, 2};
    EXPECT_EQ(rec.Display(), L"1, 2, 3");
}

TEST(MetaDmxTest, QualifiersAreEqualAsMultisets)
{
    DmxQualifierEl const a = El(1);
    DmxQualifierEl const b = El(2, 0, ActValRange(0, 100));
    // A copy of b that differs in isWrap alone, which equality ignores. isTouched, tested in the
    // last case, does count.
    DmxQualifierEl wrapped = b;
    wrapped.actValRange.isWrap = true;
    struct {
        char const* what;
        DmxQualifier left;
        DmxQualifier right;
        bool equal;
    } const cases[] = {
        {"empty AND and OR", Qualifier({}), Qualifier({}, true), true},
        {"another order", Qualifier({a, b}), Qualifier({b, a}), true},
        {"the wrap flag aside", Qualifier({b}), Qualifier({wrapped}), true},
        {"repeats count", Qualifier({a, a}), Qualifier({a, b}), false},
        {"either way", Qualifier({a, b}), Qualifier({a, a}), false},
        {"AND against OR", Qualifier({a}), Qualifier({a}, true), false},
        {"counts", Qualifier({a}), Qualifier({a, a}), false},
        {"a touched element", Qualifier({a}), Qualifier({[&] {
             DmxQualifierEl t = a;
             t.isTouched = true;
             return t;
         }()}),
         false},
    };
    for (auto const& c : cases) {
        // Both directions matter: each element of {a, a} is found in {a, b} and the sizes agree,
        // so a one-way search would call them equal.
        EXPECT_EQ(c.left == c.right, c.equal) << c.what;
        EXPECT_EQ(c.right == c.left, c.equal) << c.what;
    }

    // Entries that differ in their qualifier only are distinct.
    MetaDmxEntry const twice(3, 10, 20, 0, Qualifier({a, a}));
    MetaDmxEntry const mixed(3, 10, 20, 0, Qualifier({a, b}));
    EXPECT_FALSE(twice.ExactMatch(mixed));
    EXPECT_FALSE(mixed.ExactMatch(twice));
    EXPECT_TRUE(mixed.ExactMatch(MetaDmxEntry(3, 10, 20, 0, Qualifier({b, a}))));
    EXPECT_FALSE(mixed.ExactMatch(MetaDmxEntry(3, 10, 20, MetaDmxEntry::Reverse, Qualifier({b, a}))));
}

TEST(MetaDmxTest, ChangeSourceSwapsTheOldElementForTheNew)
{
    DmxQualifierEl const oldEl = El(1);
    DmxQualifierEl const other = El(2);
    DmxQualifierEl const newEl = El(3, 1);

    DmxQualifier destination = Qualifier({other});
    DmxQualifier::ChangeSource(Qualifier({oldEl, other, oldEl}), destination, newEl, oldEl);
    EXPECT_EQ(std::vector<DmxQualifierEl>(destination.elements.begin(), destination.elements.end()),
              (std::vector<DmxQualifierEl>{other, newEl}));
    EXPECT_FALSE(destination.isOr);

    // The destination still holds {other, newEl} from the first call. It ends as newEl alone and
    // takes the OR flag from the source, so earlier contents are not simply added to.
    DmxQualifier::ChangeSource(Qualifier({oldEl, other}, true), destination, newEl, oldEl);
    EXPECT_EQ(std::vector<DmxQualifierEl>(destination.elements.begin(), destination.elements.end()),
              (std::vector<DmxQualifierEl>{newEl}));
    EXPECT_TRUE(destination.isOr);
}

TEST(MetaDmxTest, SetValuesKeepsAFallingSpanRisingAndInverted)
{
    MetaDmxGenerator falling;
    // The lower end becomes the base and the distance the range: 200 down to 10 gives base 10,
    // range 200 - 10 = 190, and the inverted flag records the direction.
    falling.SetValues(200, 10, 3);
    EXPECT_TRUE(falling.isInverted);
    EXPECT_EQ(falling.DmxBase(), 10u);
    EXPECT_EQ(falling.dmxRange, 190u);
    EXPECT_EQ(falling.DriverInputId(), 3u);

    MetaDmxGenerator fixed;
    // Without a maximum the value is fixed: the range stays Unset and no input is required.
    fixed.SetValues(7, MetaDmxGenerator::Unset, MetaDmxGenerator::Unset);
    EXPECT_EQ(fixed.DmxBase(), 7u);
    EXPECT_EQ(fixed.dmxRange, MetaDmxGenerator::Unset);
    EXPECT_EQ(fixed.DriverInputId(), MetaDmxGenerator::Unset);
    EXPECT_FALSE(fixed.isInverted);

    MetaDmxGenerator flat;
    // Equal ends give a range of 0, which is distinct from the Unset of a fixed value.
    flat.SetValues(5, 5, 0);
    EXPECT_EQ(flat.dmxRange, 0u);
    EXPECT_FALSE(flat.isInverted);
    // Once inverted, a rising span leaves the flag.
    falling.SetValues(1, 2, 0);
    EXPECT_TRUE(falling.isInverted);
}

TEST(MetaDmxTest, SetValuesTrapsOnAMissingValueOrInput)
{
    // The capture is set up inside the statement because a death test runs it in a child process,
    // whose error output is matched against the text.
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            MetaDmxGenerator g;
            g.SetValues(MetaDmxGenerator::Unset, 3, 0);
        },
        "Trap: 'min == Unset' is TRUE");
    // An input is demanded only together with a maximum; the fixed value 7 above passes without
    // one.
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            MetaDmxGenerator g;
            g.SetValues(1, 3, MetaDmxGenerator::Unset);
        },
        "Trap: 'max != Unset && inputId == Unset' is TRUE");
}

} // namespace
