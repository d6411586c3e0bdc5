#include "system/net/address.h"
#include "system/net/netexception.h"
#include "system/net/stream.h"

#include "system/qorlib/text.h"
#include "testsupport/system/ByteStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Net::Address;
using Net::HostIp;
using Net::HostPort;

constexpr HostIp Ip(unsigned a, unsigned b, unsigned c, unsigned d)
{
    return HostIp(a << 24 | b << 16 | c << 8 | d);
}

struct TextCase {
    char const* text;
    HostIp ip;
    HostPort port;
    bool valid;
};

TEST(AddressTest, ParsesNarrowText)
{
    std::string const longHost = std::string("10.1.2.3").append(60, 'x').append(":80");
    TextCase const cases[] = {
        {"10.1.2.3:6454", Ip(10, 1, 2, 3), 6454, true},
        {"10.1.2.3", Ip(10, 1, 2, 3), 0, false},
        {"0.0.0.0:80", 0, 80, false},
        {"", 0xFFFFFFFF, 0, false},
        {"255.255.255.255", 0xFFFFFFFF, 0, false},
        {"lighting-desk:80", 0xFFFFFFFF, 80, true},
        {"10.0.0.1:70000", Ip(10, 0, 0, 1), 4464, true},
        {"10.0.0.1:-1", Ip(10, 0, 0, 1), 65535, true},
        {"10.0.0.1: +42x", Ip(10, 0, 0, 1), 42, true},
        {"10.0.0.1:", Ip(10, 0, 0, 1), 0, false},
        {"0x0a000001", Ip(10, 0, 0, 1), 0, false}, // the other numeric forms the C library reads
        {"10.1", Ip(10, 0, 0, 1), 0, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        Address a(c.text);
        EXPECT_EQ(a.GetHostIp(), c.ip);
        EXPECT_EQ(a.GetHostPort(), c.port);
        EXPECT_EQ(a.IsValid(), c.valid);
    }

    // An overlong port number keeps its low bits without overflowing.
    EXPECT_EQ(Address("10.0.0.1:99999999999999999999").GetHostIp(), Ip(10, 0, 0, 1));

    // A host part longer than 63 characters is read from its first 63 only.
    Address cut(longHost.c_str());
    EXPECT_EQ(cut.GetHostIp(), 0xFFFFFFFFu);
    EXPECT_EQ(cut.GetHostPort(), 80);
    // 'x' is the 64th character; trailing blanks pass.
    std::string const exact = std::string("10.1.2.3").append(55, ' ').append("x:80");
    EXPECT_EQ(Address(exact.c_str()).GetHostIp(), Ip(10, 1, 2, 3));

    Address withPort("10.9.8.7", 1234);
    EXPECT_EQ(withPort, Address(Ip(10, 9, 8, 7), 1234));
}

TEST(AddressTest, ParsesWideText)
{
    EXPECT_EQ(Address(L""), Address());
    EXPECT_EQ(Address(L"192.168.1.1:80"), Address(Ip(192, 168, 1, 1), 80));
    // Only the first 63 characters are read, so a port beyond them is lost.
    std::wstring longText = L"10.0.0.1" + std::wstring(60, L' ') + L":80";
    Address a(longText.c_str());
    EXPECT_EQ(a.GetHostIp(), Ip(10, 0, 0, 1));
    EXPECT_EQ(a.GetHostPort(), 0);
}

TEST(AddressTest, ByteOrderAndNetworkOverloads)
{
    EXPECT_EQ(Net::ToNet(static_cast<unsigned short>(0x1936)), 0x3619);
    EXPECT_EQ(Net::ToNet(0x0A000001u), 0x0100000Au);
    EXPECT_EQ(Net::ToHost(Net::ToNet(0x12345678u)), 0x12345678u);

    Address a(Ip(10, 0, 0, 1), 6454);
    EXPECT_EQ(a.GetNetIp(), static_cast<int>(0x0100000A));
    EXPECT_EQ(a.GetNetPort(), static_cast<short>(0x3619));
    EXPECT_EQ(Address(a.GetNetIp(), a.GetNetPort()), a);
    Address b;
    b.SetIp(static_cast<int>(0x0100000A));
    b.SetPort(static_cast<short>(0x3619));
    EXPECT_EQ(b, a);
    b.SetAnyPort();
    EXPECT_EQ(b, Address(Ip(10, 0, 0, 1)));
    b.SetAnyAddress();
    EXPECT_EQ(b, Address());
}

TEST(AddressTest, Tests)
{
    HostIp const mask = Ip(255, 255, 255, 0);
    EXPECT_TRUE(Address(Ip(192, 168, 1, 7)).IsValidHostIp(mask));
    for (HostIp bad : {Ip(192, 168, 1, 0), Ip(192, 168, 1, 255), Ip(224, 0, 0, 1), Ip(0, 1, 2, 3), Ip(240, 0, 0, 1)})
        EXPECT_FALSE(Address(bad).IsValidHostIp(mask)) << std::hex << bad;
    EXPECT_TRUE(Address(Ip(223, 0, 0, 1)).IsValidHostIp());
    EXPECT_TRUE(Address(Ip(127, 0, 0, 1)).IsValidLoopbackIp());
    EXPECT_TRUE(Address(Ip(169, 254, 3, 4)).IsValidAutoIp());
    EXPECT_FALSE(Address(Ip(169, 253, 3, 4)).IsValidAutoIp());
    EXPECT_TRUE(Address(Ip(224, 0, 0, 0)).IsMulticast());
    EXPECT_TRUE(Address(Ip(239, 255, 255, 255)).IsMulticast());
    EXPECT_FALSE(Address(Ip(240, 0, 0, 0)).IsMulticast());

    Address broadcast;
    broadcast.SetBroadcast(6454);
    EXPECT_EQ(broadcast, Address(0xFFFFFFFFu, 6454));
    EXPECT_FALSE(broadcast.IsMulticast());
    broadcast.SetInvalid();
    EXPECT_EQ(broadcast, Address());
}

TEST(AddressTest, OrdersByUnsignedIpThenPort)
{
    EXPECT_LT(Address(Ip(10, 0, 0, 1), 5), Address(Ip(10, 0, 0, 2), 1));
    EXPECT_LT(Address(Ip(10, 0, 0, 1), 1), Address(Ip(10, 0, 0, 1), 2));
    EXPECT_LT(Address(Ip(10, 0, 0, 1)), Address(Ip(200, 0, 0, 1)));
    EXPECT_FALSE(Address(Ip(200, 0, 0, 1)) < Address(Ip(10, 0, 0, 1)));
    EXPECT_NE(Address(Ip(10, 0, 0, 1), 1), Address(Ip(10, 0, 0, 1), 2));
}

TEST(AddressTest, TextForms)
{
    qor::text_base<char> narrow(64);
    narrow << Address(Ip(192, 168, 0, 1));
    EXPECT_STREQ(narrow.c_str(), "192.168.0.1");
    qor::text_base<wchar_t> wide(64);
    wide << Address(Ip(192, 168, 0, 1), 6600);
    EXPECT_STREQ(wide.c_str(), L"192.168.0.1:6600");
    EXPECT_EQ(Address(Ip(192, 168, 0, 1), 6600).GetAddressString(), L"192.168.0.1");
    EXPECT_EQ(Address().GetAddressString(), L"0.0.0.0");

    struct InCase {
        char const* text;
        Address expected;
    };
    InCase const cases[] = {
        {"3232235777:80", Address(Ip(192, 168, 1, 1), 80)},
        {"  3232235777 : 80", Address(Ip(192, 168, 1, 1), 0)},
        {"3232235777: 80", Address(Ip(192, 168, 1, 1), 80)},
        {"192.168.1.1", Address(Ip(0, 0, 0, 192), 0)},
        {"no digits", Address()},
        {"167772161:70000", Address(Ip(10, 0, 0, 1), 4464)},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        qor::text_base<char> in(c.text);
        Address a(Ip(1, 2, 3, 4), 5);
        in >> a;
        EXPECT_EQ(a, c.expected);
        qor::text_base<wchar_t> win(c.text);
        Address w(Ip(1, 2, 3, 4), 5);
        win >> w;
        EXPECT_EQ(w, c.expected);
    }

    // Text output read back as input gives the address when written as one number.
    qor::text_base<char> numeric(64);
    numeric << static_cast<unsigned long>(Ip(10, 20, 30, 40)) << ":6454";
    Address back;
    numeric >> back;
    EXPECT_EQ(back, Address(Ip(10, 20, 30, 40), 6454));
}

TEST(AddressTest, BinaryFormIsSixBigEndianBytes)
{
    testsupport::ByteStream out;
    out << Address(Ip(10, 0, 0, 1), 6454);
    EXPECT_EQ(out.Bytes(), (std::vector<uint8_t>{0x0A, 0x00, 0x00, 0x01, 0x19, 0x36}));

    testsupport::ByteStream in(out.Bytes());
    Address a;
    in >> a;
    EXPECT_EQ(a, Address(Ip(10, 0, 0, 1), 6454));
    EXPECT_TRUE(in.igood());

    testsupport::ByteStream shortIn({0x0A, 0x00});
    Address b(Ip(1, 1, 1, 1), 1);
    shortIn >> b;
    EXPECT_TRUE(shortIn.ifail());
}

TEST(AddressTest, ExceptionMessages)
{
    EXPECT_EQ(Net::Exception().gwhat(), L"Network subsystem exception");
    EXPECT_EQ(Net::Exception(L"cable pulled").gwhat(), L"cable pulled");
    EXPECT_EQ(Net::Stream::Exception().gwhat(), L"Net::Stream exception");
    Net::Stream::Exception derived(L"peer gone");
    Net::Exception const& base = derived;
    EXPECT_EQ(base.gwhat(), L"peer gone");
}

} // namespace
