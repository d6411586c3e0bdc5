// Values unpacked from bit-packed bytes. The input holds the reads (one
// byte each: the high two bits choose plain or continuation-coded, unsigned
// or signed; the rest give the width, 0 to 32 bits), a zero byte, then the
// bytes. What was read packs into bytes that read back as the same values.

#include "system/qorlib/bit_stream.h"
#include "system/qorlib/memory_stream.h"
#include "testsupport/fuzz/FuzzInput.h"
#include "testsupport/fuzz/FuzzTarget.h"

#include <string>
#include <vector>

using testsupport::fuzz::Check;

namespace {

struct Read {
    // 0 is a plain unsigned read, 1 plain signed, 2 coded unsigned and 3 coded signed, as the
    // switches in Unpack() and Pack() take it.
    unsigned kind;
    int width;
};

std::vector<Read> Reads(std::string_view ops)
{
    std::vector<Read> reads;
    for (char op : ops) {
        auto const b = static_cast<unsigned char>(op);
        // Byte 0xA5 has high bits 10 and low bits 37, so it gives kind 2 and width 37 % 33 = 4.
        reads.push_back({static_cast<unsigned>(b >> 6), static_cast<int>(b & 0x3F) % 33});
    }
    return reads;
}

std::vector<std::uint32_t> Unpack(std::vector<Read> const& reads, std::string_view bytes)
{
    qor::memory_buffer buffer;
    std::vector<std::uint32_t> values;
    {
        qor::memory_stream stream(buffer);
        // With no exception bits a read past the last byte does not throw, so each read still
        // yields one value, as Pack() needs.
        stream.exceptions(0);
        stream.write(bytes.data(), static_cast<unsigned>(bytes.size()));
        buffer.m_pos = 0;
        qor::bit_istream in(stream);
        for (Read const& r : reads) {
            switch (r.kind) {
            case 0:
                values.push_back(in.uread(r.width));
                break;
            case 1:
                // Signed values are kept as their 32-bit patterns, so that one vector holds both
                // kinds and compares them exactly; Pack() casts them back.
                values.push_back(static_cast<std::uint32_t>(in.sread(r.width)));
                break;
            case 2:
                values.push_back(in.enc_uread(r.width));
                break;
            default:
                values.push_back(static_cast<std::uint32_t>(in.enc_sread(r.width)));
                break;
            }
        }
    }
    // Freed only after the block above has ended the streams that use the buffer.
    delete[] buffer.m_data;
    return values;
}

std::string Pack(std::vector<Read> const& reads, std::vector<std::uint32_t> const& values)
{
    qor::memory_buffer buffer;
    {
        qor::memory_stream stream(buffer);
        qor::bit_ostream out(stream);
        for (std::size_t i = 0; i < reads.size(); ++i) {
            Read const& r = reads[i];
            switch (r.kind) {
            case 0:
                out.uwrite(values[i], r.width);
                break;
            case 1:
                out.swrite(static_cast<int>(values[i]), r.width);
                break;
            case 2:
                out.enc_uwrite(values[i], r.width);
                break;
            default:
                out.enc_swrite(static_cast<int>(values[i]), r.width);
                break;
            }
        }
        // Bits that do not fill a byte yet must reach the buffer before it is copied, or the last
        // value would be cut.
        out.oflush();
    }
    std::string bytes(reinterpret_cast<char const*>(buffer.m_data), buffer.m_size);
    delete[] buffer.m_data;
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    testsupport::fuzz::FuzzInput input(data, size);
    std::vector<Read> const reads = Reads(input.Part());
    std::vector<std::uint32_t> const values = Unpack(reads, input.Rest());
    // Values are compared rather than bytes, since the input may hold more bytes than the reads
    // use, or fewer.
    Check(Unpack(reads, Pack(reads, values)) == values, "values read do not pack back");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    // The widths of a feedback record: flags, a level, a signed offset, coded counts.
    std::vector<Read> const reads = {{0, 1}, {0, 3}, {0, 12}, {1, 9}, {2, 5}, {3, 4}, {0, 32}, {2, 2}};
    std::vector<std::uint32_t> const values = {
        1, 5, 4000, static_cast<std::uint32_t>(-200), 70000, static_cast<std::uint32_t>(-3), 0xDEADBEEF, 9};
    std::string ops;
    // The reverse of Reads(): widths up to 32 pass its % 33 unchanged, and no pair here is {0, 0},
    // whose zero byte would end the part early.
    for (Read const& r : reads)
        ops.push_back(static_cast<char>(r.kind << 6 | static_cast<unsigned>(r.width)));
    seeds.Add("record", testsupport::fuzz::JoinParts({ops, Pack(reads, values)}));
}
