/*
 * Drives the thumbnail service from both ends: HTTP clients ask it for images while a fake CITP
 * media server receives the resulting requests and sends replies chosen by the test. WithServer
 * brings the two together and hands each test a Server, which builds queries and shows what
 * arrived on the wire. A test starts its requests in the background with Ask, waits with
 * AwaitBodies until they have reached the fake, and only then sends a reply made by Ethn or Elth.
 * Without that wait a reply could come before its request was pending and would answer nothing.
 * The stack and the service are shared by the whole process, so several tests end by waiting until
 * no request is parked.
 */
#include "gearbox/thumbnail/tests/ThumbnailRig.h"

#include "parlo/stack/citp_stack.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/parlo/CitpMessageBuilder.h"
#include "testsupport/parlo/CitpStackRig.h"
#include "testsupport/system/FixtureNetwork.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "web/skarn/tests/SkarnTestEngine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace thumbnailtest;
using testsupport::citp::MessageBuilder;
using ThumbnailService::WebThumbnailRequest;

// The digests the handler tells, as they come on its thread.
class HashLog {
public:
    HashLog()
    {
        // The direct connection runs the lambda on whichever thread emits the signal, without
        // needing an event loop here; that is why the list is locked.
        QObject::connect(
            &WebThumbnailRequest::Get(), &WebThumbnailRequest::hashComputed, &m_context,
            [this](WebThumbnailRequest::HASH_INFO const& info) {
                qor::checked_lock lock(m_mutex);
                m_infos.push_back(info);
            },
            Qt::DirectConnection);
    }
    // Returns a copy made under the lock, so the caller can look through it while further digests
    // arrive.
    std::vector<WebThumbnailRequest::HASH_INFO> Infos() const
    {
        qor::checked_lock lock(m_mutex);
        return m_infos;
    }

private:
    QObject m_context;
    mutable qor::checked_mutex m_mutex;
    std::vector<WebThumbnailRequest::HASH_INFO> m_infos GUT_GUARDED_BY(m_mutex);
};

// A CITP media server announced to the process's stack, and the service.
struct Server {
    // Refers to an object on WithServer's stack, so a Server must not be kept beyond the body it
    // is passed to.
    testsupport::citp::FakeMediaServer& fake;
    QString key;
    int connection = 0;

    // The bodies of the messages of a kind the server has received, in hexadecimal.
    std::vector<std::string> Bodies(char const* cookie) const
    {
        std::vector<std::string> bodies;
        for (QVariantMap const& message : fake.Messages(connection))
            if (message["cookie"].toString() == QLatin1String(cookie))
                bodies.push_back(message["hex"].toString().mid(2 * 26).toStdString());
        return bodies;
    }
    // The count covers everything received on this connection since it opened, so a later wait in
    // the same test must add the earlier messages to its number.
    bool AwaitBodies(char const* cookie, std::size_t count) const
    {
        return testsupport::Eventually([&] { return Bodies(cookie).size() >= count; }, 10000, 10);
    }
    std::string Query(std::string const& rest) const { return "/zub/thumbnail?server=" + key.toStdString() + rest; }
};

