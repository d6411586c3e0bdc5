// The cuelist playback in a running playback cloud of this machine's
// console, on a show of its own: which cue each go, back, skip, halt and
// goto fires and the play messages they send, the option bits at the end of
// the list, learn timing's posts, tap sync, the feedback cue and timecode
// following.

#include "playback/vantor/playbacks/pb_list_playback.h"
#include "playback/vantor/playbacks/pb_show_control_sinks.h"

#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_surface.h"
#include "playback/playback/pb_system.h"
#include "playback/playback/transport/pb_timecode.h"
#include "playback/vantor/playbacks/pb_console_control_data.h"
#include "playback/vantor/playbacks/pb_message_dispatch.h"
#include "playback/vantor/timecode/tests/SynthRig.h"
#include "playback/vantor/timecode/timecode_synth.h"
#include "testsupport/lan/GroupSocket.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/playback/control/ControlPlaybackHost.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/ChildProgram.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/MessageStream.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"

#include "lightinglayer/lumadex/basics/lumadex_public_directory.h"
#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"
#include "lightinglayer/lumadex/programming/masterdesc/lumadex_master_descriptor.h"
#include "system/keyinput/fid.h"
#include "system/messaging/gutmessagequeue.h"
#include "system/messaging/message_types.h"
#include "system/qorlib/thread_safety.h"
#include "system/xtti/archive.h"
#include "zubnet/framework/zubnet.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using testsupport::SentPlay;
constexpr std::uint32_t None = 0xFFFFFFFF;
constexpr unsigned int ListArray = Lumadex::CUELIST_ID_SPACE;
constexpr unsigned int CueArray = Lumadex::CUE_ID_SPACE;

// A cuelist playback whose engine feedback the test scripts.
class ScriptedList : public pb::CListPlayback {
public:
    ScriptedList(cloud::Cloud* owner, unsigned int group) : pb::CListPlayback(owner, group) {}
    explicit ScriptedList(pb::PlaybackCreateStruct const& create) : pb::CListPlayback(create) {}
    ScriptedList(ScriptedList const& other) : pb::CListPlayback(other)
    {
        flags.store(other.flags.load());
        engineCue.store(other.engineCue.load());
    }

    static cloud::ObjectFactory& Factory()
    {
        static cloud::StdObjectFactory<ScriptedList> factory;
        return factory;
    }

    bool NeedsFeedback() const override { return false; }
    void FixupFeedback(::PlaybackDataElement& element, int& mask) const override
    {
        element.data.flags = flags.load();
        element.data.cue = engineCue.load();
        pb::CListPlayback::FixupFeedback(element, mask);
    }
    // The key binds the go, as a master descriptor's click does.
    void UseGoKey(Lumadex::PlayBackControl control = Lumadex::PlayBackControl_CLICK)
    {
        Os::Key hold(*this);
        m_styleDescriptor = testsupport::KeyStyleOf(control);
        m_styleIndex = 0;
    }
    // What the engine reports from now on; a playback running no cue that
    // its engine names counts as stopped.
    void Script(std::uint32_t engineFlags, std::uint16_t cue = 0xFFFF)
    {
        flags.store(engineFlags);
        engineCue.store(cue);
        RefreshFeedback();
    }

    std::atomic<std::uint32_t> flags{0};
    std::atomic<std::uint16_t> engineCue{0xFFFF};
};

struct CueSpec {
    unsigned int id;
    std::uint16_t number;
    Lumadex::CueType type = Lumadex::CueType_LOOK;
    Lumadex::TriggerType trigger = Lumadex::TriggerType_Halt;
    std::uint32_t data = 0;
    bool deleted = false;
    // One trigger macro of a kind that acts nowhere.
    bool macro = false;
    // When not 0, a "Midi String Output" macro of this one byte.
    unsigned char midi = 0;
};

struct ListSpec {
    unsigned int id;
    std::vector<CueSpec> cues;
    unsigned int options = 0;
    void (*edit)(Lumadex::CuelistOptions& options) = nullptr;
};

using Bytes = std::vector<unsigned char>;

// The Show Control and OSC announcements made while it lives.
class Announced {
public:
    Announced() : m_saved(pb::ShowControl())
    {
        qor::checked_lock hold(s_lock);
        s_msc.clear();
        s_osc.clear();
        pb::ShowControlSinks& sinks = pb::ShowControl();
        sinks.midiIs = [] { return true; };
        sinks.midiSendMsc = [](unsigned char const* data, unsigned long length) {
            qor::checked_lock hold(s_lock);
            s_msc.emplace_back(data, data + length);
            return true;
        };
        sinks.oscIs = [] { return true; };
        sinks.oscSendCue = [](std::uint32_t row, int list, float cue) {
            qor::checked_lock hold(s_lock);
            s_osc.push_back(std::to_string(row) + " " + std::to_string(list) + " " + std::to_string(cue));
        };
    }
    ~Announced() { pb::ShowControl() = m_saved; }
    Announced(Announced const&) = delete;
    Announced& operator=(Announced const&) = delete;

    // What was announced since the last look.
    std::vector<Bytes> Msc()
    {
        qor::checked_lock hold(s_lock);
        return std::exchange(s_msc, {});
    }
    std::vector<std::string> Osc()
    {
        qor::checked_lock hold(s_lock);
        return std::exchange(s_osc, {});
    }

private:
    pb::ShowControlSinks const m_saved;
    static inline qor::checked_mutex s_lock;
    static inline std::vector<Bytes> s_msc GUT_GUARDED_BY(s_lock);
    static inline std::vector<std::string> s_osc GUT_GUARDED_BY(s_lock);
};

// A play message of the command as the engines hand it back: the kind
// each command travels as.
std::unique_ptr<PlayMessage> EchoOf(cloud::Guid const& playback, std::uint32_t command, std::uint32_t sequence,
                                    std::uint32_t cue = None, std::uint32_t flags = 0x22, std::uint32_t previous = None,
                                    std::uint32_t fade = 2000)
{
    std::unique_ptr<PlayMessage> message;
    switch (command) {
    case 1:
    case 2:
    case 3: {
        auto go = std::make_unique<GoCue_PlayMessage>(playback);
        go->cueId = cue;
        go->prevCueId = previous;
        go->flags = flags;
        go->fade = fade;
        message = std::move(go);
        break;
    }
    case 7:
    case 15:
        message = std::make_unique<Timed_PlayMessage>(playback);
        break;
    case 20:
        message = std::make_unique<Rate_PlayMessage>(playback);
        break;
    default:
        message = std::make_unique<PlayMessage>(playback);
        break;
    }
    message->command = command;
    message->sequence_number = circ(sequence);
    return message;
}

std::uint32_t TimecodeWord(int hours, int minutes, int seconds, int frames)
{
    return static_cast<std::uint32_t>(hours) << 24 | static_cast<std::uint32_t>(minutes) << 16 |
           static_cast<std::uint32_t>(seconds) << 8 | static_cast<std::uint32_t>(frames);
}

pb::Timecode::Frame FrameAt(int seconds)
{
    return pb::Timecode::Frame(Hardware::Timecode::Frame(0, 0, seconds, 0, false), {}, {}, {}, false);
}

// A go as the engine would read it: command, previous cue, cue, fade, flags.
struct Go {
    std::uint32_t command;
    std::uint32_t previous;
    std::uint32_t cue;
    std::uint32_t fade;
    std::uint32_t flags;
    bool operator==(Go const&) const = default;
};

std::ostream& operator<<(std::ostream& out, Go const& g)
{
    return out << "{" << g.command << ", " << std::hex << g.previous << ", " << g.cue << ", " << g.fade << ", "
               << g.flags << std::dec << "}";
}

class ListPlaybackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!m_host.Error().empty())
            GTEST_SKIP() << m_host.Error();
        [[maybe_unused]] static bool const bound = [] {
            pb::__CLOUD_RegisterObjFactory_playback(pb::ObjCListPlayback, &ScriptedList::Factory());
            return true;
        }();
        ASSERT_TRUE(m_host.Start());
        pb::HookTable().playbackNew = [](pb::PlaybackCreateStruct const& create) -> pb::Playback* {
            return create.descriptor.type == Lumadex::PlayBackType_List ? new ScriptedList(create) : nullptr;
        };
        pb::CListPlayback::SetTapClock(m_host.Clock().Monotonic());
    }
    void TearDown() override
    {
        // The dispatch's masters let go of the surface before the cloud goes.
        pb::GutMessageDispatch::Finalize();
        pb::CListPlayback::SetTapClock(Os::MonotonicClock());
        Lumadex::Cuelist::parray = {};
        Lumadex::Cue::parray = {};
        Lumadex::PublicDirectory::parray = {};
        m_show.reset();
    }

    // The show's cuelists, each with its cues in order.
    void Show(std::vector<ListSpec> const& lists)
    {
        m_show.emplace(std::initializer_list<unsigned int>{1, ListArray, CueArray});
        auto* directory = new Lumadex::CuelistDirectory();
        for (ListSpec const& list : lists)
            StoreList(list, *directory);
        m_show->Store(1, 0, directory);
        m_show->Open();
        Lumadex::Cuelist::parray = m_show->Array(ListArray);
        Lumadex::Cue::parray = m_show->Array(CueArray);
        Lumadex::PublicDirectory::parray = m_show->Array(1);
    }
    // List 1: cues 10, 11 and 12 numbered 1, 2 and 3.
    void Show(unsigned int options = 0) { Show({{1, {{10, 1}, {11, 2}, {12, 3}}, options}}); }
    void StoreList(ListSpec const& spec, Lumadex::CuelistDirectory& directory)
    {
        auto* cuelist = new Lumadex::Cuelist();
        cuelist->options.flags = spec.options;
        cuelist->options.timecodeSource = Lumadex::LogicalNodeId(m_source.GetNodeId());
        cuelist->options.timecodeId = m_source.GetDeviceId();
        for (CueSpec const& c : spec.cues) {
            auto* cue = c.type == Lumadex::CueType_LINK ? new Lumadex::Cue(Lumadex::CueType_LINK, spec.cues[0].id)
                                                        : new Lumadex::Cue();
            cue->cuelistId = Lumadex::CuelistId(spec.id);
            cue->number = decimal(c.number, 0);
            cue->trigger.type = c.trigger;
            cue->trigger.data = Lumadex::TriggerUnion(c.data);
            if (c.deleted)
                cue->Attic();
            if (c.macro)
                cue->triggerMacros.push_back(new Lumadex::TriggerMacro(Lumadex::TriggerMacroType_PlayCd));
            if (c.midi != 0) {
                auto* const macro = new Lumadex::TriggerMacro(Lumadex::TriggerMacroType_MidiStringOutput);
                // The bytes from the number's high byte on; the count in the top bits.
                auto* const target = new Lumadex::MacroTargetItem(decimal(static_cast<std::uint16_t>(c.midi << 8), 0));
                target->data = 1u << 28;
                macro->AddTargetItem(*target);
                cue->triggerMacros.push_back(macro);
            }
            m_show->Store(CueArray, c.id, cue);
            cuelist->cues.m_list.push_back(Lumadex::ShowItemId(CueArray, c.id));
        }
        if (spec.edit)
            spec.edit(cuelist->options);
        m_show->Store(ListArray, spec.id, cuelist);
        directory.directory.m_list.push_back(Lumadex::ShowItemId(ListArray, spec.id));
    }
    cloud::HObject<ScriptedList> Playback(unsigned int list = 1)
    {
        cloud::HObject<ScriptedList> const playback(pb::Playback::FindOrCreate(ListArray, list, false));
        if (playback.IsValid())
            playback->Initialize(false);
        m_host.ClearSent();
        return playback;
    }
    // The list on the panel's GO key of master 0x1002, the console
    // surface's first; an empty handle when the surface is missing.
    pb::HSurface OnFirstMaster(cloud::HObject<ScriptedList> const& playback)
    {
        playback->UseGoKey(Lumadex::GetControlForFID(FID_PLAYBACK_GO));
        pb::HSurface const surface = m_host.Cloud().Console()->Surface(1);
        if (surface.IsValid())
            surface->SetPlayback(0, playback, false, false, false, false, false);
        return surface;
    }
    // The cue messages sent since the last look, as gos.
    std::vector<Go> Gos()
    {
        std::vector<Go> gos;
        for (SentPlay const& sent : m_host.Sent())
            if (sent.typeCode == GoCue_PlayMessage::TypeCode)
                gos.push_back(Go{sent.command, sent.previous, sent.cue, sent.fade, sent.flags});
        m_host.ClearSent();
        return gos;
    }
    std::vector<std::uint32_t> Commands()
    {
        std::vector<std::uint32_t> commands;
        for (SentPlay const& sent : m_host.Sent())
            commands.push_back(sent.command);
        m_host.ClearSent();
        return commands;
    }
    static int Run(pb::CListPlayback& playback, std::uint32_t command, pb::ControlData& data)
    {
        Lumadex::PlayBackTask task;
        task.command = static_cast<Lumadex::PlayBackCommand>(command);
        return playback.DoTask(Lumadex::ControlMapping(), task, data);
    }
    static int Run(pb::CListPlayback& playback, std::uint32_t command)
    {
        pb::ButtonControlData button(Lumadex::PlayBackControl_CLICK);
        return Run(playback, command, button);
    }
    // A frame as a synthesiser hands it to the cuelists.
    void Frame(int seconds) { pb::Timecode::CuelistSink().HandleTimecode(m_source, FrameAt(seconds)); }

    testsupport::ControlPlaybackHost m_host;
    std::optional<testsupport::CurrentShow> m_show;
    pb::Timecode::Id const m_source{7, VirtualDevice::Id(VirtualDevice::Timecode, 2)};
};

// Three gos through the list and a fourth that wraps to the first cue as a
// jump; each stamps the cue sequence 100 higher.
TEST_F(ListPlaybackTest, GosFireTheListInOrderAndTheWrapIsAJump)
{
    Show();
    auto const playback = Playback();
    ASSERT_TRUE(playback.IsValid());
    EXPECT_EQ(playback->NextCueId(), 10u);
    EXPECT_EQ(playback->CurrentCueId(), None);

    std::vector<std::uint32_t> sequences;
    std::vector<Go> gos;
    for (int i = 0; i < 4; ++i) {
        playback->Go(None, false, pb::CListPlayback::NoHandler);
        for (SentPlay const& sent : m_host.Sent())
            sequences.push_back(sent.sequence);
        std::vector<Go> const fired = Gos();
        gos.insert(gos.end(), fired.begin(), fired.end());
    }
    EXPECT_EQ(
        gos,
        (std::vector<Go>{
            {2, None, 10, 2000, 0x22}, {2, 10, 11, 2000, 0x22}, {2, 11, 12, 2000, 0x22}, {3, 12, 10, 2000, 0x22}}));
    EXPECT_EQ(sequences, (std::vector<std::uint32_t>{100, 200, 300, 400}));
    EXPECT_EQ(playback->CurrentCueId(), 10u);
}

// The panel's GO key of the list's master, through the console's dispatch:
// the list's first go leaves, the master's go is forced on its surface and
// the list is the latest playback.
TEST_F(ListPlaybackTest, ThePanelsGoKeyReachesTheListThroughTheDispatch)
{
    Show();
    auto const playback = Playback();
    ASSERT_TRUE(playback.IsValid());
    pb::HSurface const surface = OnFirstMaster(playback);
    ASSERT_TRUE(surface.IsValid());
    EXPECT_TRUE(pb::GutHandleMessage(FunctionalMessage(FID_PLAYBACK_GO, 0x1002)));
    EXPECT_EQ(Gos(), (std::vector<Go>{{2, None, 10, 2000, 0x22}}));
    EXPECT_EQ(surface->ForceGo(0), 1u);
    EXPECT_EQ(pb::CPlayback::LatestId(), playback->guid);
}

// What the go at the end of the list does under each option: a go, nothing,
// or a release that stands the list by on its first cue.
TEST_F(ListPlaybackTest, TheGoAtTheEndFollowsTheListsOptions)
{
    struct Case {
        unsigned int list;
        unsigned int options;
        std::vector<Go> last;
        std::vector<std::uint32_t> commands;
        std::uint32_t current;
    };
    std::vector<Case> const cases = {
        {1, 0x80, {{2, 12, 10, 2000, 0x22}}, {2}, 10}, {2, 0x400000, {}, {}, 12}, {3, 0x20000, {}, {7, 22}, None}};
    std::vector<ListSpec> lists;
    for (Case const& c : cases) {
        unsigned int const base = c.list * 10;
        lists.push_back({c.list, {{base, 1}, {base + 1, 2}, {base + 2, 3}}, c.options});
    }
    Show(lists);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.options);
        auto const playback = Playback(c.list);
        ASSERT_TRUE(playback.IsValid());
        for (int i = 0; i < 3; ++i)
            playback->Go(None, false, pb::CListPlayback::NoHandler);
        m_host.ClearSent();
        playback->Go(None, false, pb::CListPlayback::NoHandler);
        std::vector<std::uint32_t> commands;
        for (SentPlay const& sent : m_host.Sent())
            commands.push_back(sent.command);
        EXPECT_EQ(commands, c.commands);
        std::vector<Go> last;
        for (Go const& g : Gos())
            last.push_back(Go{g.command, g.previous == None ? None : g.previous - (c.list - 1) * 10,
                              g.cue - (c.list - 1) * 10, g.fade, g.flags});
        EXPECT_EQ(last, c.last);
        std::uint32_t const current = playback->CurrentCueId();
        EXPECT_EQ(current == None ? None : current - (c.list - 1) * 10, c.current);
    }
    auto const released = cloud::HObject<ScriptedList>(pb::Playback::Find(ListArray, 3));
    EXPECT_TRUE(testsupport::Eventually([&] { return released->NextCueId() == 30; }, 5000, 5));
}

// The list's first go as the engine reads it: after the 16-byte LAN header,
// the type and the go's own words (no previous cue, cue 10, a fade of 2000,
// flags 0x22), and command 2.
void ExpectFirstGo(std::vector<std::uint8_t> const& datagram)
{
    using Bytes = std::vector<std::uint8_t>;
    ASSERT_EQ(datagram.size(), 58u);
    EXPECT_EQ(Bytes(datagram.begin() + 16, datagram.begin() + 36),
              (Bytes{0xD7, 0x31, 0x01, 0xF5, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00,
                     0x00, 0x0A, 0x00, 0x00, 0x07, 0xD0, 0x00, 0x00, 0x00, 0x22}));
    EXPECT_EQ(Bytes(datagram.begin() + 46, datagram.begin() + 50), (Bytes{0x00, 0x00, 0x00, 0x02}));
}

// The key's go through the control path leaves as one datagram to the play
// group, which an engine's socket in the test's namespace reads byte for
// byte: previous cue, cue, fade, flags, the playback, command and sequence.
TEST_F(ListPlaybackTest, TheGoKeySendsOneDatagramToThePlayGroup)
{
    using Bytes = std::vector<std::uint8_t>;
    constexpr std::uint16_t port = testsupport::ConsoleCloud::CloudPort;
    Show();
    auto const playback = Playback();
    pb::CPlayback::SetPlayMessageTx(nullptr);
    testsupport::GroupSocket engine(ZubNet::Framework::MulticastBase(port) + PlayMessage::GroupOffset, port);
    playback->UseGoKey();
    for (int i = 0; i < 4; ++i) {
        pb::ButtonControlData button(Lumadex::PlayBackControl_CLICK, -1, 0x1002);
        EXPECT_EQ(playback->Control(button, nullptr), 6);
    }
    std::vector<Bytes> const datagrams = engine.Take(PlayMessage::MessageType, 4, 2000);
    ASSERT_EQ(datagrams.size(), 4u);
    ExpectFirstGo(datagrams[0]);
    struct Tail {
        std::uint8_t command;
        std::uint32_t sequence;
    };
    std::vector<Tail> const tails = {{2, 0x64}, {2, 0xC8}, {2, 0x12C}, {3, 0x190}};
    for (std::size_t i = 0; i < tails.size(); ++i) {
        Bytes const& datagram = datagrams[i];
        ASSERT_EQ(datagram.size(), 58u) << i;
        EXPECT_EQ(datagram[49], tails[i].command) << i;
        std::uint32_t const sequence =
            static_cast<std::uint32_t>(datagram[54]) << 24 | datagram[55] << 16 | datagram[56] << 8 | datagram[57];
        EXPECT_EQ(sequence, tails[i].sequence) << i;
    }
}

