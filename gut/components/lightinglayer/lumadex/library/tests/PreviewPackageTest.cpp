// The preview packages: their previews, the previews' texts, the stored
// forms, and the copy of a package with its media into another database.

#include "lightinglayer/lumadex/library/lumadex_preview_package.h"

#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_library.h"
#include "lightinglayer/lumadex/library/lumadex_preview_package_array.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/lumadex/MediaServers.h"
#include "testsupport/system/ArchiveRoundTrip.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/TempDir.h"
#include "testsupport/task/RecordingProgress.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using Lumadex::FileEntry;
using Lumadex::FuncPreviewKey;
using Lumadex::FuncRef;
using Lumadex::PackageFuncPreview;
using Lumadex::PreviewPackage;
using testsupport::MediaServers;

// Stands for "no id" throughout: as a failed lookup or copy, as a preview without a root, and as a
// copy made for no fixture.
constexpr unsigned int previewPackageNone = 0xFFFFFFFF;

// Turns (function, feature) pairs into a key and keeps their order, which matters because lookups
// treat {12:1, 13:0} and {13:0, 12:1} as different keys.
FuncPreviewKey Key(std::initializer_list<std::pair<unsigned int, unsigned int>> references)
{
    FuncPreviewKey key;
    for (auto const& [function, feature] : references)
        key.push_back(FuncRef{Lumadex::FuncId(function), Lumadex::FeatureId{feature}});
    return key;
}

PackageFuncPreview Preview(FuncPreviewKey const& key, unsigned int root)
{
    PackageFuncPreview preview;
    preview.key = key;
    preview.rootId = root;
    return preview;
}

TEST(PreviewPackageTest, PreviewsAreFoundByTheirWholeKeyInOrder)
{
    PreviewPackage package;
    EXPECT_EQ(package.m_role, Lumadex::PackageRole_Preview);
    EXPECT_EQ(package.GetNumFuncPreviews(), 0u);
    EXPECT_EQ(package.GetFuncPreview(Key({})), nullptr);
    // The second and fourth entries share the key {12:1, 13:0} with roots 2 and 4, so the lookups
    // show which of two equal keys wins. The last entry extends that key by one pair and must not
    // be found in its place.
    struct Added {
        FuncPreviewKey key;
        unsigned int root;
    } const added[] = {
        {Key({{13, 0}, {12, 1}}), 1},
        {Key({{12, 1}, {13, 0}}), 2},
        {Key({{12, 1}}), 3},
        {Key({{12, 1}, {13, 0}}), 4},
        {Key({}), 5},
        {Key({{12, 1}, {13, 0}, {14, 0}}), 6},
    };
    for (Added const& a : added) {
        PackageFuncPreview preview = Preview(a.key, a.root);
        package.AddPackageFuncPreview(preview);
    }
    // Adding does not merge equal keys: all six previews are kept, although they have only five
    // distinct keys.
    EXPECT_EQ(package.GetNumFuncPreviews(), 6u);
    struct Find {
        FuncPreviewKey key;
        unsigned int root;
    } const finds[] = {
        {Key({{12, 1}, {13, 0}}), 2},
        {Key({{13, 0}, {12, 1}}), 1},
        {Key({{12, 1}}), 3},
        {Key({}), 5},
        {Key({{13, 0}}), previewPackageNone},
        {Key({{12, 0}, {13, 0}}), previewPackageNone},
    };
    for (Find const& f : finds) {
        // The first preview with an equal key is returned, hence root 2 and not 4 for {12:1,
        // 13:0}. A part of a key finds nothing: {13:0} alone is no match, and neither is {12:0,
        // 13:0}, which differs in one feature.
        PackageFuncPreview const* found = package.GetFuncPreview(f.key);
        EXPECT_EQ(found ? found->rootId.id : previewPackageNone, f.root) << f.key.size();
    }
    // The set folds the repeated key, giving five keys for six previews. It sorts the empty key
    // first, then {12:1}, which is a prefix of the longer keys that start with it.
    Lumadex::FuncPreviewKeySet const keys = package.GetFuncPreviews();
    EXPECT_EQ(keys.size(), 5u);
    EXPECT_EQ(*keys.begin(), Key({}));
    EXPECT_EQ(*std::next(keys.begin()), Key({{12, 1}}));

    // The update also stops at the first match: index 1 goes from root 2 to 9, while index 3 with
    // the same key keeps root 4.
    EXPECT_TRUE(package.UpdatePackageFuncPreviewForRootEntry(Key({{12, 1}, {13, 0}}), 9));
    EXPECT_EQ(package.m_functions[1].rootId, 9u);
    EXPECT_EQ(package.m_functions[3].rootId, 4u);
    EXPECT_FALSE(package.UpdatePackageFuncPreviewForRootEntry(Key({{99, 0}}), 9));

    package.m_fixtureIds = {Lumadex::FixId(1), Lumadex::FixId(2), Lumadex::FixId(3), Lumadex::FixId(4)};
    package.removeFixture(Lumadex::FixId(2));
    package.removeFixture(Lumadex::FixIdSet{Lumadex::FixId(3), Lumadex::FixId(8)});
    // Of fixtures 1 to 4, the single removal takes 2 and the set removal takes 3. Fixture 8 is in
    // the set but not in the package and is passed over.
    EXPECT_EQ(package.m_fixtureIds, (Lumadex::FixIdSet{Lumadex::FixId(1), Lumadex::FixId(4)}));
}

