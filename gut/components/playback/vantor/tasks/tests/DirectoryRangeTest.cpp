// Playback ranges on a fixture show of numbered cuelists, scenes and
// batches, with the playbacks in a playback cloud of the test's own: the
// bounds, the number order, and the group lock taken once and only for a
// playback that must be made.

#include "playback/vantor/tasks/pb_directory_range.h"

#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_playback.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud.h"
#include "lightinglayer/lumadex/programming/lumadex_batch.h"
#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"
#include "lightinglayer/lumadex/programming/lumadex_scene.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/lumadex/ShowItems.h"
#include "testsupport/playback/ConsoleCloud.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

decimal RangeNumber(unsigned int whole, unsigned int fraction = 0)
{
    return decimal(static_cast<std::uint16_t>(whole), static_cast<std::uint16_t>(fraction));
}

std::atomic<int> g_locks{0};
std::atomic<bool> g_refuse{false};

bool CountedLock(cloud::Cloud& owner, cloud::GroupId group, unsigned int timeoutMs)
{
    ++g_locks;
    return !g_refuse.load() && pb::CloudDirectoryRangeLock().lock(owner, group, timeoutMs);
}

// Cuelists 1, 2, 3 and 4 (items 11 to 14), scenes 1, 2.5 and 4 (items 21
// to 23), batch 1 (item 31); each array's directory in the directories
// array, as the show files them.
class DirectoryRangeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The counts are the program's: another test's locks are not this one's.
        g_locks = 0;
        g_refuse = false;
        if (!m_cloud.Error().empty())
            GTEST_SKIP() << m_cloud.Error();
        ASSERT_TRUE(m_cloud.Start());
        File(0, 2, {{11, RangeNumber(1)}, {12, RangeNumber(2)}, {13, RangeNumber(3)}, {14, RangeNumber(4)}},
             [] { return new Lumadex::Cuelist(); });
        File(7, 5, {{21, RangeNumber(1)}, {22, RangeNumber(2, 5000)}, {23, RangeNumber(4)}},
             [] { return new Lumadex::Scene(); });
        File(19, 51, {{31, RangeNumber(1)}}, [] { return new Lumadex::Batch(); });
        // Not made the current show: the cloud's show stays that.
        ASSERT_TRUE(m_show.Database().Initialize(Task::NullProgress));
        Lumadex::PublicDirectory::parray = m_show.Array(1);
        m_saved = pb::SetDirectoryRangeLock({&CountedLock, pb::CloudDirectoryRangeLock().unlock});
    }
    void TearDown() override
    {
        Lumadex::PublicDirectory::parray = Comm::ArrayRef();
        if (m_saved.lock)
            pb::SetDirectoryRangeLock(m_saved);
    }

    struct Entry {
        unsigned int id;
        decimal number;
    };
    template <class Make>
    void File(unsigned int directoryId, unsigned int array, std::vector<Entry> const& entries, Make make)
    {
        auto* directory = new testsupport::TestDirectory(array, directoryId, L"Items");
        for (Entry const& entry : entries) {
            directory->directory.m_list.push_back(Lumadex::ShowItemId(array, entry.id));
            Lumadex::DirectoryItem* item = make();
            item->number = entry.number;
            m_show.Store(array, entry.id, item);
        }
        directory->directory.SetDatabaseContext(m_show.Database());
        m_show.Store(1, directoryId, directory);
    }

    // The items of the playbacks, in the order given; 0 for an invalid one.
    static std::vector<unsigned int> Items(std::vector<pb::HPlayback> const& playbacks)
    {
        std::vector<unsigned int> items;
        for (pb::HPlayback const& playback : playbacks)
            items.push_back(playback.IsValid() ? playback->Descriptor().item.GetObjectId() : 0);
        return items;
    }

    // Made first, gone last: the cloud's show is the current one.
    testsupport::CurrentShow m_show{{1, 2, 5, 51}};
    testsupport::ConsoleCloud m_cloud;
    pb::DirectoryRangeLock m_saved{nullptr, nullptr};
};

