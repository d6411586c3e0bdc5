#include "hardware/hardware/consolelights/console_light_fading.h"

#include "hardware/dravik/device/WidgetClasses.h"
#include "hardware/dravik/wing/UmWing.h"
#include "hardware/hardware/consolelights/console_things.h"
#include "hardware/hardware/wingmapper/wing_mapper.h"
#include "system/console/gutconsoleapplication.h"
#include "system/keyinput/fid.h"
#include "system/keyinput/messagemapper.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/hardware/usb/DeviceSimulator.h"
#include "testsupport/hardware/usb/PanelRequests.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedMessageMapper.h"
#include "testsupport/system/ScopedProductType.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "testsupport/system/TestApplication.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <optional>
#include <thread>
#include <vector>

using Hardware::ConsoleLightFading;
using Hardware::ConsoleLightId;
using Hardware::ConsoleLights;
using testing::Each;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Ne;
using testsupport::RequestInputs;
using testsupport::SimulatedNode;

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr uires16 Full = 0x640000;

// The steps a fading emits, with the thread that emitted each.
class Steps {
public:
    explicit Steps(ConsoleLightFading& fading)
        : m_connection(QObject::connect(
              &fading, &ConsoleLightFading::fade_light, &fading,
              [this](ConsoleLightId id, uires16 level) {
                  qor::checked_lock hold(m_lock);
                  m_steps.push_back({id, level, std::this_thread::get_id()});
              },
              Qt::DirectConnection))
    {}
    // The process's fading outlives the test.
    ~Steps() { QObject::disconnect(m_connection); }

    struct Step {
        ConsoleLightId id;
        uires16 level;
        std::thread::id thread;
    };

    std::vector<Step> All() const
    {
        qor::checked_lock hold(m_lock);
        return m_steps;
    }
    std::vector<uires16> Levels(ConsoleLightId id) const
    {
        std::vector<uires16> levels;
        for (Step const& step : All())
            if (step.id == id)
                levels.push_back(step.level);
        return levels;
    }

private:
    mutable qor::checked_mutex m_lock;
    std::vector<Step> m_steps GUT_GUARDED_BY(m_lock);
    QMetaObject::Connection m_connection;
};

