#pragma once

#include "lightinglayer/lumadex/library/lumadex_physical_node.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/comm/object/comm_types.h"

#include <cstddef>
#include <string>

namespace qor {
class istream;
class ostream;
} // namespace qor

namespace Lumadex {

// The add-node command as bytes, after the node add manager's route header:
// a request is the command and the physical node as an object reference; a
// reply is a 16-bit result and, for Added, the new object's id and the
// second word of its reference. All words big-endian.
class NodeAddRequest {
public:
    NodeAddRequest() = delete;

    static constexpr unsigned short AddNodeCommand = 1;

    enum Result : unsigned short {
        Added = 0,
        // No valid physical node in the request.
        InvalidNode = 1,
        // The node's guid is not the sender's.
        GuidMismatch = 2,
        ServerFailed = 3,
    };

    // What a record of a peer may hold: its texts (the user's name and the
    // node's notes) and its active devices, far beyond what any node has.
    static constexpr std::size_t MaxTextLength = 1024;
    static constexpr std::size_t MaxDevices = 4096;

    static void WriteRequest(qor::ostream& stream, Comm::ObjectRef<PhysicalNode> const& node);
    // The node of a request from after its command id on: empty when the
    // stream holds no physical node, or one beyond the bounds above. Nothing
    // is thrown: when the stored object needs what this process lacks (a
    // directory without a show database), the reason goes to `failure`.
    static Comm::ObjectRef<PhysicalNode> ReadNode(qor::istream& stream, std::wstring* failure = nullptr);
    // Result Added with the reference; any other result alone.
    static void WriteReply(qor::ostream& stream, Result result, Comm::object_reference const& added = {});
    // The reference of an Added reply from its payload on; false when the
    // payload is short.
    static bool ReadAdded(qor::istream& stream, Comm::object_reference& added);
    // Whether the record keeps to the bounds above.
    static bool IsWithinBounds(PhysicalNode const& node);
};

} // namespace Lumadex
