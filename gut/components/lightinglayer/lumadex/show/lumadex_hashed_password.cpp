/*
 * Makes and checks self-describing password values. DoHash draws a salt, lets Derive compute the
 * digest and writes count, salt and digest behind the marker; Matches takes them apart again with
 * Parse and derives with the same count and salt. Whatever Parse rejects is handled as a legacy
 * value, so Parse alone decides between the two forms. The shared work factor matters just for new
 * values, and buffers that held a password or its digest are wiped after use.
 */
#include "lightinglayer/lumadex/show/lumadex_hashed_password.h"

#include "lightinglayer/lumadex/show/lumadex_pbkdf2_sha256.h"

#include "system/qorlib/exception.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Lumadex {

namespace {

// The hex escape ends at the p, which is no hex digit, so this is U+0001 followed by 14
// characters. With the default count of 600000 a full value has 15 + 6 + 1 + 32 + 1 + 64 = 119
// characters.
constexpr std::wstring_view marker = L"\x0001pbkdf2-sha256$";
constexpr char hex_digits[] = "0123456789abcdef";

using Salt = std::array<unsigned char, HashedPassword::SaltBytes>;
using Digest = std::array<unsigned char, HashedPassword::DigestBytes>;

// Bytes that leave no copy behind when they go.
class SecretBytes : public std::string {
public:
    // Wipes the buffer held at the end, before the base class frees it. A buffer given up earlier
    // by growing is not covered, so users must reserve enough room first.
    ~SecretBytes() { OPENSSL_cleanse(data(), size()); }
};

// The UTF-8 of the password's code points; a value that is no Unicode
// scalar value (a lone surrogate, beyond U+10FFFF) counts as U+FFFD.
void AppendUtf8(SecretBytes& out, wchar_t c)
{
    auto u = static_cast<std::uint32_t>(c);
    if ((u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF)
        u = 0xFFFD;
    if (u < 0x80) {
        out.push_back(static_cast<char>(u));
    } else if (u < 0x800) {
        out.push_back(static_cast<char>(0xC0 | u >> 6));
        out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else if (u < 0x10000) {
        // For example, U+20AC becomes E2 82 AC: 0x20AC >> 12 is 2, the middle six bits are 0x02
        // and the low six are 0x2C.
        out.push_back(static_cast<char>(0xE0 | u >> 12));
        out.push_back(static_cast<char>(0x80 | (u >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | u >> 18));
        out.push_back(static_cast<char>(0x80 | (u >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (u >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
}

// Shared by DoHash and Matches. A change to the encoding or the derivation here would make stored
// digests stop matching their passwords.
Digest Derive(qor::gstring const& password, Salt const& salt, unsigned int iterations)
{
    SecretBytes utf8;
    // Four bytes is the longest encoding of one character, so the appends never reallocate and
    // leave a piece of the password in a freed buffer.
    utf8.reserve(4 * password.size());
    for (wchar_t c : password)
        AppendUtf8(utf8, c);
    Digest digest;
    if (!Pbkdf2HmacSha256({reinterpret_cast<unsigned char const*>(utf8.data()), utf8.size()}, salt, iterations, digest))
        throw qor::runtime(L"password digest failed");
    return digest;
}

template <std::size_t N>
void AppendHex(qor::gstring& out, std::array<unsigned char, N> const& bytes)
{
    for (unsigned char b : bytes) {
        out.push_back(static_cast<wchar_t>(hex_digits[b >> 4]));
        out.push_back(static_cast<wchar_t>(hex_digits[b & 0xF]));
    }
}

// Exactly 2N lower-case hex digits.
template <std::size_t N>
bool ParseHex(std::wstring_view text, std::array<unsigned char, N>& bytes)
{
    if (text.size() != 2 * N)
        return false;
    // Upper-case digits are refused, which leaves one spelling for each byte; 3 and f give 3 << 4
    // | 15 = 63.
    auto const nibble = [](wchar_t c) -> int {
        if (c >= L'0' && c <= L'9')
            return c - L'0';
        if (c >= L'a' && c <= L'f')
            return c - L'a' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < N; ++i) {
        int const high = nibble(text[2 * i]);
        int const low = nibble(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return true;
}

// A count in decimal without a leading zero, from 1 to the maximum.
std::optional<unsigned int> ParseCount(std::wstring_view text)
{
    // Eight digits are at most 99999999, so the sum below cannot overflow. Refusing a leading zero
    // also refuses 0 itself; 10000001 passes here but fails against the maximum.
    if (text.empty() || text.size() > 8 || text[0] == L'0')
        return std::nullopt;
    unsigned int count = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9')
            return std::nullopt;
        count = count * 10 + static_cast<unsigned int>(c - L'0');
    }
    if (count > HashedPassword::MaxIterations)
        return std::nullopt;
    return count;
}

struct Parsed {
    unsigned int iterations;
    Salt salt;
    Digest digest;
};

// The parts of a value DoHash made; nothing for any other.
std::optional<Parsed> Parse(qor::gstring const& value)
{
    std::wstring_view text(value);
    if (!text.starts_with(marker))
        return std::nullopt;
    text.remove_prefix(marker.size());
    // The first separator ends the count and the second the salt. With the count 600000 they stand
    // at 6 and 39, with 32 salt digits between them. A third one would land in the digest text,
    // where ParseHex refuses it.
    std::size_t const first = text.find(L'$');
    if (first == std::wstring_view::npos)
        return std::nullopt;
    std::size_t const second = text.find(L'$', first + 1);
    if (second == std::wstring_view::npos)
        return std::nullopt;
    Parsed parsed;
    std::optional<unsigned int> const count = ParseCount(text.substr(0, first));
    if (!count || !ParseHex(text.substr(first + 1, second - first - 1), parsed.salt) ||
        !ParseHex(text.substr(second + 1), parsed.digest))
        return std::nullopt;
    parsed.iterations = *count;
    return parsed;
}

} // namespace

std::atomic<unsigned int> HashedPassword::s_iterations{HashedPassword::DefaultIterations};

void HashedPassword::SetIterations(unsigned int count)
{
    // A count of 0 becomes 1. The upper bound matters as well: ParseCount rejects anything larger,
    // so a value made with it would be read back as a legacy one.
    s_iterations = std::clamp(count, 1u, MaxIterations);
}

unsigned int HashedPassword::GetIterations()
{
    return s_iterations;
}

void HashedPassword::DoHash(qor::gstring const& password)
{
    // Read once, so that the count written into the value is the one the digest was derived with,
    // even if another thread calls SetIterations meanwhile.
    unsigned int const iterations = s_iterations;
    Salt salt;
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1)
        throw qor::runtime(L"no random salt for the password");
    Digest digest = Derive(password, salt, iterations);
    // The new value is put together aside, after the calls that report failure by throwing, so the
    // old one is still whole if they do.
    qor::gstring made(marker);
    made += std::to_wstring(iterations);
    made += L'$';
    AppendHex(made, salt);
    made += L'$';
    AppendHex(made, digest);
    OPENSSL_cleanse(digest.data(), digest.size());
    // The old value may be a legacy one, which holds the password itself.
    OPENSSL_cleanse(data(), size() * sizeof(wchar_t));
    swap(made);
}

bool HashedPassword::Matches(qor::gstring const& password) const
{
    std::optional<Parsed> parsed = Parse(*this);
    if (!parsed) {
        // A legacy value is compared with the password reversed: the stored cba matches abc. Equal
        // lengths are required first, because the comparison reads size() characters from both
        // sides.
        if (password.size() != size())
            return false;
        qor::gstring const reversed(password.rbegin(), password.rend());
        bool const same = CRYPTO_memcmp(reversed.data(), data(), size() * sizeof(wchar_t)) == 0;
        OPENSSL_cleanse(const_cast<wchar_t*>(reversed.data()), reversed.size() * sizeof(wchar_t));
        return same;
    }
    // Uses the stored count, not the current work factor, so changing the factor leaves existing
    // values usable.
    Digest digest = Derive(password, parsed->salt, parsed->iterations);
    bool const same = CRYPTO_memcmp(digest.data(), parsed->digest.data(), digest.size()) == 0;
    OPENSSL_cleanse(digest.data(), digest.size());
    return same;
}

bool HashedPassword::IsLegacy() const
{
    // Parses without hashing, so the answer is cheap. A well-formed value with an old work factor
    // is not legacy.
    return !Parse(*this);
}

xtti::member_map const HashedPassword::member_list =
    XTTI_MEMBERS(HashedPassword, XTTI_BASE(qor::gstring, 27, 83, L"qor::gstring"));

} // namespace Lumadex

// Codes and names are shared by every stored show.
XTTI_CLASS(HashedPassword, Lumadex::HashedPassword, 168, "HashedPassword", Lumadex::HashedPassword::member_list);
