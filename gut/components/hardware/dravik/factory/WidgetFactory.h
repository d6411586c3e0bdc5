#pragma once

#include "hardware/dravik/device/Dravik.h"
#include "hardware/dravik/device/WidgetMapData.h"

#include <cstdint>
#include <memory>

namespace Hardware {

// The id of one wing or widget: (family << 16) | (serial number & 0xFFFF).
using WidgetKey = std::uint32_t;

// Builds the device object of a node's class and gives it its widget id.
// The family is the class's number in the factory's one table.
class WidgetFactory {
public:
    static WidgetFactory const& Get();

    // The caller owns the object; deleting it never closes the node. Null,
    // with `id` left as it was, for a class the factory does not build.
    Dravik* Create(WidgetMapData const& node, WidgetKey& id) const;

    // The family of a class key; -1 for a class the factory does not build.
    static int Family(void const* classKey);
    static WidgetKey MakeKey(int family, std::uint32_t serialNumber)
    {
        return (static_cast<WidgetKey>(family) << 16) | (serialNumber & 0xFFFFu);
    }

    // Logs every other open device of the node's family that has the same id.
    static void ReportCollisions(WidgetMapData const& node, WidgetKey id);

private:
    WidgetFactory() = default;
};

} // namespace Hardware
