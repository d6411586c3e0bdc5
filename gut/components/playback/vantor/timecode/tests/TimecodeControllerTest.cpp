// The timecode controller on a show of its own: LTC interfaces coming and
// going into the node's records, their frames through the synthesisers,
// the options followed, simulator announcements muting an input, MIDI on a
// console, and the failures of Initialize.

#include "playback/vantor/timecode/tests/ControllerRig.h"

#include "playback/vantor/midi/midicontroller.h"

#include "hardware/hardware/timecode/timecode_device_sim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

using controllertest::Options;
using controllertest::Report;
using controllertest::Timecode;

class TimecodeControllerTest : public controllertest::ControllerRig {};

Gut::Guid const Peer(19, 4, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 9, 9, 4}));

TEST_F(TimecodeControllerTest, AnLtcInterfaceIsRecordedAndItsFramesReachTheSynthOfItsDevice)
{
    testsupport::SimulatedNode& node =
        m_sim.Plug(&Hardware::GUID_DEVINTERFACE_QVXUMLTCD, 0, testsupport::DeviceIdentity{9, 0x00C0FFEE, {}});
    PhysicalDevice::Id const ltc = LtcId(0x00C0FFEE);
    OpenShow(Processor({{Timecode(0), ltc}}, Options(Hardware::TimecodeTypeLtc)));
    pb::Timecode::Controller& controller = Make();
    ASSERT_TRUE(controller.Initialize());
    EXPECT_TRUE(controller.GetLtc().IsEnabled());
    EXPECT_EQ(controller.GetPhysicalId({&controller.GetLtc(), 0}), ltc);
    EXPECT_EQ(controller.GetVirtualId({&controller.GetLtc(), 0}), Timecode(0));
    // The interface present at the start is in this node's device list.
    ASSERT_TRUE(testsupport::Eventually([&] { return Devices().size() == 1; }, 5000, 5));
    EXPECT_EQ(Devices().front(), ltc);
    pb::Timecode::SynthRef const synth = controller.GetSynth(Timecode(0));
    ASSERT_TRUE(synth);
    EXPECT_TRUE(synth->IsRunning());
    EXPECT_EQ(synth->GetId(), pb::Timecode::Id(controllertest::OwnNode, Timecode(0)));

    // One frame learned, the second passed on.
    ASSERT_TRUE(node.WaitUntilRead());
    ASSERT_TRUE(node.Report(Report(1, 0)));
    ASSERT_TRUE(node.Report(Report(1, 1)));
    ASSERT_TRUE(testsupport::Eventually([&] { return m_recorder.Count() >= 1; }, 5000, 5));
    synthtest::Emitted const first = m_recorder.Frames().front();
    EXPECT_EQ(first.frame, "10:00:01:01");
    EXPECT_EQ(first.type, Hardware::TimecodeTypeLtc);
    EXPECT_EQ(first.id, pb::Timecode::Id(controllertest::OwnNode, Timecode(0)));

    // Pulled out: the device list is empty again.
    node.Unplug();
    ASSERT_TRUE(testsupport::Eventually([&] { return Devices().empty(); }, 5000, 5));
    controller.Finalize();
    EXPECT_FALSE(controller.GetLtc().IsEnabled());
    EXPECT_FALSE(controller.GetSynth(Timecode(0)));
}

// A second interface arriving commits this node's records; a frame the
// first one reads meanwhile reaches its synthesiser during that commit.
TEST_F(TimecodeControllerTest, AFrameReadDuringASlowCommitIsNotHeldUp)
{
    testsupport::SimulatedNode& first =
        m_sim.Plug(&Hardware::GUID_DEVINTERFACE_QVXUMLTCD, 0, testsupport::DeviceIdentity{9, 0x00C0FFEE, {}});
    OpenShow(Processor({{Timecode(0), LtcId(0x00C0FFEE)}}, Options(Hardware::TimecodeTypeLtc)));
    pb::Timecode::Controller& controller = Make();
    ASSERT_TRUE(controller.Initialize());
    ASSERT_TRUE(testsupport::Eventually([&] { return Devices().size() == 1; }, 5000, 5));
    ASSERT_TRUE(first.WaitUntilRead());
    ASSERT_TRUE(first.Report(Report(6, 0)));
    ASSERT_TRUE(first.Report(Report(6, 1)));
    ASSERT_TRUE(testsupport::Eventually([&] { return m_recorder.Count() >= 1; }, 5000, 5));

    // Every measurement of a frame, good or bad, logs a line naming it.
    testsupport::ScopedLogMask const measuring("PB.Timecode.Synth.Process", Os::Log::All);
    auto const measured = [&] {
        std::vector<std::string> const texts = m_log->Texts();
        return std::any_of(texts.begin(), texts.end(), [](std::string const& t) {
            return t.find("device frame 10:00:07:00") != std::string::npos;
        });
    };
    std::atomic<int> commits{0};
    std::atomic<bool> seen{false};
    m_show->Database().whileCommitting = [&] {
        if (commits.fetch_add(1) != 0)
            return;
        if (first.Report(Report(7, 0)))
            seen.store(testsupport::Eventually(measured, 3000, 2));
    };
    m_sim.Plug(&Hardware::GUID_DEVINTERFACE_QVXUMLTCD, 1, testsupport::DeviceIdentity{9, 0x00C0FFEF, {}});
    ASSERT_TRUE(testsupport::Eventually([&] { return Devices().size() == 2; }, 5000, 5));
    m_show->Database().whileCommitting = nullptr;
    EXPECT_GE(commits.load(), 1);
    EXPECT_TRUE(seen.load()) << "the frame waited for the commit";
    controller.Finalize();
}

