/*
 * Each X_ function here calls through a function pointer kept in one process-wide table and has a
 * fixed answer for an empty entry. For the Playback statics, the LED calls and the preferences
 * hand-over that answer is to do nothing. The console's start and stop fall back to the console's
 * own statics, and the console and page makers to a plain object. Control passes straight through:
 * no function here keeps state of its own or calls another X_ function.
 */
#include "playback/playback/pb_hooks.h"

#include "playback/playback/pb_console.h"
#include "playback/playback/pb_page.h"
#include "playback/playback/pb_playback.h"
#include "playback/playback/pb_surface.h"
#include "playback/playback/pb_system.h"

namespace pb {

Hooks& HookTable()
{
    // Built on the first call, so a static initialiser in another library can fill the table
    // whatever order the libraries' statics run in.
    static Hooks table;
    return table;
}

bool X_HandleMessage(Gut::Message const& message)
{
    if (auto const hook = HookTable().handleMessage)
        return hook(message);
    return !IsConsole();
}

void X_InitGutMessageCache(Comm::ConstObjectRef<Lumadex::Preferences> preferences)
{
    if (auto const hook = HookTable().initGutMessageCache)
        hook(std::move(preferences));
}

void Playback::X_StaticInitialize()
{
    if (auto const hook = HookTable().playbackStaticInitialize)
        hook();
}

void Playback::X_StaticJoinNetwork()
{
    if (auto const hook = HookTable().playbackStaticJoinNetwork)
        hook();
}

void Playback::X_StaticPostGo()
{
    if (auto const hook = HookTable().playbackStaticPostGo)
        hook();
}

void Playback::X_TimerRefresh(Os::TimeMs now, Os::TimeMs previous, Os::TimeMs elapsed)
{
    if (auto const hook = HookTable().playbackTimerRefresh)
        hook(now, previous, elapsed);
}

void Playback::X_StaticFinalize()
{
    if (auto const hook = HookTable().playbackStaticFinalize)
        hook();
}

void Playback::X_StaticPostCloudFinalize()
{
    if (auto const hook = HookTable().playbackStaticPostCloudFinalize)
        hook();
}

Playback* Playback::X_New(PlaybackCreateStruct const& create)
{
    if (auto const hook = HookTable().playbackNew)
        return hook(create);
    // Null is an ordinary result here, unlike the console and page makers below, so a caller has
    // to test it.
    return nullptr;
}

void Console::X_StaticInitialize()
{
    // A filled entry replaces the static, it does not add to it: the hook has to call
    // StaticInitialize() itself or the console's own start is skipped. Join, post-go and finalize
    // below work the same way.
    if (auto const hook = HookTable().consoleStaticInitialize)
        hook();
    else
        StaticInitialize();
}

void Console::X_StaticJoinNetwork()
{
    if (auto const hook = HookTable().consoleStaticJoinNetwork)
        hook();
    else
        StaticJoinNetwork();
}

void Console::X_StaticPostGo()
{
    if (auto const hook = HookTable().consoleStaticPostGo)
        hook();
    else
        StaticPostGo();
}

void Console::X_StaticFinalize()
{
    if (auto const hook = HookTable().consoleStaticFinalize)
        hook();
    else
        StaticFinalize();
}

Console* Console::X_New()
{
    if (auto const hook = HookTable().consoleNew)
        return hook();
    return new Console();
}

void Console::X_SetDboLed(bool on)
{
    if (auto const hook = HookTable().consoleSetDboLed)
        hook(on);
}

void Console::X_SetGMLeds(unsigned int level, unsigned int previousLevel)
{
    if (auto const hook = HookTable().consoleSetGMLeds)
        hook(level, previousLevel);
}

void Surface::X_SetLeds(int masterId, int index, int flags, int previousFlags, bool chosen)
{
    if (auto const hook = HookTable().surfaceSetLeds)
        hook(*this, masterId, index, flags, previousFlags, chosen);
}

Page* Page::X_New()
{
    if (auto const hook = HookTable().pageNew)
        return hook();
    return new Page();
}

} // namespace pb
