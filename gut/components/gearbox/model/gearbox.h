#pragma once

#include "cloud/cloud_factory.h"

#include "system/os/ostime.h"
#include "system/xtti/xtti.h"

namespace cloud {
class Cloud;
}

namespace GearBox {

// The media-server model's replication store on the LAN: index 1, so its
// LAN messages are of type 0xA101, with a processing thread of its own.
inline constexpr unsigned int CloudIndex = 1;
inline constexpr unsigned int CloudThreadStyle = 1;
// The programs that take part, "Critical", "OB", "IOP", the second
// "Visualizer", "Desktop" and "CitpTester", ended by "Invalid".
inline constexpr unsigned int CloudNodeTypes[] = {1, 19, 20, 30, 3, 22, 33};

// The persistent aliases of the object id that the model's records use.
inline constexpr xtti::type_code GuidTypeCode = 1282;
inline constexpr xtti::type_code ObjectIdTypeCode = 1283;

// Made idle at the first call; lives as long as the process.
cloud::Cloud* Cloud();
// Starts the store on the LAN framework, waits for its synchronisation from
// the other nodes and lets it go.
void Initialize();
void Finalize();
// The network clock's time.
Os::TimeMs Time();

// The library's factories, in registration order. Filled by the static
// initialisers of its units, whatever order they run in.
cloud::ObjectFactoryBindingVec& ObjectFactoryBindings();
cloud::MessageFactoryBindingVec& MessageFactoryBindings();
void __CLOUD_RegisterObjFactory_gearbox(unsigned short type, cloud::ObjectFactory* factory);
void __CLOUD_RegisterMsgFactory_gearbox(int id, cloud::MessageFactory* factory);

} // namespace GearBox
