// The timecode simulator on a LAN framework in a network namespace of the
// test's own, steered over 0xA00D by a peer: enable, start, jump, stop and
// disable with the announcements and frames they cause, queries, a second
// enable, an instance dropped from the options, and Finalize.

#include "playback/vantor/timecode/timecode_simulator.h"

#include "playback/vantor/timecode/tests/SynthRig.h"

#include "hardware/hardware/timecode/timecode_device_sim.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_show_nodes.h"
#include "playback/playback/transport/pb_timecode_control.h"
#include "playback/playback/transport/pb_timecode_data.h"
#include "playback/playback/transport/pb_timecode_messages.h"
#include "testsupport/lan/FakePeer.h"
#include "testsupport/lan/GroupSocket.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/TestApplication.h"
#include "zubnet/framework/zubnet.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Datagram = std::vector<std::uint8_t>;

// The framework, the peer and both group sockets share this port, and the group addresses below
// are computed from it, so the three constants must move together.
constexpr std::uint16_t SimPort = 6600;
constexpr Net::HostIp ControlGroup = ZubNet::Framework::MulticastBase(SimPort) + pb::Timecode::ControlGroupOffset;
constexpr Net::HostIp DataGroup = ZubNet::Framework::MulticastBase(SimPort) + pb::Timecode::DataGroupOffset;
constexpr unsigned int SimNode = 3;

// Must differ from the local node's own Guid, because Announced separates the peer's commands from
// the simulator's answers by the sender alone.
Gut::Guid const PeerGuid(19, 6, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 9, 9, 6}));

// The index given here is the one that reappears as the device's instance: SimSource(1) shows up
// as 1 in GetInstances.
pb::Timecode::Id SimSource(std::uint16_t index)
{
    return {SimNode, VirtualDevice::Id(VirtualDevice::Timecode, index)};
}

// Builds the commands the peer sends as well as the announcements the tests expect, so one
// comparison of whole datagrams covers sender, command, id and jump together.
Datagram SimControl(Gut::Guid const& sender, std::uint16_t command, pb::Timecode::Id const& id,
                    Hardware::Timecode::Frame const& jump = {})
{
    testsupport::ByteStream out;
    pb::Timecode::WriteControlMessage(out, sender, command, id, jump);
    return out.Bytes();
}

// A DMX processor with timecode devices 0 and 1 at 25 frames a second.
Lumadex::OutputBox5200* SimProcessor(std::initializer_list<std::uint16_t> devices)
{
    // A raw pointer that the caller has to hand to an owner at once: SetUp gives it to the show,
    // the options test to an ObjectRef.
    auto* box = new Lumadex::OutputBox5200(SimNode);
    Lumadex::TimecodeOptionsMap options;
    for (std::uint16_t index : devices) {
        Lumadex::TimecodeOptions option;
        option.type = Hardware::TimecodeTypeSimulated;
        option.format = Hardware::TimecodeFormatEbu25;
        // An index missing from the list gets no entry at all, which is how the last test drops
        // device 1.
        options[VirtualDevice::Id(VirtualDevice::Timecode, index)] = option;
    }
    box->SetTimecodeOptions(options);
    return box;
}

