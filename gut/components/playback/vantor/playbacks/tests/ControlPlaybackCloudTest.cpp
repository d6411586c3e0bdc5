// The control playbacks in a running playback cloud of this machine's
// console, in a network namespace of the test's own: intensity, fader
// sequence, sync answers, timed messages, activation, the value messages,
// the latest playback, the trigger-macro task, the feedback refresh and the
// flash keys. Play messages are recorded where they would leave the node.

#include "playback/vantor/playbacks/pb_console_control_data.h"
#include "playback/vantor/playbacks/pb_cplayback.h"
#include "playback/vantor/playbacks/pb_show_control_sinks.h"

#include "cloud/cloud.h"
#include "lightinglayer/lumadex/programming/lumadex_scene.h"
#include "playback/playback/pb_console.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_page_messages.h"
#include "playback/playback/pb_playback_messages.h"
#include "playback/playback/pb_system.h"
#include "playback/vantor/tasks/pb_task_list.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/playback/TestPlayback.h"
#include "testsupport/playback/control/ControlPlaybackHost.h"
#include "testsupport/system/AllocationCounter.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/Eventually.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using testsupport::HostPlayback;
using testsupport::SentPlay;

// Each test drives one control playback, number 7, made afresh by a host that runs the cloud, and
// then checks three things: the play messages the host recorded, the playback's own state, and the
// refreshes it logged. Value messages are either handed straight to the playback, as if they had
// just arrived, or sent through the cloud, in which case the test polls until they come back.
// Feedback is scripted first and takes effect only at the next refresh. The recorded messages pile
// up over a test, so a test clears them before it counts a new step.
class ControlPlaybackCloudTest : public ::testing::Test {
protected:
    // A host that reports an error skips the test instead of failing it, and gtest runs no test
    // body after a skip or a fatal failure here. The bodies can therefore use m_playback without
    // checking it. The record is cleared last, so that whatever was sent while the playback was
    // made does not count.
    void SetUp() override
    {
        if (!m_host.Error().empty())
            GTEST_SKIP() << m_host.Error();
        ASSERT_TRUE(m_host.Start());
        m_playback = m_host.NewPlayback(7);
        ASSERT_TRUE(m_playback.IsValid());
        m_host.ClearSent();
    }

    // Takes ownership of the message, so callers pass a fresh new and must not touch it
    // afterwards. The call is synchronous and goes round the cloud, and the result says whether
    // the playback took the message.
    static bool Apply(HostPlayback& playback, cloud::Message* message)
    {
        return playback.HandleMessage(cloud::HMessage<cloud::Message>(std::shared_ptr<cloud::Message>(message)));
    }
    // The result is a bare pointer that nobody owns yet; it is meant to go directly into Apply.
    static pb::PlaybackSetUValueMsg* UValue(std::uint32_t kind, std::uint32_t value)
    {
        auto* const message = new pb::PlaybackSetUValueMsg();
        message->kind = kind;
        message->value = value;
        return message;
    }
    // The flags decide the kind of flash: 0x20 makes it latch, 0 gives a plain one that ends with
    // its release.
    static Lumadex::PlayBackTask FlashTask(unsigned int flags)
    {
        Lumadex::PlayBackTask task;
        task.command = static_cast<Lumadex::PlayBackCommand>(38);
        task.AddDataItem(*new Lumadex::PlayBackDataFlags(flags));
        return task;
    }

    // The order matters: members are destroyed in reverse, so the handle to the playback is let go
    // before the host that runs its cloud.
    testsupport::ControlPlaybackHost m_host;
    cloud::HObject<HostPlayback> m_playback;
};

