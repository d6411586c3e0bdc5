/*
 * Starts the model's store on a test LAN node and follows two objects of different kinds from
 * creation to shutdown. The store is initialized first, then the kinds, then objects are pushed
 * and listed by kind; shutdown runs in the opposite order. A peer that takes no part in the store
 * is handed to the test base class.
 */
#include "gearbox/model/citp_fixture.h"
#include "gearbox/model/fixture.h"
#include "gearbox/model/gearbox.h"
#include "gearbox/model/kestrine_fixture.h"
#include "gearbox/model/schema.h"

#include "cloud/cloud.h"

#include "testsupport/lan/LanNodeTest.h"

#include <gtest/gtest.h>

using cloud::HObject;
using GearBox::Fixture;

namespace {

constexpr std::uint16_t Port = 6731;

// A peer of a program kind that takes no part in the model's store.
Gut::Guid const Peer(2, 2, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 0, 9, 3}));

class GearBoxStartLanTest : public testsupport::LanNodeTest {
protected:
    GearBoxStartLanTest() : LanNodeTest(L"gearbox", Port, Peer, 0x7F000002u) {}
};

TEST_F(GearBoxStartLanTest, TheStoreStartsOnTheLanAndEachKindListsItsGroup)
{
    // When the base class reports that it is not ready, the test returns early and passes without
    // checking anything.
    if (!Ready())
        return;
    GearBox::Initialize();
    EXPECT_TRUE(GearBox::Cloud()->IsInitialized());
    EXPECT_EQ(GearBox::Cloud()->MessageType(), 0xA101);
    Fixture::Initialize(false);
    GearBox::CitpFixture::Initialize();
    // The repeated call is deliberate: the list below must still hold the object once.
    GearBox::CitpFixture::Initialize();
    EXPECT_EQ(Fixture::Monitor(), nullptr) << "the node runs without a monitor";

    HObject<Fixture> const citp(
        GearBox::Cloud()->Push(new GearBox::CitpFixture(L"Citp One"), cloud::Cloud::DirectMode));
    HObject<Fixture> const plain(GearBox::Cloud()->Push(new Fixture(L"Plain"), cloud::Cloud::DirectMode));
    ASSERT_TRUE(citp.IsValid() && plain.IsValid());
    EXPECT_EQ(citp->GetRootNode()->Find(GearBox::Schema::Schema::Status())->GetValueAsCString(), "Constructing");
    citp->SetName(L"Renamed");
    EXPECT_EQ(citp->GetName(), L"Renamed") << "the name message reached this node's copy at once";

    EXPECT_EQ(GearBox::CitpFixture::EnumerateFixtures().size(), 1u);
    EXPECT_EQ(Fixture::EnumerateFixtures().size(), 1u);
    EXPECT_EQ(GearBox::KestrineFixture::EnumerateFixtures().size(), 0u) << "its group handle was never made";
    GearBox::FixtureList listed = GearBox::CitpFixture::EnumerateFixtures();
    // The iterator takes a pointer to its list, so the list is a named variable that outlives it.
    EXPECT_EQ((*GearBox::FixtureList::iterator(&listed, false)).GetName(), L"Renamed");

    Fixture::Uninitialize();
    GearBox::CitpFixture::Uninitialize();
    // Both handles are still held here, so the empty lists come from the kinds being uninitialized
    // and not from the objects going away.
    EXPECT_EQ(GearBox::CitpFixture::EnumerateFixtures().size(), 0u);
    EXPECT_EQ(Fixture::EnumerateFixtures().size(), 0u);
    GearBox::Finalize();
    EXPECT_FALSE(GearBox::Cloud()->IsInitialized());
}

} // namespace
