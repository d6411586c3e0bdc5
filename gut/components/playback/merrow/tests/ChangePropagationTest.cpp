// A changed group or palette reaches what uses it: the groups (each once,
// whatever cycle the show holds) and palettes that use a group, and the
// palettes that use a palette.

#include "playback/merrow/boss.h"

#include "playback/merrow/tests/EngineFixture.h"

#include "lightinglayer/lumadex/programming/lumadex_group.h"
#include "lightinglayer/lumadex/programming/lumadex_group_body.h"
#include "lightinglayer/lumadex/programming/lumadex_palette.h"
#include "lightinglayer/lumadex/programming/lumadex_palette_body.h"
#include "lightinglayer/lumadex/programming/lumadex_res_body.h"
#include "lightinglayer/lumadex/programming/lumadex_usage_records.h"
#include "testsupport/lumadex/MiniShow.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

using merrowtest::Replicated;

// Records the groups it is told of.
class GroupWatchingPlayBack : public PlayBack {
public:
    using PlayBack::PlayBack;
    // Keeps duplicates and order, so a group told twice in one walk shows as a difference. Updates
    // of other arrays are ignored.
    void CheckItemUpdate(unsigned array, unsigned number) override
    {
        if (array == Boss::GroupBodyArray)
            groups.push_back(number);
    }
    // Only counts and doesn't call the base, so no item work is done on this bare playback.
    void DoItemUpdate() override { ++itemUpdates; }
    std::vector<unsigned> groups;
    int itemUpdates = 0;
};

// Who uses whom: for each group its using groups and palettes, for each
// palette its using palettes.
struct Uses {
    // The key is the one being used and the values are its users: {1, {2}} means that group 2 uses
    // group 1, so a change of 1 must reach 2.
    std::map<unsigned, std::vector<unsigned>> groupsOfGroup;
    std::map<unsigned, std::vector<unsigned>> palettesOfGroup;
    std::map<unsigned, std::vector<unsigned>> palettesOfPalette;
};

// A show of four groups and four palettes linked as `uses` says. It points the library's static
// arrays at itself and clears them when it goes, so only one may live at a time.
class UsingShow {
public:
    explicit UsingShow(Uses const& uses)
        : m_show({Lumadex::Group::ArrayId, Lumadex::GroupBody::ArrayId, Lumadex::Palette::ArrayId,
                  Lumadex::PaletteBody::ArrayId},
                 [&](testsupport::CurrentShow& show) {
                     // Each id from 1 to 4 gets an item and a body even if `uses` doesn't mention
                     // it. Ids above 4 don't exist, which the test with group 9 relies on.
                     for (unsigned id = 1; id <= 4; ++id) {
                         auto* group = new Lumadex::Group;
                         // A group's users come from the first two maps; the palette below passes
                         // only the third. Groups and palettes share id numbers, so mixing the
                         // maps would give group 1 the users of palette 1.
                         group->pUsageRecords = Records(uses.groupsOfGroup, uses.palettesOfGroup, {}, id);
                         show.Store(Lumadex::Group::ArrayId, id, group);
                         show.Store(Lumadex::GroupBody::ArrayId, id, new Lumadex::GroupBody);
                         auto* palette = new Lumadex::Palette;
                         palette->pUsageRecords = Records({}, {}, uses.palettesOfPalette, id);
                         show.Store(Lumadex::Palette::ArrayId, id, palette);
                         show.Store(Lumadex::PaletteBody::ArrayId, id, new Lumadex::PaletteBody);
                     }
                 })
    {
        Lumadex::Group::parray = m_show.Show().Array(Lumadex::Group::ArrayId);
        Lumadex::GroupBody::parray = m_show.Show().Array(Lumadex::GroupBody::ArrayId);
        Lumadex::Palette::parray = m_show.Show().Array(Lumadex::Palette::ArrayId);
        Lumadex::PaletteBody::parray = m_show.Show().Array(Lumadex::PaletteBody::ArrayId);
    }
    ~UsingShow()
    {
        // The body arrays are cleaned up while the static references are still attached. The show
        // is a member and is destroyed only after this body, so the references never point at a
        // show that is gone.
        Lumadex::ResGroupBodyArray::Cleanup();
        Lumadex::ResPaletteBodyArray::Cleanup();
        Lumadex::Group::parray = Comm::ArrayRef();
        Lumadex::GroupBody::parray = Comm::ArrayRef();
        Lumadex::Palette::parray = Comm::ArrayRef();
        Lumadex::PaletteBody::parray = Comm::ArrayRef();
    }
    // A copy's destructor would clear the static references while the original still needs them.
    UsingShow(UsingShow const&) = delete;
    UsingShow& operator=(UsingShow const&) = delete;

private:
    // Builds the usage records of one item from the maps that apply to it; the caller passes empty
    // maps for the others.
    static Lumadex::UsageRecordsPtr Records(std::map<unsigned, std::vector<unsigned>> const& groups,
                                            std::map<unsigned, std::vector<unsigned>> const& palettes,
                                            std::map<unsigned, std::vector<unsigned>> const& palettesOfPalette,
                                            unsigned id)
    {
        // The maps are const, so operator[] is not available; an id without an entry gives an
        // empty list.
        auto const find = [id](auto const& map) { return map.count(id) ? map.at(id) : std::vector<unsigned>{}; };
        std::vector<unsigned> const usingGroups = find(groups);
        std::vector<unsigned> usingPalettes = find(palettes);
        // Palettes that use a group and palettes that use a palette end up in the same vector of
        // the record.
        for (unsigned const user : find(palettesOfPalette))
            usingPalettes.push_back(user);
        // An item without users gets a null pointer instead of an empty record, so the walk has to
        // cope with null.
        if (usingGroups.empty() && usingPalettes.empty())
            return Lumadex::UsageRecordsPtr();
        Lumadex::UsageRecordsPtr records(new Lumadex::UsageRecords);
        for (unsigned const user : usingGroups)
            records->groupIdVector.push_back(Lumadex::GroupId(user));
        for (unsigned const user : usingPalettes)
            records->palIdVector.push_back(Lumadex::PaletteId(user));
        return records;
    }

