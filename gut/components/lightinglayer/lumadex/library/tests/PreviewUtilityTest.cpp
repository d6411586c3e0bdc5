/*
 * Checks how preview packages are named, found, created and copied in the current show, and
 * whether a fixture still uses one. The tests that need a show fill its arrays first, then open
 * it, and only then call the static functions, which are given no database and work on that show.
 * Creation builds on naming, so the expected names in the copy test follow the rules pinned in the
 * two naming tests. The last test needs no show and sends a single package through both archive
 * forms.
 */
#include "lightinglayer/lumadex/library/lumadex_preview_utility.h"

#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/library/lumadex_preview_package.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "system/comm/database/comm_array.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/system/ArchiveRoundTrip.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using Lumadex::PreviewPackage;
using Lumadex::PreviewUtility;

constexpr unsigned int previewUtilityNone = 0xFFFFFFFF;

// Builds a package that is not yet in any array; the tests pass the pointer on to Store along with
// an id.
PreviewPackage* Package(wchar_t const* name, Lumadex::TypeIdSet types = {}, wchar_t const* source = L"library")
{
    auto* package = new PreviewPackage;
    package->m_name = name;
    package->m_source = source;
    package->m_typeIds = std::move(types);
    return package;
}

// A show of the types, fixtures and preview packages arrays.
struct PreviewShow : testsupport::CurrentShow {
    PreviewShow() : CurrentShow({Lumadex::Type::ArrayId, Lumadex::Fixture::ArrayId, PreviewPackage::ArrayId}) {}

    Comm::ConstObjectRef<PreviewPackage> Stored(unsigned int id) const
    {
        return Comm::ConstObjectRef<PreviewPackage>(Array(PreviewPackage::ArrayId)->get_edit(id, throw_off));
    }
    // Counts by stored ids, so a package under id 0 is included. Tests use it to see that a
    // refused creation added nothing.
    std::size_t Packages() const
    {
        std::set<unsigned int> ids;
        Array(PreviewPackage::ArrayId)->GetObjectIds(ids);
        return ids.size();
    }
};

TEST(PreviewUtilityTest, UniqueNamesMoveOnPastTakenOnesAndNumberSuffixes)
{
    struct Case {
        QString name;
        QString suffix;
        std::vector<wchar_t const*> taken;
        QString expected;
    };
    // A number in brackets is taken off and counting goes on from the next one: "A (7)" tries "A
    // (8)", and if that is taken gives "A (9)". Without a number a free name is kept, and a taken
    // one starts at 2. Names are compared with case, so "spot" is free beside "Spot".
    Case const cases[] = {
        {"A", "", {L"A", L"A (2)"}, "A (3)"},
        {"A (2)", "", {L"A", L"A (2)"}, "A (3)"},
        {"B", "", {L"A", L"A (2)"}, "B"},
        {"A", "", {L"A", L"A (2)", L"A (3)"}, "A (4)"},
        // A number suffix moves on whether or not the name is taken.
        {"A (7)", "", {}, "A (8)"},
        {"A (7)", "", {L"A (8)"}, "A (9)"},
        // A closing parenthesis that is no number still counts on.
        {"A (x)", "", {L"A (x)"}, "A (x) (3)"},
        {"A", "Custom", {}, "A Custom"},
        {"A", "Custom", {L"A Custom"}, "A Custom (2)"},
        {"A Custom", "Custom", {}, "A Custom"},
        {"A Custom (2)", "Custom", {}, "A Custom (3)"},
        {"  A  ", " Custom ", {}, "A Custom"},
        // A number suffix needs a blank and a base before it.
        {"(2)", "", {}, "(2)"},
        {"Spot %2", "", {L"Spot %2"}, "Spot %2 (2)"},
        {"spot", "", {L"Spot"}, "spot"},
        // A name of no words is the default name.
        {"", "", {}, "Custom"},
        {"   ", "Custom", {L"Custom"}, "Custom (2)"},
        {"", "", {L""}, "Custom"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name.toStdString() + " / " + c.suffix.toStdString());
        // Each case gets its own show, so the names taken in one do not affect the next.
        PreviewShow show;
        unsigned int id = 1;
        for (wchar_t const* name : c.taken)
            show.Store(PreviewPackage::ArrayId, id++, Package(name));
        show.Open();
        EXPECT_EQ(PreviewUtility::FindUniquePackageName(c.name, c.suffix), c.expected);
    }
}

