#include "hardware/hardware/consolelights/console_things.h"

#include "hardware/dravik/device/WidgetClasses.h"
#include "hardware/dravik/wing/UmWing.h"
#include "hardware/dravik/wing/UmZubNextWing.h"
#include "hardware/hardware/backlight/abstract_backlight.h"
#include "hardware/hardware/backlight/linux/vd4_backlight.h"
#include "testsupport/hardware/usb/DeviceSimulator.h"
#include "testsupport/hardware/usb/PanelRequests.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/ScopedProductType.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using Hardware::ConsoleLightId;
using Hardware::ConsoleLights;
using Hardware::ConsoleThings;
using testing::ElementsAre;
using testing::IsEmpty;
using testsupport::DeviceIdentity;
using testsupport::RequestInputs;
using testsupport::SimulatedNode;

namespace Request = Hardware::WingRequest;
namespace NextRequest = Hardware::ZubNextRequest;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr uires16 FullBrightness = 0x640000;
constexpr uires16 HalfBrightness = 0x320000;

// Every wing of the console under the levels' hardware, one of each kind
// that the lights tell apart.
class ConsoleThingsTest : public testing::Test {
protected:
    explicit ConsoleThingsTest(Os::QorProductType type = Os::ProductBrannock4) : m_type(type)
    {
        testsupport::DefinePanelRequests(sim);
        // Wings start dark, so that a level shows as the request it makes.
        for (int id = 0; id < Hardware::ConsoleLightCount; ++id)
            lights.set(static_cast<ConsoleLightId>(id), 0);
    }

    SimulatedNode& Plug(void const* classKey, int index = 0)
    {
        return sim.Plug(classKey, index, DeviceIdentity{1, static_cast<std::uint32_t>(10 + index), {}});
    }

    // The things and the lights' signal to them, as the fading connects them.
    void Start()
    {
        things = std::make_unique<ConsoleThings>();
        QObject::connect(&lights, &ConsoleLights::level_change, things.get(), &ConsoleThings::change_level,
                         Qt::DirectConnection);
    }

    testsupport::DeviceSimulator sim;
    testsupport::ScopedProductType m_type;
    ConsoleLights& lights = ConsoleLights::Get();
    std::unique_ptr<ConsoleThings> things;
};

