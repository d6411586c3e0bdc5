#pragma once

// The MIDI controller's tests share one rig: the port pair as raw MIDI nodes
// on pseudo-terminals under the application's root prefix, the desk
// settings naming them, a show with this console's logical node, an I/O box
// and the cuelist, scene and page directories, and python3-mido as the peer
// that builds the bytes the port reads and reads the bytes it writes.

#include "playback/vantor/midi/midicontroller.h"

#include "lightinglayer/lumadex/basics/lumadex_public_directory.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/programming/midimapper/lumadex_midi_mapper.h"
#include "lightinglayer/lumadex/show/lumadex_desk_settings.h"
#include "system/messaging/message_handler.h"
#include "system/messaging/message_types.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/hardware/PseudoTerminal.h"
#include "testsupport/hardware/TableSequencer.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/lumadex/FakeTriggerServices.h"
#include "testsupport/lumadex/ShowItems.h"
#include "testsupport/system/ChildProgram.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/TestApplication.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace miditest {

using Bytes = std::vector<unsigned char>;

// python3-mido on a line protocol (mido_peer.py).
class MidoPeer {
public:
    MidoPeer() : m_program("/usr/bin/python3", {{GUT_MIDO_PEER}, {}, ""})
    {
        m_ready = m_program.StartError().empty() && NextText() == "ready";
    }
    bool Ready() const { return m_ready; }

    // The bytes of a message as mido writes it ("note_on channel=0 note=60 velocity=0").
    Bytes Encode(std::string const& message)
    {
        m_program.Send("encode " + message);
        std::string const line = NextText();
        Bytes bytes;
        if (line.rfind("bytes ", 0) != 0) {
            ADD_FAILURE() << "mido: " << line;
            return bytes;
        }
        std::istringstream in(line.substr(6));
        unsigned int byte = 0;
        while (in >> std::hex >> byte)
            bytes.push_back(static_cast<unsigned char>(byte));
        return bytes;
    }

    // The messages mido reads in the bytes, as it writes them.
    std::vector<std::string> Decode(Bytes const& bytes)
    {
        std::string hex;
        for (unsigned char b : bytes) {
            char text[4];
            std::snprintf(text, sizeof text, "%02X ", b);
            hex += text;
        }
        m_program.Send("decode " + hex);
        std::vector<std::string> messages;
        for (int i = 0; i < 1000; ++i) {
            std::string const line = NextText();
            if (line.rfind("message ", 0) != 0)
                break;
            messages.push_back(line.substr(8));
        }
        return messages;
    }

private:
    // The peer's next line, or "(no answer)" after 10 s.
    std::string NextText()
    {
        auto const found = m_program.AwaitLineFrom(
            m_next, [](testsupport::ChildProgram::Line const&) { return true; }, std::chrono::seconds(10));
        if (!found)
            return "(no answer)";
        m_next = found->index + 1;
        return found->line.text;
    }

    testsupport::ChildProgram m_program;
    std::size_t m_next = 0;
    bool m_ready = false;
};

// A local message as the tests compare them.
struct Post {
    std::uint32_t id;
    std::uint32_t data1;
    std::uint32_t data2;
    bool operator==(Post const&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, Post const& p)
{
    return out << "(" << p.id << ", 0x" << std::hex << p.data1 << ", 0x" << p.data2 << std::dec << ")";
}

inline decimal Number(unsigned int whole, unsigned int fraction = 0)
{
    return decimal(static_cast<std::uint16_t>(whole), static_cast<std::uint16_t>(fraction));
}

class MidiRig : public ::testing::Test {
protected:
    static constexpr unsigned int ConsoleNode = 1;
    static constexpr unsigned int IOBoxNode = 2;
    static constexpr unsigned int CuelistArray = 2, SceneArray = 5, PageArray = 6;
    // Cuelist 3 is item 7, scene 3 item 4, page 4 item 2.
    static constexpr unsigned int Cuelist3 = 7, Scene3 = 4, Page4 = 2;
    // Channel 0 playback keys, 1 comment macros, 2 wheels, 3 unassigned.
    static constexpr unsigned char KeyChannel = 0, MacroChannel = 1, WheelChannel = 2;

