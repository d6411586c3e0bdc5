#pragma once

#include "hardware/dravik/device/WidgetMapData.h"
#include "hardware/dravik/signaller/WidgetSignaller.h"
#include "hardware/hardware/consolelights/console_lights.h"
#include "system/os/osrwlock.h"
#include "system/qorlib/fixed.h"

#include <QObject>

#include <memory>
#include <vector>

class AbstractBacklight;

namespace Hardware {

class UmWing;

// Applies the console lights to the hardware: the screens' levels to the
// backlight, the others as dimmer values to every wing and console panel
// present, a wing that arrives later getting the current levels at once.
//
// One device object per wing is made when the wing arrives and kept until it
// leaves, so that a fade step costs one dimmer request per wing and nothing
// more. The list lock is held for writing while a wing is added or removed
// and for reading while the devices are written, so no device is deleted
// while it is in use.
class ConsoleThings : public QObject {
    Q_OBJECT

public:
    static ConsoleThings& Get();

    // Reads the platform's lights once and starts watching the wing classes;
    // the wings present are added before it returns. The screens' levels go
    // to the given backlight, or to the machine's when none is given.
    explicit ConsoleThings(AbstractBacklight* backlight = nullptr);
    // Unregisters the classes, which reports every wing as removed.
    ~ConsoleThings() override;

    // The machine's screen backlight, taken on the first call and kept.
    static AbstractBacklight* GetBacklight();

    // A screen level (ids 0 to 2) to the backlight, unscaled; other ids do nothing.
    void set_level(ConsoleLightId id, uires16 level);
    // One light to one wing; `scaled` is the 16-bit level, whose high byte
    // the dimmer gets.
    void set_level(UmWing& wing, ConsoleLightId id, unsigned int scaled);

public slots:
    void change_level(Hardware::ConsoleLightId id, uires16 value);
    void wing_added(Hardware::WidgetMapData const& node);
    void wing_removed(Hardware::WidgetMapData const& node);
    // Only the expansion wings sleep.
    void wing_sleep(bool sleep);

private:
    struct Wing {
        WidgetMapData node;
        std::unique_ptr<UmWing> device;
    };

    // The caller holds the write lock.
    void Erase(WidgetMapData const& node);
    void ApplyCurrentLevels(UmWing& wing);

    AbstractBacklight* m_backlight;
    WidgetSignaller m_signaller{nullptr};
    Os::RwLock m_lock{10};
    std::vector<Wing> m_wings;
    bool m_ventLight = false;
    bool m_blueDeskLights = false;
    bool m_workLights = false;
    bool m_whiteDeskLights = false;
    bool m_console = false;
};

} // namespace Hardware