TEST_F(TimecodeControllerTest, AFrameOfAnUnmappedInterfaceIsDropped)
{
    testsupport::SimulatedNode& node = m_sim.Plug(&Hardware::GUID_DEVINTERFACE_QVXUMLTCD, 0);
    PhysicalDevice::Id const other(PhysicalDevice::TimecodeLtcUsbExternal, 1, 9, 77, 0);
    OpenShow(Processor({{Timecode(0), other}}, Options(Hardware::TimecodeTypeLtc, 0)));
    testsupport::ScopedLogMask const debug("PB.Timecode.Controller", Os::Log::All);
    pb::Timecode::Controller& controller = Make();
    ASSERT_TRUE(controller.Initialize());
    ASSERT_TRUE(node.WaitUntilRead());
    ASSERT_TRUE(node.Report(Report(1, 0)));
    ASSERT_TRUE(testsupport::Eventually(
        [&] { return Lines(Os::Log::Debug, "No synth found for virtual ID Invalid:0") == 1; }, 5000, 5));
    EXPECT_EQ(m_recorder.Count(), 0u);
    controller.Finalize();
}

TEST_F(TimecodeControllerTest, TheSynthsFollowTheOptions)
{
    PhysicalDevice::Id const a(PhysicalDevice::TimecodeLtcUsbExternal, 1, 9, 1, 0);
    PhysicalDevice::Id const b(PhysicalDevice::TimecodeLtcUsbExternal, 1, 9, 2, 0);
    OpenShow(Processor({{Timecode(0), a}}, Options(Hardware::TimecodeTypeLtc, 10)));
    pb::Timecode::Controller& controller = Make();
    ASSERT_TRUE(controller.Initialize());
    pb::Timecode::Synth* const before = controller.GetSynth(Timecode(0)).get();
    ASSERT_NE(before, nullptr);

    // A changed option reconfigures the running synthesiser, a new device
    // gets one of its own.
    ChangeNode(Processor({{Timecode(0), a}, {Timecode(1), b}}, Options(Hardware::TimecodeTypeLtc, 0)));
    pb::Timecode::SynthRef const kept = controller.GetSynth(Timecode(0));
    EXPECT_EQ(kept.get(), before) << "the same synthesiser, its thread not restarted";
    ASSERT_TRUE(controller.GetSynth(Timecode(1)));
    kept->Input(Os::MonotonicClock().Stamp(), Hardware::Timecode::Frame(10, 0, 0, 0));
    EXPECT_NE(kept->GetState(), pb::Timecode::Synth::Learn) << "no free-wheel frames any more";
    EXPECT_EQ(controller.GetVirtualId({nullptr, 0}), VirtualDevice::Id(VirtualDevice::Invalid, 0));

    // Removed from the options, the device's synthesiser goes; a signal of
    // another kind changes nothing.
    ChangeNode(Processor({{Timecode(1), b}}, Options(Hardware::TimecodeTypeLtc)));
    EXPECT_FALSE(controller.GetSynth(Timecode(0)));
    EXPECT_TRUE(controller.GetSynth(Timecode(1)));
    Lumadex::LogicalNodeArray::GetArray()->txChangeAsTemplate(Gut::Signal());
    EXPECT_TRUE(controller.GetSynth(Timecode(1)));
    controller.Finalize();
}

