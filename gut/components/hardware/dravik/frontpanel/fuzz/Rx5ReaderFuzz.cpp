// One read of the node through the family reader: it delivers events for
// whole messages only and never reads past the bytes read.

#include "hardware/dravik/frontpanel/Rx5Widget.h"
#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/hardware/usb/ReaderFuzz.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::size_t const events = testsupport::usb::ReadOnce(&Hardware::Rx5Widget::Rx5Reader, data, size);
    testsupport::fuzz::Check(events <= size / 2, "no more events than whole messages");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    seeds.Add("press-release", std::vector<std::uint8_t>{0x50, 0x4D, 0x52, 0x4D});
    seeds.Add("stray", std::vector<std::uint8_t>{0x00, 0x50, 0x4C});
}
