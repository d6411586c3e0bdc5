// Trigger macros in a playback cloud of this machine's console, in a network
// namespace of the test's own, on a show of numbered cuelists: where each
// kind runs, what each kind hands the playbacks, the local messages it
// posts and the MIDI bytes it sends, and the clock triggers' texts.

#include "playback/vantor/playbacks/pb_macros.h"

#include "playback/vantor/playbacks/pb_list_playback.h"
#include "playback/vantor/playbacks/pb_show_control_sinks.h"
#include "playback/vantor/tasks/pb_task_list.h"

#include "lightinglayer/lumadex/library/lumadex_physical_node.h"
#include "lightinglayer/lumadex/network/lumadex_physical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_shared_preferences.h"
#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"
#include "playback/playback/pb_console.h"
#include "playback/playback/pb_hooks.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/lan/FakePeer.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/lumadex/FakeTriggerServices.h"
#include "testsupport/lumadex/ShowItems.h"
#include "testsupport/playback/control/ControlPlaybackHost.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/ManualClock.h"
#include "testsupport/system/RawTcpPeer.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/vantor/ConsoleHost.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Kind = Lumadex::TriggerMacroType;

// The fraction is in ten-thousandths, so Number(3, 5000) is 3.5. The MIDI tests use the same two
// 16-bit halves as plain bytes: Number(0x903C, 0x7F00) holds 90 3C 7F 00.
decimal Number(unsigned int whole, unsigned int fraction = 0)
{
    return decimal(static_cast<std::uint16_t>(whole), static_cast<std::uint16_t>(fraction));
}

// What the macros handed the playbacks and the MIDI port, in order.
qor::checked_mutex g_lock;
// One text for each control action and for each raw MIDI send, in the order they came, so that a
// test can check or count both kinds at once.
std::vector<std::string> g_calls GUT_GUARDED_BY(g_lock);
// The bytes of the raw sends joined together. Where one send ends and the next begins can be told
// from the "midi" entries in g_calls only.
std::vector<unsigned char> g_midi GUT_GUARDED_BY(g_lock);

void RecordCall(std::string call)
{
    qor::checked_lock hold(g_lock);
    g_calls.push_back(std::move(call));
}

// Returns a copy made under the lock, so the caller can compare it without holding the lock.
std::vector<std::string> Calls()
{
    qor::checked_lock hold(g_lock);
    return g_calls;
}

// Files the send twice: its bytes for the tests that check contents, and an entry in g_calls for
// those that count effects. It reports success as a working port would.
bool RecordRaw(unsigned char const* data, unsigned int length)
{
    qor::checked_lock hold(g_lock);
    g_midi.insert(g_midi.end(), data, data + length);
    g_calls.push_back("midi " + std::to_string(length));
    return true;
}

// A playback that notes each control action a macro gives it, by its item,
// instead of acting on it.
class RecordingTarget : public testsupport::HostPlayback {
public:
    using HostPlayback::HostPlayback;

    // Accepts each task and leaves the control data as it is, so what DoTask notes is what the
    // macro handed over.
    bool PrepareTask(Lumadex::ControlMapping const&, Lumadex::PlayBackTask&, pb::ControlData&) const override
    {
        return true;
    }
    // Writes the item's id, then either the goto or the task with its control, and adds the
    // further parts only where the data has them. Cuelist 1 is item 11, so its lines begin with
    // "11: ".
    int DoTask(Lumadex::ControlMapping const&, Lumadex::PlayBackTask const& task, pb::ControlData& data) override
    {
        std::string call = std::to_string(Descriptor().item.GetObjectId()) + ": ";
        // A goto is told by the type of its control data and noted by cue and time alone, as in
        // "14: goto 7 in 1500". The task is left out of the text.
        if (auto const* const jump = dynamic_cast<pb::GotoButtonControlData const*>(&data)) {
            call += "goto " + std::to_string(jump->m_cue) + " in " + std::to_string(jump->m_fadeTime);
        } else {
            auto const* const button = dynamic_cast<pb::ButtonControlData const*>(&data);
            call += "task " + std::to_string(task.command) + " control " + std::to_string(data.control);
            if (button)
                call += " master " + std::to_string(button->m_masterId) + " value " + std::to_string(button->value);
            // The time travels as a data item of the task, not in the control data. It is printed
            // as a signed number, so 0xFFFFFFFF shows as "time -1"; a task without the item shows
            // no time at all.
            if (auto const* const time =
                    dynamic_cast<Lumadex::PlayBackDataTime const*>(task.FindDataItem(Lumadex::PlayBackDataItem_TIME)))
                call += " time " + std::to_string(static_cast<std::int32_t>(time->fade));
            // Only a release carries flags, which sets its line apart from those of go, assert and
            // halt.
            if (auto const* const release = dynamic_cast<pb::ReleaseButtonControlData const*>(&data))
                call += " flags " + std::to_string(release->m_flags);
        }
        RecordCall(std::move(call));
        return 0;
    }
};

// A style whose mapping knows the goto, so that a goto without a task
// reaches the playback, and a fader that does nothing.
Comm::ConstObjectRef<Lumadex::MasterDescriptor> GotoStyle()
{
    auto* const descriptor = new Lumadex::MasterDescriptor();
    Lumadex::ControlMapping mapping(qor::gstring(L"mode"));
    mapping.controlDescriptors.push_back(
        new Lumadex::ControlDescriptor(Lumadex::PlayBackControl_FADER, Lumadex::PlayBackCommand_NONE));
    mapping.controlDescriptors.push_back(
        new Lumadex::ControlDescriptor(Lumadex::PlayBackControl_GOTO, Lumadex::PlayBackCommand_GO));
    descriptor->controlMappings.push_back(mapping);
    return Comm::ConstObjectRef<Lumadex::MasterDescriptor>(Comm::ObjectRef<Lumadex::MasterDescriptor>(descriptor));
}

// Chooses what the creation hook in SetUp makes of items above 13: a recording target, or a real
// cuelist when true. It is read when a playback is created, so a test must set it before its first
// FindOrCreate or clock trigger.
std::atomic<bool> g_realLists{false};

// A cuelist whose engine feedback the test sets; an active one reports a
// cue, without which it would count as stopped.
class FedList : public pb::CListPlayback {
public:
    explicit FedList(pb::PlaybackCreateStruct const& create) : pb::CListPlayback(create) {}

    // Puts the test's flags in place of the engine's before the base class works on the element.
    // The other way round the base class would draw its conclusions from the old values.
    void FixupFeedback(::PlaybackDataElement& element, int& mask) const override
    {
        element.data.flags = flags.load();
        if ((element.data.flags & 0x4000) != 0)
            element.data.cue = 0;
        pb::CListPlayback::FixupFeedback(element, mask);
    }
    // Stores the flags before the refresh, so that the refresh already finds the new ones.
    void Feed(std::uint32_t engineFlags)
    {
        flags.store(engineFlags);
        RefreshFeedback();
    }

