#pragma once

#include "pellin/peg/PegThing.h"
#include "system/application/gutapplication.h"
#include "system/application/message_event.h"
#include "system/os/osclock.h"

#include <cstdint>
#include <map>

// The application object of a program with a front panel: the framework's
// application and a kit thing in one. It owns the panel's screen,
// presentation manager and message queue, runs the main loop as the
// presentation manager's, and carries every application message and timer
// through the one PEG queue, so that all of them are handled on the run
// thread.
class GutPegApplication : public GutApplication, public PegThing {
public:
    // The panel messages that reach the application itself.
    static constexpr std::uint16_t NoticeLinkDown = 0x4005;
    static constexpr std::uint16_t NoticeLinkUp = 0x4006;
    static constexpr std::uint16_t NoticeLinkSpeed = 0x4007;
    static constexpr std::uint16_t FlashBacklight = 0x4008;
    static constexpr std::uint16_t ApplicationMessage = 0x4009;
    // The string-table texts of the three notices; the last one holds the
    // speed and then the duplex placeholder.
    static constexpr unsigned int LinkDownText = 1538;
    static constexpr unsigned int LinkUpText = 1539;
    static constexpr unsigned int LinkSpeedText = 1540;

    // `clock` drives the queue's ticks and timers.
    GutPegApplication(wchar_t const* name, int argc, char const* const* argv, SystemObjectID id,
                      Os::MillisecondSource const& clock = Os::MonotonicClock());
    ~GutPegApplication() override;

    // The process's application when it is a panel application, else null.
    static GutPegApplication* Get() { return dynamic_cast<GutPegApplication*>(GutApplication::Get()); }

    // The pseudo-blocking step: one message of the queue, on the run thread
    // only, waiting at most `ms` for it.
    void PseudoBlockProcess(unsigned int ms) override;
    // From any thread: a pending step returns at once.
    void PseudoBlockWakeup() override;

    qor::string<wchar_t> GetUseageHelp() const override;
    using GutApplication::GetName;
    // The program itself and "Self"; nothing else is present.
    bool IsPresent(SystemObjectID id) const override;
    qor::string<wchar_t> GetName(SystemObjectID id) const override;
    unsigned int GetGroups(SystemObjectID id) const override;
    // Every message comes back to this application through the PEG queue,
    // whatever the destination. Its id travels in 16 bits: an id of 0x8000
    // or more is a programming error and traps. From any thread.
    bool Post(Gut::Message const& message, SystemObjectID target) override;
    // Groups reach nobody here: false.
    bool Post(Gut::Message const& message, unsigned int groups) override;
    void ClearQueue(SystemObjectID id) override;
    // Periodic timers in 50 ms ticks; one of fewer than 50 ms fires once, at
    // once. Ids run 1 to 65535 and round again, never 0, passing over the ids
    // of timers still running. Run thread only.
    unsigned int StartTimer(unsigned int interval) override;
    unsigned int StartTimer(unsigned int interval, Gut::MessageHandler& handler) override;
    void KillTimer(unsigned int id) override;

    // The panel messages addressed to the application.
    SIGNED Message(PegMessage const& msg) override;

protected:
    void DoQuit() override;
    void DoRun() override;
    // Targetted messages; every other one is traced at Debug and left to the handler.
    bool DoRouteMessage(Gut::Message const& message) override;

private:
    // 1 to 65535 and round again.
    void AdvanceTimerId();
    void ShowNotice(unsigned int text) const;
    void ShowLinkSpeed(bool fast, bool full) const;

    std::uint16_t m_nextTimerId = 1;
    std::map<std::uint32_t, Gut::MessageHandler*> m_timerHandlers;
};

// Posts its message once when the PEG timer it armed expires.
class GuiEvent : public PegThing, public Gut::MessageEvent {
public:
    GuiEvent() : PegThing(PegRect(), 0, 0) {}
    // Stops its timer and takes its queued messages with it.
    ~GuiEvent() override;

    SIGNED Message(PegMessage const& msg) override;
    // Arms a one-shot timer of `ms` (0xFFFFFFFF: none) and returns at once;
    // on the run thread only.
    void Wait(unsigned int ms);
};
