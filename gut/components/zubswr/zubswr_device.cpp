/*
 * Appends a device to a text in one chained expression, the hardware address going through
 * HardwareAddressText first.
 */
#include "zubswr/zubswr_device.h"

#include "system/qorlib/text.h"

namespace ZubSwr {

qor::text_base<char>& operator<<(qor::text_base<char>& text, Device const& device)
{
    return text << HardwareAddressText{device.hardwareAddress} << ", " << device.version << ", " << device.address
                << ", " << device.text.c_str();
}

} // namespace ZubSwr
