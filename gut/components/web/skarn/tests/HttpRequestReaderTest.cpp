#include "web/skarn/tufao/httprequestreader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Tufao::HttpRequestReader;

namespace {

// What the reader told, one request a record.
struct Seen : HttpRequestReader::Listener {
    struct Request {
        HttpRequestReader::Head head;
        std::string body;
        bool ended = false;
    };
    std::vector<Request> requests;

    void OnHead(HttpRequestReader::Head& head) override { requests.push_back(Request{head, {}, false}); }
    void OnBody(char const* data, std::size_t size) override { requests.back().body.append(data, size); }
    void OnEnd() override { requests.back().ended = true; }
};

// Feeds the text in pieces of `step` bytes, as the reader's caller does:
// what a stop leaves over is fed again.
std::size_t FeedAll(HttpRequestReader& reader, std::string const& text, std::size_t step)
{
    std::size_t at = 0;
    std::string pending;
    for (std::size_t next = 0; next < text.size() || !pending.empty();) {
        if (next < text.size()) {
            pending += text.substr(next, step);
            next += step;
        }
        std::size_t const taken = reader.Feed(pending.data(), pending.size());
        at += taken;
        pending.erase(0, taken);
        if (reader.GetFailure() != HttpRequestReader::Failure::None || reader.IsUpgrade())
            break;
        if (taken == 0 && next >= text.size())
            break;
    }
    return at;
}

} // namespace

TEST(HttpRequestReaderTest, ReadsRequestsWhateverTheirPieces)
{
    std::string const two =
        "POST /a%20b?x=1&y HTTP/1.1\r\nHost: h\r\ncontent-LENGTH: 5\r\nX-A: 1\r\nx-a: 2\r\n\r\nhello"
        "GET /next HTTP/1.0\r\n\r\n";
    for (std::size_t step : {1u, 2u, 7u, 4096u}) {
        Seen seen;
        HttpRequestReader reader(seen, 16 * 1024, 1024, 64 * 1024);
        EXPECT_EQ(FeedAll(reader, two, step), two.size()) << step;
        ASSERT_EQ(seen.requests.size(), 2u) << step;
        auto const& first = seen.requests[0];
        EXPECT_EQ(first.head.method, "POST");
        EXPECT_EQ(first.head.url, "/a%20b?x=1&y");
        EXPECT_EQ(first.head.headers.values("X-A"), (QList<QByteArray>{"1", "2"}));
        EXPECT_EQ(first.head.headers.value("Content-Length"), "5");
        EXPECT_TRUE(first.head.keepAlive);
        EXPECT_EQ(first.body, "hello");
        EXPECT_TRUE(first.ended);
        EXPECT_EQ(seen.requests[1].head.url, "/next");
        EXPECT_FALSE(seen.requests[1].head.keepAlive);
        EXPECT_EQ(seen.requests[1].head.httpMinor, 0);
    }
}

TEST(HttpRequestReaderTest, StopsAfterEachRequest)
{
    Seen seen;
    HttpRequestReader reader(seen, 16 * 1024, 1024, 64 * 1024);
    std::string const first = "GET /1 HTTP/1.1\r\n\r\n";
    std::string const both = first + "GET /2 HTTP/1.1\r\n\r\n";
    EXPECT_EQ(reader.Feed(both.data(), both.size()), first.size());
    EXPECT_EQ(seen.requests.size(), 1u);
    EXPECT_EQ(reader.Feed(both.data() + first.size(), both.size() - first.size()), both.size() - first.size());
    EXPECT_EQ(seen.requests.size(), 2u);
}

TEST(HttpRequestReaderTest, JoinsAChunkedBody)
{
    Seen seen;
    HttpRequestReader reader(seen, 16 * 1024, 1024, 64 * 1024);
    std::string const text =
        "POST /c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2;x=y\r\nde\r\n0\r\n\r\n";
    EXPECT_EQ(FeedAll(reader, text, 3), text.size());
    ASSERT_EQ(seen.requests.size(), 1u);
    EXPECT_EQ(seen.requests[0].body, "abcde");
    EXPECT_TRUE(seen.requests[0].ended);
}

