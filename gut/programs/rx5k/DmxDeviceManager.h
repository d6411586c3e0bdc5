#pragma once

#include "hardware/dravik/device/WidgetMapData.h"
#include "hardware/dravik/signaller/WidgetSignaller.h"
#include "lightinglayer/lumadex/library/lumadex_device_id_map.h"
#include "lightinglayer/lumadex/misc/lumadex_device_id.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/os/oslog.h"
#include "system/qorlib/thread_safety.h"

#include <QObject>

namespace Comm {
class EditSession;
}
namespace Lumadex {
class PhysicalNode;
}

#include <map>
#include <set>

// Keeps the node's DMX output hardware in the show: the ports of the USB DMX
// interfaces present are listed in the node's own physical node, and the
// processor's device-id map follows them, so that a replaced interface of
// the same model drives the same outputs. At start it builds the map from
// the node's persisted one and the show's network outputs. It never drives
// DMX itself.
class DmxDeviceManager : public QObject {
    Q_OBJECT

public:
    explicit DmxDeviceManager(QObject* parent = nullptr);
    ~DmxDeviceManager() override;

    // Follows the DMX interfaces and publishes the map; true on success,
    // and at once when it already follows them.
    bool Initialize();
    // Stops following; a handler running on the device-watch thread is let
    // finish first, and none starts afterwards.
    void Shutdown();

    // A default map: virtual output i for the i-th listed device, and, where
    // Art-Net is supported, broadcast Art-Net universe j of the node's
    // subnet for output j below maxDevices. The caller owns it.
    Lumadex::DeviceIdMap* CreateIdMap(unsigned int outputCount, unsigned int maxDevices,
                                      PhysicalDevice::IdList const& devices) const;

    std::set<PhysicalDevice::Type> const& GetSupportedTypes() const { return m_supportedTypes; }

public Q_SLOTS:
    void processAdd(Hardware::WidgetMapData const& data);
    void processRemove(Hardware::WidgetMapData const& data);

private:
    bool InitIdMap();
    // The map entry, or an Error naming it when the map refuses it.
    static void MapOrRefuse(Lumadex::DeviceIdMap& map, VirtualDevice::Id const& virtualId,
                            PhysicalDevice::Id const& physicalId);
    // The device list changed in the session: the processor's map follows,
    // and both records are committed together. False when nothing was.
    static void CommitDevices(Comm::EditSession& session, Comm::ObjectRef<Lumadex::PhysicalNode> const& physical,
                              char const* commitFailure, bool& committed);

    bool m_initialized = false;
    Hardware::WidgetSignaller m_signaller;
    std::set<PhysicalDevice::Type> m_supportedTypes;
    // The handlers and Shutdown one at a time. Taken before the database's
    // locks (a handler commits under it); never held across the class's
    // unregistration, which waits for a handler under way.
    qor::checked_mutex m_lock;
    std::map<Hardware::WidgetMapData, PhysicalDevice::Id> m_widgetIds GUT_GUARDED_BY(m_lock);
    // Cleared by Shutdown before it unregisters: a handler that starts
    // meanwhile does nothing.
    bool m_following GUT_GUARDED_BY(m_lock) = false;
};

// "DmxDeviceManager", every severity on.
Os::Log::Context const& DmxDeviceManagerLogContext();
