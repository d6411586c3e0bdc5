// The software-reload monitor on a LAN of the test's own: the process's LAN
// framework in a network namespace, and a repository played by raw sockets
// on loopback that answers each check with the state the test gives.

#include "programs/rx5k/ReloadMonitor.h"

#include "lightinglayer/lumadex/library/lumadex_node_data.h"
#include "lightinglayer/lumadex/network/lumadex_show_nodes.h"
#include "system/messaging/message_types.h"
#include "testsupport/system/ScopedLogMask.h"
#include "testsupport/system/ScopedProductType.h"
#include "testsupport/system/TestApplication.h"
#include "zubswr/tests/ReloadFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace zubswrtest;

class ReloadMonitorTest : public ReloadTest {
protected:
    ReloadMonitorTest()
    {
        Node::constantData.reset(
            new Lumadex::ConstantNodeData(Lumadex::LogicalNodeClassId(Lumadex::OutputBox5200::TypeCode), 0));
    }
    ~ReloadMonitorTest() override { Node::constantData.reset(); }

    // The stages the monitor asked for, in order.
    std::vector<unsigned int> Stages() const
    {
        std::vector<unsigned int> stages;
        for (Gut::Message const& m : m_application.Pending())
            if (m.GetMID() == Gut::MID_CHANGE_STATE)
                stages.push_back(m.GetData2());
        return stages;
    }

    testsupport::ScopedProductType const m_node{Os::ProductRx5200};
    testsupport::TestApplication m_application{L"rx5k"};
    bool m_reloadContext = (NodeSoftwareReloadLogContext(), true);
    testsupport::ScopedLogMask const m_debug{"NodeSoftwareReload", Os::Log::All};
};

TEST_F(ReloadMonitorTest, MismatchAndNewImageMoveTheNodeToTheNoticeAndTheReload)
{
    Run([&] {
        ReloadMonitor monitor(20);
        // Without the LAN framework there is nothing to ask.
        EXPECT_FALSE(monitor.Start());
        ASSERT_TRUE(ZubNet::Get()->Initialize(Port));

        // The repository: the first check hears of a mismatch, the following
        // ones of a new image, then of the same version.
        Net::Socket server = GroupListener();
        Net::Socket answering = UdpAt(PeerIp);
        std::atomic<bool> serving{true};
        std::thread repository([&] {
            std::uint16_t const states[] = {ZubSwr::StateOtherVersion, ZubSwr::StateReload};
            unsigned int answered = 0;
            for (int i = 0; i < 200 && serving.load(); ++i) {
                Net::Address device;
                std::optional<Datagram> const heard = Receive(server, 50, &device);
                if (!heard)
                    continue;
                std::optional<ZubSwr::DeviceDatagram> const check =
                    ZubSwr::DecodeDeviceDatagram(heard->data(), heard->size());
                if (!check || check->type != ZubSwr::AnnounceType)
                    continue;
                ZubSwr::DeviceMessage answer(check->message.hardwareAddress, ZubNet::GetVersion(), "");
                answer.state = answered < 2 ? states[answered] : std::uint16_t(ZubSwr::StateSameVersion);
                ++answered;
                SendTo(answering, device, ToBytes(ZubSwr::EncodeDeviceDatagram(ZubSwr::AnswerType, answer)));
            }
        });

        ASSERT_TRUE(monitor.Start());
        ASSERT_TRUE(monitor.Start());
        EXPECT_TRUE(testsupport::Eventually([&] { return Stages().size() >= 2; }, 5000, 10));
        monitor.Stop();
        serving.store(false);
        repository.join();
        std::vector<unsigned int> const stages = Stages();
        ASSERT_GE(stages.size(), 2u);
        EXPECT_EQ(stages[0], 130u);
        EXPECT_EQ(stages[1], 140u);
        // One thread, started once: its first and last line each once.
        EXPECT_EQ(Count("Started reload monitor thread for device "), 1u);
        EXPECT_EQ(Count("Stopping reload monitor thread for device "), 1u);
        EXPECT_FALSE(monitor.IsRunning());
        EXPECT_FALSE(ZubSwr::Get()->GetController().IsInitialized());
        ZubNet::Get()->Shutdown();
    });
}

TEST_F(ReloadMonitorTest, StopEndsTheThreadWithinOneWait)
{
    Run([&] {
        ASSERT_TRUE(ZubNet::Get()->Initialize(Port));
        ReloadMonitor monitor;
        ASSERT_TRUE(monitor.Start());
        ASSERT_TRUE(Logged("Started reload monitor thread for device "));
        auto const start = std::chrono::steady_clock::now();
        monitor.Stop();
        // Well within the five seconds the thread waits between checks.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_EQ(Count("Stopping reload monitor thread for device "), 1u);
        ZubNet::Get()->Shutdown();
    });
}

TEST_F(ReloadMonitorTest, OnAVisualisationPlatformNothingStarts)
{
    Run([&] {
        ASSERT_TRUE(ZubNet::Get()->Initialize(Port));
        testsupport::ScopedProductType const visual{Os::ProductZubPC};
        ASSERT_TRUE(Os::Platform().IsVisual());
        ReloadMonitor monitor(20);
        EXPECT_TRUE(monitor.Start());
        EXPECT_FALSE(monitor.IsRunning());
        EXPECT_FALSE(ZubSwr::Get()->GetController().IsInitialized());
        monitor.Stop();
        ZubNet::Get()->Shutdown();
    });
}

} // namespace
