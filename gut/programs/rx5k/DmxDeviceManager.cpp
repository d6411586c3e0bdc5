/*
 * Mirrors the USB DMX interfaces present into two records of the own node: the device list of its
 * physical node and the device-id map of its output box. Initialize first registers for the add
 * and remove signals, which fills the list, and then has InitIdMap build the map over that list.
 * Later signals reach processAdd and processRemove, which edit the list and leave the map and the
 * commit to CommitDevices. A lock guards the following flag and the recorded ids, which the
 * handlers share with Shutdown.
 */
#include "programs/rx5k/DmxDeviceManager.h"

#include "hardware/dravik/device/WidgetClasses.h"
#include "hardware/dravik/dmx/DmxWidget.h"
#include "lightinglayer/lumadex/library/lumadex_node_data.h"
#include "lightinglayer/lumadex/library/lumadex_output_box.h"
#include "lightinglayer/lumadex/library/lumadex_physical_node.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/network/lumadex_device_id_map_persister.h"
#include "lightinglayer/lumadex/network/lumadex_device_id_views.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_physical_node_array.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/net/artnet/artnet_address.h"
#include "system/os/osplatform.h"
#include "task/progress/NullProgress.h"

#include <algorithm>
#include <array>

Os::Log::Context const& DmxDeviceManagerLogContext()
{
    // Built on the first call, so it is ready whenever the first message is logged.
    static Os::Log::Context const context("DmxDeviceManager", Os::Log::All);
    return context;
}

namespace {

// The product ids of the interfaces built into the machines.
constexpr std::array<PhysicalDevice::ProductId, 5> InternalProducts{23, 29, 40, 42, 44};

// The product id alone decides: 42 gives the internal type, 43 the external one. The result
// becomes part of the device id and is what processAdd tests against the supported types.
PhysicalDevice::Type TypeOfProduct(PhysicalDevice::ProductId product)
{
    return std::find(InternalProducts.begin(), InternalProducts.end(), product) != InternalProducts.end()
               ? PhysicalDevice::DmxUsbInternal
               : PhysicalDevice::DmxUsbExternal;
}

// The own DMX processor, writable; empty when the node is none.
Comm::ObjectRef<Lumadex::OutputBox> OwnProcessor()
{
    qor::counted_ref<Lumadex::LogicalNodeArray> const nodes = Lumadex::LogicalNodeArray::GetArray();
    if (!nodes)
        return {};
    Comm::ConstObjectRef<Lumadex::LogicalNode> const node = nodes->GetMyNode();
    return Comm::ObjectRef<Lumadex::OutputBox>(node.get());
}

// A missing array gives an empty reference, just as in OwnProcessor, so callers have only the
// result to test.
Comm::ObjectRef<Lumadex::PhysicalNode> OwnPhysicalNode()
{
    qor::counted_ref<Lumadex::PhysicalNodeArray> const nodes = Lumadex::PhysicalNodeArray::GetArray();
    return nodes ? nodes->GetMyNode() : Comm::ObjectRef<Lumadex::PhysicalNode>();
}

// The port is not compared, so one id stands for the whole interface: an id with port 0 matches
// ports 0 and 1 of a two-port widget.
bool SameInterface(PhysicalDevice::Id const& a, PhysicalDevice::Id const& b)
{
    return a.GetType() == b.GetType() && a.GetVendorId() == b.GetVendorId() && a.GetProductId() == b.GetProductId() &&
           a.GetSerialNumber() == b.GetSerialNumber();
}

} // namespace

DmxDeviceManager::DmxDeviceManager(QObject* parent)
    : QObject(parent), m_signaller(&Hardware::DmxWidget::DmxReader, nullptr)
{
    Os::Platform const platform;
    // Filled here and not changed afterwards, so the handlers read it without further care. It
    // decides which interfaces processAdd lists and whether CreateIdMap adds Art-Net defaults.
    m_supportedTypes = {PhysicalDevice::DmxUsbExternal, PhysicalDevice::DmxVisualizer};
    if (platform.IsInternalDmxWidgetSupported())
        m_supportedTypes.insert(PhysicalDevice::DmxUsbInternal);
    if (platform.IsRigwireSupported())
        m_supportedTypes.insert(
            {PhysicalDevice::DmxArtNetOutput, PhysicalDevice::DmxArtNetInput, PhysicalDevice::DmxAcn});
}

DmxDeviceManager::~DmxDeviceManager()
{
    // The handlers use the members, so the unregistration has to be over before these are
    // destroyed.
    Shutdown();
}

