#pragma once

#include "hardware/dravik/device/Dravik.h"
#include "hardware/dravik/device/WidgetMapData.h"
#include "system/os/osrwlock.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <variant>

namespace Hardware {

// The kind of a callback registration and of a notification.
enum WidgetEvent : std::int32_t {
    WidgetAdded = 1,   // a node of the class was found and opened
    WidgetRemoved = 2, // the node left the device directory and was closed
    WidgetRead = 3,    // data was read from the node (reader callbacks)
    WidgetFailed = 4,  // a system call on the node failed
    WidgetAll = 5,     // registration for every kind
};

using WidgetEventCallback = void (*)(WidgetMapData const& node, WidgetEvent event, void* context);

// One registration: the context handed back unchanged, what it is for, and
// the function (a reader function only for WidgetRead registrations).
struct WidgetCallbackData {
    void* m_context = nullptr;
    WidgetEvent m_event = WidgetAll;
    std::variant<WidgetEventCallback, WidgetReaderFunction> m_callback;
};

// The process-wide registry of the USB device nodes. It finds the nodes of
// the widget classes in the device directory, opens those that show up and
// closes those that go, runs one reader thread for each node that somebody
// reads, and tells registered callbacks of added, removed, read and failed
// nodes. Callbacks run on the manager's threads (the device-change thread, a
// reader thread, or the thread whose request failed) with no lock of the
// manager held, so they may register and remove callbacks. Once a removal
// returns, the removed callback is not called again, and a call of it under
// way on another thread has ended.
class WidgetManager {
public:
    WidgetManager() = delete;

    // Starts the manager once; the initialising operations call it.
    static void Init();
    // Stops the watch, forgets every callback, stops every reader and closes
    // every node. The next initialising call starts afresh.
    static void Cleanup();
    // Started and not cleaned up since.
    static bool IsRunning() { return s_init.load(); }

    // Initialises; a copy of every open node of the class.
    static std::set<WidgetMapData> GetClassMapData(void const* classKey);
    // The node's path is open.
    static bool IsOpen(WidgetMapData const& node);

    // Initialises; the callback is told of every node of the class added,
    // removed or failed, never of reads. Registrations of one key are called
    // in registration order.
    static void RegisterClassCallback(void const* classKey, WidgetEventCallback callback, void* context);
    // Registers as RegisterClassCallback and answers a copy of every open
    // node of the class, both at one moment: each node is either answered
    // or told to the callback as added later, never both.
    static std::set<WidgetMapData> RegisterClassCallbackWithNodes(void const* classKey, WidgetEventCallback callback,
                                                                  void* context);
    // Removes the first registration under the key with that pair.
    static void RemoveClassCallback(void const* classKey, WidgetEventCallback callback, void* context);

    // Initialises; for an open node only. Registered for WidgetRemoved,
    // WidgetFailed or WidgetAll, the callback is told of that node's removal
    // and failures.
    static void RegisterDeviceCallback(WidgetMapData const& node, WidgetEvent event, WidgetEventCallback callback,
                                       void* context);
    // Removes every registration of the node with that event and pair.
    static void RemoveDeviceCallback(WidgetMapData const& node, WidgetEvent event, WidgetEventCallback callback,
                                     void* context);

    // Initialises; for an open node only. Registers the reader and starts
    // the node's reader thread if it has none.
    static void RegisterReaderCallback(WidgetMapData const& node, WidgetReaderFunction reader, void* context);
    // Removes the node's registrations of that reader and context; the
    // reader thread stops when no registration of any kind is left.
    static void RemoveReaderCallback(WidgetMapData const& node, WidgetReaderFunction reader, void* context);

    // Scans the device directory and reports the differences: every added
    // node, then every removed one, to class callbacks before device callbacks.
    static void EventDeviceChange();
    // The read dispatch, on the reader's thread.
    static void EventDeviceRead(WidgetMapData const& node, void* buffer, unsigned long length);
    // The failure dispatch: device callbacks, then class callbacks. The node
    // stays open until it leaves the device directory.
    static void EventDeviceFail(WidgetMapData const& node, unsigned long error);

    // Adds the nodes of the class present in the device directory (character
    // devices whose names contain the class's stem). A path that another
    // class claimed already is a fatal error.
    static void FindClassWidgets(void const* classKey, std::map<qor::string<wchar_t>, WidgetMapData>& found);

    // The 19 class keys in scan order, ended by null.
    static void const* const s_widgetClasses[20];

private:
    struct Registration;
    using RegistrationRef = std::shared_ptr<Registration>;

    static std::map<qor::string<wchar_t>, WidgetMapData> s_widgetMap;
    static Os::RwLock s_widgetMapLock;
    static std::multimap<void const*, RegistrationRef> s_widgetClassCallbackMap;
    static Os::RwLock s_widgetClassCallbackMapLock;
    static std::multimap<qor::string<wchar_t>, RegistrationRef> s_widgetDeviceCallbackMap;
    static Os::RwLock s_widgetDeviceCallbackMapLock;
    static std::atomic<bool> s_init;

    // The node is the manager's open entry of its path, not a stale copy of
    // a node that has gone. The caller holds the map lock.
    static bool IsCurrent(WidgetMapData const& node);
};

} // namespace Hardware
