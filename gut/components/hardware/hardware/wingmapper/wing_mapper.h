#pragma once

#include "hardware/dravik/device/Dravik.h"
#include "hardware/dravik/device/WidgetMapData.h"
#include "hardware/dravik/factory/WidgetFactory.h"
#include "hardware/dravik/signaller/WidgetSignaller.h"
#include "hardware/dravik/wing/ExpansionWing.h"
#include "hardware/dravik/wing/UmWing.h"
#include "system/os/osrwlock.h"

#include <QObject>

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace Hardware {

using QVX_XWING_CONFIGURATION = _QVX_XWING_CONFIGURATION;

// The road by which wings and console panels reach the application: one
// device object per widget id, the events of their reports as signals, and
// slots that set LEDs, motor faders and the expansion wing's display.
//
// Device objects are shared: a lookup hands out a reference that keeps the
// object alive while its holder uses it, even when the device-change thread
// removes or replaces the wing meanwhile (the object's requests then fail as
// those on a node that has gone).
//
// Signals are emitted on the thread that delivers the manager's news: the
// device-change thread for arrivals and removals, the node's reader thread
// for its events, and the caller's during Begin() and End().
class WingMapper : public QObject {
    Q_OBJECT

public:
    // One entry per widget id added since the last End(); its device is null
    // once the device has been removed.
    class WingMapData {
    public:
        virtual ~WingMapData() = default;
        std::shared_ptr<Dravik> m_device;
    };

    static WingMapper& Get();
    static void Begin();
    static void End();

    WingMapper();
    // Unregisters the classes still registered.
    ~WingMapper() override;

    // The lookups and the slots that drive the wings are virtual so that a
    // test's mapper can stand in for the devices.
    // The device of the id; null when there is none or it has been removed.
    virtual std::shared_ptr<Dravik> get_wing(WidgetKey id) const;
    // The id has a present device that is a wing.
    virtual bool is_wing_connected(WidgetKey id) const;
    // Every id added since the last End(), present or not.
    virtual std::set<WidgetKey> connected_wings() const;

signals:
    void button_press(Hardware::WidgetKey id, unsigned short code, unsigned short index, bool pressed);
    void fader_move(Hardware::WidgetKey id, unsigned short fader, int value);
    void fader_motor_move(Hardware::WidgetKey id, unsigned short fader, int value);
    void encoder_move(Hardware::WidgetKey id, unsigned short encoder, int movement);
    void trackball_move(Hardware::WidgetKey id, int x, int y, int ring);
    void led_change(Hardware::WidgetKey id, unsigned short led, Hardware::UmWing::LedState state);
    void wing_change(Hardware::WidgetKey id, bool added);
    // The record is valid during the call only.
    void xwing_config(Hardware::WidgetKey id, Hardware::QVX_XWING_CONFIGURATION& configuration);
    void keyboard_change(Hardware::WidgetKey id, int first, int second);

public slots:
    virtual void set_led(Hardware::WidgetKey id, unsigned short code, unsigned short index,
                         Hardware::UmWing::LedState state);
    virtual void set_led_all(Hardware::WidgetKey id, Hardware::UmWing::LedState state);
    // The LEDs of the master keys of one section of playback masters.
    virtual void set_led_section(Hardware::WidgetKey id, int section, Hardware::UmWing::LedState state);
    void set_fader(Hardware::WidgetKey id, unsigned short fader, int value);
    // Rows 0 to 3; another row is ignored. The type goes out with the next
    // cell write.
    virtual void set_xwing_surface(Hardware::WidgetKey id, unsigned char row, unsigned char type);
    virtual void clear_xwing_display(Hardware::WidgetKey id, unsigned char row);
    virtual void refresh_state(Hardware::WidgetKey id);
    void wing_read(Hardware::WidgetSignaller::Event const& event);
    void wing_add(Hardware::WidgetMapData const& node);
    void wing_remove(Hardware::WidgetMapData const& node);

private:
    void connect_signaller();
    void disconnect_signaller();
    void add_all(void const* classKey);
    void add(WidgetMapData const& node);
    // Registers the class and ORs the result into `registered`.
    void Register(WidgetSignaller& signaller, void const* classKey, bool& registered);
    void Connect(WidgetSignaller& signaller);
    void emitReadEvent(WidgetKey key, Dravik& device, Dravik::Event const* event);
    // The device of the id if it is of the kind; null otherwise.
    template <class Kind>
    std::shared_ptr<Kind> Find(WidgetKey id) const;

    std::map<WidgetKey, WingMapData> m_wingMap;
    Os::RwLock m_lock{10};
    WidgetSignaller m_wingSignaller;
    WidgetSignaller m_trackBallSignaller;
    WidgetSignaller m_buttonBarSignaller;
    // What connect_signaller registered, for disconnect_signaller to undo.
    std::vector<std::pair<WidgetSignaller*, void const*>> m_registered;
    // The signallers' signals to the slots, made before a class is
    // registered (its registration starts reader threads that emit at once)
    // and undone at the end, so that a mapper begun again takes each event
    // once.
    std::vector<QMetaObject::Connection> m_connections;
    // While Begin takes over the devices present, in its own order, the
    // arrivals signalled meanwhile are dropped, as those before it were.
    std::atomic<bool> m_beginning{false};
};

} // namespace Hardware