TEST_F(ControlPlaybackCloudTest, TheStreamCarriesLatchIntensityRememberAndFaderSequence)
{
    HostPlayback& playback = *m_playback;
    // An intensity that arrives as a value message sends no fader message, so the sequence below
    // counts just the two SendFaderMessage calls. Those in turn leave the intensity at 0x1234.
    ASSERT_TRUE(Apply(playback, UValue(pb::CPlayback::ValueIntensity, 0x1234)));
    playback.SendFaderMessage(0x100);
    playback.SendFaderMessage(0x200);
    testsupport::ByteStream out;
    playback.Write(out);
    std::vector<std::uint8_t> const& bytes = out.Bytes();
    // The control playback's part ends 43 bytes before the positional
    // playback's masters do.
    ASSERT_GE(bytes.size(), 53u);
    // Ten bytes, high byte first: the latch (0), four of intensity (00 00 12 34), the remember
    // flag (0) and four of fader sequence (2). With the 43 that follow they make the 53 required
    // above. A field added to either part moves these offsets.
    std::vector<std::uint8_t> const tail(bytes.end() - 53, bytes.end() - 43);
    EXPECT_EQ(tail, (std::vector<std::uint8_t>{0, 0, 0, 0x12, 0x34, 0, 0, 0, 0, 2}));

    HostPlayback copy(nullptr, pb::GroupPlayback);
    testsupport::ByteStream in(bytes);
    copy.Read(in);
    EXPECT_EQ(copy.Intensity(), 0x1234u);
    EXPECT_FALSE(copy.RememberIntensity());
    EXPECT_EQ(static_cast<std::uint32_t>(copy.FaderSequence()), 2u);
    EXPECT_FALSE(copy.Latched());
    // Nothing may be left over: Read has to consume exactly what Write produced, or whatever
    // follows in a stream would be read out of place.
    EXPECT_TRUE(in.Rest().empty());
}

TEST_F(ControlPlaybackCloudTest, ARefreshOfAllRefreshesEachFeedbackPlaybackAndPassesOverTheOthers)
{
    // A playback of a class that keeps no feedback, made between two that do.
    pb::Playback* (*const saved)(pb::PlaybackCreateStruct const&) = pb::HookTable().playbackNew;
    // The hook decides the class of every playback created while it is set. It is put back right
    // after this one creation, so that the playbacks made later are HostPlaybacks again.
    pb::HookTable().playbackNew = [](pb::PlaybackCreateStruct const& create) -> pb::Playback* {
        return new testsupport::TestPlayback(create);
    };
    pb::HPlayback const other = pb::Playback::FindOrCreate(2, 901, false);
    pb::HookTable().playbackNew = saved;
    ASSERT_TRUE(other.IsValid());
    // Makes sure that the group really holds a member that is no FPlayback, since otherwise the
    // passes below would prove nothing about passing over one.
    ASSERT_EQ(dynamic_cast<pb::FPlayback*>(other.Get()), nullptr);
    cloud::HObject<HostPlayback> const second = m_host.NewPlayback(902);
    ASSERT_TRUE(second.IsValid());
    // The park scene keeps feedback by its class, and is passed over.
    cloud::HObject<HostPlayback> const park(pb::Playback::FindOrCreate(Lumadex::Scene::ArrayId, 1, false));
    ASSERT_TRUE(park.IsValid());
    ASSERT_TRUE(park->IsPark());
    // Creation may already have refreshed the playbacks, so the counts start from here.
    m_playback->ClearRefreshes();
    second->ClearRefreshes();
    park->ClearRefreshes();

    pb::FPlayback::StaticRefreshFeedback();
    pb::FPlayback::StaticRefreshFeedback();
    EXPECT_EQ(m_playback->Refreshes().size(), 2u);
    EXPECT_EQ(second->Refreshes().size(), 2u);
    EXPECT_TRUE(park->Refreshes().empty());

    // The next pass finds a playback made since and leaves out one deleted.
    cloud::HObject<HostPlayback> const third = m_host.NewPlayback(903);
    ASSERT_TRUE(third.IsValid());
    third->ClearRefreshes();
    // The test's handle keeps the deleted object readable, which lets its count be compared
    // afterwards: it stays at 2 while the first playback reaches 3 and the new one 1.
    pb::Cloud()->Delete(second.Get(), true, true);
    pb::FPlayback::StaticRefreshFeedback();
    EXPECT_EQ(m_playback->Refreshes().size(), 3u);
    EXPECT_EQ(second->Refreshes().size(), 2u);
    EXPECT_EQ(third->Refreshes().size(), 1u);
}

