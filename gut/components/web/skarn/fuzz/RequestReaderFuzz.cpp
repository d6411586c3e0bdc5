// HTTP requests from any peer: any bytes, fed to the request reader in
// pieces of the size the first byte gives, as a connection feeds what it
// holds after each stop.

#include "testsupport/fuzz/FuzzTarget.h"
#include "web/skarn/tufao/httprequestreader.h"

#include <algorithm>
#include <string>

namespace {

// Small limits, so that short inputs can reach them.
constexpr qsizetype headLimit = 1024;
constexpr qsizetype bodyLimit = 4096;
constexpr qsizetype requestLimit = 8192;

struct Counting : Tufao::HttpRequestReader::Listener {
    qsizetype body = 0;
    int heads = 0;
    int ends = 0;
    void OnHead(Tufao::HttpRequestReader::Head& head) override
    {
        ++heads;
        // Several requests can follow each other on one reader, so the body count starts again
        // with each head.
        body = 0;
        testsupport::fuzz::Check(head.url.size() <= headLimit, "target within the head limit");
        testsupport::fuzz::Check(!head.method.isEmpty(), "a method");
    }
    void OnBody(char const*, std::size_t size) override
    {
        body += static_cast<qsizetype>(size);
        testsupport::fuzz::Check(body <= bodyLimit, "body within its limit");
    }
    void OnEnd() override { ++ends; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // A first byte of 0 is raised to 1, as a step of 0 would never move through the input. The
    // byte 0x10 gives pieces of 16.
    std::size_t const step = std::max<std::size_t>(1, data[0]);
    std::string const bytes(reinterpret_cast<char const*>(data) + 1, size - 1);
    Counting counting;
    Tufao::HttpRequestReader reader(counting, headLimit, bodyLimit, requestLimit);
    std::string pending;
    std::size_t next = 0;
    while (next < bytes.size() || !pending.empty()) {
        if (next < bytes.size()) {
            // The last piece may be shorter than the step: substr stops at the end, and next may
            // then pass the size.
            pending += bytes.substr(next, step);
            next += step;
        }
        std::size_t const taken = reader.Feed(pending.data(), pending.size());
        testsupport::fuzz::Check(taken <= pending.size(), "no more taken than given");
        // Bytes the reader did not take stay in front and are fed again together with the next
        // piece.
        pending.erase(0, taken);
        if (reader.GetFailure() != Tufao::HttpRequestReader::Failure::None || reader.IsUpgrade())
            break;
        // With no input left to add, feeding the same bytes again would loop forever.
        if (taken == 0 && next >= bytes.size())
            break;
    }
    // Leaves room for one end more than there were heads.
    testsupport::fuzz::Check(counting.ends <= counting.heads + 1, "an end for each head");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    // The first byte of each seed is the step, here 16. The text after it must not begin with a
    // hex digit, or the escape would swallow it: "\x05DELETE" would not start with the byte 5.
    seeds.Add("get", "\x10GET /zub/key?k=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    seeds.Add("post-form", "\x05POST /zub/pin HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                           "Content-Length: 8\r\n\r\npin=1234");
    seeds.Add("chunked", "\x03POST /j HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n4\r\n{}{}\r\n0\r\n\r\n");
    seeds.Add("pipelined", "\xffGET /a HTTP/1.1\r\n\r\nGET /b HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
    seeds.Add("upgrade", "\x40GET / HTTP/1.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                         "Sec-WebSocket-Protocol: cld, fader\r\n\r\n\x81\x00");
    seeds.Add("expect", "\x20PUT /e HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\nab");
}
