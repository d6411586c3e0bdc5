/*
 * Checks three typed views over a device id, which reuse its product, serial and index fields for
 * Art-Net, sACN and visualizer addressing. The tests write through a view's setters and then
 * compare the raw product id, so a setter that disturbs a neighbouring bit shows up. The serial
 * number holds the node address, and the product id holds flags beside a universe or, for sACN, a
 * priority. The last test needs a network adapter and builds one in a network namespace.
 */
#include "lightinglayer/lumadex/network/lumadex_device_id_views.h"
#include "system/net/artnet/artnet_adapter.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/text.h"
#include "testsupport/system/InNetNamespace.h"
#include "testsupport/system/NetInterfaces.h"
#include "testsupport/system/TestApplication.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace PhysicalDevice;

// Shows the raw fields in the order type, vendor, product, serial and index, with product and
// serial in hexadecimal.
std::string DeviceIdViewsText(Id const& id)
{
    qor::text_base<char> text(64, 0);
    text << id;
    return text.c_str();
}

// Gives the name and message of the exception that make throws, or "nothing" when it returns. An
// exception that is no qor::exception is not caught here and fails the test.
template <class F>
std::wstring Thrown(F const& make)
{
    try {
        make();
    } catch (qor::exception const& e) {
        return e.name() + L": " + e.gwhat();
    }
    return L"nothing";
}

constexpr unsigned node = 0xC0A8000A; // 192.168.0.10

TEST(DeviceIdViewsTest, TheArtNetViewPacksSubNetFlagsNodeAndUniverse)
{
    ArtNetId id(ArtNet::Address(node, ArtNet::UniverseAddress(1, 2)), DmxArtNetOutput);
    id.SetTransmitOnChange(true);
    // The low byte is the first universe number, 1, and 0x0200 is transmit on change. The second
    // number, 2, goes to the index.
    EXPECT_EQ(id.GetProductId(), 0x0201);
    EXPECT_EQ(DeviceIdViewsText(id), "DmxArtNet Output:0000:0201:c0a8000a:2");
    EXPECT_EQ(id.GetNodeAddress(), node);
    EXPECT_EQ(id.GetUniverseAddress(), ArtNet::UniverseAddress(1, 2));
    ArtNet::Address const address = id;
    EXPECT_EQ(address, ArtNet::Address(node, ArtNet::UniverseAddress(1, 2)));

    id.SetBroadcast(true);
    EXPECT_EQ(id.GetProductId(), 0x0301);
    EXPECT_TRUE(id.IsBroadcast() && id.IsTransmitOnChange());
    // Broadcast leaves the stored node as it is; what changes is the answer of GetNodeAddress,
    // which the adapter test below covers.
    EXPECT_EQ(id.GetSerialNumber(), node);

    // A new universe keeps the flag byte; an address keeps type and flags.
    id.SetUniverseAddress(ArtNet::UniverseAddress(16, 16));
    EXPECT_EQ(id.GetProductId(), 0x0310);
    EXPECT_EQ(id.GetIndex(), 16);
    id = ArtNet::Address(0x0A000001, ArtNet::UniverseAddress(3, 4));
    EXPECT_EQ(id.GetType(), DmxArtNetOutput);
    EXPECT_EQ(id.GetProductId(), 0x0303);
    EXPECT_EQ(id.GetSerialNumber(), 0x0A000001u);
    id.SetBroadcast(false);
    id.SetTransmitOnChange(false);
    EXPECT_EQ(id.GetProductId(), 0x0003);

    // The unused bits stay as they came.
    ArtNetId high(Id(DmxVisualizer, 7, 0xFC00, 1, 2));
    high.SetBroadcast(true);
    high.SetUniverseAddress(ArtNet::UniverseAddress(5, 6));
    // 0xFC00 is kept, broadcast adds 0x0100 and the universe puts 5 in the low byte.
    EXPECT_EQ(high.GetProductId(), 0xFD05);
    EXPECT_EQ(high.GetVendorId(), 7);

    ArtNetId const fresh(DmxArtNetInput);
    EXPECT_EQ(static_cast<Id const&>(fresh), Id(DmxArtNetInput, 0, 0, 0, 0));
}

