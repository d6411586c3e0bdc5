#include "zubnet/node/zubnet_node_attrs.h"

#include "system/messaging/message_types.h"
#include "system/net/udpstream.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/text.h"
#include "testsupport/system/ByteStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using ZubNet::Node::Attributes;
using Bytes = std::vector<std::uint8_t>;

Net::HostIp const AttributesPeerIp = 0x0A000007; // 10.0.0.7

// A record with a distinct value in every field, so a swapped or shifted
// field shows in the bytes.
Attributes Sample()
{
    Attributes a;
    a.m_version = software_id(3, 7, 1, 1546, true);
    a.m_guid = Gut::Guid(Desktop, 0x01020304, Gut::DeviceId({0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}));
    a.m_runState = Gut::Running;
    a.m_hardwareAddress = {0x00, 0x0a, 0xf3, 0x1b, 0xc2, 0x7e};
    a.m_ip = 0xC0A80001; // the writer's own idea of its address never travels
    a.m_udpPort = 6600;
    a.m_tcpPort = 6601;
    a.m_userProperties[3] = 2;
    a.m_userProperties[7] = 0xFFFFFFFF;
    return a;
}

Bytes const SampleBytes = {
    3,    7,    1,    0x06, 0x0a, 1,                                                          // version, beta
    0,    0,    0,    3,    1,    2,    3, 4, 0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e,             // guid
    0,    0,    0,    5,                                                                      // Running
    0x00, 0x0a, 0xf3, 0x1b, 0xc2, 0x7e,                                                       // hardware address
    0x19, 0xc8, 0x19, 0xc9,                                                                   // UDP 6600, TCP 6601
    0,    0,    0,    0,    0,    0,    0, 0, 0,    0,    0,    0,    0,    0,    0,    2,    // user properties 0 to 3
    0,    0,    0,    0,    0,    0,    0, 0, 0,    0,    0,    0,    0xff, 0xff, 0xff, 0xff, // 4 to 7
};

Bytes Written(Attributes const& a)
{
    testsupport::ByteStream stream;
    stream << a;
    return stream.Bytes();
}

// A received message from 10.0.0.7, as the message server hands it on.
class Received {
public:
    explicit Received(Bytes const& bytes)
    {
        m_stream.SetAddress(Net::Address(AttributesPeerIp, 40000));
        if (!bytes.empty())
            m_stream.write(bytes.data(), static_cast<unsigned int>(bytes.size()));
    }
    Net::UdpStream& Stream() { return m_stream; }

private:
    Net::UdpStream m_stream;
};

void ExpectSameMembers(Attributes const& a, Attributes const& b)
{
    EXPECT_EQ(a.m_version, b.m_version);
    EXPECT_EQ(a.m_version.beta, b.m_version.beta);
    EXPECT_EQ(a.m_guid, b.m_guid);
    EXPECT_EQ(a.m_runState, b.m_runState);
    EXPECT_EQ(a.m_hardwareAddress, b.m_hardwareAddress);
    EXPECT_EQ(a.m_udpPort, b.m_udpPort);
    EXPECT_EQ(a.m_tcpPort, b.m_tcpPort);
    for (unsigned int i = 0; i < Attributes::UserProperties::Count; ++i)
        EXPECT_EQ(a.m_userProperties[i], b.m_userProperties[i]) << "property " << i;
}

template <typename T>
std::string Narrow(T const& text)
{
    return std::string(text.c_str());
}

TEST(AttributesTest, DefaultRecordStandsForAnUnknownNode)
{
    Attributes const a;
    EXPECT_FALSE(a.GetGuid().IsValid());
    EXPECT_EQ(a.m_runState, Gut::Initializing);
    EXPECT_EQ(a.m_hardwareAddress, (Os::NetworkAdapter::HardwareAddress{}));
    EXPECT_EQ(a.m_ip, 0u);
    EXPECT_EQ(a.m_udpPort, 0u);
    EXPECT_EQ(a.m_tcpPort, 0u);
    EXPECT_FALSE(a.m_version.IsValid());
    qor::ctext text;
    text << a.m_userProperties;
    EXPECT_EQ(Narrow(text), "0:0:0:0:0:0:0:0");
}

