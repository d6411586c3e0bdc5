#pragma once

#include "hardware/dravik/device/Dravik.h"
#include "hardware/dravik/device/WidgetMapData.h"
#include "hardware/dravik/manager/WidgetManager.h"
#include "system/os/oscriticalsection.h"

#include <QObject>

#include <vector>

namespace Hardware {

// Watches one or more widget classes for one consumer: the manager's
// notifications become Qt signals, and the devices of the classes that are
// present are kept in a list, in arrival order. A device is listed before
// widgetAdded and taken off after widgetRemoved, so a slot can always find
// the index of the device it is told of. Consumers connect directly: slots
// run on the reporting thread, while the map data and the event are valid.
class WidgetSignaller : public QObject {
    Q_OBJECT

public:
    // What widgetRead passes: the node and the event decoded from its report,
    // both on the reader thread's stack.
    struct Event {
        WidgetMapData const* m_pMapData = nullptr;
        Dravik::Event* m_pEvent = nullptr;
    };

    // `reader` is the family's reader, or null for a signaller that never reads.
    explicit WidgetSignaller(WidgetReaderFunction reader, QObject* parent = nullptr);
    // Unregisters nothing: the owner unregisters its classes first.
    ~WidgetSignaller() override = default;

    // Registers the class callback and reports every node of the class open
    // at that moment as an arrival, on the calling thread; a node that
    // arrives meanwhile is reported once, one that leaves is not reported.
    bool RegisterWidgetClass(void const* classKey);
    // Removes the class callback, then reports every listed node of the
    // class as removed. Nothing happens while the manager is not running.
    bool UnregisterWidgetClass(void const* classKey);

    // Start and stop reading a node with the family reader; false, with an
    // error logged, for a signaller without one.
    bool RegisterWidgetReader(WidgetMapData const& node);
    bool UnregisterWidgetReader(WidgetMapData const& node);

    void SetAutoReadRegister(bool autoRead) { m_autoReadRegister = autoRead; }
    bool GetAutoReadRegister() const { return m_autoReadRegister; }

    std::vector<WidgetMapData> GetActiveWidgets() const;
    int GetActiveWidgetCount() const;
    // The position of the first entry with the node's class key and path; -1 if none.
    int GetWidgetIndex(WidgetMapData const& node) const;
    // The entry at the position; a default map data for any other index.
    WidgetMapData GetWidget(int index) const;

    void emitWidgetAdded(WidgetMapData const& node) { emit widgetAdded(node); }
    void emitWidgetRemoved(WidgetMapData const& node) { emit widgetRemoved(node); }
    void emitWidgetFailed(WidgetMapData const& node) { emit widgetFailed(node); }
    void emitWidgetRead(Event const& event) { emit widgetRead(event); }

    // The class callback; the context is the signaller.
    static void WidgetCallback(WidgetMapData const& node, WidgetEvent event, void* signaller);
    // The readback of the reader context: emits widgetRead.
    static void WidgetReadback(WidgetMapData const& node, void* signaller, Dravik::Event* event);

signals:
    void widgetAdded(Hardware::WidgetMapData const& node);
    void widgetRemoved(Hardware::WidgetMapData const& node);
    void widgetFailed(Hardware::WidgetMapData const& node);
    void widgetRead(Hardware::WidgetSignaller::Event const& event);

private:
    // Lists the node and reports its arrival; a node of a registration's
    // listing that left meanwhile is passed over.
    void Add(WidgetMapData const& node, bool listed);
    // Reports the removal of a listed node and takes it off.
    void Remove(WidgetMapData const& node);

    // Guards the lists; never held while a signal is emitted or the manager
    // is called.
    Os::CriticalSection m_lock;
    std::vector<WidgetMapData> m_activeWidgets;
    // The registrations listing now, and the nodes that left while they did.
    unsigned int m_listings = 0;
    std::vector<WidgetMapData> m_goneWhileListing;
    bool m_autoReadRegister = false;
    ReaderContext m_readerContext;
    WidgetReaderFunction m_readerFunc = nullptr;
};

} // namespace Hardware