TEST(DeviceIdViewsTest, TheSacnViewFollowsItsUniverseWithItsDefaultGroup)
{
    DmxAcnId id;
    // 0x0164 is priority 100 (0x64) under the flag 0x0100. That bit means transmit on change here,
    // while in the Art-Net view it means broadcast.
    EXPECT_EQ(DeviceIdViewsText(id), "DmxAcn:0000:0164:efff0000:0");
    EXPECT_EQ(id.GetPriority(), 100);
    EXPECT_TRUE(id.IsTransmitOnChange());
    EXPECT_FALSE(id.IsTransmitChannelPriority());
    EXPECT_TRUE(id.IsDefaultMulticast());

    id.SetUniverseAddress(Acn::UniverseAddress(300));
    // Universe 300 is 0x012C, added to the group base 0xEFFF0000. The address follows because it
    // was still the default group of the earlier universe, 0.
    EXPECT_EQ(id.GetNodeAddress(), 0xEFFF012Cu); // 239.255.1.44
    id.SetNodeAddress(0x0A000005);               // 10.0.0.5
    id.SetUniverseAddress(Acn::UniverseAddress(8));
    EXPECT_EQ(id.GetNodeAddress(), 0x0A000005u);
    EXPECT_EQ(id.GetUniverseAddress(), Acn::UniverseAddress(8));
    // Another universe's group is not this one's default: it stays too.
    id.SetNodeAddress(0xEFFF0009);
    id.SetUniverseAddress(Acn::UniverseAddress(10));
    EXPECT_EQ(id.GetNodeAddress(), 0xEFFF0009u);
    id.SetDefaultMulticast();
    EXPECT_EQ(id.GetNodeAddress(), 0xEFFF000Au);

    // Priorities 0-255 are stored as given, the flag byte kept.
    id.SetTransmitChannelPriority(true);
    id.SetPriority(255);
    EXPECT_EQ(id.GetProductId(), 0x03FF);
    // Just the low byte is stored; the ninth bit of 0x1C8 would otherwise land on the
    // transmit-on-change flag.
    id.SetPriority(0x1C8);
    EXPECT_EQ(id.GetPriority(), 0xC8);
    EXPECT_EQ(id.GetProductId(), 0x03C8);
    id.SetTransmitOnChange(false);
    EXPECT_EQ(id.GetProductId(), 0x02C8);

    DmxAcnId const fromAddress(Acn::Address(0x0A000007, Acn::UniverseAddress(9)));
    // A view built from an address does not get the defaults of an empty one: priority and flags
    // start at zero.
    EXPECT_EQ(fromAddress.GetPriority(), 0);
    EXPECT_FALSE(fromAddress.IsTransmitOnChange() || fromAddress.IsTransmitChannelPriority());
    EXPECT_EQ(fromAddress.GetNodeAddress(), 0x0A000007u);
    Acn::Address const back = fromAddress;
    EXPECT_EQ(back, Acn::Address(0x0A000007, Acn::UniverseAddress(9)));
}

TEST(DeviceIdViewsTest, TheVisualizerViewPacksItsByteAndLeavesTheRest)
{
    VisualizerNetId id(DmxVisualizer);
    id.SetUniverse(0x23);
    id.SetManufacturerId(5);
    id.SetTransmitOnChange(true);
    id.SetNodeAddress(node);
    // From the top: manufacturer 5 in bits 12 to 15, transmit on change at 0x0200, universe 0x23
    // in the low byte.
    EXPECT_EQ(id.GetProductId(), 0x5223);
    ArtNet::Address const address = id;
    // The universe byte splits into its two halves, 2 and 3.
    EXPECT_EQ(address, ArtNet::Address(node, ArtNet::UniverseAddress(2, 3)));

    id.SetManufacturerId(0x1f);
    // Four bits hold the manufacturer, so 0x1F is cut to 15.
    EXPECT_EQ(id.GetManufacturerId(), 15);
    id.SetUniverse(0xFF);
    EXPECT_EQ(id.GetProductId(), 0xF2FF);
    EXPECT_TRUE(id.IsTransmitOnChange());
    id.SetTransmitOnChange(false);
    EXPECT_EQ(id.GetProductId(), 0xF0FF);

    // Bits 8, 10 and 11 are the id's own.
    VisualizerNetId spare(Id(DmxVisualizer, 0, 0x0D00, 0, 0));
    spare.SetUniverse(1);
    spare.SetManufacturerId(2);
    spare.SetTransmitOnChange(true);
    // 0x0D00 stays and 0x0200 joins it to make 0x0F00; the manufacturer adds 0x2000 and the
    // universe 1.
    EXPECT_EQ(spare.GetProductId(), 0x2F01);

    EXPECT_EQ(static_cast<Id const&>(VisualizerNetId(Id())), Id());
}