// A panel process's GO key as its local datagram, written by python3 to the
// console's "Critical" queue from a port the program table holds: the
// console's loop takes it whole and the dispatch goes the list on master
// 0x1002, whose first go the engine's socket reads; result 6 refreshes the
// master, forces its go and makes the list the latest playback.
TEST_F(ListPlaybackTest, APanelProcesssGoDatagramGoesTheListOnItsMaster)
{
    if (::access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "python3 is not installed";
    constexpr std::uint16_t port = testsupport::ConsoleCloud::CloudPort;
    testsupport::ScopedSharedMemoryPrefix const segments;
    Show();
    auto const playback = Playback();
    ASSERT_TRUE(playback.IsValid());
    pb::CPlayback::SetPlayMessageTx(nullptr);
    testsupport::GroupSocket engine(ZubNet::Framework::MulticastBase(port) + PlayMessage::GroupOffset, port);
    pb::HSurface const surface = OnFirstMaster(playback);
    ASSERT_TRUE(surface.IsValid());
    Gut::MessageQueue console(Critical, 1, L"console");

    testsupport::ChildProgram::Options options;
    options.arguments = {"-c", "import socket, struct, sys\n"
                               "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                               "s.bind(('127.0.0.1', 0))\n"
                               "print('port', s.getsockname()[1], flush=True)\n"
                               "to = int(sys.stdin.readline())\n"
                               "s.sendto(struct.pack('<III', 11, 391 << 16 | 0x1002, 0xFFFFFFFF), ('127.0.0.1', to))\n"
                               "print('sent', flush=True)\n"};
    testsupport::ChildProgram panel("/usr/bin/python3", options);
    ASSERT_TRUE(panel.StartError().empty()) << panel.StartError();
    ASSERT_TRUE(
        panel.AwaitLine([](std::string const& line) { return line.rfind("port ", 0) == 0; }, std::chrono::seconds(20)));
    auto const panelPort = static_cast<Net::HostPort>(std::stoul(panel.Lines().front().text.substr(5)));
    // The panel's entry, so that the queue takes its datagrams.
    Gut::MessageQueue::IdTablePtr entry;
    ASSERT_TRUE(entry.Initialize(L"panel", Server, 0, panelPort));
    ASSERT_TRUE(panel.Send(std::to_string(console.GetPort())));
    ASSERT_TRUE(panel.AwaitLine([](std::string const& line) { return line == "sent"; }, std::chrono::seconds(20)));

    Gut::Message message;
    ASSERT_TRUE(console.GetGutMessage(message, 5000));
    EXPECT_EQ(message.GetMID(), std::uint32_t{Gut::MID_FUNCTIONAL});
    EXPECT_EQ(message.GetData1(), std::uint32_t{FID_PLAYBACK_GO} << 16 | 0x1002);
    EXPECT_EQ(message.GetData2(), None);
    std::uint32_t const refresh = pb::RefreshNum();
    surface->SetRefresh(0, refresh + 1);
    EXPECT_TRUE(pb::GutHandleMessage(message));
    std::vector<std::vector<std::uint8_t>> const datagrams = engine.Take(PlayMessage::MessageType, 1, 2000);
    ASSERT_EQ(datagrams.size(), 1u);
    ExpectFirstGo(datagrams[0]);
    EXPECT_EQ(surface->Refresh(0), refresh);
    EXPECT_EQ(surface->ForceGo(0), 1u);
    EXPECT_EQ(pb::CPlayback::LatestId(), playback->guid);
}

// Idle with a standby that is not the first cue: the go is a jump from the
// cue before it; an empty list sends nothing for any command.
TEST_F(ListPlaybackTest, AStandbyPastTheFirstCueIsAJumpAndAnEmptyListSendsNothing)
{
    Show({{1, {{10, 1}, {11, 2}, {12, 3}}}, {2, {}}});
    auto const playback = Playback();
    playback->InternalSkipForward();
    EXPECT_EQ(Gos(), (std::vector<Go>{{1, 10, 11, 0, 0x22}}));
    EXPECT_EQ(playback->NextCueId(), 11u);
    playback->Go(None, false, pb::CListPlayback::NoHandler);
    EXPECT_EQ(Gos(), (std::vector<Go>{{3, 10, 11, 2000, 0x22}}));

    auto const empty = Playback(2);
    ASSERT_TRUE(empty.IsValid());
    EXPECT_EQ(empty->NextCueId(), None);
    empty->Go(None, false, pb::CListPlayback::NoHandler);
    empty->InternalSkipForward();
    empty->InternalSkipBack();
    empty->InternalBack(None, nullptr);
    EXPECT_EQ(empty->InternalRestart(), 0);
    EXPECT_TRUE(m_host.Sent().empty());
    EXPECT_EQ(empty->FeedbackCueId(0), None);
}

// Back wraps from the first cue to the last and steps over a link cue; skips
// while idle move the standby with a standby message, while running they go
// and go back at once.
TEST_F(ListPlaybackTest, BackAndSkipsMoveThePointerCue)
{
    Show({{1, {{10, 1}, {11, 2}, {12, 3, Lumadex::CueType_LINK}, {13, 4}}}});
    auto const playback = Playback();
    playback->InternalBack(None, nullptr);
    EXPECT_EQ(Gos(), (std::vector<Go>{{3, 13, 13, 0, 0x64}}));
    playback->InternalBack(1500, nullptr);
    // Cue 12 is a link: back goes one further.
    EXPECT_EQ(Gos(), (std::vector<Go>{{3, 11, 11, 1500, 0x65}}));
    EXPECT_EQ(playback->CurrentCueId(), 11u);

    // Running: skip forward is an immediate timed jump (past the link cue),
    // skip back a back in no time.
    playback->InternalSkipForward();
    EXPECT_EQ(Gos(), (std::vector<Go>{{3, 12, 13, 0, 0x21}}));
    playback->InternalSkipBack();
    EXPECT_EQ(Gos(), (std::vector<Go>{{3, 11, 11, 0, 0x65}}));

    playback->Release(0, false, 0);
    EXPECT_EQ(playback->CurrentCueId(), None);
    m_host.ClearSent();
    // Idle: the standby moves with a standby message, back and forward.
    playback->InternalSkipBack();
    EXPECT_EQ(Gos(), (std::vector<Go>{{1, None, 10, 0, 0x22}}));
    playback->InternalSkipForward();
    EXPECT_EQ(Gos(), (std::vector<Go>{{1, 10, 11, 0, 0x22}}));
    EXPECT_EQ(playback->NextCueId(), 11u);
}

// A deleted standby: the go fires the cue after it, or the one before it
// when it was the last.
TEST_F(ListPlaybackTest, AGoPassesADeletedStandby)
{
    constexpr auto Look = Lumadex::CueType_LOOK;
    constexpr auto Halt = Lumadex::TriggerType_Halt;
    Show(
        {{1, {{10, 1}, {11, 2, Look, Halt, 0, true}, {12, 3}}}, {2, {{20, 1}, {21, 2}, {22, 3, Look, Halt, 0, true}}}});
    auto const middle = Playback();
    middle->InternalSkipForward();
    EXPECT_EQ(middle->NextCueId(), 11u);
    Gos();
    middle->Go(None, false, pb::CListPlayback::NoHandler);
    EXPECT_EQ(Gos(), (std::vector<Go>{{3, 11, 12, 2000, 0x22}}));

    auto const last = Playback(2);
    last->InternalSkipBack();
    EXPECT_EQ(last->NextCueId(), 22u);
    Gos();
    last->Go(None, false, pb::CListPlayback::NoHandler);
    EXPECT_EQ(Gos(), (std::vector<Go>{{3, 20, 21, 2000, 0x22}}));
}

// A timed go steps over a link cue; an untimed one fires it.
TEST_F(ListPlaybackTest, ATimedGoStepsOverALinkCue)
{
    Show({{1, {{10, 1}, {11, 2, Lumadex::CueType_LINK}, {12, 3}}}});
    auto const playback = Playback();
    playback->Go(None, false, pb::CListPlayback::NoHandler);
    playback->Go(500, true, pb::CListPlayback::NoHandler);
    playback->Go(None, false, pb::CListPlayback::NoHandler);
    playback->Go(None, false, pb::CListPlayback::NoHandler);
    EXPECT_EQ(
        Gos(),
        (std::vector<Go>{
            {2, None, 10, 2000, 0x22}, {2, 10, 12, 500, 0x21}, {3, 12, 10, 2000, 0x22}, {2, 10, 11, 2000, 0x22}}));
}

// Halt while idle moves the standby back and sends nothing; the halt task
// while idle also sends the standby. Running: a pause in the release time;
// halted: the list's halted-halt action, here back; a go on a halted list
// resumes.
TEST_F(ListPlaybackTest, HaltPausesAndAppliesTheHaltedAction)
{
    Show();
    auto const playback = Playback();
    playback->Halt(nullptr, None, false, false);
    EXPECT_TRUE(m_host.Sent().empty());
    EXPECT_EQ(playback->NextCueId(), 12u);
    EXPECT_EQ(Run(*playback, 3), 0);
    EXPECT_EQ(Gos(), (std::vector<Go>{{1, None, 11, 0, 0x22}}));

    playback->Go(None, false, pb::CListPlayback::NoHandler);
    Gos();
    playback->Script(0x1 | 0x4000);
    playback->Halt(nullptr, None, false, false);
    std::vector<SentPlay> sent = m_host.Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].command, 15u);
    EXPECT_EQ(sent[0].fade, 2000u);

    m_host.ClearSent();
    playback->Script(0x1 | 0x10 | 0x4000);
    playback->Go(None, false, pb::CListPlayback::NoHandler);
    EXPECT_EQ(Commands(), std::vector<std::uint32_t>{16});
    playback->Halt(nullptr, None, false, false);
    EXPECT_EQ(Gos(), (std::vector<Go>{{3, 10, 10, 2000, 0x65}}));
    playback->Halt(nullptr, None, false, true);
    EXPECT_TRUE(m_host.Sent().empty());
}