// The text comes from the first function's name with a closing " Folder" cut off: "Media Folder"
// becomes "Media", but "Media Folder 2" stays whole because the word is not at its end.
TEST(PreviewPackageTest, APreviewIsNamedAfterItsFirstFunction)
{
    testsupport::CurrentShow show({Lumadex::Function::ArrayId});
    show.Store(Lumadex::Function::ArrayId, 12, new Lumadex::Function(L"Media Folder", Lumadex::Kind::Control, 0, 1));
    show.Store(Lumadex::Function::ArrayId, 13, new Lumadex::Function(L"Media Folder 2", Lumadex::Kind::Control, 0, 1));
    show.Open();
    // Names are looked up through this static member, so it has to point at the show's array
    // before the first toString call.
    Lumadex::Function::parray = show.Array(Lumadex::Function::ArrayId);
    EXPECT_EQ(Preview(Key({{12, 0}, {300, 1}}), 1).toString(), L"Media");
    EXPECT_EQ(Preview(Key({{13, 0}}), 1).toString(), L"Media Folder 2");
    // Function 40 is not stored, so the whole key is written out instead, as function:feature
    // pairs joined by commas. In the first case function 300 is missing too, but that has no
    // effect because only the first function is asked for its name.
    EXPECT_EQ(Preview(Key({{40, 0}, {300, 1}}), 1).toString(), L"40:0,300:1");
    EXPECT_EQ(Preview(Key({}), 1).toString(), L"");
    // Clearing the static shows the fallback without an array, where function 12 is written as a
    // number although the show has a name for it. It also keeps the static from pointing at this
    // show's array after the test ends.
    Lumadex::Function::parray = Comm::ArrayRef();
    EXPECT_EQ(Preview(Key({{12, 0}}), 1).toString(), L"12:0");
}