TEST_F(TimecodeControllerTest, SimulatorAnnouncementsMuteThisNodesInputOnce)
{
    OpenShow(Processor({{Timecode(0), PhysicalDevice::Id(PhysicalDevice::TimecodeLtcUsbExternal, 1, 9, 1, 0)}},
                       Options(Hardware::TimecodeTypeLtc)));
    pb::Timecode::Controller& controller = Make();
    // Started, stopped and started again: each announcement is handled once.
    ASSERT_TRUE(controller.Initialize());
    ASSERT_TRUE(controller.Initialize());
    EXPECT_EQ(Lines(Os::Log::Information, "Timecode controller already initialized"), 1u);
    controller.Finalize();
    ASSERT_TRUE(controller.Initialize());
    pb::Timecode::SynthRef const synth = controller.GetSynth(Timecode(0));
    ASSERT_TRUE(synth);

    pb::Timecode::Id const mine(controllertest::OwnNode, Timecode(0));
    emit m_control->enabledReceived(pb::Timecode::Id(2, Timecode(0)), Peer);
    emit m_control->enabledReceived(pb::Timecode::Id(controllertest::OwnNode, Timecode(5)), Peer);
    EXPECT_TRUE(synth->IsEmitting()) << "another node's input, or one without a synthesiser";
    emit m_control->enabledReceived(mine, Peer);
    EXPECT_FALSE(synth->IsEmitting());
    std::vector<std::string> const texts = m_log->Texts();
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                            [](std::string const& t) {
                                return t.rfind("Disabling timecode generation for timecode ID Node:1:Timecode:0 due "
                                               "to detection of simulator enable from ",
                                               0) == 0;
                            }),
              1);
    emit m_control->disabledReceived(mine, Peer);
    EXPECT_TRUE(synth->IsEmitting());

    controller.Finalize();
    emit m_control->enabledReceived(mine, Peer);
    EXPECT_TRUE(synth->IsEmitting()) << "finalized, it hears nothing";
}

TEST_F(TimecodeControllerTest, PhysicalIdsAndTheNodeClassesThatSupportEachInput)
{
    OpenShow(Processor({}, Options(Hardware::TimecodeTypeLtc)));
    pb::Timecode::Controller& controller = Make();
    pb::MidiController midi;
    Hardware::Timecode::DeviceSim sim;
    EXPECT_EQ(controller.GetPhysicalId({&midi, 0}), PhysicalDevice::Id(PhysicalDevice::TimecodeMidi, 0, 0, 0, 0));
    EXPECT_EQ(controller.GetPhysicalId({&sim, 0}), PhysicalDevice::Id(PhysicalDevice::Invalid, 0, 0, 0, 0));

    struct Row {
        Lumadex::LogicalNode* node;
        bool ltc;
        bool midi;
    };
    std::vector<Row> const rows{
        {new Lumadex::OutputBox5200(1), true, false},
        {new Lumadex::ConsoleClient(1), false, true},
        {new Lumadex::IOBox(1), false, false},
        {new Lumadex::OutputBox(Lumadex::UserIdentifier(1, L"box")), false, false},
    };
    for (Row const& row : rows) {
        Comm::ConstObjectRef<Lumadex::LogicalNode> const node(row.node);
        SCOPED_TRACE(node->GetTypeCode_private());
        EXPECT_EQ(controller.IsSupported(node, PhysicalDevice::TimecodeLtcUsbExternal), row.ltc);
        EXPECT_EQ(controller.IsSupported(node, PhysicalDevice::TimecodeMidi), row.midi);
        EXPECT_FALSE(controller.IsSupported(node, PhysicalDevice::TimecodeSimulated));
    }
}

class TimecodeControllerConsoleTest : public controllertest::ControllerRig {
protected:
    Lumadex::ConsoleClient* Console(Hardware::TimecodeType type)
    {
        auto* console = new Lumadex::ConsoleClient(1);
        console->timecodeOptions = Options(type);
        return console;
    }
};

TEST_F(TimecodeControllerConsoleTest, MidiTimecodeOnAConsoleReachesItsSynth)
{
    OpenShow(Console(Hardware::TimecodeTypeMidi));
    pb::MidiController midi;
    pb::Timecode::Controller& controller = Make();
    ASSERT_TRUE(controller.Initialize());
    EXPECT_FALSE(controller.GetLtc().IsEnabled());
    EXPECT_TRUE(midi.IsEnabled());
    EXPECT_EQ(controller.GetVirtualId({&midi, 0}), Timecode(0));
    midi.emitFrameRead({&midi, 0}, Hardware::Timecode::Frame(1, 2, 3, 4));
    midi.emitFrameRead({&midi, 0}, Hardware::Timecode::Frame(1, 2, 3, 5));
    // Two frames at once teach no interval: synthesis follows at once.
    ASSERT_GE(m_recorder.Count(), 1u);
    EXPECT_EQ(m_recorder.Frames()[0].frame, "01:02:03:05");
    EXPECT_FALSE(m_recorder.Frames()[0].synthesised);
    EXPECT_EQ(m_recorder.Frames()[0].type, Hardware::TimecodeTypeMidi);
    controller.Finalize();
    EXPECT_FALSE(midi.IsEnabled());
    std::size_t const count = m_recorder.Count();
    midi.emitFrameRead({&midi, 0}, Hardware::Timecode::Frame(1, 2, 3, 6));
    EXPECT_EQ(m_recorder.Count(), count);
}