// Runs the body only once the stack has reported the server as up. An ASSERT that fails in the
// steps before returns from the inner lambda, and the body is then skipped.
void WithServer(std::function<void(Server&)> const& body)
{
    testsupport::FixtureNetwork network;
    network.Run([&](testsupport::PeerNamespace& peer) {
        testsupport::ScopedLogRecorder log;
        testsupport::citp::FakeMediaServer fake(peer);
        ASSERT_TRUE(fake.Error().empty()) << fake.Error();
        ASSERT_TRUE(StartService());
        CITP::citp_stack& stack = CITP::citp_stack::Get();
        // Atomic because the direct connection below counts on the thread that emits the signal.
        // It is connected before the stack is enabled, so no announcement can be missed.
        std::atomic<int> up{0};
        QObject context;
        QObject::connect(
            &stack, &CITP::citp_stack::serverUp, &context, [&](QString const&) { ++up; }, Qt::DirectConnection);
        stack.setEnabled(true);
        // The announcement further down is a datagram, which would be lost if it were sent before
        // the stack had its socket open.
        ASSERT_TRUE(testsupport::Eventually([&] { return log->Count(Os::Log::Information, "UDP socket started ") > 0; },
                                            10000, 10));
        unsigned short const port = fake.Listen();
        ASSERT_NE(port, 0);
        // Taken before the announcement, so that the search for the accepted connection begins at
        // events that can belong to it.
        std::size_t const from = fake.Lines();
        ASSERT_TRUE(fake.Ploc(port, {{"name", "Fake"}}));
        auto const accepted = fake.Await(
            from, [&](QVariantMap const& e) { return e["event"] == "accepted" && e["port"].toUInt() == port; }, 10s);
        ASSERT_TRUE(accepted);
        Server server{fake, testsupport::citp::Key(port), accepted->value("conn").toInt()};
        // The stack's own opening messages are awaited first; the server's information is sent
        // only after three of them have come in.
        ASSERT_TRUE(testsupport::Eventually([&] { return fake.Messages(server.connection).size() >= 3; }, 10000, 10));
        ASSERT_TRUE(fake.Do({{"op", "sinf"}, {"conn", server.connection}, {"minor", 2}, {"product", "Fake"}}));
        ASSERT_TRUE(testsupport::Eventually([&] { return up > 0; }, 10000, 10));
        body(server);
    });
}

// Builds the reply to an element request, for library 1,2,3,4. Left at -1, the length field is
// taken from the image; any other value replaces it, so an image of "abc" with 10 declared
// announces ten bytes and carries three.
QByteArray Ethn(unsigned char element, QByteArray const& image, int declared = -1)
{
    return MessageBuilder::Msex(2, "EThn")
        .U8(1)
        .Library(1, 2, 3, 4)
        .U8(element)
        .Code("JPEG")
        .U16(180)
        .U16(180)
        .U16(static_cast<std::uint16_t>(declared < 0 ? image.size() : declared))
        .Raw(std::string_view(image.constData(), static_cast<std::size_t>(image.size())))
        .Bytes();
}

// Builds the reply to a library request. Its library is 1,2,0,0, so it can answer only queries
// with that libid.
QByteArray Elth(QByteArray const& image)
{
    return MessageBuilder::Msex(2, "ELTh")
        .U8(1)
        .Library(1, 2, 0, 0)
        .Code("JPEG")
        .U16(180)
        .U16(180)
        .U16(static_cast<std::uint16_t>(image.size()))
        .Raw(std::string_view(image.constData(), static_cast<std::size_t>(image.size())))
        .Bytes();
}

std::future<Answer> Ask(std::string const& request, int seconds = 20)
{
    // The async policy starts the request at once; a deferred one would not run until get(), and
    // the test would wait in vain for it to reach the server. The text is captured by value
    // because the task outlives this call. The future's destructor waits for the task, so a test
    // that returns early still lasts until the client's time limit.
    return std::async(std::launch::async, [request, seconds] { return Curl(request, seconds); });
}

