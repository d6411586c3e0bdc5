#pragma once

#include "system/qorlib/byte_order.h"

namespace Net {

// Host to network (big-endian) order and back; each returns a value of its argument's width.
constexpr unsigned short ToNet(unsigned short v)
{
    return qor::wire_order(static_cast<uint16_t>(v));
}
constexpr unsigned int ToNet(unsigned int v)
{
    return qor::wire_order(static_cast<uint32_t>(v));
}
constexpr unsigned short ToHost(unsigned short v)
{
    return ToNet(v);
}
constexpr unsigned int ToHost(unsigned int v)
{
    return ToNet(v);
}

} // namespace Net