// The members are optional because they can only be built once the framework runs inside the
// namespace. The simulator works on its own threads, so the tests wait on announcements or
// recorded frames before they check anything.
class TimecodeSimulatorLanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes before Initialize so that the framework opens its sockets inside the namespace. A
        // skip leaves SetUp here but TearDown still runs, and its resets then find empty
        // optionals.
        if (std::string const error = testsupport::EnterNetNamespace(); !error.empty())
            GTEST_SKIP() << "needs a network namespace of its own: " << error;
        ASSERT_TRUE(ZubNet::Get()->Initialize(SimPort));
        m_show.emplace(std::initializer_list<unsigned int>{},
                       std::initializer_list<Comm::SchemaRef>{Lumadex::LogicalNodeArray::GetSchema()});
        // The only node in the show; the tests use node 9 as the one it lacks.
        m_show->Store(Lumadex::LogicalNodeArray::ArrayId, SimNode, SimProcessor({0, 1}));
        m_show->Open();
        m_control.emplace(*ZubNet::Get());
        m_data.emplace(*ZubNet::Get());
        m_peer.emplace(PeerGuid, 0x7F000002, SimPort);
        ASSERT_TRUE(testsupport::MakeKnown(*ZubNet::Get(), *m_peer));
        // Both sockets listen before the simulator exists, so its first announcement or frame
        // cannot slip past them.
        m_announcements.emplace(ControlGroup, SimPort);
        m_frames.emplace(DataGroup, SimPort);
        m_simulator.emplace(*m_control, &*m_data, Os::MonotonicClock(), m_recorder);
        EXPECT_TRUE(m_simulator->Initialize());
    }
    void TearDown() override
    {
        // The simulator goes first because it works on the two transceivers, and these go before
        // the framework they were built on is shut down.
        m_simulator.reset();
        m_peer.reset();
        m_control.reset();
        m_data.reset();
        m_show.reset();
        ZubNet::Get()->Shutdown();
    }

    void Send(std::uint16_t command, pb::Timecode::Id const& id, Hardware::Timecode::Frame const& jump = {})
    {
        m_peer->SendTo(SimControl(PeerGuid, command, id, jump), Net::Address(ControlGroup, SimPort));
    }
    // The commands that peers saw from this node: the peer's own left out,
    // by the sender in the header.
    std::vector<Datagram> Announced(std::size_t count, unsigned int ms = 2000)
    {
        // Only the first 16 bytes are compared, so the command and id used to build this sample do
        // not matter.
        Datagram const mine = SimControl(ZubNet::GetGuid(), 0, SimSource(0));
        std::vector<Datagram> own;
        // Caps the whole wait, as skipped peer commands would otherwise extend it: one
        // announcement at 2000 ms gives 2000 * 5 = 10 s, and a check for silence at 300 ms gives
        // 1.5 s.
        auto const limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms * (count + 4));
        while (own.size() < count && std::chrono::steady_clock::now() < limit) {
            // Taken one at a time so that nothing beyond the wanted count is consumed; a later
            // call finds the rest. A wait that brings nothing ends the search, so the result can
            // be shorter than count.
            std::vector<Datagram> const got = m_announcements->Take(pb::Timecode::ControlMessageType, 1, ms);
            if (got.empty())
                break;
            // The length is tested first so that a short datagram is not read past its end.
            if (got[0].size() >= 16 && std::equal(mine.begin(), mine.begin() + 16, got[0].begin()))
                own.push_back(got[0]);
        }
        return own;
    }
    // Counts everything recorded since the fixture was made, for any source. To wait for new
    // frames, add the earlier count, as in stopped + 2.
    bool Received(std::size_t count)
    {
        return testsupport::Eventually([&] { return m_recorder.Count() >= count; }, 5000, 5);
    }
    // Returns copies, so indexing into the result stays valid while the simulator goes on
    // emitting.
    std::vector<synthtest::Emitted> Of(pb::Timecode::Id const& id) const
    {
        std::vector<synthtest::Emitted> found;
        for (synthtest::Emitted const& e : m_recorder.Frames())
            if (e.id == id)
                found.push_back(e);
        return found;
    }

    testsupport::TestApplication m_app{L"console"};
    std::optional<testsupport::CurrentShow> m_show;
    std::optional<pb::Timecode::ControlTransceiver> m_control;
    std::optional<pb::Timecode::DataTransceiver> m_data;
    std::optional<testsupport::FakePeer> m_peer;
    std::optional<testsupport::GroupSocket> m_announcements;
    std::optional<testsupport::GroupSocket> m_frames;
    synthtest::Recorder m_recorder{Os::MonotonicClock()};
    // Declared after the recorder it emits to, so it is also destroyed before it should TearDown
    // not have reset it.
    std::optional<pb::Timecode::Simulator> m_simulator;
};

