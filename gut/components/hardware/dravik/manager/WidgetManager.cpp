/*
 * Keeps a map of open device nodes by path and two multimaps of callback registrations, one by
 * class key and one by node path. A rescan compares the node map with the device directory, opens
 * and closes nodes to match, and tells the callbacks of the differences. Dispatch copies the
 * matching registrations out under a lock and calls them after releasing it. Each call must first
 * pass the registration's gate, which a removal closes after erasing the entry. Where locks nest,
 * the order is node map, class callbacks, device callbacks.
 */
#include "hardware/dravik/manager/WidgetManager.h"

#include "hardware/dravik/device/CallbackGate.h"
#include "hardware/dravik/device/DravikLog.h"
#include "hardware/dravik/device/WidgetClasses.h"
#include "hardware/dravik/devicechange/DeviceChange.h"
#include "hardware/dravik/manager/WidgetReader.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/thread_safety.h"

#include <vector>

namespace Hardware {

// Shared between a callback map and any dispatch that has copied it out, so the gate outlives the
// erased map entry. The data is const and can therefore be read without a lock.
struct WidgetManager::Registration {
    explicit Registration(WidgetCallbackData const& d) : data(d) {}
    WidgetCallbackData const data;
    CallbackGate gate;
};

// The scan loop stops at the null and does not look at the array's length, so a new key goes
// before the null and the size in the header grows with it.
void const* const WidgetManager::s_widgetClasses[20] = {
    &GUID_DEVINTERFACE_QVXUMEED,
    &GUID_DEVINTERFACE_QVXUMLTCD,
    &GUID_DEVINTERFACE_QVXUMDMXD,
    &GUID_DEVINTERFACE_QVXUMPROGRAMMERWING,
    &GUID_DEVINTERFACE_QVXUMPLAYBACKWING,
    &GUID_DEVINTERFACE_QVXUMEXPANSIONWING,
    &GUID_DEVINTERFACE_QVXUMTOUCHD,
    &GUID_DEVINTERFACE_QVXUMRX5FPD,
    &GUID_DEVINTERFACE_QVXUMZNEXTPROGRAMWING,
    &GUID_DEVINTERFACE_QVXUMZNEXTPLAYBACKWING,
    &GUID_DEVINTERFACE_QVXUMZUB4TOUCHD,
    &GUID_DEVINTERFACE_QVXUMTBALLD,
    &GUID_DEVINTERFACE_QVXUMZNEXT_EXTERNAL_PLAYBACKWING,
    &GUID_DEVINTERFACE_QVXUMZNEXT_EXTERNAL_MIRRIN,
    &GUID_DEVINTERFACE_QVXUMZNEXT_VELDEN,
    &GUID_DEVINTERFACE_QVXUMZNEXT_FENNICK,
    &GUID_DEVINTERFACE_QVXUMZNEXT_QUENBY,
    &GUID_DEVINTERFACE_QVXUMZNEXT_TOBBLE,
    &GUID_DEVINTERFACE_QVXUMZNEXT_TAMSEL,
    nullptr,
};

// Keyed by path. An entry whose Open fails is taken out again before the rescan releases the lock,
// so other threads do not meet it.
std::map<qor::string<wchar_t>, WidgetMapData> WidgetManager::s_widgetMap;
Os::RwLock WidgetManager::s_widgetMapLock(10);
// The key is the address of the GUID object, not its contents, so a caller must pass the same
// object that the class table lists. A multimap keeps equal keys in insertion order, which gives
// the calls their registration order.
std::multimap<void const*, WidgetManager::RegistrationRef> WidgetManager::s_widgetClassCallbackMap;
Os::RwLock WidgetManager::s_widgetClassCallbackMapLock(10);
std::multimap<qor::string<wchar_t>, WidgetManager::RegistrationRef> WidgetManager::s_widgetDeviceCallbackMap;
Os::RwLock WidgetManager::s_widgetDeviceCallbackMapLock(10);
std::atomic<bool> WidgetManager::s_init{false};

namespace {

#define MANAGER_LOG(severity, message) OS_LOG(ManagerLogContext(), severity, message)

// Keeps a start and a stop, or two first uses on different threads, apart.
// Taken before every other lock of the manager and the device watch.
qor::checked_mutex s_startLock;

// A registration that holds a reader function yields null from get_if and does not match. The
// event is not compared here, so a caller to whom it matters tests it as well.
bool IsFor(WidgetCallbackData const& data, WidgetEventCallback callback, void* context)
{
    auto const* stored = std::get_if<WidgetEventCallback>(&data.m_callback);
    return stored && *stored == callback && data.m_context == context;
}

bool IsReader(WidgetCallbackData const& data, WidgetReaderFunction reader, void* context)
{
    auto const* stored = std::get_if<WidgetReaderFunction>(&data.m_callback);
    return data.m_event == WidgetRead && stored && *stored == reader && data.m_context == context;
}

// A registration for WidgetFailed is not told of WidgetRemoved, while one for WidgetAll is told of
// both. Reader registrations are excluded by type, since the dispatchers fetch the function with
// std::get, which throws on the wrong alternative.
bool TellsOf(WidgetCallbackData const& data, WidgetEvent event)
{
    return std::holds_alternative<WidgetEventCallback>(data.m_callback) &&
           (data.m_event == event || data.m_event == WidgetAll);
}

// The registrations one read is delivered to. Each thread keeps its lists
// from read to read (one per nesting depth, should a callback dispatch a
// read itself), so a steady stream of reads allocates nothing.
template <class Ref>
class ReadDelivery {
public:
    // The outermost delivery on a thread takes list 0 and raises the depth to 1, so a read
    // dispatched from inside its callbacks takes list 1. The lists are held by pointer because
    // adding one may move the outer vector's elements while an outer delivery is still iterating
    // over its own list.
    ReadDelivery()
    {
        if (t_depth == t_lists.size())
            t_lists.push_back(std::make_unique<std::vector<Ref>>());
        m_list = t_lists[t_depth++].get();
        m_list->clear();
    }
    // Clearing drops the references, so an idle thread does not keep removed registrations alive,
    // but the capacity stays for the next read. Lowering the depth relies on deliveries ending in
    // reverse order of their start, as locals do.
    ~ReadDelivery()
    {
        m_list->clear();
        --t_depth;
    }
    // A copy would lower the depth a second time.
    ReadDelivery(ReadDelivery const&) = delete;
    ReadDelivery& operator=(ReadDelivery const&) = delete;

