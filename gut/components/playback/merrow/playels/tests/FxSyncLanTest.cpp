// Two engines on a test LAN, each a node in a machine's namespace: the first
// starts an effect synced by function and sends its timer start as engines
// do at the end of a frame; the second's listener takes it from the LAN, and
// an effect of the same function started there runs in phase with the
// first. Phase is judged from the effect ticks each node reports of its own
// frames, on the clock the nodes of the host share.

#include "playback/merrow/fxtimerdata.h"
#include "playback/merrow/playels/effectplayel.h"

#include "playback/merrow/playels/tests/PlayelFixture.h"

#include "testsupport/playback/PlaybackLanNodes.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

namespace fxsynclan {

using namespace std::chrono_literals;

constexpr std::uint16_t FxSyncLanPort = 6642;
constexpr unsigned int Func = 60, RampTable = 5, RampSize = 0x8000;
// Two seconds of effect ticks.
constexpr unsigned int Period = 384;
// A frame of 25 ms in effect ticks, rounded up.
constexpr unsigned int FrameTicks = 5;

// How far the ticks are from the start within a period.
unsigned int PhaseTicks(std::uint32_t tick, std::uint32_t start)
{
    return (tick - start) % Period;
}

// The distance of two phases round the period.
unsigned int PhaseApart(unsigned int a, unsigned int b)
{
    unsigned int const apart = a > b ? a - b : b - a;
    return std::min(apart, Period - apart);
}

// One engine of the LAN: a show of one fixture whose parameter an effect of
// a ramp drives, the engine's boss and its listener of effect timers.
class FxSyncEngine {
public:
    FxSyncEngine()
    {
        show.AddType(70, {{Func, {merrowtest::WholeFeature(merrowtest::PercentUnit)}}});
        show.AddFixture(1, 70);
        show.Open();
        merrowtest::AddRampTable(RampTable);
        device = show.Device(1);
        Frame();
    }
    ~FxSyncEngine()
    {
        if (FxTimerDataListener::Get().IsRegistered())
            FxTimerDataListener::Get().Finalize();
        device.reset();
        _hEffectTable.clear();
    }
    FxSyncEngine(FxSyncEngine const&) = delete;
    FxSyncEngine& operator=(FxSyncEngine const&) = delete;

    // A frame at the node's own time.
    void Frame()
    {
        boss.m_now = Os::MonotonicClock().Stamp();
        boss.m_refreshStarted = boss.m_now;
        device->Refresh();
    }
    std::uint32_t Tick() { return boss.EffectTicksNow(); }

    // The playback of the serial starts its effect on this frame.
    void StartEffect(std::uint32_t serial)
    {
        playback = new PlayBack(merrowtest::Replicated(Lumadex::PlayBackType_List, serial));
        boss.m_playbacks[playback->m_guid] = playback;
        Lumadex::Lkel element = testsupport::EffectElement(1, Func, 1);
        using Fx = Lumadex::Lkel::Effect;
        element.SetSetting(Fx::CurveId, RampTable);
        element.SetSetting(Fx::Size, RampSize);
        element.SetSetting(Fx::Period, Period);
        element.SetSetting(Fx::Precision, 0);
        element.SetSetting(Fx::Active, 1000);
        element.SetSetting(Fx::FxTimer, Lumadex::FxTimerSync_Function);
        effect = new EffectPlayel;
        effect->Init(*device, *playback, 0, nullptr, element, false, 0, 1, boss.m_now, false);
        device->AddPlayel(*effect, *playback);
    }