// The source decides the suffix: exactly "library" gives the bare name, anything else adds
// "Custom", including "Library" with a capital. The name comes from the package or the type, and
// is then made unique.
TEST(PreviewUtilityTest, NewPackagesAreNamedAfterTheirTypeOrPackage)
{
    PreviewShow show;
    auto* type = new Lumadex::Type;
    type->name = L"Mac Spot";
    show.Store(Lumadex::Type::ArrayId, 4, type);
    show.Store(PreviewPackage::ArrayId, 1, Package(L"Spot Cached (2)"));
    show.Store(PreviewPackage::ArrayId, 2, Package(L"Spot Custom"));
    show.Store(PreviewPackage::ArrayId, 3, Package(L"Wash Cached Cached"));
    show.Open();
    struct Case {
        wchar_t const* source;
        unsigned int package;
        unsigned int type;
        QString expected;
    };
    // Old suffixes go first: "Spot Cached (2)" is cut to "Spot", and "Wash Cached Cached" loses
    // both words. For source "show", "Spot" becomes "Spot Custom", which package 2 already has, so
    // the result is "Spot Custom (2)". An id that is not found gives an empty name for "library"
    // and plain "Custom" for "user".
    Case const cases[] = {
        {L"user", previewUtilityNone, previewUtilityNone, "Custom"},
        {L"library", previewUtilityNone, previewUtilityNone, "Custom"},
        {L"user", previewUtilityNone, 4, "Mac Spot Custom"},
        {L"library", previewUtilityNone, 4, "Mac Spot"},
        {L"library", previewUtilityNone, 99, ""},
        {L"user", previewUtilityNone, 99, "Custom"},
        {L"show", 1, previewUtilityNone, "Spot Custom (2)"},
        {L"library", 1, previewUtilityNone, "Spot"},
        {L"Library", 1, previewUtilityNone, "Spot Custom (2)"},
        {L"library", 3, previewUtilityNone, "Wash"},
        {L"library", 77, previewUtilityNone, ""},
        {L"user", 77, previewUtilityNone, "Custom"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.package) + " " + std::to_string(c.type));
        EXPECT_EQ(PreviewUtility::CreatePreviewPackageName(c.source, c.package, c.type), c.expected);
    }
}

TEST(PreviewUtilityTest, PackagesAreFoundByTheirExactName)
{
    PreviewShow show;
    // The higher id is stored first, so the answer 3 shows that the lowest id wins and not the
    // first one stored.
    show.Store(PreviewPackage::ArrayId, 5, Package(L"Twin"));
    show.Store(PreviewPackage::ArrayId, 3, Package(L"Twin"));
    show.Store(PreviewPackage::ArrayId, 4, Package(L"Spot"));
    show.Open();
    EXPECT_EQ(PreviewUtility::FindPreviewPackageByName("Twin"), 3u);
    EXPECT_EQ(PreviewUtility::FindPreviewPackageByName("Spot"), 4u);
    // Case and outer blanks count in the search, unlike in the naming above, where blanks are
    // trimmed. An empty name finds nothing.
    for (QString const missing : {"spot", " Spot", "Spot ", ""})
        EXPECT_EQ(PreviewUtility::FindPreviewPackageByName(missing), previewUtilityNone) << missing.toStdString();
}

TEST(PreviewUtilityTest, CreatedPackagesAreCommittedWithTheirParts)
{
    PreviewShow show;
    show.Store(PreviewPackage::ArrayId, 0, Package(L"Old"));
    show.Open();
    unsigned int const id = PreviewUtility::CreatePreviewPackage(L"library", L"Spot", {4, 9});
    ASSERT_NE(id, previewUtilityNone);
    Comm::ConstObjectRef<PreviewPackage> const made = show.Stored(id);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->m_name, L"Spot");
    EXPECT_EQ(made->m_source, L"library");
    EXPECT_EQ(made->m_typeIds, (Lumadex::TypeIdSet{4, 9}));
    EXPECT_EQ(made->m_role, Lumadex::PackageRole_Preview);
    EXPECT_EQ(PreviewUtility::FindPreviewPackageByName("Spot"), id);

    // This name is refused as such, although no package has it. The count stays at two: the old
    // package and the one made above.
    EXPECT_EQ(PreviewUtility::CreatePreviewPackage(L"user", L"Invalid Package Name", {4}), previewUtilityNone);
    EXPECT_EQ(show.Packages(), 2u);
}

