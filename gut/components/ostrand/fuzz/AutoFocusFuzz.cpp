// Autofocus messages from a visualiser: any bytes of an Art-Net command.

#include "ostrand/WygAutoFocusMessage.h"
#include "testsupport/fuzz/FuzzTarget.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    // A copy of exactly the given length, so the sanitizer sees any read past it.
    std::vector<unsigned char> const bytes(data, data + size);
    WygAutoFocusMessage message{0, 0, 0, nullptr};
    bool const parsed = message.ParseAutoFocus(bytes.data(), static_cast<unsigned>(bytes.size()));
    if (parsed) {
        testsupport::fuzz::Check(message.m_data != nullptr, "payload stored");
        testsupport::fuzz::Check(message.m_length + 5 == size, "length is the payload's");
        testsupport::fuzz::Check(std::memcmp(message.m_data, bytes.data() + 3, message.m_length) == 0,
                                 "payload copied");
        testsupport::fuzz::Check(bytes[size - 1] == 0xF7, "end byte");
    }
    delete[] message.m_data;
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    seeds.Add("empty-payload", std::vector<std::uint8_t>{0x10, 0x00, 0x20, 0x4F, 0xF7});
    seeds.Add("three-bytes", std::vector<std::uint8_t>{0x01, 0x00, 0x02, 0x41, 0x42, 0x43, 0x36, 0xF7});
}