TEST(HttpRequestReaderTest, TellsExpectationsAndUpgrades)
{
    Seen seen;
    HttpRequestReader reader(seen, 16 * 1024, 1024, 64 * 1024);
    std::string const expecting = "PUT /e HTTP/1.1\r\nExpect: 100-Continue\r\nContent-Length: 1\r\n\r\nz";
    EXPECT_EQ(FeedAll(reader, expecting, 4096), expecting.size());
    EXPECT_TRUE(seen.requests[0].head.expectContinue);

    std::string const head = "GET /ws HTTP/1.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n\r\n";
    std::string const upgrade = head + "\x81\x05"
                                       "frame";
    std::size_t const taken = reader.Feed(upgrade.data(), upgrade.size());
    EXPECT_TRUE(reader.IsUpgrade());
    EXPECT_EQ(taken, head.size());
    EXPECT_TRUE(seen.requests[1].head.upgrade);
    EXPECT_EQ(reader.Feed(upgrade.data() + taken, upgrade.size() - taken), 0u);
}

TEST(HttpRequestReaderTest, RefusesWithTheStatusOfTheFault)
{
    struct Case {
        char const* name;
        std::string text;
        HttpRequestReader::Failure failure;
    } const cases[] = {
        {"no method", "\x01\x02 / HTTP/1.1\r\n\r\n", HttpRequestReader::Failure::Malformed},
        {"bad version", "GET / HTTP/x\r\n\r\n", HttpRequestReader::Failure::Malformed},
        {"bad chunk", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
         HttpRequestReader::Failure::Malformed},
        {"two lengths", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
         HttpRequestReader::Failure::Malformed},
        {"long head", "GET / HTTP/1.1\r\nX: " + std::string(300, 'a') + "\r\n\r\n",
         HttpRequestReader::Failure::HeadTooLarge},
        {"long target", "GET /" + std::string(300, 'a'), HttpRequestReader::Failure::HeadTooLarge},
        {"long declared body", "POST / HTTP/1.1\r\nContent-Length: 101\r\n\r\n",
         HttpRequestReader::Failure::BodyTooLarge},
        {"long chunked body",
         "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n40\r\n" + std::string(64, 'b') + "\r\n40\r\n" +
             std::string(64, 'b') + "\r\n0\r\n\r\n",
         HttpRequestReader::Failure::BodyTooLarge},
        // Refused at its size line, before any of its data.
        {"chunk above the body", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n65\r\n",
         HttpRequestReader::Failure::BodyTooLarge},
        {"framing past the request",
         "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" +
             [] {
                 std::string chunks;
                 for (int i = 0; i < 20; ++i)
                     chunks += "1;" + std::string(40, 'e') + "\r\nx\r\n";
                 return chunks;
             }(),
         HttpRequestReader::Failure::BodyTooLarge},
        {"space before a colon", "GET / HTTP/1.1\r\nHost : h\r\n\r\n", HttpRequestReader::Failure::Malformed},
        {"two hosts", "GET / HTTP/1.1\r\nHost: a\r\nhost: b\r\n\r\n", HttpRequestReader::Failure::Malformed},
        {"chunk data without its CRLF", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabXY0\r\n\r\n",
         HttpRequestReader::Failure::Malformed},
        {"chunk data with half its CRLF", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\rX0\r\n\r\n",
         HttpRequestReader::Failure::Malformed},
    };
    for (std::size_t step : {1u, 3u, 16u}) {
        for (Case const& c : cases) {
            Seen seen;
            HttpRequestReader reader(seen, 256, 100, 512);
            FeedAll(reader, c.text, step);
            EXPECT_EQ(reader.GetFailure(), c.failure) << c.name << " in pieces of " << step;
            EXPECT_EQ(reader.Feed("GET / HTTP/1.1\r\n\r\n", 18), 0u) << c.name;
        }
    }
    // At the limits themselves, whatever the pieces.
    std::string const fits = "POST / HTTP/1.1\r\nContent-Length: 100\r\n\r\n" + std::string(100, 'c');
    std::string const chunked = "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n32;ext=1\r\n" +
                                std::string(50, 'c') + "\r\n32\r\n" + std::string(50, 'd') + "\r\n0\r\n\r\n";
    for (std::size_t step : {1u, 2u, 16u}) {
        for (std::string const& text : {fits, chunked}) {
            Seen seen;
            HttpRequestReader reader(seen, 256, 100, static_cast<qsizetype>(text.size()));
            EXPECT_EQ(FeedAll(reader, text, step), text.size()) << step;
            EXPECT_EQ(reader.GetFailure(), HttpRequestReader::Failure::None) << step;
            ASSERT_EQ(seen.requests.size(), 1u);
            EXPECT_EQ(seen.requests[0].body.size(), 100u);
            EXPECT_TRUE(seen.requests[0].ended);
        }
    }
}
