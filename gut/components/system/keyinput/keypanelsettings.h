#pragma once

#include <atomic>
#include <cstdint>

// The panel settings that the key chain reads: key timing, the keyboard
// short-cut switch and the quickname object. They come from an installed
// source, else from the message mapper's shared panel block once the program
// has connected it, else the block's initial values stand.
class KeyPanelSettings {
public:
    static constexpr std::uint32_t NoQuickname = 0xFFFFFFFF;

    virtual ~KeyPanelSettings() = default;

    // Milliseconds within which a second press of a chord is a double press.
    virtual unsigned int GetDoublePressTimeout() const = 0;
    // Milliseconds before a held key first repeats; 0 for no repeat.
    virtual unsigned int GetHoldOffTime() const = 0;
    // Milliseconds between repeats; 0 for a single repeat.
    virtual unsigned int GetRepeatInterval() const = 0;
    virtual bool AreKeyboardShortcutsEnabled() const = 0;
    // First value in the upper 16 bits, second in the lower; NoQuickname for none.
    virtual std::uint32_t GetQuicknameObject() const = 0;

    // The process's source. Install puts one ahead of the shared block (null
    // takes it off); the source must outlive its installation.
    static KeyPanelSettings const& Get();
    static void Install(KeyPanelSettings const* source);
};

// Settings held in the process, each read and written atomically.
class FixedKeyPanelSettings : public KeyPanelSettings {
public:
    unsigned int GetDoublePressTimeout() const override { return doublePressTimeout.load(); }
    unsigned int GetHoldOffTime() const override { return holdOffTime.load(); }
    unsigned int GetRepeatInterval() const override { return repeatInterval.load(); }
    bool AreKeyboardShortcutsEnabled() const override { return keyboardShortcuts.load(); }
    std::uint32_t GetQuicknameObject() const override { return quickname.load(); }

    // The panel block's initial values (its double-press time-out of 150
    // reads back as 254).
    std::atomic<unsigned int> doublePressTimeout{254};
    std::atomic<unsigned int> holdOffTime{500};
    std::atomic<unsigned int> repeatInterval{100};
    std::atomic<bool> keyboardShortcuts{false};
    std::atomic<std::uint32_t> quickname{NoQuickname};
};
