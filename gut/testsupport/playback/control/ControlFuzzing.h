#pragma once

// Header-only: include from fuzz targets that link libvantor. What the fuzz
// targets of the control playbacks share: a play message as a console's
// play pipe takes it from the LAN, and the round trip of a playback's
// stream form.

#include "playback/ferrel/playmessage.h"
#include "playback/ferrel/playmessage_pipe.h"
#include "playback/vantor/playbacks/pb_cplayback.h"
#include "system/xtti/archive.h"
#include "testsupport/fuzz/FuzzInput.h"
#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/playback/CloudBodyFuzzing.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/MessageStream.h"
#include "testsupport/system/TestApplication.h"

#include "cloud/cloud_object.h"

#include <memory>

namespace testsupport::playback {

// An I/O processor of the test LAN that play messages come from.
inline Gut::Guid const FuzzSender(19, 2, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 4, 4, 4}));

// A console's second program, once a process: its copies follow the play
// messages but do not activate, and what they send goes to `take`.
inline void EnsureDesktopConsole(pb::CPlayback::PlayMessageTx take)
{
    [[maybe_unused]] static testsupport::TestApplication const application(L"console", 0, nullptr, Desktop);
    [[maybe_unused]] static pb::CPlayback::PlayMessageTx const saved = pb::CPlayback::SetPlayMessageTx(take);
}

// A fuzz input: the byte that chooses the kind, then the body.
inline Bytes KindInput(std::uint8_t kind, Bytes const& body)
{
    return testsupport::fuzz::Prefixed({kind}, body);
}

// A play message as the LAN carries it.
inline Bytes PlayBody(PlayMessage const& message)
{
    testsupport::ByteStream out;
    xtti::save_object(out, &message, message.GetTypeCode_private(), PlayMessage::TypeCode);
    return out.Bytes();
}

// The one message a play pipe queues from the datagram's body; null when
// the pipe takes none.
inline std::shared_ptr<PlayMessage> PipedPlayMessage(Bytes const& body, Gut::Guid const& sender)
{
    ::PlayPipe pipe;
    testsupport::MessageStream stream(body);
    try {
        if (!pipe.HandleMessage(stream, sender))
            return nullptr;
    } catch (...) {
        return nullptr;
    }
    Os::Key hold(pipe.GetLock());
    if (pipe.GetQueue().empty())
        return nullptr;
    return pipe.GetQueue().pop_front().message;
}

// A playback's stream read whole writes one that reads back to itself.
template <class Playback>
void CheckPlaybackStream(Bytes const& body)
{
    Playback first(nullptr, cloud::NoGroup);
    testsupport::ByteStream stream(body);
    try {
        first.Read(stream);
    } catch (...) {
        return;
    }
    if (!stream.igood())
        return;
    Bytes const again = WrittenBody(first);
    Playback second(nullptr, cloud::NoGroup);
    testsupport::ByteStream secondStream(again);
    second.Read(secondStream);
    testsupport::fuzz::Check(secondStream.igood() && WrittenBody(second) == again, "round trip");
}

} // namespace testsupport::playback
