// The routers under load: a steady frame of many routers allocates
// nothing, reports that flood in while frames run all reach the fixtures in
// order, and the manager cleans up while a router still sends.

#include "playback/merrow/video/kumo_thread.h"
#include "playback/merrow/video/tests/FakeRouter.h"
#include "playback/merrow/video/tests/VideoTestSupport.h"
#include "playback/merrow/video/video_engine.h"
#include "playback/merrow/video/video_manager.h"
#include "playback/merrow/video/video_qthread.h"

#include "playback/merrow/boss.h"
#include "playback/merrow/device.h"
#include "playback/merrow/playparam.h"
#include "playback/merrow/tests/EngineFixture.h"

#include "testsupport/system/AllocationCounter.h"
#include "testsupport/system/QtCore.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using pb::Video::Manager;
using videotest::FakeRouter;

constexpr std::uint16_t RoutedInput = 1018;

class VideoTrafficTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::EnsureQtCore();
        if (std::string const error = videotest::EnterRouterNamespace(); !error.empty())
            GTEST_SKIP() << "needs a network namespace of its own: " << error;
    }
    void TearDown() override { Manager::Get().Clean(); }

    // A fixture of the router on the output, with its device, its set
    // handed to its engine.
    PlayParam& Patch(std::uint32_t fixture, QString const& protocol, QString const& address, unsigned int output,
                     QString const& outports)
    {
        auto* device = new PlayDevice(fixture);
        PlayParam param;
        param.Config().m_funcId = RoutedInput;
        param.Config().m_paramIdx = 0;
        param.Config().m_fixtureId = fixture;
        device->m_params.push_back(std::move(param));
        m_boss.boss.m_devices[PlayDeviceKey{PlayDeviceKey::Ordinary, fixture}] = device;
        QString const id =
            videotest::Identifier(protocol, address, {{"Offset", QString::number(output)}, {"Outports", outports}});
        EXPECT_TRUE(Manager::Get().AddSource(fixture, id));
        pb::Video::Engine* const engine = Manager::Get().GetSource(fixture);
        EXPECT_NE(engine, nullptr);
        if (engine)
            engine->Refresh(device->m_params);
        return device->m_params[0];
    }

    merrowtest::ScopedBoss m_boss;
};

TEST_F(VideoTrafficTest, ASteadyFrameOfSixRoutersAllocatesNothing)
{
    ASSERT_TRUE(testsupport::AllocationCounter::IsInstalled());
    std::vector<PlayParam*> params;
    for (unsigned int router = 0; router < 6; ++router) {
        bool const hub = router % 2 == 0;
        QString const address = QString("10.9.9.%1").arg(router + 1);
        for (unsigned int output = 0; output < 32; ++output) {
            params.push_back(
                &Patch(router * 100 + output + 1,
                       hub ? Lumadex::VideoId::VideohubEthernetStr : Lumadex::VideoId::MatrixProEthernetStr, address,
                       output, hub ? "40" : "32"));
            params.back()->m_totalVal = output + 1;
        }
    }
    Manager::Get().Refresh();
    std::size_t allocations = 0;
    {
        testsupport::AllocationCounter counter;
        for (int frame = 0; frame < 10; ++frame)
            Manager::Get().Refresh();
        allocations = counter.Count();
    }
    EXPECT_EQ(allocations, 0u);
}

