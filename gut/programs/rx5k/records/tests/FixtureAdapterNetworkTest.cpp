// The fixture network's adapter and this node's record for real: the
// adapter "fix0" in a namespace of the test's own, its settings read and
// written under a root of the test's own, ifdown and ifup recording fakes.
#include "programs/rx5k/records/FixtureAdapter.h"

#include "playback/merrow/refresh_period.h"
#include "programs/rx5k/engine/OutputThread.h"
#include "programs/rx5k/settings/NodeSettings.h"

#include "lightinglayer/lumadex/library/lumadex_node_data.h"
#include "lightinglayer/lumadex/library/lumadex_physical_node.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_physical_node_array.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/system/FakeProgram.h"
#include "testsupport/system/FixtureNetwork.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedProductType.h"
#include "testsupport/system/TestApplication.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

class FixtureAdapterNetworkTest : public ::testing::Test {
protected:
    FixtureAdapterNetworkTest()
    {
        Node::constantData.reset(
            new Lumadex::ConstantNodeData(Lumadex::LogicalNodeClassId(Lumadex::OutputBox5200::TypeCode), 0));
        Node::persistentData = new Lumadex::PersistentNodeData;
        Node::persistentData->userNum = 1;
        auto* physical = new Lumadex::PhysicalNode;
        physical->constNodeData = *Node::constantData;
        physical->nodeData.userNum = 1;
        m_show.Store(Lumadex::PhysicalNodeArray::ArrayId, 0, physical);
        m_show.Store(Lumadex::LogicalNodeArray::ArrayId, 1, new Lumadex::OutputBox5200(1));
    }
    ~FixtureAdapterNetworkTest() override
    {
        Os::NetworkAdapter::AwaitBackground(5000);
        Node::constantData.reset();
        Node::persistentData = nullptr;
    }
    static Lumadex::OutputBox5200 const& Own()
    {
        return static_cast<Lumadex::OutputBox5200 const&>(*Lumadex::LogicalNodeArray::GetArray()->GetMyNode());
    }
    static Lumadex::OutputBox5200 Record(std::uint32_t address, std::uint32_t netmask, unsigned origin)
    {
        Lumadex::OutputBox5200 record(1);
        record.SetFixtureAdapterAddress({address});
        record.SetFixtureAdapterNetmask({netmask});
        record.SetFixtureAdapterAddressOrigin({origin});
        return record;
    }
    std::string Interfaces() const
    {
        return testsupport::TempDir::ReadFile(m_net.Root().Path() + "/etc/network/interfaces");
    }

    testsupport::ScopedProductType const m_product{Os::ProductRx5200};
    // The application's sandbox first: the network's root goes over it.
    testsupport::TestApplication m_application{L"rx5k"};
    testsupport::FixtureNetwork m_net;
    testsupport::CurrentShow m_show{{},
                                    {Lumadex::LogicalNodeArray::GetSchema(), Lumadex::PhysicalNodeArray::GetSchema()}};
    testsupport::FakeProgram m_ifdown{"ifdown"};
    testsupport::FakeProgram m_ifup{"ifup"};
    testsupport::ScopedLogRecorder const m_log{"FixtureAdapterNetworkTest"};
};

TEST_F(FixtureAdapterNetworkTest, TheAdaptersSettingsGoIntoTheRecordAndTheRecordsOntoTheAdapter)
{
    m_net.Run([&](testsupport::PeerNamespace&) {
        m_show.Open();
        ASSERT_TRUE(Lumadex::PhysicalNodeArray::GetArray()->SetMyNodeId(0));
        ASSERT_TRUE(Lumadex::LogicalNodeArray::GetArray()->GetMyNode());

        ASSERT_TRUE(UpdateFixtureAdapterSettings());
        qor::counted_ref<Lumadex::LogicalNodeArray> const array = Lumadex::LogicalNodeArray::GetArray();
        Comm::ConstObjectRef<Lumadex::OutputBox5200> const stored(array->GetObject(array->GetMyNodeId(), throw_off));
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->GetFixtureAdapterAddress().ip, testsupport::FixtureNetwork::OurIp);
        EXPECT_EQ(Own().GetFixtureAdapterNetmask().ip, 0xFFFFFF00u);
        EXPECT_EQ(Own().GetFixtureAdapterAddressOrigin().m_origin, 2u);
        auto const version = Lumadex::LogicalNodeArray::GetArray()->GetMyNode()->GetVersion();
        ASSERT_TRUE(UpdateFixtureAdapterSettings());
        EXPECT_EQ(Lumadex::LogicalNodeArray::GetArray()->GetMyNode()->GetVersion(), version)
            << "adapter and record agree: nothing stored";

        // Each invalid value is refused whole: nothing written, nothing restarted.
        std::string const before = Interfaces();
        for (Lumadex::OutputBox5200 const& bad : {Record(0x0A3C00FF, 0, 2), Record(0x7F000001, 0xFF000000, 2),
                                                  Record(0xE0000001, 0, 2), Record(0, 0xFF00FF00, 2)})
            CheckFixtureAdapterChanges(bad);
        EXPECT_EQ(Interfaces(), before);
        EXPECT_TRUE(m_ifup.Calls().empty());
        std::size_t refused = 0;
        for (testsupport::LogRecord const& record : m_log->Records())
            refused +=
                record.severity == Os::Log::Error && record.text.rfind("Invalid fixture adapter settings", 0) == 0;
        EXPECT_EQ(refused, 4u);

        // A record of address 0 keeps the adapter's; a valid one is written and the adapter restarted.
        CheckFixtureAdapterChanges(Record(0, 0, 2));
        EXPECT_TRUE(m_ifup.Calls().empty());
        CheckFixtureAdapterChanges(Record(0x0A3C0007, 0, 2));
        EXPECT_NE(Interfaces().find("address 10.60.0.7"), std::string::npos) << Interfaces();
        EXPECT_TRUE(m_ifup.AwaitCalls(1));
        ASSERT_TRUE(Os::NetworkAdapter::AwaitBackground(5000));

        // DHCP once: the stanza turns to DHCP, and a second time finds it so.
        CheckFixtureAdapterChanges(Record(0, 0, 3));
        EXPECT_NE(Interfaces().find("iface fix0 inet dhcp"), std::string::npos) << Interfaces();
        EXPECT_TRUE(m_ifup.AwaitCalls(2));
        ASSERT_TRUE(Os::NetworkAdapter::AwaitBackground(5000));
        std::string const dhcp = Interfaces();
        CheckFixtureAdapterChanges(Record(0, 0, 3));
        EXPECT_EQ(Interfaces(), dhcp);
        EXPECT_EQ(m_ifup.Calls().size(), 2u);
    });
}