TEST(PreviewUtilityTest, APackageCopyIsAUserPackageWithTheTypesAlone)
{
    PreviewShow show;
    // Each part that the copy should leave behind is filled here, so an empty set or a default
    // role in the result shows that it was dropped.
    PreviewPackage* original = Package(L"Spot Cached (2)", {4, 7});
    original->m_functions.push_back(Lumadex::PackageFuncPreview());
    original->m_fixtureIds = {1, 2};
    original->m_role = Lumadex::PackageRole_PixelMapping;
    show.Store(PreviewPackage::ArrayId, 1, original);
    show.Store(PreviewPackage::ArrayId, 2, Package(L"Spot Custom"));
    show.Open();

    unsigned int const copy = PreviewUtility::CreatePreviewPackage(L"show", 1);
    ASSERT_NE(copy, previewUtilityNone);
    Comm::ConstObjectRef<PreviewPackage> const made = show.Stored(copy);
    ASSERT_TRUE(made);
    // The copy's name starts from "Spot" and gets "Custom"; package 2 already has that name, so
    // the number 2 is added.
    EXPECT_EQ(made->m_name, L"Spot Custom (2)");
    // The copy is marked "user" although "show" was passed in.
    EXPECT_EQ(made->m_source, L"user");
    EXPECT_EQ(made->m_typeIds, (Lumadex::TypeIdSet{4, 7}));
    EXPECT_TRUE(made->m_functions.empty());
    EXPECT_TRUE(made->m_fixtureIds.empty());
    EXPECT_EQ(made->m_role, Lumadex::PackageRole_Preview);

    unsigned int const kept = PreviewUtility::CreatePreviewPackage(L"library", 1);
    ASSERT_NE(kept, previewUtilityNone);
    // With "library" as the source the old suffix is still removed but none is added.
    EXPECT_EQ(show.Stored(kept)->m_name, L"Spot");
    EXPECT_EQ(PreviewUtility::CreatePreviewPackage(L"show", 42), previewUtilityNone);
    // Two packages were stored and two copies made; the attempt on the missing package 42 added
    // none.
    EXPECT_EQ(show.Packages(), 4u);
}

TEST(PreviewUtilityTest, UseOutsideASetLooksAtEveryOtherFixture)
{
    PreviewShow show;
    // Fixtures 1 and 2 use package 7, and fixture 3 uses package 8.
    for (auto [fixture, package] : {std::pair{1u, 7u}, {2u, 7u}, {3u, 8u}}) {
        auto* patched = new Lumadex::Fixture;
        patched->m_previewPackageId = package;
        show.Store(Lumadex::Fixture::ArrayId, fixture, patched);
    }
    show.Open();
    // The set lists the fixtures to leave out. Package 7 counts as unused once both 1 and 2 are in
    // it; with {1} alone, fixture 2 still uses it. Package 8 is in use outside {1, 2} because of
    // fixture 3.
    EXPECT_FALSE(PreviewUtility::IsPackageInUseOutsideSet(7, {1, 2}));
    EXPECT_FALSE(PreviewUtility::IsPackageInUseOutsideSet(7, {1, 2, 3}));
    EXPECT_TRUE(PreviewUtility::IsPackageInUseOutsideSet(7, {1}));
    EXPECT_TRUE(PreviewUtility::IsPackageInUseOutsideSet(8, {1, 2}));
    // An empty set leaves out no fixture, so this is false simply because no fixture uses package
    // 9.
    EXPECT_FALSE(PreviewUtility::IsPackageInUseOutsideSet(9, {}));
}

TEST(PreviewUtilityTest, APackageKeepsItsMembersThroughBothArchiveForms)
{
    testsupport::TempDir const dir;
    // The members are given values other than those of a new package, so one that was not stored
    // would come back different.
    PreviewPackage package;
    package.m_name = L"Spot Custom";
    package.m_source = L"user";
    package.m_typeIds = {3, 12};
    package.m_fixtureIds = {40};
    package.m_role = Lumadex::PackageRole_PixelMapping;
    Lumadex::PackageFuncPreview preview;
    preview.key = {Lumadex::FuncRef{Lumadex::FuncId(5), Lumadex::FeatureId{2}}};
    preview.rootId = 9;
    package.m_functions.push_back(preview);
    for (bool text : {false, true}) {
        SCOPED_TRACE(text ? "text" : "binary");
        std::unique_ptr<PreviewPackage> const back = testsupport::ArchiveRoundTrip(dir, package, text);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->m_name, package.m_name);
        EXPECT_EQ(back->m_source, package.m_source);
        EXPECT_EQ(back->m_typeIds, package.m_typeIds);
        EXPECT_EQ(back->m_fixtureIds, package.m_fixtureIds);
        EXPECT_EQ(back->m_role, package.m_role);
        // The size is asserted because the next two lines read element 0.
        ASSERT_EQ(back->m_functions.size(), 1u);
        EXPECT_EQ(back->m_functions[0].key, preview.key);
        EXPECT_EQ(back->m_functions[0].rootId.id, 9u);
    }
}

} // namespace