TEST_F(TimecodeSimulatorLanTest, ASourceRunsUnderTheLansCommands)
{
    Send(pb::Timecode::CommandEnable, SimSource(0));
    std::vector<Datagram> announced = Announced(1);
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0], SimControl(ZubNet::GetGuid(), pb::Timecode::CommandEnabled, SimSource(0)));
    // The announcement received above is the sync point: before it, the device might not have been
    // made yet.
    Hardware::Timecode::DeviceSim* const device = m_simulator->GetDevice(SimNode);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetFormat(0), Hardware::TimecodeFormatEbu25);

    // Started: frames to the cuelists and the group, the first without an interval.
    Send(pb::Timecode::CommandStart, SimSource(0));
    ASSERT_TRUE(Received(3));
    // Only source 0 is enabled, so the three frames counted are all its own and frames[2] exists.
    std::vector<synthtest::Emitted> frames = Of(SimSource(0));
    EXPECT_EQ(frames[0].interval, 0.0);
    EXPECT_GT(frames[2].interval, 0.0) << frames[1].interval;
    EXPECT_EQ(frames[0].type, Hardware::TimecodeTypeSimulated);
    EXPECT_EQ(frames[0].format, Hardware::TimecodeFormatEbu25);
    EXPECT_FALSE(frames[0].synthesised);
    std::vector<Datagram> const sent = m_frames->Take(pb::Timecode::DataMessageType, 2, 2000);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].size(), 64u);

    // A jump moves the source on.
    Send(pb::Timecode::CommandJump, SimSource(0), Hardware::Timecode::Frame(1, 0, 0, 0));
    // Matching the start of the text leaves the frame number open: anything from 01:00:00:00 to
    // 01:00:00:24 passes, since the source keeps running while the test polls.
    ASSERT_TRUE(testsupport::Eventually(
        [&] {
            std::vector<synthtest::Emitted> const now = Of(SimSource(0));
            return !now.empty() && now.back().frame.rfind("01:00:00:", 0) == 0;
        },
        5000, 5));

    // Stopped and started again: the first frame after has no interval.
    Send(pb::Timecode::CommandStop, SimSource(0));
    // The command arrives over the network, so the count is only taken once the device reports the
    // stop.
    ASSERT_TRUE(testsupport::Eventually([&] { return !device->IsStarted(0); }, 5000, 5));
    std::size_t const stopped = m_recorder.Count();
    // More than two frame periods of 40 ms, enough for a source still running to show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(m_recorder.Count(), stopped);
    Send(pb::Timecode::CommandStart, SimSource(0));
    ASSERT_TRUE(Received(stopped + 2));
    // With `stopped` frames recorded before the restart, this index is the first frame after it.
    EXPECT_EQ(m_recorder.Frames()[stopped].interval, 0.0);

    // Disabled: announced, and its frames stop.
    Send(pb::Timecode::CommandDisable, SimSource(0));
    announced = Announced(1);
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0], SimControl(ZubNet::GetGuid(), pb::Timecode::CommandDisabled, SimSource(0)));
    EXPECT_FALSE(device->IsEnabled(0));
}

