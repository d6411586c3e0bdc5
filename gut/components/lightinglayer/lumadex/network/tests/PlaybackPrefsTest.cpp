// The playback preferences' trigger macros run on start-up: their place
// among the stored members, their copies and their stored forms.

#include "lightinglayer/lumadex/network/lumadex_preferences.h"

#include "system/xtti/xtti.h"
#include "testsupport/system/ArchiveRoundTrip.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using namespace Lumadex;

TEST(PlaybackPrefsTest, TheStartUpMacrosFollowTheRememberedIntensities)
{
    xtti::member_map const& members = PlaybackPrefs::member_list;
    // Looks the member up by its data value and then checks its direct neighbour, so a member put
    // between the two fails the test even if both are still in the list.
    auto const after =
        std::find_if(members.begin(), members.end(), [](xtti::member const& m) { return m.data == 1735; });
    ASSERT_NE(after, members.end());
    // Needed before the neighbour is read: if the member found were the last, after + 1 would be
    // the end and must not be dereferenced.
    ASSERT_NE(after + 1, members.end());
    EXPECT_EQ((after + 1)->data, 1897u);
    EXPECT_EQ((after + 1)->type, 921u);
}

TEST(PlaybackPrefsTest, PreferencesKeepAndCopyTheirStartUpMacros)
{
    Preferences preferences;
    TriggerMacros& macros = preferences.playbackDefault.autoExecTriggerMacro;
    EXPECT_TRUE(macros.empty());
    auto* go = new TriggerMacro(TriggerMacroType_GoCuelist);
    go->AddTargetItem(*new MacroTargetItem(decimal(4, 0)));
    macros.push_back(go);
    macros.push_back(new TriggerMacro(TriggerMacroType_ReleaseAll));

    Preferences const copy = preferences;
    ASSERT_EQ(copy.playbackDefault.autoExecTriggerMacro.size(), 2u);
    // The list holds the very object go points to, so a different address in the copy shows that
    // the macros were duplicated and not shared.
    EXPECT_NE(&copy.playbackDefault.autoExecTriggerMacro.front(), go);

    testsupport::TempDir dir;
    // Runs the same checks on both archive forms, with the flag in the failure message to tell
    // them apart.
    for (bool text : {false, true}) {
        std::unique_ptr<Preferences> const back = testsupport::ArchiveRoundTrip(dir, preferences, text);
        ASSERT_TRUE(back) << text;
        TriggerMacros const& read = back->playbackDefault.autoExecTriggerMacro;
        ASSERT_EQ(read.size(), 2u) << text;
        EXPECT_EQ(read.front().type, TriggerMacroType_GoCuelist);
        ASSERT_EQ(read.front().targetItems.size(), 1u);
        // The target was built as decimal(4, 0), so its whole part must come back as 4. This shows
        // that items nested inside a macro are stored too.
        EXPECT_EQ(read.front().targetItems.front().number.whole, 4u);
        // With the first macro checked above, this shows that the order of the list is kept.
        EXPECT_EQ(read.back().type, TriggerMacroType_ReleaseAll);
    }
}

} // namespace