TEST(PreviewPackageTest, APackageStoresItsMembersInTableOrder)
{
    PreviewPackage package;
    PackageFuncPreview preview = Preview(Key({{12, 0}, {13, 2}}), 7);
    package.AddPackageFuncPreview(preview);
    package.m_name = L"Spot <Custom> & more";
    package.m_source = L"user";
    package.m_typeIds = {Lumadex::TypeId(4)};
    package.m_fixtureIds = {Lumadex::FixId(9)};
    package.m_role = Lumadex::PackageRole_PixelMapping;
    testsupport::TempDir dir;
    PreviewPackage back;
    std::vector<std::uint8_t> bytes;
    // The archived bytes are captured along with the object read back, because the order of the
    // members can only be seen in the bytes.
    ASSERT_TRUE(xtti_test::TaggedRoundTrip(dir, &package, &back, xtti::TypeReg(1377), &bytes));
    std::vector<std::pair<unsigned int, unsigned int>> const heads = testsupport::MemberHeads(bytes);
    // The order is the one in which members are written, not a sorted one: 0x0B1B comes last,
    // after 0x0C01. Moving, adding or dropping a member changes this list and with it the stored
    // form.
    EXPECT_EQ(
        heads,
        (std::vector<std::pair<unsigned int, unsigned int>>{
            {1379, 0x0B17}, {27, 0x0B18}, {27, 0x0B19}, {1442, 0x0B88}, {1360, 0x0B89}, {1523, 0x0C01}, {54, 0x0B1B}}));
    for (bool text : {false, true}) {
        std::unique_ptr<PreviewPackage> const read = testsupport::ArchiveRoundTrip(dir, package, text);
        ASSERT_TRUE(read) << text;
        ASSERT_EQ(read->GetNumFuncPreviews(), 1u) << text;
        EXPECT_EQ(read->m_functions[0].key, Key({{12, 0}, {13, 2}})) << text;
        EXPECT_EQ(read->m_functions[0].rootId, 7u) << text;
        EXPECT_EQ(read->m_name, L"Spot <Custom> & more") << text;
        EXPECT_EQ(read->m_typeIds, Lumadex::TypeIdSet{Lumadex::TypeId(4)}) << text;
        EXPECT_EQ(read->m_role, Lumadex::PackageRole_PixelMapping) << text;
        // The name holds <, > and &, which have to be escaped for the text form to be well-formed
        // XML. Comparing the name after reading would not show that by itself.
        if (text) {
            EXPECT_TRUE(testsupport::XmlLintAccepts(dir / "round_trip.xml"));
        }
    }
    EXPECT_STREQ(xtti::TypeReg(1387).name, "std::set< FuncPreviewKey>");
    // Two codes can lead to one registration: asking for 1388 gives the entry whose own code is
    // 1387, and 1386 gives the one with 1354.
    EXPECT_EQ(xtti::TypeReg(1388).code, 1387u);
    EXPECT_EQ(xtti::TypeReg(1386).code, 1354u);
}

// Sets up a library database to copy from and a show database to copy into, with log and progress
// recorded so that a test can see how a copy was reported as well as what it made.
class PreviewPackageCopyTest : public ::testing::Test {
protected:
    // Copy looks up its target type in the show, so the default type 4 has to exist there before a
    // test runs.
    void SetUp() override
    {
        auto* type = new Lumadex::Type;
        type->name = L"Spot";
        m_media.InShow(Lumadex::Type::ArrayId, type, spot);
    }
    // A library package of those previews, named so, of two other types.
    // (It names no fixture: the servers have no fixture array to store one.)
    unsigned int Package(wchar_t const* name, std::vector<PackageFuncPreview> const& previews)
    {
        auto* package = new PreviewPackage;
        package->m_name = name;
        package->m_source = L"library";
        package->m_typeIds = {Lumadex::TypeId(3), Lumadex::TypeId(8)};
        for (PackageFuncPreview preview : previews)
            package->AddPackageFuncPreview(preview);
        return m_media.InLibrary(PreviewPackage::ArrayId, package);
    }
    // Unless told otherwise, the copy goes to type 4 and to no fixture. The result is the new
    // package's id in the show, or the "no id" value when nothing was made.
    unsigned int Copy(unsigned int package, unsigned int type = spot, unsigned int fixture = previewPackageNone)
    {
        return PreviewPackage::Copy(type, fixture, package, m_media.Library(), m_media.Show(), m_progress);
    }
    Comm::ConstObjectRef<PreviewPackage> Copied(unsigned int id) const
    {
        return m_media.Seen<PreviewPackage>(PreviewPackage::ArrayId, id);
    }
    std::vector<std::string> Errors() const { return testsupport::ErrorTexts(*m_log); }