TEST_F(TimecodeSimulatorLanTest, QueriesAnswerOnlyForAnEnabledSourceAndASecondEnableMakesNoSecondDevice)
{
    // An answer to this early query would not fail the next check, but it would be left over as a
    // surplus and break the check for silence after the disable.
    Send(pb::Timecode::CommandQuery, SimSource(0));
    Send(pb::Timecode::CommandEnable, SimSource(0));
    ASSERT_EQ(Announced(1).size(), 1u) << "the enable's only";
    Hardware::Timecode::DeviceSim* const device = m_simulator->GetDevice(SimNode);
    Send(pb::Timecode::CommandEnable, SimSource(0));
    ASSERT_EQ(Announced(1).size(), 1u) << "announced each time";
    EXPECT_EQ(m_simulator->GetDevice(SimNode), device);
    EXPECT_EQ(device->GetInstances(), std::vector<std::uint32_t>{0});

    Send(pb::Timecode::CommandQuery, SimSource(0));
    std::vector<Datagram> answered = Announced(1);
    ASSERT_EQ(answered.size(), 1u);
    EXPECT_EQ(answered[0], SimControl(ZubNet::GetGuid(), pb::Timecode::CommandEnabled, SimSource(0)));

    // An instance never made, a node without a device, a disabled source:
    // no answer.
    Send(pb::Timecode::CommandQuery, SimSource(2));
    // The same device number on another node, so the node part of the id is what has to be
    // refused.
    Send(pb::Timecode::CommandQuery, pb::Timecode::Id(9, SimSource(0).GetDeviceId()));
    Send(pb::Timecode::CommandDisable, SimSource(0));
    ASSERT_EQ(Announced(1).size(), 1u) << "the disable's";
    Send(pb::Timecode::CommandQuery, SimSource(0));
    // The disable and the earlier unanswered queries are accounted for by now, so anything that
    // arrives here is an answer too many.
    EXPECT_TRUE(Announced(1, 300).empty());

    // A node the show lacks makes no device.
    Send(pb::Timecode::CommandEnable, pb::Timecode::Id(9, SimSource(0).GetDeviceId()));
    EXPECT_TRUE(Announced(1, 300).empty());
    EXPECT_EQ(m_simulator->GetDevice(9), nullptr);
}

TEST_F(TimecodeSimulatorLanTest, ADeviceLeavingTheOptionsLosesItsInstanceAndFinalizeEndsEverything)
{
    Send(pb::Timecode::CommandEnable, SimSource(0));
    Send(pb::Timecode::CommandEnable, SimSource(1));
    // Waiting for both announcements ensures that both instances exist before they are listed.
    ASSERT_EQ(Announced(2).size(), 2u);
    Hardware::Timecode::DeviceSim* const device = m_simulator->GetDevice(SimNode);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetInstances(), (std::vector<std::uint32_t>{0, 1}));

    Comm::ObjectMap changed;
    changed[SimNode] = Comm::ObjectRef<Comm::Object>(SimProcessor({0}));
    // The change is signalled directly, with a node that has only device 0. The check on the next
    // line does not wait, so it relies on the simulator handling the signal within this call.
    Lumadex::LogicalNodeArray::GetArray()->txObjectChange(changed);
    EXPECT_EQ(device->GetInstances(), std::vector<std::uint32_t>{0});
    EXPECT_TRUE(Announced(1, 300).empty()) << "no announcement";

    // Finalize is to meet a source that is running, not an idle one.
    Send(pb::Timecode::CommandStart, SimSource(0));
    ASSERT_TRUE(Received(1));
    m_simulator->Finalize();
    EXPECT_FALSE(m_simulator->IsInitialized());
    // The pointer in `device` must not be used from here on.
    EXPECT_EQ(m_simulator->GetDevice(SimNode), nullptr);
    std::size_t const after = m_recorder.Count();
    Send(pb::Timecode::CommandEnable, SimSource(0));
    EXPECT_TRUE(Announced(1, 300).empty()) << "deaf once finalized";
    // The 300 ms wait above spans about seven frame periods, so a source that survived Finalize
    // would have raised the count.
    EXPECT_EQ(m_recorder.Count(), after);

    // Initialized again, it hears again.
    EXPECT_TRUE(m_simulator->Initialize());
    Send(pb::Timecode::CommandEnable, SimSource(0));
    EXPECT_EQ(Announced(1).size(), 1u);
}

} // namespace
