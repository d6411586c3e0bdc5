#pragma once

#include "system/comm/blackbox/comm_black_box.h"

#include <QString>

class QTextStream;

namespace Comm {

// A stored file of the server that was found missing or damaged: its path
// and what the store did about it. The server registers Report for Code.
class StoreDamageEvent : public BlackBox::Event {
public:
    static constexpr unsigned short Code = 2;

    // The path and the text as two QStrings of the black box's stream.
    StoreDamageEvent(QString const& path, QString const& text);

    // "Damaged store file" and the path, then the text; false for a later
    // version of the event and for data that does not hold both whole.
    static bool Report(QTextStream& stream, BlackBox::Event const& event);
};

} // namespace Comm
