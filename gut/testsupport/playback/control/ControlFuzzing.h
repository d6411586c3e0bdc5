#pragma once

// Header-only: include from fuzz targets that link libvantor. What the fuzz
// targets of the control playbacks share: a play message as a console's
// play pipe takes it from the LAN, and the round trip of a playback's
// stream form.

#include "playback/ferrel/playmessage.h"
#include "playback/ferrel/playmessage_pipe.h"
#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/playback/CloudBodyFuzzing.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/MessageStream.h"

#include "cloud/cloud_object.h"

#include <memory>

namespace testsupport::playback {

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
