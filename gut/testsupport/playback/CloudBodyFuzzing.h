#pragma once

// What the fuzz targets of replicated playback objects and their messages
// share: a message's factory by id, a body as written, and the check that a
// body read whole writes one that reads back to itself.

#include "playback/playback/pb_system.h"

#include "cloud/cloud_factory.h"
#include "testsupport/fuzz/FuzzInput.h"
#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/system/ByteStream.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace testsupport::playback {

using Bytes = std::vector<std::uint8_t>;

// The factory the playback library binds to a message id, or null.
inline cloud::MessageFactory* MessageFactoryFor(std::int32_t id)
{
    cloud::MessageFactory* found = nullptr;
    for (cloud::MessageFactoryBinding const& binding : pb::MessageFactoryBindings())
        if (binding.id == id)
            found = binding.factory;
    return found;
}

template <class T>
Bytes WrittenBody(T const& serializable)
{
    testsupport::ByteStream out;
    serializable.Write(out);
    return out.Bytes();
}

// Reads the body into what `make` makes, calls `afterRead` on it, and when
// it read whole checks that what it writes reads back to the same bytes.
template <class Make, class AfterRead>
void CheckRoundTrip(Make const& make, Bytes const& body, AfterRead const& afterRead)
{
    std::unique_ptr<cloud::Serializable> const first(make());
    testsupport::ByteStream stream(body);
    first->Read(stream);
    afterRead(*first);
    if (!stream.igood())
        return;
    Bytes const again = WrittenBody(*first);
    std::unique_ptr<cloud::Serializable> const second(make());
    testsupport::ByteStream secondStream(again);
    second->Read(secondStream);
    testsupport::fuzz::Check(secondStream.igood() && WrittenBody(*second) == again, "round trip");
}

// A fuzz input of a message: 1, the id in two bytes big-endian, the body.
inline Bytes MessageInput(std::uint16_t code, Bytes const& body)
{
    return testsupport::fuzz::Prefixed({1, static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code)},
                                       body);
}

} // namespace testsupport::playback
