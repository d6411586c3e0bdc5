// The engine manager serves this machine's universes to the LAN's DMX-state
// requests (0xA004) from what the engines last sent, while frames run.

#include "playback/merrow/VirtualEngineManager.h"

#include "playback/merrow/dmx/dmx_protocol.h"
#include "playback/merrow/dmx/dmx_virtual_engine.h"
#include "playback/playback/transport/pb_dmx_feedback.h"

#include "lightinglayer/lumadex/library/lumadex_physical_node.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_physical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_show_nodes.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/TestApplication.h"
#include "zubnet/framework/zubnet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

constexpr std::uint16_t StateLanPort = 6640;
constexpr unsigned int ServedNode = 5;

class DmxStateServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::string const error = testsupport::EnterNetNamespace(); !error.empty())
            GTEST_SKIP() << "needs a network namespace of its own: " << error;
        m_app.SetNodeIndex(1);
        ASSERT_TRUE(ZubNet::Get()->Initialize(StateLanPort));
        m_show.Store(Lumadex::LogicalNodeArray::ArrayId, ServedNode, new Lumadex::OutputBox5200(3));
        auto* running = new Lumadex::PhysicalNode;
        running->constNodeData =
            Lumadex::ConstantNodeData(Lumadex::LogicalNodeClassId(Lumadex::OutputBox5200::TypeCode), 0);
        running->nodeData.userNum = 3;
        running->guid = ZubNet::GetGuid();
        m_show.Store(Lumadex::PhysicalNodeArray::ArrayId, 1, running);
        m_show.Open();
    }
    void TearDown() override
    {
        if (ZubNet::Get())
            ZubNet::Get()->Shutdown();
    }

    testsupport::TestApplication m_app{L"dmx", 0, nullptr, OB};
    testsupport::CurrentShow m_show{{},
                                    {Lumadex::LogicalNodeArray::GetSchema(), Lumadex::PhysicalNodeArray::GetSchema()}};
};

TEST_F(DmxStateServiceTest, AConsoleReadsTheUniverseAsSentWhileFramesRun)
{
    pb::VirtualEngineManager manager;
    manager.Insert(ServedNode,
                   std::make_unique<pb::Dmx::VirtualEngine>(ServedNode, VirtualDevice::Id(VirtualDevice::DMX, 2)));
    pb::Dmx::OutVal value;
    value.Set(8);
    manager.WithEngine(ServedNode, VirtualDevice::Id(VirtualDevice::DMX, 2), [&](pb::VirtualEngine& engine) {
        pb::Dmx::Buffer& buffer = dynamic_cast<pb::Dmx::VirtualEngine&>(engine).GetBuffer();
        value.Patch(1, 0, buffer.GetChannel(40));
        buffer.Use(40);
    });
    manager.Transmit();

    // The frame's thread writes the out value outside the lock and sends;
    // the LAN thread answers from what was sent, an even level every time.
    // Under ThreadSanitizer a reader that followed the channel's pointer
    // into the out value is a race.
    std::atomic<bool> stop{false};
    std::thread frames([&] {
        for (int frame = 0; frame < 100000 && !stop.load(); ++frame) {
            value.Set(static_cast<std::uint16_t>(frame % 2 ? 99 : 2 * (frame % 100)));
            value.Set(static_cast<std::uint16_t>(2 * (frame % 100)));
            manager.Refresh();
            manager.Transmit();
        }
    });
    // A requester that comes and goes leaves the service on the LAN.
    {
        pb::Dmx::Feedback const passing(*ZubNet::Get());
    }
    pb::Dmx::Feedback const console(*ZubNet::Get());
    // A query may time out on a loaded machine; twenty answers are asked for.
    int answered = 0;
    for (int query = 0; query < 60 && answered < 20; ++query) {
        pb::Dmx::Universe got;
        if (!console.GetDmxState(ServedNode, 2, got))
            continue;
        ++answered;
        EXPECT_EQ(got.m_active, 41u);
        EXPECT_EQ(got.m_channels[40].m_source, pb::Dmx::Buffer::Follows);
        EXPECT_EQ(got.m_channels[40].GetSlot(0) % 2, 0) << int(got.m_channels[40].GetSlot(0)) << " at " << query;
    }
    stop = true;
    frames.join();
    EXPECT_EQ(answered, 20);

    testsupport::ScopedLogRecorder log;
    pb::Dmx::Universe none;
    EXPECT_FALSE(console.GetDmxState(ServedNode, 3, none));
    manager.WithEngine(ServedNode, VirtualDevice::Id(VirtualDevice::DMX, 2), [&](pb::VirtualEngine& engine) {
        value.Unpatch(0, dynamic_cast<pb::Dmx::VirtualEngine&>(engine).GetBuffer().GetChannel(40));
    });
}

} // namespace