bool DmxDeviceManager::Initialize()
{
    OS_LOG(DmxDeviceManagerLogContext(), Os::Log::Debug, "Initializing DMX device manager");
    // Connecting a second time would run each handler twice for one signal.
    if (m_initialized) {
        OS_LOG(DmxDeviceManagerLogContext(), Os::Log::Information, "DMX device manager already initialized");
        return true;
    }
    // A direct connection runs the handler inside the emission, on the emitting thread. Shutdown
    // depends on this: a queued handler could still be pending after the class callbacks have
    // ended.
    Verify(connect(&m_signaller, &Hardware::WidgetSignaller::widgetAdded, this, &DmxDeviceManager::processAdd,
                   Qt::DirectConnection));
    Verify(connect(&m_signaller, &Hardware::WidgetSignaller::widgetRemoved, this, &DmxDeviceManager::processRemove,
                   Qt::DirectConnection));
    {
        // The flag must be set before the registration, because processAdd drops whatever arrives
        // while it is false. The lock is released again first, since the handlers called during
        // the registration take it on this same thread.
        qor::checked_lock const hold(m_lock);
        m_following = true;
    }
    // The interfaces present are added here, on this thread, before the map is built.
    if (m_signaller.RegisterWidgetClass(&Hardware::GUID_DEVINTERFACE_QVXUMDMXD) && InitIdMap()) {
        m_initialized = true;
        return true;
    }
    // Reached also when the registration worked and only the map failed. The connections and
    // recorded ids are dropped, so a later Initialize starts from the beginning.
    Shutdown();
    return false;
}

void DmxDeviceManager::Shutdown()
{
    OS_LOG(DmxDeviceManagerLogContext(), Os::Log::Debug, "Shutting down DMX device manager");
    m_initialized = false;
    {
        // A handler that holds the lock finishes first; one that is waiting for it then finds the
        // flag false and returns without an edit.
        qor::checked_lock const hold(m_lock);
        m_following = false;
    }
    m_signaller.disconnect(this);
    // Returns once no class callback runs: a handler still at work has finished.
    m_signaller.UnregisterWidgetClass(&Hardware::GUID_DEVINTERFACE_QVXUMDMXD);
    // The ids go last, when no handler can record another one.
    qor::checked_lock const hold(m_lock);
    m_widgetIds.clear();
}

void DmxDeviceManager::processAdd(Hardware::WidgetMapData const& data)
{
    // Held through the commit, so that two handlers cannot interleave their edits of the device
    // list.
    qor::checked_lock const hold(m_lock);
    Comm::Database* const database = Lumadex::Database::Get();
    if (!m_following || !database)
        return;
    Comm::EditSession session(*database);
    Comm::ObjectRef<Lumadex::PhysicalNode> physical = OwnPhysicalNode();
    if (!physical) {
        OS_LOG(DmxDeviceManagerLogContext(), Os::Log::Error, "Physical node not found");
        return;
    }
    Hardware::DmxWidget widget(data);
    std::uint16_t const ports = widget.GetNumberPorts();
    std::uint32_t const serial = widget.SerialNumber();
    std::uint16_t const product = widget.GetProductId();
    std::uint16_t const vendor = widget.GetVendorId();
    // Port 0 here stands for the whole interface; the loop below builds one id for each port.
    PhysicalDevice::Id const id(TypeOfProduct(product), vendor, product, serial, 0);
    // A built-in interface on a platform without support for it ends here, before the list is
    // touched, and leaves no record for processRemove.
    if (!m_supportedTypes.count(id.GetType())) {
        OS_LOG(DmxDeviceManagerLogContext(), Os::Log::Information,
               "DMX output type " << PhysicalDevice::TypeName(id.GetType()) << " is not supported");
        return;
    }
    OS_LOG(DmxDeviceManagerLogContext(), Os::Log::Debug, "Adding DMX output " << id);
    PhysicalDevice::IdList& devices = physical->deviceList;
    for (std::uint16_t port = 0; port < ports; ++port) {
        PhysicalDevice::Id const portId(id.GetType(), vendor, product, serial, port);
        // The list may already name the port. It is then not added twice, but the commit still
        // runs and the interface is still recorded.
        if (std::find(devices.begin(), devices.end(), portId) == devices.end())
            devices.push_back(portId);
    }
    // CreateIdMap assigns outputs by position in this list, so the order must not depend on which
    // interface arrived first.
    devices.sort();
    bool committed = false;
    CommitDevices(session, physical, "Device add commit failure", committed);
    // Recorded only once the list is committed. processRemove does not query the widget; it uses
    // the data just as a key to find this id.
    if (committed)
        m_widgetIds[data] = id;
}

