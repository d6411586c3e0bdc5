#pragma once

#include "hardware/dravik/factory/WidgetFactory.h"
#include "hardware/dravik/wing/UmWing.h"

#include <QObject>

namespace Hardware {

// Makes the device of a widget id flash its beacon, or the chosen sections
// of it where the family has sections; an id of a console panel flashes
// every panel of the console. Each device is reached through a short-lived
// object on the widget manager's open node.
class WingBeacon : public QObject {
    Q_OBJECT

public:
    static WingBeacon& Get();

public slots:
    void beacon(Hardware::WidgetKey id, Hardware::UmWing::WingSections sections);

private:
    WingBeacon() = default;
};

} // namespace Hardware
