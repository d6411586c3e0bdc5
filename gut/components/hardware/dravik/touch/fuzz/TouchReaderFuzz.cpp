// One read of the node through the family reader: it delivers events for
// whole messages only and never reads past the bytes read.

#include "hardware/dravik/touch/TouchWidget.h"
#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/hardware/usb/ReaderFuzz.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::size_t const events = testsupport::usb::ReadOnce(&Hardware::TouchWidget::TouchReader, data, size);
    testsupport::fuzz::Check(events <= size / 2, "no more events than whole messages");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    seeds.Add("touch-release-bar",
              std::vector<std::uint8_t>{0x4C, 0x64, 0x00, 0xC8, 0x00, 0x72, 0, 0, 0, 0, 0x42, 0x09, 0x03});
}
