// References copied and dropped on 8 threads at once, beside std::shared_ptr
// copies of the same object; a map of 100 objects written to and read back
// from its binary form in a memory stream, beside a hand-written encoder and
// decoder of the same bytes into the same map.

#include "system/comm/object/comm_object_map.h"

#include "system/qorlib/memory_stream.h"
#include "system/xtti/glue.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace commbench {

// HandEncode writes this code in 16 bits, so it must stay below 65536.
constexpr xtti::type_code CueCode = 60461;

// A small stored object, as a show's items are.
struct Cue : Comm::Object {
    // The stream operators and Clone find the registration through this code, so it must be the
    // one given to XTTI_CLASS below.
    xtti::type_code GetTypeCode_private() const override { return CueCode; }
    int number = 0;
    unsigned int level = 0;
    static xtti::member_map const member_list;
};

} // namespace commbench

XTTI_DECLARE(commbench::Cue);

// The stored form follows this order: number, level, then the base with its version. HandEncode
// and HandDecode repeat it by hand, so a member added or moved here must be changed there too.
xtti::member_map const commbench::Cue::member_list =
    XTTI_MEMBERS(commbench::Cue, XTTI_MEMBER(number, 21, 1), XTTI_MEMBER(level, 22, 2),
                 XTTI_BASE(Comm::Object, 54, 3, L"Comm::Object"));
XTTI_CLASS(commbench_Cue, commbench::Cue, commbench::CueCode, "commbench::Cue", commbench::Cue::member_list, lifecycle);

