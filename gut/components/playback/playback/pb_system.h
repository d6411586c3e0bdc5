#pragma once

#include "cloud/cloud_factory.h"
#include "lightinglayer/lumadex/programming/lumadex_playback_options.h"
#include "lightinglayer/lumadex/programming/page/lumadex_playback_descriptor.h"
#include "system/ids/gutdeviceid.h"
#include "system/messaging/message_types.h"
#include "system/os/oscriticalsection.h"
#include "system/os/ostime.h"

#include <cstdint>

namespace cloud {
class Cloud;
}

// The library's start, tick and stop, on the host's main loop, and the
// small shared functions of every class of the playback cloud.
namespace pb {

// Initialises the playback cloud, syncs it with a peer, waits for the show
// state and starts the 40 ms tick. Leaves with qor::reinit_now when
// Interrupt ends the wait, with no tick started.
void Initialize();
// The reverse of Initialize.
void Finalize();
// Makes the waits for the show state and the local console give up.
void Interrupt();
// The tick on the library's own timer; any other message goes to the
// playback-control library. False before the start completes.
bool HandleMessage(Gut::Message const& message);
// Collects the pages' stale playback references, at most every 5000 ms.
void GCPlaybackRefs();
// Keeps the pixel-source-engine state's unit, and its factory registration,
// in a program that calls it.
void LinkControl();

bool IsInitialized();
Gut::DeviceId const& NodeId();
// Raised by one at every page refresh.
std::uint32_t RefreshNum();

// Made on first use, kept until the process ends.
cloud::Cloud* Cloud();
// One recursive lock for the whole library: held while the show state or
// the local console is acquired.
Os::CriticalSection& GlobalCS();

// Of the node type of this process's guid at the time of the call.
bool IsCritical();
bool IsDesktop();
bool IsConsole();
bool IsOB();
bool IsIOP();

// This machine's answers, as its platform gives them.
bool AreFadersMotorized();
bool AllowGMOnFirstFader();
bool IsCompactMode();
bool HasDedicatedGM();

// Between playback types and show arrays; qor::runtime "Invalid array type
// used to create playback descriptor" for one the table does not hold.
unsigned int ArrayIdFromType(Lumadex::PlayBackType type);
Lumadex::PlayBackType TypeFromArrayId(unsigned int arrayId);
// The descriptor of an array's item, with the type's defaults.
Lumadex::PlayBackDescriptor MakeDescriptor(unsigned int arrayId, unsigned int item);

// Called by the static initialisers of every registering unit, of this
// library and of the playback-control library: for an id bound twice the
// later binding wins. Bindings made after Initialize wait for the next.
void __CLOUD_RegisterObjFactory_playback(unsigned short type, cloud::ObjectFactory* factory);
void __CLOUD_RegisterMsgFactory_playback(int id, cloud::MessageFactory* factory);
// The bindings so far, in registration order.
cloud::ObjectFactoryBindingVec const& ObjectFactoryBindings();
cloud::MessageFactoryBindingVec const& MessageFactoryBindings();

// The clocks the tick reads: the network clock and the local one. Tests
// drive the tick on clocks of their own.
struct TickClocks {
    Os::TimeMs (*network)();
    Os::TimeMs (*local)();
};
TickClocks DefaultTickClocks();
// On the main loop, while the library is stopped.
void SetTickClocks(TickClocks const& clocks);

} // namespace pb
