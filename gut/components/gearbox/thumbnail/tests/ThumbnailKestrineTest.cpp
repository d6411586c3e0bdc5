/*
 * Drives the HTTP thumbnail handler end to end: a client asks the service on port 9000, the
 * service asks a fake media server through the HTTP client, and the answer is held against what
 * the fake was told to serve. The fixture builds on itself: the namespace, then the service, then
 * the fake, then the client's list of servers. The fake also counts requests by path, which shows
 * what the answers alone can't: whether a fetch went out, and how many did.
 */
#include "gearbox/thumbnail/tests/ThumbnailRig.h"

#include "kestrine/tests/KestrineFixture.h"
#include "testsupport/system/AllocationCounter.h"
#include "web/skarn/tests/SkarnTestEngine.h"
#include "web/skarn/webtransaction.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace thumbnailtest;
using kestrinetest::FakeKestrine;
using ThumbnailService::webRequest_KestrineThumbnail;

class ThumbnailKestrineTest : public ::testing::Test {
protected:
    // A skip or a failed ASSERT returns from here at once, and gtest then leaves out the test's
    // body. The bodies can therefore use m_fake without a null check.
    void SetUp() override
    {
        if (!kestrinetest::InOwnNamespace())
            GTEST_SKIP() << "needs root for a network namespace with port 9000 free";
        ASSERT_TRUE(StartService());
        // Inside the namespace, as the client is.
        m_fake = std::make_unique<FakeKestrine>();
        FakeKestrine& fake = *m_fake;
        ASSERT_TRUE(fake.Started());
        // Set before the client is given the server, so that whoever asks this path from then on
        // gets a 200.
        ASSERT_TRUE(fake.AnswerStatus("/checkAlive", 200));
        KESTRINE::kestrine_stack* const client = KESTRINE::kestrine_stack::Get();
        client->setEnabled(true);
        KESTRINE::Msg_ServerList list;
        list.addServer(QHostAddress::LocalHost, fake.Port());
        client->controlServers(list);
        // The server may enter the client's table only some time after controlServers returns. A
        // thumbnail request sent before that would be refused with "unknown server".
        ASSERT_TRUE(testsupport::Eventually([&] { return client->getServers().contains(fake.Key()); }, 20000, 10));
    }

    std::string Query(unsigned folder, unsigned file) const
    {
        // Folder and file go in as given, not cut to eight bits, so that a test can send 257 and
        // leave the cutting to the service.
        return "/zub/thumbnail/kestrine?server=" + m_fake->Key().toStdString() + "&folder=" + std::to_string(folder) +
               "&file=" + std::to_string(file);
    }

    // Made anew for each test, while the service and the client are reached through Get() and are
    // not the fixture's own.
    std::unique_ptr<FakeKestrine> m_fake;
};

TEST_F(ThumbnailKestrineTest, AFilesThumbnailIsFetchedThroughTheNodeWithItsDigest)
{
    QString const url = webRequest_KestrineThumbnail::buildUrl(m_fake->Key(), 3, 12);
    EXPECT_EQ(url.toStdString(), "http://127.0.0.1:9000/zub/thumbnail/kestrine?server=" + m_fake->Key().toStdString() +
                                     "&folder=3&file=12");
    // Folder and file are padded to three digits in the server's path: 3 and 12 become
    // 003_012.jpg.
    ASSERT_TRUE(m_fake->AnswerStatus("/kesws/Images/003_012.jpg", 200, "abc"));
    // Curl puts the base address in front itself, so it is cut off here. What remains is just the
    // path and query that buildUrl made.
    Answer const answer = Curl(url.mid(QStringLiteral("http://127.0.0.1:9000").size()).toStdString());
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.Header("Content-Type"), "image/jpeg");
    EXPECT_EQ(answer.Header("ImageHash"), AbcSha1);
    EXPECT_EQ(answer.body, "abc");
    // The sha1sum program works out the digest a second time, so the expected constant does not
    // rest on the service's own hashing.
    EXPECT_EQ(Sha1sum(answer.body), AbcSha1);

    // Folder 257 is folder 1.
    ASSERT_TRUE(m_fake->AnswerStatus("/kesws/Images/001_002.jpg", 200, "xyz"));
    EXPECT_EQ(Curl(Query(257, 2)).body, "xyz");
    // The fake tells of a request on its own output, after the answer.
    EXPECT_TRUE(m_fake->AwaitEvents("request", "/kesws/Images/001_002.jpg", 1));
    EXPECT_EQ(m_fake->Requests("/kesws/Images/001_002.jpg"), 1u);
}

TEST_F(ThumbnailKestrineTest, AFailedFetchAnswersWithAnEmptyErrorAndAnEmptyDigest)
{
    ASSERT_TRUE(m_fake->AnswerStatus("/kesws/Images/001_003.jpg", 404));
    Answer const answer = Curl(Query(1, 3));
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.Header("Content-Type"), "text/plain");
    // An empty value differs from a missing header, for which Header gives "(none)". The service
    // must send ImageHash even when it has no image.
    EXPECT_EQ(answer.Header("ImageHash"), "");
    EXPECT_EQ(answer.body, "\n");
}