    // Zero until Feed is called, so a new list is idle.
    std::atomic<std::uint32_t> flags{0};
};

// The guid the task lists take for this node's own. They are given a plain function to ask, which
// can carry no state, so the value is kept here and must be set before their Refresh.
Gut::Guid g_self;
Gut::Guid TaskSelf()
{
    return g_self;
}

// Builds a macro with its own copies of the targets, so temporaries can be passed in. Without a
// time it keeps 0xFFFFFFFF, which the recording target prints as -1; a time of 0 is a real time
// and stays 0.
Lumadex::TriggerMacro Macro(Kind kind, std::vector<Lumadex::MacroTargetItem> const& targets,
                            std::uint32_t time = 0xFFFFFFFF)
{
    Lumadex::TriggerMacro macro(kind);
    macro.time = time;
    for (Lumadex::MacroTargetItem const& target : targets)
        macro.AddTargetItem(*new Lumadex::MacroTargetItem(target));
    return macro;
}

// The data word is read differently by each kind: a cue's item for Go Cuelist, a byte count in the
// top four bits for MIDI strings, a direction for Choose Master, class and number for Hard Reset.
// The default 0xFFFFFFFF means no cue, and an invalid upper number means no range.
Lumadex::MacroTargetItem Target(decimal number, std::uint32_t data = 0xFFFFFFFF, decimal upper = decimal::invalid)
{
    Lumadex::MacroTargetItem target(number);
    target.data = data;
    target.upperNum = upper;
    return target;
}

// Cuelists 1 to 4 (items 11 to 14) filed in the show's cuelist directory;
// cuelist 3.5 "Main" (item 15), which allows clock triggers, holds cue 1
// "Top" (item 40). The console's masters 1 to 3 hold cuelists 1 to 3. Item
// 16, filed nowhere, releases at its end; its cues 1 to 3 (items 60 to 62)
// each go the cuelist of their number.
class MacrosTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Leaves SetUp before a global is touched. TearDown sees that from m_savedNew, which is
        // still null then.
        if (!m_host.Error().empty())
            GTEST_SKIP() << m_host.Error();
        auto* directory = new testsupport::TestDirectory(2, 0, L"List");
        for (unsigned int n = 1; n <= 3; ++n)
            File(*directory, 10 + n, Number(n), L"");
        // Filed between cuelists 3 and 4, so the directory runs by number, 1, 2, 3, 3.5, 4, and by
        // item 11, 12, 13, 15, 14. The tests that post to a range or to the whole directory expect
        // this order.
        File(*directory, 15, Number(3, 5000), L"Main", Lumadex::CuelistOptions::ClockEnabled)
            ->cues.m_list.push_back(Lumadex::ShowItemId(3, 40));
        File(*directory, 14, Number(4), L"");
        directory->directory.SetDatabaseContext(m_show.Database());
        m_show.Store(1, 0, directory);
        auto* cue = new Lumadex::Cue();
        cue->number = Number(1);
        cue->name = L"Top";
        cue->cuelistId = Lumadex::CuelistId(15);
        m_show.Store(3, 40, cue);
        auto* const released = new Lumadex::Cuelist();
        // With this flag a go on the last cue releases the list instead of staying there, which
        // the test of the list's gos relies on.
        released->options.flags = pb::CListPlayback::ReleaseAtEnd;
        for (unsigned int n = 1; n <= 3; ++n) {
            auto* const step = new Lumadex::Cue();
            step->number = Number(n);
            step->cuelistId = Lumadex::CuelistId(16);
            // Cue n goes cuelist n, so the item in the recorded call, 10 + n, tells which cue's
            // macros ran.
            step->triggerMacros.push_back(
                new Lumadex::TriggerMacro(Macro(Kind::TriggerMacroType_GoCuelist, {Target(Number(n))})));
            m_show.Store(3, 59 + n, step);
            released->cues.m_list.push_back(Lumadex::ShowItemId(3, 59 + n));
        }
        m_show.Store(2, 16, released);
        ASSERT_TRUE(m_show.Database().Initialize(Task::NullProgress));

        ASSERT_TRUE(m_host.Start());
        // Saved before the hook is replaced. From here on TearDown has something to undo.
        m_savedNew = pb::HookTable().playbackNew;
        // Must be in place before the PlaybackOn calls below, which create the masters' playbacks
        // through it. Items 11 to 13 stay recording targets even with real lists switched on, so a
        // macro's effect on them can still be read.
        pb::HookTable().playbackNew = [](pb::PlaybackCreateStruct const& create) -> pb::Playback* {
            // The masters' cuelists record what they are given.
            if (g_realLists.load() && create.descriptor.type == 1 && create.descriptor.item.GetObjectId() > 13)
                return new FedList(create);
            auto* const playback = new RecordingTarget(create);
            playback->UseStyle(GotoStyle());
            return playback;
        };
        // The classes look up their objects through these shared arrays, so they are pointed at
        // this show and emptied again in TearDown.
        Lumadex::PublicDirectory::parray = m_show.Array(1);
        Lumadex::Cuelist::parray = m_show.Array(2);
        Lumadex::Cue::parray = m_show.Array(3);
        // Master n gets item 10 + n, so the first three masters and the first three cuelists lead
        // to the same playbacks.
        for (int slot = 1; slot <= 3; ++slot)
            ASSERT_TRUE(m_host.Cloud().PlaybackOn(slot, 10 + slot).IsValid());
        m_savedSinks = pb::ShowControl();
        pb::ShowControl().midiIs = [] { return true; };
        pb::ShowControl().midiSendRaw = &RecordRaw;
        // Show control messages are accepted but not noted, and OSC is reported absent, so the
        // announcements of real cuelists do not mix with the MIDI bytes of the macros.
        pb::ShowControl().midiSendMsc = [](unsigned char const*, unsigned long) { return true; };
        pb::ShowControl().oscIs = [] { return false; };
        // Comes last, so that what the preparation itself called or posted does not count in a
        // test.
        Clear();
    }
    void TearDown() override
    {
        // SetUp did not get as far as changing the hook, so nothing is put back. Going on would
        // install a null hook and empty sinks.
        if (!m_savedNew)
            return;
        g_realLists = false;
        pb::ShowControl() = m_savedSinks;
        pb::HookTable().playbackNew = m_savedNew;
        Lumadex::PublicDirectory::parray = Comm::ArrayRef();
        Lumadex::Cuelist::parray = Comm::ArrayRef();
        Lumadex::Cue::parray = Comm::ArrayRef();
        // The task lists outlive the test. They get the real guid back first and are refreshed
        // after it, so that they work out the authority anew from that guid and not from the
        // test's.
        pb::CTaskList::ConsoleNodes().SetSelf(&ZubNet::ApplicationGuid);
        pb::CTaskList::NetNumNodes().SetSelf(&ZubNet::ApplicationGuid);
        pb::CTaskList::ConsoleNodes().Refresh();
        pb::CTaskList::NetNumNodes().Refresh();
    }

    // Files the list's id in the directory and stores the list in the show under the same id. The
    // pointer returned lets SetUp go on filling the list, as it does with cue 40 of cuelist 3.5.
    Lumadex::Cuelist* File(testsupport::TestDirectory& directory, unsigned int id, decimal number, wchar_t const* name,
                           unsigned int flags = 0)
    {
        directory.directory.m_list.push_back(Lumadex::ShowItemId(2, id));
        auto* const list = new Lumadex::Cuelist();
        list->number = number;
        list->name = name;
        // Adds the flags to those a new cuelist already has instead of replacing them.
        list->options.flags |= flags;
        m_show.Store(2, id, list);
        return list;
    }

    // Empties the recordings, but for the application's messages it just remembers how many there
    // are. Posts then leaves that many out, and the host's own queues stay as they were.
    void Clear()
    {
        qor::checked_lock hold(g_lock);
        g_calls.clear();
        g_midi.clear();
        m_posted = m_host.Cloud().Application().Elsewhere().size();
        m_queued = m_host.Cloud().Application().Pending().size();
    }
    // Gives what was posted since the last Clear: first the messages to other programs, then those
    // in the console's own queue. The order between the two groups is not kept.
    std::vector<testsupport::HostPost> Posts()
    {
        std::vector<testsupport::HostPost> posts;
        auto const all = m_host.Cloud().Application().Elsewhere();
        for (std::size_t i = m_posted; i < all.size(); ++i)
            posts.push_back({all[i].first.GetMID(), all[i].first.GetData1(), all[i].first.GetData2(), all[i].second});
        // The console's program is "Critical": what goes there waits in its
        // own queue.
        std::vector<Gut::Message> const queued = m_host.Cloud().Application().Pending();
        // The console's own queue can hold other messages as well, so only the one the macros post
        // there is picked.
        for (std::size_t i = m_queued; i < queued.size(); ++i)
            if (queued[i].GetMID() == Gut::MID_TOGGLE_LIST_TIME_OR_CLOCK)
                posts.push_back({queued[i].GetMID(), queued[i].GetData1(), queued[i].GetData2(), Critical});
        return posts;
    }

    // This node, a console of net 2, is the authority of both kinds, of
    // neither, or of its net number only.
    enum class Authority {
        Both,
        None,
        NetOnly
    };
    // Makes this node a console of net 2 and, where it is not to be the authority, adds a rival. A
    // rival of net 2 takes both roles; one of net 1 takes the console role and leaves this node
    // first in its own net.
    static void Authorities(Authority authority)
    {
        g_self = Gut::Guid(1, 2, Gut::DeviceId({0, 0x1b, 0x21, 0, 0, 9}));
        pb::CTaskList::ConsoleNodes().SetSelf(&TaskSelf);
        pb::CTaskList::NetNumNodes().SetSelf(&TaskSelf);
        // Starts again from this node alone. A rival left from an earlier call would otherwise
        // stay, and the case that wants both roles would fail the checks below.
        pb::CTaskList::ConsoleNodes().Refresh();
        pb::CTaskList::NetNumNodes().Refresh();
        if (authority != Authority::Both) {
            ZubNet::Node::Attributes other;
            other.m_guid = Gut::Guid(1, authority == Authority::None ? 2 : 1, Gut::DeviceId({0, 0x1b, 0x21, 0, 0, 1}));
            other.m_runState = Gut::Running;
            pb::CTaskList::ConsoleNodes().HandleEvent(ZubNet::Node::NodeUp, other, other);
            pb::CTaskList::NetNumNodes().HandleEvent(ZubNet::Node::NodeUp, other, other);
        }
        // Checks the arrangement itself, so that a case does not pass or fail for the wrong
        // reason.
        EXPECT_EQ(pb::CTaskList::IsAuthority(), authority == Authority::Both);
        EXPECT_EQ(pb::CTaskList::IsNetNumAuthority(), authority != Authority::None);
    }

    // Made first, gone last: the cloud's show stays the current one.
    testsupport::CurrentShow m_show{{1, 2, 3}};
    testsupport::ControlPlaybackHost m_host;
    testsupport::FakeTriggerServices m_services;
    // Null until SetUp has saved the hook, which TearDown uses as the sign that there is something
    // to restore.
    pb::Playback* (*m_savedNew)(pb::PlaybackCreateStruct const&) = nullptr;
    pb::ShowControlSinks m_savedSinks;
    // How many messages the two queues held at the last Clear; Posts begins reading from there.
    std::size_t m_posted = 0;
    std::size_t m_queued = 0;
};