TEST_F(VideoTrafficTest, AFloodOfReportsDuringFramesEndsAtTheLastAndCleanUpStopsTheTraffic)
{
    FakeRouter router("videohub", videotest::RouterAddress, 9990);
    ASSERT_TRUE(router.Started());
    PlayParam& first = Patch(1, Lumadex::VideoId::VideohubEthernetStr, videotest::RouterAddress, 0, "288");
    PlayParam& other = Patch(2, Lumadex::VideoId::VideohubEthernetStr, videotest::RouterAddress, 5, "288");
    ASSERT_TRUE(router.AwaitLine("ACCEPTED"));
    ASSERT_TRUE(router.Command("FLOOD 3000"));
    // Frames run, commanding another output, while the reports come in;
    // the last report wins. A report the stream cut in two is not read, so
    // the last is repeated until it lands.
    auto const end = videotest::Clock::now() + std::chrono::seconds(10);
    auto nextRepeat = videotest::Clock::now() + std::chrono::seconds(1);
    unsigned int frames = 0;
    while (first.Config().m_externalVal != 2 && videotest::Clock::now() < end) {
        other.m_totalVal = 1 + frames % 3;
        Manager::Get().Refresh();
        ++frames;
        if (videotest::Clock::now() > nextRepeat) {
            router.Command("ROUTES 0:1");
            nextRepeat = videotest::Clock::now() + std::chrono::milliseconds(200);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(first.Config().m_externalVal, 2u) << "output 0 routed to input 1, after " << frames << " frames";
    EXPECT_TRUE(first.Config().m_external);
    EXPECT_NE(other.Config().m_externalVal, 0u);

    // Again, and the manager cleans up while the reports still arrive.
    ASSERT_TRUE(router.Command("FLOOD 3000"));
    for (int frame = 0; frame < 20; ++frame)
        Manager::Get().Refresh();
    Manager::Get().Clean();
    EXPECT_FALSE(pb::Video::VideohubThread::Instance().isRunning());
    EXPECT_EQ(Manager::Get().GetSource(1), nullptr);
}

TEST_F(VideoTrafficTest, ASteadyFrameOfTheOtherFourKindsAllocatesNothing)
{
    ASSERT_TRUE(testsupport::AllocationCounter::IsInstalled());
    QString const* const kinds[] = {&Lumadex::VideoId::MatrixPro2EthernetStr, &Lumadex::VideoId::GVNativeEthernetStr,
                                    &Lumadex::VideoId::LightwareEthernetStr, &Lumadex::VideoId::KumoEthernetStr};
    for (unsigned int router = 0; router < 4; ++router) {
        QString const address = QString("10.9.9.%1").arg(router + 1);
        for (unsigned int output = 0; output < 16; ++output) {
            PlayParam& param = Patch(router * 100 + output + 1, *kinds[router], address, output, "16");
            param.m_totalVal = output + 1;
            param.m_baseLevel = output + 1;
        }
    }
    Manager::Get().Refresh();
    std::size_t allocations = 0;
    {
        testsupport::AllocationCounter counter;
        for (int frame = 0; frame < 10; ++frame)
            Manager::Get().Refresh();
        allocations = counter.Count();
    }
    EXPECT_EQ(allocations, 0u);
}

TEST_F(VideoTrafficTest, LightwareAnswersDuringFramesEndAtTheLastAndKumoCleansUpWhileItsRepliesArrive)
{
    FakeRouter lightware("lightware", videotest::RouterAddress, 10001);
    FakeRouter kumo("kumo", videotest::OtherRouterAddress, 80);
    ASSERT_TRUE(lightware.Started());
    ASSERT_TRUE(kumo.Started());
    PlayParam& first = Patch(1, Lumadex::VideoId::LightwareEthernetStr, videotest::RouterAddress, 0, "16");
    PlayParam& other = Patch(2, Lumadex::VideoId::LightwareEthernetStr, videotest::RouterAddress, 5, "16");
    std::vector<PlayParam*> kumos;
    for (unsigned int output = 0; output < 16; ++output)
        kumos.push_back(
            &Patch(10 + output, Lumadex::VideoId::KumoEthernetStr, videotest::OtherRouterAddress, output, "16"));
    ASSERT_TRUE(lightware.AwaitLine("ACCEPTED"));
    ASSERT_TRUE(lightware.Command("FLOOD 3000"));
    // Frames run, commanding other outputs of both routers, while the
    // answers come in; the last answer wins. An answer the stream cut in
    // two is not read, so the last is repeated until it lands.
    auto const end = videotest::Clock::now() + std::chrono::seconds(10);
    auto nextRepeat = videotest::Clock::now() + std::chrono::seconds(1);
    unsigned int frames = 0;
    while (first.Config().m_externalVal != 1 && videotest::Clock::now() < end) {
        other.m_totalVal = 1 + frames % 3;
        for (PlayParam* param : kumos)
            param->m_totalVal = 1 + frames % 5;
        Manager::Get().Refresh();
        ++frames;
        if (videotest::Clock::now() > nextRepeat) {
            lightware.Command("ROUTES 0:1");
            nextRepeat = videotest::Clock::now() + std::chrono::milliseconds(200);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(first.Config().m_externalVal, 1u) << "output 0 routed to input 1, after " << frames << " frames";
    // The first frame's commands too, handed over before the thread had
    // added the router.
    EXPECT_TRUE(videotest::WaitFor([&] { return kumo.Forms().size() >= kumos.size(); }))
        << "every Kumo output's post arrived";

    // Again, and the manager cleans up while answers and replies still arrive.
    ASSERT_TRUE(lightware.Command("FLOOD 3000"));
    for (int frame = 0; frame < 20; ++frame) {
        for (PlayParam* param : kumos)
            param->m_totalVal = 7 + frame % 5;
        Manager::Get().Refresh();
    }
    Manager::Get().Clean();
    EXPECT_FALSE(pb::Video::LightwareThread::Instance().isRunning());
    EXPECT_FALSE(pb::Video::KumoThread::Instance().isRunning());
    EXPECT_EQ(Manager::Get().GetSource(1), nullptr);
    EXPECT_EQ(Manager::Get().GetSource(10), nullptr);
}

} // namespace
