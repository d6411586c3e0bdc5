#pragma once

#include "hardware/dravik/factory/WidgetFactory.h"
#include "hardware/hardware/consolelights/console_lights.h"
#include "system/console/gutconsoleapplication.h"
#include "system/messaging/message_handler.h"
#include "system/os/osevent.h"
#include "system/os/osthread.h"
#include "system/qorlib/fixed.h"
#include "system/qorlib/thread_safety.h"

#include <QObject>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace Hardware {

// Makes every change of the console lights soft: a thread of its own,
// "ConsoleLightFadingThread", moves each light from its start to its target
// level in nominal 50-ms steps and hands each step to the console lights.
// It also follows the keyboard drawer of the Brannock playback panel,
// switching the drawer light between the drawer level and the work light's.
// It is a message filter of the console application's loop: the framework's
// settings messages and the work-light key set or fade the lights to the
// levels the message mapper holds. The fades run in the launcher only.
class ConsoleLightFading : public QObject, public Gut::MessageHandler {
    Q_OBJECT

public:
    // One light's fade; over once elapsed reaches duration (0: no fade).
    struct FadeActivity {
        uires16 from = 0;
        uires16 to = 0;
        std::uint32_t duration = 0; // milliseconds
        std::uint32_t elapsed = 0;  // milliseconds of steps done
    };

    static constexpr std::uint32_t StepMs = 50;

    static ConsoleLightFading& Get();
    // In the launcher: connects the lights, their hardware and the fades,
    // starts the thread and the start-up fades. Nothing in another program.
    static void Begin();
    // In the launcher: the desk, work and drawer lights off at once, then the
    // thread ends.
    static void End();

    // No fade running; the drawer's state from the first Brannock playback
    // panel the wing mapper has; a filter of the console application's loop
    // when the program has one.
    ConsoleLightFading();
    // Ends the thread and leaves the loop's filters first.
    ~ConsoleLightFading() override;

    // The settings messages and the work-light key; true when consumed.
    bool FilterMessage(Gut::Message const& message) override;

    void init_thread();
    void end_thread();

    // The level of a fade at its elapsed time; exactly `to` at its end.
    static uires16 Value(FadeActivity const& fade);

signals:
    void fade_light(Hardware::ConsoleLightId id, uires16 level);
    // The screen saver starts (true) or ends (false).
    void sleep_wing(bool sleep);

public slots:
    // Replaces the light's fade with one that starts now; activate() sets it going.
    void set(Hardware::ConsoleLightId id, uires16 from, uires16 to, uires16 duration);
    // Ends every fade where it stands.
    void reset();
    void activate();
    // The screen saver starts: the centre screen dims, the desk light turns
    // blue and the expansion wings sleep.
    void save_screen_activate();
    // The screen saver ends: every fade ends and the settings' levels return
    // at once.
    void save_screen_reset();
    // A keyboard-drawer event: the drawer is open at state 0.
    void keyboard_changed(Hardware::WidgetKey id, int value, int state);

private:
    static unsigned int FadeMain(void* fading);
    void Run();
    // Steps every running fade once; whether any stepped.
    bool Pass();
    void Fade(ConsoleLightId id, uires16 to, std::uint32_t duration);
    // The drawer light's setting: the drawer's level while the drawer is
    // open and its light enabled, else the work light's.
    uires16 DrawerTarget() const;
    void SetAll();
    void FadeToSettings();

    std::unique_ptr<Os::Thread> m_thread;
    std::atomic<bool> m_stop{false};
    // Whether the machine has screens to dim, read as the thread starts on
    // the starting thread, so that the fade thread reads no platform state.
    bool m_console = false;
    // A fade is read and written whole under it, never a mix of two.
    // A leaf: nothing else is taken while it is held.
    qor::checked_mutex m_fadeLock;
    std::array<FadeActivity, ConsoleLightCount> m_fades GUT_GUARDED_BY(m_fadeLock) = {};
    Os::Event m_wake;
    // The drawer reports state 0: the drawer light shows the drawer level.
    std::atomic<bool> m_drawer{false};
    bool m_connected = false;
    // The console application this object is a filter of, if any.
    GutConsoleApplication* m_application = nullptr;
};

} // namespace Hardware
