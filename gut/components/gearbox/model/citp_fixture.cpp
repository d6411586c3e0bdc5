/*
 * Registers the factory for media-server objects of type code 258 and keeps a group handle for
 * them apart from the base class's. Streams and messages are left to Fixture. Initialize has to
 * run before the two enumerations, which find no objects while the handle is unset.
 */
#include "gearbox/model/citp_fixture.h"

#include "gearbox/model/gearbox.h"
#include "gearbox/model/gearbox_log.h"

#include "cloud/cloud_factory.h"

namespace GearBox {

namespace {

cloud::StdObjectFactory<CitpFixture> citpFixtureFactory;

[[maybe_unused]] bool const citpFixtureFactoryRegistered =
    (__CLOUD_RegisterObjFactory_gearbox(CitpFixture::TypeId, &citpFixtureFactory), true);

} // namespace

CitpFixture::CitpFixture(cloud::Cloud* cloud, unsigned int groupId) : Fixture(cloud, groupId, TypeId) {}

CitpFixture::CitpFixture(qor::gstring const& name) : Fixture(GearBox::Cloud(), CloudGroupId)
{
    AssignName(name);
}

CitpFixture::~CitpFixture() = default;

bool CitpFixture::HandleMessage(cloud::HMessage<cloud::Message> const& message)
{
    // Tested here as well because the log line reads the id before the base class can refuse an
    // invalid message.
    if (message.IsValid())
        OS_LOG(CitpFixtureLogContext(), Os::Log::Debug, "CitpFixture::HandleMessage message id " << message->id);
    return Fixture::HandleMessage(message);
}

void CitpFixture::Initialize()
{
    JoinGroup(parray, CloudGroupId);
}

void CitpFixture::Uninitialize()
{
    LeaveGroup(parray);
}

FixtureList CitpFixture::EnumerateFixtures()
{
    return FixtureList(GroupObjects(parray));
}

TreeNodeList CitpFixture::Enumerate()
{
    return TreeNodeList(GroupObjects(parray));
}

} // namespace GearBox
