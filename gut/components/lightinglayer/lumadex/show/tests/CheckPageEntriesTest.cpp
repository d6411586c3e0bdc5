/*
 * Builds pages whose entries point at live, missing and attic objects, runs the page check and
 * compares which entries are left. An entry goes when its object is missing or in the attic;
 * entries with the empty object id stay, and pages in the attic are left as they are. Changed
 * pages are staged in the selected session, so Commit makes the loss real and Cancel drops it.
 */
#include "lightinglayer/lumadex/show/lumadex_check_page_entries.h"

#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "lightinglayer/lumadex/programming/lumadex_palette.h"
#include "lightinglayer/lumadex/programming/page/lumadex_page.h"
#include "task/progress/NullProgress.h"
#include "testsupport/lumadex/MaintenanceShow.h"
#include "testsupport/system/FatalErrorCapture.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/task/RecordingProgress.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

using namespace Lumadex;
using testsupport::MaintenanceShow;

Page* PageOf(std::initializer_list<ShowItemId> items)
{
    auto* page = new Page;
    for (ShowItemId const& item : items) {
        auto* entry = new PageEntry;
        entry->playbackDescriptor.item = item;
        page->pageEntries.push_back(entry);
    }
    return page;
}

std::vector<std::uint32_t> ItemsOf(Page const& page)
{
    std::vector<std::uint32_t> items;
    for (PageEntry const& entry : page.pageEntries)
        items.push_back(entry.playbackDescriptor.item.Value());
    return items;
}

TEST(CheckPageEntriesTest, DropsEntriesOfGoneAndAtticObjectsInOrderAndLeavesAtticPagesAlone)
{
    MaintenanceShow show({3, 4, 8});
    show.Store(3, 4, new Cue);
    show.Store(3, 5, MaintenanceShow::InAttic(new Cue));
    show.Store(4, 7, new Palette);
    // 0xFFFF as the object marks an empty entry, which is kept; 0xFFFF as the array does not
    // protect an entry, and noArray is dropped as missing.
    ShowItemId const cue4(3, 4), gone(3, 9), empty(3, 0xFFFF), attic(3, 5), palette(4, 7), noArray(0xFFFF, 3);
    show.Store(8, 1, PageOf({cue4, gone, empty, attic, palette}));
    show.Store(8, 2, PageOf({cue4}));
    show.Store(8, 3, MaintenanceShow::InAttic(PageOf({gone})));
    show.Store(8, 4, PageOf({noArray}));
    show.Open();
    testsupport::ScopedLogRecorder log;

    // Entries of the pages outside the attic: 5 + 1 + 1 for pages 1, 2 and 4, the same as the
    // three moves reported below.
    EXPECT_EQ(CheckPageEntriesCount(), 7u);
    auto const session = show.Session();
    testsupport::RecordingProgress progress;
    EXPECT_EQ(CheckPageEntriesIntegrity(progress), Task::Progress::Success);
    EXPECT_EQ(progress.Calls(),
              (std::vector<std::string>{"text 0 Checking page entries integrity", "move 5", "move 1", "move 1"}));
    EXPECT_EQ(log->Count(Os::Log::Error, "Missing a=3 o=9"), 1u);
    EXPECT_EQ(log->Count(Os::Log::Error, "Atticd a=3 o=5"), 1u);
    // The array 0xFFFF appears in the log as 4294967295, all 32 bits set, not as 65535.
    EXPECT_EQ(log->Count(Os::Log::Error, "Missing a=4294967295 o=3"), 1u);
    // Only the pages that lost entries are in the session, nothing committed.
    ASSERT_TRUE(session->GetObjectMap(8));
    // Pages 1 and 4; page 2 lost nothing and page 3 is in the attic.
    EXPECT_EQ(session->GetObjectMap(8)->size(), 2u);
    EXPECT_EQ(show.Committed<Page>(8, 1)->pageEntries.size(), 5u);

    ASSERT_TRUE(session->Commit(throw_off, Task::NullProgress));
    EXPECT_EQ(ItemsOf(*show.Committed<Page>(8, 1)),
              (std::vector<std::uint32_t>{cue4.Value(), empty.Value(), palette.Value()}));
    EXPECT_EQ(ItemsOf(*show.Committed<Page>(8, 3)), (std::vector<std::uint32_t>{gone.Value()}));
    // A page that loses its last entry stays in the array with an empty list.
    EXPECT_TRUE(show.Committed<Page>(8, 4)->pageEntries.empty());
}

TEST(CheckPageEntriesTest, ACancelKeepsEveryEntry)
{
    MaintenanceShow show({3, 8});
    show.Store(8, 1, PageOf({ShowItemId(3, 9)}));
    show.Open();
    {
        auto const session = show.Session();
        CheckPageEntriesIntegrity(Task::NullProgress);
        // The check has dropped the entry in the session only; cancelling leaves the committed
        // page with its one entry.
        session->Cancel();
    }
    EXPECT_EQ(show.Committed<Page>(8, 1)->pageEntries.size(), 1u);
}

TEST(CheckPageEntriesDeathTest, TrapsWithoutASelectedSession)
{
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            MaintenanceShow show({8});
            show.Open();
            CheckPageEntriesIntegrity(Task::NullProgress);
        },
        "Trap: '!session' is TRUE");
}

} // namespace