// Goto by number and by the command line: a number not listed opens the
// command line on the Desktop; cue 0 releases.
TEST_F(ListPlaybackTest, GotoByNumberAndTheCommandLine)
{
    Show();
    auto const playback = Playback();
    {
        Lumadex::PlayBackTask task;
        task.command = Lumadex::PlayBackCommand_GOTO;
        task.data.push_back(new Lumadex::PlayBackDataValue(3u << 16));
        pb::ButtonControlData button(Lumadex::PlayBackControl_CLICK);
        EXPECT_EQ(playback->DoTask(Lumadex::ControlMapping(), task, button), 0);
    }
    EXPECT_EQ(Gos(), (std::vector<Go>{{3, None, 12, 2000, 0x23}}));

    pb::GotoButtonControlData listed(1000, 2u << 16);
    listed.m_masterId = 0x1002;
    EXPECT_EQ(Run(*playback, 6, listed), 2);
    EXPECT_EQ(Gos(), (std::vector<Go>{{3, 12, 11, 1000, 0x23}}));

    m_host.Cloud().Application().ClearQueue(Critical);
    pb::GotoButtonControlData missing(1000, 9u << 16);
    missing.m_masterId = 0x1002;
    EXPECT_EQ(Run(*playback, 6, missing), 0);
    EXPECT_TRUE(m_host.Sent().empty());
    auto const posts = m_host.Cloud().Application().Elsewhere();
    ASSERT_FALSE(posts.empty());
    EXPECT_EQ(posts.back().first.GetMID(), Gut::MID_FUNCTIONAL);
    EXPECT_EQ(posts.back().first.GetData1(), 0x01321002u);
    EXPECT_EQ(posts.back().first.GetData2(), None);
    EXPECT_EQ(posts.back().second, Desktop);

    pb::GotoButtonControlData release(0, 0);
    EXPECT_EQ(Run(*playback, 6, release), 1);
    // The release, then the deactivation of a playback that is not active.
    EXPECT_EQ(Commands(), (std::vector<std::uint32_t>{7, 22}));
    EXPECT_EQ(playback->CurrentCueId(), None);
}

// A go with a learn-timing handler tells the Desktop which cue fired and
// when, as two targetted events.
TEST_F(ListPlaybackTest, LearnTimingPostsTheCueAndTheTime)
{
    Show();
    auto const playback = Playback();
    std::size_t const before = m_host.Cloud().Application().Elsewhere().size();
    playback->Go(None, false, 0x21);
    auto const posts = m_host.Cloud().Application().Elsewhere();
    ASSERT_EQ(posts.size(), before + 2);
    EXPECT_EQ(posts[before].first.GetMID(), Gut::MID_TARGET_EVENT);
    EXPECT_EQ(posts[before].first.GetData1(), 0x00210004u);
    EXPECT_EQ(posts[before].first.GetData2(), 10u);
    EXPECT_EQ(posts[before].second, Desktop);
    EXPECT_EQ(posts[before + 1].first.GetData1(), 0x00210003u);
    // A timed go learns nothing.
    playback->Go(None, true, 0x21);
    EXPECT_EQ(m_host.Cloud().Application().Elsewhere().size(), before + 2);
}

// Taps 500 ms apart give 100 %; the third averages; a tap in the same
// millisecond and taps 1 ms apart neither divide by zero nor pass 2000 %; a
// list that is no chase ignores taps.
TEST_F(ListPlaybackTest, TapSyncSetsTheChaseRate)
{
    Show({{1, {{10, 1}, {11, 2}}, 0x100}, {2, {{20, 1}}}});
    auto const chase = Playback();
    pb::TapSyncButtonControlData tap(false, false, pb::CListPlayback::NoHandler, Os::TimeMs(0));
    auto const press = [&](Os::ClockMs after) {
        m_host.Clock().Advance(after);
        return Run(*chase, 47, tap);
    };
    EXPECT_EQ(press(0), 0);
    EXPECT_TRUE(tap.m_armed);
    press(500);
    EXPECT_EQ(chase->Rate(), 0x10000);
    press(1000);
    EXPECT_EQ(chase->Rate(), (0x10000 + 0x8000) / 2);
    std::int32_t const rate = chase->Rate();
    press(0);
    EXPECT_EQ(chase->Rate(), rate);
    tap.m_first = true;
    press(1);
    EXPECT_EQ(chase->Rate(), pb::CPositionalPlayback::MaxRate);

    auto const plain = Playback(2);
    pb::TapSyncButtonControlData other(true, false, pb::CListPlayback::NoHandler, Os::TimeMs(0));
    std::int32_t const plainRate = plain->Rate();
    m_host.Clock().Advance(500);
    Run(*plain, 47, other);
    EXPECT_EQ(plain->Rate(), plainRate);
}

// The feedback cue counts from the pointer cue; the feedback of no engine cue
// shows the standby.
TEST_F(ListPlaybackTest, TheFeedbackCueCountsFromThePointerCue)
{
    Show();
    auto const playback = Playback();
    EXPECT_EQ(playback->FeedbackCueId(0), 10u);
    EXPECT_EQ(playback->FeedbackCueId(2), 12u);
    EXPECT_EQ(playback->FeedbackCueId(3), None);
    ::PlaybackDataElement element(playback->guid);
    element.data.cue = 0xFFFF;
    int mask = 0;
    playback->pb::CListPlayback::FixupFeedback(element, mask);
    EXPECT_EQ(element.data.feedbackCue, 10u);
}

// Cues A, B, C at 10, 20 and 30 s: the frames of the table fire, jump and
// release as the time moves.
TEST_F(ListPlaybackTest, TimecodeFollowsTheFrames)
{
    auto const at = [](unsigned int id, std::uint16_t number, int seconds) {
        return CueSpec{id, number, Lumadex::CueType_LOOK, Lumadex::TriggerType_Timecode,
                       TimecodeWord(0, 0, seconds, 0)};
    };
    Show({{1, {at(10, 1, 10), at(11, 2, 20), at(12, 3, 30)}, 0x200000}, {2, {at(20, 1, 50)}, 0x200000}});
    auto const playback = Playback();
    struct Step {
        int seconds;
        std::vector<Go> gos;
        std::vector<std::uint32_t> others;
    };
    for (Step const& step :
         {Step{5, {}, {}}, Step{10, {{2, None, 10, 2000, 0x22}}, {}}, Step{25, {{2, 10, 11, 2000, 0x22}}, {}},
          Step{35, {{2, 11, 12, 2000, 0x22}}, {}}, Step{15, {{3, 12, 10, 2000, 0x22}}, {}}, Step{2, {}, {7, 22}}}) {
        SCOPED_TRACE(step.seconds);
        Frame(step.seconds);
        std::vector<SentPlay> const sent = m_host.Sent();
        std::vector<std::uint32_t> others;
        for (SentPlay const& s : sent)
            if (s.typeCode != GoCue_PlayMessage::TypeCode && s.playset == pb::ObjectId(playback->guid))
                others.push_back(s.command);
        EXPECT_EQ(Gos(), step.gos);
        EXPECT_EQ(others, step.others);
    }
    EXPECT_EQ(playback->CurrentCueId(), None);
    EXPECT_EQ(playback->NextCueId(), 10u);
    // The other list follows the same source; it had no playback until a
    // frame reached it.
    EXPECT_TRUE(pb::Playback::Find(ListArray, 2).IsValid());
}

// A synthesiser of the list's source on a time of the test's own, handing
// its frames to the cuelists as the node's does: the input frames it passes
// on fire the cue they reach, and once the input stops, the frames that
// bridge the dropout fire the next cue at its frame.
TEST_F(ListPlaybackTest, ASynthesisersFramesFireTheCuesAndSoDoesItsBridgeOfADropout)
{
    auto const at = [](unsigned int id, std::uint16_t number, int frames) {
        return CueSpec{id, number, Lumadex::CueType_LOOK, Lumadex::TriggerType_Timecode,
                       TimecodeWord(0, 0, frames / 25, frames % 25)};
    };
    Show({{1, {at(10, 1, 25), at(11, 2, 35)}, 0x200000}});
    auto const playback = Playback();
    ASSERT_TRUE(playback.IsValid());
    synthtest::VirtualTime time(5000000);
    pb::Timecode::Synth synth(m_source, {&time, &time, nullptr});
    struct Release {
        synthtest::VirtualTime& time;
        ~Release() { time.Release(); }
    } const release{time};
    Lumadex::TimecodeOptions options;
    options.type = Hardware::TimecodeTypeLtc;
    options.format = Hardware::TimecodeFormatEbu25;
    options.nFreeWheelFrames = 2;
    options.nRegenFrames = 30;
    synth.Configure(options);
    synth.Start();
    auto const settle = [&] {
        return time.WaitBlocked([&] { return synth.GetState() == pb::Timecode::Synth::Learn; });
    };
    auto const pass = [&](int ms) {
        for (int i = 0; i < ms; ++i) {
            time.Advance(1);
            ASSERT_TRUE(settle());
        }
    };
    ASSERT_TRUE(settle());

    // 00:00:00:20 to 00:00:01:02, 40 ms apart: two learned, the rest passed on.
    for (int index = 20; index <= 27; ++index) {
        SCOPED_TRACE(index);
        if (index > 20)
            pass(40);
        synth.Input(Os::TimeMs(static_cast<std::uint32_t>(time.Now())),
                    Hardware::Timecode::Frame(Hardware::Timecode::Index(index), 25.0));
        ASSERT_TRUE(settle());
        std::vector<Go> const fired = index == 25 ? std::vector<Go>{{2, None, 10, 2000, 0x22}} : std::vector<Go>{};
        EXPECT_EQ(Gos(), fired);
    }
    ASSERT_EQ(synth.GetState(), pb::Timecode::Synth::Watch);

    // The dropout: 44 ms on comes 00:00:01:03, then one frame each 40 ms.
    pass(44 + 40 * 6);
    EXPECT_EQ(synth.GetState(), pb::Timecode::Synth::Synthesis);
    EXPECT_TRUE(Gos().empty()) << "up to 00:00:01:09";
    pass(39);
    EXPECT_TRUE(Gos().empty());
    pass(1);
    EXPECT_EQ(Gos(), (std::vector<Go>{{2, 10, 11, 2000, 0x22}})) << "at 00:00:01:10";
    EXPECT_EQ(playback->CurrentCueId(), 11u);
}