    MidiRig()
    {
        ::mkdir((m_app.Dir() / "dev").c_str(), 0755);
        m_sequencer.SetDevices({"Desk In", "Desk Out"});
        Hardware::Midi::SetSequencer(&m_sequencer);
        Plug(m_in, 0);
        Plug(m_out, 1);
        m_services.SetPlatform(true);

        Comm::ObjectRef<Lumadex::DeskSettings> settings = Lumadex::DeskSettings::Get();
        settings->m_midiInName = L"Desk In";
        settings->m_midiOutName = L"Desk Out";
        EXPECT_TRUE(Lumadex::DeskSettings::Set(settings));

        auto* console = new Lumadex::ConsoleClient(1);
        Lumadex::MidiMapper& mapper = console->midiMapper;
        mapper.SetMidiChannelType(KeyChannel, Lumadex::MidiChannelType_ConsolePlaybacks);
        mapper.SetMidiChannelType(MacroChannel, Lumadex::MidiChannelType_CommentMacros);
        mapper.SetMidiChannelType(WheelChannel, Lumadex::MidiChannelType_Wheels);
        console->midiOptions.mscInEnabled = true;
        console->midiOptions.notesInEnabled = true;
        m_show.Store(Lumadex::LogicalNodeArray::ArrayId, ConsoleNode, console);
        auto* box = new Lumadex::IOBox(2);
        box->midiOptions.notesInEnabled = true;
        m_show.Store(Lumadex::LogicalNodeArray::ArrayId, IOBoxNode, box);

        Directory(0, CuelistArray, Cuelist3, Number(3), L"Cuelists");
        Directory(7, SceneArray, Scene3, Number(3), L"Scenes");
        Directory(10, PageArray, Page4, Number(4), L"Pages");
        m_show.Open();
        EXPECT_TRUE(Nodes().SetMyNodeId(Lumadex::LogicalNodeId(ConsoleNode)));
        Lumadex::PublicDirectory::parray = m_show.Array(1);
        // The monitor's first notice, before there is a controller to hear it.
        RouteAll();
    }

    ~MidiRig() override
    {
        m_controller.reset();
        Lumadex::PublicDirectory::parray = Comm::ArrayRef();
        Hardware::Midi::SetSequencer(nullptr);
    }

    static Lumadex::LogicalNodeArray& Nodes() { return *Lumadex::LogicalNodeArray::GetArray(); }

    // The controller, made and started; the options of the console node
    // switch note and Show Control input on.
    pb::MidiController& Start()
    {
        m_controller = std::make_unique<pb::MidiController>();
        pb::MidiController* const controller = m_controller.get();
        QObject::connect(
            controller, &Hardware::Timecode::Device::frameRead, controller,
            [this, controller](Hardware::Timecode::Device::Id const& id, Hardware::Timecode::Frame const& frame) {
                EXPECT_EQ(id.device, controller);
                EXPECT_EQ(id.index, 0u);
                qor::checked_lock hold(m_framesLock);
                m_frames.push_back(frame.toString());
            },
            Qt::DirectConnection);
        EXPECT_TRUE(m_controller->Initialize());
        return *m_controller;
    }

    // The console node's record changed by `change`, and the change told.
    void ChangeConsole(std::function<void(Lumadex::ConsoleClient&)> const& change)
    {
        auto const* own = dynamic_cast<Lumadex::ConsoleClient const*>(Nodes().GetMyNode().get());
        ASSERT_NE(own, nullptr);
        auto* changed = new Lumadex::ConsoleClient(*own);
        Lumadex::LogicalNodeRef const ref(changed);
        changed->SetSequence(own->GetSequence());
        changed->SetVersion(own->GetVersion());
        change(*changed);
        Lumadex::MidiOptions const options = changed->midiOptions;
        bool const remote = changed->remoteOptions.enabled;
        ASSERT_TRUE(Nodes().UpdateMyNode(ref));
        // The monitor tells of the change once the array has merged it.
        auto const merged = [&] {
            auto const* now = dynamic_cast<Lumadex::ConsoleClient const*>(Nodes().GetMyNode().get());
            return now && now->midiOptions == options && now->remoteOptions.enabled == remote;
        };
        auto const limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!merged() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_TRUE(merged());
        RouteAll();
    }

