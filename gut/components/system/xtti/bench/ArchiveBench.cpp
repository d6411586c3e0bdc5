// Save and load of a registered class of ten members, plain into a memory
// stream and tagged into a file, against hand-written code that produces the
// same bytes in a plain buffer (and moves the file with one system call).

#include "system/qorlib/file_stream.h"
#include "system/qorlib/memory_stream.h"
#include "system/xtti/archive.h"
#include "system/xtti/bench/TenFields.h"
#include "system/xtti/builtin.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// One file then takes 2 + 1000 * 139 = 139002 bytes, the size HandLoadFile insists on.
constexpr int objects_per_file = 1000;
// The sum of the value sizes HandSavePlain writes; its callers' buffers have exactly this size,
// and it does no bounds check.
constexpr unsigned plain_size = 37;
// Ten members of type tag, type code, data code and length each, and the delimiter.
constexpr unsigned tagged_size = plain_size + 10 * 10 + 2;

xtti::type_reg const& Registration()
{
    // The registrations must be set up before TypeReg can look one up.
    xtti::initialise();
    return xtti::TypeReg(TenCode);
}

// The hand-written encoder: a byte swap and a store per value.
template <class V>
using Bits = std::conditional_t<sizeof(V) == 1, std::uint8_t,
                                std::conditional_t<sizeof(V) == 2, std::uint16_t,
                                                   std::conditional_t<sizeof(V) == 4, std::uint32_t, std::uint64_t>>>;

// Converts between the byte order of a little-endian host and the big-endian order of the archive;
// the same call serves both directions.
template <class U>
U Swap(U u)
{
    if constexpr (sizeof(U) == 1)
        return u;
    else if constexpr (sizeof(U) == 2)
        return __builtin_bswap16(u);
    else if constexpr (sizeof(U) == 4)
        return __builtin_bswap32(u);
    else
        return __builtin_bswap64(u);
}

template <class V>
unsigned char* Put(unsigned char* p, V v)
{
    // bit_cast takes the value's bits unchanged into an unsigned integer of the same size, so that
    // floating-point values can be swapped too.
    Bits<V> const u = Swap(std::bit_cast<Bits<V>>(v));
    // memcpy because p need not be aligned: behind the one-byte flag the values lie at odd
    // offsets.
    std::memcpy(p, &u, sizeof u);
    return p + sizeof u;
}

template <class V>
unsigned char const* Get(unsigned char const* p, V& v)
{
    Bits<V> u;
    std::memcpy(&u, p, sizeof u);
    v = std::bit_cast<V>(Swap(u));
    return p + sizeof u;
}

unsigned char* HandSavePlain(unsigned char* p, Ten const& t)
{
    p = Put(p, t.a);
    p = Put(p, t.b);
    p = Put(p, t.c);
    p = Put(p, t.d);
    // The flag is written as exactly one byte, 0 or 1.
    p = Put(p, static_cast<std::uint8_t>(t.e ? 1 : 0));
    p = Put(p, t.f);
    p = Put(p, t.g);
    p = Put(p, t.h);
    p = Put(p, t.i);
    return Put(p, t.j);
}

// Must read in the order HandSavePlain writes, since the plain form has nothing to tell the values
// apart.
unsigned char const* HandLoadPlain(unsigned char const* p, Ten& t)
{
    std::uint8_t e = 0;
    p = Get(p, t.a);
    p = Get(p, t.b);
    p = Get(p, t.c);
    p = Get(p, t.d);
    // Read as a byte and then compared, since copying a byte other than 0 or 1 straight into a
    // bool would be undefined.
    p = Get(p, e);
    t.e = e != 0;
    p = Get(p, t.f);
    p = Get(p, t.g);
    p = Get(p, t.h);
    p = Get(p, t.i);
    return Get(p, t.j);
}

// Puts a header of 2 + 2 + 2 + 4 = 10 bytes before the value. A four-byte value stores the length
// 8 and takes 14 bytes in all.
template <class V>
unsigned char* HandMember(unsigned char* p, std::uint16_t type, std::uint16_t data, V v)
{
    p = Put(p, std::uint16_t(0xD731));
    p = Put(p, type);
    p = Put(p, data);
    p = Put(p, static_cast<std::uint32_t>(4 + sizeof(V)));
    return Put(p, v);
}

