/*
 * Runs parked web requests end to end over loopback sockets: requests wait under a key until
 * webTransaction::deliverIt answers all that wait there. Each test starts a TestEngine, sends raw
 * HTTP through RawPeer, delivers from a thread other than its own or from a polled check, and
 * compares the answer text and what getResponsesForKey still lists. The namespace-scope handler
 * parking serves all the tests, so its counter and its records outlive each engine.
 */
#include "web/skarn/webtransaction.h"

#include "system/qorlib/thread_safety.h"
#include "testsupport/system/AllocationCounter.h"
#include "web/skarn/tests/SkarnTestEngine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

using skarntest::BodyOf;
using skarntest::RawPeer;
using skarntest::TestEngine;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

// Parks as ParkHandler does, and keeps the order of parking and of answering.
class OrderedParking : public skarntest::ParkHandler {
public:
    OrderedParking() : ParkHandler("/park", "Parking") {}
    void handleRequest(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response,
                       void const* context) override
    {
        {
            // The entry is made before ParkHandler runs, and the lock is dropped first, so the
            // base handler never runs with m_lock held.
            qor::checked_lock lock(m_lock);
            m_parked.push_back(response);
        }
        ParkHandler::handleRequest(request, response, context);
    }
    void responseReady(Tufao::HttpServerResponse* response, std::string const& key, bool ok, QByteArray body,
                       std::string const& contentType) override
    {
        {
            qor::checked_lock lock(m_lock);
            m_answered.push_back(response);
        }
        webRequest_Base::responseReady(response, key, ok, body, contentType);
    }
    // Hands out a copy, so callers compare without the lock. The pointers serve as identities only
    // and must not be followed once the request is answered.
    std::vector<Tufao::HttpServerResponse*> Parked()
    {
        qor::checked_lock lock(m_lock);
        return m_parked;
    }
    std::vector<Tufao::HttpServerResponse*> Answered()
    {
        qor::checked_lock lock(m_lock);
        return m_answered;
    }
    void Clear()
    {
        qor::checked_lock lock(m_lock);
        m_parked.clear();
        m_answered.clear();
    }

private:
    qor::checked_mutex m_lock;
    std::vector<Tufao::HttpServerResponse*> m_parked GUT_GUARDED_BY(m_lock);
    std::vector<Tufao::HttpServerResponse*> m_answered GUT_GUARDED_BY(m_lock);
};

OrderedParking parking;

std::unique_ptr<RawPeer> Park(std::uint16_t port, std::string const& key)
{
    // Read before sending, or a quickly parked request would already be counted and the wait would
    // run out. The counter runs on from test to test, so only its growth tells anything. Because
    // Park returns after its own request is parked, successive calls fix the parking order.
    int const before = parking.parked.load();
    auto peer = std::make_unique<RawPeer>(port);
    peer->Send("GET /park?k=" + key + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_TRUE(testsupport::Eventually([&] { return parking.parked.load() > before; }, 5000, 2));
    return peer;
}

// Delivers from a thread of its own.
void DeliverElsewhere(std::string const& key, bool ok, QByteArray body, Tufao::Headers const& extra = Tufao::Headers())
{
    // The join keeps the captured references valid for the whole call. The answers may still be on
    // their way to the peers afterwards, which is why the tests read with a time limit.
    std::thread([&] { webTransaction::deliverIt(key, ok, body, extra); }).join();
}

} // namespace

TEST(WebTransactionTest, ADeliveryAnswersEveryParkedRequestInParkingOrder)
{
    TestEngine engine("Parking");
    ASSERT_TRUE(engine.Start());
    // Entries from another test in the same process would upset the count of three below.
    parking.Clear();
    QByteArray nothing;
    // A key nobody waits on must be accepted, and must leave nothing behind for the requests
    // parked next.
    webTransaction::deliverIt("never parked", true, nothing);

    auto first = Park(engine.Port(), "thumb");
    auto second = Park(engine.Port(), "thumb");
    auto other = Park(engine.Port(), "other");
    std::vector<Tufao::HttpServerResponse*> const parked = parking.Parked();
    ASSERT_EQ(parked.size(), 3u);
    std::vector<Tufao::HttpServerResponse*> const thumbs(parked.begin(), parked.begin() + 2);
    // Vector equality checks the order as well as the members.
    EXPECT_EQ(webTransaction::getResponsesForKey("thumb"), thumbs);
    Tufao::Headers extra;
    extra.insert("ETag", "\"abc\"");
    DeliverElsewhere("thumb", true, "picture", extra);
    for (RawPeer* peer : {first.get(), second.get()}) {
        std::string const answer = peer->Read(5000, "picture");
        EXPECT_THAT(answer, StartsWith("HTTP/1.1 200 OK\r\n"));
        EXPECT_THAT(answer, HasSubstr("ETag: \"abc\"\r\n"));
        EXPECT_EQ(BodyOf(answer), "picture");
    }
    // The response parked under "other" must be missing here too, since a delivery reaches its own
    // key only.
    EXPECT_EQ(parking.Answered(), thumbs);
    EXPECT_TRUE(webTransaction::getResponsesForKey("thumb").empty());

    // A request parked after the delivery waits for the next one.
    auto later = Park(engine.Port(), "thumb");
    // Silence for 200 ms shows that the earlier picture was not kept for latecomers.
    EXPECT_EQ(later->Read(200), "");
    EXPECT_EQ(other->Read(0), "");
    DeliverElsewhere("thumb", false, "no such thumbnail");
    // A refusal comes chunked, so the zero-length last chunk marks its end.
    std::string const refused = later->Read(5000, "\r\n0\r\n\r\n");
    EXPECT_THAT(refused, StartsWith("HTTP/1.1 400 Bad Request\r\n"));
    EXPECT_EQ(BodyOf(refused), "no such thumbnail\n");
    DeliverElsewhere("other", true, "");
    EXPECT_THAT(other->Read(5000, "\r\n\r\n"), StartsWith("HTTP/1.1 200 OK\r\n"));
}