TEST_F(ControlPlaybackCloudTest, IntensityChangesSendAFaderMessageAndNotify)
{
    HostPlayback& playback = *m_playback;
    testsupport::CountingRelay relay;
    // The second argument marks a local change, which sends no fader message; the third asks for
    // the notification. Both are set here so that a message and a notification would go out if the
    // level differed.
    playback.SetIntensity(playback.Intensity(), false, true);
    EXPECT_TRUE(m_host.Sent().empty()) << "the same level sends nothing";
    EXPECT_TRUE(relay.Flags().empty()) << "and notifies nothing";

    playback.SetIntensity(0x8000, false, true);
    EXPECT_EQ(playback.Intensity(), 0x8000u);
    std::vector<SentPlay> const sent = m_host.Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].command, 14u);
    EXPECT_EQ(sent[0].value, 0x8000u);
    EXPECT_EQ(sent[0].sequence, 1u);
    // The notification arrives some time after the call, and others may come with it, so the test
    // polls for up to two seconds and looks for flag 4 anywhere in the list.
    EXPECT_TRUE(testsupport::Eventually(
        [&] {
            std::vector<int> const flags = relay.Flags();
            return std::find(flags.begin(), flags.end(), 4) != flags.end();
        },
        2000, 5));

    // A local change (a flash of the intensity fader) applies without the
    // fader message; the 267 of another console neither.
    m_host.ClearSent();
    playback.SetIntensity(0x4000, true, true);
    EXPECT_EQ(playback.Intensity(), 0x4000u);
    EXPECT_TRUE(Apply(playback, UValue(pb::CPlayback::ValueIntensity, 0x2000)));
    EXPECT_EQ(playback.Intensity(), 0x2000u);
    EXPECT_TRUE(m_host.Sent().empty());
}

TEST_F(ControlPlaybackCloudTest, IntensityDeltasMoveWholeStepsWithinRange)
{
    // Signed, because the cases multiply it by negative counts; an unsigned unit would turn -5 *
    // Unit into a huge positive number.
    constexpr std::int32_t Unit = static_cast<std::int32_t>(pb::CPlayback::DeltaUnit);
    struct Case {
        char const* name;
        unsigned int start;
        std::int32_t delta;
        unsigned int expected;
    };
    // Plain division would turn a delta of 1 into no step at all, so a small nonzero delta counts
    // as one whole step in its own direction, while 2 * Unit + 5 loses its remainder and moves
    // two. The last two cases would overshoot, to below 0 and above 0x10000, and stop at the ends.
    std::vector<Case> const cases = {
        {"a delta below a step moves one step", 0x8000, 1, 0x8000 + Unit},
        {"downwards too", 0x8000, -1, 0x8000 - Unit},
        {"truncated to whole steps", 0x8000, 2 * Unit + 5, 0x8000 + 2 * Unit},
        {"no delta keeps the level", 0x8000, 0, 0x8000},
        {"clamped at 0", 100, -5 * Unit, 0},
        {"clamped at full", 0xFF00, 10 * Unit, 0x10000},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Sets the start level locally and without notifying, so that each case is independent of
        // the one before.
        m_playback->SetIntensity(c.start, true, false);
        m_playback->HandleIntensityDelta(pb::DeltaControlData(Lumadex::PlayBackControl_FADER, c.delta));
        EXPECT_EQ(m_playback->Intensity(), c.expected);
    }
}