// Lets the fade thread run its passes without the 50-ms waits between them:
// each wake-up ends a wait early. The steps are nominal, so the fades come
// out as they would in real time. Done once `count` steps were emitted and
// no more follow.
bool RunFades(ConsoleLightFading& fading, Steps const& steps, std::size_t count)
{
    bool const reached = testsupport::Eventually(
        [&] {
            fading.activate();
            return steps.All().size() >= count;
        },
        10000, 1);
    for (int i = 0; i < 20; ++i) {
        fading.activate();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return reached && steps.All().size() == count;
}

class ConsoleLightFadingTest : public testing::Test {
protected:
    ConsoleLightFadingTest() { fading.init_thread(); }

    testsupport::ScopedProductType console{Os::ProductBrannock4};
    ConsoleLightFading fading;
    Steps steps{fading};
};

// A fade of 3000 ms is 60 steps on the fade thread, the first 1/60 of the
// way, the last exactly the target; a fade down ends exactly at 0.
TEST_F(ConsoleLightFadingTest, AFadeStepsEvery50MsOnItsThreadToItsTarget)
{
    fading.set(Hardware::WhiteDeskLight, 0, Full, 3000);
    fading.set(Hardware::BlueDeskLight, Full, 0, 120);
    fading.activate();
    ASSERT_TRUE(RunFades(fading, steps, 63));

    std::vector<uires16> const up = steps.Levels(Hardware::WhiteDeskLight);
    ASSERT_EQ(up.size(), 60u);
    EXPECT_EQ(up.front(), 109200u); // 100 * ((50 << 16) / 3000)
    EXPECT_EQ(up.back(), Full);
    EXPECT_TRUE(std::is_sorted(up.begin(), up.end()));
    EXPECT_THAT(steps.Levels(Hardware::BlueDeskLight), ElementsAre(0x3A5598u, 0x10AACCu, 0u));
    for (Steps::Step const& step : steps.All())
        EXPECT_NE(step.thread, std::this_thread::get_id());
}

// A new fade of a light replaces its running one from the start; reset()
// ends every fade at the last level emitted.
TEST_F(ConsoleLightFadingTest, ANewFadeReplacesTheOldAndResetEndsThemAll)
{
    fading.set(Hardware::WorkLight, 0, Full, 1000);
    fading.set(Hardware::VentLight, 0, Full, 1000);
    fading.activate();
    ASSERT_TRUE(RunFades(fading, steps, 2 * 20));
    fading.set(Hardware::WorkLight, Full, 0, 100);
    fading.set(Hardware::VentLight, 0, Full, 5000);
    fading.activate();
    ASSERT_TRUE(testsupport::Eventually([&] { return steps.Levels(Hardware::VentLight).size() >= 25; }, 5000, 1));
    fading.reset();
    std::size_t const stopped = steps.All().size();
    for (int i = 0; i < 20; ++i) {
        fading.activate();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(steps.All().size(), stopped);
    std::vector<uires16> const work = steps.Levels(Hardware::WorkLight);
    EXPECT_EQ(std::vector<uires16>(work.end() - 2, work.end()), (std::vector<uires16>{Full / 2, 0}));
    EXPECT_LT(steps.Levels(Hardware::VentLight).back(), Full);
}

// Without screens (a PC), their fades never step and keep no pass going.
TEST(ConsoleLightFadingPcTest, ScreenFadesWaitOnAMachineThatIsNoConsole)
{
    testsupport::ScopedProductType pc(Os::ProductZubPC);
    ConsoleLightFading fading;
    Steps steps(fading);
    fading.init_thread();
    fading.set(Hardware::CenterBacklightLight, 0, Full, 100);
    fading.set(Hardware::WingLedLight, 0, Full, 100);
    fading.activate();
    ASSERT_TRUE(RunFades(fading, steps, 2));
    EXPECT_THAT(steps.Levels(Hardware::WingLedLight), ElementsAre(Full / 2, Full));
    EXPECT_THAT(steps.Levels(Hardware::CenterBacklightLight), IsEmpty());
}

// The drawer light fades to the drawer level while the drawer is open and
// its light enabled, else to the work light's level.
TEST_F(ConsoleLightFadingTest, TheDrawerLightFollowsTheDrawer)
{
    ConsoleLights& lights = ConsoleLights::Get();
    lights.set_preference(Hardware::KeyboardDrawerLight, 0x100000);
    lights.set_preference(Hardware::WorkLight, 0x200000);
    struct Case {
        int state;
        bool enabled;
        uires16 target;
    };
    Case const cases[] = {{0, true, 0x100000}, {1, true, 0x200000}, {0, false, 0x200000}, {0, true, 0x100000}};
    std::size_t count = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.state);
        lights.set_preference_state(Hardware::KeyboardDrawerLight, c.enabled);
        fading.keyboard_changed(0xC0001, 1, c.state);
        count += 60;
        ASSERT_TRUE(RunFades(fading, steps, count));
        EXPECT_EQ(steps.Levels(Hardware::KeyboardDrawerLight).back(), c.target);
        // The fade starts from the light's level, which its steps do not set here.
        lights.set(Hardware::KeyboardDrawerLight, c.target);
    }
}

// Begin() in a program other than the launcher starts no thread.
TEST(ConsoleLightFadingBeginTest, OtherProgramsFadeNothing)
{
    testsupport::TestApplication desktop(L"desktop", 0, nullptr, Desktop);
    ConsoleLightFading::Begin();
    ConsoleLightFading& fading = ConsoleLightFading::Get();
    Steps steps(fading);
    fading.set(Hardware::WingLedLight, 0, Full, 100);
    fading.activate();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_THAT(steps.All(), IsEmpty());
    ConsoleLightFading::End();
    fading.reset();
}

