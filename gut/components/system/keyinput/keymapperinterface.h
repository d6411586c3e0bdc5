#pragma once

#include <atomic>
#include <cstdint>

// A key event's direction.
enum KeyAction : std::uint32_t {
    KeyPress = 0,
    KeyRelease = 1,
};

// What the message mapper asks of the process's key mapper: the key mapper
// implements it and installs itself, so that the console's key events reach
// it through MessageMapper without messaging depending on the mapper's own
// tables.
class KeyMapperInterface {
public:
    // Answers false for an event that was ignored.
    virtual bool MapKey(int code, unsigned int instance, KeyAction action) = 0;
    // Whether the modifier, one flag of the mapper's modifier set (0: the
    // empty set), is held; with clearTriggers a dual-purpose key held for it
    // no longer fires on its release.
    virtual bool IsHeld(std::uint32_t modifier, bool clearTriggers) = 0;
    // Releases every held key.
    virtual void ClearHeld() = 0;

    // The installed key mapper, or null.
    static KeyMapperInterface* Installed() { return M_pInstalled.load(std::memory_order_acquire); }
    // Null uninstalls.
    static void Install(KeyMapperInterface* mapper) { M_pInstalled.store(mapper, std::memory_order_release); }

protected:
    KeyMapperInterface() = default;
    ~KeyMapperInterface() = default;

private:
    static inline std::atomic<KeyMapperInterface*> M_pInstalled{nullptr};
};