    static constexpr unsigned int spot = 4;
    // Members are built in this order and destroyed in reverse, so the recorder is in place before
    // the servers start and outlives them.
    testsupport::ScopedLogRecorder m_log;
    testsupport::ScopedNoFloodControl const m_unlimited;
    MediaServers m_media;
    testsupport::RecordingProgress m_progress;
};

// Each distinct root is copied once and every preview names its copy, the
// repeats of a key included; the copy is the target type's, of no fixture.
TEST_F(PreviewPackageCopyTest, EveryPreviewNamesTheCopyOfItsRoot)
{
    unsigned int const clip = m_media.InLibrary(
        FileEntry::ArrayId, MediaServers::Entry(L"Clip", m_media.InLibrary(Lumadex::FileContent::ArrayId,
                                                                           MediaServers::Content("c", "C"))));
    // The clip is a child of the folder, so copying the folder has to bring along an entry that no
    // preview names directly.
    unsigned int const folder =
        m_media.InLibrary(FileEntry::ArrayId, MediaServers::Entry(L"Folder", previewPackageNone, {clip}));
    unsigned int const other = m_media.InLibrary(FileEntry::ArrayId, MediaServers::Entry(L"Other"));
    FuncPreviewKey const gobo = Key({{12, 0}});
    // The gobo key appears twice with different roots, and each of the two real roots is named by
    // two previews. The last preview has no root at all.
    unsigned int const package =
        Package(L"Spot", {Preview(gobo, folder), Preview(Key({{13, 0}}), other), Preview(gobo, other),
                          Preview(Key({{14, 0}}), folder), Preview(Key({{15, 0}}), previewPackageNone)});
    unsigned int const copied = Copy(package);
    ASSERT_NE(copied, previewPackageNone);
    Comm::ConstObjectRef<PreviewPackage> const made = Copied(copied);
    ASSERT_TRUE(made);
    // Three entries are made: the folder, the clip inside it and the other one. Copying once per
    // preview would give six, since the folder and its clip would come twice and the other entry
    // twice.
    EXPECT_EQ(m_media.Edits(FileEntry::ArrayId), 3u);
    std::vector<unsigned int> roots;
    for (PackageFuncPreview const& preview : made->m_functions)
        roots.push_back(preview.rootId);
    // The checks below index up to roots[4], so the count has to be right before they run.
    ASSERT_EQ(roots.size(), 5u);
    Comm::ConstObjectRef<FileEntry> const folderCopy = m_media.Seen<FileEntry>(FileEntry::ArrayId, roots[0]);
    Comm::ConstObjectRef<FileEntry> const otherCopy = m_media.Seen<FileEntry>(FileEntry::ArrayId, roots[1]);
    ASSERT_TRUE(folderCopy && otherCopy);
    EXPECT_EQ(folderCopy->m_name, L"Folder");
    EXPECT_EQ(otherCopy->m_name, L"Other");
    // Previews 0 and 3 named the folder, 1 and 2 the other entry, and the copies keep that
    // sharing. The missing root stays missing and is not treated as an error.
    EXPECT_EQ(roots[2], roots[1]);
    EXPECT_EQ(roots[3], roots[0]);
    EXPECT_EQ(roots[4], previewPackageNone);
    // The package came with types 3 and 8; neither is carried over.
    EXPECT_EQ(made->m_typeIds, Lumadex::TypeIdSet{Lumadex::TypeId(spot)});
    EXPECT_TRUE(made->m_fixtureIds.empty());
    EXPECT_EQ(made->m_role, Lumadex::PackageRole_Preview);
    EXPECT_EQ(made->m_source, L"library");
    EXPECT_TRUE(Errors().empty());

    // The fixture id given to the copy becomes its whole fixture set. Fixture 17 is stored nowhere
    // in these databases, so the copy does not depend on finding it.
    unsigned int const withFixture = Copy(Package(L"Bare", {}), spot, 17);
    ASSERT_NE(withFixture, previewPackageNone);
    EXPECT_EQ(Copied(withFixture)->m_fixtureIds, Lumadex::FixIdSet{Lumadex::FixId(17)});
    // The count is still three, as a package without previews brings no file entries.
    EXPECT_EQ(m_media.Edits(FileEntry::ArrayId), 3u);
}