TEST(ThumbnailCitpTest, RequestsGoOutAsTheMsexVersionAsksAndTheReplyAnswersWithItsSha1)
{
    WithServer([](Server& server) {
        HashLog hashes;
        auto v2 = Ask(server.Query("&msex=1.2&libid=1,2,3,4&libtype=1&element=7"));
        // Waiting here before the next request fixes the order on the wire, so that geth[0] below
        // is this request and geth[1] the one for version 1.0.
        ASSERT_TRUE(server.AwaitBodies("GETh", 1));
        // This one is never answered, so it gets a limit of three seconds instead of twenty; its
        // result is collected at the end without a check.
        auto v0 = Ask(server.Query("&msex=1.0&libid=5&libtype=1&element=7"), 3);
        ASSERT_TRUE(server.AwaitBodies("GETh", 2));
        // 65616 is 65536 + 80 and the width goes out in 16 bits, so 80 is sent, 5000 with the low
        // byte first. The height is not asked for and goes out as 180, b400.
        auto library = Ask(server.Query("&msex=2&libid=1,2,0,0&libtype=1&format=PNG&width=65616"));
        ASSERT_TRUE(server.AwaitBodies("GELT", 1));
        std::vector<std::string> const geth = server.Bodies("GETh");
        // After the format and 180 by 180 come the flags, the library type, the four bytes of the
        // library, a 16-bit count of one, 0100, and element 07.
        EXPECT_EQ(geth[0], "4a504547b400b400010101020304010007");
        // Version 1.0 has a single byte for the library, 05, and a single byte for the count, 01,
        // before element 07.
        EXPECT_EQ(geth[1], "4a504547b400b40001010501"
                           "07");
        // Width before height on the wire, one library.
        EXPECT_EQ(server.Bodies("GELT")[0], "504e4720"
                                            "5000b400"
                                            "0101"
                                            "0100"
                                            "01020000");

        ASSERT_TRUE(server.fake.Send(server.connection, Ethn(7, "abc")));
        Answer const answer = v2.get();
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body, "abc");
        EXPECT_EQ(answer.Header("Content-Type"), "image/jpeg");
        EXPECT_EQ(answer.Header("ImageHash"), AbcSha1);
        EXPECT_EQ(Sha1sum(answer.body), AbcSha1);
        // The client may have its answer before the digest's notice is logged, so the notice is
        // polled for.
        ASSERT_TRUE(testsupport::Eventually([&] { return hashes.Infos().size() == 1; }, 5000, 10));
        WebThumbnailRequest::HASH_INFO const info = hashes.Infos()[0];
        EXPECT_EQ(info.server, server.key);
        EXPECT_EQ(info.msexVersion, 2);
        EXPECT_EQ(info.element, 7u);
        EXPECT_EQ(info.libraryType, 1);
        EXPECT_EQ(info.libraryId.toStdString(), "1,2,3,4");
        EXPECT_EQ(info.hash.toStdString(), AbcSha1);
        // The content type is the one asked for.
        ASSERT_TRUE(server.fake.Send(server.connection, Elth("png")));
        Answer const png = library.get();
        EXPECT_EQ(png.status, 200);
        EXPECT_EQ(png.Header("Content-Type"), "image/png");
        // Queued signals carry the notice under its full name.
        EXPECT_TRUE(QMetaType::fromName("ThumbnailService::WebThumbnailRequest::HASH_INFO").isValid());
        v0.get();
    });
}

