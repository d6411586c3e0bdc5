// Decoding and matching received OSC packets: one packet for each of the
// 186 addresses, with path segments on a third of them and their arguments
// as OSC arguments, read by the codec's packet reader and matched against
// the address table; beside a hand-written decoder of the same packets
// (address, type tags and argument sizes, each checked against the end) and
// a plain prefix loop over a copy of the table with its own lengths.

#include "playback/vantor/osc/osccontroller.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Ctl = pb::OscController;

// At least one zero goes on even when the length is already a multiple of 4, as an OSC string
// needs its terminator: 4 characters become 8, 5 become 8, 7 become 8.
void Pad(std::string& out)
{
    out.append(4 - out.size() % 4, '\0');
}

// One packet per row, in table order.
std::vector<std::string> const& Packets()
{
    // Built once, on the first call, and kept, so both benchmarks read the same bytes and neither
    // pays for the building after that.
    static std::vector<std::string> const packets = [] {
        std::vector<std::string> out;
        for (std::uint32_t row = 0; row < Ctl::AddressCount; ++row) {
            Ctl::OscAddressEntry const& e = Ctl::oscAddressTable[row];
            std::string address = e.address;
            // Rows 0, 3, 6 and so on carry a "/1" in the address for each argument letter and
            // leave the type tags at a bare comma.
            bool const segments = row % 3 == 0;
            std::string tags = ",";
            std::string arguments;
            for (char const* letter = e.argTypes; *letter; ++letter) {
                if (segments) {
                    address += "/1";
                    continue;
                }
                switch (*letter) {
                case 's':
                    tags += 's';
                    arguments += "1";
                    // The arguments before this one already fill whole groups of four, so padding
                    // the entire buffer pads just this string: "1" and three zeros.
                    Pad(arguments);
                    break;
                case 'f':
                case 'n':
                    tags += 'f';
                    // The explicit length keeps the zero bytes; built from the bare literal, the
                    // string would end at the first of them.
                    arguments += std::string("\x3f\x80\0\0", 4);
                    break;
                case 'x':
                    tags += 'b';
                    // A blob is a big-endian byte count, the bytes, then fill to a multiple of 4:
                    // a count of 1, the "x" and three zeros, 8 bytes in all.
                    arguments += std::string("\0\0\0\1x\0\0\0", 8);
                    break;
                default:
                    tags += 'i';
                    arguments += std::string("\0\0\0\1", 4);
                    break;
                }
            }
            std::string packet = address;
            Pad(packet);
            packet += tags;
            Pad(packet);
            out.push_back(packet + arguments);
        }
        return out;
    }();
    return packets;
}

void DecodeAndMatchGut(benchmark::State& state)
{
    static Ctl controller;
    std::vector<std::string> const& packets = Packets();
    std::uint64_t matched = 0;
    for (auto _ : state) {
        // One iteration goes through the whole table, so the counters below multiply the
        // iterations by the number of packets.
        for (std::string const& p : packets) {
            // The reader is made anew for each packet inside the timed loop, so the decoding is
            // measured together with the match.
            oscpkt::PacketReader reader(p.data(), p.size());
            while (oscpkt::Message const* m = reader.popMessage())
                matched += Ctl::MatchAddress(m->address());
        }
        benchmark::DoNotOptimize(matched);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * packets.size()));
    // A rate turned over is seconds per message: 1,000,000 messages in 0.1 s give 1e-7, which is
    // 100 ns.
    state.counters["ns_per_message"] = benchmark::Counter(static_cast<double>(state.iterations() * packets.size()),
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

std::uint32_t BigEndian(char const* p)
{
    // Through unsigned char, since a plain char of 0xFF may be negative and would spread its sign
    // over the upper bits. The caller makes sure that four bytes are there.
    auto const* b = reinterpret_cast<unsigned char const*>(p);
    return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
}

// The end of a padded string at p, or null when it runs past the end.
char const* StringEnd(char const* p, char const* end)
{
    char const* zero = static_cast<char const*>(std::memchr(p, 0, static_cast<std::size_t>(end - p)));
    if (!zero)
        return nullptr;
    // Rounds up past the terminator, counted from p, so p itself has to lie on a multiple of 4 in
    // the packet. A zero at offset 3 gives 4; at offset 4 or 5 it gives 8.
    char const* next = p + ((zero - p) / 4 + 1) * 4;
    return next <= end ? next : nullptr;
}

// The address of a well-formed message, or empty.
std::string HandDecode(std::string const& packet)
{
    char const* p = packet.data();
    char const* const end = p + packet.size();
    if (packet.size() % 4 || packet.empty() || *p != '/')
        return {};
    char const* tags = StringEnd(p, end);
    // With nothing after the address, tags equals end; reading there is defined, as it is the
    // std::string's own terminator, and the zero fails the comma test.
    if (!tags || *tags != ',')
        return {};
    char const* args = StringEnd(tags, end);
    if (!args)
        return {};
    for (char const* t = tags + 1; *t; ++t) {
        switch (*t) {
        case 'i':
        case 'f':
            args += 4;
            break;
        case 'h':
        case 'd':
            args += 8;
            break;
        case 's':
            // A string that runs past the end leaves args null, which the test after the switch
            // turns into a refusal before the next tag uses it.
            args = args < end ? StringEnd(args, end) : nullptr;
            break;
        case 'b':
            if (end - args < 4)
                return {};
            args += 4 + (BigEndian(args) + 3) / 4 * 4;
            break;
        // True and false are told by the tag alone and take no argument bytes.
        case 'T':
        case 'F':
            break;
        default:
            return {};
        }
        if (!args || args > end)
            return {};
    }
    // Copies up to the first zero, so the padding is left out and the length can be compared with
    // the table's.
    return std::string(p);
}

void DecodeAndMatchHandWritten(benchmark::State& state)
{
    std::vector<std::string> const& packets = Packets();
    std::vector<std::string> addresses;
    std::vector<std::size_t> lengths;
    for (Ctl::OscAddressEntry const& e : Ctl::oscAddressTable) {
        addresses.emplace_back(e.address);
        lengths.push_back(addresses.back().size());
    }
    std::uint64_t matched = 0;
    for (auto _ : state) {
        for (std::string const& p : packets) {
            std::string const address = HandDecode(p);
            std::size_t row = 0;
            // A row matches as a whole address or as a prefix ending at a slash: "/a/go" takes
            // "/a/go" and "/a/go/1" but not "/a/gone". The first match wins, and an address that
            // matches nothing, such as an empty one, adds the table's size.
            for (; row < addresses.size(); ++row)
                if (address.size() >= lengths[row] && address.compare(0, lengths[row], addresses[row]) == 0 &&
                    (address.size() == lengths[row] || address[lengths[row]] == '/'))
                    break;
            matched += row;
        }
        benchmark::DoNotOptimize(matched);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * packets.size()));
    state.counters["ns_per_message"] = benchmark::Counter(static_cast<double>(state.iterations() * packets.size()),
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(DecodeAndMatchGut);
BENCHMARK(DecodeAndMatchHandWritten);