// A user's package gets "Custom", a cached one "Cached", any other its own
// name, each made unique among the current show's packages.
TEST_F(PreviewPackageCopyTest, TheCopysNameTakesTheSuffixOfItsSource)
{
    // This name is already used in the show, which forces the number in the "Spot" case below.
    auto* taken = new PreviewPackage;
    taken->m_name = L"Spot";
    m_media.InShow(PreviewPackage::ArrayId, taken);
    // `source` is passed on as the package's name, while its m_source is "library" in each case.
    // The suffix seen here therefore follows from the name: "user" gives "user Custom" and
    // "gearbox" gives "gearbox Cached".
    struct Named {
        wchar_t const* source;
        std::wstring copy;
    } const names[] = {{L"user", L"user Custom"},
                       {L"gearbox", L"gearbox Cached"},
                       {L"Spot", L"Spot (2)"},
                       {L"Wash Custom", L"Wash Custom"}};
    for (Named const& n : names) {
        unsigned int const copied = Copy(Package(n.source, {}));
        ASSERT_NE(copied, previewPackageNone);
        EXPECT_EQ(std::wstring(Copied(copied)->m_name.c_str()), n.copy) << std::wstring(n.source);
    }
}

// A pixel-map layer type shares the target's pixel-mapping package, or
// makes its copy that package.
TEST_F(PreviewPackageCopyTest, ThePixelMapLayerSharesOnePackage)
{
    auto* manufacturers = new Lumadex::ManufacturerInfo;
    manufacturers->manufacturers.push_back(L"Acme");
    manufacturers->manufacturers.push_back(L"Zub");
    m_media.InShow(Library::ArrayId, manufacturers, Library::ManufacturersId);
    auto* layer = new Lumadex::Type;
    layer->name = L"PixelMap Layer";
    layer->manuUid = 1;
    unsigned int const layerType = m_media.InShow(Lumadex::Type::ArrayId, layer, 9);
    // This type has the same name as the layer and differs in manuUid alone, 0 against 1, so a
    // choice made by name would wrongly treat it as the layer.
    auto* lookalike = new Lumadex::Type;
    lookalike->name = L"PixelMap Layer";
    lookalike->manuUid = 0;
    unsigned int const otherType = m_media.InShow(Lumadex::Type::ArrayId, lookalike, 10);

    unsigned int const package = Package(L"Layer", {});
    unsigned int const plain = Copy(package, otherType);
    ASSERT_NE(plain, previewPackageNone);
    EXPECT_EQ(Copied(plain)->m_role, Lumadex::PackageRole_Preview);
    unsigned int const first = Copy(package, layerType);
    ASSERT_NE(first, previewPackageNone);
    EXPECT_EQ(Copied(first)->m_role, Lumadex::PackageRole_PixelMapping);
    // After the commit the count of package edits starts again from zero, so the last check sees
    // only what the next copy does.
    ASSERT_TRUE(m_media.Session().Commit(throw_off, Task::NullProgress));
    // A different package is asked for, yet the existing pixel-mapping package is returned and no
    // new one is made.
    EXPECT_EQ(Copy(Package(L"Another", {}), layerType), first);
    EXPECT_EQ(m_media.Edits(PreviewPackage::ArrayId), 0u);
}

