#include "zublog/zublog_signal.h"

#include "zubnet/server/zubnet_message.h"

#include "system/net/udpstream.h"
#include "testsupport/system/ByteStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Gut::Guid const Sender(3, 2, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 0x0a, 0x0b, 0x0c}));
Bytes const HeaderBytes = {0x98, 0x01, 0, 0, 0, 3, 0, 0, 0, 2, 0x00, 0x1b, 0x21, 0x0a, 0x0b, 0x0c};

Bytes Joined(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (Bytes const& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes Text(std::string const& text)
{
    Bytes b = {static_cast<std::uint8_t>(text.size() >> 24), static_cast<std::uint8_t>(text.size() >> 16),
               static_cast<std::uint8_t>(text.size() >> 8), static_cast<std::uint8_t>(text.size())};
    for (char c : text)
        b.push_back(static_cast<std::uint8_t>(c));
    return b;
}

Bytes Output(Net::UdpStream const& stream)
{
    Bytes bytes;
    for (int i = 0; i < stream.osize(); ++i)
        bytes.push_back(stream.At(static_cast<unsigned int>(i)));
    return bytes;
}

ZubLog::Line SampleLine(std::string_view text)
{
    ZubLog::Line line;
    line.sequence = 0x01020304;
    line.time = 0xA0B0C0D0;
    line.context = "ZubNet.Server";
    line.severity = Os::Log::Warning;
    line.process = "rx5k";
    line.thread = "Main";
    line.function = "void f()";
    line.file = "a.cpp";
    line.line = 77;
    line.text = text;
    return line;
}

// What a receiver makes of the bytes after the header.
ZubLog::Signal Decode(Bytes const& datagram, bool& good)
{
    testsupport::ByteStream in(Bytes(datagram.begin() + ZubNet::Message::HeaderSize, datagram.end()));
    ZubLog::Signal signal;
    in >> signal;
    good = in.igood() && in.Rest().empty();
    return signal;
}

TEST(ZubLogSignal, LineBytesAndBack)
{
    Bytes const fields = Joined({{1, 2, 3, 4, 0xA0, 0xB0, 0xC0, 0xD0},
                                 Text("ZubNet.Server"),
                                 {0, 4},
                                 Text("rx5k"),
                                 Text("Main"),
                                 Text("void f()"),
                                 Text("a.cpp"),
                                 {0, 0, 0, 77}});
    struct Case {
        char const* name;
        std::string text;
        Bytes bytes;
    };
    Case const cases[] = {
        {"a line", "queue full", Joined({HeaderBytes, fields, Text("queue full")})},
        {"an empty text ends in a zero count", "", Joined({HeaderBytes, fields, {0, 0, 0, 0}})},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Net::UdpStream out;
        out.oflush();
        ASSERT_TRUE(ZubLog::WriteLine(out, ZubNet::Message::Header(ZubLog::LogLineType, Sender), SampleLine(c.text)));
        EXPECT_EQ(Output(out), c.bytes);

        bool good = false;
        ZubLog::Signal const signal = Decode(c.bytes, good);
        EXPECT_TRUE(good);
        ZubLog::Signal expected;
        expected.sequence = 0x01020304;
        expected.time = 0xA0B0C0D0;
        expected.context = "ZubNet.Server";
        expected.severity = Os::Log::Warning;
        expected.process = "rx5k";
        expected.thread = "Main";
        expected.function = "void f()";
        expected.file = "a.cpp";
        expected.line = 77;
        expected.text = c.text.c_str();
        EXPECT_EQ(signal, expected);
    }
}

// A line longer than one datagram is cut to fill it exactly; one whose other
// fields leave no room even for the text's count is not written.
TEST(ZubLogSignal, LongTextIsCutToTheDatagram)
{
    std::string const text(2000, 'x');
    Net::UdpStream out;
    out.oflush();
    ASSERT_TRUE(ZubLog::WriteLine(out, ZubNet::Message::Header(ZubLog::LogLineType, Sender), SampleLine(text)));
    Bytes const bytes = Output(out);
    ASSERT_EQ(bytes.size(), 1472u);
    bool good = false;
    ZubLog::Signal const signal = Decode(bytes, good);
    EXPECT_TRUE(good);
    EXPECT_EQ(signal.text, qor::cstring(text.substr(0, signal.text.size()).c_str()));
    EXPECT_EQ(signal.text.size() + 4 + 16 + 8 + 17 + 2 + 8 + 8 + 12 + 9 + 4, 1472u);

    struct Case {
        char const* name;
        std::size_t functionLength;
        bool written;
    };
    // The fields without the function take 16 + 8 + 17 + 2 + 8 + 8 + 4 + 9 + 4 bytes.
    std::size_t const fixed = 16 + 8 + 17 + 2 + 8 + 8 + 4 + 9 + 4;
    Case const cases[] = {
        {"room for the count alone", 1472 - fixed - 4, true},
        {"one byte short of the count", 1472 - fixed - 3, false},
        {"the fields overflow the datagram", 1472, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const function(c.functionLength, 'f');
        ZubLog::Line line = SampleLine("text");
        line.function = function;
        Net::UdpStream stream;
        stream.oflush();
        EXPECT_EQ(ZubLog::WriteLine(stream, ZubNet::Message::Header(ZubLog::LogLineType, Sender), line), c.written);
        if (c.written) {
            EXPECT_EQ(stream.osize(), 1472);
            bool decoded = false;
            EXPECT_EQ(Decode(Output(stream), decoded).text.size(), 0u);
            EXPECT_TRUE(decoded);
        }
    }
}

// A datagram that ends inside any field is not a line.
TEST(ZubLogSignal, EveryCutDatagramFails)
{
    Net::UdpStream out;
    out.oflush();
    ASSERT_TRUE(ZubLog::WriteLine(out, ZubNet::Message::Header(ZubLog::LogLineType, Sender), SampleLine("abc")));
    Bytes const whole = Output(out);
    for (std::size_t size = ZubNet::Message::HeaderSize; size < whole.size(); ++size) {
        SCOPED_TRACE(size);
        bool good = true;
        Decode(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)), good);
        EXPECT_FALSE(good);
    }
}

} // namespace
