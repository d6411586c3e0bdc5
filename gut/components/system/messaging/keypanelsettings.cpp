/*
 * One atomic pointer selects the current key panel settings; while it is null, as after
 * Install(nullptr), Get returns the built-in fixed ones.
 */
#include "messaging/keypanelsettings.h"

namespace {

FixedKeyPanelSettings const initialSettings;
std::atomic<KeyPanelSettings const*> installed{nullptr};

} // namespace

KeyPanelSettings const& KeyPanelSettings::Get()
{
    KeyPanelSettings const* source = installed.load(std::memory_order_acquire);
    return source ? *source : initialSettings;
}

void KeyPanelSettings::Install(KeyPanelSettings const* source)
{
    installed.store(source, std::memory_order_release);
}
