#pragma once

// What the trigger macros and the MIDI mapper ask of the node model, the
// show's shared preferences and the machine, which live above this layer or
// outside the show: the network layer installs its services when the library
// loads, and tests install fakes.

#include <QString>

#include <atomic>
#include <cstdint>
#include <optional>

namespace Lumadex {

// The class and user number of this process's own physical node.
struct ThisNodeRecord {
    std::uint32_t classId = 0xFFFFFFFF;
    std::uint32_t userNum = 0;
};

class TriggerServices {
public:
    virtual ~TriggerServices() = default;

    // This process's own node record; none until the program has one.
    virtual std::optional<ThisNodeRecord> ThisNode() const { return std::nullopt; }
    // The id of this process's own logical node in the current show; the
    // invalid id without a show, its node array or a node of its own.
    virtual std::uint32_t ThisLogicalNode() const { return 0xFFFFFFFF; }
    // Whether a USB playback wing is connected.
    virtual bool WingPresent() const { return false; }
    // Whether this machine takes fader and encoder input from MIDI: the
    // platform's answer, asked once.
    virtual bool ThirdPartyInputsSupported() const;
    // Whether the show's shared preferences name the MIDI note.
    virtual bool HasMidiNote(QString const& name) const;

    // Whether fader and encoder input from MIDI may pass now: the machine
    // takes it, by the answer above kept from its first question, or a wing
    // is present. Inline, since the MIDI mapper asks it for every message.
    bool ExternalInputAllowed() const
    {
        signed char const platform = m_platform.load(std::memory_order_relaxed);
        if (platform < 0) [[unlikely]]
            return AskPlatform() || WingPresent();
        return platform || WingPresent();
    }

    // The services installed, or the defaults above (no node, no wing, no
    // notes) while none are.
    static TriggerServices const& Get()
    {
        TriggerServices const* services = s_installed.load(std::memory_order_acquire);
        return services ? *services : Defaults();
    }
    // Installs the services, which must outlive their use; null restores the
    // defaults. Answers the services installed before.
    static TriggerServices const* Install(TriggerServices const* services);

protected:
    // The next question asks the platform's answer again: for services whose
    // answer a test changes.
    void ForgetPlatformAnswer() const { m_platform.store(-1, std::memory_order_relaxed); }

private:
    // The platform's answer, asked and kept: out of line, so that the
    // question's call costs the lookups nothing once it is answered.
    [[gnu::cold]] bool AskPlatform() const;
    static TriggerServices const& Defaults();

    static std::atomic<TriggerServices const*> s_installed;
    // -1 until asked, then 0 or 1.
    mutable std::atomic<signed char> m_platform{-1};
};

} // namespace Lumadex
