// Live feedback datagrams from the LAN, as the consoles' receiver hands them
// to the reader after the type, the sender and the format byte: any bytes.

#include "playback/playback/feedback/FBCompressor.h"
#include "playback/playback/feedback/FBDecompressor.h"

#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/playback/DatagramSink.h"
#include "testsupport/playback/FeedbackRecords.h"
#include "testsupport/system/ByteStream.h"

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Each body gets a new stream and a new reader, so no reader state carries from one datagram to
// the next; the records are returned whatever complete says.
std::vector<pb::fb::ParamFeedbackDataHolder> DecodeBody(Bytes const& body, bool& complete)
{
    testsupport::ByteStream in(body);
    std::vector<pb::fb::ParamFeedbackDataHolder> out;
    complete = pb::fb::LivePacketStreamReader().DecodePacket(in, out);
    return out;
}

} // namespace

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    // The writer's datagrams of rigs with and without effects.
    for (unsigned int effects = 0; effects <= 4; effects += 2) {
        testsupport::FeedbackRecords records(effects + 1);
        std::vector<pb::fb::DeviceFeedbackData> devices(12);
        pb::fb::LivePacketStreamWriter writer;
        for (unsigned int d = 0; d < devices.size(); ++d) {
            // The numbers run 1 to 5, 7 to 11, then 13 and 14, so the seeds hold both consecutive
            // devices and gaps.
            devices[d].device = static_cast<std::uint16_t>(d + 1 + d / 5);
            for (int p = 0; p < 6; ++p)
                devices[d].params.push_back(records.Record(records.Pick(effects + 1)));
            // The last of the six parameters, inclusive; firstParam keeps its default of 0.
            devices[d].lastParam = 5;
            writer.AddDevice(1 + d % 2, devices[d]);
        }
        testsupport::DatagramSink sink;
        int a = 0, b = 0, c = 0, n = 0;
        writer.Emit(sink, a, b, c, n);
        int i = 0;
        // Dropping 17 bytes of the 18-byte head leaves the packet number in front, which is where
        // DecodePacket starts.
        for (Bytes const& datagram : sink.Datagrams())
            seeds.Add("writer-" + std::to_string(effects) + "-" + std::to_string(i++),
                      Bytes(datagram.begin() + 17, datagram.end()));
    }
    // Packet number 0, then a byte whose lowest two bits are 2, the EndItem preamble: a datagram
    // without records.
    seeds.Add("end-only", Bytes{0, 0x02});
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    bool complete = false;
    std::vector<pb::fb::ParamFeedbackDataHolder> const out = DecodeBody(Bytes(data, data + size), complete);
    // The limit is 8 * 1454 / 3 = 3877 slots; input longer than a datagram is exempt from it.
    testsupport::fuzz::Check(out.size() <= pb::fb::live::MaxSlotsPerDatagram || size > pb::fb::live::MaxDatagramBytes,
                             "no more records than a datagram holds");
    for (pb::fb::ParamFeedbackDataHolder const& h : out) {
        // Slots may be coded as differences, yet each record must come out with all ten change
        // flags set.
        testsupport::fuzz::Check(h.data.changeFlags == 0x3FF && h.word == 0, "every record handed out whole");
        testsupport::fuzz::Check(h.data.numEffects <= pb::fb::MaxEffects, "at most four effects");
    }
    // What was read goes out again through the writer and reads the same.
    std::vector<pb::fb::DeviceFeedbackData> devices(std::min<std::size_t>(out.size(), 64));
    pb::fb::LivePacketStreamWriter writer;
    // At most 64 records go out again, each as parameter 0 of a device numbered by its index, so
    // that record i can be compared with out[i].
    for (std::size_t i = 0; i < devices.size(); ++i) {
        devices[i].device = static_cast<std::uint16_t>(i);
        devices[i].params.push_back(out[i].data);
        // The writer reads the container while it runs, so devices must stay alive and must not be
        // resized until Emit has returned.
        writer.AddDevice(1, devices[i]);
    }
    testsupport::DatagramSink sink;
    int a = 0, b = 0, c = 0, n = 0;
    writer.Emit(sink, a, b, c, n);
    std::vector<pb::fb::ParamFeedbackDataHolder> again;
    for (Bytes const& datagram : sink.Datagrams()) {
        testsupport::fuzz::Check(datagram.size() <= pb::fb::live::MaxDatagramBytes, "a datagram fits");
        bool whole = false;
        auto const part = DecodeBody(Bytes(datagram.begin() + 17, datagram.end()), whole);
        testsupport::fuzz::Check(whole, "the writer's datagrams decode whole");
        again.insert(again.end(), part.begin(), part.end());
    }
    // out may hold more than the 64 records sent; equal counts here keep i within both vectors
    // below.
    testsupport::fuzz::Check(again.size() == devices.size(), "every record again");
    for (std::size_t i = 0; i < again.size(); ++i)
        testsupport::fuzz::Check(testsupport::SameCarriedFields(again[i].data, out[i].data), "the same records");
    return 0;
}
