// Save and load of a registered class of ten members, plain and tagged,
// against hand-written code that produces the same bytes.

#include "xtti/bench/TenFields.h"
#include "qorlib/file_stream.h"
#include "qorlib/memory_stream.h"
#include "xtti/archive.h"
#include "xtti/builtin.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int objects_per_file = 1000;

xtti::type_reg const& Registration()
{
    xtti::initialise();
    return xtti::TypeReg(TenCode);
}

// The plain form written directly.
void HandSavePlain(qor::ostream& s, Ten const& t)
{
    s << t.a << t.b << t.c << t.d << t.e << t.f << t.g << t.h << t.i << t.j;
}

void HandLoadPlain(qor::istream& s, Ten& t)
{
    s >> t.a >> t.b >> t.c >> t.d >> t.e >> t.f >> t.g >> t.h >> t.i >> t.j;
}

template <class V>
void HandMember(qor::ostream& s, unsigned type, unsigned data, V v)
{
    s.save_tag(qor::tag_type, type);
    s.save_tag(qor::tag_data, data);
    int32_t pos = s.save_skip();
    s << v;
    s.write_skip(pos);
}

void HandSaveTagged(qor::ostream& s, Ten const& t)
{
    HandMember(s, 21, 1, t.a);
    HandMember(s, 22, 2, t.b);
    HandMember(s, 19, 3, t.c);
    HandMember(s, 20, 4, t.d);
    HandMember(s, 18, 5, t.e);
    HandMember(s, 1650, 6, t.f);
    HandMember(s, 25, 7, t.g);
    HandMember(s, 21, 8, t.h);
    HandMember(s, 22, 9, t.i);
    HandMember(s, 21, 10, t.j);
    s.save_tag(qor::tag_delimit);
}

template <class V>
void HandRead(qor::istream& s, V& v)
{
    unsigned type = 0;
    unsigned data = 0;
    s.load_tag_delimit(qor::tag_type, type);
    s.load_tag(qor::tag_data, data);
    s.load_skip();
    s >> v;
}

void HandLoadTagged(qor::istream& s, Ten& t)
{
    HandRead(s, t.a);
    HandRead(s, t.b);
    HandRead(s, t.c);
    HandRead(s, t.d);
    HandRead(s, t.e);
    HandRead(s, t.f);
    HandRead(s, t.g);
    HandRead(s, t.h);
    HandRead(s, t.i);
    HandRead(s, t.j);
    unsigned none = 0;
    s.load_tag_delimit(qor::tag_type, none);
}

std::wstring TempPath(char const* name)
{
    char const* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir ? dir : "/tmp") + "/xtti_bench_" + std::to_string(getpid()) + "_" + name;
    return std::wstring(path.begin(), path.end());
}

template <bool Registry>
void PlainSave(benchmark::State& state)
{
    xtti::type_reg const& reg = Registration();
    Ten t;
    qor::memory_buffer buffer;
    qor::memory_stream s(buffer);
    for (auto _ : state) {
        buffer.m_pos = 0;
        if constexpr (Registry)
            xtti::save_class(s, &t, reg);
        else
            HandSavePlain(s, t);
        benchmark::DoNotOptimize(buffer.m_data);
    }
    state.SetItemsProcessed(state.iterations());
    delete[] buffer.m_data;
}

template <bool Registry>
void PlainLoad(benchmark::State& state)
{
    xtti::type_reg const& reg = Registration();
    Ten t;
    qor::memory_buffer buffer;
    qor::memory_stream s(buffer);
    xtti::save_class(s, &t, reg);
    for (auto _ : state) {
        buffer.m_pos = 0;
        if constexpr (Registry)
            xtti::load_class(s, &t, reg);
        else
            HandLoadPlain(s, t);
        benchmark::DoNotOptimize(t);
    }
    state.SetItemsProcessed(state.iterations());
    delete[] buffer.m_data;
}

template <bool Registry>
void WriteFile(std::wstring const& path, Ten const& t, xtti::type_reg const& reg)
{
    qor::file_ostream s;
    s.open(path.c_str(), false, true);
    for (int n = 0; n < objects_per_file; ++n) {
        if constexpr (Registry)
            xtti::save_class(s, &t, reg);
        else
            HandSaveTagged(s, t);
    }
    s.close();
}

template <bool Registry>
void TaggedSave(benchmark::State& state)
{
    xtti::type_reg const& reg = Registration();
    Ten t;
    std::wstring path = TempPath(Registry ? "save_registry" : "save_hand");
    for (auto _ : state)
        WriteFile<Registry>(path, t, reg);
    state.SetItemsProcessed(state.iterations() * objects_per_file);
    std::remove(std::string(path.begin(), path.end()).c_str());
}

template <bool Registry>
void TaggedLoad(benchmark::State& state)
{
    xtti::type_reg const& reg = Registration();
    Ten t;
    std::wstring path = TempPath(Registry ? "load_registry" : "load_hand");
    WriteFile<true>(path, t, reg);
    for (auto _ : state) {
        qor::file_istream s;
        s.open(path.c_str());
        for (int n = 0; n < objects_per_file; ++n) {
            if constexpr (Registry)
                xtti::load_class(s, &t, reg);
            else
                HandLoadTagged(s, t);
        }
        benchmark::DoNotOptimize(t);
    }
    state.SetItemsProcessed(state.iterations() * objects_per_file);
    std::remove(std::string(path.begin(), path.end()).c_str());
}

} // namespace

BENCHMARK(PlainSave<true>)->Name("PlainSave/gut");
BENCHMARK(PlainSave<false>)->Name("PlainSave/reference");
BENCHMARK(PlainLoad<true>)->Name("PlainLoad/gut");
BENCHMARK(PlainLoad<false>)->Name("PlainLoad/reference");
BENCHMARK(TaggedSave<true>)->Name("TaggedSave/gut");
BENCHMARK(TaggedSave<false>)->Name("TaggedSave/reference");
BENCHMARK(TaggedLoad<true>)->Name("TaggedLoad/gut");
BENCHMARK(TaggedLoad<false>)->Name("TaggedLoad/reference");