TEST_F(ThumbnailKestrineTest, AServerTheClientDoesNotWatchIsNeverAsked)
{
    // This second server runs and could serve the image, but was never given to the client. The
    // refusal can therefore not come from a server that is down.
    FakeKestrine other;
    ASSERT_TRUE(other.Started());
    ASSERT_TRUE(other.AnswerStatus("/kesws/Images/001_002.jpg", 200, "abc"));
    Answer const answer = Curl("/zub/thumbnail/kestrine?server=" + other.Key().toStdString() + "&folder=1&file=2");
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.body, "unknown server\n");
    EXPECT_EQ(other.Requests("/kesws/Images/001_002.jpg"), 0u);
}

TEST_F(ThumbnailKestrineTest, SixteenWaitingRequestsShareOneFetchAndOneImageBody)
{
    ASSERT_TRUE(testsupport::AllocationCounter::IsInstalled());
    // The node's own fetch never comes back: the reply below answers them.
    ASSERT_TRUE(m_fake->AnswerWith("/kesws/Images/001_009.jpg", "silent"));
    std::vector<std::unique_ptr<skarntest::RawPeer>> peers;
    for (int i = 0; i < 16; ++i) {
        // Raw peers send and go on without waiting for an answer, which lets one thread hold
        // sixteen requests open at once.
        peers.push_back(std::make_unique<skarntest::RawPeer>(ThumbnailService::WebThumbnailEngine::ServerPort));
        ASSERT_TRUE(peers.back()->Send("GET " + Query(1, 9) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    }
    std::string const key = webRequest_KestrineThumbnail::buildKey(m_fake->Key(), 1, 9).toStdString();
    // All sixteen must be filed under the key before the reply is handed in, as it is meant to
    // answer them together.
    ASSERT_TRUE(
        testsupport::Eventually([&] { return webTransaction::getResponsesForKey(key).size() == 16; }, 10000, 10));
    KESTRINE::Msg_Thumbnail_Response reply;
    reply.m_folder = 1;
    reply.m_file = 9;
    reply.m_image = QByteArray(64 * 1024, 'j');
    reply.m_hash = QCryptographicHash::hash(reply.m_image, QCryptographicHash::Sha1).toHex();
    std::size_t peak = 0;
    std::thread([&] {
        testsupport::AllocationCounter counter;
        webRequest_KestrineThumbnail::Get().processThumbnail(m_fake->Key(), reply);
        // The join comes before peak is read, so the plain variable is never used by two threads
        // at once.
        peak = counter.PeakBytes();
    }).join();
    // Sixteen deliveries share the one body: a copy each would be 1 MiB.
    EXPECT_LT(peak, 16u * 1024);
    for (auto& peer : peers) {
        std::string const answer = peer->Read(10000, std::string(64 * 1024, 'j'));
        EXPECT_NE(answer.find("HTTP/1.1 200"), std::string::npos);
        EXPECT_NE(answer.find("ImageHash: " + reply.m_hash.toStdString()), std::string::npos);
        // The 4 is the length of the blank line's "\r\n\r\n". What is left after it must be the
        // whole body, 65536 bytes, with nothing behind it.
        EXPECT_EQ(answer.size() - answer.find("\r\n\r\n") - 4, 64u * 1024);
    }
    // The first request fetched; those parked while its fetch was out did not.
    EXPECT_TRUE(m_fake->AwaitEvents("request", "/kesws/Images/001_009.jpg", 1));
    EXPECT_EQ(m_fake->Requests("/kesws/Images/001_009.jpg"), 1u);
    // Answered, the key has no fetch out: the next request fetches anew.
    ASSERT_TRUE(m_fake->AnswerStatus("/kesws/Images/001_009.jpg", 200, "abc"));
    EXPECT_EQ(Curl(Query(1, 9)).body, "abc");
    // Two in all: the silent fetch from before and the new one.
    EXPECT_EQ(m_fake->Requests("/kesws/Images/001_009.jpg"), 2u);
}

// The client ended, as the process's end ends it, with the server it
// watched still in its table: it refuses every request from then on.
class ThumbnailEndedClientTest : public ThumbnailKestrineTest {};

TEST_F(ThumbnailEndedClientTest, ARequestTheClientRefusesIsTakenBackAndAnsweredAtOnce)
{
    ASSERT_TRUE(m_fake->AnswerStatus("/kesws/Images/001_004.jpg", 200, "abc"));
    KESTRINE::kestrine_stack* const client = KESTRINE::kestrine_stack::Get();
    client->end();
    // The server must still be in the table, or the request would stop at "unknown server" and
    // never reach the client's refusal.
    ASSERT_TRUE(client->getServers().contains(m_fake->Key()));
    // Twice under one key: a request left parked would make the second wait
    // for a fetch that never went, until the 10 s time-out.
    for (int round = 0; round < 2; ++round) {
        auto const sent = std::chrono::steady_clock::now();
        Answer const answer = Curl(Query(1, 4));
        EXPECT_EQ(answer.status, 400) << round;
        EXPECT_EQ(answer.body, std::string(webRequest_KestrineThumbnail::Failed) + "\n") << round;
        // Five seconds lies well below the 10 s time-out, so an answer that came only through the
        // time-out fails here.
        EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(5)) << round;
    }
    // A slot is given back when its transaction is destroyed, which may be after curl has its
    // answer, hence the wait.
    EXPECT_TRUE(testsupport::Eventually(
        [] { return ThumbnailService::WebThumbnailEngine::Get().pending().Parked() == 0; }, 5000, 10));
    EXPECT_EQ(m_fake->Requests("/kesws/Images/001_004.jpg"), 0u);
}

} // namespace
