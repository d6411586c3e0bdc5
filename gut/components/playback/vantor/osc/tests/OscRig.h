#pragma once

// The OSC controller's tests share one rig: the console host recording the
// posts, a show with this console's logical node (a MIDI channel of playback
// keys and one of comment macros), the cuelist, scene and page directories,
// the controller itself, and packets built here or by liblo's oscsend.

#include "playback/vantor/osc/osccontroller.h"

#include "lightinglayer/lumadex/basics/lumadex_public_directory.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/programming/midimapper/lumadex_midi_mapper.h"
#include "system/messaging/message_handler.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/lumadex/ShowItems.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"
#include "testsupport/vantor/ConsoleHost.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace osctest {

using testsupport::HostPost;

// A socket of the type bound to the loopback port (0: any), or -1.
inline int BindLoopback(int type, Net::HostPort port)
{
    int const fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

inline Net::HostPort PortOf(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// A port of loopback that nothing holds at the moment.
inline Net::HostPort FreeLoopbackPort(int type = SOCK_DGRAM)
{
    int const fd = BindLoopback(type, 0);
    EXPECT_GE(fd, 0);
    Net::HostPort const port = fd >= 0 ? PortOf(fd) : 0;
    if (fd >= 0)
        ::close(fd);
    return port;
}

// A loopback port that neither a UDP nor a TCP socket holds at the moment:
// the controller's input takes the same number for both. Ports come from the
// ephemeral range, where any test's outgoing connection may take the TCP
// one, so the UDP port is held while its TCP twin is tried.
inline Net::HostPort FreeInputPort()
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        int const udp = BindLoopback(SOCK_DGRAM, 0);
        if (udp < 0)
            continue;
        Net::HostPort const port = PortOf(udp);
        int const tcp = BindLoopback(SOCK_STREAM, port);
        ::close(udp);
        if (tcp >= 0) {
            ::close(tcp);
            return port;
        }
    }
    ADD_FAILURE() << "no loopback port free for both UDP and TCP in 50 tries";
    return 0;
}

// One OSC argument of a packet built by the tests.
struct Arg {
    char tag;
    std::int64_t i = 0;
    double f = 0;
    std::string s;
};
inline Arg I(std::int32_t v)
{
    return {'i', v, 0, {}};
}
inline Arg F(float v)
{
    return {'f', 0, v, {}};
}
inline Arg S(std::string v)
{
    return {'s', 0, 0, std::move(v)};
}
inline Arg T()
{
    return {'T', 0, 0, {}};
}
inline Arg Blob(std::string v)
{
    return {'b', 0, 0, std::move(v)};
}

inline void PadTo4(std::string& out)
{
    while (out.size() % 4)
        out.push_back('\0');
}

inline void Word(std::string& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>(v >> shift & 0xFF));
}

// The bytes of one message.
inline std::string Pack(std::string const& address, std::vector<Arg> const& args = {})
{
    std::string out = address;
    out.push_back('\0');
    PadTo4(out);
    std::string tags = ",";
    for (Arg const& a : args)
        tags.push_back(a.tag);
    out += tags;
    out.push_back('\0');
    PadTo4(out);
    for (Arg const& a : args) {
        switch (a.tag) {
        case 'i':
            Word(out, static_cast<std::uint32_t>(a.i));
            break;
        case 'f': {
            float const f = static_cast<float>(a.f);
            std::uint32_t bits = 0;
            std::memcpy(&bits, &f, 4);
            Word(out, bits);
            break;
        }
        case 's':
            out += a.s;
            out.push_back('\0');
            PadTo4(out);
            break;
        case 'b':
            Word(out, static_cast<std::uint32_t>(a.s.size()));
            out += a.s;
            PadTo4(out);
            break;
        default:
            break;
        }
    }
    return out;
}

class OscRig : public ::testing::Test {
protected:
    static constexpr unsigned int ConsoleNode = 1;
    static constexpr unsigned int CuelistArray = 2, SceneArray = 5, PageArray = 6;
    // Cuelist 2 is item 7, cuelist 4 item 8, scene 7 item 4, page 4 item 2.
    static constexpr unsigned int Cuelist2 = 7, Cuelist4 = 8, Scene7 = 4, Page4 = 2;
    static constexpr unsigned char KeyChannel = 0, MacroChannel = 1;
    static constexpr SystemObjectID SelfId = Self;