TEST_F(ListPlaybackTest, TimecodeJumpsForwardStopsAtAManualCueAndCanBeKeptFromGoingBack)
{
    auto const at = [](unsigned int id, std::uint16_t number, int seconds) {
        return CueSpec{id, number, Lumadex::CueType_LOOK, Lumadex::TriggerType_Timecode,
                       TimecodeWord(0, 0, seconds, 0)};
    };
    Show({{1,
           {at(10, 1, 10),
            at(11, 2, 20),
            at(12, 3, 30),
            {13, 4, Lumadex::CueType_LOOK, Lumadex::TriggerType_Manual},
            at(14, 5, 40)},
           0x200000 | 0x4000}});
    auto const playback = Playback();
    Frame(10);
    Frame(35);
    EXPECT_EQ(Gos(), (std::vector<Go>{{2, None, 10, 2000, 0x22}, {3, 11, 12, 2000, 0x22}}));
    // The manual cue holds the search; nothing goes back either.
    Frame(45);
    Frame(15);
    Frame(2);
    EXPECT_TRUE(m_host.Sent().empty());
    EXPECT_EQ(playback->CurrentCueId(), 12u);
}

// Frames on the timecode thread, echoes applied on a receiving thread and
// the main loop's gos and backs at once: the playback's lock keeps the cue
// ids whole (the ThreadSanitizer build checks the rest).
TEST_F(ListPlaybackTest, FramesEchoesAndGosOnThreeThreads)
{
    auto const at = [](unsigned int id, std::uint16_t number, int seconds) {
        return CueSpec{id, number, Lumadex::CueType_LOOK, Lumadex::TriggerType_Timecode,
                       TimecodeWord(0, 0, seconds, 0)};
    };
    Show({{1, {at(10, 1, 10), at(11, 2, 20), at(12, 3, 30), {13, 4}}, 0x200000}});
    auto const playback = Playback();
    constexpr int Rounds = 300;
    std::thread frames([&] {
        for (int i = 0; i < Rounds; ++i)
            Frame((i * 7) % 40);
    });
    std::thread echoes([&] {
        for (int i = 0; i < Rounds; ++i) {
            GoCue_PlayMessage echo(playback->guid);
            echo.command = 2;
            echo.cueId = 10 + static_cast<std::uint32_t>(i % 4);
            echo.sequence_number = circ(static_cast<std::uint32_t>(i) * 100);
            playback->ProcessPlayMsg(echo);
        }
    });
    for (int i = 0; i < Rounds; ++i) {
        switch (i % 4) {
        case 0:
            playback->Go(None, false, pb::CListPlayback::NoHandler);
            break;
        case 1:
            playback->InternalBack(None, nullptr);
            break;
        case 2:
            playback->InternalSkipForward();
            break;
        default:
            playback->Halt(nullptr, None, false, true);
            break;
        }
    }
    frames.join();
    echoes.join();
    auto const listed = [](std::uint32_t cue) { return cue == None || (cue >= 10 && cue <= 13); };
    EXPECT_TRUE(listed(playback->CurrentCueId()));
    EXPECT_TRUE(listed(playback->NextCueId()));
    EXPECT_GT(m_host.Sent().size(), 0u);
}

TEST_F(ListPlaybackTest, TimecodeWithoutTheLibraryOrTheDirectoryFails)
{
    pb::Timecode::Frame const frame = FrameAt(1);
    testsupport::ScopedLogRecorder log("ListPlaybackTest");
    EXPECT_FALSE(pb::CListPlayback::HandleTimecode(m_source, frame));
    std::vector<std::string> const texts = log->Texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Cuelist directory not found"), texts.end());
}

TEST(ListPlaybackTimecodeTest, ALibraryNotRunningTakesNoFrame)
{
    testsupport::ScopedLogRecorder log("ListPlaybackTimecodeTest");
    pb::Timecode::Frame const frame = FrameAt(1);
    EXPECT_FALSE(pb::CListPlayback::HandleTimecode(pb::Timecode::Id(), frame));
    std::vector<std::string> const texts = log->Texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Playback not initialized"), texts.end());
}

// The command and cue of each cue message sent since the last look.
std::vector<std::pair<std::uint32_t, std::uint32_t>> Fired(std::vector<Go> const& gos)
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> fired;
    for (Go const& go : gos)
        fired.emplace_back(go.command, go.cue);
    return fired;
}

using FiredCues = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// OSC: a go without a number fires the standby and moves it on; with a
// number, a go to the cue after the running one and a jump elsewhere; a
// number not in the list is an error; the timed go has no time.
TEST_F(ListPlaybackTest, OscCommandsGoAndStandByOnTheCueTheyNumber)
{
    Show();
    auto const playback = Playback();
    ASSERT_TRUE(playback.IsValid());
    testsupport::ScopedLogRecorder log;
    ASSERT_TRUE(log.IsRegistered());
    playback->ProcessOscCommand(13, decimal::invalid);
    EXPECT_EQ(Fired(Gos()), (FiredCues{{2, 10}}));
    EXPECT_EQ(playback->NextCueId(), 11u) << "the standby moves on to cue 2";
    playback->ProcessOscCommand(13, decimal(2, 0));
    EXPECT_EQ(Fired(Gos()), (FiredCues{{2, 11}}));
    playback->ProcessOscCommand(13, decimal(1, 0));
    EXPECT_EQ(Fired(Gos()), (FiredCues{{3, 10}})) << "back to cue 1 is a jump";
    playback->ProcessOscCommand(13, decimal(2, 5000));
    EXPECT_TRUE(Gos().empty());
    EXPECT_EQ(log->Count(Os::Log::Error, "OSC specified a bogus cueNumber: 2.5"), 1u);
    playback->ProcessOscCommand(12, decimal(3, 0));
    std::vector<Go> const timed = Gos();
    ASSERT_EQ(timed.size(), 1u);
    EXPECT_EQ(timed[0].cue, 12u);
    EXPECT_EQ(timed[0].fade, 0u);
    EXPECT_EQ(timed[0].flags & 0x3, 0x1u) << "timed";
    // Standby on cue 1, then again on it: one standby message.
    playback->ProcessOscCommand(10, decimal(1, 0));
    playback->ProcessOscCommand(10, decimal(1, 0));
    EXPECT_EQ(Fired(Gos()), (FiredCues{{1, 10}}));
    EXPECT_EQ(playback->NextCueId(), 10u);
    // Halt, resume, release and an address a list does not obey.
    playback->ProcessOscCommand(14, decimal::invalid);
    playback->ProcessOscCommand(15, decimal::invalid);
    playback->ProcessOscCommand(6, decimal(1, 0));
    EXPECT_EQ(Commands(), (std::vector<std::uint32_t>{15, 16}));
}

// Show Control: a go needs a number and leaves the pointer on the fired
// cue; a standby naming the standby cue sends nothing; a list that ignores
// Show Control ignores every command.
TEST_F(ListPlaybackTest, MscCommandsNeedANumberAndTheListsConsent)
{
    Show({{1, {{10, 1}, {11, 2}, {12, 3}}}, {2, {{20, 1}}, 0x80000}});
    auto const playback = Playback();
    ASSERT_TRUE(playback.IsValid());
    playback->ProcessMscCommand(0x01, decimal::invalid);
    EXPECT_TRUE(Gos().empty());
    playback->ProcessMscCommand(0x01, decimal(2, 0));
    EXPECT_EQ(Fired(Gos()), (FiredCues{{3, 11}}));
    EXPECT_EQ(playback->NextCueId(), 11u);
    playback->ProcessMscCommand(0x04, decimal(3, 0));
    std::vector<Go> const timed = Gos();
    ASSERT_EQ(timed.size(), 1u);
    EXPECT_EQ(timed[0].fade, 0u);
    EXPECT_EQ(playback->NextCueId(), 12u);
    playback->ProcessMscCommand(0x11, decimal(3, 0));
    EXPECT_TRUE(Gos().empty()) << "cue 3 stands by already";
    playback->ProcessMscCommand(0x12, decimal(1, 0));
    EXPECT_EQ(Fired(Gos()), (FiredCues{{1, 10}}));
    playback->ProcessMscCommand(0x02, decimal::invalid);
    playback->ProcessMscCommand(0x03, decimal::invalid);
    playback->ProcessMscCommand(0x1D, decimal(1, 0));
    EXPECT_EQ(Commands(), (std::vector<std::uint32_t>{15, 16}));

    auto const ignoring = Playback(2);
    ASSERT_TRUE(ignoring.IsValid());
    for (unsigned int command : {0x01u, 0x02u, 0x03u, 0x04u, 0x05u, 0x0Bu, 0x11u, 0x12u})
        ignoring->ProcessMscCommand(command, decimal(1, 0));
    EXPECT_TRUE(m_host.Sent().empty());
}