    std::vector<Ref>& List() { return *m_list; }

private:
    static thread_local std::vector<std::unique_ptr<std::vector<Ref>>> t_lists;
    static thread_local std::size_t t_depth;
    std::vector<Ref>* m_list;
};

template <class Ref>
thread_local std::vector<std::unique_ptr<std::vector<Ref>>> ReadDelivery<Ref>::t_lists;
template <class Ref>
thread_local std::size_t ReadDelivery<Ref>::t_depth = 0;

} // namespace

// The first test spares later calls the lock. The second catches a thread that waited at the lock
// while another one did the start.
void WidgetManager::Init()
{
    if (s_init.load())
        return;
    qor::checked_lock const hold(s_startLock);
    if (s_init.load())
        return;
    MANAGER_LOG(Os::Log::Debug, "Initializing Widget Manager");
    // The watch first: a node that shows up during the first scan is then
    // seen by a later one instead of being missed until the next change.
    RegisterDeviceChange(&WidgetManager::EventDeviceChange);
    EventDeviceChange();
    // Set last, so that a thread which skips the lock on seeing true finds the first scan
    // finished.
    s_init.store(true);
}

// Shuts down from the source of events inwards: the watch, then the callbacks, then the readers
// and nodes. Each map is swapped into a local under its lock and worked on after the release,
// because closing a gate waits for a call under way, and that call may itself want the lock.
void WidgetManager::Cleanup()
{
    qor::checked_lock const hold(s_startLock);
    if (!s_init.load())
        return;
    MANAGER_LOG(Os::Log::Debug, "Cleanup Widget Manager");
    // Before any lock of the manager: the watch's last rescan runs to its
    // end on the watch thread while this waits for that thread.
    DeviceChangeCleanup();

    std::multimap<void const*, RegistrationRef> classCallbacks;
    {
        Os::WriteKey key(s_widgetClassCallbackMapLock);
        classCallbacks.swap(s_widgetClassCallbackMap);
    }
    for (auto& entry : classCallbacks)
        entry.second->gate.Close();
    std::multimap<qor::string<wchar_t>, RegistrationRef> deviceCallbacks;
    {
        Os::WriteKey key(s_widgetDeviceCallbackMapLock);
        deviceCallbacks.swap(s_widgetDeviceCallbackMap);
    }
    for (auto& entry : deviceCallbacks)
        entry.second->gate.Close();

    std::map<qor::string<wchar_t>, WidgetMapData> nodes;
    {
        Os::WriteKey key(s_widgetMapLock);
        nodes.swap(s_widgetMap);
    }
    // Every reader is joined before the nodes are closed.
    WidgetMapData::Cleanup();
    for (auto& entry : nodes)
        entry.second.Close();
    s_init.store(false);
}

std::set<WidgetMapData> WidgetManager::GetClassMapData(void const* classKey)
{
    // Comes before the read key, since the first scan takes the same lock for writing.
    Init();
    std::set<WidgetMapData> nodes;
    Os::ReadKey key(s_widgetMapLock);
    for (auto const& entry : s_widgetMap)
        if (entry.second.GetClassKey() == classKey)
            nodes.insert(entry.second);
    return nodes;
}

// Looks at the path alone, so a stale copy of a node that was unplugged and came back under the
// same path still answers true. IsCurrent tells the two apart.
bool WidgetManager::IsOpen(WidgetMapData const& node)
{
    Os::ReadKey key(s_widgetMapLock);
    auto const found = s_widgetMap.find(node.GetPath());
    return found != s_widgetMap.end() && found->second.GetHandle() != -1;
}

// After a replug the path can be the same while the descriptor is a new one. An old copy then
// finds an entry but does not share its descriptor, and the answer is false.
bool WidgetManager::IsCurrent(WidgetMapData const& node)
{
    auto const found = s_widgetMap.find(node.GetPath());
    return found != s_widgetMap.end() && found->second.SharesDescriptor(node);
}

void WidgetManager::RegisterClassCallback(void const* classKey, WidgetEventCallback callback, void* context)
{
    Init();
    auto registration = std::make_shared<Registration>(WidgetCallbackData{context, WidgetAll, callback});
    Os::WriteKey key(s_widgetClassCallbackMapLock);
    s_widgetClassCallbackMap.emplace(classKey, std::move(registration));
}

std::set<WidgetMapData> WidgetManager::RegisterClassCallbackWithNodes(void const* classKey,
                                                                      WidgetEventCallback callback, void* context)
{
    Init();
    auto registration = std::make_shared<Registration>(WidgetCallbackData{context, WidgetAll, callback});
    std::set<WidgetMapData> nodes;
    // Under the map lock, which a rescan holds from its scan to the choice of
    // callbacks to tell, so that no rescan falls between listing and registering.
    Os::ReadKey mapKey(s_widgetMapLock);
    for (auto const& entry : s_widgetMap)
        if (entry.second.GetClassKey() == classKey)
            nodes.insert(entry.second);
    Os::WriteKey key(s_widgetClassCallbackMapLock);
    s_widgetClassCallbackMap.emplace(classKey, std::move(registration));
    return nodes;
}

// A pair registered twice needs two removals. The reference is moved out before the erase so that
// the gate can be closed after the lock is released: Close waits for a running call, which may be
// registering or removing callbacks itself.
void WidgetManager::RemoveClassCallback(void const* classKey, WidgetEventCallback callback, void* context)
{
    RegistrationRef removed;
    {
        Os::WriteKey key(s_widgetClassCallbackMapLock);
        auto const range = s_widgetClassCallbackMap.equal_range(classKey);
        for (auto it = range.first; it != range.second; ++it) {
            if (IsFor(it->second->data, callback, context)) {
                removed = std::move(it->second);
                s_widgetClassCallbackMap.erase(it);
                // Needed for more than stopping at the first match, as the erased iterator cannot
                // be advanced.
                break;
            }
        }
    }
    if (removed)
        removed->gate.Close();
}

void WidgetManager::RegisterDeviceCallback(WidgetMapData const& node, WidgetEvent event, WidgetEventCallback callback,
                                           void* context)
{
    Init();
    // Under the map lock, so that a rescan cannot remove the node between
    // the test and the registration and leave it untold.
    Os::ReadKey mapKey(s_widgetMapLock);
    // The handle test turns away a node that was never opened, the second test a copy whose node
    // has since gone or been replaced. Either way nothing is registered and the caller learns of
    // it from the log alone.
    if (node.GetHandle() == -1 || !IsCurrent(node)) {
        MANAGER_LOG(Os::Log::Warning, "Device not open in call to RegisterDeviceCallback( )");
        return;
    }
    auto registration = std::make_shared<Registration>(WidgetCallbackData{context, event, callback});
    Os::WriteKey key(s_widgetDeviceCallbackMapLock);
    s_widgetDeviceCallbackMap.emplace(node.GetPath(), std::move(registration));
}

// The event must equal the registered one: a callback registered for WidgetAll is not removed by a
// call that names WidgetFailed. Matches are gathered first and their gates closed after the lock
// is released, for the same reason as in RemoveClassCallback.
void WidgetManager::RemoveDeviceCallback(WidgetMapData const& node, WidgetEvent event, WidgetEventCallback callback,
                                         void* context)
{
    std::vector<RegistrationRef> removed;
    {
        Os::WriteKey key(s_widgetDeviceCallbackMapLock);
        auto range = s_widgetDeviceCallbackMap.equal_range(node.GetPath());
        for (auto it = range.first; it != range.second;) {
            WidgetCallbackData const& data = it->second->data;
            if (data.m_event == event && IsFor(data, callback, context)) {
                removed.push_back(std::move(it->second));
                it = s_widgetDeviceCallbackMap.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& registration : removed)
        registration->gate.Close();
}

void WidgetManager::RegisterReaderCallback(WidgetMapData const& node, WidgetReaderFunction reader, void* context)
{
    Init();
    {
        // The registration comes before the reader starts, so that no report
        // read in between is lost; both under the map lock, so that the node
        // is still the open one, and under the callback lock, so that a
        // removal cannot stop the reader in between.
        Os::ReadKey mapKey(s_widgetMapLock);
        if (node.GetHandle() == -1 || !IsCurrent(node)) {
            MANAGER_LOG(Os::Log::Warning, "Device not open in call to RegisterReaderCallback( )");
            return;
        }
        auto registration = std::make_shared<Registration>(WidgetCallbackData{context, WidgetRead, reader});
        Os::WriteKey key(s_widgetDeviceCallbackMapLock);
        s_widgetDeviceCallbackMap.emplace(node.GetPath(), std::move(registration));
        // The find cannot miss, because IsCurrent has just found the entry and the map lock has
        // been held since.
        s_widgetMap.find(node.GetPath())->second.StartReader();
    }
    // Passes no reader of its own and serves to join those kept from earlier removals made on a
    // reader's own thread. It stands outside the block because joining waits for callbacks, which
    // may need the locks held there.
    WidgetReader::Retire(nullptr);
}

// Takes no map lock and does not ask whether the node is still current, so a reader can also be
// removed with a copy of a node that has gone.
void WidgetManager::RemoveReaderCallback(WidgetMapData const& node, WidgetReaderFunction reader, void* context)
{
    MANAGER_LOG(Os::Log::Debug, "RemoveReaderCallback( )");
    std::vector<RegistrationRef> removed;
    std::unique_ptr<WidgetReader> stopped;
    {
        Os::WriteKey key(s_widgetDeviceCallbackMapLock);
        auto range = s_widgetDeviceCallbackMap.equal_range(node.GetPath());
        for (auto it = range.first; it != range.second;) {
            if (IsReader(it->second->data, reader, context)) {
                removed.push_back(std::move(it->second));
                it = s_widgetDeviceCallbackMap.erase(it);
            } else {
                ++it;
            }
        }
        // Decided under the lock: a registration that comes meanwhile finds
        // either the reader still running or no reader and starts one.
        if (s_widgetDeviceCallbackMap.count(node.GetPath()) == 0)
            stopped = WidgetMapData::TakeReader(node.GetPath());
    }
    for (auto& registration : removed)
        registration->gate.Close();
    // Done after the lock is released: the reader may be in EventDeviceRead, waiting for that very
    // lock, and joining it from inside would never end.
    WidgetReader::Retire(std::move(stopped));
}

// Works in three phases: under the map lock it updates the map and notes whom to tell, then
// without locks it ends the readers and closes the nodes, and last it calls the callbacks. With A
// and B in the map and B and C in the directory, C is opened and told as added, A is taken out,
// closed and told as removed, and B is left alone.
void WidgetManager::EventDeviceChange()
{
    // Holds its own node, since the map entry may be gone by the time the callback runs.
    struct Notice {
        RegistrationRef registration;
        WidgetMapData node;
    };
    std::vector<Notice> added, classRemoved, deviceRemoved;
    std::vector<WidgetMapData> removedNodes;
    std::vector<std::unique_ptr<WidgetReader>> stopped;
    {
        Os::WriteKey mapKey(s_widgetMapLock);
        MANAGER_LOG(Os::Log::Debug, "Enter widget map size: " << static_cast<unsigned long>(s_widgetMap.size()));

        std::map<qor::string<wchar_t>, WidgetMapData> found;
        for (void const* const* classKey = s_widgetClasses; *classKey; ++classKey)
            FindClassWidgets(*classKey, found);

        {
            Os::ReadKey classKey(s_widgetClassCallbackMapLock);
            for (auto const& candidate : found) {
                if (s_widgetMap.count(candidate.first))
                    continue;
                auto const pInsert = s_widgetMap.emplace(candidate.first, candidate.second);
                Trap( ! pInsert.second );
                WidgetMapData& entry = pInsert.first->second;
                // Opened inside the map and before the notices are built, so that they are made
                // from a node that is already open.
                if (entry.Open() == -1) {
                    // Tried again at the next change of the directory.
                    MANAGER_LOG(Os::Log::Debug, "Cannot open widget: path " << entry.GetPath().c_str());
                    // Left in the map, the path would be skipped by the count test at the next
                    // scan and not be opened again.
                    s_widgetMap.erase(pInsert.first);
                    continue;
                }
                auto const range = s_widgetClassCallbackMap.equal_range(entry.GetClassKey());
                for (auto it = range.first; it != range.second; ++it)
                    added.push_back({it->second, entry});
                MANAGER_LOG(Os::Log::Information, "Inserting widget: path " << entry.GetPath().c_str());
            }
        }
        {
            Os::ReadKey classKey(s_widgetClassCallbackMapLock);
            Os::ReadKey deviceKey(s_widgetDeviceCallbackMapLock);
            // The nodes added above are walked too, but they are in the found list and so pass as
            // present.
            for (auto const& entry : s_widgetMap) {
                if (found.count(entry.first))
                    continue;
                auto const classRange = s_widgetClassCallbackMap.equal_range(entry.second.GetClassKey());
                for (auto it = classRange.first; it != classRange.second; ++it)
                    classRemoved.push_back({it->second, entry.second});
                auto const deviceRange = s_widgetDeviceCallbackMap.equal_range(entry.first);
                for (auto it = deviceRange.first; it != deviceRange.second; ++it)
                    if (TellsOf(it->second->data, WidgetRemoved))
                        deviceRemoved.push_back({it->second, entry.second});
                // Gathered here and erased in a loop of its own, because erasing the current entry
                // would break the iteration.
                removedNodes.push_back(entry.second);
                MANAGER_LOG(Os::Log::Warning, "Removing widget: path " << entry.first.c_str());
            }
        }
        // The readers leave with their nodes, so that no later scan that
        // finds the path again can lose its new reader to this removal.
        for (WidgetMapData const& node : removedNodes) {
            s_widgetMap.erase(node.GetPath());
            stopped.push_back(WidgetMapData::TakeReader(node.GetPath()));
        }
    }

    // With no lock held: joining a reader waits for its callbacks, which may
    // ask the manager for its lists. Each reader ends before its node closes.
    for (std::unique_ptr<WidgetReader>& reader : stopped)
        WidgetReader::Retire(std::move(reader));
    for (WidgetMapData& node : removedNodes)
        node.Close();

    // The gate is tried at the moment of the call, so a callback removed since the notices were
    // gathered is skipped, even if an earlier callback of this same delivery removed it. The
    // std::get cannot fail: class registrations are made with event callbacks, and device ones
    // have passed TellsOf.
    auto deliver = [](std::vector<Notice>& notices, WidgetEvent event) {
        for (Notice& notice : notices)
            if (GatePass pass{notice.registration->gate})
                std::get<WidgetEventCallback>(notice.registration->data.m_callback)(
                    notice.node, event, notice.registration->data.m_context);
    };
    deliver(added, WidgetAdded);
    deliver(classRemoved, WidgetRemoved);
    deliver(deviceRemoved, WidgetRemoved);

    Os::ReadKey mapKey(s_widgetMapLock);
    MANAGER_LOG(Os::Log::Debug, "Exit widget map size: " << static_cast<unsigned long>(s_widgetMap.size()));
}

// Hands one buffer to the readers in turn, in registration order, so what one of them writes into
// it the next one sees. A read with no registration left is dropped without a log line.
void WidgetManager::EventDeviceRead(WidgetMapData const& node, void* buffer, unsigned long length)
{
    ReadDelivery<RegistrationRef> delivery;
    std::vector<RegistrationRef>& readers = delivery.List();
    {
        Os::ReadKey key(s_widgetDeviceCallbackMapLock);
        auto const range = s_widgetDeviceCallbackMap.equal_range(node.GetPath());
        for (auto it = range.first; it != range.second; ++it)
            if (it->second->data.m_event == WidgetRead &&
                std::holds_alternative<WidgetReaderFunction>(it->second->data.m_callback))
                readers.push_back(it->second);
    }
    // Runs without the lock, so a reader may remove itself or others. The list keeps the
    // registrations alive, and a closed gate skips those removed meanwhile.
    for (RegistrationRef const& registration : readers)
        if (GatePass pass{registration->gate})
            std::get<WidgetReaderFunction>(registration->data.m_callback)(node, registration->data.m_context, buffer,
                                                                          length);
}

// Takes the two callback locks one after the other, not nested, and calls nothing until both are
// released. The error is logged even when nobody is registered.
void WidgetManager::EventDeviceFail(WidgetMapData const& node, unsigned long error)
{
    MANAGER_LOG(Os::Log::Error, "Device Fail : path " << node.GetPath().c_str() << " error : " << error);
    std::vector<RegistrationRef> callbacks;
    {
        Os::ReadKey key(s_widgetDeviceCallbackMapLock);
        auto const range = s_widgetDeviceCallbackMap.equal_range(node.GetPath());
        for (auto it = range.first; it != range.second; ++it)
            if (TellsOf(it->second->data, WidgetFailed))
                callbacks.push_back(it->second);
    }
    {
        Os::ReadKey key(s_widgetClassCallbackMapLock);
        auto const range = s_widgetClassCallbackMap.equal_range(node.GetClassKey());
        // Needs no test of the event, since both class registration methods store WidgetAll with
        // an event callback.
        for (auto it = range.first; it != range.second; ++it)
            callbacks.push_back(it->second);
    }
    for (RegistrationRef const& registration : callbacks) {
        if (GatePass pass{registration->gate}) {
            // Each callback gets a copy of its own that lasts until it returns, not the caller's
            // object.
            WidgetMapData const copy(node);
            std::get<WidgetEventCallback>(registration->data.m_callback)(copy, WidgetFailed,
                                                                         registration->data.m_context);
        }
    }
}

// Delivery is synchronous: the readers have returned before this does, so the caller may reuse its
// buffer afterwards, and a reader that wants the data for longer must copy it.
void OnWidgetRead(WidgetMapData const& node, void* buffer, unsigned long length)
{
    WidgetManager::EventDeviceRead(node, buffer, length);
}

// Also synchronous, so the thread that met the error is held up until the failure callbacks have
// returned.
void OnWidgetFail(WidgetMapData const& node, unsigned long error)
{
    WidgetManager::EventDeviceFail(node, error);
}

} // namespace Hardware