unsigned char* HandSaveTagged(unsigned char* p, Ten const& t)
{
    p = HandMember(p, 21, 1, t.a);
    p = HandMember(p, 22, 2, t.b);
    p = HandMember(p, 19, 3, t.c);
    p = HandMember(p, 20, 4, t.d);
    p = HandMember(p, 18, 5, static_cast<std::uint8_t>(t.e ? 1 : 0));
    p = HandMember(p, 1650, 6, t.f);
    p = HandMember(p, 25, 7, t.g);
    p = HandMember(p, 21, 8, t.h);
    p = HandMember(p, 22, 9, t.i);
    p = HandMember(p, 21, 10, t.j);
    // The delimiter closes the object; it is the 2 in tagged_size, so an object takes 37 + 100 + 2
    // = 139 bytes.
    return Put(p, std::uint16_t(0xD733));
}

// Checks the header as a reader must; null when it is not the member expected.
template <class V>
unsigned char const* HandRead(unsigned char const* p, std::uint16_t type, std::uint16_t data, V& v)
{
    std::uint16_t tag = 0, got_type = 0, got_data = 0;
    std::uint32_t length = 0;
    p = Get(p, tag);
    p = Get(p, got_type);
    p = Get(p, got_data);
    p = Get(p, length);
    if (tag != 0xD731 || got_type != type || got_data != data || length < 4)
        return nullptr;
    // The number of bytes taken comes from V, not from the stored length.
    return Get(p, v);
}

unsigned char const* HandLoadTagged(unsigned char const* p, Ten& t)
{
    std::uint8_t e = 0;
    // The chain stops at the first member that doesn't match, before the null pointer could be
    // read from; members before it are already stored in t.
    if (!(p = HandRead(p, 21, 1, t.a)) || !(p = HandRead(p, 22, 2, t.b)) || !(p = HandRead(p, 19, 3, t.c)) ||
        !(p = HandRead(p, 20, 4, t.d)) || !(p = HandRead(p, 18, 5, e)) || !(p = HandRead(p, 1650, 6, t.f)) ||
        !(p = HandRead(p, 25, 7, t.g)) || !(p = HandRead(p, 21, 8, t.h)) || !(p = HandRead(p, 22, 9, t.i)) ||
        !(p = HandRead(p, 21, 10, t.j)))
        return nullptr;
    t.e = e != 0;
    std::uint16_t delimit = 0;
    p = Get(p, delimit);
    return delimit == 0xD733 ? p : nullptr;
}

// The process id keeps runs going on at the same time apart, and the name keeps the benchmarks of
// one run apart.
std::string TempPath(char const* name)
{
    char const* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/xtti_bench_" + std::to_string(getpid()) + "_" + name;
}

std::wstring Wide(std::string const& s)
{
    // Widens byte by byte, which suits plain ASCII paths.
    return std::wstring(s.begin(), s.end());
}

std::string FileBytes(std::string const& path)
{
    std::string bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
            bytes.append(chunk, n);
        std::fclose(f);
    }
    // Empty when the file could not be opened.
    return bytes;
}

// The tagged file as the archive writes it: the binary start 00 00, then the objects.
void SaveFile(std::string const& path, Ten const& t, xtti::type_reg const& reg)
{
    // Opening and closing are part of what is timed, as they are in HandSaveFile.
    qor::file_ostream s;
    s.open(Wide(path).c_str(), false, true);
    for (int n = 0; n < objects_per_file; ++n)
        xtti::save_class(s, &t, reg);
    s.close();
}

// The caller's buffer must hold 2 + objects_per_file * tagged_size bytes; it is filled anew on
// each call, so the encoding is timed along with the write.
void HandSaveFile(std::string const& path, Ten const& t, std::vector<unsigned char>& buffer)
{
    unsigned char* p = buffer.data();
    *p++ = 0;
    *p++ = 0;
    for (int n = 0; n < objects_per_file; ++n)
        p = HandSaveTagged(p, t);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    auto const size = static_cast<std::size_t>(p - buffer.data());
    // A short write aborts the program too, as a time for part of the file would be no use.
    if (fd < 0 || ::write(fd, buffer.data(), size) != static_cast<ssize_t>(size))
        std::abort();
    ::close(fd);
}

bool HandLoadFile(std::string const& path, Ten& t, std::vector<unsigned char>& buffer)
{
    int fd = ::open(path.c_str(), O_RDONLY);
    ssize_t const n = fd < 0 ? -1 : ::read(fd, buffer.data(), buffer.size());
    if (fd >= 0)
        ::close(fd);
    // A failed open gives n = -1 and is refused here, as is a file of another length. The exact
    // size lets the decoder below run without bounds checks.
    if (n != static_cast<ssize_t>(2 + objects_per_file * tagged_size) || buffer[0] != 0 || buffer[1] != 0)
        return false;
    unsigned char const* p = buffer.data() + 2;
    // A refused object makes p null, which ends the loop and gives false.
    for (int i = 0; i < objects_per_file && p; ++i)
        p = HandLoadTagged(p, t);
    return p != nullptr;
}