TEST(WebTransactionTest, AClosedRequestIsWithdrawnAndTheOtherStillAnswered)
{
    TestEngine engine("Parking");
    ASSERT_TRUE(engine.Start());
    // Which side wins the race varies from run to run, hence the many rounds. The leaving request
    // is parked first, ahead of the one that must still be answered.
    for (int round = 0; round < 50; ++round) {
        auto leaving = Park(engine.Port(), "shared");
        auto staying = Park(engine.Port(), "shared");
        // The close races the delivery: either may reach the service first.
        std::thread deliverer([] {
            QByteArray body = "late";
            webTransaction::deliverIt("shared", true, body);
        });
        leaving.reset();
        deliverer.join();
        EXPECT_EQ(BodyOf(staying->Read(5000, "late")), "late") << round;
    }
    // Polled, because the last withdrawal may be handled after the delivery has returned.
    EXPECT_TRUE(testsupport::Eventually([] { return webTransaction::getResponsesForKey("shared").empty(); }, 2000));
}

TEST(WebTransactionTest, AParkedRequestTimesOut)
{
    TestEngine engine("Parking");
    webSettings settings;
    settings.limits.parkedMs = 300;
    engine.setSettings(settings);
    ASSERT_TRUE(engine.Start());
    // Taken before the request is sent, so the measured time covers the whole wait and cannot fall
    // below the limit through a late start.
    auto const sent = std::chrono::steady_clock::now();
    auto peer = Park(engine.Port(), "slow");
    std::string const answer = peer->Read(10000, "\r\n0\r\n\r\n");
    EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(300));
    EXPECT_THAT(answer, StartsWith("HTTP/1.1 400 Bad Request\r\n"));
    EXPECT_EQ(BodyOf(answer), "request timed out\n");
    EXPECT_TRUE(webTransaction::getResponsesForKey("slow").empty());
    // A delivery after the time-out finds nothing.
    DeliverElsewhere("slow", true, "too late");
    // Read returns all the text received so far, so equality with the earlier answer means that no
    // byte was added.
    EXPECT_EQ(peer->Read(200), answer);
}

TEST(WebTransactionTest, TenThousandParkedRequestsAreAllAnsweredAndGone)
{
    TestEngine engine("Parking");
    // All from the one loopback address.
    webSettings settings;
    settings.limits.peerConnections = settings.limits.connections;
    engine.setSettings(settings);
    ASSERT_TRUE(engine.Start());
    constexpr int connections = 200;
    constexpr int perConnection = 50;
    std::vector<std::unique_ptr<RawPeer>> peers;
    std::string pipeline;
    for (int i = 0; i < perConnection; ++i)
        pipeline += "GET /park?k=many HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    for (int i = 0; i < connections; ++i) {
        peers.push_back(std::make_unique<RawPeer>(engine.Port()));
        peers.back()->Send(pipeline);
    }
    // Delivers anew at each poll, because a connection parks its pipelined requests in batches and
    // one delivery reaches only those parked by then. The count starts from zero each time over
    // all the text read, up to 200 * 50 = 10000 answers.
    auto answeredAll = [&] {
        QByteArray body = "x";
        webTransaction::deliverIt("many", true, body);
        std::size_t answers = 0;
        for (auto& peer : peers) {
            std::string const read = peer->Read(0);
            for (std::size_t at = read.find("HTTP/1.1 200"); at != std::string::npos;
                 at = read.find("HTTP/1.1 200", at + 1))
                ++answers;
        }
        return answers == connections * perConnection;
    };
    EXPECT_TRUE(testsupport::Eventually(answeredAll, 120000, 20));
    EXPECT_TRUE(webTransaction::getResponsesForKey("many").empty());
}

TEST(WebTransactionTest, ADeliveryHandsTheBodyOnWithoutCopyingIt)
{
    // Without the counter installed, a low peak would prove nothing.
    ASSERT_TRUE(testsupport::AllocationCounter::IsInstalled());
    TestEngine engine("Parking");
    ASSERT_TRUE(engine.Start());
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int i = 0; i < 10; ++i)
        peers.push_back(Park(engine.Port(), "large"));
    QByteArray body(64 * 1024, 'p');
    std::size_t peak = 0;
    std::thread([&] {
        // Starts after the body was allocated, so the peak holds only what the delivery itself
        // adds.
        testsupport::AllocationCounter counter;
        webTransaction::deliverIt("large", true, body);
        peak = counter.PeakBytes();
    }).join();
    // Ten queued deliveries share the one body.
    EXPECT_LT(peak, 16u * 1024);
    // The awaited text is 100 + 65436 = 65536 letters, the whole body, so a partial body does not
    // end the wait.
    for (auto& peer : peers)
        EXPECT_EQ(BodyOf(peer->Read(5000, std::string(100, 'p') + std::string(64 * 1024 - 100, 'p'))).size(),
                  64u * 1024);
}