void DmxDeviceManager::processRemove(Hardware::WidgetMapData const& data)
{
    qor::checked_lock const hold(m_lock);
    Comm::Database* const database = Lumadex::Database::Get();
    if (!m_following || !database)
        return;
    Comm::EditSession session(*database);
    Comm::ObjectRef<Lumadex::PhysicalNode> physical = OwnPhysicalNode();
    if (!physical) {
        OS_LOG(DmxDeviceManagerLogContext(), Os::Log::Error, "Physical node not found");
        return;
    }
    // Stays Invalid when the interface was never recorded, for instance because its type is not
    // supported; no USB port in the list matches it then.
    PhysicalDevice::Id id(PhysicalDevice::Invalid, 0, 0, 0, 0);
    auto const recorded = m_widgetIds.find(data);
    if (recorded != m_widgetIds.end()) {
        id = recorded->second;
        m_widgetIds.erase(recorded);
    }
    physical->deviceList.remove_if([&](PhysicalDevice::Id const& listed) { return SameInterface(listed, id); });
    bool committed = false;
    CommitDevices(session, physical, "Device remove commit failure", committed);
}

// Expects the caller to have edited the device list already, since the map is fitted to it here.
// The result stays false on every path but a successful commit, and processAdd records the
// interface by it.
void DmxDeviceManager::CommitDevices(Comm::EditSession& session, Comm::ObjectRef<Lumadex::PhysicalNode> const& physical,
                                     char const* commitFailure, bool& committed)
{
    Comm::ObjectRef<Lumadex::OutputBox> processor = OwnProcessor();
    // The logical node is updated only when there is a processor and Remap returns true. A failure
    // here is logged but does not stop the physical node's update and the commit.
    if (processor && processor->GetDeviceIdMap().Remap(physical->deviceList) &&
        !Lumadex::LogicalNodeArray::GetArray()->UpdateMyNode(Lumadex::LogicalNodeRef(processor.get()), session))
        OS_LOG(DmxDeviceManagerLogContext(), Os::Log::Error, "Logical node update failure");
    // Without this update there is nothing worth committing, so the session is left uncommitted.
    if (!Lumadex::PhysicalNodeArray::GetArray()->UpdateMyNode(physical, session)) {
        OS_LOG(DmxDeviceManagerLogContext(), Os::Log::Error, "Physical node update failure");
        return;
    }
    committed = session.Commit(throw_off, Task::NullProgress);
    if (!committed)
        OS_LOG(DmxDeviceManagerLogContext(), Os::Log::Error, commitFailure);
}

void DmxDeviceManager::MapOrRefuse(Lumadex::DeviceIdMap& map, VirtualDevice::Id const& virtualId,
                                   PhysicalDevice::Id const& physicalId)
{
    if (!map.Map(virtualId, physicalId))
        OS_LOG(DmxDeviceManagerLogContext(), Os::Log::Error,
               "Device mapping refused: " << virtualId << " \u2192 " << physicalId);
}

// Builds the map in a working copy in three steps: the persisted or default entries, then the
// show's network outputs, then a fit to the devices present. The processor's map is replaced only
// at the end, so an early return leaves it as it was.
bool DmxDeviceManager::InitIdMap()
{
    OS_LOG(DmxDeviceManagerLogContext(), Os::Log::Debug, "Initializing device ID map");
    Comm::ObjectRef<Lumadex::PhysicalNode> const physical = OwnPhysicalNode();
    if (!physical) {
        OS_LOG(DmxDeviceManagerLogContext(), Os::Log::Warning, "Physical node not found");
        return false;
    }
    Comm::ObjectRef<Lumadex::OutputBox> processor = OwnProcessor();
    if (!processor) {
        OS_LOG(DmxDeviceManagerLogContext(), Os::Log::Warning, "Logical node not found");
        return false;
    }
    // A copy of the map the processor holds on entry, which serves as the show's settings below.
    Lumadex::DeviceIdMap const show = processor.get()->GetDeviceIdMap();

    // The persisted map entry by entry, so that an entry the map refuses is
    // told and left out rather than kept; its set mark stays.
    Lumadex::DeviceIdMap working;
    if (Comm::ObjectRef<Lumadex::DeviceIdMap> const persisted = Lumadex::DeviceIdMapPersister::Get().GetIdMap()) {
        working = *persisted;
        working.Clear();
        for (VirtualDevice::Pair const& entry : persisted->Entries()) {
            // Creates the output even when its list is empty, so that an output without devices
            // stays in the map.
            working.Create(entry.virtualId);
            for (PhysicalDevice::Id const& id : entry.physicalIdList)
                MapOrRefuse(working, entry.virtualId, id);
        }
    } else {
        OS_LOG(DmxDeviceManagerLogContext(), Os::Log::Debug, "Persisted device map not found, creating");
        // CreateIdMap hands over ownership; the map is copied and then deleted here.
        Lumadex::DeviceIdMap* const created =
            CreateIdMap(processor.get()->GetOutputCount(VirtualDevice::DMX),
                        physical->GetMaxDevices(VirtualDevice::DMX), physical->deviceList);
        working = *created;
        delete created;
    }

    // The show decides the network outputs once it maps any or was set;
    // the node's own file decides the USB ones.
    for (PhysicalDevice::Type const type : {PhysicalDevice::DmxArtNetOutput, PhysicalDevice::DmxArtNetInput,
                                            PhysicalDevice::DmxAcn, PhysicalDevice::DmxVisualizer}) {
        // A show that was set but maps no Art-Net output still passes: the type is unmapped below
        // and nothing is added, so the node ends up without any. A show neither set nor mapping
        // the type leaves the working entries alone.
        if (!show.IsMapped(type) && !show.IsSet())
            continue;
        OS_LOG(DmxDeviceManagerLogContext(), Os::Log::Debug,
               "Updating ID map for DMX output type " << PhysicalDevice::TypeName(type) << " with show settings");
        // Removed first, or the persisted entries of this type would remain beside those of the
        // show.
        working.Unmap(VirtualDevice::DMX, type);
        for (VirtualDevice::Id const& virtualId : show.GetVirtualIdList(VirtualDevice::DMX))
            for (PhysicalDevice::Id const& id : show.GetPhysicalIdList(virtualId, type))
                MapOrRefuse(working, virtualId, id);
    }
    // Comes after all other changes, so that the finished map is fitted to the interfaces listed
    // during the registration.
    working.Remap(physical->deviceList);

    Lumadex::DeviceIdMap& published = processor->GetDeviceIdMap();
    published = working;
    OS_LOG(DmxDeviceManagerLogContext(), Os::Log::Debug, "Publishing device ID map: " << published);
    // Takes no session, unlike the update in CommitDevices. A failure is passed up, and Initialize
    // then shuts down again.
    if (!Lumadex::LogicalNodeArray::GetArray()->UpdateMyNode(Lumadex::LogicalNodeRef(processor.get()))) {
        OS_LOG(DmxDeviceManagerLogContext(), Os::Log::Error, "Logical node commit failure");
        return false;
    }
    return true;
}

