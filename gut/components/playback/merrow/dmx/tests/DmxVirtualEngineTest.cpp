// A universe's engine: its buffer under the processor's source settings,
// and the outputs it keeps in step with its device list.

#include "playback/merrow/dmx/dmx_virtual_engine.h"

#include "playback/merrow/dmx/dmx_protocol.h"
#include "playback/merrow/dmx/tests/DmxNodeShow.h"

#include "lightinglayer/lumadex/library/lumadex_patch_record.h"

#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using pb::Dmx::Buffer;
using pb::Dmx::Channel;

// Node 5 is the one box the fixture adds to the show, so 5 + 1 serves below as a node without one.
constexpr std::uint32_t OverrideNode = 5;
constexpr std::uint16_t OverrideUniverse = 2;

// Records what the engine did with each output it made.
struct OutputCalls {
    // One entry per call in the order they came, the event and then the port's index, such as
    // "made 1" or "gone 2".
    std::vector<std::string> log;
};
// The output maker is a plain function pointer and can carry no state, so the outputs find their
// log here. It must be set for as long as a RecordingOutput lives, since even its destructor
// writes to it.
OutputCalls* g_outputCalls = nullptr;

// Stands in for a real output so that a test can read when the engine makes, synchronises and
// drops one. The frame calls do nothing and leave no entry, which keeps the log to the effects of
// the engine's Sync.
class RecordingOutput : public pb::Dmx::PhysicalEngine {
public:
    RecordingOutput(std::uint32_t node, PhysicalDevice::Id const& id, Buffer& buffer)
        : pb::Dmx::PhysicalEngine(node, id, buffer)
    {
        Note("made");
    }
    ~RecordingOutput() override { Note("gone"); }
    void Sync() override { Note("sync"); }
    void Refresh() override {}
    void Transmit() override {}
    void StopTransmit() override {}

private:
    // Reads the id kept by the base class, which exists both in the constructor's body and in the
    // destructor, the two ends of the output's life that are noted.
    void Note(char const* what)
    {
        g_outputCalls->log.push_back(std::string(what) + " " + std::to_string(m_id.GetIndex()));
    }
};

// Has the signature SetOutputMaker takes; the engine calls it for each USB port that enters its
// list.
std::unique_ptr<pb::Dmx::PhysicalEngine> MakeRecordingOutput(std::uint32_t node, PhysicalDevice::Id const& id,
                                                             Buffer& buffer)
{
    return std::make_unique<RecordingOutput>(node, id, buffer);
}

// The ports differ in the index alone, so the index is enough to tell their entries in the log
// apart.
PhysicalDevice::Id UsbPort(PhysicalDevice::Index index)
{
    return PhysicalDevice::Id(PhysicalDevice::DmxUsbExternal, 1, 2, 3, index);
}

class DmxVirtualEngineTest : public ::testing::Test {
protected:
    DmxVirtualEngineTest()
    {
        // Set before the maker is registered, so no output can be made without a log to write to.
        g_outputCalls = &calls;
        pb::Dmx::SetOutputMaker(PhysicalDevice::DmxUsbExternal, &MakeRecordingOutput);
        // The box belongs to the show. Tests change its source settings through this pointer, also
        // after Open, and the engine takes up a later change at RefreshHighlights.
        box = &show.AddBox(OverrideNode, 2);
    }
    // The maker registry outlives the test, so the maker is taken out before the log it writes to
    // goes away with the fixture.
    ~DmxVirtualEngineTest() override
    {
        pb::Dmx::SetOutputMaker(PhysicalDevice::DmxUsbExternal, nullptr);
        g_outputCalls = nullptr;
    }

    // Channel 7 of the engine's universe in use, following the value.
    static void FollowOnSeven(pb::Dmx::VirtualEngine& engine, pb::Dmx::OutVal& value, std::uint16_t level)
    {
        // Byte 0 is the low byte, so a level of 0x0042 shows as 0x42. Patch is handed the channel
        // without its number, which is why Use has to tell the buffer that channel 7 counts; the
        // length becomes 8.
        value.Set(level);
        value.Patch(17, 0, engine.GetBuffer().GetChannel(7));
        engine.GetBuffer().Use(7);
    }

