// Timecode control records, one after another as the control transceiver
// reads them off the LAN, delivered to a running simulator and a running
// controller: no record of any kind makes a source for a device the show
// lacks, and the controller's input stays muted exactly while the last
// announcement for it was an enable.

#include "playback/vantor/midi/midicontroller.h"
#include "playback/vantor/timecode/timecode_controller.h"
#include "playback/vantor/timecode/timecode_simulator.h"

#include "hardware/hardware/timecode/timecode_device_sim.h"
#include "lightinglayer/lumadex/library/lumadex_node_data.h"
#include "lightinglayer/lumadex/library/lumadex_physical_node.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_physical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_show_nodes.h"
#include "playback/playback/transport/pb_timecode_control.h"
#include "playback/playback/transport/pb_timecode_messages.h"
#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/ScopedLogMask.h"
#include "zubnet/framework/zubnet.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

using testsupport::fuzz::Check;

namespace {

// Feeds decoded timecode control records to a simulator and a controller that share one control
// transceiver. Rig holds them with a small show and is built on the first input, then kept for the
// whole process, so nothing resets the simulator between inputs. For each input the fuzz entry
// unmutes the console's synthesiser, then reads record after record, has Rig emit the
// transceiver's matching signal, and compares the outcome with its own small model of the mute.
// The seeds are records made by the message writer, cut to the part the reader starts at.
constexpr std::uint32_t ConsoleNode = 1;
constexpr std::uint32_t ProcessorNode = 3;

// The one sender named in every delivered record and every seed; inputs cannot vary it.
Gut::Guid const FuzzPeer(19, 8, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 8, 8, 8}));

struct Rig {
    Rig()
    {
        Node::constantData.reset(new Lumadex::ConstantNodeData(Lumadex::LogicalNodeClassId(283), 0));
        Node::persistentData = new Lumadex::PersistentNodeData;
        // The same number as the console stored in the show and the logical node id set below, so
        // this process takes that console's place.
        Node::persistentData->userNum = ConsoleNode;
        auto* console = new Lumadex::ConsoleClient(ConsoleNode);
        console->timecodeOptions.type = Hardware::TimecodeTypeMidi;
        show.Store(Lumadex::LogicalNodeArray::ArrayId, ConsoleNode, console);
        auto* box = new Lumadex::OutputBox5200(ProcessorNode);
        Lumadex::TimecodeOptionsMap options;
        // Two devices, 0 and 1, get options. The bound of 2 in the last check of the fuzz entry
        // follows from this list, so change them together.
        for (std::uint16_t index : {0, 1}) {
            Lumadex::TimecodeOptions option;
            option.type = Hardware::TimecodeTypeSimulated;
            option.format = Hardware::TimecodeFormatEbu25;
            options[VirtualDevice::Id(VirtualDevice::Timecode, index)] = option;
        }
        box->SetTimecodeOptions(options);
        show.Store(Lumadex::LogicalNodeArray::ArrayId, ProcessorNode, box);
        show.Store(Lumadex::PhysicalNodeArray::ArrayId, 4, new Lumadex::PhysicalNode);
        show.Open();
        Lumadex::LogicalNodeArray::GetArray()->SetMyNodeId(Lumadex::LogicalNodeId(ConsoleNode));
        Lumadex::PhysicalNodeArray::GetArray()->SetMyNodeId(4);
        pb::Timecode::ControllerLogContext();
        pb::Timecode::SimulatorLogContext();
        // Being an optional, the mask is built only here, after the two log contexts have been
        // asked for, and not with the other members. The rig is never destroyed, so it holds to
        // the end of the process.
        quiet.emplace("PB.Timecode", Os::Log::None);
        simulator = std::make_unique<pb::Timecode::Simulator>(control, nullptr, Os::MonotonicClock(),
                                                              pb::Timecode::CuelistSink());
        simulator->Initialize();
        controller = std::make_unique<pb::Timecode::Controller>(
            pb::Timecode::SynthEnvironment{&Os::MonotonicClock(), &pb::Timecode::ThreadSleeper(), nullptr}, control);
        Check(controller->Initialize(), "the console's controller starts");
        // The sources' and synthesiser's threads stop before the statics they use go.
        std::atexit([] {
            // Runs at exit, when the static in Get() is long set. Calling Get() from the
            // constructor itself would re-enter the initialisation of that static.
            Rig& rig = Get();
            rig.simulator.reset();
            rig.controller.reset();
        });
    }

    static Rig& Get()
    {
        // Never deleted: only the simulator and the controller are torn down, by the exit handler,
        // while the show and the transceiver they were built on stay in place.
        static Rig* const rig = new Rig;
        return *rig;
    }

    // Stands in for the receiving side of the transceiver by emitting its signals directly. The
    // checks that follow each call count on the connected slots having finished when emit returns.
    void Deliver(pb::Timecode::ControlBody const& body)
    {
        switch (body.command) {
        case pb::Timecode::CommandQuery:
            emit control.queryReceived(body.id, FuzzPeer);
            break;
        case pb::Timecode::CommandEnable:
            emit control.enableReceived(body.id, FuzzPeer);
            break;
        case pb::Timecode::CommandEnabled:
            emit control.enabledReceived(body.id, FuzzPeer);
            break;
        case pb::Timecode::CommandStart:
            emit control.startReceived(body.id, FuzzPeer);
            break;
        case pb::Timecode::CommandDisable:
            emit control.disableReceived(body.id, FuzzPeer);
            break;
        case pb::Timecode::CommandDisabled:
            emit control.disabledReceived(body.id, FuzzPeer);
            break;
        case pb::Timecode::CommandStop:
            emit control.stopReceived(body.id, FuzzPeer);
            break;
        case pb::Timecode::CommandJump:
            // The only command here whose frame is passed on.
            emit control.jumpReceived(body.id, FuzzPeer, body.frame);
            break;
        // The command comes straight from the input, so it can be a value without a signal. Such a
        // record changes nothing, and the caller's checks still run after it.
        default:
            break;
        }
    }

