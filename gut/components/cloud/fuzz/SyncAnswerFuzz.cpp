// The answers a cloud reads when it synchronises from another node: any
// bytes as what the source writes on the connection, messages framed by the
// LAN's 4-byte lengths, read by the first synchronisation, then by a
// group's and by an object's, of a cloud whose one ready member is the
// source; then dispatched. No answer message brings more than one object.

#include "cloud/fuzz/FuzzCloud.h"

#include "cloud/cloud.h"

#include "system/qorlib/exception.h"
#include "testsupport/fuzz/FuzzInput.h"
#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/system/MessageStream.h"

#include <string>
#include <vector>

namespace {

using cloudfuzz::Bytes;

constexpr std::size_t MaxInput = 1 << 16;

// The three synchronisations, each reading on from where the last stopped.
void Synchronise(cloud::Cloud& cloud)
{
    try {
        cloud.Sync(true);
    } catch (qor::reinit_now const&) {
        // Five attempts failed: what came stays, and the node goes on.
    }
    cloud.Go();
    cloud.Sync(cloud::GroupId(7), true);
    cloud.Sync(cloudfuzz::LiveId(), true);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size > MaxInput)
        return 0;
    testsupport::fuzz::FuzzInput input(data, size);
    std::size_t messages = 0;
    cloudfuzz::Lan lan;
    lan.peerReady = true;
    lan.answers = [&](Bytes& message) {
        if (input.Empty())
            return false;
        std::uint32_t const high = input.Word();
        std::string_view const taken = input.Take(high << 16 | input.Word());
        message.assign(taken.begin(), taken.end());
        ++messages;
        return true;
    };
    cloud::Cloud cloud;
    cloudfuzz::Initialize(cloud, lan);
    Synchronise(cloud);
    lan.time.Advance(20);
    cloud.Process();
    testsupport::fuzz::Check(cloud.Store().StoredObjects() <= messages, "one object per answer message");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    // The requests, as the joining node writes them.
    cloudfuzz::Lan joining;
    joining.peerReady = true;
    {
        cloud::Cloud cloud;
        cloudfuzz::Initialize(cloud, joining);
        Synchronise(cloud);
    }
    // The answers of a source that holds the objects, each acknowledged.
    cloudfuzz::Lan lan;
    cloud::Cloud source;
    cloudfuzz::Start(source, lan);
    std::string all;
    for (std::size_t i = 0; i < joining.requests.size(); ++i) {
        Bytes const& request = joining.requests[i];
        Bytes const acknowledgement = {1};
        testsupport::MessageStream connection(Bytes(request.begin() + 4 + cloud::packet::LanHeaderSize, request.end()),
                                              [&](Bytes& message) {
                                                  message = acknowledgement;
                                                  return true;
                                              });
        source.HandleMessage(connection, cloudfuzz::Peer());
        std::string answers;
        for (Bytes const& message : connection.committed)
            answers.append(message.begin(), message.end());
        if (i == 0)
            seeds.Add("sync-all", answers);
        all += answers;
    }
    seeds.Add("sync-all-group-object", all);
    seeds.Add("empty", std::string("\0\0\0\1\1", 5));
}