    // A channel of the state kept at the transmit against the buffer's
    // snapshot: every field the same, and no engine byte followed.
    static ::testing::AssertionResult SameAsSnapshot(Channel const& got, Channel const& want)
    {
        // GetSlots writes out the slot values, so a followed byte is compared by its level and not
        // by where it comes from.
        std::array<std::uint8_t, Channel::Sources> gotSlots{}, wantSlots{};
        got.GetSlots(gotSlots.data());
        want.GetSlots(wantSlots.data());
        // The last condition applies to the kept state alone. If that still pointed at an engine
        // byte, it would change with the next frame although the slots match now.
        if (got.m_source == want.m_source && got.m_savedSource == want.m_savedSource &&
            got.m_patchId == want.m_patchId && gotSlots == wantSlots && !got.EngineValue())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure();
    }

    OutputCalls calls;
    dmxtest::NodeShow show;
    Lumadex::OutputBox5200* box = nullptr;
};

TEST_F(DmxVirtualEngineTest, TheOverrideFollowsTheSourceSettingsAndThePatch)
{
    // One setting of each kind: source 2 with a level, source 5, which leaves the channel alone,
    // and source 1, whose level of 50 does not reach the output. They are made before the engine,
    // whose constructor already applies them.
    box->SetDmxSourceChannel(OverrideUniverse, 9, Lumadex::DmxSourceChannel(2, 200));
    box->SetDmxSourceChannel(OverrideUniverse, 20, Lumadex::DmxSourceChannel(5, 77));
    box->SetDmxSourceChannel(OverrideUniverse, 30, Lumadex::DmxSourceChannel(1, 50));
    show.Open();
    pb::Dmx::VirtualEngine engine(OverrideNode, VirtualDevice::Id(VirtualDevice::DMX, OverrideUniverse));
    Buffer& buffer = engine.GetBuffer();

    struct Case {
        std::uint32_t channel;
        std::int32_t state;
        std::uint8_t level;
    };
    // Channels 0 and 511 have no setting and stand for the rest. Channel 30 takes source 1 but
    // gives 0, while channel 9 gives the 200 of its setting.
    Case const fresh[] = {
        {0, Channel::NoSource, 0}, {9, 2, 200}, {20, Channel::NoSource, 0}, {30, 1, 0}, {511, Channel::NoSource, 0}};
    for (Case const& c : fresh) {
        SCOPED_TRACE(c.channel);
        EXPECT_EQ(buffer.m_channels[c.channel].m_source, c.state);
        EXPECT_EQ(buffer.OutputLevel(c.channel), c.level);
        EXPECT_EQ(buffer.m_channels[c.channel].m_patchId, -1);
    }
    EXPECT_EQ(buffer.UsedLength(), 31u) << "a setting of 1 to 4 counts as used, 5 or more does not";

    // A patched channel follows its out value, and its end does not shrink
    // the universe.
    pb::Dmx::OutVal value;
    value.Set(0x1234);
    value.Patch(17, 0, buffer.GetChannel(100));
    buffer.Use(100);
    // Applying the settings again must leave a patched channel without a setting following its
    // value, and must not bring a link back once it has ended.
    engine.RefreshHighlights();
    EXPECT_EQ(buffer.m_channels[100].m_source, Buffer::Follows);
    EXPECT_EQ(buffer.OutputLevel(100), 0x34);
    EXPECT_EQ(buffer.UsedLength(), 101u);
    value.Unpatch(0, buffer.GetChannel(100));
    engine.RefreshHighlights();
    EXPECT_EQ(buffer.m_channels[100].m_source, Channel::NoSource);
    EXPECT_EQ(buffer.UsedLength(), 101u);

    // Channels run from 0 to 511, so 512 is the first number refused.
    EXPECT_THROW(buffer.GetChannel(512), std::out_of_range);
}

