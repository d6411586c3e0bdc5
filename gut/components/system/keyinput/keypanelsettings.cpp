/*
 * Picks the source of the key chain's settings anew on each Get: an installed source first, then
 * the message mapper's shared block, then fixed initial values. Nothing is cached, so the answer
 * can change as soon as a source is installed or the block is connected.
 */
#include "system/keyinput/keypanelsettings.h"

#include "system/keyinput/messagemapper.h"

namespace {

// The shared panel block, once the program has connected it.
class SharedPanelSettings : public KeyPanelSettings {
public:
    unsigned int GetDoublePressTimeout() const override { return MessageMapper::GetDoublePressTimeout(); }
    unsigned int GetHoldOffTime() const override { return MessageMapper::GetHoldOffTime(); }
    unsigned int GetRepeatInterval() const override { return MessageMapper::GetRepeatInterval(); }
    bool AreKeyboardShortcutsEnabled() const override { return MessageMapper::AreKeyboardShortcutsEnabled(); }
    std::uint32_t GetQuicknameObject() const override { return MessageMapper::GetQuicknameObject(); }
};

FixedKeyPanelSettings const initialSettings;
SharedPanelSettings const sharedSettings;
std::atomic<KeyPanelSettings const*> installed{nullptr};

} // namespace

KeyPanelSettings const& KeyPanelSettings::Get()
{
    if (KeyPanelSettings const* source = installed.load(std::memory_order_acquire))
        return *source;
    // The cast gives the conditional a common base type, as the two settings classes are siblings.
    return MessageMapper::data ? static_cast<KeyPanelSettings const&>(sharedSettings) : initialSettings;
}

void KeyPanelSettings::Install(KeyPanelSettings const* source)
{
    installed.store(source, std::memory_order_release);
}
