// The project's PBKDF2-HMAC-SHA-256 against OpenSSL's PKCS5_PBKDF2_HMAC
// byte for byte, around every length where the HMAC or the derivation takes
// another path, and against RFC 7914's published vectors.

#include "lightinglayer/lumadex/show/lumadex_pbkdf2_sha256.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Bytes that differ at every place, so that a slip by one shows.
Bytes Pattern(std::size_t size, unsigned char seed)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(seed + 37 * i);
    return bytes;
}

Bytes OpenSsl(Bytes const& password, Bytes const& salt, unsigned int iterations, std::size_t size)
{
    Bytes out(size);
    EXPECT_EQ(PKCS5_PBKDF2_HMAC(reinterpret_cast<char const*>(password.data()), static_cast<int>(password.size()),
                                salt.data(), static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                                static_cast<int>(out.size()), out.data()),
              1);
    return out;
}

Bytes Ours(Bytes const& password, Bytes const& salt, unsigned int iterations, std::size_t size)
{
    // Bytes beyond the output show a write past its end.
    Bytes out(size + 8, 0xEE);
    EXPECT_TRUE(Lumadex::Pbkdf2HmacSha256(password, salt, iterations, {out.data(), size}));
    EXPECT_EQ(Bytes(out.begin() + static_cast<std::ptrdiff_t>(size), out.end()), Bytes(8, 0xEE));
    out.resize(size);
    return out;
}

Bytes Text(std::string const& text)
{
    return Bytes(text.begin(), text.end());
}

// Passwords up to, at and beyond a block (hashed first past 64 bytes);
// salts whose first message block, with the block's index, keeps its length
// or pushes it into another block (51 and 52 bytes) or spans blocks; one
// round, two and many; outputs shorter than, equal to and past a digest.
TEST(Pbkdf2Sha256Test, EqualsOpenSslByteForByte)
{
    std::size_t const passwordSizes[] = {0, 9, 64, 65, 200};
    std::size_t const saltSizes[] = {0, 16, 51, 52, 64, 100};
    unsigned int const counts[] = {1, 2, 2048};
    std::size_t const outSizes[] = {1, 32, 33, 64, 100};
    for (std::size_t passwordSize : passwordSizes)
        for (std::size_t saltSize : saltSizes)
            for (unsigned int count : counts)
                for (std::size_t outSize : outSizes) {
                    Bytes const password = Pattern(passwordSize, 0x11);
                    Bytes const salt = Pattern(saltSize, 0x80);
                    EXPECT_EQ(Ours(password, salt, count, outSize), OpenSsl(password, salt, count, outSize))
                        << "password " << passwordSize << ", salt " << saltSize << ", count " << count << ", length "
                        << outSize;
                }
}

TEST(Pbkdf2Sha256Test, Rfc7914Vectors)
{
    struct Case {
        std::string password;
        std::string salt;
        unsigned int count;
        Bytes derived;
    } const cases[] = {
        {"passwd", "salt", 1, {0x55, 0xac, 0x04, 0x6e, 0x56, 0xe3, 0x08, 0x9f, 0xec, 0x16, 0x91, 0xc2, 0x25,
                               0x44, 0xb6, 0x05, 0xf9, 0x41, 0x85, 0x21, 0x6d, 0xde, 0x04, 0x65, 0xe6, 0x8b,
                               0x9d, 0x57, 0xc2, 0x0d, 0xac, 0xbc, 0x49, 0xca, 0x9c, 0xcc, 0xf1, 0x79, 0xb6,
                               0x45, 0x99, 0x16, 0x64, 0xb3, 0x9d, 0x77, 0xef, 0x31, 0x7c, 0x71, 0xb8, 0x45,
                               0xb1, 0xe3, 0x0b, 0xd5, 0x09, 0x11, 0x20, 0x41, 0xd3, 0xa1, 0x97, 0x83}},
        {"Password", "NaCl", 80000, {0x4d, 0xdc, 0xd8, 0xf6, 0x0b, 0x98, 0xbe, 0x21, 0x83, 0x0c, 0xee, 0x5e, 0xf2,
                                     0x27, 0x01, 0xf9, 0x64, 0x1a, 0x44, 0x18, 0xd0, 0x4c, 0x04, 0x14, 0xae, 0xff,
                                     0x08, 0x87, 0x6b, 0x34, 0xab, 0x56, 0xa1, 0xd4, 0x25, 0xa1, 0x22, 0x58, 0x33,
                                     0x54, 0x9a, 0xdb, 0x84, 0x1b, 0x51, 0xc9, 0xb3, 0x17, 0x6a, 0x27, 0x2b, 0xde,
                                     0xbb, 0xa1, 0xd0, 0x78, 0x47, 0x8f, 0x62, 0xb3, 0x97, 0xf3, 0x3c, 0x8d}},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Ours(Text(c.password), Text(c.salt), c.count, c.derived.size()), c.derived) << c.password;
}

TEST(Pbkdf2Sha256Test, NoRoundsDeriveNothing)
{
    Bytes out(32, 0xEE);
    EXPECT_FALSE(Lumadex::Pbkdf2HmacSha256(Text("pw"), Text("salt"), 0, out));
    EXPECT_TRUE(Lumadex::Pbkdf2HmacSha256(Text("pw"), Text("salt"), 1, {out.data(), 0}));
    EXPECT_EQ(out, Bytes(32, 0xEE));
}

} // namespace
