/*
 * Runs the removal of unused media over a small show and checks which packages, file entries and
 * contents are left. The fixture stores all objects first and then opens the show; a test then
 * makes a session, which Execute works in without being handed it. Removals stay in that session
 * until Commit writes them or Cancel drops them, while the ids read from the show are the
 * committed ones. What stays is decided from the top down: a package with an existing type, or an
 * asset folder, keeps the entries below it, and these keep their contents and thumbnails.
 */
#include "lightinglayer/lumadex/show/lumadex_remove_unused_media.h"

#include "lightinglayer/lumadex/library/lumadex_preview_package.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "lightinglayer/lumadex/show/lumadex_asset_hierarchy.h"
#include "lightinglayer/lumadex/show/lumadex_file_content.h"
#include "lightinglayer/lumadex/show/lumadex_file_content_index.h"
#include "lightinglayer/lumadex/show/lumadex_file_entry.h"
#include "task/progress/NullProgress.h"
#include "testsupport/lumadex/MaintenanceShow.h"
#include "testsupport/system/FatalErrorCapture.h"
#include "testsupport/task/RecordingProgress.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace Lumadex;
using testsupport::MaintenanceShow;

constexpr unsigned int contents = FileContent::ArrayId, entries = FileEntry::ArrayId,
                       packages = PreviewPackage::ArrayId;

// A show's media: package 1 serves the existing type 3 (and the gone type
// 9) with the folder 10 of files 11 and 12, and has a preview without a
// root; package 2 serves only the gone type 8 with folder 20, which holds
// file 21 and the used file 11; the asset folder 30 holds file 31; the
// unused folders 40 and 41 hold each other. Contents 0 and 1 are the
// array's indexes.
class RemoveUnusedMediaTest : public ::testing::Test {
protected:
    RemoveUnusedMediaTest()
    {
        // The only type in the show. Ids 8 and 9, which the packages name too, are never stored,
        // and that is what makes them gone.
        m_show.Store(12, 3, new Type);
        AddPackage(1, {9, 3}, {10, Comm::invalid_object_id});
        AddPackage(2, {8}, {20});
        // A default FileContentId stands for no content, as folders have none of their own.
        AddEntry(10, FileContentId(), FileContentId(), {11, 12});
        AddEntry(11, 101, 102, {});
        AddEntry(12, 103, FileContentId(), {});
        AddEntry(20, FileContentId(), FileContentId(), {21, 11});
        AddEntry(21, 104, FileContentId(), {});
        AddEntry(30, FileContentId(), FileContentId(), {31});
        AddEntry(31, 105, 106, {});
        // Each of the two is a child of the other, so having a parent is not enough to stay: an
        // entry must be reached from a package or an asset folder.
        AddEntry(40, 107, FileContentId(), {41});
        AddEntry(41, FileContentId(), FileContentId(), {40});
        auto* hierarchy = m_show.Store(0, AssetHierarchy::ObjectId, new AssetHierarchy);
        hierarchy->m_plot_backgrounds_entryId = 30;
        m_show.Store(contents, FileContent::HashIndexId, new FileContentHashIndex);
        m_show.Store(contents, FileContent::TagIndexId, new FileContentTagIndex);
        // Content 108 belongs to no entry at all, 104 only to the unused file 21 and 107 only to
        // the unused folder 40. These three are the ones to go.
        for (unsigned int id = 101; id <= 108; ++id)
            m_show.Store(contents, id, new FileContent);
        m_show.Open();
    }

    void AddPackage(unsigned int id, std::initializer_list<unsigned int> types,
                    std::initializer_list<unsigned int> roots)
    {
        auto* package = m_show.Store(packages, id, new PreviewPackage);
        for (unsigned int type : types)
            package->m_typeIds.insert(type);
        unsigned int function = 1;
        for (unsigned int root : roots) {
            PackageFuncPreview preview;
            FuncRef ref;
            // Counts up from 1 within a package, so that each of its previews gets a key of its
            // own.
            ref.m_funcId = function++;
            preview.key.push_back(ref);
            preview.rootId = root;
            package->AddPackageFuncPreview(preview);
        }
    }

    void AddEntry(unsigned int id, FileContentId content, FileContentId thumbnail,
                  std::initializer_list<unsigned int> children)
    {
        auto* entry = m_show.Store(entries, id, new FileEntry);
        entry->m_contentId = content;
        entry->m_thumbnailId = thumbnail;
        for (unsigned int child : children)
            entry->m_childIds.insert(child);
    }

