/*
 * Sends one universe of a virtual engine as an sACN level packet and, where configured, a
 * per-channel priority packet. The constructor prepares both streams; Refresh then writes the
 * levels into the packet and records in m_changed whether they differ, which TransmitDmx uses to
 * decide on sending, so it has to run first in a frame. Priorities are rebuilt on Sync or when the
 * length changes, and sent on a timer. Queued packets leave with the frame's flush.
 */
#include "playback/merrow/dmx/DmxOutputAcn.h"

#include "playback/merrow/engine_clock.h"

#include "lightinglayer/lumadex/library/lumadex_output_box.h"
#include "lightinglayer/lumadex/network/lumadex_device_id_views.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_show_nodes.h"
#include "system/qorlib/text.h"

#include <algorithm>

namespace pb::Dmx {

namespace {

std::unique_ptr<PhysicalEngine> MakeAcnOutput(std::uint32_t nodeId, PhysicalDevice::Id const& id, Buffer& buffer)
{
    return std::make_unique<OutputAcn>(nodeId, id, buffer);
}

[[maybe_unused]] bool const g_acnRegistered = [] {
    SetOutputMaker(PhysicalDevice::DmxAcn, &MakeAcnOutput);
    return true;
}();

// Without a node array the reference is empty. Callers test the result of their dynamic_cast, so a
// missing node and one of another type take the same branch.
Comm::ConstObjectRef<Lumadex::LogicalNode> FindNode(std::uint32_t nodeId)
{
    qor::counted_ref<Lumadex::LogicalNodeArray> const nodes = Lumadex::LogicalNodeArray::GetArray();
    if (!nodes)
        return Comm::ConstObjectRef<Lumadex::LogicalNode>();
    return Comm::ConstObjectRef<Lumadex::LogicalNode>(nodes->GetObject(nodeId, throw_off));
}

// E1.31 allows priorities of 0 to 200; what the processor stores stays.
constexpr std::uint8_t MaxChannelPriority = 200;

} // namespace

std::atomic<unsigned int> OutputAcn::M_instanceCount{0};

OutputAcn::OutputAcn(std::uint32_t nodeId, PhysicalDevice::Id const& id, Buffer& buffer)
    : PhysicalEngine(nodeId, id, buffer), m_lastKeepAlive(EngineLocalMs()), m_lastPrioritySend(m_lastKeepAlive)
{
    // A count above 0 is what makes FlushOutputs flush the sACN streams.
    M_instanceCount.fetch_add(1, std::memory_order_relaxed);
    PhysicalDevice::DmxAcnId const acn(id);
    m_address = Acn::Address(acn.GetNodeAddress(), acn.GetUniverseAddress());
    m_transmitOnChange = acn.IsTransmitOnChange();
    m_channelPriority = acn.IsTransmitChannelPriority();

    m_dmxStream.OverrideSequence(&m_sequence);
    m_dmxStream.BeginMessage();
    m_dmxStream.SetUniverse(m_address.GetUniverseAddress().GetUniverseId());
    m_dmxStream.SetPriority(acn.GetPriority());

    Comm::ConstObjectRef<Lumadex::LogicalNode> const node = FindNode(nodeId);
    auto const* box = dynamic_cast<Lumadex::OutputBox const*>(node.get());
    // The level stream is already set up here, so levels can still go out, but without a source
    // name. m_priorityReady stays false, which keeps priority packets from being built or sent.
    if (!box) {
        OS_LOG(AcnOutputLogContext(), Os::Log::Error, "LogicalNode ID " << nodeId << " unavailable ");
        return;
    }
    VirtualDevice::Id const virtualId = box->GetDeviceIdMap().GetVirtualId(id);
    qor::text_base<wchar_t> name(128, 0);
    // The index counts from 0 and the name from 1, so index 0 reads as Output 1.
    name << box->userId.userName.c_str() << L", Netnumber " << box->userId.userNum << L", Output "
         << static_cast<unsigned int>(virtualId.GetIndex()) + 1;
    qor::string<wchar_t> const sourceName(name.c_str());
    m_dmxStream.SetSourceName(sourceName);

    m_priorityStream.OverrideSequence(&m_sequence);
    m_priorityStream.BeginMessage();
    m_priorityStream.SetStartCode(PriorityStartCode);
    m_priorityStream.SetUniverse(m_address.GetUniverseAddress().GetUniverseId());
    m_priorityStream.SetPriority(acn.GetPriority());
    m_priorityStream.SetSourceName(sourceName);
    m_priorityReady = true;
}

OutputAcn::~OutputAcn()
{
    // Queue was given the address of m_transmitting, which the flush may clear later. It has to be
    // forgotten before this object's memory goes.
    Acn::AcnStreamManager::Get().Forget(&m_transmitting);
    M_instanceCount.fetch_sub(1, std::memory_order_relaxed);
}

void OutputAcn::Refresh()
{
    std::uint32_t const n = m_buffer.UsedLength();
    bool const resized = m_dmxStream.GetDmxDataLength() != n;
    // The length is set before the levels are read, since Read writes straight into the packet's
    // slots.
    if (resized) {
        m_dmxStream.SetDmxDataLength(n);
        m_dmxStream.EndMessage();
    }
    // Each level goes once, straight into the packet's slot.
    bool const differs = m_levels.Read(m_buffer, m_dmxStream.DmxData());
    // Read has its own statement above because inside this expression a resize would short-circuit
    // it and leave the slots unwritten. A new length counts as a change even when no level
    // differs.
    m_changed = resized || differs;
    if (resized)
        UpdatePriority();
}

void OutputAcn::StopTransmit()
{
    m_transmitting = false;
    m_dmxStream.ClearDmxData();
    // Reset together with the cleared packet, so that the reader remembers nothing of the slots
    // just emptied.
    m_levels.Reset();
    m_dmxStream.EndMessage();
}

void OutputAcn::UpdatePriority()
{
    if (!m_channelPriority || !m_priorityReady)
        return;
    Comm::ConstObjectRef<Lumadex::LogicalNode> const node = FindNode(m_nodeId);
    auto const* box = dynamic_cast<Lumadex::OutputBox5200 const*>(node.get());
    // Only an OutputBox5200 supplies a priority map here; for other nodes the packet is left as it
    // was.
    if (!box)
        return;
    // Read in place: a loaded map keeps its bytes as stored, which the
    // packet clamps.
    Lumadex::AcnOutputPriorityMap const& map = box->GetAcnOutputPriorityMap();
    auto const entry = map.Find(m_address.GetUniverseAddress());
    std::uint32_t const n = std::min<std::uint32_t>(m_dmxStream.GetDmxDataLength(), Buffer::ChannelCount);
    // Cleared first, so that slots of an earlier, longer universe do not remain behind the new
    // ones.
    m_priorityStream.ClearDmxData();
    for (std::uint32_t i = 0; i < n; ++i) {
        // A universe without an entry in the map gets the default on all its channels. A stored
        // 120 goes out as 120, a stored 255 as 200.
        std::uint8_t const priority = entry == map.Entries().end() ? Lumadex::AcnPriorityBuffer::DefaultPriority
                                                                   : entry->m_acnChannelPriorityList[i];
        m_priorityStream.SetDmxData(std::min(priority, MaxChannelPriority), i);
    }
    m_priorityStream.EndMessage();
}

// Outside change mode the packet is queued every frame. In change mode a change is queued at once
// and sets m_repeats to 2, the next two unchanged frames queue it again, and after that it goes
// only as a keep-alive.
void OutputAcn::TransmitDmx()
{
    if (!m_dmxStream.GetDmxDataLength())
        return;
    if (m_changed) {
        m_repeats = m_transmitOnChange ? ChangeRepeats : 0;
    } else if (m_transmitOnChange) {
        if (m_repeats) {
            --m_repeats;
        } else {
            Os::TimeMs const now = EngineLocalMs();
            // Measured from the last keep-alive, not from the last change. The unsigned difference
            // holds across a clock wrap.
            if (static_cast<std::uint32_t>(now - m_lastKeepAlive) < M_dmxKeepAlivePeriod)
                return;
            m_lastKeepAlive = now;
        }
    }
    // Cleared again by the frame's flush when the packet does not leave.
    m_transmitting = m_dmxStream.Queue(m_address, &m_transmitting);
    if (!m_transmitting)
        LogFailure();
}

void OutputAcn::TransmitPriority()
{
    // Priorities of no slots would tell a receiver nothing.
    if (!m_channelPriority || !m_priorityReady || !m_dmxStream.GetDmxDataLength())
        return;
    Os::TimeMs const now = EngineLocalMs();
    if (static_cast<std::uint32_t>(now - m_lastPrioritySend) < M_priorityPeriod)
        return;
    // Stamped before queuing, so a failed attempt also waits the full 800 ms instead of retrying
    // each frame. The null flag keeps this packet's fate out of m_transmitting.
    m_lastPrioritySend = now;
    if (!m_priorityStream.Queue(m_address, nullptr))
        LogFailure();
}

void OutputAcn::LogFailure() const
{
    std::uint16_t const universe = m_address.GetUniverseAddress().GetUniverseId();
    // Logs 1 for a usable address and 0 for a node address of 0 or a universe outside 1 to
    // MaxUniverse, which tells a configuration error from a sending failure.
    bool const valid = m_address.GetNodeAddress() != 0 && universe >= 1 && universe <= Acn::E131::Stream::MaxUniverse;
    OS_LOG(AcnOutputLogContext(), Os::Log::Debug, "Failure transmitting to address " << valid);
}

Os::Log::Context const& AcnOutputLogContext()
{
    static Os::Log::Context const context("Acn", OutputLogContext(), Os::Log::AllButDebug);
    return context;
}

} // namespace pb::Dmx
