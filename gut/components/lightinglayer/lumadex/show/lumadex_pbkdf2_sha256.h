#pragma once

#include <span>

namespace Lumadex {

// PBKDF2 with HMAC-SHA-256, the same bytes as OpenSSL's PKCS5_PBKDF2_HMAC
// with EVP_sha256(): the HMAC's inner and outer states are computed once from
// the password, so that each further iteration costs two compressions of one
// block and nothing else. Fills all of `out`; false for a count of 0, which
// derives nothing.
bool Pbkdf2HmacSha256(std::span<unsigned char const> password, std::span<unsigned char const> salt,
                      unsigned int iterations, std::span<unsigned char> out);

} // namespace Lumadex