    MaintenanceShow m_show;
};

TEST_F(RemoveUnusedMediaTest, RemovesWhatNoUsedPackageOrAssetFolderReachesAndNumbersTheContents)
{
    std::uint64_t const count = RemoveUnusedMediaCount();
    // The two packages count twice, then come nine entries and ten contents, the two indexes
    // included: 23 steps.
    EXPECT_EQ(count, 2u * 2 + 9 + 10);
    // Must be alive while Execute runs, which traps when no session is selected.
    auto const session = m_show.Session();
    testsupport::RecordingProgress progress;
    RemoveUnusedMedia removal;
    EXPECT_EQ(removal.Execute(progress), Task::Progress::Success);

    // The numbers in the last three texts are a running count of removed contents, not their ids,
    // which are 104, 107 and 108.
    EXPECT_EQ(
        progress.TextCalls(),
        (std::vector<std::string>{"text 0 Getting Content Entries for traversal",
                                  "text 0 Checking Packages for Media Usage", "text 0 Checking Assets for Media Usage",
                                  "text 0 Removing unused File Entries", "text 0 Removing unused Preview Packages",
                                  "text 0 Removing unused File Content", "text 0 Removing unused File Content: 1",
                                  "text 0 Removing unused File Content: 2", "text 0 Removing unused File Content: 3"}));
    // The steps moved add up to the count given beforehand, although most objects are kept.
    EXPECT_EQ(static_cast<std::uint64_t>(progress.Moved()), count);
    // Nothing reaches the arrays before the caller commits.
    EXPECT_EQ(m_show.Ids(entries).size(), 9u);

    ASSERT_TRUE(session->Commit(throw_off, Task::NullProgress));
    // One existing type is enough: package 1 stays for type 3 in spite of the gone type 9.
    EXPECT_EQ(m_show.Ids(packages), (std::set<unsigned int>{1}));
    // File 11, below the unused folder 20 as well, stays with its content
    // and thumbnail; the unused cycle 40, 41 goes whole.
    EXPECT_EQ(m_show.Ids(entries), (std::set<unsigned int>{10, 11, 12, 30, 31}));
    EXPECT_EQ(m_show.Ids(contents), (std::set<unsigned int>{0, 1, 101, 102, 103, 105, 106}));
}

// Uses one removal object twice. Marks left from the first run would keep folder 10 with its files
// and contents, although nothing serves them any more.
TEST_F(RemoveUnusedMediaTest, ASecondRunForgetsTheMarksOfTheFirst)
{
    RemoveUnusedMedia removal;
    {
        // The block ends the first session before the second is made.
        auto const session = m_show.Session();
        removal.Execute(Task::NullProgress);
        ASSERT_TRUE(session->Commit(throw_off, Task::NullProgress));
    }
    auto const session = m_show.Session();
    // Not committed yet when Execute runs, so the removal has to look for types through the
    // session and not in the stored array. Without type 3, package 1 serves nothing.
    ASSERT_TRUE(session->RemoveObject(12, 3, throw_off));
    removal.Execute(Task::NullProgress);
    ASSERT_TRUE(session->Commit(throw_off, Task::NullProgress));
    EXPECT_TRUE(m_show.Ids(packages).empty());
    EXPECT_EQ(m_show.Ids(entries), (std::set<unsigned int>{30, 31}));
    EXPECT_EQ(m_show.Ids(contents), (std::set<unsigned int>{0, 1, 105, 106}));
}

TEST_F(RemoveUnusedMediaTest, ACancelledSessionLeavesTheMediaWhole)
{
    {
        auto const session = m_show.Session();
        RemoveUnusedMedia().Execute(Task::NullProgress);
        // Execute has already removed objects in the session; cancelling must drop all of that, so
        // the counts are those the fixture stored.
        session->Cancel();
    }
    EXPECT_EQ(m_show.Ids(entries).size(), 9u);
    EXPECT_EQ(m_show.Ids(contents).size(), 10u);
    EXPECT_EQ(m_show.Ids(packages).size(), 2u);
}

// A plain TEST that builds its show inside the death statement, so that the show lives in the
// process that is meant to die. It is opened but no session is made.
TEST(RemoveUnusedMediaDeathTest, TrapsWithoutASelectedSession)
{
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            MaintenanceShow show({46});
            show.Open();
            RemoveUnusedMedia().Execute(Task::NullProgress);
        },
        "Trap: '!session' is TRUE");
}

} // namespace