TEST_F(ControlPlaybackCloudTest, FaderMessagesStampConsecutiveNumbersAndAdoptOnlyNewerOnes)
{
    HostPlayback& playback = *m_playback;
    playback.SendFaderMessage(1);
    playback.SendFaderMessage(2);
    // Command 6 goes out through the same SendPlayMessage but gets no number; only the fader
    // family advances the sequence.
    Timed_PlayMessage timed(playback.guid);
    timed.command = 6;
    playback.SendPlayMessage(timed);
    std::vector<SentPlay> const sent = m_host.Sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].sequence, 1u);
    EXPECT_EQ(sent[1].sequence, 2u);
    EXPECT_EQ(sent[2].sequence, 0u) << "an assert is not of the fader family";

    struct Case {
        std::uint32_t received;
        bool adopted;
        std::uint32_t after;
    };
    // From 2: older and equal numbers are ignored, newer ones adopted; a
    // number more than 2^31 ahead is behind, and the wrap counts forwards.
    std::vector<Case> const cases = {{1, false, 2},
                                     {2, false, 2},
                                     {9, true, 9},
                                     {0x80000010, false, 9},
                                     {0x7FFFFFFF, true, 0x7FFFFFFF},
                                     {0xFFFFFF00, true, 0xFFFFFF00},
                                     {3, true, 3},
                                     {0xFFFFFF80, false, 3}};
    // The cases form a chain, each starting from the number the one before left. The distance
    // forwards, modulo 2^32, decides: from 9, 0x7FFFFFFF is 0x7FFFFFF6 ahead and so newer, while
    // 0x80000010 is 0x80000007 ahead, past half the circle, and so older. From 0xFFFFFF00, 3 is
    // 0x103 ahead and is adopted across the wrap; from 3, 0xFFFFFF80 then lies behind.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.received);
        Fader_PlayMessage move(playback.guid);
        move.command = 14;
        move.sequence_number = circ(c.received);
        EXPECT_EQ(playback.HandlePMFader(move), c.adopted);
        EXPECT_EQ(static_cast<std::uint32_t>(playback.FaderSequence()), c.after);
    }
}

TEST_F(ControlPlaybackCloudTest, ASyncIsAnsweredWithIntensityAndSequenceAfterActivation)
{
    HostPlayback& playback = *m_playback;
    // The local change leaves the sequence at 0 and the one fader message raises it to 1, the
    // number that the answer must repeat.
    playback.SetIntensity(0x6000, true, false);
    playback.SendFaderMessage(0x6000);
    m_host.ClearSent();
    // Answer 0 makes the playback activate, which gives the first of the two messages. With answer
    // 2 no activation message would precede the fader answer.
    playback.activateResponse = 0;
    PlayMessage sync(playback.guid);
    sync.command = 17;
    EXPECT_TRUE(playback.ProcessPlayMsg(sync));
    std::vector<SentPlay> const sent = m_host.Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].command, 21u) << "activated first";
    EXPECT_EQ(sent[1].typeCode, Fader_PlayMessage::TypeCode);
    EXPECT_EQ(sent[1].command, 24u);
    EXPECT_EQ(sent[1].value, 0x6000u);
    EXPECT_EQ(sent[1].sequence, 1u) << "the current sequence, not a new one";

    // False hands the command on: the control playback answers a sync itself but leaves a go to
    // whichever class derives from it.
    PlayMessage other(playback.guid);
    other.command = 2;
    EXPECT_FALSE(playback.ProcessPlayMsg(other)) << "a go is the subclasses'";
}

TEST_F(ControlPlaybackCloudTest, TimedMessagesAndActivation)
{
    HostPlayback& playback = *m_playback;
    playback.Assert(500);
    playback.Activate(pb::CPlayback::TaskTime);
    playback.Deactivate(300);
    playback.Deactivate(pb::CPlayback::TaskTime);
    std::vector<SentPlay> const sent = m_host.Sent();
    ASSERT_EQ(sent.size(), 4u);
    // Pairs of command and fade: assert is 6, activate 21 and deactivate 22. TaskTime stands for a
    // fade of 2000, while 500 and 300 go out as given.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> const expected = {{6, 500}, {21, 2000}, {22, 300}, {22, 2000}};
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sent[i].typeCode, Timed_PlayMessage::TypeCode);
        EXPECT_EQ(std::make_pair(sent[i].command, sent[i].fade), expected[i]);
        EXPECT_EQ(sent[i].flags, 2u);
        EXPECT_EQ(sent[i].protocol, 1u);
        EXPECT_EQ(sent[i].playset, playback.guid);
    }

    // The answer decides; 2 sends nothing.
    std::vector<std::pair<int, std::vector<std::uint32_t>>> const answers = {{0, {21}}, {1, {22}}, {2, {}}};
    for (auto const& [answer, commands] : answers) {
        SCOPED_TRACE(answer);
        m_host.ClearSent();
        // The scripted answer steers CheckActivate: 0 activates, 1 deactivates and 2 leaves the
        // playback as it is.
        playback.activateResponse = answer;
        playback.CheckActivate(pb::CPlayback::TaskTime);
        std::vector<std::uint32_t> got;
        for (SentPlay const& s : m_host.Sent())
            got.push_back(s.command);
        EXPECT_EQ(got, commands);
    }

    // The assert task takes its time item.
    m_host.ClearSent();
    Lumadex::PlayBackTask task;
    task.command = static_cast<Lumadex::PlayBackCommand>(1);
    // The task's own time has to win: 750 reaches the message as its fade, where a task time would
    // have shown up as 2000.
    task.AddDataItem(*new Lumadex::PlayBackDataTime(750));
    pb::ButtonControlData data(Lumadex::PlayBackControl_CLICK_UP);
    EXPECT_EQ(playback.DoTask(Lumadex::ControlMapping(), task, data), 0);
    ASSERT_EQ(m_host.Sent().size(), 1u);
    EXPECT_EQ(m_host.Sent()[0].fade, 750u);
}

