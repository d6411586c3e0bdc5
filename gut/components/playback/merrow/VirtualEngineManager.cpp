/*
 * Keeps one table of virtual engines per logical node, keyed by virtual device id, and brings it
 * into line with the show's device maps. Sync takes the real or the visualiser path; both get new
 * engines from the installed maker, give them their physical device ids and then store them.
 * Refresh and Transmit walk the same tables, and the LAN service reads them through
 * GetLocalDmxState. m_lock guards the tables and has to be recursive, because these methods call
 * one another while holding it.
 */
#include "playback/merrow/VirtualEngineManager.h"

#include "playback/playback/feedback/pb_log.h"
#include "playback/playback/transport/pb_dmx_feedback.h"

#include "lightinglayer/lumadex/library/lumadex_output_box.h"
#include "lightinglayer/lumadex/library/lumadex_physical_node.h"
#include "lightinglayer/lumadex/network/lumadex_device_id_views.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_physical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_show_nodes.h"
#include "system/comm/database/comm_array_iterator.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/text.h"
#include "zubnet/framework/zubnet.h"

#include <algorithm>
#include <atomic>

namespace pb {

namespace {

// Both hooks are set and read without m_lock, hence the atomics. Null means that none is
// installed, which the readers test for.
std::atomic<VirtualEngineMaker> g_maker{nullptr};
std::atomic<TransmitFlush> g_flush{nullptr};

Os::Log::Context const& RefreshLogContext()
{
    // Built on first use, which C++ makes thread-safe, and after its parent, whose function is
    // called to construct it.
    static Os::Log::Context const context("Refresh", VirtualEngineManagerLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& TransmitLogContext()
{
    static Os::Log::Context const context("Transmit", VirtualEngineManagerLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& DmxFeedbackLogContext()
{
    static Os::Log::Context const context("DmxFeedback", VirtualEngineManagerLogContext(), Os::Log::AllButDebug);
    return context;
}

// A missing node array gives an empty reference. Callers cast its pointer with dynamic_cast, which
// turns null into null, so they end in their own not-found branch.
Comm::ConstObjectRef<Lumadex::LogicalNode> FindLogicalNode(std::uint32_t node)
{
    qor::counted_ref<Lumadex::LogicalNodeArray> const nodes = Lumadex::LogicalNodeArray::GetArray();
    if (!nodes)
        return Comm::ConstObjectRef<Lumadex::LogicalNode>();
    return Comm::ConstObjectRef<Lumadex::LogicalNode>(nodes->GetObject(node, throw_off));
}

std::unique_ptr<VirtualEngine> MakeEngine(std::uint32_t node, VirtualDevice::Id const& id)
{
    // Loaded once, so the test and the call see the same pointer even if another thread replaces
    // the maker in between. On a null result the callers store nothing, and a later Sync tries
    // that device again.
    VirtualEngineMaker const maker = g_maker.load(std::memory_order_acquire);
    return maker ? maker(node, id) : nullptr;
}

} // namespace

void SetVirtualEngineMaker(VirtualEngineMaker maker)
{
    // The release pairs with the acquire in MakeEngine: what the installing thread wrote before
    // this store is visible to the thread that calls the maker.
    g_maker.store(maker, std::memory_order_release);
}

void SetTransmitFlush(TransmitFlush flush)
{
    g_flush.store(flush, std::memory_order_release);
}

// The LAN end of the DMX-state service: a console's query for one of this
// machine's universes.
class VirtualEngineManager::DmxStateService : public Dmx::Feedback {
public:
    DmxStateService(ZubNet::Framework& framework, VirtualEngineManager const& manager)
        : Dmx::Feedback(framework), m_manager(manager)
    {
        // A failed registration is only logged; the manager goes on serving its local callers.
        if (!Initialize())
            OS_LOG(DmxFeedbackLogContext(), Os::Log::Error, "DMX state service not registered on the LAN");
    }
    // Shutdown is called here, while the object is still a whole DmxStateService; after this body
    // its GetLocalDmxState override can no longer be reached.
    ~DmxStateService() override { Shutdown(); }

    bool GetLocalDmxState(std::uint32_t node, VirtualDevice::Index output, Dmx::Universe& state) const override
    {
        return m_manager.GetLocalDmxState(node, output, state);
    }

private:
    VirtualEngineManager const& m_manager;
};

VirtualEngineManager::VirtualEngineManager()
{
    // The lock and the table are already constructed when the service gets hold of this object, so
    // a query that arrives at once finds an empty table and fails in the ordinary way.
    if (ZubNet::Framework* const framework = ZubNet::Get())
        m_service = std::make_unique<DmxStateService>(*framework, *this);
}

VirtualEngineManager::~VirtualEngineManager()
{
    // Ended before the lock is taken: a query needs m_lock in GetLocalDmxState, so if ending the
    // service waits for one in progress, holding the lock here would block both threads.
    m_service.reset();
    Os::Key const hold(m_lock);
    m_engines.clear();
}

void VirtualEngineManager::Sync(std::uint32_t node)
{
    // Held over the test and the work, so the mode cannot change between them.
    Os::Key const hold(m_lock);
    if (m_visualizerMode)
        SyncVisualization(node);
    else
        SyncReal(node);
}

void VirtualEngineManager::SyncReal(std::uint32_t node)
{
    Os::Key const hold(m_lock);
    // The entry is made before the node is looked up. A node that is not found therefore still
    // counts as mapped, and SetVisualizerMode will sync it again; engines it already had are left
    // as they were.
    Table& table = m_engines[node];
    Comm::ConstObjectRef<Lumadex::LogicalNode> const logical = FindLogicalNode(node);
    auto const* box = dynamic_cast<Lumadex::OutputBox const*>(logical.get());
    if (!box) {
        OS_LOG(VirtualEngineManagerLogContext(), Os::Log::Error,
               "Logical Node data not found for logical node ID " << node);
        return;
    }
    // Without a record of this machine nothing limits the devices here.
    Comm::ObjectRef<Lumadex::PhysicalNode> own;
    if (qor::counted_ref<Lumadex::PhysicalNodeArray> const physical = Lumadex::PhysicalNodeArray::GetArray())
        own = physical->GetMyNode();
    Lumadex::DeviceIdMap const& map = box->GetDeviceIdMap();
    unsigned int const netNumber = box->userId.userNum;
    Lumadex::DeviceIdMap::VirtualIdList const ids = map.GetVirtualIdList(VirtualDevice::DMX);
    for (VirtualDevice::Id const& v : ids) {
        // A local copy, so dropping the devices that cannot be active on this machine leaves the
        // node's map alone. The list may end up empty; the virtual engine is kept or made all the
        // same.
        PhysicalDevice::IdList devices = map.GetPhysicalIdList(v);
        if (own)
            devices.remove_if([&](PhysicalDevice::Id const& id) { return !own->CanDeviceBeActive(map, id); });
        auto const found = table.find(v);
        if (found != table.end()) {
            OS_LOG(VirtualEngineManagerLogContext(), Os::Log::Debug,
                   "Syncing virtual engine " << v << " for OB netnum " << netNumber);
            found->second->Sync(devices);
            continue;
        }
        OS_LOG(VirtualEngineManagerLogContext(), Os::Log::Debug,
               "Creating virtual engine " << v << " for OB netnum " << netNumber);
        if (v.GetType() != VirtualDevice::DMX) {
            OS_LOG(VirtualEngineManagerLogContext(), Os::Log::Information,
                   "Unknown virtual engine type " << static_cast<int>(v.GetType()));
            continue;
        }
        std::unique_ptr<VirtualEngine> engine = MakeEngine(node, v);
        if (!engine)
            continue;
        // Synced before it enters the table: if this throws, the unique_ptr destroys the engine
        // and no half-set-up entry remains.
        engine->Sync(devices);
        auto const pInsert = table.emplace(v, std::move(engine));
        // The find above missed and the lock has been held since, so the key must be new.
        Trap(pInsert.second == false);
    }
    // Removes the engines whose id has left the map, including those put in by Insert under an id
    // the map lacks. The iterator advances only past a kept entry, because erase returns the next
    // one: with engines 0, 1, 2 and ids 0, 2, erasing 1 already leads to 2.
    for (auto at = table.begin(); at != table.end();) {
        if (std::find(ids.begin(), ids.end(), at->first) != ids.end()) {
            ++at;
            continue;
        }
        OS_LOG(VirtualEngineManagerLogContext(), Os::Log::Debug,
               "Deleting virtual engine " << at->first << " for OB netnum " << netNumber);
        at = table.erase(at);
    }
}

void VirtualEngineManager::SyncVisualization(std::uint32_t node)
{
    Os::Key const hold(m_lock);
    Comm::ConstObjectRef<Lumadex::LogicalNode> const logical = FindLogicalNode(node);
    // A processor rebuilds only its own outputs, with their Art-Net inputs. A visualiser node
    // rebuilds the outputs of every processor in the show, without inputs, and gets no table
    // itself.
    if (dynamic_cast<Lumadex::OutputBox5200 const*>(logical.get())) {
        m_engines[node];
        BuildVisualization(node, true);
        return;
    }
    if (!dynamic_cast<Lumadex::VisualizerNode const*>(logical.get())) {
        OS_LOG(VirtualEngineManagerLogContext(), Os::Log::Error,
               "Logical Node data not found for logical node ID " << node);
        return;
    }
    qor::counted_ref<Lumadex::LogicalNodeArray> const nodes = Lumadex::LogicalNodeArray::GetArray();
    Comm::ConstIterator<Lumadex::LogicalNode> at{Comm::ArrayRef(nodes.get())};
    while (at.next(Comm::ObjectIsType<Lumadex::LogicalNode>(), throw_off))
        if (dynamic_cast<Lumadex::OutputBox5200 const*>(at.operator->()))
            BuildVisualization(at.GetId(), false);
}

void VirtualEngineManager::BuildVisualization(std::uint32_t processor, bool inputs)
{
    Table& table = m_engines[processor];
    Comm::ConstObjectRef<Lumadex::LogicalNode> const logical = FindLogicalNode(processor);
    auto const* box = dynamic_cast<Lumadex::OutputBox const*>(logical.get());
    if (!box)
        return;
    // The first visualiser node of the show, if any, says where each
    // processor universe is seen.
    Comm::ConstObjectRef<Lumadex::LogicalNode> visualizer;
    qor::counted_ref<Lumadex::LogicalNodeArray> const nodes = Lumadex::LogicalNodeArray::GetArray();
    Comm::ConstIterator<Lumadex::LogicalNode> at{Comm::ArrayRef(nodes.get())};
    while (at.next(Comm::ObjectIsType<Lumadex::LogicalNode>(), throw_off))
        if (dynamic_cast<Lumadex::VisualizerNode const*>(at.operator->())) {
            visualizer = at;
            break;
        }
    // Null when the show has no visualiser node, and then each output keeps the default device
    // made in the loop.
    auto const* seen = dynamic_cast<Lumadex::OutputBox const*>(visualizer.get());
    unsigned int const count = box->GetOutputCount(VirtualDevice::DMX);
    for (unsigned int i = 0; i < count; ++i) {
        VirtualDevice::Id const v(VirtualDevice::DMX, static_cast<VirtualDevice::Index>(i));
        // Processors take blocks of sixteen universes, counted from user number 1: output 5 of
        // processor 3 is (3 - 1) * 16 + 5 = 37. The blocks stay apart as long as no processor has
        // more than sixteen outputs.
        auto const u = static_cast<std::uint16_t>((box->userId.userNum - 1) * 16 + i);
        PhysicalDevice::Id device(PhysicalDevice::DmxVisualizer, 0, 0, 0, static_cast<PhysicalDevice::Index>(i));
        if (seen) {
            Lumadex::DeviceIdMap const& map = seen->GetDeviceIdMap();
            // The order of choice is a device mapped to this very universe, then the visualiser's
            // first DmxVisualizer device with its universe changed, then the default above.
            PhysicalDevice::IdList const mapped = map.GetPhysicalIdList(VirtualDevice::Id(VirtualDevice::DMX, u));
            PhysicalDevice::IdList const any = map.Find(PhysicalDevice::DmxVisualizer);
            if (!mapped.empty()) {
                device = mapped.front();
            } else if (!any.empty()) {
                // Works on a copy, so the address in the map keeps its own universe. The universe
                // is set as one byte: 37 stays 37.
                PhysicalDevice::VisualizerNetId net(any.front());
                net.SetUniverse(static_cast<unsigned char>(u));
                device = net;
            }
        }
        PhysicalDevice::IdList devices{device};
        if (inputs)
            for (PhysicalDevice::Id const& input :
                 box->GetDeviceIdMap().GetPhysicalIdList(v, PhysicalDevice::DmxArtNetInput))
                devices.push_back(input);
        auto const found = table.find(v);
        if (found != table.end()) {
            OS_LOG(VirtualEngineManagerLogContext(), Os::Log::Debug, "Syncing virtual engine " << v);
            found->second->Sync(devices);
            continue;
        }
        OS_LOG(VirtualEngineManagerLogContext(), Os::Log::Debug, "Creating virtual engine " << v);
        std::unique_ptr<VirtualEngine> engine = MakeEngine(processor, v);
        if (!engine)
            continue;
        engine->Sync(devices);
        auto const pInsert = table.emplace(v, std::move(engine));
        Trap(pInsert.second == false);
    }
}

void VirtualEngineManager::ShutdownEngines()
{
    Os::Key const hold(m_lock);
    OS_LOG(VirtualEngineManagerLogContext(), Os::Log::Debug, "Shutting down all node engines");
    // Drops the node keys too, unlike the overload below, so no node is mapped afterwards and a
    // change of mode has nothing to rebuild.
    m_engines.clear();
}

void VirtualEngineManager::ShutdownEngines(std::uint32_t node)
{
    Os::Key const hold(m_lock);
    OS_LOG(VirtualEngineManagerLogContext(), Os::Log::Debug, "Shutting down engines for node ID " << node);
    // The index operator adds an empty table for a node not seen before, so the node is mapped
    // after this call either way.
    m_engines[node].clear();
}

bool VirtualEngineManager::GetVisualizerMode() const
{
    Os::Key const hold(m_lock);
    return m_visualizerMode;
}

void VirtualEngineManager::SetVisualizerMode(bool on)
{
    Os::Key const hold(m_lock);
    if (on == m_visualizerMode)
        return;
    // Set before the loop below, because Sync reads it to choose the path.
    m_visualizerMode = on;
    // The node ids are saved first because Sync can add tables for other processors. Run inside
    // the walk over the map, it could build a table that the walk then reaches and clears.
    // Emptying the tables makes Sync create new engines instead of keeping those of the old mode.
    std::vector<std::uint32_t> nodes;
    for (auto& [node, table] : m_engines) {
        table.clear();
        nodes.push_back(node);
    }
    for (std::uint32_t node : nodes)
        Sync(node);
}

VirtualEngine* VirtualEngineManager::GetEngine(std::uint32_t node, VirtualDevice::Id const& id)
{
    Os::Key const hold(m_lock);
    // Uses find and not the index operator, so asking about an unknown node does not map it.
    auto const table = m_engines.find(node);
    if (table != m_engines.end()) {
        auto const found = table->second.find(id);
        if (found != table->second.end()) {
            OS_LOG(VirtualEngineManagerLogContext(), Os::Log::Debug,
                   "Retrieving virtual engine " << id << " of node ID " << node);
            return found->second.get();
        }
    }
    OS_LOG(VirtualEngineManagerLogContext(), Os::Log::Debug,
           "No virtual engine found for virtual ID " << id << " of node ID " << node);
    return nullptr;
}

bool VirtualEngineManager::WithEngine(std::uint32_t node, VirtualDevice::Id const& id,
                                      std::function<void(VirtualEngine&)> const& use)
{
    Os::Key const hold(m_lock);
    VirtualEngine* const engine = GetEngine(node, id);
    if (!engine)
        return false;
    // Runs with the lock held, so `use` may call the manager again on this thread, but a slow one
    // holds up Refresh and Transmit. It must not remove the engine it was given.
    use(*engine);
    return true;
}

void VirtualEngineManager::RefreshHighlights(std::uint32_t node, std::uint16_t device)
{
    Os::Key const hold(m_lock);
    // An output without an engine is passed over.
    if (VirtualEngine* const engine = GetEngine(node, device))
        engine->RefreshHighlights();
}

bool VirtualEngineManager::IsNodeMapped(std::uint32_t node) const
{
    Os::Key const hold(m_lock);
    return m_engines.count(node) != 0;
}

bool VirtualEngineManager::MatchRecord(Lumadex::PatchRecord const& record) const
{
    Os::Key const hold(m_lock);
    for (auto const& [node, table] : m_engines)
        for (auto const& [id, engine] : table)
            if (engine->MatchRecord(record))
                return true;
    return false;
}

void VirtualEngineManager::Insert(std::uint32_t node, std::unique_ptr<VirtualEngine> engine)
{
    Os::Key const hold(m_lock);
    // The engine must not be null, as its id is read here. Replacing an entry destroys the old
    // engine, and with it the target of any pointer GetEngine gave out for that id.
    VirtualDevice::Id const id = engine->Id();
    m_engines[node][id] = std::move(engine);
}

void VirtualEngineManager::Refresh()
{
    // Held for the whole pass, so a Sync on another thread waits until every engine is done and
    // cannot remove one in mid-walk.
    Os::Key const hold(m_lock);
    for (auto const& [node, table] : m_engines)
        for (auto const& [id, engine] : table) {
            OS_LOG(RefreshLogContext(), Os::Log::Debug, "Refreshing virtual engine " << id);
            engine->Refresh();
        }
}

void VirtualEngineManager::Transmit()
{
    Os::Key const hold(m_lock);
    for (auto const& [node, table] : m_engines)
        for (auto const& [id, engine] : table) {
            OS_LOG(TransmitLogContext(), Os::Log::Debug, "Transmitting virtual engine " << id);
            engine->Transmit();
        }
    // Called once after all engines and still under the lock, so no other thread can remove an
    // engine between its Transmit and the flush.
    if (TransmitFlush const flush = g_flush.load(std::memory_order_acquire))
        flush();
}

bool VirtualEngineManager::GetLocalDmxState(std::uint32_t node, VirtualDevice::Index output, Dmx::Universe& state) const
{
    Os::Key const hold(m_lock);
    auto const table = m_engines.find(node);
    if (table == m_engines.end()) {
        OS_LOG(DmxFeedbackLogContext(), Os::Log::Error, "Logical node ID " << node << " not found");
        return false;
    }
    // A matching engine that has no universe to give does not end the search; if no other serves
    // the output, the query fails with the error below.
    for (auto const& [id, engine] : table->second)
        if (id.GetType() == VirtualDevice::DMX && id.GetIndex() == output && engine->GetDmxState(state)) {
            OS_LOG(DmxFeedbackLogContext(), Os::Log::Debug, "Dmx feedback for virtual engine " << id << ": " << state);
            return true;
        }
    OS_LOG(DmxFeedbackLogContext(), Os::Log::Error,
           "DMX engine not found for output ID " << output << " on logical node ID " << node);
    return false;
}

Os::Log::Context const& VirtualEngineManagerLogContext()
{
    static Os::Log::Context const context("VirtualEngineManager", PBLogContext(), Os::Log::AllButDebug);
    return context;
}

} // namespace pb