// Both sides must write the same bytes, or the comparison means nothing.
bool SameBytes(benchmark::State& state, std::string const& ours, std::string const& reference)
{
    if (ours == reference)
        return true;
    state.SkipWithError("the hand-written encoder and the archive disagree");
    return false;
}

std::string PlainBytes(Ten const& t, xtti::type_reg const& reg)
{
    qor::memory_buffer buffer;
    std::string bytes;
    {
        qor::memory_stream s(buffer);
        xtti::save_class(s, &t, reg);
        // The bytes are copied out before the buffer's data is released; releasing m_data is left
        // to the code that declared the buffer.
        bytes.assign(reinterpret_cast<char const*>(buffer.m_data), buffer.m_size);
    }
    delete[] buffer.m_data;
    return bytes;
}

std::string HandPlainBytes(Ten const& t)
{
    unsigned char bytes[plain_size];
    // The length comes from the returned end pointer, so a wrong plain_size shows up in SameBytes
    // as a difference.
    return std::string(reinterpret_cast<char const*>(bytes), static_cast<std::size_t>(HandSavePlain(bytes, t) - bytes));
}

void PlainSave(benchmark::State& state)
{
    xtti::type_reg const& reg = Registration();
    Ten t;
    // Checked once before the timed loop, so the check costs the measurement nothing.
    if (!SameBytes(state, PlainBytes(t, reg), HandPlainBytes(t)))
        return;
    qor::memory_buffer buffer;
    qor::memory_stream s(buffer);
    for (auto _ : state) {
        // Back to the start, so that each save overwrites the same bytes instead of growing the
        // buffer.
        buffer.m_pos = 0;
        xtti::save_class(s, &t, reg);
        benchmark::DoNotOptimize(buffer.m_data);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    delete[] buffer.m_data;
}

void HandPlainSave(benchmark::State& state)
{
    Ten t;
    unsigned char buffer[plain_size];
    for (auto _ : state) {
        // Makes the compiler assume t may have changed; otherwise it could work out the bytes
        // once, ahead of the loop.
        benchmark::DoNotOptimize(t);
        HandSavePlain(buffer, t);
        benchmark::DoNotOptimize(buffer);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

// Values unlike a default Ten's, so that a load that leaves its object as it
// was cannot pass for one that read the stored values.
Ten Stored()
{
    Ten t;
    t.a = -11;
    // Four different bytes, so a wrong byte order shows: unswapped, this would load as 0xD4C3B2A1.
    t.b = 0xA1B2C3D4u;
    t.c = -13;
    t.d = 0xBEEF;
    t.e = false;
    // This and the float below have exact binary forms, so comparing them with == after a round
    // trip is sound.
    t.f = -16.125;
    t.g = 17.5f;
    t.h = 18;
    t.i = 19;
    t.j = -20;
    return t;
}

// Compares member by member, as memcmp would also compare padding bytes.
bool SameValues(Ten const& x, Ten const& y)
{
    return x.a == y.a && x.b == y.b && x.c == y.c && x.d == y.d && x.e == y.e && x.f == y.f && x.g == y.g &&
           x.h == y.h && x.i == y.i && x.j == y.j;
}

// Every load starts from a default object and must end with the stored values.
bool LoadedStored(benchmark::State& state, Ten const& t)
{
    if (SameValues(t, Stored()))
        return true;
    state.SkipWithError("the loaded object differs from the stored one");
    return false;
}

void PlainLoad(benchmark::State& state)
{
    xtti::type_reg const& reg = Registration();
    Ten const stored = Stored();
    Ten t;
    qor::memory_buffer buffer;
    qor::memory_stream s(buffer);
    // Saved once ahead of the loop; the iterations rewind and read the same bytes.
    xtti::save_class(s, &stored, reg);
    for (auto _ : state) {
        // The reset is timed in the reference as well, so it weighs on both sides alike.
        t = Ten();
        benchmark::DoNotOptimize(t);
        buffer.m_pos = 0;
        xtti::load_class(s, &t, reg);
        benchmark::DoNotOptimize(t);
    }
    // Looks at the object from the last iteration, after timing has ended.
    if (LoadedStored(state, t))
        state.SetItemsProcessed(state.iterations());
    delete[] buffer.m_data;
}

void HandPlainLoad(benchmark::State& state)
{
    Ten t;
    unsigned char buffer[plain_size];
    HandSavePlain(buffer, Stored());
    for (auto _ : state) {
        t = Ten();
        benchmark::DoNotOptimize(t);
        benchmark::DoNotOptimize(buffer);
        HandLoadPlain(buffer, t);
        benchmark::DoNotOptimize(t);
    }
    if (LoadedStored(state, t))
        state.SetItemsProcessed(state.iterations());
}

void TaggedSave(benchmark::State& state)
{
    xtti::type_reg const& reg = Registration();
    Ten t;
    std::string const path = TempPath("save");
    std::string const reference = TempPath("save_reference");
    std::vector<unsigned char> buffer(2 + objects_per_file * tagged_size);
    SaveFile(path, t, reg);
    HandSaveFile(reference, t, buffer);
    // The reference file is written just once, for this comparison; HandTaggedSave times the
    // writing of it.
    if (SameBytes(state, FileBytes(path), FileBytes(reference))) {
        for (auto _ : state)
            SaveFile(path, t, reg);
    }
    // An iteration handles a whole file, so the rate is given in objects and not in files.
    state.SetItemsProcessed(state.iterations() * objects_per_file);
    std::remove(path.c_str());
    std::remove(reference.c_str());
}

void HandTaggedSave(benchmark::State& state)
{
    Ten t;
    std::string const path = TempPath("save_hand");
    // Allocated once outside the loop, so its cost isn't timed.
    std::vector<unsigned char> buffer(2 + objects_per_file * tagged_size);
    for (auto _ : state)
        HandSaveFile(path, t, buffer);
    state.SetItemsProcessed(state.iterations() * objects_per_file);
    std::remove(path.c_str());
}

void TaggedLoad(benchmark::State& state)
{
    xtti::type_reg const& reg = Registration();
    Ten t;
    std::string const path = TempPath("load");
    SaveFile(path, Stored(), reg);
    for (auto _ : state) {
        t = Ten();
        qor::file_istream s;
        s.open(Wide(path).c_str());
        // The objects are loaded over one another into t, so the check below sees the last one of
        // the file.
        for (int n = 0; n < objects_per_file; ++n)
            xtti::load_class(s, &t, reg);
        benchmark::DoNotOptimize(t);
    }
    if (LoadedStored(state, t))
        state.SetItemsProcessed(state.iterations() * objects_per_file);
    std::remove(path.c_str());
}

void HandTaggedLoad(benchmark::State& state)
{
    xtti::type_reg const& reg = Registration();
    Ten t;
    std::string const path = TempPath("load_hand");
    // The archive writes the file the hand-written decoder reads, so this also checks that the
    // decoder understands the archive's own bytes.
    SaveFile(path, Stored(), reg);
    // One byte more than the file, so that a longer file shows.
    std::vector<unsigned char> buffer(3 + objects_per_file * tagged_size);
    for (auto _ : state) {
        t = Ten();
        if (!HandLoadFile(path, t, buffer)) {
            state.SkipWithError("the hand-written decoder refused the archive's file");
            break;
        }
        benchmark::DoNotOptimize(t);
    }
    if (LoadedStored(state, t))
        state.SetItemsProcessed(state.iterations() * objects_per_file);
    std::remove(path.c_str());
}

} // namespace

// The two sides of a comparison share the name before the slash, so a filter on it runs them
// together. The file benchmarks report microseconds because an iteration covers a thousand
// objects.
BENCHMARK(PlainSave)->Name("PlainSave/gut");
BENCHMARK(HandPlainSave)->Name("PlainSave/reference");
BENCHMARK(PlainLoad)->Name("PlainLoad/gut");
BENCHMARK(HandPlainLoad)->Name("PlainLoad/reference");
BENCHMARK(TaggedSave)->Name("TaggedSave/gut")->Unit(benchmark::kMicrosecond);
BENCHMARK(HandTaggedSave)->Name("TaggedSave/reference")->Unit(benchmark::kMicrosecond);
BENCHMARK(TaggedLoad)->Name("TaggedLoad/gut")->Unit(benchmark::kMicrosecond);
BENCHMARK(HandTaggedLoad)->Name("TaggedLoad/reference")->Unit(benchmark::kMicrosecond);
