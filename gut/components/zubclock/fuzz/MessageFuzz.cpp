// Clock datagrams from the LAN: any bytes.

#include "testsupport/fuzz/FuzzTarget.h"
#include "zubclock/zubclock_message.h"

#include <cstring>

using namespace ZubClock::Message;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    Result const result = Decode(data, size);
    // Refusing the bytes is a valid outcome; only accepted messages have something to compare.
    if (!result.message)
        return 0;
    // What was read writes back to the bytes it came from.
    Decoded const& m = *result.message;
    if (m.command == CommandSync) {
        auto const again = EncodeSync(m.sender, m.syncTime);
        // The input may be longer than the message, so only the encoded length is compared. The
        // size test comes first and keeps memcmp within the input.
        testsupport::fuzz::Check(size >= again.size() && std::memcmp(again.data(), data, again.size()) == 0,
                                 "sync round trip");
    } else {
        auto const again = EncodeSyncReply(m.sender, m.syncTime, m.serverTime);
        testsupport::fuzz::Check(size >= again.size() && std::memcmp(again.data(), data, again.size()) == 0,
                                 "reply round trip");
    }
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    Gut::DeviceId device;
    // Each byte differs from the next, so a shifted or swapped byte changes the id.
    for (unsigned int i = 0; i < Gut::DeviceId::Length; ++i)
        device[i] = static_cast<std::uint8_t>(0x10 + i);
    Gut::Guid const guid(3, 1, device);
    auto const sync = EncodeSync(guid, 0x01020304);
    // The server time lies 16 below the 32-bit wrap, giving the fuzzer a start near that edge.
    auto const reply = EncodeSyncReply(guid, 0x01020304, 0xFFFFFFF0);
    seeds.Add("sync", std::vector<std::uint8_t>(sync.begin(), sync.end()));
    seeds.Add("reply", std::vector<std::uint8_t>(reply.begin(), reply.end()));
}