namespace {

using commbench::Cue;
using Ref = Comm::ObjectRef<Comm::Object>;

constexpr int Threads = 8;
constexpr unsigned int MapSize = 100;

// ---------------------------------------------------------------- references

// One object that every thread copies, as readers of one cached object do,
// or one of each thread's own.
Ref sharedRef;
std::shared_ptr<Cue> sharedPtr;

// The benchmark library holds all threads at the start of the loop and again at its end. Thread 0
// can therefore set the shared reference before the loop and clear it after, without a lock, while
// the others touch it only inside.
void RefCopyGut(benchmark::State& state)
{
    bool const shared = state.range(0) != 0;
    if (state.thread_index() == 0)
        sharedRef = new Cue;
    // Made in the shared run too, so that both runs have the same setup and the loop differs only
    // in which object is copied.
    Ref own(new Cue);
    for (auto _ : state) {
        // Both arms are lvalues of one type, so the conditional itself makes no copy. One
        // iteration is one count up here and one count down when the copy goes out of scope.
        Ref copy(shared ? sharedRef : own);
        benchmark::DoNotOptimize(copy);
    }
    if (state.thread_index() == 0)
        sharedRef._clear();
}

void RefCopyReference(benchmark::State& state)
{
    bool const shared = state.range(0) != 0;
    if (state.thread_index() == 0)
        sharedPtr = std::make_shared<Cue>();
    auto own = std::make_shared<Cue>();
    for (auto _ : state) {
        // As in RefCopyGut, the conditional yields a reference, and the shared pointer is copied
        // once.
        std::shared_ptr<Cue> copy(shared ? sharedPtr : own);
        benchmark::DoNotOptimize(copy);
    }
    if (state.thread_index() == 0)
        sharedPtr.reset();
}

// ---------------------------------------------------------------- map round trip

Comm::ObjectMap Sample()
{
    xtti::initialise();
    Comm::ObjectMap map;
    for (unsigned int i = 0; i < MapSize; ++i) {
        auto* cue = new Cue;
        // For i = 2 the entry has id 7, number 20, level 0x01000002, sequence 1002 and version 2.
        // Ids run from 1 to 298 in steps of 3, so they are ascending and never meet the end mark.
        cue->number = static_cast<int>(i * 10);
        cue->level = 0x01000000u + i;
        cue->SetSequence(1000 + i);
        cue->SetVersion(i % 7);
        map.emplace(i * 3 + 1, Ref(cue));
    }
    return map;
}

unsigned char* Put32(unsigned char* p, std::uint32_t v)
{
    // On a little-endian host the swap puts the highest byte first: 1 becomes 00 00 00 01. The
    // copy through memcpy allows any alignment of p.
    v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
    return p + 4;
}

unsigned char* Put16(unsigned char* p, std::uint16_t v)
{
    v = __builtin_bswap16(v);
    std::memcpy(p, &v, 2);
    return p + 2;
}

// Moves the caller's pointer past the word and checks no bounds; HandDecode makes sure beforehand
// that the bytes are there.
std::uint32_t Get32(unsigned char const*& p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    p += 4;
    return __builtin_bswap32(v);
}

std::uint16_t Get16(unsigned char const*& p)
{
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    p += 2;
    return __builtin_bswap16(v);
}

// The same bytes as the map's own form, for maps of cues alone.
std::size_t HandEncode(Comm::ObjectMap const& map, unsigned char* p)
{
    unsigned char* const start = p;
    for (auto const& [id, ref] : map) {
        // The cast is unchecked and the result is dereferenced, so an entry must hold a Cue and
        // not be empty.
        auto const* cue = static_cast<Cue const*>(ref.GetObject());
        // An entry takes 24 bytes: id 4, sequence 4, tag 2, type 2, then number, level and version
        // with 4 each.
        p = Put32(p, id);
        p = Put32(p, cue->GetSequence());
        p = Put16(p, 0xD731);
        p = Put16(p, static_cast<std::uint16_t>(commbench::CueCode));
        p = Put32(p, static_cast<std::uint32_t>(cue->number));
        p = Put32(p, cue->level);
        p = Put32(p, static_cast<std::uint32_t>(cue->GetVersion()));
    }
    // The end mark stands where the next id would, so no entry may have this id.
    p = Put32(p, 0xFFFFFFFF);
    return static_cast<std::size_t>(p - start);
}

// Checks what a reader must: the end, the tag and the type of each object.
bool HandDecode(unsigned char const* p, unsigned char const* end, Comm::ObjectMap& map)
{
    for (;;) {
        if (end - p < 4)
            return false;
        std::uint32_t const id = Get32(p);
        if (id == 0xFFFFFFFF)
            return true;
        // After the id, 20 bytes of the entry remain, and at least 4 must follow for the next id
        // or the end mark. One check thus covers all the reads below.
        if (end - p < 24)
            return false;
        std::uint32_t const sequence = Get32(p);
        // The operands of || are evaluated from left to right, so the first read takes the tag and
        // the second the type code.
        if (Get16(p) != 0xD731 || Get16(p) != commbench::CueCode)
            return false;
        auto* cue = new Cue;
        cue->number = static_cast<int>(Get32(p));
        cue->level = Get32(p);
        cue->SetVersion(Get32(p));
        cue->SetSequence(sequence);
        // Ids arrive in ascending order, so the end is the right hint and saves the search.
        // Entries decoded before a later failure stay in the map.
        map.emplace_hint(map.end(), id, Ref(cue));
    }
}

void MapRoundTripGut(benchmark::State& state)
{
    Comm::ObjectMap const map = Sample();
    qor::memory_buffer buffer;
    for (auto _ : state) {
        // Position and size go back to zero while the buffer keeps its memory for the next round.
        buffer.m_pos = buffer.m_size = 0;
        qor::memory_stream stream(buffer);
        stream << map;
        // Reading starts again at the first byte; the size stays as the write left it.
        buffer.m_pos = 0;
        // Made anew in each round, so the read fills an empty map, and freeing its 100 objects is
        // part of the measured time.
        Comm::ObjectMap back;
        stream >> back;
        if (!stream.igood() || back.size() != map.size())
            state.SkipWithError("the map did not read back");
        benchmark::DoNotOptimize(back);
    }
    // A round counts its encoded bytes once, although it both writes and reads them; the reference
    // counts the same way.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * buffer.m_size);
    delete[] buffer.m_data;
}

void MapRoundTripReference(benchmark::State& state)
{
    Comm::ObjectMap const map = Sample();
    // The encoded map needs 100 * 24 + 4 = 2404 bytes, and HandEncode checks no limit, so this
    // size must not fall below that.
    std::vector<unsigned char> bytes(4 + MapSize * 28);
    // The reference writes exactly what the map's form holds.
    {
        qor::memory_buffer buffer;
        qor::memory_stream stream(buffer);
        stream << map;
        std::size_t const n = HandEncode(map, bytes.data());
        // The sizes are compared first, so memcmp runs only when both forms have n bytes. After an
        // error set here the measuring loop runs no iteration.
        if (n != buffer.m_size || std::memcmp(bytes.data(), buffer.m_data, n) != 0)
            state.SkipWithError("the hand-written form differs from the map's");
        delete[] buffer.m_data;
    }
    std::size_t n = 0;
    for (auto _ : state) {
        n = HandEncode(map, bytes.data());
        Comm::ObjectMap back;
        if (!HandDecode(bytes.data(), bytes.data() + n, back) || back.size() != map.size())
            state.SkipWithError("the map did not read back");
        benchmark::DoNotOptimize(back);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

} // namespace

// Each benchmark runs with shared:1 for one common object and with shared:0 for one object per
// thread. The times are wall-clock times, not CPU time.
BENCHMARK(RefCopyGut)->Name("RefCopy/gut")->ArgName("shared")->Arg(1)->Arg(0)->Threads(Threads)->UseRealTime();
BENCHMARK(RefCopyReference)
    ->Name("RefCopy/reference")
    ->ArgName("shared")
    ->Arg(1)
    ->Arg(0)
    ->Threads(Threads)
    ->UseRealTime();
BENCHMARK(MapRoundTripGut)->Name("MapRoundTrip/gut");
BENCHMARK(MapRoundTripReference)->Name("MapRoundTrip/reference");