// The state kept at Transmit against a full copy taken at the same time,
// after each kind of change: a followed byte alone, a channel written, the
// processor's settings applied, a patch ended; each once with a Transmit
// alone and once after the frame's Refresh, which stages the followed bytes.
TEST_F(DmxVirtualEngineTest, TheStateKeptAtTransmitIsTheBufferAsItWasSent)
{
    show.Open();
    for (bool const refreshed : {false, true}) {
        SCOPED_TRACE(refreshed ? "refreshed first" : "transmitted alone");
        // The box is shared by both passes and still holds the setting that the first one made.
        // Without this reset, applying it in the second pass would change nothing.
        box->SetDmxSourceChannel(OverrideUniverse, 30, Lumadex::DmxSourceChannel());
        pb::Dmx::VirtualEngine engine(OverrideNode, VirtualDevice::Id(VirtualDevice::DMX, OverrideUniverse));
        Buffer& buffer = engine.GetBuffer();
        pb::Dmx::OutVal value;
        FollowOnSeven(engine, value, 0x0042);

        struct Step {
            char const* what;
            std::function<void()> change;
            // Channel 7 as sent.
            std::int32_t source;
            std::uint8_t level;
        };
        // The steps build on one another: the value set by one is still there in the next, so the
        // level of 0x33 has to survive the channel written and the settings applied.
        Step const steps[] = {
            {"patched", [] {}, Buffer::Follows, 0x42},
            {"the out value alone", [&] { value.Set(0x0055); }, Buffer::Follows, 0x55},
            {"the out value again", [&] { value.Set(0x0033); }, Buffer::Follows, 0x33},
            {"a channel written",
             [&] {
                 // A channel that follows no byte, so the kept state has to take it from the
                 // buffer itself.
                 Channel& channel = buffer.GetChannel(8);
                 channel.m_source = 2;
                 channel.SetSlot(2, 9);
             },
             Buffer::Follows, 0x33},
            {"the settings applied",
             [&] {
                 box->SetDmxSourceChannel(OverrideUniverse, 30, Lumadex::DmxSourceChannel(1, 50));
                 engine.RefreshHighlights();
             },
             Buffer::Follows, 0x33},
            {"unpatched", [&] { value.Unpatch(0, buffer.GetChannel(7)); }, Channel::NoSource, 0},
            {"the out value after the unpatch", [&] { value.Set(0x0066); }, Channel::NoSource, 0},
        };
        for (Step const& step : steps) {
            SCOPED_TRACE(step.what);
            step.change();
            // The loop runs the same steps both ways, since after a Refresh the kept state uses
            // the bytes staged there and without one it reads them at the Transmit.
            if (refreshed)
                engine.Refresh();
            engine.Transmit();
            pb::Dmx::Universe expected;
            // Taken before the value moves again, so it holds the buffer as the Transmit just
            // found it.
            buffer.Snapshot(expected);
            // What the next frame writes is not what was sent.
            std::uint16_t const sent = value.Get();
            // The low byte 0xEE is the level of no step. A kept state that still followed the out
            // value would show it and fail the comparison.
            value.Set(0x00EE);
            pb::Dmx::Universe state;
            ASSERT_TRUE(engine.GetDmxState(state));
            EXPECT_EQ(state.m_active, expected.m_active);
            for (std::uint32_t i = 0; i < pb::Dmx::Universe::ChannelCount; ++i)
                ASSERT_TRUE(SameAsSnapshot(state.m_channels[i], expected.m_channels[i])) << "channel " << i;
            EXPECT_EQ(state.m_channels[7].m_source, step.source);
            EXPECT_EQ(state.m_channels[7].GetSlot(0), step.level);
            // Puts the step's value back, since the following steps expect to start from it.
            value.Set(sent);
        }
        // Makes sure that the settings step did something: channel 30 carries the source that was
        // given to the box.
        EXPECT_EQ(engine.GetBuffer().m_channels[30].m_source, 1);
    }
}

// The outputs put a frame's levels in their packets at Refresh: a byte that
// moves before the Transmit is the next frame's.
TEST_F(DmxVirtualEngineTest, TheStateKeepsTheLevelsReadAtTheFramesRefresh)
{
    show.Open();
    pb::Dmx::VirtualEngine engine(OverrideNode, VirtualDevice::Id(VirtualDevice::DMX, OverrideUniverse));
    pb::Dmx::OutVal value;
    FollowOnSeven(engine, value, 0x0010);
    pb::Dmx::Universe state;
    // A first full frame, so that the loop tests the frames that come after a state has already
    // been kept.
    engine.Refresh();
    engine.Transmit();
    for (std::uint16_t const level : {0x20, 0x30}) {
        value.Set(level);
        engine.Refresh();
        // Falls between the frame's Refresh and its Transmit, so the state must still show 0x20 or
        // 0x30 and not 0xEE.
        value.Set(0x00EE);
        engine.Transmit();
        ASSERT_TRUE(engine.GetDmxState(state));
        EXPECT_EQ(state.m_channels[7].GetSlot(0), level);
    }
    // Without a Refresh since the last Transmit, the bytes as they are.
    engine.Transmit();
    ASSERT_TRUE(engine.GetDmxState(state));
    EXPECT_EQ(state.m_channels[7].GetSlot(0), 0xEE);
}

