#pragma once

// The actions bound to key chords. The key mapper calls a handler's events
// on its own thread, one at a time, with the keys held at that moment; most
// handlers turn them into functional messages for the program that carries
// the function out.

#include "system/keyinput/fid.h"
#include "system/keyinput/keycodes.h"
#include "system/keyinput/keymapper.h"
#include "system/keyinput/wheelmapper.h"
#include "system/messaging/message_types.h"
#include "system/os/oslog.h"

#include <QString>

#include <cstdint>

// MID_FUNCTIONAL: data 1 the function id in the high half over the master
// number in the low half, data 2 a value or NoValue.
class FunctionalMessage : public Gut::Message {
public:
    static constexpr std::uint32_t NoValue = 0xFFFFFFFF;

    FunctionalMessage(FID fid, std::uint32_t master, std::uint32_t value = NoValue)
        : Gut::Message(Gut::MID_FUNCTIONAL, (static_cast<std::uint32_t>(fid) << 16) + master, value)
    {}
};

// Master numbers whose bits 12 to 15 are all set are virtual masters; the
// no-master value 0xFFFF counts among them.
bool IsVirtualMasterId(unsigned int master);

class KeyHandler {
public:
    virtual ~KeyHandler() = default;

    virtual void OnPress(KeyIdVector const& held, KeyId key);
    // The chord fires: on press, or on release for a dual-purpose key.
    virtual void OnFire(KeyIdVector const& held, KeyId key);
    // A second fire of the same chord within the double-press time.
    virtual void OnFireDouble(KeyIdVector const& held, KeyId key);
    virtual void OnFireRepeat(KeyIdVector const& held, KeyId key);
    virtual void OnRelease(KeyIdVector const& held, KeyId key);
};

// Posts one function id per event; FID_INVALID posts nothing.
class FIDHandler : public KeyHandler {
public:
    struct Functions {
        FID press = FID_INVALID;
        FID fire = FID_INVALID;
        FID doubleFire = FID_INVALID;
        FID repeat = FID_INVALID;
        FID release = FID_INVALID;
    };

    void OnPress(KeyIdVector const& held, KeyId key) override;
    void OnFire(KeyIdVector const& held, KeyId key) override;
    // Without a double function, a second fire acts as the first.
    void OnFireDouble(KeyIdVector const& held, KeyId key) override;
    void OnFireRepeat(KeyIdVector const& held, KeyId key) override;
    void OnRelease(KeyIdVector const& held, KeyId key) override;

    Functions const& GetFunctions() const { return m_functions; }

    // Routes the message by its function id and posts it: window openings
    // carry 0 as their value, a playback function from a key without a master
    // acts on the main playback (master 0).
    void Post(FunctionalMessage const& message) const;

protected:
    FIDHandler() = default;
    explicit FIDHandler(Functions const& functions) : m_functions(functions) {}
    // The key's master is added unchanged: 0xFFFF for a key with none.
    void PostFor(FID fid, KeyId key) const;

    Functions m_functions;
};

class SimpleFID : public FIDHandler {
public:
    SimpleFID(FID fire, FID doubleFire);
};

// Posts FID_TOKEN_SET, or the quickname object to the desktop while one is set.
class QuicknameFIDAction : public SimpleFID {
public:
    QuicknameFIDAction();
    void OnFire(KeyIdVector const& held, KeyId key) override;
};

// Fires again on every auto-repeat.
class RepeatFID : public FIDHandler {
public:
    explicit RepeatFID(FID fid);
};

class ToggleFID : public FIDHandler {
public:
    ToggleFID(FID press, FID release);
    ToggleFID(FID press, FID fire, FID release);
};

// Chooses the masters of the held choose keys and of the key itself, and
// keeps the last one chosen.
class ChooseAction : public FIDHandler {
public:
    ChooseAction();
    void OnFire(KeyIdVector const& held, KeyId key) override;
    void OnFireDouble(KeyIdVector const& held, KeyId key) override;

    std::uint32_t GetLastChosen() const { return m_lastChosen; }

private:
    std::uint32_t m_lastChosen = NoKeyInstance;
};

// FID_TOKEN_UNATTACH for the master of every held choose key, 100 ms apart,
// then for the key's own.
class UnAttachChooseAction : public FIDHandler {
public:
    static constexpr unsigned int PauseMs = 100;

    UnAttachChooseAction();
    void OnFire(KeyIdVector const& held, KeyId key) override;
};

// Fires for the main playback, whatever the key's master.
class MainPlaybackAction : public FIDHandler {
public:
    explicit MainPlaybackAction(FID fid);
    void OnFire(KeyIdVector const& held, KeyId key) override;
};

// Fires for the master of every held key that has one, else for the main playback.
class HeldPlaybackAction : public FIDHandler {
public:
    explicit HeldPlaybackAction(FID fid);
    void OnFire(KeyIdVector const& held, KeyId key) override;
};

// MID_WHEEL_BUTTON to the focus window: the wheel, the button code (below
// 2^24) and whether it went down.
class WheelButtonHandler : public KeyHandler {
public:
    using WheelId = WheelMapper::WheelId;

    WheelButtonHandler(WheelId wheel, std::uint32_t button) : m_wheel(wheel), m_button(button) {}
    void OnPress(KeyIdVector const& held, KeyId key) override;
    void OnRelease(KeyIdVector const& held, KeyId key) override;

private:
    void Send(bool pressed) const;

    WheelId m_wheel;
    std::uint32_t m_button;
};

// Traces every event at Debug, with the held keys and the key.
class LogHandler : public KeyHandler {
public:
    void OnPress(KeyIdVector const& held, KeyId key) override;
    void OnFire(KeyIdVector const& held, KeyId key) override;
    void OnFireDouble(KeyIdVector const& held, KeyId key) override;
    void OnFireRepeat(KeyIdVector const& held, KeyId key) override;
    void OnRelease(KeyIdVector const& held, KeyId key) override;

private:
    void Log(QString const& event, KeyIdVector const& held, KeyId key) const;
};

// "KeyHandler": every severity but Debug.
Os::Log::Context const& KeyHandlerLogContext();
