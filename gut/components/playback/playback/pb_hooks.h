#pragma once

#include "lightinglayer/lumadex/network/lumadex_preferences.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/messaging/message_types.h"
#include "system/os/ostime.h"

namespace pb {

class Console;
class Page;
class Playback;
class Surface;
struct PlaybackCreateStruct;

// The work of the X_ functions, which the playback-control library (built
// on this one) defines: it fills this table when it loads, since a library
// linked with no undefined symbol cannot call up by name. An empty entry
// does the least harmless thing: no action, a null or plain object, the
// answer of a node without a console.
struct Hooks {
    void (*playbackStaticInitialize)() = nullptr;
    void (*playbackStaticJoinNetwork)() = nullptr;
    void (*playbackStaticPostGo)() = nullptr;
    void (*playbackTimerRefresh)(Os::TimeMs now, Os::TimeMs previous, Os::TimeMs elapsed) = nullptr;
    void (*playbackStaticFinalize)() = nullptr;
    void (*playbackStaticPostCloudFinalize)() = nullptr;
    Playback* (*playbackNew)(PlaybackCreateStruct const& create) = nullptr;

    // The control library's console start and stop, which call the
    // console's own statics; unfilled, the statics alone.
    void (*consoleStaticInitialize)() = nullptr;
    void (*consoleStaticJoinNetwork)() = nullptr;
    void (*consoleStaticPostGo)() = nullptr;
    void (*consoleStaticFinalize)() = nullptr;
    Console* (*consoleNew)() = nullptr;

    Page* (*pageNew)() = nullptr;

    // The panel's LEDs: the dead-blackout LED, the grand-master LED from a
    // level, and the changed LED fields of one master of the surface.
    void (*consoleSetDboLed)(bool on) = nullptr;
    void (*consoleSetGMLeds)(unsigned int level, unsigned int previousLevel) = nullptr;
    void (*surfaceSetLeds)(Surface& surface, int masterId, int index, int flags, int previousFlags,
                           bool chosen) = nullptr;

    bool (*handleMessage)(Gut::Message const& message) = nullptr;
    void (*initGutMessageCache)(Comm::ConstObjectRef<Lumadex::Preferences> preferences) = nullptr;
};

// The process's one table. Filled by static initialisers before the
// library starts, read on the main loop only.
Hooks& HookTable();

// Hands a console message to the playback-control library; unfilled, true
// off a console and false on one, whose console input is not there.
bool X_HandleMessage(Gut::Message const& message);
// Unfilled, nothing.
void X_InitGutMessageCache(Comm::ConstObjectRef<Lumadex::Preferences> preferences);

} // namespace pb
