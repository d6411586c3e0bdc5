/*
 * Runs one DMX universe: it lays the output box's sources and the highlight marks over the
 * buffer's channels, creates outputs through registered makers, and keeps what was sent for later
 * queries. The override pass runs at construction and after each Sync, on the same channels that
 * the fixtures' protocols patch, and uses m_patchId to tell whether a channel has an owner. In a
 * frame, Refresh must come before Transmit: the first stages the followed levels, the second keeps
 * them, and GetDmxState answers from that copy.
 */
#include "playback/merrow/dmx/dmx_virtual_engine.h"

#include "playback/merrow/VirtualEngineManager.h"

#include "cloud/cloud_handles.h"
#include "lightinglayer/lumadex/library/lumadex_output_box.h"
#include "lightinglayer/lumadex/library/lumadex_patch_record.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "system/os/osplatform.h"
#include "system/qorlib/text.h"

#include <array>
#include <atomic>

namespace pb::Dmx {

namespace {

// Filled by static registration before any engine is made.
std::array<std::atomic<OutputMaker>, PhysicalDevice::Invalid + 1> g_outputMakers{};

// Art-Net and sACN need the fixture network.
bool NeedsFixtureNetwork(PhysicalDevice::Type type)
{
    return type == PhysicalDevice::DmxArtNetOutput || type == PhysicalDevice::DmxAcn ||
           type == PhysicalDevice::DmxArtNetInput;
}

std::unique_ptr<pb::VirtualEngine> MakeDmxEngine(std::uint32_t node, VirtualDevice::Id const& id)
{
    return std::make_unique<VirtualEngine>(node, id);
}

[[maybe_unused]] bool const g_engineRegistered = [] {
    pb::SetVirtualEngineMaker(&MakeDmxEngine);
    return true;
}();

Os::Log::Context const& OverrideLogContext()
{
    static Os::Log::Context const context("VirtualEngine", DmxLogContext(), Os::Log::AllButDebug);
    return context;
}

} // namespace

Os::Log::Context const& OutputLogContext()
{
    static Os::Log::Context const context("Output", DmxLogContext(), Os::Log::All);
    return context;
}

void SetOutputMaker(PhysicalDevice::Type type, OutputMaker maker)
{
    // A type beyond the table is ignored. The release store pairs with the acquire load in
    // CreatePhysicalEngine, so a maker seen there comes with everything written before it was set.
    if (type < g_outputMakers.size())
        g_outputMakers[type].store(maker, std::memory_order_release);
}

VirtualEngine::VirtualEngine(std::uint32_t nodeId, VirtualDevice::Id const& id)
    : pb::VirtualEngine(nodeId, id), m_highlightSubject(nodeId, id.GetIndex())
{
    OverrideDmxBuffer();
}

void VirtualEngine::Sync(PhysicalDevice::IdList const& ids)
{
    pb::VirtualEngine::Sync(ids);
    OverrideDmxBuffer();
}

void VirtualEngine::Refresh()
{
    pb::VirtualEngine::Refresh();
    // Staged after the base refresh, so that the bytes are read close to when the outputs read
    // them.
    m_sent.Stage(m_buffer);
}

void VirtualEngine::Transmit()
{
    pb::VirtualEngine::Transmit();
    m_sent.Take(m_buffer);
}

bool VirtualEngine::GetDmxState(Universe& state) const
{
    m_sent.Get(state);
    return true;
}

bool VirtualEngine::MatchRecord(Lumadex::PatchRecord const& record) const
{
    auto const* dmx = dynamic_cast<Lumadex::DMXRecord const*>(&record);
    // Universe numbers are compared by their low 16 bits only, so 65537 would match 1.
    return dmx && dmx->obId.id == m_nodeId &&
           static_cast<std::uint16_t>(dmx->dmxUniverseId) == static_cast<std::uint16_t>(m_id.GetIndex());
}

std::unique_ptr<pb::PhysicalEngine> VirtualEngine::CreatePhysicalEngine(PhysicalDevice::Id const& id)
{
    PhysicalDevice::Type const type = id.GetType();
    if (type >= g_outputMakers.size())
        return nullptr;
    OutputMaker const maker = g_outputMakers[type].load(std::memory_order_acquire);
    // An empty entry means that no maker was registered for this type, and the caller gets null as
    // for an unknown type.
    if (!maker)
        return nullptr;
    if (NeedsFixtureNetwork(type) && !Os::Platform().IsRigwireSupported())
        return nullptr;
    return maker(m_nodeId, id, m_buffer);
}

void VirtualEngine::OverrideDmxBuffer()
{
    qor::counted_ref<Lumadex::LogicalNodeArray> const nodes = Lumadex::LogicalNodeArray::GetArray();
    Comm::ConstObjectRef<Lumadex::LogicalNode> node;
    if (nodes)
        node = Comm::ConstObjectRef<Lumadex::LogicalNode>(nodes->GetObject(m_nodeId, throw_off));
    // A missing array, a missing node and a node of another kind all end as a null box here, and
    // the buffer is then left as it was.
    auto const* box = dynamic_cast<Lumadex::OutputBox const*>(node.get());
    if (!box) {
        OS_LOG(OverrideLogContext(), Os::Log::Error, "OutputBox not found for ID " << m_nodeId);
        return;
    }
    cloud::HObject<Highlight> const highlight = Highlight::Find(m_highlightSubject);
    Highlight const* const marks = highlight.Get();
    std::uint16_t const universe = m_id.GetIndex();
    // The loop writes m_channels directly, past GetChannel, so the change is counted here once for
    // the whole pass. Without it the readers would keep walking their old lists.
    m_buffer.Changed();
    for (std::uint32_t i = 0; i < Universe::ChannelCount; ++i) {
        Channel& c = m_buffer.m_channels[i];
        Channel const s(box->GetDmxSourceChannel(universe, static_cast<unsigned short>(i)));
        bool used = true;
        // A highlight is tested first and so wins over whatever source the box gives.
        if (marks && marks->isHighlight(i)) {
            c.SetSlot(Buffer::Highlighted, marks->value());
            c.m_savedSource = c.m_source;
            c.m_source = Buffer::Highlighted;
        } else if (s.m_source == Channel::NoSource) {
            if (c.m_source == Buffer::Highlighted)
                c.m_source = Channel::NoSource;
            // This only keeps the pass from extending the used length; a patched channel was
            // already counted when it was patched.
            used = false;
        } else if (s.m_source == Buffer::Follows) {
            // The box may ask to follow where no fixture is patched. Such a channel has no engine
            // byte, so it gets no source and is not counted as used.
            used = static_cast<std::uint32_t>(c.m_patchId) != Buffer::NoOwner;
            c.m_source = used ? Buffer::Follows : Channel::NoSource;
        } else {
            c.m_source = s.m_source;
            // Slots 2 and 4 take their value from the box along with the source; for other sources
            // just the choice of source changes.
            if (s.m_source == 2 || s.m_source == 4)
                c.SetSlot(s.m_source, s.GetSlot(s.m_source));
        }
        if (used)
            m_buffer.Use(i);
    }
    OS_LOG(OverrideLogContext(), Os::Log::Debug, "DMX state override on virtual engine " << m_id << ": " << m_buffer);
}

} // namespace pb::Dmx
