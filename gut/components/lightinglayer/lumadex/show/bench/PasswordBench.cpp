// Looks at one login's password check at the stored work factor: Matches on
// a value DoHash made, beside OpenSSL's PBKDF2 called directly with the same
// password, salt and count.

#include "lightinglayer/lumadex/show/lumadex_hashed_password.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <array>
#include <cstring>

namespace {

using Lumadex::HashedPassword;

constexpr wchar_t const* Password = L"lights up";
constexpr char const* PasswordUtf8 = "lights up";

void MatchesGut(benchmark::State& state)
{
    HashedPassword stored;
    stored.DoHash(Password);
    for (auto _ : state)
        benchmark::DoNotOptimize(stored.Matches(Password));
}

void MatchesReference(benchmark::State& state)
{
    std::array<unsigned char, 16> const salt{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::array<unsigned char, 32> digest{};
    for (auto _ : state) {
        PKCS5_PBKDF2_HMAC(PasswordUtf8, static_cast<int>(std::strlen(PasswordUtf8)), salt.data(),
                          static_cast<int>(salt.size()), static_cast<int>(HashedPassword::GetIterations()),
                          EVP_sha256(), static_cast<int>(digest.size()), digest.data());
        benchmark::DoNotOptimize(digest);
    }
}

} // namespace

BENCHMARK(MatchesGut)->Name("PasswordMatches/gut")->Unit(benchmark::kMillisecond);
BENCHMARK(MatchesReference)->Name("PasswordMatches/reference")->Unit(benchmark::kMillisecond);