    merrowtest::EngineShow show;
    merrowtest::ScopedBoss scoped;
    Boss& boss = scoped.boss;
    std::unique_ptr<PlayDevice> device;
    qor::counted_ref<PlayBack> playback;
    EffectPlayel* effect = nullptr;
};

// Run by the LAN test as a node: "listen" (the effect-timer listener on),
// "effect <serial>" (an effect started now), "effect <serial> <start>" (one
// started half a period from that start, as far as it can be out of phase),
// "send" (frames until the effect-timer send took the playback's starts),
// "synced <start>" (whether the table of starts holds it), "sample" (a
// frame: its effect ticks and the parameter's value), "quit".
TEST(FxSyncLanNode, Role)
{
    std::optional<testsupport::PlaybackLanNodeArea> const area = testsupport::PlaybackLanNodeHere();
    if (!area)
        GTEST_SKIP() << "a node of the LAN tests, which run it";
    testsupport::PlaybackLanNode node(*area, L"playback", FxSyncLanPort);
    ASSERT_TRUE(node.Joined());
    FxSyncEngine engine;
    node.Serve([&](std::string const& line) {
        std::istringstream words(line);
        std::string command;
        std::uint32_t serial = 0;
        std::uint32_t start = 0;
        words >> command >> serial;
        bool const against = static_cast<bool>(words >> start);
        if (command == "listen") {
            FxTimerDataListener::Get().Initialize();
            testsupport::PlaybackLanSay("listening");
        } else if (command == "effect") {
            engine.Frame();
            // At most two periods of 5 ms frames.
            for (int i = 0; against && i < 800 && PhaseApart(PhaseTicks(engine.Tick(), start), Period / 2) > 2; ++i) {
                std::this_thread::sleep_for(5ms);
                engine.Frame();
            }
            std::uint32_t const own = engine.Tick();
            engine.StartEffect(serial);
            testsupport::PlaybackLanSay("effect start=" + std::to_string(engine.effect->m_toMetrics.startTime) +
                                        " own=" + std::to_string(own));
        } else if (command == "send") {
            bool sent = false;
            for (int i = 0; engine.playback && !sent && i < 300; ++i) {
                engine.Frame();
                engine.boss.SendFxTimerData();
                sent = engine.playback->m_fxTimerSends > 0 && engine.playback->m_fxTimerFeedback.empty();
                std::this_thread::sleep_for(10ms);
            }
            testsupport::PlaybackLanSay(std::string("sent ok=") + (sent ? "1" : "0"));
        } else if (command == "synced") {
            unsigned int found = 0;
            bool const has = engine.boss.FindTimerStart(static_cast<unsigned short>(Func), found);
            testsupport::PlaybackLanSay("synced start=" + (has ? std::to_string(found) : std::string("none")));
        } else if (command == "sample") {
            engine.Frame();
            testsupport::PlaybackLanSay("sample tick=" + std::to_string(engine.Tick()) +
                                        " value=" + std::to_string(engine.device->m_params[0].m_totalVal));
        }
    });
}

class FxSyncLan : public testsupport::PlaybackLanTest {
protected:
    FxSyncLan() : PlaybackLanTest(2, "FxSyncLanNode.Role") {}

    std::uint32_t Number(std::optional<std::string> const& line, std::string const& key)
    {
        return line ? static_cast<std::uint32_t>(
                          std::strtoul(testsupport::PlaybackLanValue(*line, key).c_str(), nullptr, 10))
                    : 0;
    }
};

TEST_F(FxSyncLan, AFunctionSyncedEffectOnAnotherEngineRunsInPhaseWithinAFrame)
{
    Launch(0, 0, Critical);
    Launch(1, 1, Critical);
    ASSERT_TRUE(m_nodes.Ask(1, "listen", "listening"));
    std::optional<std::string> const first = m_nodes.Ask(0, "effect 100", "effect");
    ASSERT_TRUE(first);
    std::string const start = testsupport::PlaybackLanValue(*first, "start");
    ASSERT_NE(Number(first, "start"), 0u) << *first;
    std::optional<std::string> const sent = m_nodes.Ask(0, "send", "sent", 30s);
    ASSERT_TRUE(sent && testsupport::PlaybackLanValue(*sent, "ok") == "1");
    ASSERT_TRUE(m_nodes.AskUntil(1, "synced", {{"start", start}}));

    std::optional<std::string> const second = m_nodes.Ask(1, "effect 101 " + start, "effect", 30s);
    ASSERT_TRUE(second);
    EXPECT_EQ(testsupport::PlaybackLanValue(*second, "start"), start) << "the first engine's start is taken";
    EXPECT_GT(PhaseApart(PhaseTicks(Number(second, "own"), Number(first, "start")), 0), Period / 4)
        << "started where its own start would be far out of phase";

    // Each node's value against its own frame's ticks: the ramp's phase is
    // where the ticks are from the shared start.
    for (int round = 0; round < 8; ++round) {
        for (unsigned int process : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << "round " << round << ", process " << process);
            std::optional<std::string> const sample = m_nodes.Ask(process, "sample", "sample");
            ASSERT_TRUE(sample);
            std::uint32_t const tick = Number(sample, "tick");
            auto const shown = static_cast<unsigned int>(std::uint64_t(Number(sample, "value")) * Period / RampSize);
            EXPECT_LE(PhaseApart(PhaseTicks(tick, Number(first, "start")), shown), FrameTicks) << *sample;
        }
        std::this_thread::sleep_for(137ms);
    }
}

} // namespace fxsynclan
