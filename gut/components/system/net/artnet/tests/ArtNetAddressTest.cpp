/*
 * Covers the value types that name a universe and a node, and the choice of the network adapter.
 * The address tests pin down packing, validity, order, conversion and text, and the registration
 * under numeric type codes. The adapter tests work on a choice that is shared by the whole
 * process, so they set it first and the last one puts it back to empty. That test replaces the
 * system root and the ifup program, so no real interface is touched.
 */
#include "system/net/artnet/artnet_adapter.h"
#include "system/net/artnet/artnet_address.h"

#include "system/qorlib/text.h"
#include "testsupport/system/FakeProgram.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedRootPrefix.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using ArtNet::UniverseAddress;

// The Sub-Net is the high half of the byte and the universe the low half: 0x3A splits into 3 and
// 10. Every byte value is therefore a valid address.
TEST(ArtNetAddressTest, PackedBytesSplitIntoSubNetAndUniverse)
{
    struct Case {
        std::uint8_t packed;
        std::uint16_t subNet;
        std::uint16_t universe;
    };
    for (Case c : {Case{0x3A, 3, 10}, Case{0x00, 0, 0}, Case{0xFF, 15, 15}, Case{0x10, 1, 0}}) {
        UniverseAddress const u(c.packed);
        EXPECT_EQ(u.GetSubNetIndex(), c.subNet) << int(c.packed);
        EXPECT_EQ(u.GetUniverseIndex(), c.universe) << int(c.packed);
        EXPECT_TRUE(u.IsValid());
        EXPECT_EQ(u.GetPackedAddress(), c.packed);
        // Assigning a packed byte must give the same address as constructing from it, even from an
        // invalid start.
        UniverseAddress assigned;
        assigned = c.packed;
        EXPECT_EQ(assigned, u);
    }
}

TEST(ArtNetAddressTest, ValidityAndOrder)
{
    EXPECT_FALSE(UniverseAddress().IsValid());
    // Both indices run from 0 to 15, so a default address of 16:16 cannot be mistaken for a real
    // one. One index out of range is enough to make it invalid.
    EXPECT_EQ(UniverseAddress(), UniverseAddress(16, 16));
    EXPECT_FALSE(UniverseAddress(0, 16).IsValid());
    EXPECT_FALSE(UniverseAddress(16, 0));
    UniverseAddress u(2, 3);
    u.Invalidate();
    EXPECT_FALSE(u.IsValid());

    // The Sub-Net decides first and the universe only breaks ties, so 1:15 comes before 2:0.
    EXPECT_LT(UniverseAddress(1, 15), UniverseAddress(2, 0));
    EXPECT_LT(UniverseAddress(2, 0), UniverseAddress(2, 1));
    EXPECT_GE(UniverseAddress(2, 1), UniverseAddress(2, 1));
    EXPECT_GT(UniverseAddress(3, 0), UniverseAddress(2, 15));

    ArtNet::Address a;
    EXPECT_FALSE(a.IsValid());
    a = ArtNet::Address(0x0A000005, UniverseAddress(0, 1));
    EXPECT_TRUE(a);
    a.Invalidate();
    // Invalidating clears the node only; the universe stays readable.
    EXPECT_EQ(a.GetNodeAddress(), 0u);
    EXPECT_EQ(a.GetUniverseAddress(), UniverseAddress(0, 1));
    // A node alone is not enough: both parts must be valid.
    EXPECT_FALSE(ArtNet::Address(0x0A000005, UniverseAddress()).IsValid());
}

