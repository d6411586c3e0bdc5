// Play messages from the LAN, as the server hands them to the play pipe
// after the type and the sender: any bytes.

#include "playback/ferrel/playmessage_pipe.h"

#include "system/xtti/archive.h"
#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/lumadex/LookElements.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/MessageStream.h"

#include <memory>
#include <vector>

namespace {

// Fixed, because the sender reaches the pipe as an argument of its own and is not among the bytes
// being varied.
Gut::Guid const Sender(19, 2, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 2, 2, 2}));

// Makes the seeds, and also writes back what was read. It saves under the message's own type code,
// so the round trip covers a derived class's members too.
std::vector<std::uint8_t> Body(PlayMessage const& message)
{
    testsupport::ByteStream out;
    xtti::save_object(out, &message, message.GetTypeCode_private(), PlayMessage::TypeCode);
    return out.Bytes();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    // A new pipe for each input, so the queue's size afterwards, 1 or 0, is the doing of this
    // input alone and a failure repeats from its bytes.
    PlayPipe pipe;
    testsupport::MessageStream stream(std::vector<std::uint8_t>(data, data + size));
    bool queued = false;
    try {
        queued = pipe.HandleMessage(stream, Sender);
    } catch (...) {
        // The registry's exceptions go to the LAN server, which logs them.
        return 0;
    }
    Os::Key hold(pipe.GetLock());
    testsupport::fuzz::Check(pipe.GetQueue().size() == (queued ? 1u : 0u), "one message queued when taken");
    if (!queued)
        return 0;
    // What was read writes a form that reads back to itself.
    std::vector<std::uint8_t> const again = Body(*pipe.GetQueue().front().message);
    // The input itself is not compared, as it need not be in the form that saving gives. The first
    // saved form is read by a second pipe and saved again, and those two must be equal.
    testsupport::MessageStream second(again);
    PlayPipe other;
    testsupport::fuzz::Check(other.HandleMessage(second, Sender), "a written message reads");
    Os::Key holdOther(other.GetLock());
    testsupport::fuzz::Check(Body(*other.GetQueue().front().message) == again, "round trip");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    // One valid body per message class, so that the fuzzer starts behind the type check of each
    // and need not find the codes by chance.
    pb::ObjectId const playback(Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{1, 2, 3, 4, 5, 6}), 7);
    seeds.Add("base", Body(PlayMessage(playback)));
    seeds.Add("gocue", Body(GoCue_PlayMessage(playback)));
    seeds.Add("rate", Body(Rate_PlayMessage(playback)));
    seeds.Add("manual", Body(Manual_PlayMessage(playback)));
    seeds.Add("timed", Body(Timed_PlayMessage(playback)));
    seeds.Add("addlook", Body(AddLook_PlayMessage(playback)));
    Lumadex::PackBuilder<Lumadex::Lkel> builder;
    builder.Append(testsupport::ValueElement(1, 12, 0, 2));
    builder.Append(testsupport::ValueElement(0x4000000 | 3, 12, 0, 4));
    auto pack = std::make_shared<AddLook_PlayMessage::LkelPack>();
    builder.Finish(*pack);
    AddLook_PlayMessage look(playback);
    // save writes the pack that outsidePack points to, so the pack has to be set there for the
    // seed to contain one.
    look.outsidePack = pack;
    seeds.Add("addlook-pack", Body(look));
    seeds.Add("fader", Body(Fader_PlayMessage(playback)));
    seeds.Add("syncresponse", Body(SyncResponse_PlayMessage(playback)));
}
