#pragma once

#include "system/comm/blackbox/comm_black_box.h"
#include "system/comm/object/comm_object_map.h"
#include "system/ids/gutdeviceid.h"

class QTextStream;

namespace Comm {

// What a server logs of one commit: the committing node, and for each array
// in ascending id the objects in ascending id with what became of them. The
// server registers Report for Code.
class CommitEvent : public BlackBox::Event {
public:
    static constexpr unsigned short Code = 1;

    // The fates of an object as the data stores them, one byte each; an
    // update is followed by the object's new version.
    enum Action : unsigned char {
        Added = 1,
        Updated = 2,
        Deleted = 3,
        MovedToAttic = 4,
    };

    // The sender's guid, then per array its id and entry count, then per
    // entry its id and action, all as 32-bit integers but the action byte.
    // An entry holding no object was deleted; an object at version 1 was added.
    CommitEvent(SchemaObjectMap const& map, Gut::Guid const& sender);

    // "Commit from" the sender's name, a line per array and one per object.
    // False for a later version of the event, and for data that ends inside
    // an entry or counts more entries than it holds.
    static bool Report(QTextStream& stream, BlackBox::Event const& event);
};

} // namespace Comm
