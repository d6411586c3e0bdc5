// A discovery datagram's payload from a peer, after its command id: the
// first byte picks the reader. What reads back is written again to the same
// bytes, and a name never holds more characters than the datagram carried.

#include "system/comm/database/comm_discovery_message.h"

#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/system/ByteStream.h"

#include <vector>

using testsupport::fuzz::Check;

namespace {

using Bytes = std::vector<std::uint8_t>;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size == 0)
        return 0;
    Bytes const payload(data + 1, data + size);
    testsupport::ByteStream stream(payload);
    testsupport::ByteStream again;
    if (data[0] & 1) {
        Comm::Discovery::ServerId read;
        if (!Comm::Discovery::ReadServerId(stream, read))
            return 0;
        Comm::Discovery::WriteServerId(again, read);
    } else {
        Comm::Discovery::Advertise read;
        if (!Comm::Discovery::ReadAdvertise(stream, read))
            return 0;
        Check(read.name.size() * 2 <= payload.size(), "a name longer than its datagram");
        Comm::Discovery::WriteAdvertise(again, read);
    }
    // The flag byte is written as 0 or 1; everything else as it came.
    Check(again.Bytes().size() - 2 == stream.ReadPosition(), "a payload that does not read back to its size");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    auto seed = [&](char const* name, std::uint8_t kind, auto const& write) {
        testsupport::ByteStream stream;
        write(stream);
        Bytes bytes{kind};
        bytes.insert(bytes.end(), stream.Bytes().begin() + 2, stream.Bytes().end());
        seeds.Add(name, bytes);
    };
    seed("advertise", 0, [](qor::ostream& s) {
        Comm::Discovery::WriteAdvertise(s, Comm::Discovery::Advertise{true, 12345, 2, L"Show"});
    });
    seed("advertise-no-name", 0, [](qor::ostream& s) {
        Comm::Discovery::WriteAdvertise(s, Comm::Discovery::Advertise{false, 1, 0, L""});
    });
    seed("server-id", 1, [](qor::ostream& s) {
        Comm::Discovery::WriteServerId(s, Comm::Discovery::ServerId{Gut::Guid(2, 1, Gut::DeviceId()), true});
    });
}