// One way for a copy to be refused. A false array flag swaps in a database without arrays on that
// side; `text` is the message expected in both the progress and the log.
struct PackageRefusal {
    char const* what;
    bool sourceArray;
    bool targetArray;
    unsigned int package;
    unsigned int type;
    std::string text;
};

TEST_F(PreviewPackageCopyTest, ACopyThatCannotBeMadeSaysWhy)
{
    unsigned int const package = Package(L"Spot", {});
    // The preview names root 30, which the library does not hold, so this package is found and the
    // copy fails only when it reaches the root.
    unsigned int const lost = Package(L"Lost", {Preview(Key({{12, 0}}), 30)});
    // A server with no arrays at all. Its name matters because the messages quote the database
    // that lacked something.
    testsupport::ShowServer bare{{}, L"bare"};
    ASSERT_TRUE(bare.Open());
    PackageRefusal const cases[] = {
        {"no source array", false, true, package, spot, "PreviewPackage array not found in source database bare"},
        {"no target array", true, false, package, spot, "PreviewPackage array not found in target database bare"},
        {"a missing package", true, true, 40, spot,
         "PreviewPackage object for ID 40 not found in source database library"},
        {"a missing type", true, true, package, 6, "Type object for ID 6 not found in target database show"},
        {"a root that is not there", true, true, lost, spot,
         "FileEntry object for ID 30 not found in source database library"},
    };
    for (PackageRefusal const& c : cases) {
        // Both recorders are emptied for each case, since the checks below expect exactly one
        // entry in each.
        m_progress.Clear();
        m_log->Clear();
        Comm::Database& from = c.sourceArray ? m_media.Library() : bare.Server();
        Comm::Database& to = c.targetArray ? m_media.Show() : bare.Server();
        EXPECT_EQ(PreviewPackage::Copy(c.type, previewPackageNone, c.package, from, to, m_progress), previewPackageNone)
            << c.what;
        // The refusal reaches the user's progress as a single call and the log as a single error,
        // with the same text.
        EXPECT_EQ(m_progress.Calls(), std::vector<std::string>{"text 2 " + c.text}) << c.what;
        EXPECT_EQ(Errors(), std::vector<std::string>{c.text}) << c.what;
    }
    // None of the refusals leaves a package edit behind, not even the one that fails on a root
    // after the package itself was found.
    EXPECT_EQ(m_media.Edits(PreviewPackage::ArrayId), 0u);

    m_progress.Clear();
    m_progress.SetCancelled(true);
    // A cancelled copy gives the same result as a failed one but says nothing to the progress, so
    // callers cannot tell the two apart by the id.
    EXPECT_EQ(Copy(package), previewPackageNone);
    EXPECT_TRUE(m_progress.Calls().empty());
}

TEST_F(PreviewPackageCopyTest, TheSchemaIsThatOfArray47)
{
    Comm::SchemaRef const schema = Lumadex::PreviewPackageArray::GetSchema();
    // Repeated calls hand out the same schema object, not an equal copy.
    EXPECT_EQ(schema.get(), Lumadex::PreviewPackageArray::GetSchema().get());
    EXPECT_EQ(schema->GetId(), 47u);
    EXPECT_EQ(schema->GetName(), L"PreviewPackage");
    EXPECT_EQ(schema->GetArchiveSize(), 0xFFFFFFFBu);
    EXPECT_EQ(schema->GetFirstDynamicId(), 1u);
    EXPECT_TRUE(schema->GetCacheOnSync());
    EXPECT_EQ(Lumadex::PreviewPackageArray::Get().get(), m_media.Show().GetArray(47).get());
    testsupport::ShowServer bare{{}, L"bare"};
    ASSERT_TRUE(bare.Open());
    // On a database without the array, initializing reports failure through its result and logs
    // one critical message.
    EXPECT_FALSE(schema->Initialize(bare.Server()));
    EXPECT_EQ(m_log->Count(Os::Log::Critical, "PREVIEW_PACKAGE_ID_SPACE array not found"), 1u);
}

} // namespace
