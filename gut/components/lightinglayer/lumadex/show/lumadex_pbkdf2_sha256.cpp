// OpenSSL 3 deprecates the SHA-256 calls on a bare state in favour of EVP,
// whose per-call context set-up, copies and frees are most of an iteration's
// time; SHA256_Transform runs the same block function, SHA-NI included.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "lightinglayer/lumadex/show/lumadex_pbkdf2_sha256.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Lumadex {

namespace {

constexpr std::size_t BlockBytes = SHA256_CBLOCK;
constexpr std::size_t DigestBytes = SHA256_DIGEST_LENGTH;

using Block = std::array<unsigned char, BlockBytes>;

void PutBigEndian(unsigned char* out, std::uint32_t word)
{
    out[0] = static_cast<unsigned char>(word >> 24);
    out[1] = static_cast<unsigned char>(word >> 16);
    out[2] = static_cast<unsigned char>(word >> 8);
    out[3] = static_cast<unsigned char>(word);
}

// The HMAC's inner or outer state: the compression of the padded key.
SHA256_CTX KeyedState(Block const& key, unsigned char pad)
{
    Block padded;
    for (std::size_t i = 0; i < BlockBytes; ++i)
        padded[i] = key[i] ^ pad;
    SHA256_CTX state;
    SHA256_Init(&state);
    SHA256_Update(&state, padded.data(), padded.size());
    OPENSSL_cleanse(padded.data(), padded.size());
    return state;
}

// Hashes the block, whose first 32 bytes are the message and the rest its
// fixed padding, from a keyed state; the digest replaces the message.
void Compress(SHA256_CTX& work, SHA256_CTX const& keyed, Block& block)
{
    std::memcpy(work.h, keyed.h, sizeof work.h);
    SHA256_Transform(&work, block.data());
    for (std::size_t i = 0; i < DigestBytes / 4; ++i)
        PutBigEndian(block.data() + 4 * i, work.h[i]);
}

} // namespace

bool Pbkdf2HmacSha256(std::span<unsigned char const> password, std::span<unsigned char const> salt,
                      unsigned int iterations, std::span<unsigned char> out)
{
    if (iterations == 0)
        return false;
    // HMAC hashes a key longer than a block first.
    Block key{};
    if (password.size() > BlockBytes)
        SHA256(password.data(), password.size(), key.data());
    else if (!password.empty())
        std::memcpy(key.data(), password.data(), password.size());
    SHA256_CTX inner = KeyedState(key, 0x36);
    SHA256_CTX outer = KeyedState(key, 0x5c);
    OPENSSL_cleanse(key.data(), key.size());

    // A digest behind a keyed block is the last block: the digest, the 0x80
    // that ends the message and its length in bits, (64 + 32) * 8.
    Block block{};
    block[DigestBytes] = 0x80;
    block[BlockBytes - 2] = 0x03;
    std::array<unsigned char, DigestBytes> sum;
    SHA256_CTX work;
    std::size_t done = 0;
    for (std::uint32_t index = 1; done < out.size(); ++index) {
        std::array<unsigned char, 4> count;
        PutBigEndian(count.data(), index);
        work = inner;
        SHA256_Update(&work, salt.data(), salt.size());
        SHA256_Update(&work, count.data(), count.size());
        SHA256_Final(block.data(), &work);
        work = outer;
        SHA256_Update(&work, block.data(), DigestBytes);
        SHA256_Final(block.data(), &work);
        std::memcpy(sum.data(), block.data(), sum.size());
        for (unsigned int round = 1; round < iterations; ++round) {
            Compress(work, inner, block);
            Compress(work, outer, block);
            for (std::size_t i = 0; i < sum.size(); ++i)
                sum[i] ^= block[i];
        }
        std::size_t const take = std::min(sum.size(), out.size() - done);
        std::memcpy(out.data() + done, sum.data(), take);
        done += take;
    }
    OPENSSL_cleanse(&inner, sizeof inner);
    OPENSSL_cleanse(&outer, sizeof outer);
    OPENSSL_cleanse(&work, sizeof work);
    OPENSSL_cleanse(block.data(), block.size());
    OPENSSL_cleanse(sum.data(), sum.size());
    return true;
}

} // namespace Lumadex
