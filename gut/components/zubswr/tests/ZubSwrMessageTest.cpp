#include "zubswr/zubswr_device.h"
#include "zubswr/zubswr_message.h"

#include "system/qorlib/text.h"
#include "testsupport/system/ByteStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace ZubSwr;

HardwareAddress const Mac{0x00, 0x1b, 0x21, 0x0a, 0x0b, 0x0c};
software_id const Version(3, 7, 1, 1546);

std::vector<std::uint8_t> Zeros(std::size_t n)
{
    return std::vector<std::uint8_t>(n, 0);
}

std::vector<std::uint8_t> Concat(std::initializer_list<std::vector<std::uint8_t>> parts)
{
    std::vector<std::uint8_t> all;
    for (auto const& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

template <class T>
std::string Text(T const& value)
{
    qor::text_base<char> text;
    text << value;
    return text.c_str();
}

TEST(ZubSwrMessageTest, DeviceDatagramsHaveTheirBytes)
{
    DeviceMessage beta(Mac, software_id(3, 7, 1, 1546, true), "abc");
    DeviceMessage reload;
    reload.hardwareAddress = Mac;
    reload.state = StateReload;
    DeviceMessage other(Mac, software_id(1, 2, 3, 0xFFFE), "");
    other.state = StateOtherVersion;

    struct Case {
        char const* name;
        std::uint16_t type;
        DeviceMessage message;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> const cases = {
        {"an announcement: beta mark before the build", AnnounceType, beta,
         Concat({{0x83, 0xF0, 3, 7, 1, 1, 0x06, 0x0A, 0, 0, 0x00, 0x1b, 0x21, 0x0a, 0x0b, 0x0c, 0x61, 0x62, 0x63},
                 Zeros(63)})},
        {"a reload command: all zero but the address and the state", AnswerType, reload,
         Concat({{0x83, 0xF1, 0, 0, 0, 0, 0, 0, 0, 2, 0x00, 0x1b, 0x21, 0x0a, 0x0b, 0x0c}, Zeros(66)})},
        {"an answer of another version", AnswerType, other,
         Concat({{0x83, 0xF1, 1, 2, 3, 0, 0xFF, 0xFE, 0, 1, 0x00, 0x1b, 0x21, 0x0a, 0x0b, 0x0c}, Zeros(66)})},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const datagram = EncodeDeviceDatagram(c.type, c.message);
        ASSERT_EQ(std::vector<std::uint8_t>(datagram.begin(), datagram.end()), c.bytes);
        auto const decoded = DecodeDeviceDatagram(c.bytes.data(), c.bytes.size());
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->type, c.type);
        EXPECT_EQ(decoded->message, c.message);
        EXPECT_EQ(decoded->message.version.beta, c.message.version.beta);

        // The stream form is the 80 bytes after the type, both ways.
        testsupport::ByteStream out;
        out << c.message;
        EXPECT_EQ(out.Bytes(), std::vector<std::uint8_t>(c.bytes.begin() + 2, c.bytes.end()));
        testsupport::ByteStream in(out.Bytes());
        DeviceMessage read;
        in >> read;
        EXPECT_TRUE(in.igood());
        EXPECT_EQ(read, c.message);
    }
}

TEST(ZubSwrMessageTest, TextIsCutToSixtyFiveCharactersAndEndsAtItsFirstNul)
{
    std::string const seventy(70, 'x');
    DeviceMessage const cut(Mac, Version, seventy.c_str());
    EXPECT_EQ(std::string(cut.GetText().c_str()), std::string(65, 'x'));
    EXPECT_EQ(cut.text[65], '\0');

    // A peer's text may fill all 66 bytes, or carry bytes after a NUL.
    auto full = EncodeDeviceDatagram(AnnounceType, cut);
    std::fill(full.begin() + 16, full.end(), 'y');
    EXPECT_EQ(std::string(DecodeDeviceDatagram(full.data(), full.size())->message.GetText().c_str()),
              std::string(66, 'y'));
    full[16 + 3] = 0;
    EXPECT_EQ(std::string(DecodeDeviceDatagram(full.data(), full.size())->message.GetText().c_str()), "yyy");
}

TEST(ZubSwrMessageTest, ShortDeviceMessagesAreRefused)
{
    auto const whole = EncodeDeviceDatagram(AnnounceType, DeviceMessage(Mac, Version, "node"));
    for (std::size_t size : {0u, 1u, 2u, 81u}) {
        SCOPED_TRACE(size);
        EXPECT_FALSE(DecodeDeviceDatagram(whole.data(), size));
    }
    // Bytes after the message are not read.
    std::vector<std::uint8_t> longer(whole.begin(), whole.end());
    longer.push_back(0xEE);
    EXPECT_TRUE(DecodeDeviceDatagram(longer.data(), longer.size()));

    // A stream fails before it reads a message that is not all there.
    testsupport::ByteStream in(std::vector<std::uint8_t>(whole.begin() + 2, whole.end() - 1));
    DeviceMessage read;
    in >> read;
    EXPECT_FALSE(in.igood());
    EXPECT_EQ(read, DeviceMessage());
}

TEST(ZubSwrMessageTest, TextForms)
{
    DeviceMessage message(Mac, Version, "rack 2");
    message.state = StateOtherVersion;
    EXPECT_EQ(Text(message), "00:1b:21:0a:0b:0c, " + Text(Version) + ", rack 2, 1");

    Device device;
    device.hardwareAddress = Mac;
    device.version = Version;
    device.address = Net::Address(Net::HostIp(0x0A3C0002), Net::HostPort(6600));
    device.text = "rack 2";
    EXPECT_EQ(Text(device), "00:1b:21:0a:0b:0c, " + Text(Version) + ", 10.60.0.2:6600, rack 2");
    // A default device.
    EXPECT_EQ(Text(Device()), "00:00:00:00:00:00, " + Text(software_id()) + ", " + Text(Net::Address()) + ", ");
}

TEST(ZubSwrMessageTest, DiscoveryDatagramsHaveTheirBytes)
{
    using Bytes = std::vector<std::uint8_t>;
    auto v = [](std::array<std::uint8_t, 4> const& a) { return Bytes(a.begin(), a.end()); };
    EXPECT_EQ(v(EncodeDiscover()), (Bytes{0x83, 0xF8, 0xB5, 0x23}));
    EXPECT_EQ(v(EncodeDiscoverAnswer(DiscoverMagic)), (Bytes{0x83, 0xF9, 0xB5, 0x23}));
    EXPECT_EQ(v(EncodeLegacyDiscover()), (Bytes{0xAE, 0xF3, 0x12, 0xF2}));
    EXPECT_EQ(v(EncodeLegacyAnswer()), (Bytes{0xAE, 0xF3, 0x12, 0xF3}));

    struct Case {
        char const* name;
        Bytes bytes;
        DiscoverReply::Status status;
        std::uint16_t value;
    };
    std::vector<Case> const cases = {
        {"an answer", {0x83, 0xF9, 0xB5, 0x23}, DiscoverReply::Valid, 0xB523},
        {"an answer with more after it", {0x83, 0xF9, 0xB5, 0x23, 0}, DiscoverReply::Valid, 0xB523},
        {"the bytes swapped", {0x83, 0xF9, 0x23, 0xB5}, DiscoverReply::WrongMagic, 9141},
        {"the discover itself", {0x83, 0xF8, 0xB5, 0x23}, DiscoverReply::WrongType, 0x83F8},
        {"the legacy answer", {0xAE, 0xF3, 0x12, 0xF3}, DiscoverReply::WrongType, 0xAEF3},
        {"the type alone", {0x83, 0xF9}, DiscoverReply::Short, 0},
        {"one byte", {0x83}, DiscoverReply::Short, 0},
        {"nothing", {}, DiscoverReply::Short, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        DiscoverReply const reply = DecodeDiscoverAnswer(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.value, c.value);
    }
}

} // namespace