// Each light on each kind of wing: the dimmer request it makes, as the
// panel's hardware dimmer and the level's high byte, or none.
TEST_F(ConsoleThingsTest, EachLightReachesTheDimmersOfTheWingsThatHaveIt)
{
    SimulatedNode& playback = Plug(&Hardware::GUID_DEVINTERFACE_QVXUMPLAYBACKWING);
    SimulatedNode& programmer = Plug(&Hardware::GUID_DEVINTERFACE_QVXUMPROGRAMMERWING);
    SimulatedNode& panel = Plug(&Hardware::GUID_DEVINTERFACE_QVXUMZNEXTPLAYBACKWING);
    SimulatedNode& brannock = Plug(&Hardware::GUID_DEVINTERFACE_QVXUMZNEXTPROGRAMWING);
    Start();

    struct Case {
        ConsoleLightId id;
        uires16 level;
        std::vector<Bytes> playback, programmer, panel, brannock;
    };
    std::vector<Case> const cases{
        {Hardware::WingLedLight, FullBrightness, {{0, 255}}, {{0, 255}}, {{0, 255}}, {{0, 255}}},
        {Hardware::WingLedLight, HalfBrightness, {{0, 127}}, {{0, 127}}, {{0, 127}}, {{0, 127}}},
        // Dimmer 4 is the work light but on the Brannock programmer panel,
        // where it is the keyboard drawer's; the classic wings have none.
        {Hardware::WorkLight, FullBrightness, {}, {}, {{4, 255}}, {}},
        {Hardware::KeyboardDrawerLight, FullBrightness, {}, {}, {}, {{4, 255}}},
        {Hardware::VentLight, HalfBrightness, {}, {}, {{6, 127}}, {}},
        {Hardware::BlueDeskLight, FullBrightness, {{2, 255}}, {{2, 255}}, {{2, 255}}, {{2, 255}}},
        {Hardware::WhiteDeskLight, HalfBrightness, {{3, 127}}, {{3, 127}}, {{3, 127}}, {{3, 127}}},
        {Hardware::ProgrammerWingLedLight, FullBrightness, {}, {{1, 255}}, {}, {}},
        {Hardware::BrannockProgrammerDimmer6, FullBrightness, {}, {}, {}, {{1, 255}}},
        {Hardware::BrannockProgrammerDimmer7, HalfBrightness, {}, {}, {}, {{5, 127}}},
        {Hardware::BrannockProgrammerDimmer8, FullBrightness, {}, {}, {}, {{6, 255}}},
        // The LCDs set no dimmer.
        {Hardware::PanelLcdLight, FullBrightness, {}, {}, {}, {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.id);
        std::size_t const before[] = {
            RequestInputs(playback, Request::SetDimmer).size(), RequestInputs(programmer, Request::SetDimmer).size(),
            RequestInputs(panel, Request::SetDimmer).size(), RequestInputs(brannock, Request::SetDimmer).size()};
        lights.set(c.id, c.level);
        auto const after = [](SimulatedNode const& node, std::size_t from) {
            std::vector<Bytes> sent = RequestInputs(node, Request::SetDimmer);
            return std::vector<Bytes>(sent.begin() + static_cast<std::ptrdiff_t>(from), sent.end());
        };
        EXPECT_EQ(after(playback, before[0]), c.playback);
        EXPECT_EQ(after(programmer, before[1]), c.programmer);
        EXPECT_EQ(after(panel, before[2]), c.panel);
        EXPECT_EQ(after(brannock, before[3]), c.brannock);
    }
    // The LCD level goes to every LCD of the newer panels only.
    EXPECT_THAT(RequestInputs(panel, NextRequest::SetLcdBrightness), ElementsAre(Bytes{127, 255}));
    EXPECT_THAT(RequestInputs(brannock, NextRequest::SetLcdBrightness), ElementsAre(Bytes{127, 255}));
    EXPECT_THAT(RequestInputs(playback, NextRequest::SetLcdBrightness), IsEmpty());
}

// A wing that arrives gets the current desk, work, vent and LED levels at
// once, in that order, but neither the LCD nor the drawer level.
TEST_F(ConsoleThingsTest, AnArrivingWingGetsTheCurrentLevels)
{
    Start();
    lights.set(Hardware::BlueDeskLight, FullBrightness);
    lights.set(Hardware::WhiteDeskLight, HalfBrightness);
    lights.set(Hardware::WorkLight, FullBrightness);
    lights.set(Hardware::VentLight, HalfBrightness);
    lights.set(Hardware::WingLedLight, FullBrightness);
    lights.set(Hardware::PanelLcdLight, FullBrightness);
    lights.set(Hardware::KeyboardDrawerLight, FullBrightness);

    SimulatedNode& panel = Plug(&Hardware::GUID_DEVINTERFACE_QVXUMZNEXTPLAYBACKWING);
    ASSERT_TRUE(testsupport::Eventually([&] { return RequestInputs(panel, Request::SetDimmer).size() >= 5; }, 5000));
    EXPECT_THAT(RequestInputs(panel, Request::SetDimmer),
                ElementsAre(Bytes{2, 255}, Bytes{3, 127}, Bytes{4, 255}, Bytes{6, 127}, Bytes{0, 255}));
    EXPECT_THAT(RequestInputs(panel, NextRequest::SetLcdBrightness), IsEmpty());

    // The Brannock programmer panel takes its own three dimmers instead of
    // the vent light, the older programmer wing its LED dimmer.
    lights.set(Hardware::BrannockProgrammerDimmer6, FullBrightness);
    lights.set(Hardware::ProgrammerWingLedLight, HalfBrightness);
    SimulatedNode& brannock = Plug(&Hardware::GUID_DEVINTERFACE_QVXUMZNEXTPROGRAMWING);
    SimulatedNode& programmer = Plug(&Hardware::GUID_DEVINTERFACE_QVXUMPROGRAMMERWING);
    ASSERT_TRUE(testsupport::Eventually(
        [&] {
            return RequestInputs(brannock, Request::SetDimmer).size() >= 6 &&
                   RequestInputs(programmer, Request::SetDimmer).size() >= 3;
        },
        5000));
    EXPECT_THAT(RequestInputs(brannock, Request::SetDimmer),
                ElementsAre(Bytes{2, 255}, Bytes{3, 127}, Bytes{0, 255}, Bytes{1, 255}, Bytes{5, 0}, Bytes{6, 0}));
    EXPECT_THAT(RequestInputs(programmer, Request::SetDimmer),
                ElementsAre(Bytes{2, 255}, Bytes{3, 127}, Bytes{0, 255}, Bytes{1, 127}));
}

// The device object made when the wing arrived serves every later change:
// a fade step costs the dimmer request alone, no identity read.
TEST_F(ConsoleThingsTest, LevelChangesReuseTheWingsDeviceObjects)
{
    SimulatedNode& playback = Plug(&Hardware::GUID_DEVINTERFACE_QVXUMPLAYBACKWING);
    SimulatedNode& other = Plug(&Hardware::GUID_DEVINTERFACE_QVXUMPLAYBACKWING, 1);
    Start();
    std::size_t const identities = playback.CountRequests(Hardware::PanelRequest::DeviceInfo) +
                                   other.CountRequests(Hardware::PanelRequest::DeviceInfo);
    std::size_t const dimmers = playback.CountRequests(Request::SetDimmer);
    for (int step = 1; step <= 60; ++step)
        lights.set(Hardware::WingLedLight, FullBrightness / 60 * static_cast<uires16>(step));
    EXPECT_EQ(playback.CountRequests(Request::SetDimmer), dimmers + 60);
    EXPECT_EQ(other.CountRequests(Request::SetDimmer), dimmers + 60);
    EXPECT_EQ(playback.CountRequests(Hardware::PanelRequest::DeviceInfo) +
                  other.CountRequests(Hardware::PanelRequest::DeviceInfo),
              identities);
}

TEST_F(ConsoleThingsTest, AWingThatLeftTakesNoMoreLevelsAndGetsThemAgainWhenBack)
{
    SimulatedNode& playback = Plug(&Hardware::GUID_DEVINTERFACE_QVXUMPLAYBACKWING);
    SimulatedNode& stays = Plug(&Hardware::GUID_DEVINTERFACE_QVXUMEXPANSIONWING);
    Start();
    std::string const name = playback.Name();
    playback.Unplug();
    std::size_t const before = stays.CountRequests(Request::SetDimmer);
    // The removal arrives on the device-change thread; until then a level
    // may still try the gone node, which fails without harm.
    ASSERT_TRUE(testsupport::Eventually(
        [&] {
            lights.set(Hardware::WingLedLight, HalfBrightness);
            return Hardware::WidgetManager::GetClassMapData(&Hardware::GUID_DEVINTERFACE_QVXUMPLAYBACKWING).empty();
        },
        5000));
    lights.set(Hardware::WingLedLight, FullBrightness);
    EXPECT_GT(stays.CountRequests(Request::SetDimmer), before);

    SimulatedNode& back = Plug(&Hardware::GUID_DEVINTERFACE_QVXUMPLAYBACKWING);
    ASSERT_TRUE(testsupport::Eventually([&] { return back.CountRequests(Request::SetDimmer) >= 3; }, 5000));
    lights.set(Hardware::WingLedLight, HalfBrightness);
    EXPECT_EQ(RequestInputs(back, Request::SetDimmer).back(), (Bytes{0, 127}));
}

TEST_F(ConsoleThingsTest, OnlyTheExpansionWingsSleep)
{
    SimulatedNode& playback = Plug(&Hardware::GUID_DEVINTERFACE_QVXUMPLAYBACKWING);
    SimulatedNode& expansion = Plug(&Hardware::GUID_DEVINTERFACE_QVXUMEXPANSIONWING);
    SimulatedNode& panel = Plug(&Hardware::GUID_DEVINTERFACE_QVXUMZNEXTPLAYBACKWING);
    Start();
    things->wing_sleep(true);
    things->wing_sleep(false);
    EXPECT_THAT(RequestInputs(expansion, Request::Sleep), ElementsAre(Bytes{1}, Bytes{0}));
    EXPECT_THAT(RequestInputs(playback, Request::Sleep), IsEmpty());
    EXPECT_THAT(RequestInputs(panel, Request::Sleep), IsEmpty());
}

// Levels change on one thread while wings come and go on the device-change
// thread: no wing is written after its device object went.
TEST_F(ConsoleThingsTest, LevelsKeepChangingWhileWingsComeAndGo)
{
    SimulatedNode& stays = Plug(&Hardware::GUID_DEVINTERFACE_QVXUMPLAYBACKWING, 9);
    Start();
    std::atomic<bool> stop{false};
    std::thread fader([&] {
        for (uires16 step = 0; !stop; ++step)
            lights.set(Hardware::WingLedLight, (step % 100) * 0x10000);
    });
    for (int round = 0; round < 5; ++round) {
        SimulatedNode& node = Plug(&Hardware::GUID_DEVINTERFACE_QVXUMEXPANSIONWING, round);
        EXPECT_TRUE(testsupport::Eventually([&] { return node.CountRequests(Request::SetDimmer) > 5; }, 5000));
        node.Unplug();
    }
    stop = true;
    fader.join();
    EXPECT_GT(stays.CountRequests(Request::SetDimmer), 5u);
}

// Without work lights or a vent light (a Quenby console) those lights reach no wing.
class QuenbyConsoleThingsTest : public ConsoleThingsTest {
protected:
    QuenbyConsoleThingsTest() : ConsoleThingsTest(Os::ProductQuenby4) {}
};

TEST_F(QuenbyConsoleThingsTest, LightsThePlatformLacksReachNoWing)
{
    SimulatedNode& panel = Plug(&Hardware::GUID_DEVINTERFACE_QVXUMZNEXT_QUENBY);
    Start();
    std::size_t const before = panel.CountRequests(Request::SetDimmer);
    lights.set(Hardware::WorkLight, FullBrightness);
    lights.set(Hardware::VentLight, FullBrightness);
    EXPECT_EQ(panel.CountRequests(Request::SetDimmer), before);
    lights.set(Hardware::BlueDeskLight, FullBrightness);
    EXPECT_THAT(RequestInputs(panel, Request::SetDimmer).back(), (Bytes{2, 255}));
}

std::string ReadFile(std::string const& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The screens' levels reach the backlight unscaled on a console, and no
// backlight elsewhere: the Velden console's backlight writes the right
// screen's level, inverted, to its hardware monitor's file.
TEST(ConsoleThingsBacklightTest, ScreenLevelsReachTheBacklightOnAConsoleOnly)
{
    testsupport::DeviceSimulator sim;
    std::string const root = sim.Directory().substr(0, sim.Directory().size() - 4);
    std::string const pwm = root + Velden4Backlight::PwmFile;
    for (std::string dir : {"sys", "sys/devices", "sys/devices/platform", "sys/devices/platform/w83627ehf.656"})
        ASSERT_EQ(mkdir((root + dir).c_str(), 0755), 0);
    std::ofstream(pwm) << "";
    Velden4Backlight backlight;
    ConsoleLights lights;
    {
        testsupport::ScopedProductType velden(Os::ProductVelden4);
        ConsoleThings things(&backlight);
        QObject::connect(&lights, &ConsoleLights::level_change, &things, &ConsoleThings::change_level,
                         Qt::DirectConnection);
        lights.set(Hardware::RightBacklightLight, FullBrightness);
        EXPECT_EQ(ReadFile(pwm), "  0\n");
        lights.set(Hardware::RightBacklightLight, HalfBrightness);
        EXPECT_EQ(ReadFile(pwm), "127\n");
    }
    testsupport::ScopedProductType pc(Os::ProductZubPC);
    ConsoleThings things(&backlight);
    QObject::connect(&lights, &ConsoleLights::level_change, &things, &ConsoleThings::change_level,
                     Qt::DirectConnection);
    std::ofstream(pwm) << "";
    lights.set(Hardware::RightBacklightLight, FullBrightness);
    EXPECT_EQ(ReadFile(pwm), "");
    EXPECT_EQ(lights.get(Hardware::RightBacklightLight), FullBrightness);
}

} // namespace