std::atomic<unsigned int> s_frames{0};

void CountFrame(Os::TimeMs const&, Os::TimeMs const&)
{
    s_frames.fetch_add(1);
}

void ShortIdle(Os::TimeMs const&)
{
    std::this_thread::sleep_for(std::chrono::microseconds(100));
}

// The output thread runs its frames while the adapter monitor's thread
// stores the adapter into the record and the main thread changes the
// record's rate and handles each change as the node's change handler does
// (the record's settings held against the adapter, the frame period set),
// as the three do at once on a node.
TEST_F(FixtureAdapterNetworkTest, FramesAdapterReportsAndRecordChangesRunAtOnce)
{
    m_net.Run([&](testsupport::PeerNamespace&) {
        // Started before the show opens, so that it takes no CITP stack up
        // from the record: only the frames and the period are shared here.
        SetOutputFrameWork(OutputFrameWork{&CountFrame, &ShortIdle});
        StartOutputThread();
        for (int i = 0; i < 5000 && s_frames.load() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_GT(s_frames.load(), 0u) << "the thread is past its start";
        m_show.Open();
        ASSERT_TRUE(Lumadex::PhysicalNodeArray::GetArray()->SetMyNodeId(0));
        std::atomic<bool> adapterOk{true};
        std::thread monitor([&] {
            for (int i = 0; i < 50; ++i)
                adapterOk = UpdateFixtureAdapterSettings() && adapterOk;
        });
        bool recordOk = true;
        for (unsigned int i = 0; i < 50; ++i) {
            qor::counted_ref<Lumadex::LogicalNodeArray> const array = Lumadex::LogicalNodeArray::GetArray();
            Comm::ObjectRef<Lumadex::OutputBox5200> record(array->GetObject(array->GetMyNodeId(), throw_off).get());
            ASSERT_TRUE(record);
            record.clone();
            record->SetRefreshRate(10 + i % 30);
            // The console's side retries as the adapter's does when overtaken.
            bool stored = false;
            for (int tries = 0; tries < 5 && !stored; ++tries) {
                stored = array->UpdateMyNode(Comm::ObjectRef<Lumadex::LogicalNode>(record.get()));
                if (!stored) {
                    record = array->GetObject(array->GetMyNodeId(), throw_off).get();
                    record.clone();
                    record->SetRefreshRate(10 + i % 30);
                }
            }
            recordOk = stored && recordOk;
            CheckFixtureAdapterChanges(*record);
            SetOutputRefreshRate(record->GetRefreshRate(), NodeAppLogContext());
        }
        monitor.join();
        StopOutputThread();
        SetOutputFrameWork(DefaultOutputFrameWork());
        PlaybackAPI::SetRefreshPeriodMs(40);
        EXPECT_TRUE(adapterOk.load());
        EXPECT_TRUE(recordOk);
        EXPECT_GT(s_frames.load(), 0u);
        qor::counted_ref<Lumadex::LogicalNodeArray> const array = Lumadex::LogicalNodeArray::GetArray();
        Comm::ConstObjectRef<Lumadex::OutputBox5200> const stored(array->GetObject(array->GetMyNodeId(), throw_off));
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->GetFixtureAdapterAddress().ip, testsupport::FixtureNetwork::OurIp)
            << "the adapter's address survived the record's other changes";
        EXPECT_EQ(stored->GetRefreshRate(), 10u + 49u % 30u);
    });
}

} // namespace
