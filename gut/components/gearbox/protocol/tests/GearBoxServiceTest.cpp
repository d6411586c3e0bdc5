/*
 * Runs the service's start and stop against a recording manager and checks that the store comes up
 * and goes down with it. ServiceStart passes the node id to the process-wide manager and starts
 * it, and ServiceStop stops it; the recorded texts prove that order. Without a manager the store
 * still runs and one warning is logged. A test returns early when the LAN node is not ready.
 */
#include "gearbox/protocol/gearbox_service.h"

#include "gearbox/model/gearbox.h"
#include "gearbox/model/kestrine_fixture.h"
#include "gearbox/protocol/protocol_manager.h"
#include "testsupport/gearbox/RecordingProtocolManager.h"
#include "testsupport/lan/LanNodeTest.h"
#include "testsupport/system/RecordingLogWriter.h"

#include "cloud/cloud.h"

#include <gtest/gtest.h>

namespace {

constexpr std::uint16_t ServicePort = 6737;

Gut::Guid const ServicePeer(2, 2, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 0, 9, 7}));

class GearBoxServiceTest : public testsupport::LanNodeTest {
protected:
    GearBoxServiceTest() : LanNodeTest(L"gearbox", ServicePort, ServicePeer, 0x7F000002u) {}
    // The process-wide pointer refers to m_manager, which is destroyed right after this body, so
    // it is cleared first.
    ~GearBoxServiceTest() override { GearBox::ProtocolManager::SetProcess(nullptr); }

    testsupport::RecordingProtocolManager m_manager;
};

TEST_F(GearBoxServiceTest, StartAndStopBringTheStoreAndTheManagerUpAndDownAgain)
{
    if (!Ready())
        return;
    GearBox::ProtocolManager::SetProcess(&m_manager);
    testsupport::ScopedLogRecorder const log;
    // Twice, as a node that is soft-reset runs its last stage up again.
    for (int round = 0; round < 2; ++round) {
        GearBox::ServiceStart("node-id-1");
        EXPECT_TRUE(GearBox::Cloud()->IsInitialized());
        // Pushing a fixture and then enumerating it shows that the group works again after the
        // first round's stop, not just that the store is initialized.
        cloud::HObject<GearBox::Fixture> const http(
            GearBox::Cloud()->Push(new GearBox::KestrineFixture(L"Http One"), cloud::Cloud::DirectMode));
        ASSERT_TRUE(http.IsValid());
        EXPECT_EQ(GearBox::KestrineFixture::EnumerateFixtures().size(), 1u)
            << "the HTTP servers' group is joined in round " << round;
        GearBox::ServiceStop();
        EXPECT_FALSE(GearBox::Cloud()->IsInitialized());
        EXPECT_EQ(GearBox::KestrineFixture::EnumerateFixtures().size(), 0u);
    }
    std::vector<std::string> const once = {"UpdateId node-id-1", "Start", "Stop"};
    // Two rounds of three calls make six texts, so a call missed or doubled in either round fails
    // the comparison.
    std::vector<std::string> expected = once;
    expected.insert(expected.end(), once.begin(), once.end());
    EXPECT_EQ(m_manager.Texts(), expected);
    EXPECT_EQ(log->Count(Os::Log::Information, "Initializing GearBox"), 2u);
    EXPECT_EQ(log->Count(Os::Log::Information, "Halting GearBox"), 2u);
}

TEST_F(GearBoxServiceTest, WithoutAManagerTheStoreStillRunsAndAWarningSaysSo)
{
    if (!Ready())
        return;
    testsupport::ScopedLogRecorder const log;
    GearBox::ServiceStart("node-id-2");
    EXPECT_TRUE(GearBox::Cloud()->IsInitialized());
    EXPECT_EQ(log->Count(Os::Log::Warning, "No protocol manager: the media-server adapters stay off"), 1u);
    GearBox::ServiceStop();
    EXPECT_FALSE(GearBox::Cloud()->IsInitialized());
}

} // namespace
