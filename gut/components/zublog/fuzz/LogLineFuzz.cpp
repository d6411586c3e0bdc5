// A log line datagram from the LAN: any bytes. What reads as whole writes
// back to the same bytes.

#include "zublog/zublog_signal.h"

#include "zubnet/server/zubnet_message.h"

#include "system/net/udpstream.h"
#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/system/ByteStream.h"

#include <algorithm>
#include <cstring>
#include <string_view>

using testsupport::fuzz::Check;

namespace {

// Copies nothing: the view is good only while the string it came from lives, here the signal that
// outlasts the line.
std::string_view View(qor::cstring const& s)
{
    return std::string_view(s.data(), s.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    // Input beyond the output stream's capacity is cut first; otherwise a line could be read whole
    // and still not fit when written back.
    size = std::min<std::size_t>(size, Net::UdpStream::Capacity);
    testsupport::ByteStream in(std::vector<std::uint8_t>(data, data + size));
    std::uint16_t type = 0;
    Gut::Guid sender;
    in >> type;
    // Type, sender and signal are read in the order WriteLine puts them. The type may be any
    // value, as it is written back just as read.
    Gut::operator>>(in, sender);
    ZubLog::Signal signal;
    in >> signal;
    // Input that does not read whole is a normal outcome and ends the run without a check.
    if (!in.igood())
        return 0;
    ZubLog::Line const line{signal.sequence,      signal.time,         View(signal.context),  signal.severity,
                            View(signal.process), View(signal.thread), View(signal.function), View(signal.file),
                            signal.line,          View(signal.text)};
    Net::UdpStream out;
    out.oflush();
    Check(ZubLog::WriteLine(out, ZubNet::Message::Header(type, sender), line), "a line read whole writes");
    // Only the bytes consumed are compared, so anything after the line is allowed and ignored.
    std::size_t const read = in.ReadPosition();
    Check(static_cast<std::size_t>(out.osize()) == read, "the same length");
    for (std::size_t i = 0; i < read; ++i)
        Check(out.At(static_cast<unsigned int>(i)) == data[i], "the same bytes");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    Gut::Guid const sender(3, 1, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0, 0x1b, 0x21, 1, 2, 3}));
    // Seeds come from the real writer, so the fuzzer starts from input that has the right layout.
    auto add = [&](char const* name, std::string_view text) {
        ZubLog::Line const line{7,
                                123456,
                                "ZubNet.Server",
                                Os::Log::Error,
                                "rx5k",
                                "Main",
                                "bool ZubNet::Server::Initialize()",
                                "zubnet_server.cpp",
                                210,
                                text};
        Net::UdpStream out;
        out.oflush();
        ZubLog::WriteLine(out, ZubNet::Message::Header(ZubLog::LogLineType, sender), line);
        std::vector<std::uint8_t> bytes;
        for (int i = 0; i < out.osize(); ++i)
            bytes.push_back(out.At(static_cast<unsigned int>(i)));
        seeds.Add(name, bytes);
    };
    add("line", "Send failure to Desktop-1");
    add("empty", "");
    // The temporary string lives until add returns, and by then its bytes have been copied into
    // the seed.
    add("cut", std::string(2000, 'x'));
}
