#pragma once

#include "hardware/dravik/device/Dravik.h"
#include "testsupport/fuzz/FuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testsupport::usb {

// Hands fuzz bytes to a family reader as one read of a node, from a buffer of
// exactly their size so a read past them is caught, and counts the events it
// delivers; each must be there.
inline std::size_t ReadOnce(Hardware::WidgetReaderFunction reader, std::uint8_t const* data, std::size_t size,
                            Hardware::WidgetMapData const& node = Hardware::WidgetMapData())
{
    std::vector<std::uint8_t> report(data, data + size);
    std::size_t events = 0;
    Hardware::ReaderContext context{&events,
                                    [](Hardware::WidgetMapData const&, void* target, Hardware::Dravik::Event* event) {
                                        fuzz::Check(event != nullptr, "every event is there");
                                        ++*static_cast<std::size_t*>(target);
                                    }};
    reader(node, &context, report.data(), report.size());
    return events;
}

} // namespace testsupport::usb