    testsupport::CurrentShow show{{},
                                  {Lumadex::LogicalNodeArray::GetSchema(), Lumadex::PhysicalNodeArray::GetSchema()}};
    pb::Timecode::ControlTransceiver control{*ZubNet::Get()};
    pb::MidiController midi;
    std::optional<testsupport::ScopedLogMask> quiet;
    std::unique_ptr<pb::Timecode::Simulator> simulator;
    std::unique_ptr<pb::Timecode::Controller> controller;
};

std::vector<std::uint8_t> Record(std::uint16_t command, pb::Timecode::Id const& id,
                                 Hardware::Timecode::Frame const& jump = {})
{
    testsupport::ByteStream out;
    pb::Timecode::WriteControlMessage(out, FuzzPeer, command, id, jump);
    std::vector<std::uint8_t> bytes = out.Bytes();
    // A fuzz input begins where ReadControlBody begins, not at the start of the written message.
    // With the first 16 bytes left in, the seeds would be read out of step.
    return std::vector<std::uint8_t>(bytes.begin() + 16, bytes.end());
}

} // namespace

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    pb::Timecode::Id const source(ProcessorNode, VirtualDevice::Id(VirtualDevice::Timecode, 0));
    pb::Timecode::Id const input(ConsoleNode, VirtualDevice::Id(VirtualDevice::Timecode, 0));
    std::vector<std::uint8_t> run;
    // Eight records back to back with nothing between them, as the fuzz loop reads them: a session
    // of the processor's device 0 from enable to disable, then the console's input muted and
    // unmuted.
    for (std::vector<std::uint8_t> const& record :
         {Record(pb::Timecode::CommandEnable, source), Record(pb::Timecode::CommandStart, source),
          Record(pb::Timecode::CommandJump, source, Hardware::Timecode::Frame(1, 2, 3, 4)),
          Record(pb::Timecode::CommandQuery, source), Record(pb::Timecode::CommandStop, source),
          Record(pb::Timecode::CommandDisable, source), Record(pb::Timecode::CommandEnabled, input),
          Record(pb::Timecode::CommandDisabled, input)})
        run.insert(run.end(), record.begin(), record.end());
    seeds.Add("session", run);
    // Ends with the input muted, a state the next input must not inherit.
    seeds.Add("enabled-input", Record(pb::Timecode::CommandEnabled, input));
    // Device 9 of the processor has no options, so this enable must leave no instance 9 behind.
    seeds.Add("other-device",
              Record(pb::Timecode::CommandEnable, {ProcessorNode, VirtualDevice::Id(VirtualDevice::Timecode, 9)}));
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    Rig& rig = Rig::Get();
    pb::Timecode::Id const input(ConsoleNode, VirtualDevice::Id(VirtualDevice::Timecode, 0));
    pb::Timecode::SynthRef const synth = rig.controller->GetSynth(input.GetDeviceId());
    Check(static_cast<bool>(synth), "the console's input has a synthesiser");
    // The synthesiser outlives each input, and the previous one may have ended on an enabled
    // record. Without this reset the model's starting value would be wrong and the first check
    // could fail.
    synth->EnableEmit();
    bool muted = false;
    testsupport::ByteStream in(std::vector<std::uint8_t>(data, data + size));
    // Each record read takes at least the command's two bytes.
    for (std::size_t n = 0; n <= size / 2; ++n) {
        pb::Timecode::ControlBody body;
        // The first record that cannot be read ends the input, and the bytes left are ignored.
        // With 5 bytes the loop allows three reads, of which at most two can succeed.
        if (!pb::Timecode::ReadControlBody(in, body))
            break;
        rig.Deliver(body);
        // The model is a flag, not a count: enabled, enabled, disabled leaves the input unmuted.
        // The whole id must match, so a record for another node or device must not change the
        // mute.
        if (body.id == input && body.command == pb::Timecode::CommandEnabled)
            muted = true;
        if (body.id == input && body.command == pb::Timecode::CommandDisabled)
            muted = false;
        Check(synth->IsEmitting() == !muted, "the input muted exactly while a source replaces it");
        // The processor holds options for its devices 0 and 1, the console
        // its one set for its first device.
        for (std::uint32_t node = 0; node < 8; ++node) {
            // Nodes 0 to 7 take in both nodes with options, 1 and 3, and neighbours without any.
            // Null means the simulator has no device for that node, which is fine for each of
            // them.
            Hardware::Timecode::DeviceSim* const device = rig.simulator->GetDevice(node);
            Check(device == nullptr || node == ProcessorNode || node == ConsoleNode,
                  "a source of a node without its options");
            if (device == nullptr)
                continue;
            // On node 3 instance 1 passes and 2 fails; on node 1 only instance 0 passes.
            for (std::uint32_t instance : device->GetInstances())
                Check(instance < (node == ProcessorNode ? 2u : 1u), "a source of a device without options");
        }
    }
    return 0;
}
