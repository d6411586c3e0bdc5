// Live feedback messages from the LAN, as the live-data pipe takes them
// after the type and the sender: any bytes, in the plain form or the packed
// one, always ended for the console's callbacks.

#include "playback/vantor/feedback/livedata.h"

#include "playback/playback/feedback/FBCompressor.h"
#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/playback/DatagramSink.h"
#include "testsupport/playback/FeedbackRecords.h"
#include "testsupport/system/ByteStream.h"

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The pipe's callbacks are plain function pointers that carry no context, so the counts sit at
// namespace scope and are reset before each input.
int begins = 0;
int ends = 0;
std::size_t records = 0;

void Begin()
{
    ++begins;
}
void End()
{
    ++ends;
}
void OnRecord(pb::fb::ParamFeedbackDataHolder const& holder)
{
    ++records;
    testsupport::fuzz::Check(holder.data.numEffects <= pb::fb::MaxEffects, "at most four effects");
}

// One pipe serves every input and is never registered. Its holder buffer and warning state
// therefore carry over from one input to the next.
LiveDataPipe& Pipe()
{
    static LiveDataPipe pipe;
    return pipe;
}

} // namespace

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    testsupport::FeedbackRecords records(3);
    testsupport::ByteStream plain;
    plain << std::uint8_t(0) << std::uint16_t(7);
    for (int i = 0; i < 4; ++i) {
        pb::fb::ParamFeedbackData record = records.Record(records.Pick(3));
        plain << record;
    }
    // The word 0 ends device 7's records, and FFFF in place of a next device number ends the
    // message.
    plain << std::uint16_t(0) << std::uint16_t(0xFFFF);
    seeds.Add("plain", plain.Bytes());
    seeds.Add("plain-empty", Bytes{0, 0xFF, 0xFF});

    pb::fb::DeviceFeedbackData device;
    device.device = 3;
    for (int p = 0; p < 8; ++p)
        device.params.push_back(records.Record(records.Pick(3)));
    device.lastParam = 7;
    pb::fb::LivePacketStreamWriter writer;
    writer.AddDevice(1, device);
    testsupport::DatagramSink sink;
    int a = 0, b = 0, c = 0, n = 0;
    writer.Emit(sink, a, b, c, n);
    int i = 0;
    // The 16 bytes in front of the form byte are cut off, because Unpack starts at the form byte.
    for (Bytes const& datagram : sink.Datagrams())
        seeds.Add("packed-" + std::to_string(i++), Bytes(datagram.begin() + 16, datagram.end()));
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    LiveDataPipe& pipe = Pipe();
    begins = ends = 0;
    records = 0;
    testsupport::ByteStream in(Bytes(data, data + size));
    pipe.Unpack(in, &Begin, &OnRecord, &End);
    // Unpack's guard has run by the time it returns, so both counts are 1 even for an empty input.
    testsupport::fuzz::Check(begins == 1 && ends == 1, "one begin and one end");
    // A plain record takes at least its two-byte first word: 9 bytes can give no more than 4
    // records.
    testsupport::fuzz::Check(records <= size / 2, "no more records than the bytes hold");
    return 0;
}