// In the launcher, Begin() wires the fades through the lights to every wing
// and fades the white desk light up over 3000 ms while the blue one goes
// down over 6000 ms; a wing plugged and unplugged meanwhile does no harm.
// End() switches the desk, work and drawer lights off at once and ends the
// thread. The screen saver puts the expansion wings to sleep and wakes them.
TEST(ConsoleLightFadingBeginTest, TheLauncherFadesTheWingsLightsFromBeginToEnd)
{
    testsupport::ScopedMessageMapper mapper;
    testsupport::TestApplication launcher(L"launcher", 0, nullptr, Launcher);
    testsupport::DeviceSimulator sim;
    testsupport::DefinePanelRequests(sim);
    testsupport::ScopedProductType console(Os::ProductBrannock4);
    SimulatedNode& wing = sim.Plug(&Hardware::GUID_DEVINTERFACE_QVXUMPLAYBACKWING, 0);
    ConsoleLights& lights = ConsoleLights::Get();
    lights.set(Hardware::WhiteDeskLight, 0);
    lights.set(Hardware::BlueDeskLight, Full);
    ConsoleLightFading& fading = ConsoleLightFading::Get();
    Steps steps(fading);

    ConsoleLightFading::Begin();
    for (int round = 0; round < 3; ++round) {
        SimulatedNode& passing = sim.Plug(&Hardware::GUID_DEVINTERFACE_QVXUMEXPANSIONWING, round);
        EXPECT_TRUE(
            testsupport::Eventually([&] { return passing.CountRequests(Hardware::WingRequest::SetDimmer) > 0; }, 5000));
        passing.Unplug();
    }
    // 60 steps up, 120 down and two for each of the three lights re-sent.
    ASSERT_TRUE(RunFades(fading, steps, 60 + 120 + 3 * 2));
    std::vector<Bytes> white, blue;
    for (Bytes const& request : RequestInputs(wing, Hardware::WingRequest::SetDimmer)) {
        if (request.at(0) == 3)
            white.push_back(request);
        else if (request.at(0) == 2)
            blue.push_back(request);
    }
    ASSERT_GE(white.size(), 60u);
    EXPECT_EQ(white.back(), (Bytes{3, 255}));
    EXPECT_EQ(blue.back(), (Bytes{2, 0}));
    EXPECT_EQ(lights.get(Hardware::WhiteDeskLight), Full);

    ConsoleLightFading::End();
    std::vector<Bytes> const sent = RequestInputs(wing, Hardware::WingRequest::SetDimmer);
    EXPECT_EQ(std::vector<Bytes>(sent.end() - 2, sent.end()), (std::vector<Bytes>{{3, 0}, {2, 0}}));
    std::size_t const ended = steps.All().size();
    fading.set(Hardware::WingLedLight, 0, Full, 100);
    fading.activate();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(steps.All().size(), ended);

    SimulatedNode& expansion = sim.Plug(&Hardware::GUID_DEVINTERFACE_QVXUMEXPANSIONWING, 0);
    ASSERT_TRUE(
        testsupport::Eventually([&] { return expansion.CountRequests(Hardware::WingRequest::SetDimmer) > 0; }, 5000));
    fading.save_screen_activate();
    fading.save_screen_reset();
    EXPECT_THAT(RequestInputs(expansion, Hardware::WingRequest::Sleep), ElementsAre(Bytes{1}, Bytes{0}));
    EXPECT_THAT(RequestInputs(wing, Hardware::WingRequest::Sleep), IsEmpty());
    fading.reset();
}

// The panel settings every filter case starts from, each level its own.
namespace Setting {
constexpr uires16 Left = 0x100000, Right = 0x110000, Center = 0x120000, Desk = 0x200000, Vent = 0x300000,
                  Led = 0x400000, Lcd = 0x410000, Drawer = 0x500000, Work = 0x600000;
// A light's level before the case, which no setting has.
constexpr uires16 Before = 0x010000;
} // namespace Setting

void ApplySettings(bool blue, bool drawerEnabled)
{
    MessageMapper::SetBacklightLeft(Setting::Left);
    MessageMapper::SetBacklightRight(Setting::Right);
    MessageMapper::SetBacklightCenter(Setting::Center);
    MessageMapper::SetDesklightLevel(Setting::Desk);
    MessageMapper::SetVentlightLevel(Setting::Vent);
    MessageMapper::SetLedLevel(Setting::Led);
    MessageMapper::SetLcdLevel(Setting::Lcd);
    MessageMapper::SetKeyboardDrawerLevel(Setting::Drawer);
    MessageMapper::SetWorklightCurrentLevel(Setting::Work);
    MessageMapper::SetDesklightBlue(blue);
    MessageMapper::SetKeyboardDrawerEnabled(drawerEnabled);
}