TEST_F(ControlPlaybackCloudTest, ValueMessagesOfTheControlPlayback)
{
    HostPlayback& playback = *m_playback;
    EXPECT_TRUE(Apply(playback, new pb::PlaybackSetValueMsg(pb::CPlayback::ValueRememberIntensity, 1)));
    EXPECT_TRUE(playback.RememberIntensity());
    // The remembered fader position has no message of its own here; it follows the remembered
    // intensity.
    EXPECT_TRUE(playback.RememberFaderPos());
    EXPECT_TRUE(Apply(playback, new pb::PlaybackSetValueMsg(pb::CPlayback::ValueRememberIntensity, 0)));
    EXPECT_FALSE(playback.RememberIntensity());
    // Other value ids stay the playback state's: 5 is solo.
    EXPECT_TRUE(Apply(playback, new pb::PlaybackSetValueMsg(pb::ValueSetSolo, 1)));
    EXPECT_TRUE(playback.Solo());
    // Signed and unsigned value messages have separate sets of ids. An unknown unsigned one is
    // refused and must not be mistaken for an intensity, which therefore stays at its initial full
    // level, 0x10000.
    EXPECT_FALSE(Apply(playback, UValue(3, 0x10))) << "an unsigned value of another id";
    EXPECT_EQ(playback.Intensity(), 0x10000u);

    // The remembered flag changes when its message comes back.
    playback.SetRememberIntensity(true);
    // The setter only sends the message, and the flag is written when that message is handled.
    // Code that reads the flag straight after setting it may still see the old value.
    EXPECT_TRUE(testsupport::Eventually([&] { return playback.RememberIntensity(); }, 2000, 5));
}

TEST_F(ControlPlaybackCloudTest, TheLatestPlaybackReachesEveryNode)
{
    EXPECT_FALSE(pb::CPlayback::LatestId().IsValid());
    // The latest id belongs to the class, not to a playback, and setting it goes through a message
    // as well, hence the polling.
    pb::CPlayback::SetLatestId(m_playback->guid);
    EXPECT_TRUE(testsupport::Eventually([&] { return pb::CPlayback::LatestId() == m_playback->guid; }, 2000, 5));

    // The body: the node part, then the number.
    pb::CPlaybackSetLatestIdMsg const message(m_playback->guid);
    testsupport::ByteStream out;
    message.Write(out);
    // Six bytes of node part and four of serial number, high byte first. Reading them back has to
    // yield the complete guid, not just the number.
    ASSERT_EQ(out.Bytes().size(), 10u);
    std::uint32_t const serial = m_playback->guid.Serial();
    EXPECT_EQ(
        std::vector<std::uint8_t>(out.Bytes().begin() + 6, out.Bytes().end()),
        (std::vector<std::uint8_t>{static_cast<std::uint8_t>(serial >> 24), static_cast<std::uint8_t>(serial >> 16),
                                   static_cast<std::uint8_t>(serial >> 8), static_cast<std::uint8_t>(serial)}));
    pb::CPlaybackSetLatestIdMsg back;
    testsupport::ByteStream in(out.Bytes());
    back.Read(in);
    EXPECT_EQ(back.id, m_playback->guid);
}

