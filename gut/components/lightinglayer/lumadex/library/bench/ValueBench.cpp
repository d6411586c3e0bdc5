// Unit and function values as fixtures and the playback engine handle them:
// a unit value set, a unit value shown through the show's units, and a
// function value's plain binary form written and read back. Beside them, in
// the same run: a plain struct of the same fields, swprintf of the same text
// from the same scale, and the same fourteen bytes encoded by hand.

#include "lightinglayer/lumadex/library/lumadex_func_value.h"
#include "lightinglayer/lumadex/library/lumadex_unit.h"
#include "lightinglayer/lumadex/library/lumadex_unit_value.h"
#include "system/qorlib/memory_stream.h"
#include "system/qorlib/text.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/system/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

using Lumadex::FuncValue;
using Lumadex::Unit;
using Lumadex::UnitValue;

constexpr unsigned int ValueInputCount = 1024;
// The built-in "Metres": -500 to 500, shown to two decimal places.
constexpr unsigned int metres = 3;
constexpr int actMin = -8192000;
constexpr int actRange = 16384000;

std::vector<unsigned int> RawInputs()
{
    std::vector<unsigned int> values;
    for (unsigned int i = 0; i < ValueInputCount; ++i)
        values.push_back((i * 2654435761u) >> 16);
    return values;
}

// The show whose units the display reads, made and owned by each benchmark
// that reads them.
class UnitShow {
public:
    UnitShow()
    {
        auto* unit = new Unit(L"Metres", L"m", actMin, actRange);
        unit->controlDataVec.push_back(Lumadex::UnitControlData{2, 0x50000, 0x10000});
        m_show.Store(Unit::ArrayId, metres, unit);
        m_show.Open();
        Unit::parray = m_show.Array(Unit::ArrayId);
    }
    ~UnitShow() { Unit::parray = Comm::ArrayRef(); }

private:
    testsupport::CurrentShow m_show{Unit::ArrayId};
};

std::wstring Ours(unsigned int data)
{
    qor::text_base<wchar_t> text(63, 0);
    text << UnitValue(metres, data);
    return text.c_str();
}

// The same text by the C library: the actual value in double, whole values
// without a fraction.
unsigned int Theirs(unsigned int data, wchar_t (&out)[64])
{
    double const full = data == 0xFFFF ? 65536.0 : data;
    double const actual = (actMin + actRange * full / 65536.0) / 16384.0;
    double whole = 0;
    int const n = std::modf(actual, &whole) == 0 ? std::swprintf(out, 64, L"%.0f%ls", actual, L"m")
                                                 : std::swprintf(out, 64, L"%.2f%ls", actual, L"m");
    return static_cast<unsigned int>(n);
}

// Values over the scale whose two texts agree: ties at the third decimal,
// which the C library rounds to even, are left out.
std::vector<unsigned int> const& ShownInputs()
{
    static std::vector<unsigned int> const in = [] {
        UnitShow const show;
        std::vector<unsigned int> values;
        for (unsigned int v : RawInputs()) {
            wchar_t theirs[64];
            Theirs(v, theirs);
            if (Ours(v) == theirs)
                values.push_back(v);
        }
        return values;
    }();
    return in;
}

template <class Body>
void RunValues(benchmark::State& state, Body body)
{
    unsigned int i = 0;
    testsupport::AllocationCounter const counter;
    for (auto _ : state)
        body(i++);
    state.counters["allocs/item"] =
        double(counter.Count()) / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.SetItemsProcessed(state.iterations());
}

void UnitValueSet_gut(benchmark::State& state)
{
    std::vector<unsigned int> const inputs = RawInputs();
    UnitValue v;
    RunValues(state, [&](unsigned int i) {
        v.Set(i & 0x3F, inputs[i % ValueInputCount]);
        benchmark::DoNotOptimize(v);
    });
}

struct PlainUnitValue {
    std::uint8_t unit;
    std::uint8_t valid;
    std::uint16_t data;
};

void UnitValueSet_reference(benchmark::State& state)
{
    std::vector<unsigned int> const inputs = RawInputs();
    PlainUnitValue v{};
    RunValues(state, [&](unsigned int i) {
        v = PlainUnitValue{static_cast<std::uint8_t>(i & 0x3F), 1,
                           static_cast<std::uint16_t>(inputs[i % ValueInputCount])};
        benchmark::DoNotOptimize(v);
    });
}

