// Addresses from text (narrow, wide, and a text buffer) and from their six
// stored bytes. What the dotted form with its port shows reads back as the
// same address.

#include "system/net/address.h"
#include "system/qorlib/memory_stream.h"
#include "system/qorlib/text.h"
#include "testsupport/fuzz/FuzzInput.h"
#include "testsupport/fuzz/FuzzTarget.h"

#include <cstring>
#include <string>

using testsupport::fuzz::Check;

namespace {

void ShownFormReadsBack(Net::Address const& address)
{
    qor::ctext shown;
    shown.add_hostip(address.GetHostIp());
    shown << ":" << static_cast<unsigned>(address.GetHostPort());
    Check(Net::Address(shown.c_str()) == address, "shown address does not read back");
}

} // namespace

// The first part of the input is parsed as text in four ways, by constructor and by text buffer,
// each narrow and wide; the rest is read as stored bytes.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    testsupport::fuzz::FuzzInput input(data, size);
    std::string const text(input.Part());
    std::string const stored(input.Rest());

    Net::Address const narrow(text.c_str());
    ShownFormReadsBack(narrow);

    std::wstring wide;
    // Going through unsigned char keeps bytes from 0x80 up positive: 0xE9 widens to 0xE9, where a
    // signed char would be sign-extended.
    for (char c : text)
        wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    ShownFormReadsBack(Net::Address(wide.c_str()));

    qor::ctext buffer(text.c_str());
    Net::Address fromText;
    buffer >> fromText;
    qor::gtext wideBuffer(wide.c_str());
    Net::Address fromWide;
    wideBuffer >> fromWide;
    Check(fromText == fromWide, "narrow and wide text buffers read different addresses");

    qor::memory_buffer memory;
    {
        qor::memory_stream stream(memory);
        stream.exceptions(0);
        stream.write(stored.data(), static_cast<unsigned>(stored.size()));
        // Rewinds to the start, so that the read below sees the bytes just written.
        memory.m_pos = 0;
        Net::Address fromBytes;
        stream >> fromBytes;
        // Only an address that was read completely is compared: four bytes of ip and two of port.
        if (stream.igood()) {
            qor::memory_buffer again;
            qor::memory_stream out(again);
            out << fromBytes;
            Check(again.m_size == 6 && std::memcmp(again.m_data, memory.m_data, 6) == 0,
                  "stored address does not write back the same bytes");
            delete[] again.m_data;
        }
    }
    // Released by hand, after the stream working on the storage has left its scope.
    delete[] memory.m_data;
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    using testsupport::fuzz::JoinParts;
    // An ordinary address, then the lowest and the highest port.
    Net::Address const samples[] = {{0xC0A8010Au, 8080}, {0x7F000001u, 0}, {0xFFFFFFFFu, 65535}};
    int i = 0;
    for (Net::Address const& address : samples) {
        qor::ctext text;
        text << address;
        qor::memory_buffer memory;
        {
            qor::memory_stream stream(memory);
            stream << address;
        }
        std::string const bytes(reinterpret_cast<char const*>(memory.m_data), memory.m_size);
        delete[] memory.m_data;
        // Each seed carries both parts, so one input reaches the text readers and the byte reader.
        seeds.Add("address" + std::to_string(i++), JoinParts({text.c_str(), bytes}));
    }
    // The text buffer's form: the ip as one decimal number.
    seeds.Add("decimal-ip", JoinParts({"3232235786:80", ""}));
}
