// One read of a DMX interface's node through the family reader: only a
// report of exactly 512 slots becomes an event, and the event's slots are the
// report's own bytes, never read past them.

#include "hardware/dravik/dmx/DmxWidget.h"
#include "testsupport/fuzz/FuzzTarget.h"

#include <cstring>
#include <vector>

using testsupport::fuzz::Check;

namespace {

struct Delivered {
    int count = 0;
    bool same = true;
    std::vector<std::uint8_t> const* report = nullptr;

    static void Readback(Hardware::WidgetMapData const&, void* target, Hardware::Dravik::Event* event)
    {
        auto* self = static_cast<Delivered*>(target);
        auto const* rx = dynamic_cast<Hardware::DmxWidget::DmxRxEvent const*>(event);
        ++self->count;
        self->same = rx && std::memcmp(rx->m_data, self->report->data(), 512) == 0;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::vector<std::uint8_t> report(data, data + size);
    Delivered delivered;
    delivered.report = &report;
    Hardware::ReaderContext context{&delivered, &Delivered::Readback};
    Hardware::DmxWidget::DmxReader(Hardware::WidgetMapData(), &context, report.data(), report.size());
    Check(delivered.count == (size == 512 ? 1 : 0), "one event for a 512-slot report, none otherwise");
    Check(delivered.same, "the event carries the report's slots");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    std::vector<std::uint8_t> universe(512);
    for (std::size_t i = 0; i < universe.size(); ++i)
        universe[i] = static_cast<std::uint8_t>(i);
    seeds.Add("universe", universe);
    seeds.Add("short", std::vector<std::uint8_t>(universe.begin(), universe.begin() + 511));
}