// Every light and preference at a level of its own, the drawer light's
// preference state clear.
void PresetLights()
{
    ConsoleLights& lights = ConsoleLights::Get();
    for (int i = 0; i < Hardware::ConsoleLightCount; ++i) {
        auto const id = static_cast<ConsoleLightId>(i);
        lights.set(id, Setting::Before);
        lights.set_preference(id, Setting::Before);
    }
    lights.set_preference_state(Hardware::KeyboardDrawerLight, false);
}

// The fixture with the panel settings of the test's own and a launcher
// whose posts to other programs are recorded.
class ConsoleLightFilterTest : public ConsoleLightFadingTest {
protected:
    // The drawer flag as a keyboard-drawer event leaves it; its fade ends
    // with no step taken.
    void SetDrawerOpen(bool open)
    {
        fading.end_thread();
        fading.keyboard_changed(0xC0001, 1, open ? 0 : 1);
        fading.reset();
        fading.init_thread();
    }

    testsupport::ScopedMessageMapper mapper;
    testsupport::TestApplication launcher{L"launcher", 0, nullptr, Launcher};
};

Gut::Message const SetAllMessage(Gut::MID_STIM_EVENT, 11, 0);

// The framework's "set all" message sets every light at once to its setting,
// and the work, vent and drawer lights only where the product has them.
TEST_F(ConsoleLightFilterTest, SetAllSetsEveryLightAtOnceFromTheSettings)
{
    ASSERT_TRUE(mapper.IsConnected());
    using namespace Hardware;
    struct Case {
        Os::QorProductType product;
        bool blue, drawerEnabled, drawerOpen;
        uires16 white, blue_, work, vent, drawer;
    };
    Case const cases[] = {
        // No drawer light: it follows the work light.
        {Os::ProductBrannock4, false, true, true, Setting::Desk, 0, Setting::Work, Setting::Vent, Setting::Work},
        {Os::ProductZub4, true, true, true, 0, Setting::Desk, Setting::Work, Setting::Vent, Setting::Drawer},
        {Os::ProductZub4, true, true, false, 0, Setting::Desk, Setting::Work, Setting::Vent, Setting::Work},
        {Os::ProductZub4, true, false, true, 0, Setting::Desk, Setting::Work, Setting::Vent, Setting::Work},
        // Neither work nor vent light.
        {Os::ProductZubPC, false, true, true, Setting::Desk, 0, Setting::Before, Setting::Before, Setting::Work},
    };
    ConsoleLights& lights = ConsoleLights::Get();
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << "product " << c.product << " blue " << c.blue << " drawer "
                                        << c.drawerEnabled << c.drawerOpen);
        testsupport::ScopedProductType product(c.product);
        ApplySettings(c.blue, c.drawerEnabled);
        PresetLights();
        SetDrawerOpen(c.drawerOpen);
        ASSERT_EQ(MessageMapper::IsDesklightBlue(), c.blue);

        EXPECT_TRUE(fading.FilterMessage(SetAllMessage));
        std::map<ConsoleLightId, uires16> const expected{{LeftBacklightLight, Setting::Left},
                                                         {RightBacklightLight, Setting::Right},
                                                         {CenterBacklightLight, Setting::Center},
                                                         {WingLedLight, Setting::Led},
                                                         {PanelLcdLight, Setting::Lcd},
                                                         {KeyboardDrawerLight, c.drawer},
                                                         {VentLight, c.vent},
                                                         {WorkLight, c.work},
                                                         {BlueDeskLight, c.blue_},
                                                         {WhiteDeskLight, c.white},
                                                         {ProgrammerWingLedLight, Setting::Led}};
        for (auto const& [id, level] : expected)
            EXPECT_EQ(lights.get(id), level) << "light " << id;
        EXPECT_EQ(lights.get_preference(WorkLight), c.work);
        EXPECT_EQ(lights.get_preference(VentLight), c.vent);
        bool const drawer = c.product == Os::ProductZub4;
        EXPECT_EQ(lights.get_preference(KeyboardDrawerLight), drawer ? Setting::Drawer : Setting::Work);
        EXPECT_EQ(lights.get_preference_state(KeyboardDrawerLight), drawer && c.drawerEnabled);
    }
    // Nothing faded.
    EXPECT_TRUE(RunFades(fading, steps, 0));
}

