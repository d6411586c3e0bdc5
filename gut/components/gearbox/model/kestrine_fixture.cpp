/*
 * Registers the type's factory as the library loads and keeps one static group handle, which both
 * enumerations read. Initialize joins the group and Uninitialize leaves it, so enumerations belong
 * between the two.
 */
#include "gearbox/model/kestrine_fixture.h"

#include "gearbox/model/gearbox.h"
#include "gearbox/model/gearbox_log.h"

#include "cloud/cloud_factory.h"

namespace GearBox {

namespace {

cloud::StdObjectFactory<KestrineFixture> kestrineFixtureFactory;

// The comma expression makes the registration part of a static initialiser. It stands after the
// factory because statics of one unit are constructed in order.
[[maybe_unused]] bool const kestrineFixtureFactoryRegistered =
    (__CLOUD_RegisterObjFactory_gearbox(KestrineFixture::TypeId, &kestrineFixtureFactory), true);

} // namespace

KestrineFixture::KestrineFixture(cloud::Cloud* cloud, unsigned int groupId) : Fixture(cloud, groupId, TypeId) {}

KestrineFixture::KestrineFixture(qor::gstring const& name) : Fixture(GearBox::Cloud(), CloudGroupId)
{
    AssignName(name);
}

KestrineFixture::~KestrineFixture() = default;

bool KestrineFixture::HandleMessage(cloud::HMessage<cloud::Message> const& message)
{
    if (message.IsValid())
        OS_LOG(KestrineFixtureLogContext(), Os::Log::Debug,
               "KestrineFixture::HandleMessage message id " << message->id);
    // Reached for an invalid handle too: only the log line needs the message, and the base decides
    // the result.
    return Fixture::HandleMessage(message);
}

void KestrineFixture::Initialize()
{
    JoinGroup(parray, CloudGroupId);
}

void KestrineFixture::Uninitialize()
{
    LeaveGroup(parray);
}

FixtureList KestrineFixture::EnumerateFixtures()
{
    return FixtureList(GroupObjects(parray));
}

TreeNodeList KestrineFixture::Enumerate()
{
    return TreeNodeList(GroupObjects(parray));
}

} // namespace GearBox
