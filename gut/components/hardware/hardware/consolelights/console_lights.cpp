/*
 * Keeps the level, the preference and the flags of every console light in one table indexed by
 * light id. Every access passes through Find(), which turns an id into its entry or null, so
 * callers need no range check of their own. Setting a level stores it and then emits level_change;
 * preferences and flags change silently.
 */
#include "hardware/hardware/consolelights/console_lights.h"

#include "hardware/hardware/log/hardware_log.h"

namespace Hardware {

namespace {

Os::Log::Context const& ConsoleLightsLogContext()
{
    static Os::Log::Context context("ConsoleLights", HardwareLogContext(), Os::Log::All);
    return context;
}

// Indexed by ConsoleLightId, so the entries must keep the order of the enum. An entry left out at
// the end would become 0 without a compile error.
constexpr uires16 DefaultLevels[ConsoleLightCount] = {
    ConsoleLights::FullLevel,
    ConsoleLights::FullLevel,
    ConsoleLights::FullLevel,
    0,
    0,
    ConsoleLights::FullLevel,
    ConsoleLights::FullLevel,
    ConsoleLights::FullLevel,
    ConsoleLights::FullLevel,
    ConsoleLights::FullLevel,
    0,
    0,
    0,
    0,
};

} // namespace

ConsoleLights& ConsoleLights::Get()
{
    static ConsoleLights lights;
    return lights;
}

ConsoleLights::ConsoleLights()
{
    // Writes the fields directly instead of calling set(), so the defaults are not announced.
    for (int id = 0; id < ConsoleLightCount; ++id) {
        m_lights[id].m_level = DefaultLevels[id];
        m_lights[id].m_preference = DefaultLevels[id];
    }
    OS_LOG(ConsoleLightsLogContext(), Os::Log::Information, "Console lights init");
}

ConsoleLight* ConsoleLights::Find(ConsoleLightId id)
{
    // The enum's underlying type is signed, so both ends need the check.
    return id >= 0 && id < ConsoleLightCount ? &m_lights[static_cast<std::size_t>(id)] : nullptr;
}

ConsoleLight const* ConsoleLights::Find(ConsoleLightId id) const
{
    return id >= 0 && id < ConsoleLightCount ? &m_lights[static_cast<std::size_t>(id)] : nullptr;
}

void ConsoleLights::set(ConsoleLightId id, uires16 level)
{
    ConsoleLight* light = Find(id);
    if (!light)
        return;
    // Stored before the signal, so a directly connected slot that calls get() reads the new level.
    light->m_level = level;
    // Full level goes out as 0x640000 for light 2 but as 0xFFD7 for light 3.
    emit level_change(id, id <= CenterBacklightLight ? level : Scale(level));
}

uires16 ConsoleLights::get(ConsoleLightId id) const
{
    ConsoleLight const* light = Find(id);
    return light ? light->m_level.load() : 0;
}

unsigned int ConsoleLights::get_scaled(ConsoleLightId id) const
{
    // Scales the screens' levels too, unlike level_change; an unknown id gives 0.
    return Scale(get(id));
}

void ConsoleLights::set_preference(ConsoleLightId id, uires16 level)
{
    if (ConsoleLight* light = Find(id))
        light->m_preference = level;
}

uires16 ConsoleLights::get_preference(ConsoleLightId id) const
{
    ConsoleLight const* light = Find(id);
    return light ? light->m_preference.load() : 0;
}

bool ConsoleLights::get_preference_state(ConsoleLightId id) const
{
    ConsoleLight const* light = Find(id);
    return light && light->m_preferenceState.load();
}

void ConsoleLights::set_preference_state(ConsoleLightId id, bool state)
{
    if (ConsoleLight* light = Find(id))
        light->m_preferenceState = state;
}

bool ConsoleLights::get_enabled(ConsoleLightId id) const
{
    ConsoleLight const* light = Find(id);
    return light && light->m_enabled.load();
}

} // namespace Hardware