TEST(DeviceIdViewsTest, AViewOfTheWrongTypeIsRefusedAndChangesNothing)
{
    EXPECT_EQ(Thrown([] { ArtNetId id(DmxAcn); }), L"qor::invalid: Invalid device type");
    EXPECT_EQ(Thrown([] { ArtNetId id(Id(DmxUsbExternal, 1, 2, 3, 4)); }), L"qor::invalid: Invalid device type");
    EXPECT_EQ(Thrown([] { ArtNetId id(ArtNet::Address(), PhysicalDevice::Invalid); }),
              L"qor::invalid: Invalid device type");
    // The sACN view reports a wrong type under another exception name than the Art-Net view does.
    EXPECT_EQ(Thrown([] { DmxAcnId id(Id(DmxArtNetOutput, 0, 0, 0, 0)); }), L"qor::runtime: runtime exception");

    ArtNetId art(ArtNet::Address(node, ArtNet::UniverseAddress(1, 2)), DmxVisualizer);
    ArtNetId const before = art;
    EXPECT_EQ(Thrown([&] { art = Id(DmxAcn, 0, 0, 0, 0); }), L"qor::invalid: Invalid device type");
    EXPECT_EQ(static_cast<Id const&>(art), static_cast<Id const&>(before));
    // Assigning an accepted type replaces the whole id, type included, so the visualizer view
    // becomes an Art-Net input.
    art = Id(DmxArtNetInput, 1, 2, 3, 4);
    EXPECT_EQ(static_cast<Id const&>(art), Id(DmxArtNetInput, 1, 2, 3, 4));

    DmxAcnId acn;
    EXPECT_EQ(Thrown([&] { acn = Id(DmxEmbedded, 0, 0, 0, 0); }), L"qor::runtime: runtime exception");
    EXPECT_EQ(static_cast<Id const&>(acn), static_cast<Id const&>(DmxAcnId()));
}

TEST(DeviceIdViewsTest, BroadcastGoesToTheArtNetAdaptersDirectedBroadcast)
{
    // The adapter is read through the root prefix, from the kernel's tables.
    testsupport::ApplicationSandbox sandbox;

    std::string setup;
    unsigned broadcast = 0, direct = 0, unset = 0;
    ArtNet::Address converted;
    GUT_RUN_IN_NET_NAMESPACE([&] {
        setup = testsupport::AddVethPair("art0", "art1");
        if (setup.empty())
            setup = testsupport::SetInterfaceAddress("art0", "2.0.0.1", "255.0.0.0");
        if (setup.empty())
            setup = testsupport::SetInterfaceUp("art0", true);
        if (!setup.empty())
            return;
        ArtNetId id(ArtNet::Address(node, ArtNet::UniverseAddress(1, 2)), DmxArtNetOutput);
        direct = id.GetNodeAddress();
        id.SetBroadcast(true);
        ArtNet::Adapter::Set(L"art0");
        broadcast = id.GetNodeAddress();
        converted = id;
        // Read at every call: without an adapter there is no network.
        ArtNet::Adapter::Set(L"");
        unset = id.GetNodeAddress();
    });
    // Checked first, since after an early return the addresses are still zero and would hide the
    // real cause.
    ASSERT_EQ(setup, "");
    EXPECT_EQ(direct, node);
    EXPECT_EQ(broadcast, 0x02FFFFFFu); // 2.255.255.255
    EXPECT_EQ(converted, ArtNet::Address(0x02FFFFFF, ArtNet::UniverseAddress(1, 2)));
    // No particular address is expected without an adapter, just not the one read before.
    EXPECT_NE(unset, broadcast);
}

} // namespace