Lumadex::DeviceIdMap* DmxDeviceManager::CreateIdMap(unsigned int outputCount, unsigned int maxDevices,
                                                    PhysicalDevice::IdList const& devices) const
{
    auto* map = new Lumadex::DeviceIdMap;
    // Each output gets an entry, also those that no device is mapped to later.
    for (unsigned int i = 0; i < outputCount; ++i)
        map->Create(VirtualDevice::Id(VirtualDevice::DMX, static_cast<VirtualDevice::Index>(i)));

    Os::QorProductType const product = Os::Platform().GetQorProductType();
    // The Quenby consoles keep outputs 0 and 1 for their two built-in ports.
    bool const quenby = product == Os::ProductQuenby4 || product == Os::ProductQuenby4N ||
                        product == Os::ProductQuenby4S || product == Os::ProductQuenby4X;
    // The next position to fill, which also counts the devices walked. On a Quenby with products
    // 42, 44 and 23 listed and a limit of 4, 42 takes output 0, 44 output 1 and 23 output 2. With
    // 23 alone, c jumps from 0 to 2, so outputs 0 and 1 stay free.
    unsigned int c = 0;
    for (PhysicalDevice::Id const& id : devices) {
        unsigned int index = c;
        if (quenby) {
            if (id.GetProductId() == 42)
                index = 0;
            else if (id.GetProductId() == 44)
                index = 1;
            else
                index = c = std::max(c, 2u);
        }
        // A walk that starts past the limit maps nothing beyond it.
        if (c >= maxDevices)
            break;
        VirtualDevice::Id const virtualId(VirtualDevice::DMX, static_cast<VirtualDevice::Index>(index));
        OS_LOG(DmxDeviceManagerLogContext(), Os::Log::Debug, "mapping " << id << " to " << virtualId);
        MapOrRefuse(*map, virtualId, id);
        ++c;
    }

    if (m_supportedTypes.count(PhysicalDevice::DmxArtNetOutput)) {
        OS_LOG(DmxDeviceManagerLogContext(), Os::Log::Debug, "Populating default ArtNet output settings");
        // Without persistent node data the net is 1. With a user number of 3, output 5 gets
        // universe 5 of net 3.
        std::uint16_t const net = Node::persistentData ? static_cast<std::uint16_t>(Node::persistentData->userNum) : 1;
        PhysicalDevice::ArtNetId artNet(PhysicalDevice::DmxArtNetOutput);
        artNet.SetBroadcast(true);
        // These entries are added to the same outputs the USB devices were given above, so one
        // output can hold both kinds. One that the map refuses is logged and the loop goes on.
        for (unsigned int j = 0; j < maxDevices; ++j) {
            artNet.SetUniverseAddress(ArtNet::UniverseAddress(net, static_cast<std::uint16_t>(j)));
            MapOrRefuse(*map, VirtualDevice::Id(VirtualDevice::DMX, static_cast<VirtualDevice::Index>(j)), artNet);
        }
    }
    return map;
}