    testsupport::MiniShow m_show;
};

class ChangePropagationTest : public ::testing::Test {
protected:
    // The playback is filed under its own guid, as the boss expects, and the test keeps a second
    // pointer to read what it was told.
    ChangePropagationTest()
    {
        playback = new GroupWatchingPlayBack(Replicated(Lumadex::PlayBackType_List, 1));
        boss.m_playbacks[playback->m_guid] = playback;
    }

    merrowtest::EngineClocks clocks;
    merrowtest::ScopedBoss scoped;
    // Refers into `scoped`, so it has to stay declared after it.
    Boss& boss = scoped.boss;
    GroupWatchingPlayBack* playback;
};

// The changed group is told first, then its users as the walk finds them. In the cycle 1 <-> 2,
// group 1 leads to 2 and 2 leads back to 1, which was already visited, so the result is 1, 2 and
// the walk ends. The return value says whether the group has users, not whether anyone was told: a
// group without users is still told, with false.
TEST_F(ChangePropagationTest, AGroupReachesTheGroupsThatUseItOnceEach)
{
    struct Case {
        char const* name;
        Uses uses;
        std::vector<unsigned> told;
        bool used;
    };
    Case const cases[] = {
        {"a chain 1 -> 2 -> 3", {{{1, {2}}, {2, {3}}}, {}, {}}, {1, 2, 3}, true},
        {"a cycle 1 <-> 2", {{{1, {2}}, {2, {1}}}, {}, {}}, {1, 2}, true},
        {"a cycle of three", {{{1, {2}}, {2, {3}}, {3, {1}}}, {}, {}}, {1, 2, 3}, true},
        {"a group used by a group and a palette", {{{1, {2}}}, {{1, {4}}}, {}}, {1, 2}, true},
        {"a group without users", {}, {1}, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case and destroyed at the end of the pass, before the next show takes
        // over the static arrays.
        UsingShow show(c.uses);
        playback->groups.clear();
        EXPECT_EQ(boss.CheckGroupChanged(1), c.used);
        EXPECT_EQ(playback->groups, c.told);
        // The walk is over: a second change walks again.
        playback->groups.clear();
        // If the visited marks outlived the first walk, this one would stop early and tell fewer
        // groups.
        boss.CheckGroupChanged(1);
        EXPECT_EQ(playback->groups, c.told);
    }
    // A group that is not there ends quietly.
    UsingShow show(Uses{});
    playback->groups.clear();
    // Unlike a group without users, a missing group is not even told to the playbacks.
    EXPECT_FALSE(boss.CheckGroupChanged(9));
    EXPECT_TRUE(playback->groups.empty());
}

TEST_F(ChangePropagationTest, GroupAndPaletteEventsUpdateThePlaybacksItems)
{
    // Group 2 uses group 1 and palette 3 uses group 2, while palettes 1 and 3 use each other. The
    // palette event thus has a cycle of its own to get out of.
    UsingShow show(Uses{{{1, {2}}}, {{2, {3}}}, {{3, {1}}, {1, {3}}}});
    PlaybackEvent event;
    event.array = Boss::GroupBodyArray;
    event.objectId = 1;
    boss.PostEvent(event);
    event.objectId = 3;
    boss.PostEvent(event);
    event.array = Boss::PaletteBodyArray;
    event.objectId = 1;
    boss.PostEvent(event);
    // The three events are handled in the order they were posted: group 1 gives 1 and 2, group 3
    // gives only itself, and palette 1 adds no group.
    boss.ProcessEvents();
    // Group 3 has no users: its playbacks' items need no update.
    EXPECT_EQ(playback->groups, (std::vector<unsigned>{1, 2, 3}));
    // Three events but two updates: one for group 1 and one for palette 1, which both have users.
    EXPECT_EQ(playback->itemUpdates, 2);
}

} // namespace