// A page's activity capture holds all of a cuelist, its running cue
// included, except that an HTP list at fader 0 holds only its scales.
TEST_F(ListPlaybackTest, TheActivityCaptureLeavesAnHtpListAtZeroWithItsScales)
{
    Show({{1, {{10, 1}, {11, 2}}}, {2, {{20, 1}}, pb::CListPlayback::Htp}});
    struct Case {
        char const* what;
        unsigned int list;
        std::uint32_t fader;
        std::uint32_t flags;
        std::uint32_t intensity;
        std::uint32_t faderPos;
        std::uint32_t cue;
    };
    Case const cases[] = {
        {"an LTP list at 0", 1, 0, 0x3F, 0x8000, 0, 10},
        {"an LTP list up, on its second cue", 1, 0x4000, 0x3F, 0x8000, 0x4000, 11},
        {"an HTP list at 0", 2, 0, 0x1C, 0, 0, None},
        {"an HTP list up", 2, 0x4000, 0x3F, 0x8000, 0x4000, 20},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        auto const playback = Playback(c.list);
        ASSERT_TRUE(playback.IsValid());
        playback->Go(None, false, pb::CListPlayback::NoHandler);
        playback->SetIntensity(0x8000, true, false);
        playback->_InitFaderPos(c.fader);
        playback->SetRateScale(1.5f, true, false);
        playback->SetFxRateScale(0.5f, true, false);
        playback->SetFxSizeScale(2.0f, true, false);
        pb::CPlayback::ActivityRecord const record = playback->ActivityMacroPrefs();
        EXPECT_EQ(record.flags, c.flags);
        EXPECT_EQ(record.intensity, c.intensity);
        EXPECT_EQ(record.faderPos, c.faderPos);
        EXPECT_EQ(record.cue, c.cue);
        EXPECT_EQ(record.rateScale, 1.5f);
        EXPECT_EQ(record.fxRateScale, 0.5f);
        EXPECT_EQ(record.fxSizeScale, 2.0f);
    }
}

// Each go, back, halt, resume and release is announced to Show Control and
// OSC with the list's number; a list that is silent to Show Control still tells
// OSC.
TEST_F(ListPlaybackTest, OperationsAreAnnouncedToShowControlAndOsc)
{
    Show({{1, {{10, 1}, {11, 2}}}, {2, {{20, 1}}, 0x100000}});
    Announced announced;
    auto const playback = Playback();
    ASSERT_TRUE(playback.IsValid());
    playback->Go(None, false, pb::CListPlayback::NoHandler);
    playback->Go(0, true, pb::CListPlayback::NoHandler);
    // A timed back is a go, one in no time a timed go.
    playback->InternalBack(1500, nullptr);
    playback->InternalBack(0, nullptr);
    playback->InternalHalt(0);
    playback->Release(0, false, 0);
    EXPECT_EQ(announced.Msc(), (std::vector<Bytes>{{0x01, '1', 0x00, '0', 0x00},
                                                   {0x04, 0, 0, 0, 0, 0, '2', 0x00, '0', 0x00},
                                                   {0x01, '1', 0x00, '0', 0x00},
                                                   {0x04, 0, 0, 0, 0, 0, '2', 0x00, '0', 0x00},
                                                   {0x02, 0x00, '0', 0x00},
                                                   {0x0B, 0x00, '0', 0x00}}));
    EXPECT_EQ(announced.Osc(), (std::vector<std::string>{"13 0 1.000000", "12 0 2.000000", "13 0 1.000000",
                                                         "12 0 2.000000", "14 0 0.000000", "16 0 0.000000"}));

    auto const silent = Playback(2);
    ASSERT_TRUE(silent.IsValid());
    silent->Go(None, false, pb::CListPlayback::NoHandler);
    EXPECT_TRUE(announced.Msc().empty());
    EXPECT_EQ(announced.Osc(), (std::vector<std::string>{"13 0 1.000000"}));
}

// After the positional part the stream ends with the chase crossfade, the
// list, the running cue and the pointer cue; a copy reads them back.
TEST_F(ListPlaybackTest, TheReplicatedStateEndsWithTheCrossfadeTheListAndTheCues)
{
    Show({{12, {{30, 1}, {31, 2}}}});
    auto const playback = Playback(12);
    ASSERT_TRUE(playback.IsValid());
    playback->Go(None, false, pb::CListPlayback::NoHandler);
    playback->SetChaseXFade(0x8000, true, false);
    testsupport::ByteStream out;
    playback->Write(out);
    Bytes const& bytes = out.Bytes();
    ASSERT_GE(bytes.size(), 69u);
    // Latched; intensity, remember, fader sequence; cue sequence, the three
    // masters, modifiers and scales, the three flags; then the list's words.
    EXPECT_EQ(Bytes(bytes.end() - 69, bytes.end()),
              (Bytes{0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x64,
                     0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
                     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3F, 0x80, 0x00, 0x00,
                     0x3F, 0x80, 0x00, 0x00, 0x3F, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80,
                     0x00, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x1E, 0x00, 0x00, 0x00, 0x1E}));

    ScriptedList copy(nullptr, pb::GroupPlayback);
    testsupport::ByteStream in(bytes);
    copy.Read(in);
    EXPECT_TRUE(in.Rest().empty());
    EXPECT_EQ(copy.ChaseXFade(), 0x8000u);
    EXPECT_EQ(copy.ListId(), 12u);
    EXPECT_EQ(copy.CurrentCueId(), 30u);
    EXPECT_EQ(copy.NextCueId(), 30u);
    EXPECT_EQ(static_cast<std::uint32_t>(copy.CueSequence()), 0x64u);
}

// The echoes of another console's messages, one after another on one copy:
// each is taken only when its number is newer (across the counter's wrap
// too), and a taken one moves the cues and is announced; the unstamped
// resume and crossfade never are.
TEST_F(ListPlaybackTest, EchoesAreTakenOnlyWhenNewerAndAnnounced)
{
    Show();
    Announced announced;
    auto const playback = Playback();
    ASSERT_TRUE(playback.IsValid());
    struct Step {
        char const* name;
        std::uint32_t command;
        std::uint32_t sequence;
        std::uint32_t cue;
        std::uint32_t flags;
        std::uint32_t fade;
        bool taken;
        std::uint32_t current;
        std::uint32_t next;
        std::vector<Bytes> msc;
        std::vector<std::string> osc;
    };
    std::vector<Step> const steps = {
        {"go", 2, 0x64, 10, 0x22, 2000, true, 10, 10, {{0x01, '1', 0x00, '0', 0x00}}, {"13 0 1.000000"}},
        {"the same again", 2, 0x64, 10, 0x22, 2000, false, 10, 10, {}, {}},
        {"standby", 1, 0xC8, 11, 0x22, 0, true, 10, 11, {{0x12, '2', 0x00, '0', 0x00}}, {"11 0 2.000000"}},
        {"pause", 15, 0x12C, None, 0, 0, true, 10, 11, {{0x02, 0x00, '0', 0x00}}, {"14 0 0.000000"}},
        {"resume", 16, 0, None, 0, 0, false, 10, 11, {}, {}},
        {"chase crossfade", 20, 0, None, 0, 0, false, 10, 11, {}, {}},
        {"timed go in no time",
         2,
         0x190,
         11,
         0x21,
         0,
         true,
         11,
         11,
         {{0x04, 0, 0, 0, 0, 0, '2', 0x00, '0', 0x00}},
         {"12 0 2.000000"}},
        {"release", 7, 0x1F4, None, 0, 0, true, None, 11, {{0x0B, 0x00, '0', 0x00}}, {"16 0 0.000000"}},
        {"go half the counter on",
         2,
         0x80000000,
         11,
         0x22,
         2000,
         true,
         11,
         11,
         {{0x01, '2', 0x00, '0', 0x00}},
         {"13 0 2.000000"}},
        {"go before the wrap",
         2,
         0xFFFFFFF0,
         12,
         0x22,
         2000,
         true,
         12,
         12,
         {{0x01, '3', 0x00, '0', 0x00}},
         {"13 0 3.000000"}},
        {"go after the wrap", 2, 5, 10, 0x22, 2000, true, 10, 10, {{0x01, '1', 0x00, '0', 0x00}}, {"13 0 1.000000"}},
        {"late go from before the wrap", 2, 0xFFFFFFF0, 12, 0x22, 2000, false, 10, 10, {}, {}},
        {"go of a cue that cannot be read", 3, 0x64, 99, 0x22, 2000, true, 10, 10, {}, {}},
    };
    for (Step const& step : steps) {
        SCOPED_TRACE(step.name);
        std::uint32_t const before = playback->CueSequence();
        EXPECT_TRUE(playback->ProcessPlayMsg(
            *EchoOf(playback->guid, step.command, step.sequence, step.cue, step.flags, None, step.fade)));
        EXPECT_EQ(static_cast<std::uint32_t>(playback->CueSequence()), step.taken ? step.sequence : before);
        EXPECT_EQ(playback->CurrentCueId(), step.current);
        EXPECT_EQ(playback->NextCueId(), step.next);
        EXPECT_EQ(announced.Msc(), step.msc);
        EXPECT_EQ(announced.Osc(), step.osc);
    }
    EXPECT_TRUE(m_host.Sent().empty()) << "a copy sends nothing for an echo";

    // This console's own go comes back with the number it stamped.
    playback->Go(None, false, pb::CListPlayback::NoHandler);
    std::vector<SentPlay> const sent = m_host.Sent();
    ASSERT_EQ(sent.size(), 1u);
    announced.Msc();
    announced.Osc();
    EXPECT_FALSE(playback->HandlePMGoCue(
        static_cast<GoCue_PlayMessage const&>(*EchoOf(playback->guid, sent[0].command, sent[0].sequence, 12))));
    EXPECT_EQ(playback->CurrentCueId(), sent[0].cue);
    EXPECT_TRUE(announced.Msc().empty());
}