TEST_F(MacrosTest, EachKindRunsOnTheNodeItBelongsTo)
{
    enum class Node {
        Any,
        This,
        Other
    };
    struct Case {
        char const* what;
        Kind kind;
        bool authorityOnly;
        Authority authority;
        Node node;
        // Recorded calls and posted messages added together, as some kinds act on playbacks or
        // MIDI and others post a message. Zero means the macro did not run here.
        std::size_t effects;
    };
    // Asking for the authority only holds back Go Cuelist, which ignores the macro's node. Go
    // Master runs anywhere without a node, but with one needs both this node and the net's
    // authority. Midi String Output asks for the node alone, and Go Macro for the net's authority
    // even without being asked. The CD kinds do nothing even with full authority.
    Case const cases[] = {
        {"Go Cuelist without authority", Kind::TriggerMacroType_GoCuelist, true, Authority::None, Node::Any, 0},
        {"Go Cuelist on the authority", Kind::TriggerMacroType_GoCuelist, true, Authority::Both, Node::Any, 1},
        {"Go Cuelist anywhere when asked", Kind::TriggerMacroType_GoCuelist, false, Authority::None, Node::Any, 1},
        {"Go Cuelist ignores the node", Kind::TriggerMacroType_GoCuelist, true, Authority::Both, Node::Other, 1},
        {"Go Master without a node", Kind::TriggerMacroType_GoMaster, true, Authority::None, Node::Any, 1},
        {"Go Master on its node, not the net's authority", Kind::TriggerMacroType_GoMaster, false, Authority::None,
         Node::This, 0},
        {"Go Master on its node, the net's authority", Kind::TriggerMacroType_GoMaster, false, Authority::NetOnly,
         Node::This, 1},
        {"Go Master elsewhere", Kind::TriggerMacroType_GoMaster, false, Authority::Both, Node::Other, 0},
        {"Midi String Output without authority", Kind::TriggerMacroType_MidiStringOutput, true, Authority::None,
         Node::Any, 1},
        {"Midi String Output on its node", Kind::TriggerMacroType_MidiStringOutput, true, Authority::None, Node::This,
         1},
        {"Midi String Output elsewhere", Kind::TriggerMacroType_MidiStringOutput, false, Authority::Both, Node::Other,
         0},
        {"Go Macro, the net's authority", Kind::TriggerMacroType_GoMacro, true, Authority::NetOnly, Node::Any, 1},
        {"Go Macro, not the net's authority", Kind::TriggerMacroType_GoMacro, false, Authority::None, Node::Any, 0},
        {"Play CD", Kind::TriggerMacroType_PlayCd, false, Authority::Both, Node::Any, 0},
        {"Prev CD Track", Kind::TriggerMacroType_PrevCdTrack, false, Authority::Both, Node::Any, 0},
    };
    // This node is console 1, which is what the node number set below is compared with.
    m_services.Console(1);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Authorities(c.authority);
        // After the change of authority, so that messages it may cause are not counted as effects
        // of the macro.
        Clear();
        // Cuelist 1, master 1, one MIDI byte, show macro 1.
        Lumadex::TriggerMacro macro = Macro(c.kind, {Target(Number(1), 0x10000000 | 0)});
        // The data word given above is a count of one byte for the MIDI case. For these two kinds
        // it would be taken as a cue, so it goes back to the value for no cue.
        if (c.kind == Kind::TriggerMacroType_GoCuelist || c.kind == Kind::TriggerMacroType_GoMaster)
            macro.targetItems.front().data = 0xFFFFFFFF;
        if (c.node != Node::Any) {
            macro.execNodeClassId = Lumadex::LogicalNodeClassId(Lumadex::ConsoleClientClass);
            macro.execNodeUserNum = c.node == Node::This ? 1 : 2;
        }
        pb::ProcessTriggerMacro(pb::HCPlayback(), macro, c.authorityOnly);
        EXPECT_EQ(Calls().size() + Posts().size(), c.effects);
    }
}

