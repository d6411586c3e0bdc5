// Loading the registered containers of unsigned int from a plain memory
// stream, as a replicated object or message brings them: qor::vector, whose
// elements are stored bare, and std::vector, whose elements are stored as
// objects with their type tags. The reference is a hand-written decoder of
// the same bytes into a fresh std::vector: the count checked against the
// bytes left, then a byte swap per element (and a check of each element's
// tag and type code where they are stored as objects).

#include "system/qorlib/memory_stream.h"
#include "system/qorlib/vector.h"
#include "system/xtti/x_classes.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr xtti::type_code qor_vector_code = 233;
constexpr xtti::type_code std_vector_code = 1313;
constexpr xtti::type_code unsigned_int_code = 22;

std::vector<unsigned> Values(std::size_t count)
{
    std::vector<unsigned> values(count);
    for (std::size_t i = 0; i < count; ++i)
        values[i] = static_cast<unsigned>(i * 2654435761u);
    return values;
}

// The stored form of `values` as the registration `code` writes it.
template <class C>
std::vector<unsigned char> Saved(xtti::type_code code, std::vector<unsigned> const& values)
{
    xtti::initialise();
    C c;
    for (unsigned v : values)
        c.push_back(v);
    qor::memory_buffer buffer;
    std::vector<unsigned char> bytes;
    {
        qor::memory_stream s(buffer);
        xtti::type_reg const& reg = xtti::TypeReg(code);
        reg.save(s, &c, reg);
        bytes.assign(buffer.m_data, buffer.m_data + buffer.m_size);
    }
    delete[] buffer.m_data;
    return bytes;
}

std::uint32_t BigEndian32(unsigned char const* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_bswap32(v);
}

std::uint16_t BigEndian16(unsigned char const* p)
{
    std::uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_bswap16(v);
}

// Both decoders give back the values that were stored, or the comparison
// means nothing.
template <class C>
bool Holds(benchmark::State& state, C const& c, std::vector<unsigned> const& values)
{
    if (c.size() == values.size() && std::equal(c.begin(), c.end(), values.begin()))
        return true;
    state.SkipWithError("the loaded container differs from the stored one");
    return false;
}

template <class C>
void Load(benchmark::State& state, xtti::type_code code)
{
    std::vector<unsigned> const values = Values(static_cast<std::size_t>(state.range(0)));
    std::vector<unsigned char> bytes = Saved<C>(code, values);
    xtti::type_reg const& reg = xtti::TypeReg(code);
    C c;
    for (auto _ : state) {
        qor::memory_buffer buffer;
        buffer.m_data = bytes.data();
        buffer.m_size = static_cast<std::uint32_t>(bytes.size());
        buffer.m_capacity = buffer.m_size;
        qor::memory_stream s(buffer);
        reg.load(s, &c, reg);
        benchmark::DoNotOptimize(c.data());
        benchmark::ClobberMemory();
    }
    if (Holds(state, c, values))
        state.SetItemsProcessed(state.iterations() * state.range(0));
}

void QorVectorLoad(benchmark::State& state)
{
    Load<qor::vector<unsigned>>(state, qor_vector_code);
}
void StdVectorLoad(benchmark::State& state)
{
    Load<std::vector<unsigned>>(state, std_vector_code);
}

// The count, then each element bare or (`Objects`) behind its type tag and
// code; false when the bytes do not hold the count they announce or an
// element is not of the element type.
template <bool Objects>
bool HandDecode(std::vector<unsigned char> const& bytes, std::vector<unsigned>& out)
{
    constexpr std::size_t step = Objects ? 8 : 4;
    unsigned char const* p = bytes.data();
    std::size_t const left = bytes.size() - 4;
    std::uint32_t const count = BigEndian32(p);
    if (count > left / step)
        return false;
    p += 4;
    std::vector<unsigned> v(count);
    for (std::uint32_t i = 0; i < count; ++i, p += step) {
        if (Objects && (BigEndian16(p) != 0xD731 || BigEndian16(p + 2) != unsigned_int_code))
            return false;
        v[i] = BigEndian32(p + step - 4);
    }
    out = std::move(v);
    return true;
}

template <bool (*Decode)(std::vector<unsigned char> const&, std::vector<unsigned>&)>
void HandLoad(benchmark::State& state, xtti::type_code code)
{
    std::vector<unsigned> const values = Values(static_cast<std::size_t>(state.range(0)));
    std::vector<unsigned char> const bytes = code == qor_vector_code ? Saved<qor::vector<unsigned>>(code, values)
                                                                     : Saved<std::vector<unsigned>>(code, values);
    std::vector<unsigned> c;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bytes.data());
        if (!Decode(bytes, c)) {
            state.SkipWithError("the hand-written decoder refused the stored container");
            return;
        }
        benchmark::DoNotOptimize(c.data());
        benchmark::ClobberMemory();
    }
    if (Holds(state, c, values))
        state.SetItemsProcessed(state.iterations() * state.range(0));
}

void HandQorVectorLoad(benchmark::State& state)
{
    HandLoad<&HandDecode<false>>(state, qor_vector_code);
}
void HandStdVectorLoad(benchmark::State& state)
{
    HandLoad<&HandDecode<true>>(state, std_vector_code);
}

} // namespace

BENCHMARK(QorVectorLoad)->Name("VectorLoad/bare/gut")->RangeMultiplier(10)->Range(10000, 1000000);
BENCHMARK(HandQorVectorLoad)->Name("VectorLoad/bare/reference")->RangeMultiplier(10)->Range(10000, 1000000);
BENCHMARK(StdVectorLoad)->Name("VectorLoad/objects/gut")->RangeMultiplier(10)->Range(10000, 1000000);
BENCHMARK(HandStdVectorLoad)->Name("VectorLoad/objects/reference")->RangeMultiplier(10)->Range(10000, 1000000);
