// The group and macro playbacks in a running playback cloud of this
// machine's console: the group's activation by its holders, its stage by
// the engine's feedback, its activity record; the macro's assert and looks
// that send nothing.

#include "playback/vantor/playbacks/pb_group_playback.h"
#include "playback/vantor/playbacks/pb_macro_playback.h"

#include "playback/playback/pb_ids.h"
#include "testsupport/playback/control/ControlPlaybackHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

// Named inside, since the unity build pools test files into one unit.
namespace {
namespace group_macro_test {

using testsupport::SentPlay;

// A group playback whose engine feedback the test gives.
class ScriptedGroup : public pb::CGroupPlayback {
public:
    explicit ScriptedGroup(pb::PlaybackCreateStruct const& create) : pb::CGroupPlayback(create) {}
    void FixupFeedback(::PlaybackDataElement& element, int&) const override { element.data.flags = flags.load(); }
    std::atomic<std::uint32_t> flags{0};
};

class GroupMacroPlaybackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!m_host.Error().empty())
            GTEST_SKIP() << m_host.Error();
        ASSERT_TRUE(m_host.Start());
        pb::HookTable().playbackNew = [](pb::PlaybackCreateStruct const& create) -> pb::Playback* {
            if (create.descriptor.type == Lumadex::PlayBackType_Group)
                return new ScriptedGroup(create);
            if (create.descriptor.type == Lumadex::PlayBackType_Macro)
                return new pb::CMacroPlayback(create);
            return nullptr;
        };
        m_group = cloud::HObject<ScriptedGroup>(pb::Playback::FindOrCreate(6, 4, false));
        m_macro = cloud::HObject<pb::CMacroPlayback>(pb::Playback::FindOrCreate(42, 9, false));
        ASSERT_TRUE(m_group.IsValid());
        ASSERT_TRUE(m_macro.IsValid());
        m_host.ClearSent();
    }

    std::vector<std::uint32_t> Commands() const
    {
        std::vector<std::uint32_t> commands;
        for (SentPlay const& sent : m_host.Sent())
            commands.push_back(sent.command);
        return commands;
    }

    testsupport::ControlPlaybackHost m_host;
    cloud::HObject<ScriptedGroup> m_group;
    cloud::HObject<pb::CMacroPlayback> m_macro;
};

// Held by nothing the group answers deactivate, held by anything activate;
// the macro leaves its activation as it is.
TEST_F(GroupMacroPlaybackTest, AGroupIsActiveWhileHeldAndAMacroStaysAsItIs)
{
    EXPECT_EQ(m_group->type, pb::ObjCGroupPlayback);
    EXPECT_EQ(m_macro->type, pb::ObjCMacroPlayback);
    EXPECT_EQ(m_group->ActivateResponse(), 1);
    m_group->CheckActivate(pb::CPlayback::TaskTime);
    EXPECT_EQ(Commands(), std::vector<std::uint32_t>{22});

    m_host.ClearSent();
    m_group->AddRef(pb::ObjPage, m_macro->guid, 0);
    ASSERT_NE(m_group->IsAttached(), 0);
    EXPECT_EQ(m_group->ActivateResponse(), 0);
    m_group->CheckActivate(pb::CPlayback::TaskTime);
    EXPECT_EQ(Commands(), std::vector<std::uint32_t>{21});

    m_host.ClearSent();
    EXPECT_EQ(m_macro->ActivateResponse(), 2);
    m_macro->CheckActivate(pb::CPlayback::TaskTime);
    EXPECT_TRUE(Commands().empty());
}

// While the engine reports the group (0x8000) its stage follows bit 0x20;
// a macro never affects the stage.
TEST_F(GroupMacroPlaybackTest, AGroupAffectsTheStageByFeedbackBit0x20)
{
    struct Case {
        std::uint32_t flags;
        bool affecting;
    };
    for (Case const c : {Case{0x8000 | 0x20, true}, Case{0x8000, false}, Case{0x8000 | 0x4000 | 0x20, true},
                         Case{0x8000 | 0x4000, false}}) {
        SCOPED_TRACE(c.flags);
        m_group->flags = c.flags;
        m_group->RefreshFeedback();
        EXPECT_EQ(m_group->CheckAffectingStage(), c.affecting);
        EXPECT_EQ(m_group->IsAffectingStage(), c.affecting);
    }
    m_macro->RefreshFeedback();
    EXPECT_FALSE(m_macro->CheckAffectingStage());
    EXPECT_FALSE(m_macro->IsAffectingStage());
}

// The group's activity is its intensity and fader position and nothing
// else; the macro's is nothing.
TEST_F(GroupMacroPlaybackTest, AGroupsActivityIsIntensityAndFaderPosition)
{
    m_group->SetIntensity(0x8000, true, false);
    m_group->_InitFaderPos(0x4000);
    pb::CPlayback::ActivityRecord const group = m_group->ActivityMacroPrefs();
    EXPECT_EQ(group.flags, 0x22u);
    EXPECT_EQ(group.intensity, 0x8000u);
    EXPECT_EQ(group.faderPos, 0x4000u);
    EXPECT_EQ(group.cue, 0xFFFFFFFFu);
    pb::CPlayback::ActivityRecord const macro = m_macro->ActivityMacroPrefs();
    EXPECT_EQ(macro.flags, 0u);
    EXPECT_EQ(macro.cue, 0xFFFFFFFFu);
    EXPECT_FALSE(m_macro->IsManual());
    EXPECT_TRUE(m_macro->NeedsFeedback());
    EXPECT_FALSE(m_group->IsManual());
}

// An assert or a look on a macro sends nothing; solo leaves a group alone,
// where it suppresses a macro.
TEST_F(GroupMacroPlaybackTest, AMacroAssertSendsNothingAndSoloSparesAGroup)
{
    m_macro->Assert(500);
    pb::CMacroPlayback::LkelPack const pack;
    m_macro->AddLook(pack);
    m_macro->UpdateLook(pack, 3);
    Lumadex::PlayBackTask task;
    task.command = static_cast<Lumadex::PlayBackCommand>(1);
    pb::ButtonControlData data(Lumadex::PlayBackControl_CLICK_UP);
    EXPECT_EQ(m_macro->DoTask(Lumadex::ControlMapping(), task, data), 0);
    EXPECT_TRUE(Commands().empty());

    m_group->DoSuppress(true);
    EXPECT_EQ(m_group->Suppress(), 0);
    EXPECT_TRUE(Commands().empty());
    m_macro->DoSuppress(true);
    EXPECT_EQ(m_macro->Suppress(), 1);
    EXPECT_EQ(Commands(), std::vector<std::uint32_t>{14});
}

} // namespace group_macro_test
} // namespace
