// The timecode readers of a peer's bytes. The first byte picks the reader:
// 0 an id, 1 a frame, 2 the body of a frame message, 3 the body of a control
// message; the rest is the input. What reads whole writes bytes that read
// back to the same bytes.

#include "playback/playback/transport/pb_timecode.h"
#include "playback/playback/transport/pb_timecode_messages.h"

#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/system/ByteStream.h"

#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Gives the bytes a value writes to an empty stream, the form in which RoundTrip compares two
// values.
template <class T>
Bytes Written(T const& value)
{
    testsupport::ByteStream out;
    out << value;
    return out.Bytes();
}

// Compares written bytes and not values, so T needs only the two stream operators and a default
// constructor. The first write settles the form: input that reads but would be written differently
// is accepted, as long as the written form then reads back and writes the same bytes.
template <class T>
void RoundTrip(Bytes const& input)
{
    T value;
    testsupport::ByteStream in(input);
    in >> value;
    // Input the reader refuses is a normal outcome here, not a finding.
    if (!in.igood())
        return;
    Bytes const once = Written(value);
    T again;
    testsupport::ByteStream second(once);
    second >> again;
    testsupport::fuzz::Check(second.igood() && Written(again) == once, "round trip");
}

// Cuts the 16 bytes of LAN header, because the body readers start after it: a 64-byte frame
// message leaves 48. The message must hold at least 16 bytes, or the start would lie past the end.
Bytes Body(Bytes const& message)
{
    return Bytes(message.begin() + 16, message.end());
}

Gut::Guid const FuzzSender(19, 1, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 1, 2, 3}));
pb::Timecode::Id const FuzzId(3, VirtualDevice::Id(VirtualDevice::Timecode, 1));

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    // Without a first byte there is no reader to pick, and data[0] would be outside the input. A
    // size of 1 is fine and gives the reader an empty input.
    if (size < 1)
        return 0;
    Bytes const input(data + 1, data + size);
    switch (data[0]) {
    case 0:
        RoundTrip<pb::Timecode::Id>(input);
        break;
    case 1:
        RoundTrip<pb::Timecode::Frame>(input);
        break;
    case 2: {
        pb::Timecode::Id id;
        pb::Timecode::Frame frame;
        testsupport::ByteStream in(input);
        if (pb::Timecode::ReadFrameBody(in, id, frame)) {
            testsupport::ByteStream out;
            pb::Timecode::WriteFrameMessage(out, FuzzSender, id, frame);
            testsupport::fuzz::Check(out.Bytes().size() == 64, "a frame message is 64 bytes");
        }
        break;
    }
    case 3: {
        pb::Timecode::ControlBody body;
        testsupport::ByteStream in(input);
        if (pb::Timecode::ReadControlBody(in, body)) {
            testsupport::ByteStream out;
            pb::Timecode::WriteControlMessage(out, FuzzSender, body.command, body.id, body.frame);
            // A jump is 17 bytes longer than the other commands, 45 against 28. The frame is
            // passed to the writer in either case, so the size also checks that it goes out for a
            // jump alone.
            std::size_t const expected = body.command == pb::Timecode::CommandJump ? 45 : 28;
            testsupport::fuzz::Check(out.Bytes().size() == expected, "a control message is 28 or 45 bytes");
        }
        break;
    }
    default:
        break;
    }
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    // Puts the reader's number in front, where the entry point takes it off again. The braces
    // matter: they make a vector of one byte, while parentheses would make one of that many zeros.
    auto const tagged = [](std::uint8_t reader, Bytes const& bytes) {
        Bytes input{reader};
        input.insert(input.end(), bytes.begin(), bytes.end());
        return input;
    };
    pb::Timecode::Frame const frame(Hardware::Timecode::Index(1000), 25.0);
    seeds.Add("id", tagged(0, Written(FuzzId)));
    seeds.Add("frame", tagged(1, Written(frame)));
    testsupport::ByteStream message;
    pb::Timecode::WriteFrameMessage(message, FuzzSender, FuzzId, frame);
    seeds.Add("data", tagged(2, Body(message.Bytes())));
    testsupport::ByteStream query;
    pb::Timecode::WriteControlMessage(query, FuzzSender, pb::Timecode::CommandQuery, FuzzId);
    seeds.Add("control-query", tagged(3, Body(query.Bytes())));
    testsupport::ByteStream jump;
    pb::Timecode::WriteControlMessage(jump, FuzzSender, pb::Timecode::CommandJump, FuzzId,
                                      Hardware::Timecode::Frame(1, 2, 3, 4));
    seeds.Add("control-jump", tagged(3, Body(jump.Bytes())));
}