// SendSlowly gets no context argument, so its record and its clock live at namespace scope. The
// clock must be set before any macro fires, because SendSlowly uses it without a check.
std::vector<unsigned char> s_fired;
testsupport::ManualClock* s_firingClock = nullptr;

// Each macro's byte takes 400 ms to send.
bool SendSlowly(unsigned char const* data, unsigned int length)
{
    s_fired.insert(s_fired.end(), data, data + length);
    // Moving the manual clock makes the time limit of a pass exact and repeatable, with no real
    // waiting.
    s_firingClock->Advance(400);
    return true;
}

// A "Midi String Output" of one byte.
Lumadex::TriggerMacro* OneByte(std::uint16_t byte)
{
    auto* const macro = new Lumadex::TriggerMacro(Lumadex::TriggerMacroType_MidiStringOutput);
    // The byte travels in the upper half of a 16-bit number: 0x91 becomes 0x9100. The cast drops
    // whatever the shift pushes past 16 bits, so only values up to 0xFF keep their meaning.
    auto* const target = new Lumadex::MacroTargetItem(decimal(static_cast<std::uint16_t>(byte << 8), 0));
    target->data = 1u << 28;
    macro->AddTargetItem(*target);
    return macro;
}

TEST_F(ControlPlaybackCloudTest, OneTriggerMacroTaskPerPlaybackInPassesOfASecond)
{
    using Task = pb::CPlayback::TriggerMacroTask;
    Lumadex::TriggerMacros none;
    Lumadex::TriggerMacros five;
    for (std::uint16_t byte = 0x91; byte <= 0x95; ++byte)
        five.push_back(OneByte(byte));
    // Even a task without macros holds the playback's single place until it has been processed.
    // That is why the next task is refused although there is nothing left for this one to do.
    EXPECT_TRUE(pb::CPlayback::ProcessTriggerMacros(new Task(m_playback, none, false)));
    EXPECT_EQ(m_playback->TriggerMacroTasks(), 1u);
    EXPECT_FALSE(pb::CPlayback::ProcessTriggerMacros(new Task(m_playback, five, false))) << "a second is refused";
    EXPECT_EQ(m_playback->TriggerMacroTasks(), 1u);
    // One pass finishes the empty task, which frees the place and empties the local list. The task
    // added further down depends on that.
    pb::CTaskList::ProcessLocal(Os::TimeMs(0));
    EXPECT_EQ(m_playback->TriggerMacroTasks(), 0u);
    EXPECT_EQ(pb::CTaskList::LocalCount(), 0u);

    s_fired.clear();
    s_firingClock = &m_host.Clock();
    pb::ShowControlSinks& sinks = pb::ShowControl();
    // A copy, while sinks is a reference to the live table; the assignment at the end puts the
    // real outputs back.
    pb::ShowControlSinks const saved = sinks;
    sinks.midiIs = [] { return true; };
    sinks.midiSendRaw = &SendSlowly;
    Task task(m_playback, five, true);
    ASSERT_TRUE(task.Add());
    // The clock stands at 400, 800 and 1200 ms after the three macros, and past a second the pass
    // stops and returns false for unfinished. Position then names the next macro, index 3, so the
    // second pass sends the remaining two without repeating any, returns true and gives up the
    // place.
    EXPECT_FALSE(task.Process(Os::TimeMs(0))) << "three macros take 1.2 s";
    EXPECT_EQ(s_fired, (std::vector<unsigned char>{0x91, 0x92, 0x93}));
    EXPECT_EQ(task.Position(), 3u);
    EXPECT_EQ(m_playback->TriggerMacroTasks(), 1u);
    EXPECT_TRUE(task.Process(Os::TimeMs(0)));
    EXPECT_EQ(s_fired, (std::vector<unsigned char>{0x91, 0x92, 0x93, 0x94, 0x95}));
    EXPECT_EQ(m_playback->TriggerMacroTasks(), 0u);
    sinks = saved;
}

