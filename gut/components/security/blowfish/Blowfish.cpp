#include "security/blowfish/Blowfish.h"

#include "security/blowfish/BlowfishSchedule.h"

#include <climits>
#include <cstring>
#include <functional>

namespace {

constexpr int BlockSize = 8;

inline std::uint32_t F(Blowfish_Context const& c, std::uint32_t x)
{
    return ((c.S[0][x >> 24] + c.S[1][(x >> 16) & 0xFF]) ^ c.S[2][(x >> 8) & 0xFF]) + c.S[3][x & 0xFF];
}

// The rounds two at a time, so that the halves never change places.
inline void Encipher(Blowfish_Context const& c, std::uint32_t& left, std::uint32_t& right)
{
    std::uint32_t l = left;
    std::uint32_t r = right;
    for (int i = 0; i < 16; i += 2) {
        l ^= c.P[i];
        r ^= F(c, l);
        r ^= c.P[i + 1];
        l ^= F(c, r);
    }
    left = r ^ c.P[17];
    right = l ^ c.P[16];
}

inline void Decipher(Blowfish_Context const& c, std::uint32_t& left, std::uint32_t& right)
{
    std::uint32_t l = left;
    std::uint32_t r = right;
    for (int i = 17; i > 1; i -= 2) {
        l ^= c.P[i];
        r ^= F(c, l);
        r ^= c.P[i - 1];
        l ^= F(c, r);
    }
    left = r ^ c.P[0];
    right = l ^ c.P[1];
}

inline std::uint32_t LoadLittle(unsigned char const* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

inline void StoreLittle(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

template <void (*Cipher)(Blowfish_Context const&, std::uint32_t&, std::uint32_t&)>
inline void Block(Blowfish_Context const& c, unsigned char const* in, unsigned char* out)
{
    std::uint32_t l = LoadLittle(in);
    std::uint32_t r = LoadLittle(in + 4);
    Cipher(c, l, r);
    StoreLittle(out, l);
    StoreLittle(out + 4, r);
}

// Blocks are enciphered each alone, so several go through the rounds side by
// side: one block's table lookups wait on the round before, and the others'
// fill that wait.
constexpr int Side = 16;

inline void EncipherSideBySide(Blowfish_Context const& c, unsigned char const* in, unsigned char* out)
{
    std::uint32_t l[Side];
    std::uint32_t r[Side];
    for (int b = 0; b < Side; ++b) {
        l[b] = LoadLittle(in + b * BlockSize);
        r[b] = LoadLittle(in + b * BlockSize + 4);
    }
    for (int i = 0; i < 16; i += 2) {
        for (int b = 0; b < Side; ++b) {
            l[b] ^= c.P[i];
            r[b] ^= F(c, l[b]);
        }
        for (int b = 0; b < Side; ++b) {
            r[b] ^= c.P[i + 1];
            l[b] ^= F(c, r[b]);
        }
    }
    for (int b = 0; b < Side; ++b) {
        StoreLittle(out + b * BlockSize, r[b] ^ c.P[17]);
        StoreLittle(out + b * BlockSize + 4, l[b] ^ c.P[16]);
    }
}

// Buffers that share bytes without starting at the same one would have later
// input overwritten by earlier output.
bool OverlapsPartly(unsigned char const* a, int aLength, unsigned char const* b, int bLength)
{
    if (a == b || aLength == 0 || bLength == 0)
        return false;
    std::less<unsigned char const*> const before;
    return before(a, b + bLength) && before(b, a + aLength);
}

} // namespace

namespace Blowfish {

void Schedule(Blowfish_Context& context, unsigned char const* key, std::size_t length,
              PositionConstants const& constants, SBoxes const& boxes, bool swapHalves)
{
    for (int box = 0; box < 4; ++box) {
        for (int i = 0; i < 256; ++i) {
            std::uint32_t const v = boxes[box][i];
            context.S[box][i] = swapHalves ? ((v & 0xFF00FF00u) >> 8) | ((v & 0x00FF00FFu) << 8) : v;
        }
    }
    std::size_t next = 0;
    for (int i = 0; i < 18; ++i) {
        std::uint32_t word = 0;
        for (int position = 0; position < 4; ++position) {
            word = word << 8 | static_cast<std::uint8_t>(key[next] ^ constants[position]);
            next = next + 1 == length ? 0 : next + 1;
        }
        context.P[i] = PublishedP[i] ^ word;
    }
    std::uint32_t l = 0;
    std::uint32_t r = 0;
    for (int i = 0; i < 18; i += 2) {
        Encipher(context, l, r);
        context.P[i] = l;
        context.P[i + 1] = r;
    }
    for (auto& box : context.S) {
        for (int i = 0; i < 256; i += 2) {
            Encipher(context, l, r);
            box[i] = l;
            box[i + 1] = r;
        }
    }
}

} // namespace Blowfish

extern "C" {

bool Blowfish_Init(Blowfish_Context* context, unsigned char const* key, int length)
{
    if (!context)
        return false;
    if (!key || length < 1) {
        std::memset(context, 0, sizeof *context);
        return false;
    }
    Blowfish::Schedule(*context, key, static_cast<std::size_t>(length), Blowfish::KeyPositionConstants,
                       Blowfish::PublishedS, false);
    return true;
}

bool Blowfish_InitWyg(Blowfish_Context* context, unsigned char const* data)
{
    if (!context)
        return false;
    if (!data || data[0] == 0) {
        std::memset(context, 0, sizeof *context);
        return false;
    }
    Blowfish::Schedule(*context, data + 1, data[0], Blowfish::KeyPositionConstants, Blowfish::WygS, true);
    return true;
}

void Blowfish_Encrypt(Blowfish_Context const* context, std::uint32_t* left, std::uint32_t* right)
{
    Encipher(*context, *left, *right);
}

void Blowfish_Decrypt(Blowfish_Context const* context, std::uint32_t* left, std::uint32_t* right)
{
    Decipher(*context, *left, *right);
}

int Blowfish_GetEncodedLength(int length)
{
    if (length < 0 || length > INT_MAX - (BlockSize - 1))
        return -1;
    return (length + BlockSize - 1) / BlockSize * BlockSize;
}

int Blowfish_Encode(Blowfish_Context const* context, unsigned char const* plain, int length, Blowfish_Data* out,
                    int capacity)
{
    int const encoded = Blowfish_GetEncodedLength(length);
    if (!context || !out || encoded < 0 || capacity < encoded || (length > 0 && (!plain || !out->data)) ||
        OverlapsPartly(plain, length, out->data, encoded))
        return -1;
    Blowfish_Context const& c = *context;
    int const whole = length / BlockSize * BlockSize;
    int k = 0;
    for (; k + Side * BlockSize <= whole; k += Side * BlockSize)
        EncipherSideBySide(c, plain + k, out->data + k);
    for (; k < whole; k += BlockSize)
        Block<Encipher>(c, plain + k, out->data + k);
    if (whole < encoded) {
        // Enciphered apart so that the zero padding never lies beyond the
        // input, which holds only `length` bytes unless it is the output.
        unsigned char last[BlockSize] = {};
        std::memcpy(last, plain + whole, static_cast<std::size_t>(length - whole));
        Block<Encipher>(c, last, out->data + whole);
    }
    out->length = length;
    return encoded;
}

int Blowfish_Decode(Blowfish_Context const* context, Blowfish_Data const* in, int available, unsigned char* out,
                    int capacity)
{
    if (!context || !in)
        return -1;
    int const length = in->length;
    int const encoded = Blowfish_GetEncodedLength(length);
    bool const inPlace = out == in->data;
    if (encoded < 0 || available < encoded || capacity < (inPlace ? encoded : length) ||
        (length > 0 && (!in->data || !out)) || OverlapsPartly(in->data, encoded, out, inPlace ? encoded : length))
        return -1;
    Blowfish_Context const& c = *context;
    int const whole = inPlace ? encoded : length / BlockSize * BlockSize;
    for (int k = 0; k < whole; k += BlockSize)
        Block<Decipher>(c, in->data + k, out + k);
    if (whole < encoded) {
        unsigned char last[BlockSize];
        Block<Decipher>(c, in->data + whole, last);
        std::memcpy(out + whole, last, static_cast<std::size_t>(length - whole));
    }
    return length;
}

} // extern "C"
