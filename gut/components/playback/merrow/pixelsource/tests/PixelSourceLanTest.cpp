// Pixel-source engines kept in step between engine nodes on the test LAN:
// each node is this test program again, in a machine namespace of its own,
// running an engine for the same fixture. The state of the lowest guid is
// the reference; the others copy its timing every 8th frame, a node that
// joins later falls in step, and a reference that stops publishing ages out.
// Frames run only when the test asks, so windows are counted in the frames
// the nodes report, not in time.

#include "playback/merrow/pixelsource/pixel_source_engine.h"
#include "playback/merrow/pixelsource/pixel_source_log.h"
#include "playback/merrow/pixelsource/pixel_source_manager.h"

#include "playback/merrow/boss.h"

#include "playback/playback/pb_pse_state.h"
#include "playback/playback/pb_system.h"
#include "testsupport/playback/PlaybackLanNodes.h"
#include "testsupport/playback/RecordingHooks.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using pb::PixelSource::Engine;
using pb::PixelSource::Manager;

namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t PixelLanPort = 6744;
constexpr std::uint32_t Fixture = 15;

// The guid's number in eight hexadecimal digits, then its address bytes:
// ordered as text as the guids are.
std::string GuidText(cloud::Guid const& guid)
{
    char text[32];
    auto const b = guid.Node().Bytes();
    std::snprintf(text, sizeof text, "%08x.%02x%02x%02x%02x%02x%02x", static_cast<unsigned int>(guid.Serial()), b[0],
                  b[1], b[2], b[3], b[4], b[5]);
    return text;
}

std::string Number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The engine's timing and what its manager holds: "own" its state's guid,
// "ref" the reference's, "refstart" and "refrefresh" the reference's start
// and publishing time as this node last heard them.
std::string StateLine(Engine const& engine)
{
    Manager& manager = Manager::Get();
    std::string line = "state n=" + std::to_string(manager.StateCount()) +
                       " own=" + (engine.m_state.IsValid() ? GuidText(engine.m_state->guid) : "none");
    cloud::HObject<pb::PSE_State> reference;
    if (manager.GetSync(Fixture, reference))
        line += " ref=" + GuidText(reference->guid) +
                " refstart=" + std::to_string(static_cast<std::uint32_t>(reference->m_start)) +
                " refrefresh=" + std::to_string(static_cast<std::uint32_t>(reference->m_refresh));
    else
        line += " ref=none";
    line += " start=" + std::to_string(static_cast<std::uint32_t>(engine.m_startTime)) +
            " frame=" + std::to_string(engine.m_frameIndex) + " synced=" + std::to_string(engine.m_syncedPauseFrame) +
            " phases=";
    for (int axis = 0; axis < Engine::AxisCount; ++axis)
        line += (axis ? "," : "") + Number(engine.m_axes[axis].m_position);
    return line;
}

std::size_t Starting(testsupport::RecordingLogWriter const& log, std::string const& start, std::size_t from)
{
    std::vector<testsupport::LogRecord> const records = log.Records();
    std::size_t n = 0;
    for (std::size_t i = from; i < records.size(); ++i)
        n += records[i].text.rfind(start, 0) == 0;
    return n;
}