TEST_F(ControlPlaybackCloudTest, ARefreshChangeNotifiesTwiceMore)
{
    HostPlayback& playback = *m_playback;
    // Script sets the status flags and the cue that the next refresh will find; nothing changes
    // until RefreshFeedback runs.
    playback.Script(0x4000 | 0x2, 3);
    for (int i = 0; i < 5; ++i)
        playback.RefreshFeedback();
    std::vector<HostPlayback::Refresh> refreshes = playback.Refreshes();
    ASSERT_EQ(refreshes.size(), 5u);
    EXPECT_NE(refreshes[0].mask & 0x80, 0) << "the change";
    // After a change the next two refreshes still notify, with exactly 0x180 and without any new
    // change; from the fourth on the mask is 0. Anything that counts notifications has to reckon
    // with three per change.
    EXPECT_EQ(refreshes[1].mask, 0x180);
    EXPECT_EQ(refreshes[2].mask, 0x180);
    EXPECT_EQ(refreshes[3].mask, 0);
    EXPECT_EQ(refreshes[4].mask, 0);
    EXPECT_TRUE(playback.OnStage());
    ::PlaybackDataElement cached;
    playback.Feedback(cached);
    EXPECT_EQ(cached.data.cue, 3);
    pb::cell_status status = 0;
    playback.GetStatus(status);
    EXPECT_EQ(status, 26);
}

TEST_F(ControlPlaybackCloudTest, AnUnchangedRefreshAllocatesNothing)
{
    HostPlayback& playback = *m_playback;
    playback.Script(0x4000 | 0x2, 3);
    // Four refreshes use up the change and its two repeats and add one quiet one, so the counted
    // refresh has nothing left to report.
    for (int i = 0; i < 4; ++i)
        playback.RefreshFeedback();
    playback.ClearRefreshes();
    {
        testsupport::AllocationCounter const counter;
        // The host logs this refresh too, inside the counted scope, so the log must already have
        // room for the entry.
        playback.RefreshFeedback();
        EXPECT_EQ(counter.Count(), 0u);
    }
    ASSERT_EQ(playback.Refreshes().size(), 1u);
    EXPECT_EQ(playback.Refreshes()[0].mask, 0);

    // Nor does a whole pass over the unchanged group once it has gone
    // through the group's members.
    for (int i = 0; i < 4; ++i)
        pb::FPlayback::StaticRefreshFeedback();
    // Leaves the log empty, so that the single entry at the end shows that the counted pass did
    // reach the playback and was not free merely because it skipped it.
    playback.ClearRefreshes();
    {
        testsupport::AllocationCounter const counter;
        pb::FPlayback::StaticRefreshFeedback();
        EXPECT_EQ(counter.Count(), 0u);
    }
    EXPECT_EQ(playback.Refreshes().size(), 1u);
}

// Counts the pages' held-over checks, as the pages would hear them.
class HeldoverChecks : public cloud::EventHandler {
public:
    HeldoverChecks() { pb::Cloud()->BindEvent(static_cast<int>(pb::MsgPageCheckHeldover), *this); }
    // Unbinding in the destructor keeps the cloud from calling a handler that no longer exists;
    // the body runs before the lock and the list are destroyed.
    ~HeldoverChecks() override { pb::Cloud()->UnbindEvent(*this); }
    void HandleEvent(cloud::Event const& event) override
    {
        // The handle is invalid if the event carries no message of this type, and such an event is
        // ignored.
        cloud::HMessage<pb::PageCheckHeldoverMsg> const check(event.message);
        qor::checked_lock hold(m_lock);
        if (check.IsValid())
            m_playbacks.push_back(check->m_playback);
    }
    // Returns a copy made under the lock, since events may be handled on another thread while the
    // test polls.
    std::vector<cloud::Guid> Playbacks() const
    {
        qor::checked_lock hold(m_lock);
        return m_playbacks;
    }

private:
    mutable qor::checked_mutex m_lock;
    std::vector<cloud::Guid> m_playbacks GUT_GUARDED_BY(m_lock);
};

