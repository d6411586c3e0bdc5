/*
 * Writes and reads the add-node request and its reply. The writers put the command id or the
 * result first, while ReadNode and ReadAdded start after that word, so their caller must have
 * consumed it.
 */
#include "lightinglayer/lumadex/network/lumadex_node_add_request.h"

#include "system/qorlib/exception.h"
#include "system/qorlib/stream.h"

namespace Lumadex {

void NodeAddRequest::WriteRequest(qor::ostream& stream, Comm::ObjectRef<PhysicalNode> const& node)
{
    stream << AddNodeCommand;
    Comm::operator<<(stream, Comm::ObjectRef<Comm::Object>(node.get()));
}

Comm::ObjectRef<PhysicalNode> NodeAddRequest::ReadNode(qor::istream& stream, std::wstring* failure)
{
    Comm::ObjectRef<Comm::Object> object;
    try {
        if (!Comm::ReadReference(stream, object))
            return {};
    } catch (qor::stream_failure const&) {
        // Leaves `failure` untouched, so ProcessAddNode treats a request that breaks off like one
        // without a node: InvalidNode, not ServerFailed.
        return {};
    } catch (qor::exception const& error) {
        if (failure)
            *failure = error.gwhat();
        return {};
    }
    Comm::ObjectRef<PhysicalNode> node(object.get());
    if (!node || !IsWithinBounds(*node))
        return {};
    return node;
}

void NodeAddRequest::WriteReply(qor::ostream& stream, Result result, Comm::object_reference const& added)
{
    stream << static_cast<unsigned short>(result);
    if (result == Added)
        stream << added.id << added.sequence;
}

bool NodeAddRequest::ReadAdded(qor::istream& stream, Comm::object_reference& added)
{
    // Filled first, so that a short reply leaves the caller's reference unchanged.
    Comm::object_reference read;
    stream >> read.id >> read.sequence;
    if (!stream.igood())
        return false;
    added = read;
    return true;
}

bool NodeAddRequest::IsWithinBounds(PhysicalNode const& node)
{
    // The limits are inclusive: a text of 1024 characters passes, one of 1025 fails the whole
    // record.
    return node.userName.length() <= MaxTextLength && node.nodeData.notes1.length() <= MaxTextLength &&
           node.nodeData.notes2.length() <= MaxTextLength && node.deviceList.size() <= MaxDevices;
}

} // namespace Lumadex