// Run by the LAN tests as a node: "start" (the playback cloud, the boss and
// the manager), "engine" (the fixture's engine), "set <start> <frame>
// <five phases>" (its timing), "frames <n>" (n engine frames, at most 100,
// 40 ms of engine time apart: how many took over the reference, found themselves
// it, and dropped a silent state), "state", "quit".
TEST(PixelSourceLanNode, Role)
{
    std::optional<testsupport::PlaybackLanNodeArea> const area = testsupport::PlaybackLanNodeHere();
    if (!area)
        GTEST_SKIP() << "a node of the LAN tests, which run it";
    testsupport::ScopedLogRecorder log;
    testsupport::ScopedNoFloodControl const unlimited;
    pb::PixelSource::EngineLogContext();
    testsupport::ScopedLogMask const debug("PixelSource.Engine", Os::Log::All);
    // The hooks outlive the node, whose end stops the library.
    testsupport::RecordingHooks hooks;
    hooks.playbackGroup = true;
    hooks.showStateBefore = true;
    {
        testsupport::PlaybackLanNode node(*area, L"merrow", PixelLanPort);
        ASSERT_TRUE(node.Joined());
        Engine* engine = nullptr;
        node.Serve([&](std::string const& line) {
            std::istringstream words(line);
            std::string command;
            words >> command;
            if (command == "start") {
                Boss::Get();
                bool const started = pb::IsInitialized();
                if (started)
                    Manager::Get();
                std::string pulled = "none";
                for (testsupport::LogRecord const& record : log->Records())
                    if (record.text.rfind("pulled down ", 0) == 0)
                        pulled = record.text.substr(12, record.text.find(' ', 12) - 12);
                testsupport::PlaybackLanSay(std::string("started ok=") + (started ? "1" : "0") + " pulled=" + pulled);
            } else if (command == "engine") {
                auto made = std::make_unique<Engine>(Fixture);
                engine = made.get();
                testsupport::PlaybackLanSay(std::string("engine ok=") +
                                            (Manager::Get().AddSource(Fixture, std::move(made)) ? "1" : "0"));
            } else if (command == "set" && engine) {
                std::uint32_t start = 0;
                words >> start >> engine->m_frameIndex;
                engine->m_startTime = start;
                for (auto& axis : engine->m_axes)
                    words >> axis.m_position;
                testsupport::PlaybackLanSay(StateLine(*engine));
            } else if (command == "frames") {
                int frames = 0;
                words >> frames;
                std::size_t const from = log->Records().size();
                for (int frame = 0; frame < frames && frame < 100; ++frame) {
                    Boss::s_pBoss->m_now = Boss::s_pBoss->m_now + 40;
                    Manager::Get().Refresh();
                }
                std::string const tag = "[" + std::to_string(Fixture) + "] ";
                testsupport::PlaybackLanSay(
                    "frames now=" + std::to_string(static_cast<std::uint32_t>(Boss::s_pBoss->m_now)) +
                    " syncs=" + std::to_string(Starting(*log, tag + "sync me : ", from)) +
                    " refs=" + std::to_string(Starting(*log, tag + "I am the ref: ", from)) +
                    " removed=" + std::to_string(Starting(*log, "removed unresponsive pixel source engine ", from)));
            } else if (command == "state" && engine) {
                testsupport::PlaybackLanSay(StateLine(*engine));
            } else {
                testsupport::PlaybackLanSay("unknown " + line);
            }
        });
        if (Manager::IsInitialized())
            Manager::Get().Clean();
        Boss::Clean();
    }
}

class PixelSourceLan : public testsupport::PlaybackLanTest {
protected:
    PixelSourceLan() : PlaybackLanTest(3, "PixelSourceLanNode.Role") {}

    // Launches the process in its machine and starts its engine with the
    // timing: the answer to "set".
    std::string StartEngine(unsigned int process, std::string const& timing)
    {
        Launch(process, process, OB);
        std::optional<std::string> const started = m_nodes.Ask(process, "start", "started", 30s);
        EXPECT_TRUE(started && testsupport::PlaybackLanValue(*started, "ok") == "1")
            << process << ": " << started.value_or("no answer");
        if (!started || testsupport::PlaybackLanValue(*started, "ok") != "1")
            return {};
        m_pulled = testsupport::PlaybackLanValue(*started, "pulled");
        std::optional<std::string> const made = m_nodes.Ask(process, "engine", "engine");
        EXPECT_TRUE(made && testsupport::PlaybackLanValue(*made, "ok") == "1") << process;
        return m_nodes.Ask(process, "set " + timing, "state").value_or("");
    }

    // The node's answer to "frames n".
    std::string Frames(unsigned int process, int n)
    {
        return m_nodes.Ask(process, "frames " + std::to_string(n), "frames").value_or("");
    }

    std::string State(unsigned int process) { return m_nodes.Ask(process, "state", "state").value_or(""); }

    // Runs a frame on each process, 100 ms apart, until the process hears
    // every state (n of them) and the reference's start is the one given:
    // at most 50 rounds. Each frame publishes every node's state.
    ::testing::AssertionResult Hears(unsigned int process, std::vector<unsigned int> const& running,
                                     std::string const& n, std::string const& refstart)
    {
        std::string last;
        for (int round = 0; round < 50; ++round) {
            for (unsigned int other : running)
                Frames(other, 1);
            last = State(process);
            if (testsupport::PlaybackLanValue(last, "n") == n &&
                testsupport::PlaybackLanValue(last, "refstart") == refstart)
                return ::testing::AssertionSuccess();
            std::this_thread::sleep_for(100ms);
        }
        return ::testing::AssertionFailure() << "process " << process << " last said: " << last;
    }

    // Processes 0 and 1 with their engines' timings apart; the reference
    // is the lower guid on both.
    void StartTwo()
    {
        m_mine[0] = StartEngine(0, "1000 3 0.25 0.5 0.75 1.25 1.5");
        m_mine[1] = StartEngine(1, "2000 7 2.25 2.5 2.75 3.25 3.5");
        ASSERT_NE(m_mine[0], "");
        ASSERT_NE(m_mine[1], "");
        m_ref =
            testsupport::PlaybackLanValue(m_mine[0], "own") < testsupport::PlaybackLanValue(m_mine[1], "own") ? 0 : 1;
    }

    std::string m_pulled;
    // Their answers to "set".
    std::string m_mine[2];
    unsigned int m_ref = 0;
};

std::string Value(std::string const& line, std::string const& key)
{
    return testsupport::PlaybackLanValue(line, key);
}

