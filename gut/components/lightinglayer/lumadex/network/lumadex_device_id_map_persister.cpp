/*
 * Writes the node's device-id map to a file when its logical node changes and reads it back on
 * request. Initialize finds the current show's node array, works out the file path and connects
 * the array's change signal to the slot. The connection is direct, so the slot, with its file
 * write, runs in the thread that emits the signal. One lock guards the file, the connection state
 * and the dirty flag; GetIdMap takes it and then calls Initialize, which takes it again, so the
 * lock has to allow re-entry.
 */
#include "lightinglayer/lumadex/network/lumadex_device_id_map_persister.h"

#include "lightinglayer/lumadex/library/lumadex_node_data.h"
#include "lightinglayer/lumadex/library/lumadex_output_box.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "system/application/gutapplication.h"
#include "system/comm/database/comm_object_monitor.h"
#include "system/os/oslock.h"
#include "system/os/ospath.h"
#include "system/qorlib/globals.h"

#include <string>

namespace Lumadex {

namespace {

Os::Log::Context const& PersisterLogContext()
{
    static Os::Log::Context const context("DeviceIdMapPersister", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

using NodeChange = Comm::ObjectMonitor<LogicalNode>::ChangeSignal;

// A map is read whatever archive id its file carries.
constexpr Comm::archive_id AnyArchive = 0xFFFFFFFF;

// The file of this application and instance in its persistent directory.
qor::gstring MapPath(unsigned int instance)
{
    GutApplication const* application = GutApplication::Get();
    qor::gstring const name = application->GetName() + L"_%1_device_id_map.z3";
    qor::gstring path = Os::make_path(application->GetPersistentDirectory().c_str(), name.c_str());
    std::wstring const number = std::to_wstring(instance);
    // Goes on searching after the inserted number, so the loop ends once the path is passed.
    // Instance 2 turns the name's ending into _2_device_id_map.z3.
    for (std::size_t at = path.find(L"%1"); at != qor::gstring::npos; at = path.find(L"%1", at + number.size()))
        path.replace(at, 2, number);
    return path;
}

} // namespace

DeviceIdMapPersister::DeviceIdMapPersister() : m_file(qor::gstring())
{
    // Builds the log context before this object is complete. Local statics are destroyed in
    // reverse order, so the context outlives the persister.
    PersisterLogContext();
}

DeviceIdMapPersister& DeviceIdMapPersister::Get()
{
    static DeviceIdMapPersister persister;
    return persister;
}

bool DeviceIdMapPersister::Initialize()
{
    Os::Key const hold(m_lock);
    Os::Log::Context const& log = PersisterLogContext();
    qor::counted_ref<LogicalNodeArray> const array = LogicalNodeArray::GetArray();
    if (!array) {
        OS_LOG(log, Os::Log::Error, "Logical node array not found");
        return false;
    }
    // m_array turns null when its array is destroyed, so a closed show's array never matches here
    // and the new one gets connected.
    if (m_initialized && m_array.data() == array.get())
        return true;
    if (!Node::constantData) {
        OS_LOG(log, Os::Log::Error, "Node constant data not set");
        return false;
    }
    // Without this, changes in a previous array that is still alive would go on writing to the
    // file.
    if (m_array)
        QObject::disconnect(m_array.data(), nullptr, this, nullptr);
    m_file = Comm::ObjectFile(MapPath(Node::constantData->GetAppInstance()));
    // By signature, as the node program connects its own receivers.
    Verify(connect(array.get(), SIGNAL(txChangeAsTemplate(const Gut::Signal&)), this,
                   SLOT(rxLogicalNodeChange(const Gut::Signal&)), Qt::DirectConnection));
    m_array = array.get();
    m_initialized = true;
    return true;
}

Comm::ObjectRef<DeviceIdMap> DeviceIdMapPersister::GetIdMap()
{
    Os::Key const hold(m_lock);
    // Run on every read, so a caller need not initialise first and a changed show is picked up
    // here too.
    if (!Initialize())
        return {};
    bool badSkip = false;
    return Comm::ObjectRef<DeviceIdMap>(
        Comm::ObjectFile::ReadObject(m_file.GetPath(), nullptr, false, AnyArchive, throw_off, badSkip).get());
}

qor::gstring DeviceIdMapPersister::GetPath() const
{
    Os::Key const hold(m_lock);
    return m_file.GetPath();
}

void DeviceIdMapPersister::rxLogicalNodeChange(Gut::Signal const& signal)
{
    Os::Log::Context const& log = PersisterLogContext();
    auto const* change = dynamic_cast<NodeChange const*>(&signal);
    // The slot takes the general signal type because it is connected by signature; only a
    // logical-node change is expected.
    Trap(!change);
    auto const* after = dynamic_cast<OutputBox const*>(change->after.get());
    if (!after) {
        OS_LOG(log, Os::Log::Debug, "New OutputBox object is null");
        return;
    }
    // Null when there was no earlier node or it was not an OutputBox; the map is then written
    // without a comparison.
    auto const* before = dynamic_cast<OutputBox const*>(change->before.get());
    Comm::ObjectRef<DeviceIdMap> const copy(new DeviceIdMap(after->GetDeviceIdMap()));
    Os::Key const hold(m_lock);
    // The dirty flag overrides the comparison. If writing map B failed and the next change leaves
    // the map at B, before and after are equal, yet the file still lacks B.
    if (!m_dirty && before && before->GetDeviceIdMap() == after->GetDeviceIdMap())
        return;
    OS_LOG(log, Os::Log::Debug, "Persisting device ID map: " << *copy);
    m_dirty = !Comm::ObjectFile::WriteObject(Comm::ObjectRef<Comm::Object>(copy.get()), m_file.GetPath(), nullptr,
                                             false, Comm::ObjectFile::GetCurrentFileVersion(), throw_off, true);
    if (m_dirty)
        OS_LOG(log, Os::Log::Error, "Device ID map not written to " << m_file.GetPath().c_str());
}

} // namespace Lumadex
