// The node messages a peer sends: the first byte picks the reader. 0 is the
// beacon handler, which hands OnBeacon exactly the device id of a body of
// 14 bytes or more and refuses a shorter one; 1 the add-node request
// reader, whose node keeps the bounds and writes a request that reads back
// as the same record.

#include "lightinglayer/lumadex/network/lumadex_node_add_request.h"
#include "lightinglayer/lumadex/network/lumadex_physical_device_beacon.h"
#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/MessageStream.h"

#include <optional>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using testsupport::fuzz::Check;

// Keeps the id that OnBeacon delivers. An empty heard means the handler never called it, which
// lets CheckBeacon tell a refused beacon from one with an id of zeros.
class Listener : public PhysicalDevice::Beacon::Listener {
public:
    void OnBeacon(PhysicalDevice::Id const& id) override { heard = id; }
    std::optional<PhysicalDevice::Id> heard;
};

void CheckBeacon(Bytes const& body)
{
    Listener listener;
    testsupport::MessageStream stream(body);
    bool const taken = listener.HandleMessage(stream, Gut::Guid());
    // A body of 13 bytes must be refused, while 14 and 20 must both be taken; in the last case the
    // six extra bytes are ignored.
    Check(taken == (body.size() >= 14), "a beacon is taken exactly when it holds a whole device id");
    Check(taken == listener.heard.has_value(), "OnBeacon runs exactly for a taken beacon");
    if (!taken)
        return;
    testsupport::ByteStream written;
    PhysicalDevice::Beacon::WriteBody(written, *listener.heard);
    // Writing the id back must give the first 14 bytes of the body. The begin() + 14 is in range
    // only because a beacon that was not taken has already returned.
    Check(written.Bytes() == Bytes(body.begin(), body.begin() + 14), "the id heard is not the id sent");
}

void CheckAddRequest(Bytes const& request)
{
    testsupport::ByteStream in(request);
    Comm::ObjectRef<Lumadex::PhysicalNode> const node = Lumadex::NodeAddRequest::ReadNode(in);
    // A null node is the reader's refusal, a valid outcome for arbitrary bytes, so only accepted
    // requests are checked further.
    if (!node)
        return;
    Check(Lumadex::NodeAddRequest::IsWithinBounds(*node), "a node read beyond the bounds");
    testsupport::ByteStream out;
    Lumadex::NodeAddRequest::WriteRequest(out, node);
    // WriteRequest puts two bytes in front of what ReadNode expects, so they are skipped before
    // the request is read again.
    Bytes const again(out.Bytes().begin() + 2, out.Bytes().end());
    testsupport::ByteStream back(again);
    Comm::ObjectRef<Lumadex::PhysicalNode> const reread = Lumadex::NodeAddRequest::ReadNode(back);
    // The null test comes first, so a failed second read is reported by Check and not by a crash.
    // Guid, user name, device list and node data are what is compared.
    Check(reread && reread->guid == node->guid && reread->userName == node->userName &&
              reread->deviceList == node->deviceList && reread->nodeData.IsSameAs(node->nodeData),
          "a request written again does not read back as its node");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    // An empty input has no byte to pick a reader with, and data + 1 would lie past its end.
    if (size == 0)
        return 0;
    Bytes const rest(data + 1, data + size);
    // First bytes above 1 select nothing and the input is dropped.
    if (data[0] == 0)
        CheckBeacon(rest);
    else if (data[0] == 1)
        CheckAddRequest(rest);
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    // Puts the reader's number in front of the bytes, the mirror of the split in
    // LLVMFuzzerTestOneInput.
    auto seed = [&](std::string const& name, std::uint8_t reader, Bytes const& bytes) {
        Bytes all{reader};
        all.insert(all.end(), bytes.begin(), bytes.end());
        seeds.Add(name, all);
    };
    testsupport::ByteStream beacon;
    PhysicalDevice::Beacon::WriteBody(
        beacon, PhysicalDevice::Id(PhysicalDevice::DmxUsbExternal, 0x0403, 0x6001, 0x12345678, 3));
    seed("beacon", 0, beacon.Bytes());
    // Ten of the 14 bytes, so the refusal path has a seed too.
    seed("beacon-short", 0, Bytes(beacon.Bytes().begin(), beacon.Bytes().begin() + 10));

    Comm::ObjectRef<Lumadex::PhysicalNode> node(new Lumadex::PhysicalNode);
    node->userName = L"operator";
    node->nodeData.notes1 = L"front of house";
    node->deviceList.push_back(PhysicalDevice::Id(PhysicalDevice::DmxUsbExternal, 0x0403, 0x6001, 7, 0));
    testsupport::ByteStream request;
    Lumadex::NodeAddRequest::WriteRequest(request, node);
    // Drops the same two leading bytes as CheckAddRequest does, since the input is passed straight
    // to ReadNode.
    seed("addnode", 1, Bytes(request.Bytes().begin() + 2, request.Bytes().end()));
}