TEST_F(PixelSourceLan, TheLowestGuidLeadsEveryEighthFrameAndAJoiningNodeFallsInStep)
{
    ASSERT_NO_FATAL_FAILURE(StartTwo());
    std::string const(&mine)[2] = m_mine;
    unsigned int const ref = m_ref;
    unsigned int const copier = 1 - ref;
    std::string const refstart = Value(mine[ref], "start");
    for (unsigned int process : {ref, copier})
        ASSERT_TRUE(Hears(process, {0, 1}, "2", refstart)) << process;

    // Over 16 frames the copier takes the reference's timing twice, the
    // reference finds itself twice and keeps its own.
    std::string const copied = Frames(copier, 16);
    EXPECT_EQ(Value(copied, "syncs"), "2") << copied;
    EXPECT_EQ(Value(copied, "refs"), "0") << copied;
    std::string const led = Frames(ref, 16);
    EXPECT_EQ(Value(led, "syncs"), "0") << led;
    EXPECT_EQ(Value(led, "refs"), "2") << led;
    std::string const leader = State(ref);
    std::string const follower = State(copier);
    EXPECT_EQ(Value(leader, "start"), refstart) << leader;
    EXPECT_EQ(Value(leader, "phases"), Value(mine[ref], "phases")) << leader;
    EXPECT_EQ(Value(follower, "ref"), Value(mine[ref], "own")) << follower;
    EXPECT_EQ(Value(follower, "start"), refstart) << follower;
    EXPECT_EQ(Value(follower, "synced"), Value(mine[ref], "frame")) << follower;
    EXPECT_EQ(Value(follower, "phases"), Value(mine[ref], "phases")) << follower;

    // A third node, later, pulls the running states down and copies the
    // same reference within 8 frames; the reference stays.
    std::string const joined = StartEngine(2, "3000 9 4.25 4.5 4.75 5.25 5.5");
    ASSERT_NE(joined, "");
    ASSERT_GT(Value(joined, "own"), Value(mine[ref], "own")) << "the joining node's guid is the lower";
    EXPECT_EQ(m_pulled, "2") << "the states of the running nodes";
    ASSERT_TRUE(Hears(2, {0, 1}, "3", refstart));
    std::string const fell = Frames(2, 8);
    EXPECT_EQ(Value(fell, "syncs"), "1") << fell;
    std::string const third = State(2);
    EXPECT_EQ(Value(third, "ref"), Value(mine[ref], "own")) << third;
    EXPECT_EQ(Value(third, "start"), refstart) << third;
    EXPECT_EQ(Value(third, "synced"), Value(mine[ref], "frame")) << third;
    EXPECT_EQ(Value(third, "phases"), Value(mine[ref], "phases")) << third;
    for (unsigned int process : {ref, copier}) {
        std::string const frames = Frames(process, 8);
        EXPECT_EQ(Value(frames, "refs"), process == ref ? "1" : "0") << frames;
        std::string const still = State(process);
        EXPECT_EQ(Value(still, "ref"), Value(mine[ref], "own")) << still;
        EXPECT_EQ(Value(still, "start"), refstart) << still;
        EXPECT_EQ(Value(still, "phases"), Value(mine[ref], "phases")) << still;
    }
}

TEST_F(PixelSourceLan, ASilentReferenceAgesOutAfter25FramesAndTheOtherLeads)
{
    ASSERT_NO_FATAL_FAILURE(StartTwo());
    std::string const(&mine)[2] = m_mine;
    unsigned int const ref = m_ref;
    unsigned int const copier = 1 - ref;
    ASSERT_TRUE(Hears(copier, {0, 1}, "2", Value(mine[ref], "start")));
    // The reference's last frame: the copier counts from the moment it has
    // heard it.
    std::string const last = Frames(ref, 1);
    std::string heard;
    for (int i = 0; i < 50 && Value(heard, "refrefresh") != Value(last, "now"); ++i) {
        std::this_thread::sleep_for(100ms);
        heard = State(copier);
    }
    ASSERT_EQ(Value(heard, "refrefresh"), Value(last, "now")) << heard;

    std::string const aged = Frames(copier, 24);
    EXPECT_EQ(Value(aged, "removed"), "0") << aged;
    EXPECT_EQ(Value(State(copier), "n"), "2");
    std::string const dropped = Frames(copier, 1);
    EXPECT_EQ(Value(dropped, "removed"), "1") << dropped;
    std::string const alone = State(copier);
    EXPECT_EQ(Value(alone, "n"), "1") << alone;
    EXPECT_EQ(Value(alone, "ref"), Value(mine[copier], "own")) << alone;
    // It leads with the timing it last copied.
    std::string const leads = Frames(copier, 8);
    EXPECT_EQ(Value(leads, "refs"), "1") << leads;
    EXPECT_EQ(Value(leads, "syncs"), "0") << leads;
    EXPECT_EQ(Value(State(copier), "start"), Value(mine[ref], "start"));
}

} // namespace
