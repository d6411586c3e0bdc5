#pragma once

#include "system/comm/blackbox/comm_black_box.h"

class QTextStream;

namespace Comm {

// A step of the show database's maintenance, one byte of data, stamped when
// it is written. A program that writes them registers Report for Code.
class ServerEvent : public BlackBox::Event {
public:
    static constexpr unsigned short Code = 256;
    // The last step that has a text.
    static constexpr unsigned char LastStep = 17;

    explicit ServerEvent(unsigned char step);

    // The text of the step in the event's first data byte; false for a step
    // without one, or no data at all.
    static bool Report(QTextStream& stream, BlackBox::Event const& event);
};

} // namespace Comm