// An output's read of the levels walks only the followed engine bytes while
// the buffer's revision stands: each step's packet must still be the whole
// walk's, and a change reported exactly when a level moved.
TEST_F(DmxVirtualEngineTest, AnOutputsReadOfTheLevelsIsTheWholeWalks)
{
    show.Open();
    pb::Dmx::VirtualEngine engine(OverrideNode, VirtualDevice::Id(VirtualDevice::DMX, OverrideUniverse));
    Buffer& buffer = engine.GetBuffer();
    pb::Dmx::OutVal value;
    FollowOnSeven(engine, value, 0x0042);
    // The reader goes by what it put into this packet last, so the same packet has to be passed to
    // it from step to step.
    std::array<std::uint8_t, Buffer::ChannelCount> packet{};
    pb::Dmx::LevelReader reader;

    struct Step {
        char const* what;
        std::function<void()> change;
        bool moved;
    };
    // Whether a level moved is judged against the step before. Writing the same value again is no
    // change, nor is a write under a highlight; ending the highlight is one, as the output goes
    // from 200 to the 0x77 written meanwhile.
    Step const steps[] = {
        {"patched", [] {}, true},
        {"nothing", [] {}, false},
        {"the out value alone", [&] { value.Set(0x0055); }, true},
        {"the out value to the same level", [&] { value.Set(0x0055); }, false},
        {"another channel's source",
         [&] {
             // Channel 8 goes from 0 to 9 without following any byte, so a read of the followed
             // bytes alone would miss it.
             Channel& channel = buffer.GetChannel(8);
             channel.m_source = 2;
             channel.SetSlot(2, 9);
         },
         true},
        {"the out value after that", [&] { value.Set(0x0066); }, true},
        {"the followed channel highlighted",
         [&] {
             // The level is written first and the source switched after it, so the channel never
             // outputs an old highlight level.
             Channel& channel = buffer.GetChannel(7);
             channel.SetSlot(Buffer::Highlighted, 200);
             channel.m_source = Buffer::Highlighted;
         },
         true},
        {"the out value under the highlight", [&] { value.Set(0x0077); }, false},
        {"following again", [&] { buffer.GetChannel(7).m_source = Buffer::Follows; }, true},
        {"the packet cleared by its sender",
         [&] {
             // The packet is emptied without the reader's knowledge. Reset makes the next read
             // fill all of it again and report a change, although no level in the buffer moved.
             packet.fill(0);
             reader.Reset();
         },
         true},
        {"unpatched", [&] { value.Unpatch(0, buffer.GetChannel(7)); }, true},
        {"the out value after the unpatch", [&] { value.Set(0x0011); }, false},
    };
    for (Step const& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        // Read once per step, before the comparison: a second call would find nothing moved. The
        // loop then checks every channel, also after a read that reported no change.
        EXPECT_EQ(reader.Read(buffer, packet), step.moved);
        for (std::uint32_t i = 0; i < Buffer::ChannelCount; ++i)
            ASSERT_EQ(packet[i], buffer.OutputLevel(i)) << "channel " << i;
    }
    // A shorter packet is read whole again, to its own length.
    std::array<std::uint8_t, 9> shorter{};
    // No level has moved since the last step, yet the read reports a change, as this packet has
    // not been filled before. Nine bytes reach channel 8, whose 9 is the last of them.
    EXPECT_TRUE(reader.Read(buffer, shorter));
    EXPECT_EQ(shorter[8], 9);
}