TEST_F(DirectoryRangeTest, TheItemsWithinTheBoundsInNumberOrder)
{
    struct Case {
        char const* what;
        std::vector<pb::HPlayback> (*range)(decimal, decimal);
        decimal low, high;
        std::vector<unsigned int> items;
    };
    Case const cases[] = {
        {"bounds between the numbers",
         &pb::Playback::CreateDirectoryRange<Lumadex::Cuelist>,
         RangeNumber(1, 5000),
         RangeNumber(3, 5000),
         {12, 13}},
        {"a single number",
         &pb::Playback::CreateDirectoryRange<Lumadex::Cuelist>,
         RangeNumber(4),
         RangeNumber(4),
         {14}},
        {"low above high", &pb::Playback::CreateDirectoryRange<Lumadex::Cuelist>, RangeNumber(3), RangeNumber(2), {}},
        {"beyond the last", &pb::Playback::CreateDirectoryRange<Lumadex::Cuelist>, RangeNumber(5), RangeNumber(9), {}},
        {"a fraction within the bounds",
         &pb::Playback::CreateDirectoryRange<Lumadex::Scene>,
         RangeNumber(2),
         RangeNumber(3),
         {22}},
        {"scenes from the start",
         &pb::Playback::CreateDirectoryRange<Lumadex::Scene>,
         RangeNumber(0),
         RangeNumber(9),
         {21, 22, 23}},
        {"batches", &pb::Playback::CreateDirectoryRange<Lumadex::Batch>, RangeNumber(1), RangeNumber(1), {31}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<pb::HPlayback> const playbacks = c.range(c.low, c.high);
        EXPECT_EQ(Items(playbacks), c.items);
        for (pb::HPlayback const& playback : playbacks)
            EXPECT_EQ(pb::Playback::Find(playback->Descriptor()).Get(), playback.Get());
    }
    // Scenes' playbacks are made for the scene array.
    std::vector<pb::HPlayback> const scenes =
        pb::Playback::CreateDirectoryRange<Lumadex::Scene>(RangeNumber(1), RangeNumber(1));
    ASSERT_EQ(scenes.size(), 1u);
    EXPECT_EQ(scenes[0]->Descriptor().item.GetArrayId(), 5u);
}

TEST_F(DirectoryRangeTest, TheGroupLockIsTakenOnceAndOnlyWhenAPlaybackMustBeMade)
{
    EXPECT_EQ(Items(pb::Playback::CreateDirectoryRange<Lumadex::Cuelist>(RangeNumber(1), RangeNumber(3))),
              (std::vector<unsigned int>{11, 12, 13}));
    EXPECT_EQ(g_locks.load(), 1);
    // Everything there: found without the lock.
    EXPECT_EQ(Items(pb::Playback::CreateDirectoryRange<Lumadex::Cuelist>(RangeNumber(1), RangeNumber(3))),
              (std::vector<unsigned int>{11, 12, 13}));
    EXPECT_EQ(g_locks.load(), 1);
    // The group is left: another thread takes its section at once.
    std::atomic<bool> taken{false};
    std::thread other([&] {
        Os::CriticalSection& section = pb::Cloud()->Group(pb::GroupPlayback).Record()->lock;
        if (section.TryLock()) {
            taken = true;
            section.Unlock();
        }
    });
    other.join();
    EXPECT_TRUE(taken.load());
}

TEST_F(DirectoryRangeTest, ARefusedLockGivesNothingEvenForThePlaybacksFound)
{
    ASSERT_EQ(Items(pb::Playback::CreateDirectoryRange<Lumadex::Cuelist>(RangeNumber(1), RangeNumber(1))),
              std::vector<unsigned int>{11});
    g_refuse = true;
    EXPECT_TRUE(pb::Playback::CreateDirectoryRange<Lumadex::Cuelist>(RangeNumber(1), RangeNumber(2)).empty());
    EXPECT_EQ(g_locks.load(), 2);
    EXPECT_FALSE(pb::Playback::Find(pb::MakeDescriptor(2, 12)).IsValid());
    g_refuse = false;
}

TEST_F(DirectoryRangeTest, WithoutTheDirectoryTheRangeIsEmpty)
{
    Lumadex::PublicDirectory::parray = Comm::ArrayRef();
    EXPECT_TRUE(pb::Playback::CreateDirectoryRange<Lumadex::Cuelist>(RangeNumber(0), RangeNumber(9)).empty());
    EXPECT_EQ(g_locks.load(), 0);
}

} // namespace
