// A page object's body and the bodies of the page messages as a peer sends
// them: a first byte of 0 is followed by a page's body; of 1, by a message
// id of 270 or 271 in two bytes, big-endian, and its body. What reads whole
// writes a body that reads back to the same body.

#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_page.h"
#include "playback/playback/pb_page_messages.h"
#include "playback/playback/pb_system.h"

#include "testsupport/playback/CloudBodyFuzzing.h"

namespace {

using testsupport::playback::Bytes;
using testsupport::playback::CheckRoundTrip;
using testsupport::playback::MessageFactoryFor;
using testsupport::playback::MessageInput;

// A copy as a replica is built before its Read, outside a cloud.
class FuzzPage : public pb::Page {
public:
    FuzzPage() : pb::Page(nullptr, cloud::NoGroup) {}
};

void Nothing(cloud::Serializable&) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size < 1)
        return 0;
    try {
        if (data[0] == 0) {
            CheckRoundTrip([] { return new FuzzPage(); }, Bytes(data + 1, data + size), Nothing);
        } else if (data[0] == 1 && size >= 3) {
            std::int32_t const id = data[1] << 8 | data[2];
            bool const page = id == pb::MsgChangePage || id == pb::MsgPageCheckHeldover;
            if (cloud::MessageFactory* const factory = page ? MessageFactoryFor(id) : nullptr)
                CheckRoundTrip([&] { return factory->New(id, nullptr); }, Bytes(data + 3, data + size), Nothing);
        }
    } catch (...) {
        // The replication layer logs what a body throws and drops the record.
    }
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    Bytes page = {0, 0x02, 0, 0, 0, 0, 0x46, 0, 0, 0, 2, 0, 0, 0, 5};
    Bytes const tail = {0x02, 0, 0, 0, 0, 0x46, 0, 0, 0, 9, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 5};
    page.insert(page.end(), tail.begin(), tail.end());
    seeds.Add("page", page);
    seeds.Add("changepage", MessageInput(pb::MsgChangePage,
                                         {0, 0, 0, 5, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 5}));
    seeds.Add("checkheldover", MessageInput(pb::MsgPageCheckHeldover, {0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
}