// The work-light key toggles the work light; the drawer light follows it
// unless it shows the drawer level; the desktop is told.
TEST_F(ConsoleLightFilterTest, TheWorkLightKeyTogglesTheWorkLight)
{
    ASSERT_TRUE(mapper.IsConnected());
    struct Case {
        bool wasOn, drawerEnabled, drawerOpen;
        uires16 work, drawer;
    };
    Case const cases[] = {
        {false, true, true, Setting::Work, Setting::Drawer},
        {true, true, true, 0, Setting::Drawer},
        {true, true, false, 0, 0},
        {false, true, false, Setting::Work, Setting::Work},
        {true, false, true, 0, 0},
    };
    ConsoleLights& lights = ConsoleLights::Get();
    Gut::Message const key(Gut::MID_FUNCTIONAL, std::uint32_t{FID_LAUNCHER_WORKLIGHT_TOGGLE} << 16, 1);
    std::size_t posts = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.wasOn << c.drawerEnabled << c.drawerOpen);
        ApplySettings(false, c.drawerEnabled);
        MessageMapper::SetWorklightOn(c.wasOn);
        PresetLights();
        SetDrawerOpen(c.drawerOpen);

        EXPECT_TRUE(fading.FilterMessage(key));
        EXPECT_EQ(MessageMapper::GetWorklightOn(), !c.wasOn);
        EXPECT_EQ(lights.get(Hardware::WorkLight), c.work);
        EXPECT_EQ(lights.get(Hardware::KeyboardDrawerLight), c.drawer);
        auto const elsewhere = launcher.Elsewhere();
        ASSERT_EQ(elsewhere.size(), ++posts);
        EXPECT_EQ(elsewhere.back().first, Gut::Message(Gut::MID_STIM_EVENT, 13, 0));
        EXPECT_EQ(elsewhere.back().second, Desktop);
    }
}

// A settings change with bit 0 of data 2 clear sets only the LED and LCD
// lights; other messages pass on, touching nothing.
TEST_F(ConsoleLightFilterTest, OnlyItsOwnMessagesAreConsumed)
{
    ASSERT_TRUE(mapper.IsConnected());
    ApplySettings(false, true);
    ConsoleLights& lights = ConsoleLights::Get();
    PresetLights();
    EXPECT_TRUE(fading.FilterMessage(Gut::Message(Gut::MID_STIM_EVENT, 12, 2)));
    for (int i = 0; i < Hardware::ConsoleLightCount; ++i) {
        auto const id = static_cast<ConsoleLightId>(i);
        uires16 const expected = id == Hardware::WingLedLight || id == Hardware::ProgrammerWingLedLight ? Setting::Led
                                 : id == Hardware::PanelLcdLight                                        ? Setting::Lcd
                                                                 : Setting::Before;
        EXPECT_EQ(lights.get(id), expected) << "light " << i;
    }

    PresetLights();
    Gut::Message const others[] = {
        {Gut::MID_STIM_EVENT, 13, 1},
        {Gut::MID_STIM_EVENT, 0, 0},
        {Gut::MID_FUNCTIONAL, (std::uint32_t{FID_LAUNCHER_WORKLIGHT_TOGGLE} + 1) << 16, 1},
        {Gut::MID_FUNCTIONAL, FID_LAUNCHER_WORKLIGHT_TOGGLE, 1},
        {Gut::MID_TIMER_EVENT, 11, 1},
    };
    for (Gut::Message const& message : others) {
        EXPECT_FALSE(fading.FilterMessage(message)) << message.GetMID() << " " << message.GetData1();
    }
    for (int i = 0; i < Hardware::ConsoleLightCount; ++i)
        EXPECT_EQ(lights.get(static_cast<ConsoleLightId>(i)), Setting::Before) << "light " << i;
    EXPECT_THAT(launcher.Elsewhere(), IsEmpty());
    EXPECT_TRUE(RunFades(fading, steps, 0));
}

