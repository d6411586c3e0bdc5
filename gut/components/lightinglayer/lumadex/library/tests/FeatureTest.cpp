/*
 * Checks how a Feature with its actions and optional range data is set up, copied, compared and
 * stored. Sample supplies one feature whose members mostly differ from their defaults, and the
 * tests send it through the type registry, where 209 stands for a feature and 210 for a vector of
 * them. The range data hangs on an owning pointer, so copies, comparison and both stored forms
 * have to handle it being present and being absent. The byte layouts are spelled out by hand,
 * which ties the tests to the exact order of the members.
 */
#include "lightinglayer/lumadex/library/lumadex_feature.h"

#include "system/xtti/archive_file.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "testsupport/lumadex/LibraryServer.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

namespace {

using Lumadex::AbstractFeatureData;
using Lumadex::Feature;
using Lumadex::FeatureAction;
using Lumadex::FeatureActionType;
using testsupport::ByteStream;
using xtti_test::Bytes;
using FeatureVector = qor::vector<Feature>;

// All bits set marks an id that refers to nothing; 0 is an ordinary id.
constexpr unsigned int featureNone = 0xFFFFFFFF;

// A feature with a name, a default of unit 3, one action and range data.
Feature Sample()
{
    Feature f;
    f.Set(L"Open", 3, 100);
    f.hideName = true;
    FeatureAction action;
    action.targetFuncId = 12;
    action.targetFeatureId.id = 1;
    action.type = FeatureActionType::Goto;
    f.actions.push_back(action);
    // Neither this nor the path id below is the default, 0 and 2, so a member lost in copying or
    // loading shows up in a comparison.
    f.unitControlId = 2;
    f.defaultPathId = 3;
    f.pAbstractData.reset(new AbstractFeatureData);
    f.pAbstractData->min.Set(3, 10);
    f.pAbstractData->max.Set(3, 0xFFFF);
    f.pAbstractData->canWrap = true;
    return f;
}

// Compares through the registry, as a feature in a container or archive would be. The result is 0
// for equal features and otherwise carries an order in its sign.
int Compare(Feature const& a, Feature const& b)
{
    xtti::type_reg const& reg = xtti::TypeReg(209);
    return reg.compare(&a, &b, reg);
}

TEST(FeatureTest, DefaultsAndSet)
{
    Feature f;
    EXPECT_EQ(f.unitControlId, 0u);
    EXPECT_EQ(f.defaultPathId, 2u);
    EXPECT_TRUE(f.actions.empty());
    EXPECT_FALSE(f.pAbstractData);
    // A new feature has no unit and counts as invalid until Set gives it one.
    EXPECT_EQ(f.GetUnitId(), featureNone);
    EXPECT_FALSE(f.IsValid());

    // A null name is accepted and leaves the name empty; the feature is valid all the same, since
    // it has a unit.
    f.Set(nullptr, 3, 100);
    EXPECT_TRUE(f.name.empty());
    EXPECT_TRUE(f.IsValid());
    EXPECT_EQ(f.GetUnitId(), 3u);
    EXPECT_EQ(f.defaultValue.data, 100);

    FeatureAction const action;
    EXPECT_EQ(action.targetFuncId, featureNone);
    EXPECT_EQ(action.targetFeatureId.id, featureNone);
    EXPECT_EQ(action.setFeatureId.id, featureNone);

    AbstractFeatureData const data;
    EXPECT_TRUE(data.min.IsInvalid());
    EXPECT_TRUE(data.max.IsInvalid());
    EXPECT_FALSE(data.canWrap);
}

// Every way of copying a feature gives the copy range data of its own.
TEST(FeatureTest, CopiesOwnTheirRangeData)
{
    // Held on the heap so that it can be destroyed before the copies are read again.
    auto source = std::make_unique<Feature>(Sample());
    Feature copied(*source);
    Feature assigned;
    assigned = *source;
    xtti::type_reg const& reg = xtti::TypeReg(209);
    std::unique_ptr<Feature> registry(static_cast<Feature*>(reg.cpyctor(source.get(), reg)));
    FeatureVector vector;
    vector.push_back(*source);
    FeatureVector const vectorCopy(vector);

    for (Feature const* f : std::initializer_list<Feature const*>{&copied, &assigned, registry.get(), &vectorCopy[0]}) {
        ASSERT_TRUE(f->pAbstractData);
        // A different address with equal content shows a deep copy; equal content alone would also
        // hold for a shared pointer.
        EXPECT_NE(f->pAbstractData.get(), source->pAbstractData.get());
        EXPECT_EQ(Compare(*f, *source), 0);
    }
    // With the source gone, the copies must still read their own ranges.
    source.reset();
    EXPECT_TRUE(copied.pAbstractData->canWrap);
    EXPECT_EQ(assigned.pAbstractData->max.data, 0xFFFF);
    EXPECT_EQ(vectorCopy[0].pAbstractData->min.data, 10);
}

// AbstractFeatureData has no comparison of its own: features compare
// through its members rather than taking any two ranges for equal.
TEST(FeatureTest, RegistryCompareReachesTheRangeData)
{
    Feature const a = Sample();
    Feature b = Sample();
    // The one difference lies behind the pointer, so a comparison that stopped at the feature's
    // own members would return 0.
    b.pAbstractData->canWrap = false;
    EXPECT_NE(Compare(a, b), 0);
    b.pAbstractData.reset();
    // A feature with range data sorts after an otherwise equal one without it.
    EXPECT_GT(Compare(a, b), 0);
}

TEST(FeatureTest, PlainFormAndBack)
{
    xtti::type_reg const& reg = xtti::TypeReg(209);
    Bytes const name = Bytes().wide(L"Open");
    // The members in stream order, with no labels between them. Values such as the default, min
    // and max take four bytes: the unit, one more byte and 16 bits of data. The range data is
    // preceded by the tag 0xD731 and its type code 865.
    Bytes const expected = Bytes()
                               .add(name)
                               .u8(3)
                               .u8(1)
                               .u16(100) // default value
                               .u8(1)    // hideName
                               .u32(1)   // one action
                               .u32(12)
                               .u32(1)
                               .u8(0)
                               .u32(3)
                               .u32(featureNone)
                               .u32(2) // unitControlId
                               .u32(3) // defaultPathId
                               .u16(0xD731)
                               .u16(865)
                               .u8(3)
                               .u8(1)
                               .u16(10)
                               .u8(3)
                               .u8(1)
                               .u16(0xFFFF)
                               .u8(1);
    ByteStream out;
    Feature const f = Sample();
    reg.save(out, &f, reg);
    EXPECT_EQ(out.Bytes(), expected.vec());

    // Loads from the handwritten bytes, not from the output above, so saving and loading are each
    // held to the same layout.
    ByteStream in(expected.vec());
    Feature back;
    reg.load(in, &back, reg);
    EXPECT_TRUE(in.igood());
    EXPECT_EQ(Compare(back, f), 0);
    // Nothing may be left over: a load that read too few bytes would put whatever follows in a
    // stream out of step.
    EXPECT_TRUE(in.Rest().empty());

    // No range data is an object of type 0, and loads as none.
    Feature plain;
    // Given range data beforehand, so the load has to clear the pointer and not just leave it
    // alone.
    plain.pAbstractData.reset(new AbstractFeatureData);
    // An empty name, a value without a unit (255), no actions, the default ids 0 and 2, then the
    // tag with type 0 in place of 865.
    ByteStream none_in(Bytes().u32(0).u8(255).u8(0).u16(0).u8(0).u32(0).u32(0).u32(2).u16(0xD731).u16(0).vec());
    reg.load(none_in, &plain, reg);
    EXPECT_TRUE(none_in.igood());
    EXPECT_FALSE(plain.pAbstractData);
}

// A count that the bytes left cannot hold fails the load before anything
// is made for it.
TEST(FeatureTest, HostileCountsFailTheLoad)
{
    xtti::type_reg const& features = xtti::TypeReg(210);
    xtti::type_reg const& feature = xtti::TypeReg(209);
    struct Case {
        char const* what;
        // A reference, so its address can be compared later to tell which registry entry the case
        // uses.
        xtti::type_reg const& reg;
        Bytes bytes;
    } const cases[] = {
        {"features", features, Bytes().u32(0x7FFFFFFF).u32(0)},
        {"actions", feature, Bytes().u32(0).u8(255).u8(0).u16(0).u8(0).u32(0x10000000).u32(1)},
        {"name", feature, Bytes().u32(0x40000000).u16(65)},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ByteStream in(c.bytes.vec());
        // The load writes through an untyped pointer, so the object must be of the type that the
        // registry entry describes.
        if (&c.reg == &features) {
            FeatureVector v;
            c.reg.load(in, &v, c.reg);
            EXPECT_TRUE(v.empty());
        } else {
            Feature f;
            c.reg.load(in, &f, c.reg);
            // Holds for the name case as well, since the name comes before the actions in the
            // stream.
            EXPECT_TRUE(f.actions.empty());
        }
        EXPECT_FALSE(in.igood());
    }
}

TEST(FeatureTest, TextArchiveRoundTripWithEmptyAndNullMembers)
{
    // The values name their units in the library's.
    testsupport::LibraryServer library;
    testsupport::TempDir dir;
    xtti::type_reg const& reg = xtti::TypeReg(210);
    FeatureVector features;
    features.push_back(Sample());
    // A default feature beside the full one, to cover a null range pointer and an empty action
    // list within the same file.
    features.push_back(Feature());
    FeatureVector const empty;
    std::string const file = xtti_test::WriteArchive(
        dir, "features.xml",
        [&](xtti::xtti_file_ostream& out) {
            // Has to be set before saving, and again on the input before loading, because units
            // are written by name and looked up in this database.
            out.SetContext(0, &library.Database());
            reg.save_text(out, &features, reg);
            reg.save_text(out, &empty, reg);
        },
        true);
    // The file is UTF-16: look for each element's start as it stands there.
    auto const holds = [&file](std::wstring const& element) {
        // The first two bytes of the converted text belong at the start of a file, so they are
        // dropped before searching in the middle of one.
        return file.find(xtti_test::Utf16File(element).substr(2)) != std::string::npos;
    };
    // An empty vector still writes its element, with size 0, so the second load finds something to
    // read.
    EXPECT_TRUE(holds(L"<qor_vectorTFeatureT type=\"210\" size=\"0\">"));
    EXPECT_TRUE(holds(L"<qor_ptrTAbstractFeatureDataT data=\"1614\" name=\"pAbstractData\" type=\"866\">"));

    FeatureVector back;
    FeatureVector backEmpty;
    // Filled in advance, so that loading the empty vector has to remove what was there.
    backEmpty.push_back(Feature());
    xtti_test::ReadArchive(dir / "features.xml", [&](xtti::xtti_file_istream& in) {
        in.SetContext(0, &library.Database());
        // Read in the order they were written: the full vector first, then the empty one.
        reg.load_text(in, &back, reg);
        reg.load_text(in, &backEmpty, reg);
        EXPECT_TRUE(in.igood());
    });
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(reg.compare(&back, &features, reg), 0);
    EXPECT_TRUE(back[0].pAbstractData);
    EXPECT_FALSE(back[1].pAbstractData);
    EXPECT_TRUE(backEmpty.empty());
}

} // namespace