TEST(AttributesTest, WireFormIsTheSixtySixBytesOfTheTable)
{
    Bytes const bytes = Written(Sample());
    ASSERT_EQ(bytes.size(), Attributes::BinarySize);
    EXPECT_EQ(bytes, SampleBytes);
}

TEST(AttributesTest, ReadBackTakesTheIpFromThePeer)
{
    Attributes const sent = Sample();
    Received message(Written(sent));
    Attributes got;
    message.Stream() >> got;
    ASSERT_TRUE(message.Stream().igood());
    EXPECT_EQ(message.Stream().isize(), 0);
    ExpectSameMembers(got, sent);
    EXPECT_EQ(got.m_ip, AttributesPeerIp);
    EXPECT_EQ(got.GetUdpAddress(), Net::Address(AttributesPeerIp, 6600));
    EXPECT_EQ(got.GetTcpAddress(), Net::Address(AttributesPeerIp, 6601));
}

TEST(AttributesTest, ReadingTakesExactlyOneRecord)
{
    Bytes bytes = SampleBytes;
    bytes.push_back(0xAB);
    Received message(bytes);
    Attributes got;
    message.Stream() >> got;
    EXPECT_TRUE(message.Stream().igood());
    EXPECT_EQ(message.Stream().isize(), 1);
}

TEST(AttributesTest, ShortMessageLeavesTheInputSideNotGood)
{
    // Cuts inside the version, the guid, the run state, the hardware
    // address, each port and the user properties.
    for (std::size_t cut : {0u, 5u, 19u, 23u, 27u, 31u, 33u, 40u, 65u}) {
        SCOPED_TRACE(cut);
        Received message(Bytes(SampleBytes.begin(), SampleBytes.begin() + static_cast<long>(cut)));
        Attributes got;
        message.Stream() >> got;
        EXPECT_FALSE(message.Stream().igood());
    }
}