void UnitValueDisplay_gut(benchmark::State& state)
{
    std::vector<unsigned int> const& inputs = ShownInputs();
    UnitShow const show;
    qor::text_base<wchar_t> text(63, 0);
    RunValues(state, [&](unsigned int i) {
        text.erase();
        text << UnitValue(metres, inputs[i % inputs.size()]);
        benchmark::DoNotOptimize(text.c_str());
    });
    state.counters["inputs"] = double(inputs.size());
}

void UnitValueDisplay_reference(benchmark::State& state)
{
    std::vector<unsigned int> const& inputs = ShownInputs();
    wchar_t text[64];
    RunValues(state, [&](unsigned int i) {
        benchmark::DoNotOptimize(Theirs(inputs[i % inputs.size()], text));
        benchmark::DoNotOptimize(text);
    });
    state.counters["inputs"] = double(inputs.size());
}

std::vector<FuncValue> FuncInputs()
{
    std::vector<FuncValue> values;
    for (unsigned int v : RawInputs())
        values.emplace_back(v & 0x1FF, (v & 1) != 0, v & 7, v);
    return values;
}

void FuncValueRoundTrip_gut(benchmark::State& state)
{
    std::vector<FuncValue> const inputs = FuncInputs();
    qor::memory_buffer buffer;
    qor::memory_stream s(buffer);
    FuncValue back;
    RunValues(state, [&](unsigned int i) {
        s.irewind();
        inputs[i % ValueInputCount].save(s);
        buffer.m_pos = 0;
        back.load(s);
        benchmark::DoNotOptimize(back);
    });
    if (!(back == inputs[(state.iterations() - 1) % ValueInputCount]))
        state.SkipWithError("the value did not come back");
    delete[] buffer.m_data;
}

// The record's fields, and their form written and read by hand.
struct PlainFuncValue {
    bool invalid;
    std::uint16_t funcId;
    std::uint8_t featureId;
    bool percent;
    std::uint16_t value;
};

void Put32(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

std::uint32_t Get32(unsigned char const* p)
{
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

void FuncValueRoundTrip_reference(benchmark::State& state)
{
    std::vector<PlainFuncValue> inputs;
    for (FuncValue const& v : FuncInputs())
        inputs.push_back(PlainFuncValue{false, static_cast<std::uint16_t>(v.GetFuncId()),
                                        static_cast<std::uint8_t>(v.GetFeatureId()), v.GetIsPercent(),
                                        static_cast<std::uint16_t>(v.GetValue())});
    unsigned char bytes[14];
    PlainFuncValue back{};
    RunValues(state, [&](unsigned int i) {
        PlainFuncValue const& v = inputs[i % ValueInputCount];
        bytes[0] = v.invalid ? 0 : 1;
        Put32(bytes + 1, v.funcId);
        bytes[5] = v.percent;
        Put32(bytes + 6, v.featureId);
        Put32(bytes + 10, v.value);
        benchmark::DoNotOptimize(bytes);
        back.invalid = bytes[0] == 0;
        back.funcId = static_cast<std::uint16_t>(Get32(bytes + 1));
        back.percent = bytes[5] != 0;
        back.featureId = static_cast<std::uint8_t>(Get32(bytes + 6));
        back.value = static_cast<std::uint16_t>(Get32(bytes + 10));
        benchmark::DoNotOptimize(back);
    });
}

BENCHMARK(UnitValueSet_gut)->Name("UnitValueSet/gut");
BENCHMARK(UnitValueSet_reference)->Name("UnitValueSet/reference");
BENCHMARK(UnitValueDisplay_gut)->Name("UnitValueDisplay/gut");
BENCHMARK(UnitValueDisplay_reference)->Name("UnitValueDisplay/reference");
BENCHMARK(FuncValueRoundTrip_gut)->Name("FuncValueRoundTrip/gut");
BENCHMARK(FuncValueRoundTrip_reference)->Name("FuncValueRoundTrip/reference");

} // namespace