// A go echo runs the cue's macros when the cue was not running, or, for a
// jump from the cue to itself, when it was; never for a back that runs none;
// a chase's go is not announced.
TEST_F(ListPlaybackTest, AGoEchoRunsTheCuesMacrosOnlyWhereTheCueChanges)
{
    Show({{1, {{10, 1, Lumadex::CueType_LOOK, Lumadex::TriggerType_Halt, 0, false, true}, {11, 2}}},
          {2, {{20, 1}}, pb::CListPlayback::Chase}});
    Announced announced;
    auto const playback = Playback();
    ASSERT_TRUE(playback.IsValid());
    struct Step {
        char const* name;
        std::uint32_t command;
        std::uint32_t previous;
        std::uint32_t cue;
        std::uint32_t flags;
        bool runs;
    };
    std::vector<Step> const steps = {
        {"the first go", 2, None, 10, 0x22, true},
        {"a go of the running cue", 2, 10, 10, 0x22, false},
        {"a jump from the running cue to itself", 3, 10, 10, 0x22, true},
        {"away", 2, 10, 11, 0x22, false},
        {"a back that runs none", 3, 10, 10, 0x66, false},
        {"a jump to itself while another runs", 3, 10, 10, 0x22, false},
    };
    std::uint32_t sequence = 0;
    for (Step const& step : steps) {
        SCOPED_TRACE(step.name);
        sequence += 100;
        if (step.name == steps[5].name)
            playback->ProcessPlayMsg(*EchoOf(playback->guid, 2, sequence - 50, 11));
        playback->ProcessPlayMsg(*EchoOf(playback->guid, step.command, sequence, step.cue, step.flags, step.previous));
        Lumadex::CueId id;
        id.id = 10;
        EXPECT_EQ(playback->MacrosPending(id), step.runs);
        pb::CTaskList::ProcessLocal(Os::TimeMs(0));
        EXPECT_FALSE(playback->MacrosPending(id));
    }
    announced.Msc();
    announced.Osc();
    auto const chase = Playback(2);
    ASSERT_TRUE(chase.IsValid());
    chase->ProcessPlayMsg(*EchoOf(chase->guid, 2, 100, 20));
    EXPECT_EQ(chase->CurrentCueId(), 20u);
    EXPECT_TRUE(announced.Msc().empty());
    EXPECT_TRUE(announced.Osc().empty());
}

// The sync request is answered with the list's state: the cue sequence, the
// two cues, the flags and the intensity, or the fader in manual.
TEST_F(ListPlaybackTest, ASyncIsAnsweredWithTheListsState)
{
    Show();
    auto const playback = Playback();
    ASSERT_TRUE(playback.IsValid());
    playback->Go(None, false, pb::CListPlayback::NoHandler);
    playback->SetIntensity(0x8000, true, false);
    m_host.ClearSent();
    auto const answer = [&]() -> std::optional<SentPlay> {
        EXPECT_TRUE(playback->ProcessPlayMsg(*EchoOf(playback->guid, 17, 0)));
        for (SentPlay const& sent : m_host.Sent())
            if (sent.typeCode == SyncResponse_PlayMessage::TypeCode) {
                m_host.ClearSent();
                return sent;
            }
        return std::nullopt;
    };
    std::optional<SentPlay> const plain = answer();
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->command, 23u);
    EXPECT_EQ(plain->sequence, 100u);
    EXPECT_EQ(plain->current, 10u);
    EXPECT_EQ(plain->next, 10u);
    EXPECT_FALSE(plain->ipcb);
    EXPECT_FALSE(plain->manual);
    EXPECT_EQ(plain->level, 0x8000u);

    playback->GoManual(true, false, true);
    m_host.ClearSent();
    std::optional<SentPlay> const manual = answer();
    ASSERT_TRUE(manual);
    EXPECT_TRUE(manual->manual);
    EXPECT_TRUE(manual->invertDeltas);
    EXPECT_EQ(manual->level, playback->FaderPos());
}

// The crossfade wheel's low 8 bits are a signed step in raw units: what a
// step below 0 gives, the clamp at the top, and the list written back.
TEST_F(ListPlaybackTest, TheCrossfadeWheelStepsInRawUnitsWithinItsRange)
{
    Show();
    auto const playback = Playback();
    ASSERT_TRUE(playback.IsValid());
    struct Case {
        std::uint32_t start;
        std::int32_t delta;
        std::uint32_t result;
    };
    for (Case const& c : std::vector<Case>{{2, -3, 0},
                                           {2, 0xFD, 0},
                                           {3, -3, 0},
                                           {0x10000, 0x105, 0x10005},
                                           {0x10000, 0x80, 0xFF80},
                                           {0x63FFF0, 0x7F, 0x640000},
                                           {0x700000, -1, 0x640000}}) {
        SCOPED_TRACE(c.start);
        SCOPED_TRACE(c.delta);
        playback->SetChaseXFade(c.start, true, false);
        m_host.ClearSent();
        pb::DeltaControlData wheel(Lumadex::PlayBackControl_WHEEL1, c.delta);
        EXPECT_EQ(Run(*playback, 53, wheel), 0);
        EXPECT_EQ(playback->ChaseXFade(), c.result);
        EXPECT_EQ(playback->List()->options.chaseCrossfade, c.result);
        std::vector<testsupport::SentRate> const rates = m_host.Rates();
        ASSERT_EQ(rates.size(), 1u);
        EXPECT_EQ(rates[0].kind, 3u);
        EXPECT_EQ(rates[0].value, static_cast<std::int32_t>(c.result));
        std::vector<SentPlay> const sent = m_host.Sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].command, 20u);
        EXPECT_EQ(sent[0].rate, static_cast<std::int32_t>(c.result));
    }
}

// A new crossfade goes once to the other copies (279) and once to the
// engines (20); the copy that receives 279 takes it and sends nothing; the
// same value again sends nothing; the key's command sets it outright.
TEST_F(ListPlaybackTest, SetChaseXFadeReplicatesOnceAndACopyTakesItSilently)
{
    Show();
    auto const playback = Playback();
    ASSERT_TRUE(playback.IsValid());
    EXPECT_EQ(playback->ChaseXFade(), 0x10000u);
    playback->SetChaseXFade(0x10000, false, true);
    EXPECT_TRUE(m_host.Rates().empty());
    EXPECT_TRUE(m_host.Sent().empty());

    playback->SetChaseXFade(0x20000, false, true);
    std::vector<testsupport::SentRate> const rates = m_host.Rates();
    ASSERT_EQ(rates.size(), 1u);
    EXPECT_EQ(rates[0].playback, playback->guid);
    EXPECT_EQ(rates[0].body, (Bytes{0, 0, 0, 3, 0, 2, 0, 0, 0, 0, 0, 0, 0x3F, 0x80, 0, 0}));
    std::vector<SentPlay> const sent = m_host.Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].typeCode, Rate_PlayMessage::TypeCode);
    EXPECT_EQ(sent[0].command, 20u);
    EXPECT_EQ(sent[0].sequence, 0u);
    EXPECT_EQ(sent[0].rate, 0x20000);
    EXPECT_EQ(sent[0].rateId, 0xFFFFFFFFu);
    m_host.ClearSent();

    EXPECT_TRUE(playback->HandleMessage(cloud::HMessage<cloud::Message>(
        std::make_shared<pb::PlaybackRateMsg>(pb::PlaybackRateMsg::ChaseCrossfade, 0x30000, 0, 1.0f))));
    EXPECT_EQ(playback->ChaseXFade(), 0x30000u);
    EXPECT_TRUE(playback->HandleMessage(cloud::HMessage<cloud::Message>(
        std::make_shared<pb::PlaybackRateMsg>(pb::PlaybackRateMsg::Rate, 0x28000, 0, 1.0f))));
    EXPECT_EQ(playback->Rate(), 0x28000) << "the other kinds are the positional playback's";
    EXPECT_EQ(playback->ChaseXFade(), 0x30000u);
    EXPECT_TRUE(m_host.Sent().empty());
    EXPECT_TRUE(m_host.Rates().empty());

    pb::ValueControlData key(Lumadex::PlayBackControl_CLICK, 0x40000);
    EXPECT_EQ(Run(*playback, 21, key), 1);
    EXPECT_EQ(playback->ChaseXFade(), 0x40000u);
    EXPECT_EQ(m_host.Rates().size(), 1u);
}

void RatesOf(Lumadex::CuelistOptions& options)
{
    options.cuelistRate = 0x30000;
    options.chaseRate = 0x20000;
    options.cuelistEffect = 0x8000;
    options.cuelistEffectSize = 0x18000;
    options.chaseCrossfade = 0x4000;
}

// A rebind takes the chase rate of a chase and the list rate otherwise, the
// effect values and the crossfade, without a message; the restore of one
// master sends it only when it differs.
TEST_F(ListPlaybackTest, ARebindTakesTheChaseOrTheListRateByTheChaseBit)
{
    Show({{1, {{10, 1}}, pb::CListPlayback::Chase, &RatesOf}, {2, {{20, 1}}, 0, &RatesOf}});
    for (unsigned int list : {1u, 2u}) {
        SCOPED_TRACE(list);
        bool const chase = list == 1;
        auto const playback = Playback(list);
        ASSERT_TRUE(playback.IsValid());
        playback->OnRebind(false);
        EXPECT_EQ(playback->IsChase(), chase);
        EXPECT_EQ(playback->RateMultiplier(), chase ? 120 : 100);
        EXPECT_EQ(playback->Rate(), chase ? 0x20000 : 0x30000);
        EXPECT_EQ(playback->FxRate(), 0x8000);
        EXPECT_EQ(playback->FxSize(), 0x18000);
        EXPECT_EQ(playback->ChaseXFade(), 0x4000u);
        EXPECT_TRUE(m_host.Sent().empty());
        EXPECT_TRUE(m_host.Rates().empty());

        playback->RebindRate();
        playback->RebindFxRate();
        playback->RebindFxSize();
        playback->RebindXFade();
        EXPECT_TRUE(m_host.Sent().empty()) << "nothing differs";
        playback->SetRateMod(0x1000, true, false);
        playback->SetChaseXFade(0x5000, true, false);
        playback->RebindRate();
        playback->RebindXFade();
        EXPECT_EQ(playback->Rate(), chase ? 0x20000 : 0x30000);
        EXPECT_EQ(playback->RateMod(), 0);
        EXPECT_EQ(playback->ChaseXFade(), 0x4000u);
        std::vector<std::uint32_t> commands;
        for (SentPlay const& sent : m_host.Sent())
            commands.push_back(sent.command);
        EXPECT_EQ(commands, (std::vector<std::uint32_t>{8, 20}));
        m_host.ClearSent();
    }
}

