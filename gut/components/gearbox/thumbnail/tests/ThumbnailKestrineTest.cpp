#include "gearbox/thumbnail/tests/ThumbnailRig.h"

#include "kestrine/tests/KestrineFixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace thumbnailtest;
using kestrinetest::FakeKestrine;
using ThumbnailService::webRequest_KestrineThumbnail;

class ThumbnailKestrineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kestrinetest::InOwnNamespace())
            GTEST_SKIP() << "needs root for a network namespace with port 9000 free";
        ASSERT_TRUE(StartService());
        // Inside the namespace, as the client is.
        m_fake = std::make_unique<FakeKestrine>();
        FakeKestrine& fake = *m_fake;
        ASSERT_TRUE(fake.Started());
        ASSERT_TRUE(fake.AnswerStatus("/checkAlive", 200));
        KESTRINE::kestrine_stack* const client = KESTRINE::kestrine_stack::Get();
        client->setEnabled(true);
        KESTRINE::Msg_ServerList list;
        list.addServer(QHostAddress::LocalHost, fake.Port());
        client->controlServers(list);
        ASSERT_TRUE(testsupport::Eventually([&] { return client->getServers().contains(fake.Key()); }, 20000, 10));
    }

    std::string Query(unsigned folder, unsigned file) const
    {
        return "/zub/thumbnail/kestrine?server=" + m_fake->Key().toStdString() + "&folder=" + std::to_string(folder) +
               "&file=" + std::to_string(file);
    }

    std::unique_ptr<FakeKestrine> m_fake;
};

TEST_F(ThumbnailKestrineTest, AFilesThumbnailIsFetchedThroughTheNodeWithItsDigest)
{
    QString const url = webRequest_KestrineThumbnail::buildUrl(m_fake->Key(), 3, 12);
    EXPECT_EQ(url.toStdString(), "http://127.0.0.1:9000/zub/thumbnail/kestrine?server=" + m_fake->Key().toStdString() +
                                     "&folder=3&file=12");
    ASSERT_TRUE(m_fake->AnswerStatus("/kesws/Images/003_012.jpg", 200, "abc"));
    Answer const answer = Curl(url.mid(QStringLiteral("http://127.0.0.1:9000").size()).toStdString());
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.Header("Content-Type"), "image/jpeg");
    EXPECT_EQ(answer.Header("ImageHash"), AbcSha1);
    EXPECT_EQ(answer.body, "abc");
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
    EXPECT_EQ(answer.Header("ImageHash"), "");
    EXPECT_EQ(answer.body, "\n");
}

TEST_F(ThumbnailKestrineTest, AServerTheClientDoesNotWatchIsNeverAsked)
{
    FakeKestrine other;
    ASSERT_TRUE(other.Started());
    ASSERT_TRUE(other.AnswerStatus("/kesws/Images/001_002.jpg", 200, "abc"));
    Answer const answer = Curl("/zub/thumbnail/kestrine?server=" + other.Key().toStdString() + "&folder=1&file=2");
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.body, "unknown server\n");
    EXPECT_EQ(other.Requests("/kesws/Images/001_002.jpg"), 0u);
}

} // namespace