// Its owner may go without calling Finalize (a program's exit): the MIDI
// input it enabled, whose thread reads statics, stops with it.
TEST_F(TimecodeControllerConsoleTest, AControllerDestroyedWhileRunningDisablesTheMidiInputItEnabled)
{
    OpenShow(Console(Hardware::TimecodeTypeMidi));
    pb::MidiController midi;
    ASSERT_TRUE(Make().Initialize());
    EXPECT_TRUE(midi.IsEnabled());
    m_controller.reset();
    EXPECT_FALSE(midi.IsEnabled());
    std::size_t const count = m_recorder.Count();
    midi.emitFrameRead({&midi, 0}, Hardware::Timecode::Frame(1, 2, 3, 6));
    EXPECT_EQ(m_recorder.Count(), count);
}

TEST_F(TimecodeControllerConsoleTest, AConsoleWithLtcDoesNotStart)
{
    OpenShow(Console(Hardware::TimecodeTypeLtc));
    pb::MidiController midi;
    pb::Timecode::Controller& controller = Make();
    EXPECT_FALSE(controller.Initialize());
    EXPECT_EQ(Lines(Os::Log::Error, "Unsupported timecode type LTC"), 1u);
    EXPECT_EQ(Lines(Os::Log::Error, "Init from ID map failed"), 1u);
    EXPECT_FALSE(controller.IsInitialized());
    EXPECT_FALSE(midi.IsEnabled());
}

TEST_F(TimecodeControllerConsoleTest, WithoutItsOwnNodeItDoesNotStart)
{
    OpenShow(Console(Hardware::TimecodeTypeMidi));
    EXPECT_FALSE(Lumadex::LogicalNodeArray::GetArray()->SetMyNodeId(Lumadex::LogicalNodeId(7)));
    pb::Timecode::Controller& controller = Make();
    EXPECT_FALSE(controller.Initialize());
    EXPECT_EQ(Lines(Os::Log::Error, "Local logical node not found"), 1u);
    EXPECT_FALSE(controller.IsInitialized());
}

} // namespace

namespace {

// Frames on the MIDI input's thread, announcements on the LAN's and option
// changes on the main loop, all at once: each frame finds a synthesiser,
// and the last announcement decides the mute.
TEST_F(TimecodeControllerConsoleTest, FramesAnnouncementsAndOptionChangesAtOnce)
{
    OpenShow(Console(Hardware::TimecodeTypeMidi));
    pb::MidiController midi;
    testsupport::ScopedLogMask const debug("PB.Timecode.Controller", Os::Log::All);
    pb::Timecode::Controller& controller = Make();
    ASSERT_TRUE(controller.Initialize());
    pb::Timecode::Id const mine(controllertest::OwnNode, Timecode(0));
    std::atomic<bool> go{false};
    std::thread frames([&] {
        while (!go.load())
            std::this_thread::yield();
        for (int i = 0; i < 400; ++i) {
            midi.emitFrameRead({&midi, 0}, Hardware::Timecode::Frame(Hardware::Timecode::Index(1000 + i), 25.0));
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::thread lan([&] {
        while (!go.load())
            std::this_thread::yield();
        for (int i = 0; i < 400; ++i) {
            if (i % 2 == 0)
                emit m_control->enabledReceived(mine, Peer);
            else
                emit m_control->disabledReceived(mine, Peer);
        }
    });
    go.store(true);
    for (int i = 0; i < 100; ++i)
        ChangeNode(Console(Hardware::TimecodeTypeMidi));
    frames.join();
    lan.join();
    pb::Timecode::SynthRef const synth = controller.GetSynth(Timecode(0));
    ASSERT_TRUE(synth);
    EXPECT_TRUE(synth->IsEmitting()) << "a disable came last";
    EXPECT_EQ(Lines(Os::Log::Debug, "No synth found for virtual ID Timecode:0"), 0u);
    synth->Stop();
    controller.Finalize();
}

} // namespace