// A settings change with bit 0 set fades each light that differs from its
// setting, from its level, and the desk light of the other colour to 0.
TEST_F(ConsoleLightFilterTest, ASettingsChangeFadesToTheNewSettings)
{
    ASSERT_TRUE(mapper.IsConnected());
    using namespace Hardware;
    struct Fade {
        uires16 to;
        std::uint32_t duration;
    };
    struct Case {
        Os::QorProductType product;
        bool drawerEnabled, drawerOpen;
        std::map<ConsoleLightId, Fade> fades;
    };
    std::map<ConsoleLightId, Fade> const common{{LeftBacklightLight, {Setting::Left, 5000}},
                                                {RightBacklightLight, {Setting::Right, 5000}},
                                                {CenterBacklightLight, {Setting::Center, 5000}},
                                                {WhiteDeskLight, {Setting::Desk, 3000}},
                                                {BlueDeskLight, {0, 5000}},
                                                {VentLight, {Setting::Vent, 3000}},
                                                {WorkLight, {Setting::Work, 3000}}};
    auto with = [&](ConsoleLightId id, Fade fade) {
        auto fades = common;
        fades[id] = fade;
        return fades;
    };
    Case const cases[] = {
        {Os::ProductBrannock4, true, true, with(KeyboardDrawerLight, {Setting::Work, 3000})},
        {Os::ProductZub4, true, true, with(KeyboardDrawerLight, {Setting::Drawer, 3000})},
        {Os::ProductZub4, false, true, with(KeyboardDrawerLight, {Setting::Work, 3000})},
    };
    ConsoleLights& lights = ConsoleLights::Get();
    std::size_t count = 0;
    std::map<ConsoleLightId, std::size_t> seen;
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << "product " << c.product << " drawer " << c.drawerEnabled << c.drawerOpen);
        testsupport::ScopedProductType product(c.product);
        ApplySettings(false, c.drawerEnabled);
        PresetLights();
        SetDrawerOpen(c.drawerOpen);

        EXPECT_TRUE(fading.FilterMessage(Gut::Message(Gut::MID_STIM_EVENT, 12, 1)));
        for (auto const& [id, fade] : c.fades)
            count += (fade.duration + ConsoleLightFading::StepMs - 1) / ConsoleLightFading::StepMs;
        ASSERT_TRUE(RunFades(fading, steps, count));
        for (int i = 0; i < ConsoleLightCount; ++i) {
            auto const id = static_cast<ConsoleLightId>(i);
            std::size_t const emitted = steps.Levels(id).size();
            auto const fade = c.fades.find(id);
            if (fade == c.fades.end()) {
                EXPECT_EQ(emitted, seen[id]) << "light " << i << " faded";
                continue;
            }
            EXPECT_EQ(emitted - seen[id], fade->second.duration / ConsoleLightFading::StepMs) << "light " << i;
            EXPECT_EQ(steps.Levels(id).back(), fade->second.to) << "light " << i;
            seen[id] = emitted;
        }
        EXPECT_EQ(lights.get(WingLedLight), Setting::Led);
        EXPECT_EQ(lights.get(PanelLcdLight), Setting::Lcd);
        // Of the backlights, only the left one's preference follows.
        EXPECT_EQ(lights.get_preference(LeftBacklightLight), Setting::Left);
        EXPECT_EQ(lights.get_preference(RightBacklightLight), Setting::Before);
        EXPECT_EQ(lights.get_preference(WorkLight), Setting::Work);
        EXPECT_EQ(lights.get_preference(VentLight), Setting::Vent);
    }

    // Lights already at their settings do not fade.
    for (auto const& [id, fade] : common)
        lights.set(id, fade.to);
    lights.set(KeyboardDrawerLight, Setting::Work);
    testsupport::ScopedProductType product(Os::ProductBrannock4);
    EXPECT_TRUE(fading.FilterMessage(Gut::Message(Gut::MID_STIM_EVENT, 12, 1)));
    EXPECT_TRUE(RunFades(fading, steps, count));
}

