// Tokens and numbers read from the front of text buffers. The input holds
// the operations (one byte each: the low four bits choose one, the high four
// give its count), the separators or literal they use, and the text,
// separated by zero bytes. Narrow and wide buffers run the same operations;
// on ASCII text they must read the same.

#include "system/qorlib/text.h"
#include "testsupport/fuzz/FuzzInput.h"
#include "testsupport/fuzz/FuzzTarget.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using testsupport::fuzz::Check;

namespace {

template <class T>
void Whole(qor::text_base<T> const& text)
{
    Check(text.c_str()[text.length()] == 0, "text is not terminated after its length");
    for (unsigned i = 0; i < text.length(); ++i)
        Check(text.c_str()[i] != 0, "text holds a zero");
}

template <class T>
std::basic_string<T> Widen(std::string_view s)
{
    std::basic_string<T> out;
    for (char c : s)
        out.push_back(std::is_same_v<T, char> ? static_cast<T>(c) : static_cast<T>(qor::to_wide(c)));
    return out;
}

// What each operation read, and the length left after it.
template <class T>
std::vector<std::uint64_t> Run(std::string_view ops, std::string_view set_bytes, std::string_view text_bytes)
{
    std::basic_string<T> const set = Widen<T>(set_bytes);
    qor::text_base<T> text(Widen<T>(text_bytes).c_str());
    std::vector<std::uint64_t> trace;
    for (char op : ops) {
        unsigned const count = static_cast<unsigned char>(op) >> 4;
        unsigned const before = text.length();
        std::uint64_t got = 0;
        switch (op & 0x0F) {
        case 0:
            got = text.get_token(set.c_str()).size();
            break;
        case 1: {
            // Exactly the capacity given, so that a write past it is caught.
            std::unique_ptr<T[]> out(count ? new T[count] : nullptr);
            got = text.get_token(out.get(), count, set.c_str());
            if (count)
                got = got * 100 + std::char_traits<T>::length(out.get());
            break;
        }
        case 2:
            got = text.get_delimited_token(set.c_str()).length();
            break;
        case 3:
            got = text.find_token(set.c_str(), qor::text_base<T>::white_space).length();
            break;
        case 4: {
            unsigned long v = 0;
            text >> v;
            got = v;
            break;
        }
        case 5: {
            long v = 0;
            text >> v;
            got = static_cast<std::uint64_t>(v);
            break;
        }
        case 6: {
            double v = 0;
            text >> v;
            got = std::bit_cast<std::uint64_t>(v);
            break;
        }
        case 7: {
            bool v = false;
            text >> v;
            got = v;
            break;
        }
        case 8: {
            char v = 0;
            text >> v;
            got = static_cast<unsigned char>(v);
            break;
        }
        case 9: {
            unsigned v = 0;
            text.extract_hex(v, count);
            got = v;
            break;
        }
        case 10: {
            unsigned v = 0;
            text.extract_hex(v);
            got = v;
            break;
        }
        case 11: {
            unsigned v = 0;
            text.extract_hostip(v);
            got = v;
            break;
        }
        case 12:
            text >> set.c_str();
            break;
        case 13:
            got = text.eatwhite();
            break;
        case 14:
            got = text.eatnotwhite();
            break;
        case 15:
            text.extract(count);
            break;
        }
        Whole(text);
        Check(text.length() <= before, "reading made the text longer");
        trace.push_back(got);
        trace.push_back(text.length());
    }
    return trace;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    testsupport::fuzz::FuzzInput input(data, size);
    std::string_view const ops = input.Part();
    std::string_view const set = input.Part();
    std::string_view const text = input.Rest();
    std::vector<std::uint64_t> const narrow = Run<char>(ops, set, text);
    std::vector<std::uint64_t> const wide = Run<wchar_t>(ops, set, text);
    auto ascii = [](std::string_view s) {
        return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    };
    // Text with a zero ends there in both; the narrow buffer is the reference.
    if (ascii(set) && ascii(text) && text.find('\0') == std::string_view::npos)
        Check(narrow == wide, "narrow and wide text read differently");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    using testsupport::fuzz::JoinParts;
    auto op = [](unsigned code, unsigned count = 0) { return std::string(1, static_cast<char>(count << 4 | code)); };
    // A configuration line as the system writes it: "key=value; ..." with numbers and an address.
    qor::ctext line;
    line << "level=" << 42u << "; ratio=" << 0.5 << "; ip=";
    line.add_hostip(0xC0A8010Au);
    line << "; mask=" << qor::ctext().add_hex(0xFFFF0000u).c_str() << "; on=" << true << " tail";
    seeds.Add("key-values", JoinParts({op(0) + op(12) + op(4) + op(12) + op(6) + op(12) + op(11) + op(12) + op(9, 8) +
                                           op(12) + op(7) + op(14) + op(13) + op(1, 3),
                                       "=", line.c_str()}));
    seeds.Add("tokens", JoinParts({op(2) + op(1, 15) + op(1, 1) + op(3) + op(8) + op(15, 2) + op(5) + op(10), " ,",
                                   "alpha, beta  gamma,delta -17 ff"}));
}