// Writing back stores the effective value by the chase bit and only when it
// differs; storing everything at once leaves the masters with no modifier,
// so that a rebind then changes nothing.
TEST_F(ListPlaybackTest, WritingBackStoresTheListOnlyWhenItsValuesDiffer)
{
    Show({{1, {{10, 1}}, pb::CListPlayback::Chase, &RatesOf}, {2, {{20, 1}}, 0, &RatesOf}});
    auto const held = [](unsigned int list) {
        return Lumadex::Cuelist::parray->GetObject(list, throw_off).GetObject();
    };
    for (unsigned int list : {1u, 2u}) {
        SCOPED_TRACE(list);
        bool const chase = list == 1;
        auto const playback = Playback(list);
        ASSERT_TRUE(playback.IsValid());
        playback->OnRebind(false);
        Comm::Object const* const before = held(list);
        playback->UpdateSourceRate();
        playback->UpdateSourceFxRate();
        playback->UpdateSourceFxSize();
        playback->UpdateSourceXFade();
        playback->UpdateSourceOptions();
        EXPECT_EQ(held(list), before) << "the values agree: nothing is written";

        playback->SetRateMod(0x1000, true, false);
        playback->UpdateSourceRate();
        Lumadex::CuelistOptions const* options = &playback->List()->options;
        EXPECT_EQ(chase ? options->chaseRate : options->cuelistRate, chase ? 0x21000u : 0x31000u);
        EXPECT_EQ(chase ? options->cuelistRate : options->chaseRate, chase ? 0x30000u : 0x20000u);
        EXPECT_EQ(playback->Rate(), chase ? 0x21000 : 0x31000);
        EXPECT_EQ(playback->RateMod(), 0);

        playback->SetFxRateMod(0x100, true, false);
        playback->SetFxSizeMod(-0x100, true, false);
        playback->SetChaseXFade(0x6000, true, false);
        playback->UpdateSourceOptions();
        options = &playback->List()->options;
        EXPECT_EQ(options->cuelistEffect, 0x8100u);
        EXPECT_EQ(options->cuelistEffectSize, 0x17F00u);
        EXPECT_EQ(options->chaseCrossfade, 0x6000u);
        EXPECT_EQ(playback->FxRateMod(), 0);
        EXPECT_EQ(playback->FxSizeMod(), 0);
        m_host.ClearSent();
        playback->RebindRate();
        playback->RebindFxRate();
        playback->RebindFxSize();
        playback->RebindXFade();
        EXPECT_TRUE(m_host.Sent().empty()) << "the stored list is the reference now";
    }
}

// A write the show refuses leaves the playback's value and logs a Warning
// that names the list.
TEST_F(ListPlaybackTest, ARefusedWriteBackIsAWarningNamingTheList)
{
    Show();
    auto const playback = Playback();
    ASSERT_TRUE(playback.IsValid());
    testsupport::ScopedLogRecorder log("ListPlaybackTest");
    m_show->Database().refuseCommits = true;
    playback->SetChaseXFade(0x9000, true, false);
    playback->UpdateSourceXFade();
    EXPECT_EQ(playback->ChaseXFade(), 0x9000u);
    EXPECT_EQ(playback->List()->options.chaseCrossfade, 0x10000u);
    EXPECT_EQ(log->Count(Os::Log::Warning, "Cuelist 1: the chase crossfade could not be written back"), 1u);
    playback->SetRateMod(0x100, true, false);
    playback->UpdateSourceRate();
    EXPECT_EQ(log->Count(Os::Log::Warning, "Cuelist 1: the rate could not be written back"), 1u);
    m_show->Database().refuseCommits = false;
}

// Echoes on two receiving threads through the play pipe, the delivery
// thread's crossfades and rates, and the main loop's gos and wheel steps
// on one list: the lock keeps the cues and the crossfade whole (the
// ThreadSanitizer build checks the rest).
TEST_F(ListPlaybackTest, EchoesOnReceivingThreadsMeetGosAndReplicatedCrossfades)
{
    Show({{1, {{10, 1}, {11, 2}, {12, 3}, {13, 4}}, pb::CListPlayback::Chase}});
    auto const playback = Playback();
    ASSERT_TRUE(playback.IsValid());
    constexpr std::uint32_t Rounds = 200;
    pb::PlayPipe pipe;
    Gut::Guid const sender(19, 2, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 4, 4, 4}));
    std::vector<Bytes> bodies[2];
    for (std::uint32_t t = 0; t < 2; ++t)
        for (std::uint32_t i = 0; i < Rounds; ++i) {
            std::uint32_t const command = i % 5 == 4 ? 7 : 1 + (i + t) % 3;
            auto const echo = EchoOf(playback->guid, command, 1000 + i * 200 + t * 100, 10 + (i + t) % 4);
            testsupport::ByteStream out;
            xtti::save_object(out, echo.get(), echo->GetTypeCode_private(), PlayMessage::TypeCode);
            bodies[t].push_back(out.Bytes());
        }
    auto const receive = [&](std::uint32_t t) {
        for (Bytes const& body : bodies[t]) {
            testsupport::MessageStream stream(body);
            pipe.HandleMessage(stream, sender);
        }
    };
    std::thread a(receive, 0);
    std::thread b(receive, 1);
    std::thread delivery([&] {
        for (std::uint32_t i = 0; i < Rounds; ++i) {
            auto const kind = i % 2 == 0 ? pb::PlaybackRateMsg::ChaseCrossfade : pb::PlaybackRateMsg::Rate;
            playback->HandleMessage(cloud::HMessage<cloud::Message>(
                std::make_shared<pb::PlaybackRateMsg>(kind, static_cast<std::int32_t>(i * 0x100), 0, 1.0f)));
        }
    });
    for (std::uint32_t i = 0; i < Rounds; ++i) {
        if (i % 2 == 0) {
            playback->Go(None, false, pb::CListPlayback::NoHandler);
        } else {
            pb::DeltaControlData wheel(Lumadex::PlayBackControl_WHEEL1, static_cast<std::int32_t>(i % 7) - 3);
            playback->HandleChaseXFadeDelta(wheel);
        }
    }
    a.join();
    b.join();
    delivery.join();
    auto const listed = [](std::uint32_t cue) { return cue == None || (cue >= 10 && cue <= 13); };
    EXPECT_TRUE(listed(playback->CurrentCueId()));
    EXPECT_TRUE(listed(playback->NextCueId()));
    EXPECT_LE(playback->ChaseXFade(), pb::CListPlayback::MaxChaseXFade);
    EXPECT_EQ(pipe.Delivered(), 2 * Rounds);
}

// Show Control and OSC commands on their own threads, the main loop's
// gos, backs, asserts and skips, and the task list's passes firing the
// cues' macros, all at once: the playback's lock keeps the cue ids and the
// pending macros whole (the ThreadSanitizer build checks the rest), each
// fired macro sends its cue's byte, and after the last pass none is pending.
TEST_F(ListPlaybackTest, CommandsOnTheirThreadsMeetGosAndTheTaskListsMacros)
{
    auto const midi = [](unsigned int id, std::uint16_t number, unsigned char byte) {
        CueSpec cue{id, number};
        cue.midi = byte;
        return cue;
    };
    Show({{1, {midi(10, 1, 0xC1), midi(11, 2, 0xC2), midi(12, 3, 0xC3)}}});
    Announced announced;
    static qor::checked_mutex sentLock;
    static std::vector<unsigned char> sent GUT_GUARDED_BY(sentLock);
    {
        qor::checked_lock hold(sentLock);
        sent.clear();
    }
    pb::ShowControl().midiSendRaw = [](unsigned char const* data, unsigned int length) {
        qor::checked_lock hold(sentLock);
        sent.insert(sent.end(), data, data + length);
        return true;
    };
    auto const playback = Playback();
    ASSERT_TRUE(playback.IsValid());
    playback->Script(0x4000, 0);
    Lumadex::PlayBackTask asking;
    asking.AddDataItem(*new Lumadex::PlayBackDataFlags(Lumadex::PlayBackFlag_TRIGGER_CUELIST_MACRO));
    constexpr int Rounds = 300;
    std::thread msc([&] {
        constexpr unsigned int codes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x0B, 0x11, 0x12};
        for (int i = 0; i < Rounds; ++i)
            playback->ProcessMscCommand(codes[i % 8], decimal(static_cast<std::uint16_t>(1 + i % 3), 0));
    });
    std::thread osc([&] {
        constexpr unsigned int rows[] = {13, 12, 14, 15, 10, 11, 16, 3};
        for (int i = 0; i < Rounds; ++i)
            playback->ProcessOscCommand(rows[i % 8], i % 4 == 0 ? decimal::invalid
                                                                : decimal(static_cast<std::uint16_t>(1 + i % 3), 0));
    });
    std::atomic<bool> done{false};
    std::thread tasks([&] {
        for (int pass = 0; pass < 1000000 && !done.load(); ++pass) {
            pb::CTaskList::ProcessLocal(Os::TimeMs(0));
            std::this_thread::yield();
        }
    });
    std::function<void()> const mainLoop[] = {
        [&] { playback->Go(None, false, pb::CListPlayback::NoHandler); },
        [&] { playback->HandleBack(asking, 0); },
        [&] { playback->Assert(None); },
        [&] { playback->InternalSkipForward(); },
    };
    for (int i = 0; i < Rounds; ++i)
        mainLoop[i % 4]();
    msc.join();
    osc.join();
    done.store(true);
    tasks.join();
    pb::CTaskList::ProcessLocal(Os::TimeMs(0));
    for (unsigned int id : {10u, 11u, 12u}) {
        Lumadex::CueId cue;
        cue.id = id;
        EXPECT_FALSE(playback->MacrosPending(cue)) << id;
    }
    auto const listed = [](std::uint32_t cue) { return cue == None || (cue >= 10 && cue <= 12); };
    EXPECT_TRUE(listed(playback->CurrentCueId()));
    EXPECT_TRUE(listed(playback->NextCueId()));
    qor::checked_lock hold(sentLock);
    EXPECT_FALSE(sent.empty());
    for (unsigned char byte : sent)
        EXPECT_TRUE(byte >= 0xC1 && byte <= 0xC3) << static_cast<int>(byte);
    EXPECT_FALSE(announced.Msc().empty());
    EXPECT_FALSE(announced.Osc().empty());
}

} // namespace