TEST(AttributesTest, UserPropertiesAreBoundedOnBothForms)
{
    Attributes::UserProperties p;
    p[7] = 9;
    Attributes::UserProperties const& constant = p;
    EXPECT_EQ(constant[7], 9u);
    for (unsigned int index : {8u, 100u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(index);
        try {
            p[index] = 1;
            ADD_FAILURE() << "no throw";
        } catch (qor::boundary const& e) {
            EXPECT_EQ(e.gwhat(), L"ZubNet node attributes UserProperties index out of bounds");
        }
        EXPECT_THROW(static_cast<void>(constant[index]), qor::boundary);
    }
    qor::ctext text;
    text << p;
    EXPECT_EQ(Narrow(text), "0:0:0:0:0:0:0:9");
}

TEST(AttributesTest, UserPropertiesBinaryAndTextForms)
{
    struct Case {
        std::vector<std::pair<unsigned int, std::uint32_t>> set;
        Bytes bytes;
        char const* text;
    } const cases[] = {
        {{}, Bytes(32, 0), "0:0:0:0:0:0:0:0"},
        {{{3, 2}},
         [] {
             Bytes b(32, 0);
             b[15] = 2;
             return b;
         }(),
         "0:0:0:2:0:0:0:0"},
        {{{0, 0x01020304}, {7, 0xFFFFFFFF}},
         [] {
             Bytes b(32, 0);
             b[0] = 1, b[1] = 2, b[2] = 3, b[3] = 4;
             b[28] = b[29] = b[30] = b[31] = 0xff;
             return b;
         }(),
         "16909060:0:0:0:0:0:0:4294967295"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        Attributes::UserProperties p;
        for (auto const& [index, value] : c.set)
            p[index] = value;
        testsupport::ByteStream out;
        out << p;
        EXPECT_EQ(out.Bytes(), c.bytes);
        qor::ctext narrow;
        narrow << p;
        EXPECT_EQ(Narrow(narrow), c.text);
        qor::gtext wide;
        wide << p;
        EXPECT_EQ(Narrow(qor::ctext(wide)), c.text);

        testsupport::ByteStream in(c.bytes);
        Attributes::UserProperties back;
        in >> back;
        ASSERT_TRUE(in.igood());
        for (unsigned int i = 0; i < Attributes::UserProperties::Count; ++i)
            EXPECT_EQ(back[i], p[i]);
    }
}

TEST(AttributesTest, TextFormNamesEveryItem)
{
    Attributes a = Sample();
    a.m_ip = AttributesPeerIp;
    std::string const expected = "Desktop-16909060-001a2b3c4d5e, v3.7.1 beta (b 1546), Running, 00:0a:f3:1b:c2:7e, "
                                 "10.0.0.7:6600, 10.0.0.7:6601, 0:0:0:2:0:0:0:4294967295";
    qor::ctext narrow;
    narrow << a;
    EXPECT_EQ(Narrow(narrow), expected);
    qor::gtext wide;
    wide << a;
    EXPECT_EQ(Narrow(qor::ctext(wide)), expected);

    // Every run state by the name the registry holds.
    struct Case {
        Gut::RunState state;
        char const* name;
    } const states[] = {{Gut::Offline, "Offline"},     {Gut::Initializing, "Initializing"},
                        {Gut::Resetting, "Resetting"}, {Gut::ShowLoad, "Show Load"},
                        {Gut::Idle, "Idle"},           {Gut::Archiving, "Archiving"}};
    for (Case const& c : states) {
        a.m_runState = c.state;
        qor::ctext text;
        text << a;
        EXPECT_NE(Narrow(text).find(std::string(", ") + c.name + ", "), std::string::npos) << Narrow(text);
    }
}

TEST(AttributesTest, AnnouncementIsHeaderRecordAndReplyByte)
{
    for (bool reply : {false, true}) {
        SCOPED_TRACE(reply);
        testsupport::ByteStream out;
        ZubNet::Node::WriteAnnouncement(out, Sample(), reply);
        Bytes const& bytes = out.Bytes();
        ASSERT_EQ(bytes.size(), ZubNet::Node::AnnouncementSize);
        ASSERT_EQ(bytes.size(), 83u);
        EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 2), (Bytes{0x95, 0x01}));
        // The header's sender is the record's own guid.
        EXPECT_EQ(Bytes(bytes.begin() + 2, bytes.begin() + 16),
                  Bytes(SampleBytes.begin() + 6, SampleBytes.begin() + 20));
        EXPECT_EQ(Bytes(bytes.begin() + 16, bytes.begin() + 82), SampleBytes);
        EXPECT_EQ(bytes[82], reply ? 1 : 0);
    }
}

TEST(AttributesTest, AnnouncementBodyReadsBack)
{
    struct Case {
        Bytes tail; // after the record
        bool good;
        bool reply;
    } const cases[] = {
        {{0}, true, false},
        {{1}, true, true},
        {{0x80}, true, true}, // any nonzero byte asks for a reply
        {{}, false, false},   // 66 bytes: the reply byte is missing
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.tail));
        Bytes body = SampleBytes;
        body.insert(body.end(), c.tail.begin(), c.tail.end());
        Received message(body);
        Attributes got;
        bool reply = !c.reply;
        EXPECT_EQ(ZubNet::Node::ReadAnnouncement(message.Stream(), got, reply), c.good);
        EXPECT_EQ(message.Stream().igood(), c.good);
        if (!c.good) {
            EXPECT_FALSE(got.GetGuid().IsValid()) << "a partial record was handed on";
            EXPECT_EQ(reply, !c.reply);
            continue;
        }
        EXPECT_EQ(reply, c.reply);
        ExpectSameMembers(got, Sample());
        EXPECT_EQ(got.m_ip, AttributesPeerIp);
    }
}

} // namespace
