// A playback object's body and the bodies of the playback messages as a
// peer sends them: a first byte of 0 is followed by a playback's body; of 1,
// by a message id of 260 to 269 in two bytes, big-endian, and its body. What
// reads whole writes a body that reads back to the same body.

#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_playback.h"
#include "playback/playback/pb_playback_messages.h"
#include "playback/playback/pb_system.h"

#include "testsupport/fuzz/FuzzInput.h"
#include "testsupport/playback/CloudBodyFuzzing.h"

namespace {

using testsupport::playback::Bytes;
using testsupport::playback::CheckRoundTrip;
using testsupport::playback::MessageFactoryFor;
using testsupport::playback::MessageInput;
using testsupport::playback::WrittenBody;

// A playback as a replica is built before its Read, outside a cloud.
class FuzzPlayback : public pb::Playback {
public:
    FuzzPlayback() : pb::Playback(nullptr, cloud::NoGroup, pb::ObjCScenePlayback) {}
};

Bytes PlaybackInput(Bytes const& body)
{
    return testsupport::fuzz::Prefixed({0}, body);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size < 1)
        return 0;
    try {
        if (data[0] == 0) {
            CheckRoundTrip([] { return new FuzzPlayback(); }, Bytes(data + 1, data + size),
                           [](cloud::Serializable&) {});
        } else if (data[0] == 1 && size >= 3) {
            std::int32_t const id = data[1] << 8 | data[2];
            cloud::MessageFactory* const factory =
                id >= pb::MsgAddRemoveRef && id <= pb::MsgPlaybackResetOnRelease ? MessageFactoryFor(id) : nullptr;
            if (factory)
                CheckRoundTrip([&] { return factory->New(id, nullptr); }, Bytes(data + 3, data + size),
                               [](cloud::Serializable&) {});
        }
    } catch (...) {
        // The replication layer logs what a body throws and drops the record.
    }
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    FuzzPlayback fresh;
    seeds.Add("playback", PlaybackInput(WrittenBody(fresh)));
    Bytes withRefs = WrittenBody(fresh);
    withRefs.resize(withRefs.size() - 4);
    Bytes const refs = {0, 0, 0, 1, 0, 0, 1, 4, 0, 0, 0, 1, 0x00, 0x1b, 0x21, 1, 2, 3, 0, 0, 0, 7, 0, 0, 0, 2};
    withRefs.insert(withRefs.end(), refs.begin(), refs.end());
    seeds.Add("playback-refs", PlaybackInput(withRefs));
    seeds.Add("addref", MessageInput(pb::MsgAddRemoveRef, {0, 0, 1, 4, 0x00, 0x1b, 0x21, 1, 2, 3, 0, 0, 0, 7, 1}));
    seeds.Add("setrefcount",
              MessageInput(pb::MsgSetRefCount, {0, 0, 1, 4, 0x00, 0x1b, 0x21, 1, 2, 3, 0, 0, 0, 7, 0, 0, 0, 3}));
    seeds.Add("faderpos", MessageInput(pb::MsgPlaybackSetFaderPos, {0x00, 0x1b, 0x21, 1, 2,    3, 0, 0, 0, 7, 0, 0,
                                                                    0,    2,    0,    0, 0x10, 0, 0, 1, 0, 0, 1}));
    seeds.Add("value", MessageInput(pb::MsgPlaybackSetValue, {0, 0, 0, 0, 1, 0, 0xFF, 0}));
    seeds.Add("uvalue", MessageInput(pb::MsgPlaybackSetUValue, {0, 0, 0, 9, 0xFF, 0xFF, 0xFF, 0xFE}));
    seeds.Add("ledstate", MessageInput(pb::MsgPlaybackSetLedState, {0, 1, 1, 0x11, 0, 0, 0, 0x10}));
    seeds.Add("resetonrelease", MessageInput(pb::MsgPlaybackResetOnRelease, {}));
}
