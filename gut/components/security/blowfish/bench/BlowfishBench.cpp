// Blowfish throughput and key set-up beside OpenSSL's Blowfish.

#include "security/blowfish/Blowfish.h"

// The low-level Blowfish calls of OpenSSL 3 are deprecated but still there;
// they are the reference here.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

unsigned char const key[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                               0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

std::vector<unsigned char> Plain(std::size_t n)
{
    std::vector<unsigned char> plain(n);
    for (std::size_t i = 0; i < n; ++i)
        plain[i] = static_cast<unsigned char>(i * 7 + 3);
    return plain;
}

void BlockGut(benchmark::State& state)
{
    Blowfish_Context context;
    Blowfish_Init(&context, key, sizeof key);
    std::uint32_t left = 1, right = 2;
    for (auto _ : state) {
        Blowfish_Encrypt(&context, &left, &right);
        benchmark::DoNotOptimize(left);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 8);
}

void BlockReference(benchmark::State& state)
{
    BF_KEY context;
    BF_set_key(&context, sizeof key, key);
    BF_LONG words[2] = {1, 2};
    for (auto _ : state) {
        BF_encrypt(words, &context);
        benchmark::DoNotOptimize(words[0]);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 8);
}

void EncodeGut(benchmark::State& state)
{
    int const n = static_cast<int>(state.range(0));
    Blowfish_Context context;
    Blowfish_Init(&context, key, sizeof key);
    std::vector<unsigned char> const plain = Plain(static_cast<std::size_t>(n));
    std::vector<unsigned char> out(static_cast<std::size_t>(n));
    Blowfish_Data data{0, out.data()};
    for (auto _ : state) {
        Blowfish_Encode(&context, plain.data(), n, &data, n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * n);
}

// OpenSSL's block-by-block form, the one with the same bytes in and out.
void EncodeReference(benchmark::State& state)
{
    int const n = static_cast<int>(state.range(0));
    BF_KEY context;
    BF_set_key(&context, sizeof key, key);
    std::vector<unsigned char> const plain = Plain(static_cast<std::size_t>(n));
    std::vector<unsigned char> out(static_cast<std::size_t>(n));
    for (auto _ : state) {
        for (int k = 0; k < n; k += 8)
            BF_ecb_encrypt(plain.data() + k, out.data() + k, &context, BF_ENCRYPT);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * n);
}

void DecodeGut(benchmark::State& state)
{
    int const n = static_cast<int>(state.range(0));
    Blowfish_Context context;
    Blowfish_Init(&context, key, sizeof key);
    std::vector<unsigned char> encoded = Plain(static_cast<std::size_t>(n));
    std::vector<unsigned char> out(static_cast<std::size_t>(n));
    Blowfish_Data const data{n, encoded.data()};
    for (auto _ : state) {
        Blowfish_Decode(&context, &data, n, out.data(), n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * n);
}

void DecodeReference(benchmark::State& state)
{
    int const n = static_cast<int>(state.range(0));
    BF_KEY context;
    BF_set_key(&context, sizeof key, key);
    std::vector<unsigned char> const encoded = Plain(static_cast<std::size_t>(n));
    std::vector<unsigned char> out(static_cast<std::size_t>(n));
    for (auto _ : state) {
        for (int k = 0; k < n; k += 8)
            BF_ecb_encrypt(encoded.data() + k, out.data() + k, &context, BF_DECRYPT);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * n);
}

void KeySetUpGut(benchmark::State& state)
{
    Blowfish_Context context;
    for (auto _ : state) {
        Blowfish_Init(&context, key, sizeof key);
        benchmark::DoNotOptimize(context.P[0]);
    }
}

void KeySetUpReference(benchmark::State& state)
{
    BF_KEY context;
    for (auto _ : state) {
        BF_set_key(&context, sizeof key, key);
        benchmark::DoNotOptimize(context.P[0]);
    }
}

} // namespace

BENCHMARK(BlockGut)->Name("Block/gut");
BENCHMARK(BlockReference)->Name("Block/reference");
// A DMX universe, and a larger buffer.
BENCHMARK(EncodeGut)->Name("Encode/gut")->Arg(512)->Arg(16384);
BENCHMARK(EncodeReference)->Name("Encode/reference")->Arg(512)->Arg(16384);
BENCHMARK(DecodeGut)->Name("Decode/gut")->Arg(512)->Arg(16384);
BENCHMARK(DecodeReference)->Name("Decode/reference")->Arg(512)->Arg(16384);
BENCHMARK(KeySetUpGut)->Name("KeySetUp/gut");
BENCHMARK(KeySetUpReference)->Name("KeySetUp/reference");
