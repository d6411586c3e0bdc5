#include "hardware/consolelights/console_light_fading.h"

#include "dravik/wing/NewerPanels.h"
#include "hardware/consolelights/console_things.h"
#include "hardware/timecode/timecode_log.h"
#include "hardware/wingmapper/wing_mapper.h"
#include "messaging/gutapplication.h"
#include "os/osdeadline.h"
#include "os/osplatform.h"
#include "qorlib/globals.h"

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

bool IsLauncher()
{
    GutApplication const* application = GutApplication::Get();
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
            m_drawer = panel->GetStateOf(DrawerKind, 0) == 0;
            break;
        }
}

ConsoleLightFading::~ConsoleLightFading()
{
    end_thread();
}

void ConsoleLightFading::Begin()
{
    if (!IsLauncher())
        return;
    OS_LOG(LightFadingLogContext(), Os::Log::Information, "Desk light fading initialized.");
    ConsoleLightFading& confade = Get();
    ConsoleLights& conlts = ConsoleLights::Get();
    ConsoleThings& conthgs = ConsoleThings::Get();
    if (!confade.m_connected) {
        Verify(QObject::connect(&conlts, &ConsoleLights::level_change, &conthgs, &ConsoleThings::change_level,
                                Qt::DirectConnection));
        Verify(QObject::connect(&confade, &ConsoleLightFading::fade_light, &conlts, &ConsoleLights::set,
                                Qt::DirectConnection));
        confade.m_connected = true;
    }
    confade.init_thread();
    confade.Fade(WhiteDeskLight, ConsoleLights::FullLevel, 3000);
    confade.Fade(BlueDeskLight, 0, 6000);
    // Sends these lights' levels to the hardware again.
    for (ConsoleLightId id : {KeyboardDrawerLight, WorkLight, CenterBacklightLight})
        confade.Fade(id, conlts.get(id), 100);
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
    m_stop = false;
    m_thread = std::make_unique<Os::Thread>(&FadeMain, this, "ConsoleLightFadingThread", Os::Thread::PriorityDefault,
                                            Os::Thread::DefaultSlice, Os::Thread::DefaultStack);
}

void ConsoleLightFading::end_thread()
{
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
    bool const console = Os::Platform().IsConsole();
    while (!m_stop) {
        // Reset before the pass, not after it: a fade set and activated
        // while the pass runs then finds the event set and is not missed.
        m_wake.Reset();
        bool const stepped = Pass(console);
        if (m_stop)
            break;
        m_wake.Wait(stepped ? StepMs : Os::Infinite);
    }
}

bool ConsoleLightFading::Pass(bool console)
{
    bool stepped = false;
    for (int i = 0; i < ConsoleLightCount; ++i) {
        auto const id = static_cast<ConsoleLightId>(i);
        // Without screens to dim, their fades wait and keep nobody awake.
        if (id <= CenterBacklightLight && !console)
            continue;
        FadeActivity step;
        {
            std::lock_guard<std::mutex> hold(m_fadeLock);
            FadeActivity& fade = m_fades[static_cast<std::size_t>(i)];
            if (fade.elapsed >= fade.duration)
                continue;
            fade.elapsed = std::min(fade.elapsed + StepMs, fade.duration);
            step = fade;
        }
        emit fade_light(id, Value(step));
        stepped = true;
    }
    return stepped;
}

uires16 ConsoleLightFading::Value(FadeActivity const& fade)
{
    unsigned int const fraction = UDivUIRes16(fade.elapsed, fade.duration);
    auto const difference = static_cast<int>(fade.to - fade.from);
    return fade.from + static_cast<uires16>(SMulSIRes16(difference, static_cast<int>(fraction)));
}

void ConsoleLightFading::set(ConsoleLightId id, uires16 from, uires16 to, uires16 duration)
{
    if (id < 0 || id >= ConsoleLightCount)
        return;
    std::lock_guard<std::mutex> hold(m_fadeLock);
    m_fades[static_cast<std::size_t>(id)] = FadeActivity{from, to, duration, 0};
}

void ConsoleLightFading::Fade(ConsoleLightId id, uires16 to, std::uint32_t duration)
{
    set(id, ConsoleLights::Get().get(id), to, duration);
}

void ConsoleLightFading::reset()
{
    std::lock_guard<std::mutex> hold(m_fadeLock);
    for (FadeActivity& fade : m_fades)
        fade.duration = 0;
}

void ConsoleLightFading::activate()
{
    m_wake.Set();
}

void ConsoleLightFading::keyboard_changed(WidgetKey, int, int state)
{
    m_drawer = state == 0;
    ConsoleLights const& lights = ConsoleLights::Get();
    bool const drawerLevel = m_drawer && lights.get_preference_state(KeyboardDrawerLight);
    Fade(KeyboardDrawerLight, lights.get_preference(drawerLevel ? KeyboardDrawerLight : WorkLight), 3000);
    activate();
}

} // namespace Hardware