TEST(ThumbnailCitpTest, TheFirstReplyAnswersEveryRequestOfItsKeyAndNoOther)
{
    WithServer([](Server& server) {
        HashLog hashes;
        auto first = Ask(server.Query("&msex=2&libid=1,2,0,0&libtype=1"));
        auto second = Ask(server.Query("&msex=2&libid=1,2,0,0&libtype=1"));
        // Both requests go out to the server even though they ask for the same thing; waiting
        // requests are joined at the reply, not at the sending.
        ASSERT_TRUE(server.AwaitBodies("GELT", 2));
        // An element of another library, then element 7 of the library asked for.
        auto element = Ask(server.Query("&msex=2&libid=1,2,3,4&libtype=1&element=7"));
        ASSERT_TRUE(server.AwaitBodies("GETh", 1));

        ASSERT_TRUE(server.fake.Send(server.connection, Elth("abc")));
        Answer const a = first.get();
        Answer const b = second.get();
        EXPECT_EQ(a.status, 200);
        EXPECT_EQ(b.status, 200);
        EXPECT_EQ(a.body, "abc");
        EXPECT_EQ(b.Header("ImageHash"), AbcSha1);
        // The second reply finds nothing waiting.
        ASSERT_TRUE(server.fake.Send(server.connection, Elth("abd")));
        // Element 8 was not asked for, so this reply must not release the request waiting for
        // element 7.
        ASSERT_TRUE(server.fake.Send(server.connection, Ethn(8, "xyz")));
        // The full second gives both stray replies time to do harm. The request must still be
        // waiting after it, and no further digest may have been logged.
        ASSERT_EQ(element.wait_for(1s), std::future_status::timeout);
        ASSERT_EQ(hashes.Infos().size(), 1u);
        EXPECT_EQ(hashes.Infos()[0].element, WebThumbnailRequest::Library);

        // An image of no bytes is still a reply: the request is answered with 200 and a second
        // digest is told.
        ASSERT_TRUE(server.fake.Send(server.connection, Ethn(7, "")));
        Answer const empty = element.get();
        EXPECT_EQ(empty.status, 200);
        EXPECT_EQ(empty.body, "");
        EXPECT_EQ(empty.Header("ImageHash"), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
        EXPECT_TRUE(testsupport::Eventually([&] { return hashes.Infos().size() == 2; }, 5000, 10));
    });
}

TEST(ThumbnailCitpTest, AReplyThatCannotBeReadAnswersNothingAndTheRequestTimesOut)
{
    WithServer([](Server& server) {
        auto const asked = std::chrono::steady_clock::now();
        auto request = Ask(server.Query("&msex=2&libid=1,2,3,4&libtype=1&element=7"));
        ASSERT_TRUE(server.AwaitBodies("GETh", 1));
        // It claims more image than it holds.
        ASSERT_TRUE(server.fake.Send(server.connection, Ethn(7, "abc", 10)));
        Answer const answer = request.get();
        // The client would wait 20 seconds, so a 400 after 9 seconds or more is the service's own
        // timeout and not the client giving up.
        EXPECT_GE(std::chrono::steady_clock::now() - asked, 9s);
        EXPECT_EQ(answer.status, 400);
        EXPECT_EQ(answer.body, "thumbnail request timed out\n");
        EXPECT_TRUE(testsupport::Eventually(
            [] { return ThumbnailService::WebThumbnailEngine::Get().pending().Parked() == 0; }, 5000, 10));
    });
}

TEST(ThumbnailCitpTest, SixteenRequestsMayWaitUnderOneKey)
{
    WithServer([](Server& server) {
        std::string const query = server.Query("&msex=2&libid=1,2,3,4&libtype=1&element=7");
        std::vector<std::future<Answer>> waiting;
        for (unsigned i = 0; i < ThumbnailService::PendingRequests::MaxParkedPerKey; ++i)
            waiting.push_back(Ask(query));
        // All sixteen must be parked before the next request is made, or that one could take a
        // free place and wait instead of being refused.
        ASSERT_TRUE(server.AwaitBodies("GETh", ThumbnailService::PendingRequests::MaxParkedPerKey));
        Answer const refused = Curl(query);
        EXPECT_EQ(refused.status, 400);
        EXPECT_EQ(refused.body, "too many pending requests\n");
        // Another key still has room.
        auto other = Ask(server.Query("&msex=2&libid=1,2,3,4&libtype=1&element=8"));
        ASSERT_TRUE(server.AwaitBodies("GETh", ThumbnailService::PendingRequests::MaxParkedPerKey + 1));

        ASSERT_TRUE(server.fake.Send(server.connection, Ethn(7, "abc")));
        ASSERT_TRUE(server.fake.Send(server.connection, Ethn(8, "abc")));
        // One reply for element 7 releases all sixteen.
        for (auto& answer : waiting)
            EXPECT_EQ(answer.get().status, 200);
        EXPECT_EQ(other.get().status, 200);
    });
}

TEST(ThumbnailCitpTest, ClientsClosingWhileTheirRepliesAreDeliveredLeaveNothingBehind)
{
    WithServer([](Server& server) {
        // Each gives up after a second, about when the replies come, one after another.
        auto const asked = std::chrono::steady_clock::now();
        std::vector<std::future<Answer>> leaving;
        // Elements 10 to 25 give sixteen separate keys, so each client needs a reply of its own
        // and the deliveries are spread over the moment the clients leave.
        for (int i = 0; i < 16; ++i)
            leaving.push_back(
                Ask(server.Query("&msex=2&libid=1,2,3,4&libtype=1&element=" + std::to_string(10 + i)), 1));
        ASSERT_TRUE(server.AwaitBodies("GETh", 16));
        // Measured from the start and not from here, so the time spent waiting for the requests to
        // arrive does not push the replies past the clients' one-second limit.
        std::this_thread::sleep_until(asked + 900ms);
        for (unsigned char element = 10; element < 26; ++element)
            ASSERT_TRUE(server.fake.Send(server.connection, Ethn(element, QByteArray(65536, 'x'))));
        // The answers are not checked, as a client may have been served or have left, depending on
        // the timing.
        for (auto& answer : leaving)
            answer.get();
        // A new request must still be served afterwards. It uses element 9, which none of those
        // that left had asked for, and is the 17th message at the server.
        auto patient = Ask(server.Query("&msex=2&libid=1,2,3,4&libtype=1&element=9"));
        ASSERT_TRUE(server.AwaitBodies("GETh", 17));
        ASSERT_TRUE(server.fake.Send(server.connection, Ethn(9, "abc")));
        EXPECT_EQ(patient.get().body, "abc");
        EXPECT_TRUE(testsupport::Eventually(
            [] { return ThumbnailService::WebThumbnailEngine::Get().pending().Parked() == 0; }, 5000, 10));
    });
}

TEST(ThumbnailCitpTest, AtMost256RequestsWaitInAll)
{
    WithServer([](Server& server) {
        using ThumbnailService::PendingRequests;
        // 256 places at 16 a key make 16 keys. With i % keys below, elements 0 to 15 get 16
        // requests each, which fills every key and the total at the same time.
        constexpr unsigned keys = PendingRequests::MaxParked / PendingRequests::MaxParkedPerKey;
        std::vector<std::unique_ptr<skarntest::RawPeer>> peers;
        // From eight loopback addresses: the engine gives one address a quarter of its connections.
        for (unsigned i = 0; i < PendingRequests::MaxParked; ++i) {
            // The peers are kept in the vector because their connections have to stay open while
            // the requests wait. 256 requests over eight addresses make 32 connections for each.
            peers.push_back(std::make_unique<skarntest::RawPeer>(ThumbnailService::WebThumbnailEngine::ServerPort,
                                                                 0x7F000001 + i % 8));
            std::string const query =
                server.Query("&msex=2&libid=1,2,3,4&libtype=1&element=" + std::to_string(i % keys));
            ASSERT_TRUE(peers.back()->Send("GET " + query + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        }
        ASSERT_TRUE(server.AwaitBodies("GETh", PendingRequests::MaxParked));
        ASSERT_EQ(ThumbnailService::WebThumbnailEngine::Get().pending().Parked(), PendingRequests::MaxParked);
        // A key of its own, but no room left.
        Answer const refused = Curl(server.Query("&msex=2&libid=1,2,3,4&libtype=1&element=200"));
        EXPECT_EQ(refused.status, 400);
        EXPECT_EQ(refused.body, "too many pending requests\n");

        // Sixteen replies are enough to answer all 256 peers, one for each key.
        for (unsigned char element = 0; element < keys; ++element)
            ASSERT_TRUE(server.fake.Send(server.connection, Ethn(element, "abc")));
        for (auto const& peer : peers)
            EXPECT_NE(peer->Read(10000, "abc").find("HTTP/1.1 200"), std::string::npos);
        // Leaves nothing parked in the shared service, where leftovers would take places from
        // whatever runs next in this process.
        EXPECT_TRUE(testsupport::Eventually(
            [] { return ThumbnailService::WebThumbnailEngine::Get().pending().Parked() == 0; }, 5000, 10));
    });
}

} // namespace