// The reads after the first walk follow the patched bytes in runs: every
// layout a patch makes must read as the whole walk does, in the packet and
// in the state kept at the transmit.
TEST_F(DmxVirtualEngineTest, EveryLayoutOfPatchedBytesReadsAsTheWholeWalk)
{
    show.Open();
    // One patched channel: its number, the index of its out value, and the byte it follows, 0 for
    // the low and 1 for the high.
    struct Link {
        std::uint32_t channel;
        std::size_t value;
        int byte;
    };
    struct Case {
        char const* name;
        std::vector<Link> links;
    };
    // The layouts differ in the step from one followed byte to the next: even steps, alternating
    // bytes with half a pair at the end, no step at all, a missing channel with steps backwards,
    // and a single byte on the last channel, where a run must not reach past the buffer.
    Case const cases[] = {
        {"a fixture's eight low bytes",
         {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {3, 3, 0}, {4, 4, 0}, {5, 5, 0}, {6, 6, 0}, {7, 7, 0}}},
        {"16-bit pairs, high byte first", {{10, 0, 1}, {11, 0, 0}, {12, 1, 1}, {13, 1, 0}, {14, 2, 1}}},
        {"one byte twice, then another", {{20, 3, 0}, {21, 3, 0}, {22, 3, 0}, {23, 5, 0}}},
        {"a gap and the steps backwards", {{30, 6, 0}, {32, 5, 0}, {33, 4, 0}, {34, 3, 0}, {35, 9, 1}}},
        {"the last channel alone", {{511, 2, 1}}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new engine for each case, so that no link of the layout before is left in the buffer.
        pb::Dmx::VirtualEngine engine(OverrideNode, VirtualDevice::Id(VirtualDevice::DMX, OverrideUniverse));
        Buffer& buffer = engine.GetBuffer();
        std::array<pb::Dmx::OutVal, 10> values{};
        for (Link const& link : c.links) {
            values[link.value].Patch(17, link.byte, buffer.GetChannel(link.channel));
            buffer.Use(link.channel);
        }
        std::array<std::uint8_t, Buffer::ChannelCount> packet{};
        pb::Dmx::LevelReader reader;
        // The first read walks the whole buffer, so it takes the later frames to exercise the
        // runs.
        for (std::uint16_t frame = 0; frame < 3; ++frame) {
            // In frame 0 both bytes of a value are equal, 0x0101 for the first. Frame 1 makes that
            // 0x1121, so a mix-up of high and low byte shows from there on. The largest, 0x0A0A +
            // 0x2040 = 0x2A4A, stays within 16 bits.
            for (std::size_t v = 0; v < values.size(); ++v)
                values[v].Set(static_cast<std::uint16_t>(0x0101 * (v + 1) + 0x1020 * frame));
            engine.Refresh();
            // Read between Refresh and Transmit, the point at which an output fills its packet.
            reader.Read(buffer, packet);
            engine.Transmit();
            pb::Dmx::Universe state;
            ASSERT_TRUE(engine.GetDmxState(state));
            for (std::uint32_t i = 0; i < Buffer::ChannelCount; ++i) {
                // Two separate results of the same frame are checked, the reader's packet and the
                // engine's kept state, since each is brought up to date by its own means.
                ASSERT_EQ(packet[i], buffer.OutputLevel(i)) << "channel " << i << ", frame " << frame;
                ASSERT_EQ(state.m_channels[i].GetSlot(0), buffer.m_channels[i].GetSlot(0))
                    << "channel " << i << ", frame " << frame;
            }
        }
    }
}

// The runs listed at a walk are made again when the patch under them
// changes: two fixtures' channels repatched, ended and overridden one by one
// in the middle of their runs, each change kept for the steps after it. Every
// frame's packet, its report of a change and the kept state must be the
// whole walk's.
TEST_F(DmxVirtualEngineTest, ARunChangedUnderItsListReadsAsTheWholeWalk)
{
    show.Open();
    pb::Dmx::VirtualEngine engine(OverrideNode, VirtualDevice::Id(VirtualDevice::DMX, OverrideUniverse));
    Buffer& buffer = engine.GetBuffer();
    // Two arrays stand for two fixtures, so a channel moved from one to the other breaks the even
    // step between the bytes around it.
    std::array<pb::Dmx::OutVal, 8> a{}, b{};
    // Also used on channels that already follow something: the new link then replaces the old one
    // without an Unpatch in between.
    auto const patch = [&](pb::Dmx::OutVal& value, int byte, std::uint32_t channel) {
        value.Patch(17, byte, buffer.GetChannel(channel));
        buffer.Use(channel);
    };
    // The box alone does not change the buffer; RefreshHighlights carries the setting over.
    auto const settings = [&](std::uint32_t channel, Lumadex::DmxSourceChannel const& source) {
        box->SetDmxSourceChannel(OverrideUniverse, static_cast<unsigned short>(channel), source);
        engine.RefreshHighlights();
    };
    // Starts with the first fixture on channels 0 to 7 and the second on 8 to 15, two runs that
    // meet between 7 and 8.
    for (std::uint32_t k = 0; k < 8; ++k) {
        patch(a[k], 0, k);
        patch(b[k], 0, 8 + k);
    }

    struct Step {
        char const* what;
        std::function<void()> change;
    };
    // Nothing is undone between steps unless a later step does it, so the list of runs has to cope
    // with all the changes so far together.
    Step const steps[] = {
        {"two fixtures side by side", [] {}},
        {"a channel in the middle repatched to the other fixture", [&] { patch(b[3], 0, 4); }},
        {"a channel in the middle unpatched", [&] { b[2].Unpatch(0, buffer.GetChannel(10)); }},
        {"the fixtures interleaved",
         [&] {
             // Values of the two fixtures take turns on channels 20 to 27, so no two neighbours
             // there belong to the same array.
             for (std::uint32_t k = 0; k < 4; ++k) {
                 patch(a[k], 0, 20 + 2 * k);
                 patch(b[k], 0, 21 + 2 * k);
             }
         }},
        {"a high byte in the middle", [&] { patch(a[6], 1, 6); }},
        {"one byte twice in the middle", [&] { patch(b[5], 0, 14); }},
        {"a channel in the middle overridden by the settings", [&] { settings(2, Lumadex::DmxSourceChannel(2, 99)); }},
        {"a channel in the middle highlighted",
         [&] {
             // Channel 12 is patched to b[4] and keeps that link; it has to leave its run only
             // while the highlight lasts.
             Channel& channel = buffer.GetChannel(12);
             channel.SetSlot(Buffer::Highlighted, 200);
             channel.m_source = Buffer::Highlighted;
         }},
        {"the override and the highlight ended",
         [&] {
             // A setting of Follows hands the channel back to the out value it was patched to,
             // which the check after the loop confirms for channel 2.
             settings(2, Lumadex::DmxSourceChannel(Buffer::Follows, 0));
             buffer.GetChannel(12).m_source = Buffer::Follows;
         }},
        {"a run's first and last channels unpatched",
         [&] {
             // Channels 0 and 15 are the two ends of the first layout, where a run gets shorter
             // instead of being split.
             a[0].Unpatch(0, buffer.GetChannel(0));
             b[7].Unpatch(0, buffer.GetChannel(15));
         }},
        {"the patch at the start again",
         [&] {
             // Links channels 0 to 15 as at the start, over whatever the steps have left there.
             // Channels 20 to 27 keep their interleaved links.
             for (std::uint32_t k = 0; k < 8; ++k) {
                 patch(a[k], 0, k);
                 patch(b[k], 0, 8 + k);
             }
         }},
    };
    std::array<std::uint8_t, Buffer::ChannelCount> packet{};
    pb::Dmx::LevelReader reader;
    std::uint16_t frame = 0;
    for (Step const& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        // Two frames per step: the first read meets the changed patch and the second goes by the
        // runs made from it. The frame number carries on across steps, so the values keep moving.
        for (int twice = 0; twice < 2; ++twice, ++frame) {
            SCOPED_TRACE(frame);
            for (std::size_t v = 0; v < a.size(); ++v) {
                // The factors differ so that no fixture or byte passes for another: in frame 0 the
                // first values are 0x0301 and 0x0503. The cast keeps 16 bits where a sum runs
                // over, as 0x1111 x 15 + 0x0301 = 0x10300 becomes 0x0300.
                a[v].Set(static_cast<std::uint16_t>(0x0301 * (v + 1) + 0x1111 * frame));
                b[v].Set(static_cast<std::uint16_t>(0x0503 * (v + 1) + 0x2222 * frame));
            }
            engine.Refresh();
            // A copy of the packet before the read gives an independent answer to whether a level
            // moved, so a missed change and a false report both fail.
            auto const before = packet;
            bool const moved = reader.Read(buffer, packet);
            EXPECT_EQ(moved, packet != before);
            engine.Transmit();
            pb::Dmx::Universe expected;
            buffer.Snapshot(expected);
            pb::Dmx::Universe state;
            ASSERT_TRUE(engine.GetDmxState(state));
            EXPECT_EQ(state.m_active, expected.m_active);
            for (std::uint32_t i = 0; i < Buffer::ChannelCount; ++i) {
                ASSERT_EQ(packet[i], buffer.OutputLevel(i)) << "channel " << i;
                ASSERT_TRUE(SameAsSnapshot(state.m_channels[i], expected.m_channels[i])) << "channel " << i;
            }
        }
    }
    EXPECT_EQ(buffer.OutputLevel(2), a[2].Get() & 0xFF) << "following again after the override";
}

TEST_F(DmxVirtualEngineTest, AFreshBufferHasNothingInUse)
{
    show.Open();
    pb::Dmx::VirtualEngine engine(OverrideNode, VirtualDevice::Id(VirtualDevice::DMX, OverrideUniverse));
    // No source setting was made in this show, so the constructor has nothing to apply. The saved
    // source has to start empty as well, not only the current one.
    for (Channel const& channel : engine.GetBuffer().m_channels) {
        EXPECT_EQ(channel.m_source, Channel::NoSource);
        EXPECT_EQ(channel.m_savedSource, Channel::NoSource);
    }
    EXPECT_EQ(engine.GetBuffer().UsedLength(), 0u);
}

TEST_F(DmxVirtualEngineTest, WithoutItsProcessorTheBufferStaysAsItIs)
{
    show.Open();
    // Recording starts before the engine is made, because the error comes from its constructor.
    testsupport::ScopedLogRecorder log;
    // Node 6 has no box in the show. The engine is still built, with an empty buffer.
    pb::Dmx::VirtualEngine engine(OverrideNode + 1, VirtualDevice::Id(VirtualDevice::DMX, OverrideUniverse));
    EXPECT_EQ(log->Count(Os::Log::Error, "OutputBox not found for ID 6"), 1u);
    EXPECT_EQ(engine.GetBuffer().UsedLength(), 0u);
}

TEST_F(DmxVirtualEngineTest, SyncMakesTheOutputsThoseOfTheList)
{
    show.Open();
    pb::Dmx::VirtualEngine engine(OverrideNode, VirtualDevice::Id(VirtualDevice::DMX, OverrideUniverse));
    // Port 1 is listed twice on purpose, to show that one id never gets two outputs.
    PhysicalDevice::IdList const two{UsbPort(1), UsbPort(2), UsbPort(1)};
    // A port seen for the first time is made and not synchronised in the same call, so port 2 has
    // no "sync" entry here.
    engine.Sync(two);
    EXPECT_EQ(calls.log, (std::vector<std::string>{"made 1", "made 2", "sync 1"}))
        << "a repeated id is synchronised on its second occurrence";
    calls.log.clear();
    // The same list again makes nothing new: the outputs are kept, and each entry of the list, the
    // repeated one included, gives one synchronisation.
    engine.Sync(two);
    EXPECT_EQ(calls.log, (std::vector<std::string>{"sync 1", "sync 2", "sync 1"}));
    calls.log.clear();

    // No device (11) and a device without an output (9) make nothing.
    engine.Sync({UsbPort(2), PhysicalDevice::Id(PhysicalDevice::Invalid, 0, 0, 0, 3),
                 PhysicalDevice::Id(PhysicalDevice::TimecodeMidi, 0, 0, 0, 4)});
    // Port 1 is no longer listed and goes, after the port that stays has been synchronised.
    EXPECT_EQ(calls.log, (std::vector<std::string>{"sync 2", "gone 1"}));
    EXPECT_EQ(engine.PhysicalEngineCount(), 1u);
    calls.log.clear();
    // An empty list drops the last output at once, without waiting for the engine's end.
    engine.Sync({});
    EXPECT_EQ(calls.log, (std::vector<std::string>{"gone 2"}));
}

TEST_F(DmxVirtualEngineTest, ARecordMatchesByNodeAndUniverse)
{
    show.Open();
    pb::Dmx::VirtualEngine engine(OverrideNode, VirtualDevice::Id(VirtualDevice::DMX, OverrideUniverse));
    EXPECT_TRUE(engine.MatchRecord(Lumadex::DMXRecord(OverrideNode, OverrideUniverse, 10)));
    // 0x10002 cut to 16 bits is 2, the engine's universe, so the record matches.
    EXPECT_TRUE(engine.MatchRecord(Lumadex::DMXRecord(OverrideNode, 0x10000 + OverrideUniverse, 10)))
        << "16 bits compared";
    EXPECT_FALSE(engine.MatchRecord(Lumadex::DMXRecord(OverrideNode + 1, OverrideUniverse, 10)));
    EXPECT_FALSE(engine.MatchRecord(Lumadex::DMXRecord(OverrideNode, OverrideUniverse + 1, 10)));
    // A record of another type is turned down and does not throw.
    EXPECT_FALSE(engine.MatchRecord(Lumadex::VideoRecord()));
}

} // namespace
