// One read of a timecode interface's node through the family reader: a
// report starting with 'T' and six bytes long or more gives one event of its
// bytes 1 to 5; anything else gives none.

#include "hardware/dravik/ltc/LtcWidget.h"
#include "testsupport/fuzz/FuzzTarget.h"

#include <vector>

using testsupport::fuzz::Check;

namespace {

struct Delivered {
    int count = 0;
    Hardware::LtcWidget::TimecodeEvent last;

    static void Readback(Hardware::WidgetMapData const&, void* target, Hardware::Dravik::Event* event)
    {
        auto* self = static_cast<Delivered*>(target);
        ++self->count;
        if (auto const* tc = dynamic_cast<Hardware::LtcWidget::TimecodeEvent const*>(event))
            self->last = *tc;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::vector<std::uint8_t> report(data, data + size);
    Delivered delivered;
    Hardware::ReaderContext context{&delivered, &Delivered::Readback};
    Hardware::LtcWidget::LtcReader(Hardware::WidgetMapData(), &context, report.data(), report.size());
    bool const timecode = size >= 6 && data[0] == 0x54;
    Check(delivered.count == (timecode ? 1 : 0), "one event for a timecode report, none otherwise");
    if (timecode)
        Check(delivered.last.m_hours == data[1] && delivered.last.m_minutes == data[2] &&
                  delivered.last.m_seconds == data[3] && delivered.last.m_frames == data[4] &&
                  delivered.last.m_dropFrame == (data[5] != 0),
              "the event holds the report's fields");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    seeds.Add("timecode", std::vector<std::uint8_t>{0x54, 0x01, 0x02, 0x03, 0x04, 0x00});
    seeds.Add("drop-frame", std::vector<std::uint8_t>{0x54, 0x17, 0x3B, 0x3B, 0x1D, 0x01});
}