TEST(ArtNetAddressTest, ConvertsToTheArtNetPortAndPrints)
{
    ArtNet::Address const a(0x0A000005, UniverseAddress(0, 1));
    // The conversion drops the universe and supplies the Art-Net port, 6454.
    Net::Address const n = a;
    EXPECT_EQ(n, Net::Address(Net::HostIp(0x0A000005), Net::HostPort(6454)));
    qor::text_base<char> text(64, 0);
    text << a;
    // With port 0 the text is the bare address, which serves as the expected beginning of the full
    // one.
    qor::text_base<char> node(64, 0);
    node << Net::Address(Net::HostIp(0x0A000005), Net::HostPort(0));
    EXPECT_EQ(std::string(text.c_str()), std::string(node.c_str()) + ",0:1");
    EXPECT_STREQ(node.c_str(), "10.0.0.5");
}

TEST(ArtNetAddressTest, RegisteredUnderTheirCodes)
{
    xtti::type_reg const& universe = xtti::TypeReg(1124);
    EXPECT_STREQ(universe.name, "ArtNet::UniverseAddress");
    EXPECT_EQ(universe.size, sizeof(UniverseAddress));
    // Made and destroyed through the registry's own function pointers, which shows that the entry
    // constructs the right type.
    auto* made = static_cast<UniverseAddress*>(universe.ctor(universe));
    EXPECT_FALSE(made->IsValid());
    universe.dtor(made, universe);
    EXPECT_STREQ(xtti::TypeReg(1125).name, "ArtNet::Address");
    EXPECT_EQ(xtti::TypeReg(1123).code, 22u);
}

TEST(ArtNetAdapterTest, WithoutAChoiceTheAdapterHasNoNameOrAddress)
{
    ArtNet::Adapter::Set(L"");
    Os::NetworkAdapter const adapter = ArtNet::Adapter::Get();
    EXPECT_TRUE(adapter.GetName().empty());
    EXPECT_EQ(adapter.GetAddress(), 0u);

    // Recording starts after the choice is made, so the message found must come from Initialize.
    testsupport::ScopedLogRecorder log;
    EXPECT_FALSE(ArtNet::Adapter::Initialize());
    bool logged = false;
    for (auto const& record : log->Records())
        logged = logged || (record.text == "Adapter initialization failed" && record.context == "ArtNet.Adapter");
    EXPECT_TRUE(logged);
}

TEST(ArtNetAdapterTest, InitializeBringsAnInactiveAdapterUpThroughIfup)
{
    testsupport::TempDir root;
    ::mkdir((root / "etc").c_str(), 0755);
    ::mkdir((root / "etc/network").c_str(), 0755);
    root.WriteFile("etc/network/interfaces", "iface lo inet loopback\n");
    ASSERT_EQ(::symlink("/proc", (root / "proc").c_str()), 0);
    // Set only once the tree is complete, since adapter lookups from here on go below this root.
    testsupport::ScopedRootPrefix prefix(root.Path());
    // The loopback is always active: nothing is started for it.
    testsupport::FakeProgram ifup("ifup");
    ArtNet::Adapter::Set(L"lo");
    EXPECT_TRUE(ArtNet::Adapter::Initialize());

    // A valid name the machine does not have reads as no adapter.
    ArtNet::Adapter::Set(L"nosuch9");
    EXPECT_FALSE(ArtNet::Adapter::Initialize());
    EXPECT_TRUE(ifup.Calls().empty());
    // The choice outlives this test, so it is cleared for the tests that follow.
    ArtNet::Adapter::Set(L"");

    // Built from a configuration directly, without the shared choice, to reach Enable for an
    // adapter that is not up.
    Os::NetworkAdapter::Config config;
    config.name = L"nosuch9";
    Os::NetworkAdapter down(config);
    EXPECT_TRUE(down.Enable(true));
    // An assertion, because the next line reads the first call.
    ASSERT_EQ(ifup.Calls().size(), 1u);
    EXPECT_EQ(ifup.Calls()[0].arguments, std::vector<std::string>{"nosuch9"});
    config.name = L"bad name";
    // A name with a space is refused before ifup is started: the number of calls stays at 1.
    EXPECT_FALSE(Os::NetworkAdapter(config).Enable(true));
    EXPECT_EQ(ifup.Calls().size(), 1u);
}

} // namespace