TEST_F(MacrosTest, EachKindHandsThePlaybacksItsAction)
{
    // Masters 1 to 3 are the playbacks of 0x1003 to 0x1005.
    pb::ProcessTriggerMacro({}, Macro(Kind::TriggerMacroType_GoMaster, {Target(Number(1), 0xFFFFFFFF, Number(3))}, 800),
                            false);
    // The range 1 to 3 reaches each master once, in rising order, and each gets the macro's time
    // of 800.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"11: task 0 control 38 master 65535 value -1 time 800",
                                                 "12: task 0 control 38 master 65535 value -1 time 800",
                                                 "13: task 0 control 38 master 65535 value -1 time 800"}));
    struct Case {
        char const* what;
        Lumadex::TriggerMacro macro;
        std::vector<std::string> calls;
    };
    // The recorded task tells the kinds apart: 0 is a go, 1 an assert, 2 a release and 3 a halt.
    // The release also arrives by control 16 instead of 38. A Go Cuelist becomes a goto only when
    // its target names a cue, here 7.
    Case const cases[] = {
        {"an upper number below the number: none",
         Macro(Kind::TriggerMacroType_GoMaster, {Target(Number(3), 0xFFFFFFFF, Number(1))}),
         {}},
        {"Go Cuelist with a cue: a goto",
         Macro(Kind::TriggerMacroType_GoCuelist, {Target(Number(4), 7)}, 1500),
         {"14: goto 7 in 1500"}},
        {"Go Cuelist without a cue: a go task with the time",
         Macro(Kind::TriggerMacroType_GoCuelist, {Target(Number(4))}, 1500),
         {"14: task 0 control 38 master 65535 value -1 time 1500"}},
        {"Halt Cuelist over a range",
         Macro(Kind::TriggerMacroType_HaltCuelist, {Target(Number(2), 0xFFFFFFFF, Number(3))}),
         {"12: task 3 control 38 master 65535 value -1 time -1",
          "13: task 3 control 38 master 65535 value -1 time -1"}},
        {"Assert Master",
         Macro(Kind::TriggerMacroType_AssertMaster, {Target(Number(2))}, 0),
         {"12: task 1 control 38 master 65535 value -1 time 0"}},
        {"Release Cuelist",
         Macro(Kind::TriggerMacroType_ReleaseCuelist, {Target(Number(1))}, 300),
         {"11: task 2 control 16 master 65535 value -1 time 300 flags 0"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Clear();
        pb::ProcessTriggerMacro({}, c.macro, false);
        EXPECT_EQ(Calls(), c.calls);
    }
}

TEST_F(MacrosTest, ChooseMasterStepsThroughTheMastersAndSelectsOnlyTheChosen)
{
    pb::HConsole const console = m_host.Cloud().Console();
    struct Case {
        char const* what;
        std::uint32_t from;
        // With an invalid number this is the direction, 1 for next and 0 for previous. With a
        // valid number the number decides, and 7 stands here as a value that is neither.
        std::uint32_t word;
        decimal number;
        std::uint32_t chosen;
    };
    // Master n is 0x1002 + n, so 5 gives 0x1007 and 9 gives 0x100B. The grand master is 0x100C,
    // and next from master 9 skips it for 0x2002. From the grand master both directions lead to
    // 0x1002, and previous stays there instead of wrapping.
    Case const cases[] = {
        {"next from master 9", 0x100B, 1, decimal::invalid, 0x2002},
        {"next from the grand master", 0x100C, 1, decimal::invalid, 0x1002},
        {"previous from the first", 0x1002, 0, decimal::invalid, 0x1002},
        {"previous from the grand master", 0x100C, 0, decimal::invalid, 0x1002},
        {"previous from master 3", 0x1005, 0, decimal::invalid, 0x1004},
        {"a number", 0x1002, 7, Number(5), 0x1007},
        {"the grand master by number", 0x1002, 7, Number(65533), 0x100C},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        console->ChooseMasterId(c.from);
        // The choice takes effect some time after the call. Without the wait the macro could step
        // from the master of the case before.
        ASSERT_TRUE(testsupport::Eventually([&] { return console->ChosenMasterId() == c.from; }, 5000, 2));
        pb::ProcessTriggerMacro({}, Macro(Kind::TriggerMacroType_ChooseMaster, {Target(c.number, c.word)}), true);
        EXPECT_TRUE(testsupport::Eventually([&] { return console->ChosenMasterId() == c.chosen; }, 5000, 2))
            << std::hex << console->ChosenMasterId();
    }
}

TEST_F(MacrosTest, ATargetWithoutANumberIsTheChosenMaster)
{
    pb::HConsole const console = m_host.Cloud().Console();
    console->ChooseMasterId(0x1004);
    ASSERT_TRUE(testsupport::Eventually([&] { return console->ChosenMasterId() == 0x1004; }, 5000, 2));
    pb::ProcessTriggerMacro({}, Macro(Kind::TriggerMacroType_HaltMaster, {Target(decimal::invalid)}, 250), false);
    // 0x1004 is master 2, which holds item 12, so the halt reaches that playback and no other.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"12: task 3 control 38 master 65535 value -1 time 250"}));
}

TEST_F(MacrosTest, DisableOtherTimecodeSparesOnlyItsOwnCuelist)
{
    std::uint32_t const toggle = Gut::MID_TOGGLE_LIST_TIME_OR_CLOCK;
    // Run for cuelist 4's playback: every other cuelist.
    g_realLists = true;
    pb::HCPlayback const own(pb::Playback::FindOrCreate(2, 14, false));
    ASSERT_TRUE(dynamic_cast<pb::CListPlayback const*>(own.Get()));
    Lumadex::TriggerMacro const other = Macro(Kind::TriggerMacroType_DisableOtherTimecode, {});
    pb::ProcessTriggerMacro(own, other, false);
    // Item 14, the macro's own, is left out, while 15 is there because it is filed in the
    // directory. Item 16 is filed nowhere and so is not reached.
    EXPECT_EQ(Posts(), (std::vector<testsupport::HostPost>{{toggle, 11, 17, Critical},
                                                           {toggle, 12, 17, Critical},
                                                           {toggle, 13, 17, Critical},
                                                           {toggle, 15, 17, Critical}}));
    // Run for a playback that is no cuelist's: every cuelist.
    Clear();
    pb::HCPlayback const scene(pb::Playback::FindOrCreate(5, 3, false));
    ASSERT_TRUE(scene.IsValid());
    pb::ProcessTriggerMacro(scene, other, false);
    // Items 11 to 15: with no cuelist of its own to spare, the macro now includes 14 as well.
    EXPECT_EQ(Posts().size(), 5u);
}

TEST_F(MacrosTest, LocalMessagesAndMidiBytes)
{
    struct Case {
        char const* what;
        Lumadex::TriggerMacro macro;
        std::vector<testsupport::HostPost> posts;
        std::vector<unsigned char> midi;
    };
    // The message's first value is the cuelist's item, the second what is switched: 17 in the
    // timecode rows and 28 in the clock row.
    std::uint32_t const toggle = Gut::MID_TOGGLE_LIST_TIME_OR_CLOCK;
    // Macro numbers are posted in ten-thousandths, 5.5 as 5 * 10000 + 5000 = 55000, but a view's
    // whole number goes in the upper 16 bits, 2 as 0x00020000. The range 2 to 3.5 includes both
    // ends and stops before cuelist 4. Of the bytes 90 3C 7F 00 a count of three drops the last,
    // and the bytes of two targets follow each other in target order.
    Case const cases[] = {
        {"Go Macro 5.5",
         Macro(Kind::TriggerMacroType_GoMacro, {Target(Number(5, 5000))}),
         {{Gut::MID_STIM_EVENT, 19, 55000, Desktop}},
         {}},
        {"Release Macro 2",
         Macro(Kind::TriggerMacroType_ReleaseMacro, {Target(Number(2))}),
         {{Gut::MID_STIM_EVENT, 21, 20000, Desktop}},
         {}},
        {"Recall View 2",
         Macro(Kind::TriggerMacroType_RecallView, {Target(Number(2))}),
         {{Gut::MID_STIM_EVENT, 14, 0x00020000, Desktop}},
         {}},
        {"Disable All Timecode",
         Macro(Kind::TriggerMacroType_DisableAllTimecode, {}),
         {{toggle, 11, 17, Critical},
          {toggle, 12, 17, Critical},
          {toggle, 13, 17, Critical},
          {toggle, 15, 17, Critical},
          {toggle, 14, 17, Critical}},
         {}},
        {"Enable Clock on 2 to 3.5",
         Macro(Kind::TriggerMacroType_EnableClock, {Target(Number(2), 0, Number(3, 5000))}),
         {{toggle, 12, 28, Critical}, {toggle, 13, 28, Critical}, {toggle, 15, 28, Critical}},
         {}},
        {"Disable Timecode on 4",
         Macro(Kind::TriggerMacroType_DisableTimecode, {Target(Number(4))}),
         {{toggle, 14, 17, Critical}},
         {}},
        {"Midi String Output, three bytes",
         Macro(Kind::TriggerMacroType_MidiStringOutput, {Target(Number(0x903C, 0x7F00), 3u << 28)}),
         {},
         {0x90, 0x3C, 0x7F}},
        {"Midi String Output, two targets",
         Macro(Kind::TriggerMacroType_MidiStringOutput,
               {Target(Number(0xB007, 0x6400), 3u << 28), Target(Number(0xF801), 1u << 28)}),
         {},
         {0xB0, 0x07, 0x64, 0xF8}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case compares whole lists, so what the case before left must not count.
        Clear();
        pb::ProcessTriggerMacro({}, c.macro, false);
        EXPECT_EQ(Posts(), c.posts);
        qor::checked_lock hold(g_lock);
        EXPECT_EQ(g_midi, c.midi);
    }
}

TEST_F(MacrosTest, AMidiCountAboveEightSendsTheEightBytesThereAreAndWarns)
{
    testsupport::ScopedLogRecorder log;
    ASSERT_TRUE(log.IsRegistered());
    // The number and the upper number together hold four 16-bit halves, so eight bytes, 01 to 08.
    // The count of 12 in the top four bits asks for more than that.
    Lumadex::MacroTargetItem target = Target(Number(0x0102, 0x0304), 12u << 28, Number(0x0506, 0x0708));
    pb::ProcessTriggerMacro({}, Macro(Kind::TriggerMacroType_MidiStringOutput, {target}), false);
    {
        qor::checked_lock hold(g_lock);
        // The bytes come high half first and high byte first, the number's before the upper
        // number's, and the sending stops at eight.
        EXPECT_EQ(g_midi, (std::vector<unsigned char>{1, 2, 3, 4, 5, 6, 7, 8}));
    }
    EXPECT_EQ(log->Count(Os::Log::Warning, "Midi String Output: a count of 12 sends the 8 bytes there are"), 1u);
    // Without the controller nothing is sent.
    Clear();
    pb::ShowControl().midiIs = [] { return false; };
    pb::ProcessTriggerMacro({}, Macro(Kind::TriggerMacroType_MidiStringOutput, {target}), false);
    // RecordRaw notes each send, so an empty list shows the port was not called at all. SetUp's
    // sinks need no repair here, as TearDown restores the saved ones.
    EXPECT_TRUE(Calls().empty());
}

// A fixed time makes the texts in the log exact. 14:05:09 also shows the stamp's twelve-hour form,
// 2:05:09PM, with no leading zero on the hour or the day.
QDateTime FixedNow()
{
    return QDateTime(QDate(2026, 3, 7), QTime(14, 5, 9));
}

TEST_F(MacrosTest, AClockTriggerGoesOnlyAListThatAllowsIt)
{
    g_realLists = true;
    // Shared by the macros of the whole program, so it is set back to null at the end of the test.
    pb::Macros::SetWallClock(&FixedNow);
    testsupport::ScopedLogRecorder log;
    ASSERT_TRUE(log.IsRegistered());
    std::string const stamp = "(2:05:09PM on 7 Mar 2026)";
    EXPECT_EQ(pb::Macros::Stamp(), stamp);

    // Forgets what the host sent before, so the plays counted below come from the trigger alone.
    m_host.ClearSent();
    pb::FireClockTrigger(15, 40);
    EXPECT_EQ(log->Count(Os::Log::Information, "Clock triggered Cue 1 (Top) in List 3.5 (Main) at " + stamp), 1u);
    // The list had no playback before; the trigger creates one for a list that allows it.
    EXPECT_TRUE(pb::Playback::Find(2, 15).IsValid());
    // The list goes to the cue with its own times: a jump go.
    std::vector<testsupport::SentPlay> gos;
    for (testsupport::SentPlay const& sent : m_host.Sent())
        if (sent.command == 3)
            gos.push_back(sent);
    // Exactly one go. This stops the test before the entry is read if there is none.
    ASSERT_EQ(gos.size(), 1u);
    EXPECT_EQ(gos[0].cue, 40u);
    EXPECT_EQ(gos[0].flags & 0x1, 0u) << "untimed";

    // The same cue, but cuelist 4 was filed without ClockEnabled. Its empty name gives the empty
    // brackets in the message.
    pb::FireClockTrigger(14, 40);
    EXPECT_EQ(log->Count(Os::Log::Information,
                         "Clock failed to trigger Cue 1 (Top) in List 4 () at " + stamp + " as it was not enabled"),
              1u);
    // A refused trigger must not even create the list's playback.
    EXPECT_FALSE(pb::Playback::Find(2, 14).IsValid());
    // No list 77 exists, so the list is looked up and reported before the cue is considered.
    pb::FireClockTrigger(77, 40);
    EXPECT_EQ(log->Count(Os::Log::Error, "clock trigger  " + stamp + " failed: cannot find list"), 1u);
    // This list exists and allows the clock, so what fails is the lookup of cue 41.
    pb::FireClockTrigger(15, 41);
    EXPECT_EQ(log->Count(Os::Log::Error, "clock trigger for List 3.5 (Main) failed: cannot find cue"), 1u);
    pb::Macros::SetWallClock(nullptr);
}

TEST_F(MacrosTest, ACuesMacrosAreQueuedOnceWhilePendingAndRunByTheTaskList)
{
    g_realLists = true;
    cloud::HObject<pb::CListPlayback> const list(pb::Playback::FindOrCreate(2, 14, false));
    ASSERT_TRUE(list.IsValid());
    auto* const cue = new Lumadex::Cue();
    // Two macros of one byte each. The byte goes in the high half of the whole number, as that is
    // sent first, and the count in the top four bits is 1.
    for (std::uint16_t byte : {0xC1, 0xC2}) {
        auto* const macro = new Lumadex::TriggerMacro(Kind::TriggerMacroType_MidiStringOutput);
        auto* const target = new Lumadex::MacroTargetItem(Number(static_cast<std::uint16_t>(byte << 8)));
        target->data = 1u << 28;
        macro->AddTargetItem(*target);
        cue->triggerMacros.push_back(macro);
    }
    // Keeps the cue and its macros alive through the calls below, which are all given this one
    // object.
    Comm::ConstObjectRef<Lumadex::Cue> const held{Comm::ObjectRef<Lumadex::Cue>(cue)};
    // Two ids for the same cue object: what is pending is told apart by the id passed in, not by
    // the object.
    Lumadex::CueId cueA;
    cueA.id = 40;
    Lumadex::CueId cueB;
    cueB.id = 41;

    // An empty reference queues nothing and leaves nothing pending, or the next call with the same
    // id would be refused.
    EXPECT_FALSE(list->ProcessTriggerMacros(cueA, {}, true)) << "no cue";
    EXPECT_TRUE(list->ProcessTriggerMacros(cueA, held, true));
    EXPECT_FALSE(list->ProcessTriggerMacros(cueA, held, true)) << "a second go on the cue queues nothing";
    EXPECT_TRUE(list->ProcessTriggerMacros(cueB, held, true)) << "another cue's macros queue";
    EXPECT_TRUE(list->MacrosPending(cueA));
    // Runs what is queued on the calling thread, so the results can be checked straight after it,
    // without waiting.
    pb::CTaskList::ProcessLocal(Os::TimeMs(0));
    EXPECT_FALSE(list->MacrosPending(cueA));
    EXPECT_FALSE(list->MacrosPending(cueB));
    {
        qor::checked_lock hold(g_lock);
        // C1 C2 once for each id. Had the refused second go been queued after all, the pair would
        // appear a third time.
        EXPECT_EQ(g_midi, (std::vector<unsigned char>{0xC1, 0xC2, 0xC1, 0xC2}));
    }
    EXPECT_TRUE(list->ProcessTriggerMacros(cueA, held, false)) << "done, it queues again";
    // Runs the macros just queued, so that they do not stay in the shared task list for a later
    // test.
    pb::CTaskList::ProcessLocal(Os::TimeMs(0));
}

// The cuelist queues its cues' macros: a go's, a back's that asks for them
// and the end of the list's need the task list's authority; an assert on the
// active list runs the standby's wherever their kinds run. Each cue's macro
// goes the cuelist of its number.
TEST_F(MacrosTest, AListsGosBacksEndAndAssertRunTheirCuesMacros)
{
    g_realLists = true;
    // Item 16 is above 13, so with real lists on the hook makes it a FedList, which the handle's
    // type needs.
    cloud::HObject<FedList> const list(pb::Playback::FindOrCreate(2, 16, false));
    ASSERT_TRUE(list.IsValid());
    list->Initialize(false);
    // The two tasks for the steps back differ in one flag. Only with it does a back run the macros
    // of the cue it goes to.
    Lumadex::PlayBackTask asking;
    asking.AddDataItem(*new Lumadex::PlayBackDataFlags(Lumadex::PlayBackFlag_TRIGGER_CUELIST_MACRO));
    Lumadex::PlayBackTask plain;
    struct Step {
        char const* what;
        // A plain function pointer, so the steps' lambdas cannot capture; the list and both tasks
        // are passed in instead.
        void (*act)(FedList& list, Lumadex::PlayBackTask const& asking, Lumadex::PlayBackTask const& plain);
        // The item of the cue the list is on after the step, or 0xFFFFFFFF once it is released.
        std::uint32_t running;
        // The cuelists gone, on the authority and elsewhere.
        std::vector<std::string> authority;
        std::vector<std::string> elsewhere;
    };
    // Names no cue, so the list takes its next one: cue 1 after a release, then cue 2.
    auto const go = [](FedList& l, Lumadex::PlayBackTask const&, Lumadex::PlayBackTask const&) {
        l.Go(0xFFFFFFFF, false, pb::CListPlayback::NoHandler);
    };
    // The steps form one chain, each beginning where the one before left the list, so they cannot
    // be reordered or run alone. The cues go 60, 61, back to 60, back round the start to 62,
    // released, and 60 again. The go at the end runs cue 3's macros a second time.
    std::vector<Step> const steps = {
        {"go cue 1", go, 60, {"11"}, {}},
        {"go cue 2", go, 61, {"12"}, {}},
        {"back to cue 1",
         [](FedList& l, Lumadex::PlayBackTask const&, Lumadex::PlayBackTask const& p) { l.HandleBack(p, 0); },
         60,
         {},
         {}},
        {"back round to cue 3, asking for the macros",
         [](FedList& l, Lumadex::PlayBackTask const& a, Lumadex::PlayBackTask const&) { l.HandleBack(a, 0); },
         62,
         {"13"},
         {}},
        {"go at the end: cue 3's again, and released", go, 0xFFFFFFFF, {"13"}, {}},
        {"assert, idle: a go of the standby",
         [](FedList& l, Lumadex::PlayBackTask const&, Lumadex::PlayBackTask const&) { l.Assert(0xFFFFFFFF); },
         60,
         {"11"},
         {}},
        {"assert, active, on the standby",
         [](FedList& l, Lumadex::PlayBackTask const&, Lumadex::PlayBackTask const&) {
             // Reports the list as active first. An idle one would take the assert as a go of the
             // standby, as in the step before, and run cue 1's macros again.
             l.Feed(0x4000);
             l.Assert(0xFFFFFFFF);
         },
         60,
         {},
         {}},
        {"assert, active, with cue 3 standing by",
         [](FedList& l, Lumadex::PlayBackTask const&, Lumadex::PlayBackTask const&) {
             // Makes cue 3 the standby without going to it, so the assert runs its macros while
             // the list stays on cue 1. Feeding 0 at the end leaves the list idle for the second
             // round.
             l.ProcessOscCommand(pb::OscListStandbyPlus, Number(3));
             l.Assert(0xFFFFFFFF);
             l.Feed(0);
         },
         60,
         {"13"},
         {"13"}},
    };
    for (Authority const authority : {Authority::Both, Authority::None}) {
        Authorities(authority);
        // Both rounds begin with a released list whose next cue is cue 1. The release finishes
        // later than the call, hence the wait.
        list->Release(0, true, 0);
        ASSERT_TRUE(testsupport::Eventually([&] { return list->NextCueId() == 60; }, 5000, 5));
        for (Step const& step : steps) {
            SCOPED_TRACE(std::string(step.what) + (authority == Authority::Both ? " on the authority" : " elsewhere"));
            Clear();
            step.act(*list, asking, plain);
            EXPECT_EQ(list->CurrentCueId(), step.running);
            // After a step that released the list, waits until cue 1 stands by again; the next
            // step asserts that standby.
            if (step.running == 0xFFFFFFFF) {
                ASSERT_TRUE(testsupport::Eventually([&] { return list->NextCueId() == 60; }, 5000, 5));
            }
            // Macros the step queued run here, so the calls must not be read before. Without the
            // authority the queued ones stay away, and only those of the last assert are left.
            pb::CTaskList::ProcessLocal(Os::TimeMs(0));
            std::vector<std::string> gone;
            // Keeps the two digits of the item's id, so "11: task 0 ..." becomes "11" and the test
            // does not depend on the rest of the text.
            for (std::string const& call : Calls())
                gone.push_back(call.substr(0, 2));
            EXPECT_EQ(gone, authority == Authority::Both ? step.authority : step.elsewhere);
        }
    }
}

// A DMX processor's record of the show: its class, net number and guid.
void AddNode(std::uint32_t nodeClass, unsigned int number, Gut::Guid const& guid)
{
    // Adds to the current show's nodes, so a show with such an array must be open. The checks here
    // end only this helper and not the test that calls it.
    qor::counted_ref<Lumadex::PhysicalNodeArray> const nodes = Lumadex::PhysicalNodeArray::GetArray();
    ASSERT_TRUE(nodes);
    Comm::ObjectRef<Lumadex::PhysicalNode> node(new Lumadex::PhysicalNode);
    node->constNodeData.m_logicalNodeClassId = Lumadex::LogicalNodeClassId(nodeClass);
    node->nodeData.userNum = number;
    node->guid = guid;
    Comm::object_reference added;
    added.id = Comm::invalid_object_id;
    nodes->AddObject(added, Comm::ObjectRef<Comm::Object>(node.get()), throw_on);
}

TEST_F(MacrosTest, HardResetSendsTheResetRequestToTheFirstProcessorOfTheNumberOnceInTenSeconds)
{
    // Net 2 has a 1300 and a 240, net 3 a 5200: "any DMX processor" of net
    // 2 is the 1300, the first of 5200, 1300, 240 that is there.
    Gut::Guid const box(Critical, 2, Gut::DeviceId({0, 0x1b, 0x21, 2, 2, 2}));
    // A loopback address apart from the usual one, so the peer counts as another machine while the
    // traffic stays on this one.
    Net::HostIp const boxIp = 0x7F000002;
    // Port 0 lets the system pick a free port; the peer below is then given the one really bound.
    testsupport::RawTcpPeer listener(8, Net::Address(boxIp, 0));
    testsupport::FakePeer peer(box, boxIp, testsupport::ConsoleCloud::CloudPort, listener.Address().GetHostPort());
    // The request goes out over the node's network layer, which has to know the peer before it can
    // send to it.
    ASSERT_TRUE(testsupport::MakeKnown(*ZubNet::Get(), peer));
    // The 240 is added before the 1300, so the order in the array alone would choose wrongly; the
    // order of classes must decide. The 5200 ranks first but belongs to net 3.
    AddNode(288, 2, Gut::Guid(Critical, 2, Gut::DeviceId({0, 0x1b, 0x21, 2, 4, 0})));
    AddNode(289, 2, box);
    AddNode(1133, 3, Gut::Guid(Critical, 3, Gut::DeviceId({0, 0x1b, 0x21, 3, 3, 3})));
    // Forgets resets noted by earlier tests, which could otherwise hold back the first one here.
    pb::Macros::ClearResets();
    // The ten seconds are measured on the host's manual clock, so their edge can be tested to the
    // millisecond without waiting.
    pb::Macros::SetClock(m_host.Clock().Monotonic());
    testsupport::ScopedLogRecorder log;
    ASSERT_TRUE(log.IsRegistered());
    std::string const name = box.GetTextName(true).c_str();

    // The upper 16 bits of the data are the node's class and the lower 16 its number: 287 stands
    // for any DMX processor, and 2 is the net. The target's own number, 1, does not choose the
    // node.
    Lumadex::TriggerMacro const reset =
        Macro(Kind::TriggerMacroType_HardResetNode, {Target(Number(1), 287u << 16 | 2)});
    // Given to the macro as the playback it runs for; its item is the 11 in the log's text.
    pb::HCPlayback const self(pb::Playback::Find(2, 11));
    ASSERT_TRUE(self.IsValid());
    // The requests come on the connection the node keeps or on a new one.
    Net::Socket in;
    // Reads from the connection it already has and, if nothing comes there, accepts a new one. It
    // can wait the given time more than once, and returns nothing when no frame arrives.
    auto const next = [&](unsigned int ms) -> std::optional<std::vector<std::uint8_t>> {
        if (in.IsValid())
            if (std::optional<std::vector<std::uint8_t>> frame = testsupport::RawTcpPeer::ReadFrame(in, ms))
                return frame;
        in = listener.Accept(ms);
        return in.IsValid() ? testsupport::RawTcpPeer::ReadFrame(in, ms) : std::nullopt;
    };
    pb::ProcessTriggerMacro(self, reset, true);
    std::optional<std::vector<std::uint8_t>> const frame = next(2000);
    ASSERT_TRUE(frame);
    // The reset and diagnostics type, the sender's 14-byte guid, then 2: the reset.
    ASSERT_EQ(frame->size(), 17u);
    EXPECT_EQ((*frame)[0], 0x95);
    EXPECT_EQ((*frame)[1], 0x03);
    EXPECT_EQ((*frame)[16], 2);
    EXPECT_EQ(log->Count(Os::Log::Warning, "Hard Reset Node: resetting " + name + " for cuelist 11"), 1u);

    // Again within ten seconds: nothing is sent.
    m_host.Clock().Advance(9999);
    pb::ProcessTriggerMacro(self, reset, true);
    EXPECT_FALSE(next(300));
    EXPECT_EQ(log->Count(Os::Log::Warning, "Hard Reset Node: " + name + " was reset 9999 ms ago; not reset again"), 1u);
    m_host.Clock().Advance(1);
    pb::ProcessTriggerMacro(self, reset, true);
    // The second request must match the first byte for byte.
    EXPECT_EQ(next(2000), frame);

    // A class of its own and a number without a node: no reset.
    pb::ProcessTriggerMacro(self, Macro(Kind::TriggerMacroType_HardResetNode, {Target(Number(1), 289u << 16 | 3)}),
                            true);
    // Net 3 has a node, but of class 1133, and the only 289 is on net 2. A named class and the
    // number must both fit the same node.
    EXPECT_FALSE(next(300));
    // Back to the real clock, as the manual one belongs to this test's host.
    pb::Macros::SetClock(Os::MonotonicClock());
}

std::vector<std::string> g_notes;

// Notes "on 2 60 100" for a note on channel 2, note 60, velocity 100. It reports success like a
// working port.
bool RecordNote(bool on, unsigned char channel, unsigned char note, unsigned char velocity)
{
    qor::checked_lock hold(g_lock);
    g_notes.push_back(std::string(on ? "on " : "off ") + std::to_string(channel) + " " + std::to_string(note) + " " +
                      std::to_string(velocity));
    return true;
}

// A show of the shared preferences alone, on a node that is no console
// and not the authority: the named notes are sent once, wherever the macro
// is asked to run.
TEST(MacroNotesTest, NamedNotesAreSentOnceOnEveryNodeAndAMissingNameIsAnError)
{
    testsupport::CurrentShow show({0});
    auto* const shared = new Lumadex::SharedPreferences();
    // In order: on or off, the channel, the note and the velocity, as they come back in the texts
    // checked below.
    shared->midiNotes[QStringLiteral("Bell")] = Lumadex::SharedPreferences::setNoteInfo(true, 2, 60, 100, 1);
    shared->midiNotes[QStringLiteral("Hush")] = Lumadex::SharedPreferences::setNoteInfo(false, 0, 61, 0, 1);
    show.Store(0, Lumadex::SharedPreferences::ObjectId, shared);
    show.Open();
    pb::ShowControlSinks const saved = pb::ShowControl();
    pb::ShowControl().midiIs = [] { return true; };
    pb::ShowControl().midiSendNote = &RecordNote;
    g_notes.clear();
    // Another running console with its own guid takes the authority, so the macro is asked to run
    // where authority-bound kinds would not.
    ZubNet::Node::Attributes other;
    other.m_guid = Gut::Guid(1, 1, Gut::DeviceId({0, 0x1b, 0x21, 0, 0, 1}));
    other.m_runState = Gut::Running;
    g_self = Gut::Guid(1, 2, Gut::DeviceId({0, 0x1b, 0x21, 0, 0, 9}));
    pb::CTaskList::ConsoleNodes().SetSelf(&TaskSelf);
    pb::CTaskList::ConsoleNodes().HandleEvent(ZubNet::Node::NodeUp, other, other);
    // Stops here if this node were the authority, since the result below would then prove nothing.
    ASSERT_FALSE(pb::CTaskList::IsAuthority());
    testsupport::ScopedLogRecorder log;
    ASSERT_TRUE(log.IsRegistered());

    Lumadex::TriggerMacro macro(Kind::TriggerMacroType_MidiNote);
    // The unknown name stands between two known ones, to show that the error for "Gong" does not
    // keep "Hush" from being sent.
    for (char const* name : {"Bell", "Gong", "Hush"}) {
        auto* const target = new Lumadex::MacroTargetItem();
        target->strData = QString::fromLatin1(name);
        macro.AddTargetItem(*target);
    }
    // Bound to console 7 and run for the authority only, neither of which fits this node. The
    // notes are sent all the same, so this kind heeds neither.
    macro.execNodeClassId = Lumadex::LogicalNodeClassId(Lumadex::ConsoleClientClass);
    macro.execNodeUserNum = 7;
    pb::ProcessTriggerMacro({}, macro, true);
    EXPECT_EQ(g_notes, (std::vector<std::string>{"on 2 60 100", "off 0 61 0"}));
    EXPECT_EQ(log->Count(Os::Log::Error, "Unable to find named MIDI macro name Gong"), 1u);

    // Takes the other console down again before the real guid returns, since the task lists are
    // shared with the tests that follow.
    pb::CTaskList::ConsoleNodes().HandleEvent(ZubNet::Node::NodeDown, other, other);
    pb::CTaskList::ConsoleNodes().SetSelf(&ZubNet::ApplicationGuid);
    pb::ShowControl() = saved;
}

} // namespace