    // Delivers the targeted messages waiting in the loop (the node
    // monitor's notices) and drops the rest.
    void RouteAll()
    {
        std::vector<Gut::Message> const pending = m_app.Pending();
        m_app.ClearQueue(Self);
        for (Gut::Message const& m : pending)
            if (m.GetMID() == Gut::MID_TARGET_EVENT)
                if (Gut::MessageHandler* handler = Gut::TargettedMessage::GetHandler(m))
                    handler->HandleMessage(m);
    }

    // Bytes for the port to read.
    void Feed(Bytes const& bytes) { ASSERT_TRUE(m_in.Receive(bytes)); }

    // Everything fed before has been handled once the port's thread has
    // passed a system-exclusive message of its own after it: real-time, to
    // device 126, which no test addresses.
    void Barrier()
    {
        std::string const marker = "Received Valid Realtime Midi SysEx [Device=126]";
        std::size_t const before = m_log->Count(Os::Log::Information, marker);
        Feed({0xF0, 0x7F, 0x7E, 0x7F, 0x7F, 0xF7});
        auto const limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (m_log->Count(Os::Log::Information, marker) <= before && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_GT(m_log->Count(Os::Log::Information, marker), before) << "the port read nothing";
    }

    // The controller's local messages waiting in the loop, in order.
    std::vector<Post> Posts() const
    {
        std::vector<Post> posts;
        for (Gut::Message const& m : m_app.Pending()) {
            std::uint32_t const id = m.GetMID();
            bool const mine =
                id == Gut::MID_PROCESS_MSC_LIST_COMMAND || id == Gut::MID_PROCESS_MSC_SCENE_COMMAND ||
                id == Gut::MID_FUNCTIONAL ||
                (id >= Gut::MID_PROCESS_MIDI_NOTE_ON_COMMAND && id <= Gut::MID_PROCESS_MIDI_FADER_COMMAND);
            if (mine)
                posts.push_back({id, m.GetData1(), m.GetData2()});
        }
        return posts;
    }
    void ClearPosts() { m_app.ClearQueue(Self); }

    std::vector<std::string> Frames()
    {
        qor::checked_lock hold(m_framesLock);
        return m_frames;
    }
    void ClearFrames()
    {
        qor::checked_lock hold(m_framesLock);
        m_frames.clear();
    }

    std::size_t LogCount(Os::Log::Severity severity, std::string const& text) const
    {
        return m_log->Count(severity, text);
    }
    // Lines that start with the text.
    std::vector<testsupport::LogRecord> LogsStarting(std::string const& text) const
    {
        std::vector<testsupport::LogRecord> found;
        for (testsupport::LogRecord const& r : m_log->Records())
            if (r.text.rfind(text, 0) == 0)
                found.push_back(r);
        return found;
    }

    testsupport::TestApplication m_app{L"console"};
    testsupport::TableSequencer m_sequencer;
    testsupport::PseudoTerminal m_in;
    testsupport::PseudoTerminal m_out;
    testsupport::FakeTriggerServices m_services;
    testsupport::CurrentShow m_show{{1, CuelistArray, SceneArray, PageArray}, {Lumadex::LogicalNodeArray::GetSchema()}};
    testsupport::ScopedNoFloodControl const m_noFlood;
    testsupport::ScopedLogRecorder m_log{"MidiRig"};
    qor::checked_mutex m_framesLock;
    std::vector<std::string> m_frames GUT_GUARDED_BY(m_framesLock);
    std::unique_ptr<pb::MidiController> m_controller;

private:
    void Plug(testsupport::PseudoTerminal& pty, int index)
    {
        termios raw = pty.Settings();
        cfmakeraw(&raw);
        pty.SetSettings(raw);
        std::string const node = m_app.Dir() / (index ? "dev/midi" + std::to_string(index) : std::string("dev/midi"));
        EXPECT_EQ(::symlink(pty.SlavePath().c_str(), node.c_str()), 0);
    }

    // Directory `index` of array 1 over the content array, with one item
    // filed under the number.
    void Directory(unsigned int index, unsigned int content, unsigned int item, decimal number, wchar_t const* name)
    {
        auto* directory = new testsupport::TestDirectory(content, index, name);
        directory->directory.m_list.push_back(Lumadex::ShowItemId(content, item));
        directory->directory.SetDatabaseContext(m_show.Database());
        m_show.Store(1, index, directory);
        m_show.Store(content, item, new testsupport::TestItem(content, Lumadex::DirectoryId(1, index), number));
    }
};

} // namespace miditest
