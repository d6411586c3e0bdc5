#pragma once

#include "system/net/address.h"
#include "system/qorlib/software_id.h"
#include "system/qorlib/string.h"
#include "zubswr/zubswr_message.h"

#include <QMetaType>

namespace ZubSwr {

// One device the controller heard, keyed by its hardware address.
class Device {
public:
    Device() = default;
    Device(Device const&) = default;
    Device& operator=(Device const&) = default;
    virtual ~Device() = default;

    bool operator==(Device const&) const = default;

    HardwareAddress hardwareAddress{};
    software_id version;
    // Where its last announcement came from.
    Net::Address address;
    qor::cstring text;
};

// Hardware address, version, address and text, separated by ", ".
qor::text_base<char>& operator<<(qor::text_base<char>& text, Device const& device);

} // namespace ZubSwr

Q_DECLARE_METATYPE(ZubSwr::Device)
