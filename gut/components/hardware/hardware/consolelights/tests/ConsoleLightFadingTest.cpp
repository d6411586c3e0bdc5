#include "hardware/consolelights/console_light_fading.h"

#include "dravik/device/WidgetClasses.h"
#include "dravik/wing/UmWing.h"
#include "hardware/consolelights/console_things.h"
#include "hardware/wingmapper/wing_mapper.h"
#include "testsupport/Eventually.h"
#include "testsupport/ScopedProductType.h"
#include "testsupport/TestApplication.h"
#include "testsupport/usb/DeviceSimulator.h"
#include "testsupport/usb/PanelRequests.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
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
        : m_connection(QObject::connect(&fading, &ConsoleLightFading::fade_light, &fading,
                                        [this](ConsoleLightId id, uires16 level) {
                                            std::lock_guard<std::mutex> hold(m_lock);
                                            m_steps.push_back({id, level, std::this_thread::get_id()});
                                        },
                                        Qt::DirectConnection))
    {
    }
    // The process's fading outlives the test.
    ~Steps() { QObject::disconnect(m_connection); }

    struct Step {
        ConsoleLightId id;
        uires16 level;
        std::thread::id thread;
    };

    std::vector<Step> All() const
    {
        std::lock_guard<std::mutex> hold(m_lock);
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
    mutable std::mutex m_lock;
    std::vector<Step> m_steps;
    QMetaObject::Connection m_connection;
};

// Lets the fade thread run its passes without the 50-ms waits between them:
// each wake-up ends a wait early. The steps are nominal, so the fades come
// out as they would in real time. Done once `count` steps were emitted and
// no more follow.
bool RunFades(ConsoleLightFading& fading, Steps const& steps, std::size_t count)
{
    bool const reached = testsupport::Eventually([&] {
        fading.activate();
        return steps.All().size() >= count;
    }, 10000, 1);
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
// thread.
TEST(ConsoleLightFadingBeginTest, TheLauncherFadesTheWingsLightsFromBeginToEnd)
{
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
        EXPECT_TRUE(testsupport::Eventually([&] { return passing.CountRequests(Hardware::WingRequest::SetDimmer) > 0; },
                                            5000));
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
    fading.reset();
}

} // namespace
