/*
 * Moves light levels gradually on a background thread, and turns settings messages, screen-saver
 * events and keyboard drawer changes into fades or direct sets. A fade is stored in m_fades under
 * m_fadeLock, then activate wakes the thread, whose passes advance the unfinished fades and emit
 * fade_light. Begin connects that signal directly to ConsoleLights::set, so levels are set on the
 * fade thread. Begin and End do nothing outside the launcher.
 */
#include "hardware/hardware/consolelights/console_light_fading.h"

#include "hardware/dravik/wing/NewerPanels.h"
#include "hardware/hardware/consolelights/console_things.h"
#include "hardware/hardware/log/hardware_log.h"
#include "hardware/hardware/wingmapper/wing_mapper.h"
#include "system/application/gutapplication.h"
#include "system/keyinput/fid.h"
#include "system/keyinput/messagemapper.h"
#include "system/os/osdeadline.h"
#include "system/os/osplatform.h"
#include "system/qorlib/globals.h"

#include <algorithm>

namespace Hardware {

namespace {

Os::Log::Context const& LightFadingLogContext()
{
    static Os::Log::Context context("LightFading", HardwareLogContext(), Os::Log::All);
    return context;
}

// The state query of the keyboard drawer's control.
constexpr unsigned char DrawerKind = 75;

// Data 1 of the framework's light messages.
constexpr std::uint32_t SetAllLevels = 11;
constexpr std::uint32_t SettingsChanged = 12;
// Bit 0 of data 2 of a settings change: fade to the new settings.
constexpr std::uint32_t FadeToNewSettings = 1;
// Told to the desktop when the work light was toggled.
constexpr std::uint32_t WorklightToggled = 13;

bool IsLauncher()
{
    GutApplication const* application = GutApplication::Get();
    // With no application object yet, the answer is false.
    return application && application->GetId() == Launcher;
}

} // namespace

ConsoleLightFading& ConsoleLightFading::Get()
{
    // The lights that the fade thread sets outlive it at exit.
    ConsoleLights::Get();
    static ConsoleLightFading fading;
    return fading;
}

ConsoleLightFading::ConsoleLightFading()
{
    m_wake.Create(false, nullptr, false);
    WingMapper const& mapper = WingMapper::Get();
    for (WidgetKey id : mapper.connected_wings())
        if (auto panel = std::dynamic_pointer_cast<Zub4BrannockPlayback>(mapper.get_wing(id))) {
            // The first connected wing of this type decides, and state 0 means true, as in
            // keyboard_changed. With no such wing m_drawer keeps its initial value.
            m_drawer = panel->GetStateOf(DrawerKind, 0) == 0;
            break;
        }
    m_application = GutConsoleApplication::Get();
    if (m_application)
        m_application->InstallMessageFilter(this);
}

ConsoleLightFading::~ConsoleLightFading()
{
    // The thread works on this object's members, so it is ended before anything else is taken
    // down.
    end_thread();
    // Only while that application still stands: a loop must never offer a
    // message to a filter gone.
    if (m_application && GutConsoleApplication::Get() == m_application)
        m_application->RemoveMessageFilter(this);
}

void ConsoleLightFading::Begin()
{
    if (!IsLauncher())
        return;
    OS_LOG(LightFadingLogContext(), Os::Log::Information, "Desk light fading initialized.");
    ConsoleLightFading& confade = Get();
    ConsoleLights& conlts = ConsoleLights::Get();
    ConsoleThings& conthgs = ConsoleThings::Get();
    // Qt would accept the same connection twice, and a second Begin would then run the slots twice
    // for one signal.
    if (!confade.m_connected) {
        // Direct connections run the slot inside the emit, on the emitting thread, so the fade
        // thread needs no event loop and its steps do not wait for one.
        Verify(QObject::connect(&conlts, &ConsoleLights::level_change, &conthgs, &ConsoleThings::change_level,
                                Qt::DirectConnection));
        Verify(QObject::connect(&confade, &ConsoleLightFading::fade_light, &conlts, &ConsoleLights::set,
                                Qt::DirectConnection));
        Verify(QObject::connect(&confade, &ConsoleLightFading::sleep_wing, &conthgs, &ConsoleThings::wing_sleep,
                                Qt::DirectConnection));
        confade.m_connected = true;
    }
    confade.init_thread();
    confade.Fade(WhiteDeskLight, ConsoleLights::FullLevel, 3000);
    confade.Fade(BlueDeskLight, 0, 6000);
    // Sends these lights' levels to the hardware again.
    for (ConsoleLightId id : {KeyboardDrawerLight, WorkLight, CenterBacklightLight})
        confade.Fade(id, conlts.get(id), 100);
    // One wake-up serves all the fades set above, since a pass looks at every light.
    confade.activate();
}

void ConsoleLightFading::End()
{
    if (!IsLauncher())
        return;
    ConsoleLights& lights = ConsoleLights::Get();
    for (ConsoleLightId id : {WhiteDeskLight, WorkLight, BlueDeskLight, KeyboardDrawerLight})
        lights.set(id, 0);
    Get().end_thread();
}

void ConsoleLightFading::init_thread()
{
    // A thread of an earlier start ends first: two would step every fade twice.
    end_thread();
    // end_thread has just left this true; unless it is cleared before the thread starts, Run would
    // return at once.
    m_stop = false;
    // Read before the thread exists, because Pass uses it without a lock.
    m_console = Os::Platform().IsConsole();
    m_thread = std::make_unique<Os::Thread>(&FadeMain, this, "ConsoleLightFadingThread", Os::Thread::PriorityDefault,
                                            Os::Thread::DefaultSlice, Os::Thread::DefaultStack);
}

// Also works when no thread runs: resetting the empty pointer does nothing.
void ConsoleLightFading::end_thread()
{
    // The flag goes before the event. The other way round, an idle thread could wake, find the
    // flag still false and go back to sleep.
    m_stop = true;
    activate();
    m_thread.reset();
}

unsigned int ConsoleLightFading::FadeMain(void* fading)
{
    static_cast<ConsoleLightFading*>(fading)->Run();
    return 0;
}

void ConsoleLightFading::Run()
{
    while (!m_stop) {
        // Reset before the pass, not after it: a fade set and activated
        // while the pass runs then finds the event set and is not missed.
        m_wake.Reset();
        bool const stepped = Pass();
        // end_thread may set the flag and the event between the loop's test and the Reset above,
        // which wipes the event. Without this second test the thread could then sleep with no time
        // limit.
        if (m_stop)
            break;
        // While fades run, the thread comes back after a step; with none left it sleeps until
        // activate.
        m_wake.Wait(stepped ? StepMs : Os::Infinite);
    }
}

bool ConsoleLightFading::Pass()
{
    bool stepped = false;
    for (int i = 0; i < ConsoleLightCount; ++i) {
        // The comparison below relies on the order of the enumeration: the screens' backlights
        // come first, up to CenterBacklightLight.
        auto const id = static_cast<ConsoleLightId>(i);
        // Without screens to dim, their fades wait and keep nobody awake.
        if (id <= CenterBacklightLight && !m_console)
            continue;
        FadeActivity step;
        {
            // The fade is advanced and copied under the lock but signalled after its release. The
            // connected slots run inside the emit, and callers of set or reset would otherwise
            // wait for them.
            qor::checked_lock const hold(m_fadeLock);
            FadeActivity& fade = m_fades[static_cast<std::size_t>(i)];
            // A duration of 0 means idle, so a fade set with 0 emits nothing and leaves the light
            // as it is.
            if (fade.elapsed >= fade.duration)
                continue;
            // Counts passes, not clock time. The clip at the duration keeps the fraction in Value
            // from passing the whole and marks the fade as finished.
            fade.elapsed = std::min(fade.elapsed + StepMs, fade.duration);
            step = fade;
        }
        emit fade_light(id, Value(step));
        // The finishing step counts too, so one more pass follows before the thread sleeps without
        // limit.
        stepped = true;
    }
    return stepped;
}

uires16 ConsoleLightFading::Value(FadeActivity const& fade)
{
    unsigned int const fraction = UDivUIRes16(fade.elapsed, fade.duration);
    // Signed, so that a fade can go down: from 1000 to 400 the difference is -600, half way it
    // scales to -300, and the level is 700.
    auto const difference = static_cast<int>(fade.to - fade.from);
    return fade.from + static_cast<uires16>(SMulSIRes16(difference, static_cast<int>(fraction)));
}

void ConsoleLightFading::set(ConsoleLightId id, uires16 from, uires16 to, uires16 duration)
{
    // The id is an index into m_fades, so one outside the range is dropped.
    if (id < 0 || id >= ConsoleLightCount)
        return;
    qor::checked_lock const hold(m_fadeLock);
    // Replaces a fade still running for this light and starts again at 0. The thread is not woken
    // here; the caller does that with activate.
    m_fades[static_cast<std::size_t>(id)] = FadeActivity{from, to, duration, 0};
}

// Starts from the light's present level, so a fade that replaces a running one goes on from where
// that one stands, without a jump.
void ConsoleLightFading::Fade(ConsoleLightId id, uires16 to, std::uint32_t duration)
{
    set(id, ConsoleLights::Get().get(id), to, duration);
}

void ConsoleLightFading::reset()
{
    qor::checked_lock const hold(m_fadeLock);
    // Makes each fade count as finished. The lights keep the level they have reached and do not
    // jump to the target.
    for (FadeActivity& fade : m_fades)
        fade.duration = 0;
}

// Needed after set or Fade, since a thread with nothing to do waits for this event without a time
// limit.
void ConsoleLightFading::activate()
{
    m_wake.Set();
}

void ConsoleLightFading::keyboard_changed(WidgetKey, int, int state)
{
    m_drawer = state == 0;
    ConsoleLights const& lights = ConsoleLights::Get();
    // The drawer light has its own level just when m_drawer holds and its preference is switched
    // on; otherwise it follows the work light.
    bool const drawerLevel = m_drawer && lights.get_preference_state(KeyboardDrawerLight);
    Fade(KeyboardDrawerLight, lights.get_preference(drawerLevel ? KeyboardDrawerLight : WorkLight), 3000);
    activate();
}

uires16 ConsoleLightFading::DrawerTarget() const
{
    // The same choice as in keyboard_changed, made from the stored settings instead of the
    // preferences. With a drawer level of 300 and a work level of 500, it gives 300 while enabled
    // with m_drawer true, and 500 otherwise.
    return MessageMapper::IsKeyboardDrawerEnabled() && m_drawer ? MessageMapper::GetKeyboardDrawerLevel()
                                                                : MessageMapper::GetWorklightCurrentLevel();
}

void ConsoleLightFading::save_screen_activate()
{
    if (Os::Platform().IsConsole())
        Fade(CenterBacklightLight, 0, 3000);
    // White goes out while blue comes up to the desk level over the same time, so the desk changes
    // colour and does not go dark.
    Fade(WhiteDeskLight, 0, 3000);
    Fade(BlueDeskLight, MessageMapper::GetDesklightLevel(), 3000);
    activate();
    // Emitted at once, while the fades have just begun.
    emit sleep_wing(true);
}

void ConsoleLightFading::save_screen_reset()
{
    // Comes first: a fade left running would overwrite the levels set below with its next step.
    reset();
    ConsoleLights& lights = ConsoleLights::Get();
    if (Os::Platform().IsConsole())
        lights.set(CenterBacklightLight, MessageMapper::GetBacklightCenter());
    uires16 const desk = MessageMapper::GetDesklightLevel();
    bool const blue = MessageMapper::IsDesklightBlue();
    lights.set(WhiteDeskLight, blue ? 0 : desk);
    lights.set(BlueDeskLight, blue ? desk : 0);
    uires16 const work = MessageMapper::GetWorklightCurrentLevel();
    lights.set(WorkLight, work);
    // The preference is kept in line with the level because FadeToSettings compares against it; a
    // stale one would start a fade at the next settings change.
    lights.set_preference(WorkLight, work);
    lights.set(KeyboardDrawerLight, DrawerTarget());
    uires16 const vent = MessageMapper::GetVentlightLevel();
    lights.set(VentLight, vent);
    lights.set_preference(VentLight, vent);
    emit sleep_wing(false);
}

bool ConsoleLightFading::FilterMessage(Gut::Message const& message)
{
    // The function's id is in the upper 16 bits of data 1.
    if (message.GetMID() == Gut::MID_FUNCTIONAL && message.GetData1() >> 16 == FID_LAUNCHER_WORKLIGHT_TOGGLE) {
        MessageMapper::SetWorklightOn(!MessageMapper::GetWorklightOn());
        ConsoleLights& lights = ConsoleLights::Get();
        lights.set(WorkLight, MessageMapper::GetWorklightCurrentLevel());
        // The drawer light may be following the work light, so the toggle has to reach it as well.
        lights.set(KeyboardDrawerLight, DrawerTarget());
        Os::Post(Gut::Message(Gut::MID_STIM_EVENT, WorklightToggled, 0), Desktop);
        return true;
    }
    if (message.GetMID() != Gut::MID_STIM_EVENT)
        return false;
    if (message.GetData1() == SetAllLevels)
        SetAll();
    else if (message.GetData1() == SettingsChanged) {
        // Without the bit no fade starts, but the LED and LCD levels below are still applied and
        // the message counts as handled.
        if (message.GetData2() & FadeToNewSettings)
            FadeToSettings();
    } else
        return false;
    // Both handled events arrive here; any other has already returned false.
    ConsoleLights& lights = ConsoleLights::Get();
    uires16 const led = MessageMapper::GetLedLevel();
    lights.set(WingLedLight, led);
    lights.set(ProgrammerWingLedLight, led);
    lights.set(PanelLcdLight, MessageMapper::GetLcdLevel());
    return true;
}

void ConsoleLightFading::SetAll()
{
    ConsoleLights& lights = ConsoleLights::Get();
    Os::Platform const platform;
    lights.set(LeftBacklightLight, MessageMapper::GetBacklightLeft());
    lights.set(RightBacklightLight, MessageMapper::GetBacklightRight());
    lights.set(CenterBacklightLight, MessageMapper::GetBacklightCenter());
    uires16 const desk = MessageMapper::GetDesklightLevel();
    // The lit one first.
    if (MessageMapper::IsDesklightBlue()) {
        lights.set(BlueDeskLight, desk);
        lights.set(WhiteDeskLight, 0);
    } else {
        lights.set(WhiteDeskLight, desk);
        lights.set(BlueDeskLight, 0);
    }
    // Read outside the check for work lights because the drawer light falls back to this level at
    // the end.
    uires16 const work = MessageMapper::GetWorklightCurrentLevel();
    if (platform.AreWorklightsSupported()) {
        lights.set(WorkLight, work);
        lights.set_preference(WorkLight, work);
    }
    if (platform.IsVentLightSupported()) {
        uires16 const vent = MessageMapper::GetVentlightLevel();
        lights.set(VentLight, vent);
        lights.set_preference(VentLight, vent);
    }
    if (platform.IsIlluminatedKeyboardDrawerSupported()) {
        // keyboard_changed later picks its target from these preferences, so both the switch and
        // the level are stored along with the light itself.
        lights.set_preference_state(KeyboardDrawerLight, MessageMapper::IsKeyboardDrawerEnabled());
        lights.set_preference(KeyboardDrawerLight, MessageMapper::GetKeyboardDrawerLevel());
        lights.set(KeyboardDrawerLight, DrawerTarget());
    } else {
        // Without a lit drawer, this light simply mirrors the work light, in level and in
        // preference.
        lights.set(KeyboardDrawerLight, work);
        lights.set_preference(KeyboardDrawerLight, work);
    }
}

void ConsoleLightFading::FadeToSettings()
{
    ConsoleLights& lights = ConsoleLights::Get();
    Os::Platform const platform;
    auto fade = [&](ConsoleLightId id, uires16 to, std::uint32_t duration) {
        Fade(id, to, duration);
        activate();
    };
    uires16 const left = MessageMapper::GetBacklightLeft();
    // Compared with the present level, so a light already there starts no fade. A repeated message
    // in mid-fade starts the fade afresh from the level reached.
    if (left != lights.get(LeftBacklightLight)) {
        fade(LeftBacklightLight, left, 5000);
        lights.set_preference(LeftBacklightLight, left);
    }
    uires16 const right = MessageMapper::GetBacklightRight();
    if (right != lights.get(RightBacklightLight))
        fade(RightBacklightLight, right, 5000);
    uires16 const center = MessageMapper::GetBacklightCenter();
    if (center != lights.get(CenterBacklightLight))
        fade(CenterBacklightLight, center, 5000);

    uires16 const desk = MessageMapper::GetDesklightLevel();
    bool const blue = MessageMapper::IsDesklightBlue();
    // One colour is lit at a time. On a change of colour the new one rises in 3 seconds while the
    // old one takes 5 to go out, so the two overlap.
    ConsoleLightId const lit = blue ? BlueDeskLight : WhiteDeskLight;
    ConsoleLightId const other = blue ? WhiteDeskLight : BlueDeskLight;
    if (desk != lights.get(lit))
        fade(lit, desk, 3000);
    if (lights.get(other) != 0)
        fade(other, 0, 5000);

    if (platform.IsVentLightSupported()) {
        uires16 const vent = MessageMapper::GetVentlightLevel();
        // Compared with the preference, not the moving level: it is updated as the fade starts, so
        // a repeated message in mid-fade finds it equal and leaves the fade alone.
        if (vent != lights.get_preference(VentLight)) {
            lights.set_preference(VentLight, vent);
            fade(VentLight, vent, 3000);
        }
    }
    // This leaves the drawer light untouched as well.
    if (!platform.AreWorklightsSupported())
        return;
    uires16 const work = MessageMapper::GetWorklightCurrentLevel();
    bool const drawer = platform.IsIlluminatedKeyboardDrawerSupported();
    if (work != lights.get_preference(WorkLight)) {
        lights.set_preference(WorkLight, work);
        fade(WorkLight, work, 3000);
        // Without a lit drawer, the drawer light gets the same fade as the work light.
        if (!drawer) {
            lights.set_preference(KeyboardDrawerLight, work);
            fade(KeyboardDrawerLight, work, 3000);
        }
    }
    if (drawer) {
        uires16 const level = MessageMapper::GetKeyboardDrawerLevel();
        bool const enabled = MessageMapper::IsKeyboardDrawerEnabled();
        lights.set_preference(KeyboardDrawerLight, level);
        lights.set_preference_state(KeyboardDrawerLight, enabled);
        // The rule of DrawerTarget, applied to the values already read. The result is checked
        // against the present level because it can change through the work light or m_drawer while
        // the drawer's own setting stays the same.
        uires16 const target = enabled && m_drawer ? level : work;
        if (target != lights.get(KeyboardDrawerLight))
            fade(KeyboardDrawerLight, target, 3000);
    }
}

} // namespace Hardware
