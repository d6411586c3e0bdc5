#pragma once

// One media-server object message as another node sends it: any bytes read
// as its body, then handled by an object, as the receiving node would.

#include "gearbox/model/fixture.h"
#include "gearbox/model/fixture_messages.h"

#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/system/ByteStream.h"

#include <memory>
#include <vector>

namespace gearboxfuzz {

using Bytes = std::vector<std::uint8_t>;

template <class Message>
Bytes Body(Message const& message)
{
    testsupport::ByteStream out;
    message.Write(out);
    return out.Bytes();
}

template <class Message>
void ReadAndHandle(std::uint8_t const* data, std::size_t size)
{
    auto const message = std::make_shared<Message>(nullptr);
    testsupport::ByteStream in(Bytes(data, data + size));
    message->Read(in);
    GearBox::Fixture fixture(nullptr, cloud::NoGroup);
    fixture.GetRootNode()->SetValue("//Product/Name", qor::cstring("Srv"), true);
    fixture.HandleMessage(cloud::HMessage<cloud::Message>(message));
    testsupport::fuzz::Check(fixture.GetRootNode() != nullptr, "the object keeps a root");
    if (!message->IsWhole()) {
        testsupport::fuzz::Check(fixture.GetRootNode()->Exists("//Product/Name"),
                                 "a message not whole changes nothing");
        return;
    }
    // A whole message writes what reads back whole to the same body.
    Bytes const written = Body(*message);
    auto const again = std::make_shared<Message>(nullptr);
    testsupport::ByteStream reread(written);
    again->Read(reread);
    testsupport::fuzz::Check(again->IsWhole() && Body(*again) == written, "the body reads back");
}

} // namespace gearboxfuzz