// The screen saver dims the centre screen and turns the desk light blue over
// 3000 ms and puts the wings to sleep; its end restores every setting at once
// and wakes them. A machine without screens keeps its centre light as it is.
TEST_F(ConsoleLightFilterTest, TheScreenSaverDimsAndRestores)
{
    ASSERT_TRUE(mapper.IsConnected());
    using namespace Hardware;
    std::vector<bool> sleeps;
    QObject::connect(
        &fading, &ConsoleLightFading::sleep_wing, &fading, [&](bool sleep) { sleeps.push_back(sleep); },
        Qt::DirectConnection);
    ConsoleLights& lights = ConsoleLights::Get();
    ApplySettings(false, true);
    PresetLights();
    lights.set(CenterBacklightLight, Full);
    lights.set(WhiteDeskLight, Full);
    fading.save_screen_activate();
    ASSERT_TRUE(RunFades(fading, steps, 3 * 60));
    EXPECT_EQ(steps.Levels(CenterBacklightLight).back(), 0u);
    EXPECT_EQ(steps.Levels(WhiteDeskLight).back(), 0u);
    EXPECT_EQ(steps.Levels(BlueDeskLight).back(), Setting::Desk);
    EXPECT_EQ(sleeps, std::vector<bool>{true});

    // The end comes during a fade; the fade ends.
    SetDrawerOpen(true);
    fading.save_screen_activate();
    fading.save_screen_reset();
    EXPECT_EQ(lights.get(CenterBacklightLight), Setting::Center);
    EXPECT_EQ(lights.get(WhiteDeskLight), Setting::Desk);
    EXPECT_EQ(lights.get(BlueDeskLight), 0u);
    EXPECT_EQ(lights.get(WorkLight), Setting::Work);
    EXPECT_EQ(lights.get_preference(WorkLight), Setting::Work);
    EXPECT_EQ(lights.get(KeyboardDrawerLight), Setting::Drawer);
    EXPECT_EQ(lights.get(VentLight), Setting::Vent);
    EXPECT_EQ(lights.get_preference(VentLight), Setting::Vent);
    EXPECT_EQ(sleeps, (std::vector<bool>{true, true, false}));
    // A pass under way as the fades ended may finish its steps; no pass follows.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(RunFades(fading, steps, steps.All().size()));

    // A blue desk light; the drawer closed: the drawer light shows the work light.
    ApplySettings(true, true);
    ASSERT_TRUE(MessageMapper::IsDesklightBlue());
    SetDrawerOpen(false);
    fading.save_screen_reset();
    EXPECT_EQ(lights.get(WhiteDeskLight), 0u);
    EXPECT_EQ(lights.get(BlueDeskLight), Setting::Desk);
    EXPECT_EQ(lights.get(KeyboardDrawerLight), Setting::Work);
}

TEST(ConsoleLightFadingPcTest, TheScreenSaverLeavesTheScreensOfAMachineThatIsNoConsole)
{
    testsupport::ScopedMessageMapper mapper;
    ASSERT_TRUE(mapper.IsConnected());
    ApplySettings(false, true);
    PresetLights();
    std::vector<bool> sleeps;
    std::size_t emitted = 0;
    {
        testsupport::ScopedProductType pc(Os::ProductZubPC);
        ConsoleLightFading fading;
        QObject::connect(
            &fading, &ConsoleLightFading::sleep_wing, &fading, [&](bool sleep) { sleeps.push_back(sleep); },
            Qt::DirectConnection);
        Steps steps(fading);
        fading.save_screen_activate();
        fading.save_screen_reset();
        EXPECT_EQ(ConsoleLights::Get().get(Hardware::CenterBacklightLight), Setting::Before);
        EXPECT_EQ(ConsoleLights::Get().get(Hardware::WhiteDeskLight), Setting::Desk);
        fading.save_screen_activate();
        // A thread that finds a console steps every fade set: none for the screen.
        testsupport::ScopedProductType console(Os::ProductBrannock4);
        fading.init_thread();
        EXPECT_TRUE(RunFades(fading, steps, 2 * 60));
        EXPECT_THAT(steps.Levels(Hardware::CenterBacklightLight), IsEmpty());
        emitted = steps.All().size();
    }
    EXPECT_EQ(emitted, 2u * 60);
    EXPECT_EQ(sleeps, (std::vector<bool>{true, false, true}));
}

// Made in a console application, the fading is one of its loop's filters
// until it goes.
TEST(ConsoleLightFadingFilterTest, IsAFilterOfTheConsoleApplication)
{
    testsupport::ScopedSharedMemoryPrefix const prefix;
    testsupport::ApplicationSandbox const sandbox;
    testsupport::ScopedNoFloodControl const floods;
    {
        GutConsoleApplication app(L"launcher", 0, nullptr, Launcher, 0, false);
        std::optional<ConsoleLightFading> fading;
        fading.emplace();
        ConsoleLightFading* const address = &*fading;
        EXPECT_TRUE(app.IsFilterInstalled(address));
        fading.reset();
        EXPECT_FALSE(app.IsFilterInstalled(address));
    }
    MessageMapper::Disconnect();
}

} // namespace