TEST_F(ControlPlaybackCloudTest, APlaybackLeavingTheStageHasThePagesCheckIt)
{
    HostPlayback& playback = *m_playback;
    // Bound before the first refresh, so that no check can be sent unheard.
    HeldoverChecks checks;
    playback.Script(0x4000 | 0x2);
    playback.RefreshFeedback();
    EXPECT_TRUE(playback.IsAffectingStage());
    // The check is triggered by the step from affecting the stage to not affecting it, so the
    // playback first has to be refreshed on stage and then refreshed again with the new flags.
    playback.Script(0x8000);
    playback.RefreshFeedback();
    EXPECT_FALSE(playback.IsAffectingStage());
    EXPECT_TRUE(testsupport::Eventually([&] { return !checks.Playbacks().empty(); }, 2000, 5));
    EXPECT_EQ(checks.Playbacks(), std::vector<cloud::Guid>{playback.guid});
}

TEST_F(ControlPlaybackCloudTest, SevenStoppedRefreshesReleaseOnceUnlessTheSourceKeepsIt)
{
    for (int options : {0, 0x2, 0x8, 0x10}) {
        SCOPED_TRACE(options);
        // Every option gets a playback of its own, numbered 20, 22, 28 and 36, so no count of
        // stopped refreshes carries over.
        cloud::HObject<HostPlayback> const playback = m_host.NewPlayback(20 + static_cast<unsigned int>(options));
        ASSERT_TRUE(playback.IsValid());
        playback->sourceOptions = options;
        playback->Script(0x4000 | 0x800);
        playback->RefreshFeedback();
        playback->Script(0x4000);
        for (int i = 0; i < 10; ++i)
            playback->RefreshFeedback();
        std::vector<HostPlayback::Refresh> const refreshes = playback->Refreshes();
        ASSERT_EQ(refreshes.size(), 11u);
        for (std::size_t i = 0; i < refreshes.size(); ++i)
            EXPECT_EQ(refreshes[i].release, options == 0 && i == 7) << "refresh " << i;
        EXPECT_EQ(playback->OnStage(), options != 0);
    }
}

TEST_F(ControlPlaybackCloudTest, LatchingFlashEndsOnTheSecondRelease)
{
    HostPlayback& playback = *m_playback;
    Lumadex::ControlMapping const mapping;
    Lumadex::PlayBackTask const latching = FlashTask(0x20);
    // The result 1 means that the key was handled. A latching flash takes two full key strokes:
    // the first release latches instead of ending the flash, the second press changes nothing, and
    // the second release clears both latch and flash.
    EXPECT_EQ(playback.HandleFlash(mapping, latching, 0xFFFF, -1, 0), 1);
    EXPECT_EQ(playback.Flash(), 1);
    EXPECT_EQ(playback.HandleFlashOff(mapping, latching, 0xFFFF, -1), 1);
    EXPECT_EQ(playback.Flash(), 1) << "latched on";
    EXPECT_TRUE(playback.Latched());
    EXPECT_EQ(playback.HandleFlash(mapping, latching, 0xFFFF, -1, 0), 1) << "absorbed";
    EXPECT_EQ(playback.Flash(), 1);
    EXPECT_EQ(playback.HandleFlashOff(mapping, latching, 0xFFFF, -1), 1);
    EXPECT_EQ(playback.Flash(), 0);
    EXPECT_FALSE(playback.Latched());

    // Flashed from another source: held, but no response.
    playback.SetFlash(1, 0x10000);
    EXPECT_EQ(playback.HandleFlash(mapping, FlashTask(0), 0xFFFF, -1, 0), 0);
    EXPECT_EQ(playback.HandleFlashOff(mapping, FlashTask(0), 0xFFFF, -1), 1);
    EXPECT_EQ(playback.Flash(), 0);
}

TEST_F(ControlPlaybackCloudTest, DeadBlackoutRefusesFlash)
{
    pb::HConsole const console = pb::Console::Local(throw_on);
    ASSERT_TRUE(console.IsValid());
    console->SetGmDbo(true);
    // The console's state changes only when its message comes back, so the flash has to wait for
    // it; pressed too early, it would still be accepted.
    ASSERT_TRUE(testsupport::Eventually([&] { return console->GmDbo(); }, 2000, 5));
    EXPECT_EQ(m_playback->HandleFlash(Lumadex::ControlMapping(), FlashTask(0), 0xFFFF, -1, 0), 0);
    EXPECT_EQ(m_playback->Flash(), 0);
    console->SetGmDbo(false);
}

} // namespace
