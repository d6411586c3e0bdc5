/*
 * Checks the touch decoder on byte buffers, without a device. DecodeTouches runs one buffer
 * through TouchReader and turns the events into lines of text, which the test compares, in order,
 * with a table of expected ones. The reader calls back before it returns, so no waiting or locking
 * is needed.
 */
#include "hardware/dravik/touch/TouchWidget.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using Hardware::TouchWidget;
using Hardware::WidgetMapData;

namespace {

using Bytes = std::vector<std::uint8_t>;

std::vector<std::string> DecodeTouches(Bytes report)
{
    std::vector<std::string> seen;
    Hardware::ReaderContext context{
        &seen, [](WidgetMapData const&, void* target, Hardware::Dravik::Event* event) {
            auto& out = *static_cast<std::vector<std::string>*>(target);
            // The callback gets a base pointer, so the dynamic type tells the two events apart; an
            // event of neither kind would add nothing.
            if (auto const* t = dynamic_cast<TouchWidget::TouchEvent*>(event))
                out.push_back("touch " + std::to_string(t->m_x) + "," + std::to_string(t->m_y) +
                              (t->m_touching ? " down" : " up") + " primary" + std::to_string(t->m_primary));
            if (auto const* b = dynamic_cast<TouchWidget::ButtonBarEvent*>(event))
                out.push_back("bar " + std::to_string(b->m_button) + " " + std::to_string(b->m_bit3) +
                              std::to_string(b->m_notBit5) + std::to_string(b->m_bit0));
        }};
    TouchWidget::TouchReader(WidgetMapData(), &context, report.data(), report.size());
    return seen;
}

TEST(TouchWidgetTest, ReportsBecomeTouchesAndButtonBarEvents)
{
    struct Case {
        Bytes report;
        std::vector<std::string> events;
    };
    // In the third case 0xFF 0xFF reads as -1 and 0x00 0x80 as -32768, and the release after it
    // reports 0,0 although it carries 1, 2, 3, 4.
    for (Case const& c : std::vector<Case>{
             {{0x4C, 0x64, 0x00, 0xC8, 0x00}, {"touch 100,200 down primary1"}},
             {{0x72, 0x00, 0x00, 0x00, 0x00}, {"touch 0,0 up primary0"}},
             {{0x52, 0xFF, 0xFF, 0x00, 0x80, 0x6C, 1, 2, 3, 4},
              {"touch -1,-32768 down primary0", "touch 0,0 up primary1"}},
             {{0x42, 0x09, 0x03}, {"bar 3 111"}},
             {{0x42, 0x20, 0x01}, {"bar 1 000"}},
             // Stray bytes are skipped; a cut-off touch ends the decoding.
             {{0x00, 0x42, 0x08, 0x02, 0x4C, 0x01, 0x02}, {"bar 2 110"}},
             {{0x4C, 0x01}, {}},
         })
        EXPECT_EQ(DecodeTouches(c.report), c.events) << testing::PrintToString(c.report);
    EXPECT_EQ(TouchWidget().GetProductId(), 7);
}

} // namespace