    OscRig()
    {
        auto* console = new Lumadex::ConsoleClient(1);
        console->midiMapper.SetMidiChannelType(KeyChannel, Lumadex::MidiChannelType_ConsolePlaybacks);
        console->midiMapper.SetMidiChannelType(MacroChannel, Lumadex::MidiChannelType_CommentMacros);
        m_show.Store(Lumadex::LogicalNodeArray::ArrayId, ConsoleNode, console);
        Directory(0, CuelistArray, {{Cuelist2, 2}, {Cuelist4, 4}}, L"Cuelists");
        Directory(7, SceneArray, {{Scene7, 7}}, L"Scenes");
        Directory(10, PageArray, {{Page4, 4}}, L"Pages");
        m_show.Open();
        EXPECT_TRUE(Nodes().SetMyNodeId(Lumadex::LogicalNodeId(ConsoleNode)));
        Lumadex::PublicDirectory::parray = m_show.Array(1);
        RouteAll();
        m_controller = std::make_unique<pb::OscController>();
    }

    ~OscRig() override
    {
        m_controller.reset();
        pb::OscController::input_enabled.store(false);
        Lumadex::PublicDirectory::parray = Comm::ArrayRef();
    }

    static Lumadex::LogicalNodeArray& Nodes() { return *Lumadex::LogicalNodeArray::GetArray(); }

    // The key a note of the key channel maps to, with its key byte.
    static std::pair<unsigned int, unsigned int> KeyOf(unsigned char note)
    {
        Lumadex::MidiMapper mapper;
        mapper.SetMidiChannelType(KeyChannel, Lumadex::MidiChannelType_ConsolePlaybacks);
        unsigned int key = 0;
        unsigned char byte = 0;
        EXPECT_TRUE(mapper.GetKeyForMidiNote(KeyChannel, note, key, byte));
        return {key, byte};
    }

    // The controller's posts, without the node monitor's own messages.
    std::vector<HostPost> Posts() const
    {
        std::vector<HostPost> posts;
        for (HostPost const& p : m_app.Posts())
            if (p.id != Gut::MID_TARGET_EVENT)
                posts.push_back(p);
        return posts;
    }

    // One packet through the receive path, with input on; the posts it made.
    std::vector<HostPost> Feed(std::string const& packet)
    {
        pb::OscController::input_enabled.store(true);
        m_app.ClearPosts();
        m_log->Clear();
        m_controller->ProcessOSC(packet.data(), static_cast<int>(packet.size()));
        return Posts();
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
        Lumadex::OscOptions const options = changed->oscOptions;
        ASSERT_TRUE(Nodes().UpdateMyNode(ref));
        auto const merged = [&] {
            auto const* now = dynamic_cast<Lumadex::ConsoleClient const*>(Nodes().GetMyNode().get());
            return now && now->oscOptions == options;
        };
        auto const limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!merged() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_TRUE(merged());
        RouteAll();
    }

    // Delivers the node monitor's notices waiting in the loop.
    void RouteAll()
    {
        std::vector<Gut::Message> const pending = m_app.Pending();
        m_app.ClearQueue(Self);
        for (Gut::Message const& m : pending)
            if (m.GetMID() == Gut::MID_TARGET_EVENT)
                if (Gut::MessageHandler* handler = Gut::TargettedMessage::GetHandler(m))
                    handler->HandleMessage(m);
    }

    std::size_t LogCount(Os::Log::Severity severity, std::string const& text) const
    {
        return m_log->Count(severity, text);
    }
    // The texts of the lines of a severity, in order.
    std::vector<std::string> Lines(Os::Log::Severity severity) const
    {
        std::vector<std::string> lines;
        for (testsupport::LogRecord const& r : m_log->Records())
            if (r.severity == severity)
                lines.push_back(r.text);
        return lines;
    }

    testsupport::ConsoleHost m_app;
    testsupport::CurrentShow m_show{{1, CuelistArray, SceneArray, PageArray}, {Lumadex::LogicalNodeArray::GetSchema()}};
    testsupport::ScopedNoFloodControl const m_noFlood;
    testsupport::ScopedLogRecorder m_log{"OscRig"};
    std::unique_ptr<pb::OscController> m_controller;

private:
    struct Filed {
        unsigned int item;
        unsigned int number;
    };
    // Directory `index` of array 1 over the content array, with its items.
    void Directory(unsigned int index, unsigned int content, std::vector<Filed> const& items, wchar_t const* name)
    {
        auto* directory = new testsupport::TestDirectory(content, index, name);
        for (Filed const& f : items)
            directory->directory.m_list.push_back(Lumadex::ShowItemId(content, f.item));
        directory->directory.SetDatabaseContext(m_show.Database());
        m_show.Store(1, index, directory);
        for (Filed const& f : items)
            m_show.Store(content, f.item,
                         new testsupport::TestItem(content, Lumadex::DirectoryId(1, index),
                                                   decimal(static_cast<std::uint16_t>(f.number), 0)));
    }
};

} // namespace osctest
