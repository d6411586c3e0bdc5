// Requests to the servers that take one at a time, and to those that do not,
// as the fake media server sees them arrive.

#include "testsupport/parlo/CitpStackRig.h"

#include "parlo/messages/citp_msex_requests.h"
#include "testsupport/parlo/CitpSamples.h"

#include <thread>

namespace {

using namespace testsupport::citp;
using testsupport::FixtureNetwork;
using testsupport::PeerNamespace;

struct Product {
    char const* name;
    bool paced;
};

class CitpPacingTest : public ::testing::TestWithParam<Product> {};

std::vector<std::string> Cookies(FakeMediaServer const& fake, int connection)
{
    std::vector<std::string> cookies;
    // After the greeting.
    std::vector<QVariantMap> const messages = fake.Messages(connection);
    for (std::size_t i = 3; i < messages.size(); ++i)
        cookies.push_back(messages[i]["cookie"].toString().toStdString());
    return cookies;
}

std::vector<double> Times(FakeMediaServer const& fake, int connection, std::string const& cookie)
{
    std::vector<double> times;
    for (QVariantMap const& message : fake.Messages(connection))
        if (message["cookie"].toString().toStdString() == cookie)
            times.push_back(message["time"].toDouble());
    return times;
}

TEST_P(CitpPacingTest, ElementRequestsWaitForTheAnswerToTheOneBefore)
{
    citp_stack::Timing timing = FastTiming();
    timing.requestTimeoutMs = 800;
    WithServer(timing, QString::fromLatin1(GetParam().name), [&](Rig& rig, unsigned short port, int connection) {
        QString const key = Key(port);
        auto geli = [] { return CITP::Msg_MSEX_GELI(2, 1, QStringLiteral("0,0,0,0"), {}); };
        std::thread sender([&] {
            for (int i = 0; i < 3; ++i)
                EXPECT_TRUE(rig.stack.sendMsg(key, geli()));
            // Thumbnail requests are never held back.
            EXPECT_TRUE(rig.stack.sendMsg(
                key, CITP::Msg_MSEX_GELT(2, 1, {QStringLiteral("1,0,0,0")}, 48, 64, QStringLiteral("JPEG"))));
            EXPECT_TRUE(rig.stack.sendMsg(
                key, CITP::Msg_MSEX_GETH(2, 1, QStringLiteral("1,0,0,0"), 48, 64, QStringLiteral("JPEG"), {1})));
        });
        sender.join();
        ASSERT_TRUE(testsupport::Eventually(
            [&] { return Cookies(rig.fake, connection).size() >= (GetParam().paced ? 3u : 5u); }, 10000, 10));
        if (!GetParam().paced) {
            EXPECT_EQ(Cookies(rig.fake, connection),
                      (std::vector<std::string>{"GELI", "GELI", "GELI", "GELT", "GETh"}));
            return;
        }
        // Requests sent after the two held back overtake them.
        EXPECT_EQ(Cookies(rig.fake, connection), (std::vector<std::string>{"GELI", "GELT", "GETh"}));

        // An effect list answers the request in progress.
        ASSERT_TRUE(rig.fake.Send(connection, testsupport::citp::Effects(2).Bytes()));
        // The second request is in progress from no earlier than this.
        double const answered = rig.fake.Started();
        ASSERT_TRUE(rig.recorded.Await("effectInfo", 1));
        ASSERT_TRUE(
            testsupport::Eventually([&] { return Times(rig.fake, connection, "GELI").size() == 2; }, 10000, 10));

        // No answer: the last goes once the wait is over.
        ASSERT_TRUE(
            testsupport::Eventually([&] { return Times(rig.fake, connection, "GELI").size() == 3; }, 10000, 10));
        std::vector<double> const times = Times(rig.fake, connection, "GELI");
        EXPECT_GE(times[2] - answered, 0.8);
        EXPECT_EQ(rig.Lines(Os::Log::Warning,
                            "no reply from " + key.toStdString() + " within 800 ms: sending the next request"),
                  1u);

        // An ELIn that cannot be read still answers, with nothing signalled
        // for it: the next request goes at once, not by the time-out.
        ASSERT_TRUE(rig.fake.Send(connection, testsupport::citp::MessageBuilder::Msex(2, "ELIn").U8(1).U16(5).Bytes()));
        ASSERT_TRUE(rig.Sync(connection));
        EXPECT_EQ(rig.recorded.Count("libraryInfo"), 0u);
        EXPECT_TRUE(rig.stack.sendMsg(key, geli()));
        EXPECT_TRUE(
            testsupport::Eventually([&] { return Times(rig.fake, connection, "GELI").size() == 4; }, 10000, 10));
        EXPECT_EQ(rig.LinesStartingWith("no reply from ").size(), 1u);
    });
}

// A server's waiting requests go with its record: its next connection starts
// with none, whatever it answers.
TEST(CitpPacingQueueTest, RequestsWaitingForAServerThatGoesAreDropped)
{
    WithServer(FastTiming(), "coolux", [&](Rig& rig, unsigned short port, int connection) {
        QString const key = Key(port);
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(rig.stack.sendMsg(key, CITP::Msg_MSEX_GELI(2, 1, QStringLiteral("0,0,0,0"), {})));
        ASSERT_TRUE(testsupport::Eventually([&] { return Cookies(rig.fake, connection).size() == 1; }, 10000, 10));
        ASSERT_TRUE(rig.fake.Do({{"op", "close"}, {"conn", connection}}));
        ASSERT_TRUE(rig.recorded.Await("serverDown", 1));
        int const again = rig.Announce(port, "coolux");
        ASSERT_NE(again, 0);
        ASSERT_TRUE(rig.fake.Send(again, testsupport::citp::Libraries(2).Bytes()));
        ASSERT_TRUE(rig.Sync(again));
        EXPECT_TRUE(Cookies(rig.fake, again).empty());
    });
}

INSTANTIATE_TEST_SUITE_P(Products, CitpPacingTest,
                         ::testing::Values(Product{"coolux Pandoras Box", true}, Product{"ARKAOS MediaMaster", true},
                                           Product{"Hippo", false}),
                         [](::testing::TestParamInfo<Product> const& info) {
                             return std::string(info.param.paced ? "Paced" : "Unpaced") + std::to_string(info.index);
                         });

} // namespace
