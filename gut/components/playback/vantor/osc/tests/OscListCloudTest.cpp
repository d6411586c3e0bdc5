// liblo's oscsend drives a cuelist end to end: its datagrams reach the
// controller's socket, the controller posts the list commands, the main
// loop (the test) hands them to the cuelist playback of a running console's
// cloud, the list sends its play messages, and its announcements leave the
// controller again for a UDP peer.

#include "playback/vantor/osc/tests/OscCycleRig.h"

#include "playback/vantor/playbacks/pb_list_playback.h"

#include "lightinglayer/lumadex/network/lumadex_show_nodes.h"
#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"
#include "playback/playback/pb_hooks.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/lumadex/ShowItems.h"
#include "testsupport/playback/control/ControlPlaybackHost.h"
#include "testsupport/system/PeerProgram.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedProductType.h"
#include "testsupport/vantor/ConsoleHost.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr unsigned int CuelistArray = 2, CueArray = 3;
// Cuelist 3 is item 7; its cues 1 to 3 are items 20 to 22.
constexpr unsigned int List3 = 7;
constexpr std::uint32_t None = 0xFFFFFFFF;

class OscListCloudTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!m_host.Error().empty())
            GTEST_SKIP() << m_host.Error();
        if (QStandardPaths::findExecutable("oscsend").isEmpty())
            GTEST_SKIP() << "liblo-tools is not installed (scripts/install-deps installs it)";
        auto* directory = new testsupport::TestDirectory(CuelistArray, 0, L"Cuelists");
        directory->directory.m_list.push_back(Lumadex::ShowItemId(CuelistArray, List3));
        directory->directory.SetDatabaseContext(m_show.Database());
        m_show.Store(1, 0, directory);
        auto* list = new Lumadex::Cuelist();
        list->number = decimal(3, 0);
        for (std::uint16_t n = 1; n <= 3; ++n) {
            auto* cue = new Lumadex::Cue();
            cue->number = decimal(n, 0);
            cue->cuelistId = Lumadex::CuelistId(List3);
            m_show.Store(CueArray, 19u + n, cue);
            list->cues.m_list.push_back(Lumadex::ShowItemId(CueArray, 19u + n));
        }
        m_show.Store(CuelistArray, List3, list);
        ASSERT_TRUE(m_show.Database().Initialize(Task::NullProgress));

        ASSERT_TRUE(m_host.Start());
        m_savedNew = pb::HookTable().playbackNew;
        pb::HookTable().playbackNew = [](pb::PlaybackCreateStruct const& create) -> pb::Playback* {
            return create.descriptor.type == Lumadex::PlayBackType_List ? new pb::CListPlayback(create) : nullptr;
        };
        Lumadex::PublicDirectory::parray = m_show.Array(1);
        Lumadex::Cuelist::parray = m_show.Array(CuelistArray);
        Lumadex::Cue::parray = m_show.Array(CueArray);

        m_controller = std::make_unique<pb::OscController>();
        ASSERT_TRUE(m_controller->Initialize());
        m_port = osctest::FreeLoopbackPort();
        // This console's settings: input on the port, output to the peer.
        auto* console = new Lumadex::ConsoleClient(1);
        console->oscOptions.oscInEnabled = true;
        console->oscOptions.oscInPort = m_port;
        console->oscOptions.oscOutEnabled = true;
        console->oscOptions.oscOutAddress = osctest::Loopback;
        console->oscOptions.oscOutPort = m_peer.Port();
        m_controller->LogicalNodeChangeHandler(
            {}, Comm::ConstObjectRef<Lumadex::LogicalNode>(Lumadex::LogicalNodeRef(console)));
        ASSERT_TRUE(m_controller->UdpInputOpen());
    }
    void TearDown() override
    {
        if (m_controller)
            m_controller->Shutdown();
        m_controller.reset();
        pb::OscController::input_enabled.store(false);
        if (m_savedNew)
            pb::HookTable().playbackNew = m_savedNew;
        Lumadex::PublicDirectory::parray = Comm::ArrayRef();
        Lumadex::Cuelist::parray = Comm::ArrayRef();
        Lumadex::Cue::parray = Comm::ArrayRef();
    }

    // oscsend's datagram to the controller, and its list command handed
    // back from the loop's queue once the controller's thread has posted
    // it; false when none came within ten seconds.
    bool Send(std::vector<std::string> const& message)
    {
        std::vector<std::string> arguments{"127.0.0.1", std::to_string(m_port)};
        arguments.insert(arguments.end(), message.begin(), message.end());
        std::string output;
        EXPECT_EQ(testsupport::RunPeerProgram("/usr/bin/oscsend", arguments, output), 0) << output;
        auto const limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < limit) {
            for (Gut::Message const& m : m_host.Cloud().Application().Pending()) {
                if (m.GetMID() != Gut::MID_PROCESS_OSC_LIST_COMMAND)
                    continue;
                m_host.Cloud().Application().ClearQueue(Self);
                testsupport::HandBackOscCommand({m.GetMID(), m.GetData1(), m.GetData2(), Self}, CuelistArray, 0);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // The list's announcements the peer has heard, waiting a bounded time
    // for `expected` of them: the controller's next cycle sends them.
    std::vector<std::string> Announced(std::size_t expected)
    {
        std::vector<std::string> heard;
        auto const limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        do {
            for (std::string const& m : m_peer.Messages())
                if (m.rfind("/zub/playback/", 0) == 0 || m.rfind("/zub/msc/", 0) == 0)
                    heard.push_back(m);
        } while (heard.size() < expected && std::chrono::steady_clock::now() < limit);
        return heard;
    }

    // Made first, gone last: the cloud's show stays the current one.
    testsupport::CurrentShow m_show{{1, CuelistArray, CueArray}};
    testsupport::ControlPlaybackHost m_host;
    testsupport::ScopedProductType const m_product{Os::ProductZub4};
    osctest::UdpPeer m_peer;
    Net::HostPort m_port = 0;
    std::unique_ptr<pb::OscController> m_controller;
    pb::Playback* (*m_savedNew)(pb::PlaybackCreateStruct const&) = nullptr;
};

// A go without a cue fires the standby, with cues a go and jumps, a cue
// not in the list is an error and sends nothing; halt, resume and release;
// each play message as the list sends it and each announcement as the
// peer hears it.
TEST_F(OscListCloudTest, OscsendDrivesACuelistThroughTheController)
{
    cloud::HObject<pb::CListPlayback> const playback(pb::Playback::FindOrCreate(CuelistArray, List3, false));
    ASSERT_TRUE(playback.IsValid());
    playback->Initialize(false);
    testsupport::ScopedLogRecorder log;
    ASSERT_TRUE(log.IsRegistered());
    m_peer.Messages();
    m_host.ClearSent();
    struct Step {
        std::vector<std::string> message;
        // Command and cue of each play message; the running and pointer cues.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> sent;
        std::uint32_t running;
        std::uint32_t next;
        std::vector<std::string> announced;
    };
    std::vector<Step> const steps = {
        {{"/zub/playback/go", "is", "0", "3"}, {{2, 20}}, 20, 21, {"/zub/playback/go/0/3.1.000000"}},
        {{"/zub/playback/go", "is", "0", "3.3"}, {{3, 22}}, 22, 22, {"/zub/playback/go/0/3.3.000000"}},
        {{"/zub/msc/go/3/2"}, {{3, 21}}, 21, 21, {"/zub/playback/go/0/3.2.000000"}},
        {{"/zub/playback/go", "is", "0", "3.2.5"}, {}, 21, 21, {}},
        {{"/zub/playback/halt", "is", "0", "3"}, {{15, None}}, 21, 21, {"/zub/playback/halt/0/3.0.000000"}},
        {{"/zub/playback/resume", "is", "0", "3"}, {{16, None}}, 21, 21, {}},
        {{"/zub/playback/release", "is", "0", "3"},
         {{7, None}, {22, None}},
         None,
         21,
         {"/zub/playback/release/0/3.0.000000"}},
    };
    for (Step const& step : steps) {
        std::string line;
        for (std::string const& part : step.message)
            line += part + " ";
        SCOPED_TRACE(line);
        ASSERT_TRUE(Send(step.message));
        std::vector<std::pair<std::uint32_t, std::uint32_t>> sent;
        for (testsupport::SentPlay const& s : m_host.Sent())
            sent.emplace_back(s.command, s.typeCode == GoCue_PlayMessage::TypeCode ? s.cue : None);
        m_host.ClearSent();
        EXPECT_EQ(sent, step.sent);
        EXPECT_EQ(playback->CurrentCueId(), step.running);
        EXPECT_EQ(playback->NextCueId(), step.next);
        EXPECT_EQ(Announced(step.announced.size()), step.announced);
    }
    EXPECT_EQ(log->Count(Os::Log::Error, "OSC specified a bogus cueNumber: 2.5"), 1u);
}

} // namespace
