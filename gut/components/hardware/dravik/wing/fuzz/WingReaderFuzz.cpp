// One read of a wing's node through the family reader: it walks the report
// three bytes a message and one byte a stray, never past the bytes read.

#include "hardware/dravik/device/WidgetClasses.h"
#include "hardware/dravik/wing/UmWing.h"
#include "testsupport/fuzz/FuzzTarget.h"

#include <vector>

using testsupport::fuzz::Check;

namespace {

void Count(Hardware::WidgetMapData const&, void* target, Hardware::Dravik::Event* event)
{
    Check(dynamic_cast<Hardware::UmWing::WingEvent*>(event) != nullptr, "every event is a wing event");
    ++*static_cast<std::size_t*>(target);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::vector<std::uint8_t> report(data, data + size);
    std::size_t events = 0;
    Hardware::ReaderContext context{&events, &Count};
    Hardware::WidgetMapData const node(L"/dev/umznxtprog0", &Hardware::GUID_DEVINTERFACE_QVXUMZNEXTPROGRAMWING);
    Hardware::UmWing::WingReader(node, &context, report.data(), report.size());
    Check(events <= size / 3, "no more events than whole messages");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    seeds.Add("key-and-fader", std::vector<std::uint8_t>{0x42, 0x80, 0x05, 0x46, 0x02, 0x7F});
    seeds.Add("stray-and-tail", std::vector<std::uint8_t>{0x00, 0x45, 0x03, 0xFE, 0x44, 0x01});
    seeds.Add("newer-kinds", std::vector<std::uint8_t>{0x4B, 1, 2, 0x4D, 3, 4, 0x52, 5, 6, 0x62, 7, 8, 0x54, 0xFF, 1});
}
