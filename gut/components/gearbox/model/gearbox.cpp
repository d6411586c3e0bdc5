/*
 * Owns the replication store and the factory lists it starts with. All three are function-local
 * statics, so a registration made from another unit's static initialiser finds its list already
 * constructed. Initialize hands over both lists, so factories belong in them before it runs;
 * Finalize stops the store before finalising it.
 */
#include "gearbox/model/gearbox.h"

#include "cloud/cloud.h"
#include "zubclock/zubclock_clock.h"
#include "zubnet/framework/zubnet.h"

// Registered here alone: a second registration of a code traps.
xtti::typedef_reg GearBox_Guid_reg(GearBox::GuidTypeCode, 1219);
xtti::typedef_reg GearBox_ObjectId_reg(GearBox::ObjectIdTypeCode, 1219);

namespace GearBox {

cloud::Cloud* Cloud()
{
    static cloud::Cloud store;
    return &store;
}

void Initialize()
{
    // The node types are passed as plain unsigned ints, so the build stops if Gut::NodeType
    // changes size.
    static_assert(sizeof(Gut::NodeType) == sizeof(unsigned int));
    Cloud()->Initialize(*ZubNet::Get(), CloudIndex, CloudNodeTypes, ObjectFactoryBindings(), MessageFactoryBindings(),
                        CloudThreadStyle, &ZubClock::Get());
    Cloud()->Sync(true);
    Cloud()->Go();
}

void Finalize()
{
    Cloud()->Stop();
    Cloud()->Finalize();
}

Os::TimeMs Time()
{
    return ZubClock::Get().GetTime();
}

cloud::ObjectFactoryBindingVec& ObjectFactoryBindings()
{
    static cloud::ObjectFactoryBindingVec bindings;
    return bindings;
}

cloud::MessageFactoryBindingVec& MessageFactoryBindings()
{
    static cloud::MessageFactoryBindingVec bindings;
    return bindings;
}

void __CLOUD_RegisterObjFactory_gearbox(unsigned short type, cloud::ObjectFactory* factory)
{
    // Registering a type twice adds two entries; nothing here looks for duplicates.
    ObjectFactoryBindings().push_back({type, factory});
}

void __CLOUD_RegisterMsgFactory_gearbox(int id, cloud::MessageFactory* factory)
{
    MessageFactoryBindings().push_back({id, factory});
}

} // namespace GearBox
