// One read of the node through the family reader: it delivers events for
// whole messages only and never reads past the bytes read.

#include "hardware/dravik/trackball/TrackballWidget.h"
#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/hardware/usb/ReaderFuzz.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::size_t const events = testsupport::usb::ReadOnce(&Hardware::TrackballWidget::TrackballReader, data, size);
    testsupport::fuzz::Check(events <= size / 2, "no more events than whole messages");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    seeds.Add("ball-ring-key", std::vector<std::uint8_t>{0x58, 0xFE, 0xFF, 0x52, 0x10, 0x00, 0x42, 0x01, 0x01});
}
