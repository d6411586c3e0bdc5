// The lookups of types and their bodies as copying and the look merger make
// them: a body's parameter of a function among 40, a manufacturer among 130
// added again, and the free user product id among 5,000 types; each beside a
// plain hash map or linear scan over the same data.

#include "lightinglayer/lumadex/library/lumadex_library.h"
#include "lightinglayer/lumadex/library/lumadex_parameter.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "lightinglayer/lumadex/library/lumadex_type_body.h"
#include "system/xtti/xtti.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/system/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <bitset>
#include <cwctype>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

using Lumadex::ManufacturerInfo;
using Lumadex::Parameter;
using Lumadex::Type;
using Lumadex::TypeBody;

constexpr unsigned int ParameterCount = 40;
constexpr unsigned int ManufacturerCount = 130;
// Has to stay a multiple of UserTypes: 5000 / 200 gives a user type at every 25th id, with product
// ids 0 to 199.
constexpr unsigned int TypeCount = 5000;
// The user types take product ids 0 to this, so that the search walks all.
constexpr unsigned short UserTypes = 200;

// Hands the call a running index from 0 and keeps its result alive, so the lookup can't be
// optimised away. The counter starts after the caller's setup, right before the loop.
template <class Call>
void Run(benchmark::State& state, Call call)
{
    unsigned int i = 0;
    testsupport::AllocationCounter const counter;
    for (auto _ : state)
        benchmark::DoNotOptimize(call(i++));
    // The max keeps the divisor at 1 or more should no iteration have run.
    state.counters["allocs/item"] =
        double(counter.Count()) / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.SetItemsProcessed(state.iterations());
}

// A show whose body owns 40 parameters, of functions 100 to 139, and whose
// types are 5,000 of several manufacturers.
struct TypeShow {
    // Fills the show and, alongside it, the plain copies that the reference benchmarks search, so
    // both sides answer from the same data. The type system is brought up first, and only if
    // nothing has done so yet.
    TypeShow()
    {
        if (!xtti::is_initialised())
            xtti::initialise();
        for (unsigned int i = 0; i < ParameterCount; ++i) {
            auto* parameter = new Parameter;
            parameter->funcId = 100 + i;
            show.Store(Parameter::ArrayId, 1000 + i, parameter);
            body.ownedParamIds.push_back(1000 + i);
            byFunction.emplace(100 + i, 1000 + i);
        }
        for (unsigned int i = 0; i < TypeCount; ++i) {
            auto* type = new Type;
            // With a step of 25, type 50 is a user type with product id 2, while type 51 gets
            // manufacturer 51 and product id 51.
            bool const user = i % (TypeCount / UserTypes) == 0;
            type->manuUid = user ? ManufacturerInfo::UserId : i % 97;
            type->prodUid = user ? i / (TypeCount / UserTypes) : i;
            show.Store(Type::ArrayId, i, type);
            plainTypes.emplace_back(type->manuUid, type->prodUid);
        }
        show.Open();
        // The body holds only parameter ids, so the static array must point at this show before
        // functions are looked up. Being static, it serves one TypeShow at a time.
        Parameter::parray = show.Array(Parameter::ArrayId);
    }
    // Runs before the members are destroyed, so the static array is let go while the show still
    // exists.
    ~TypeShow() { Parameter::parray = Comm::ArrayRef(); }

    testsupport::CurrentShow show{{Parameter::ArrayId, Type::ArrayId}};
    TypeBody body;
    // Function id to parameter id, as the body should resolve them: 104 gives 1004.
    std::unordered_map<unsigned int, unsigned int> byFunction;
    std::vector<std::pair<unsigned short, unsigned short>> plainTypes;
};

// Functions in a spread order, one in eight served by no parameter.
unsigned int FunctionOf(unsigned int i)
{
    // The modulus is 40 + 5 = 45, which shares no factor with 7, so 45 calls in a row reach 45
    // different functions, 100 to 144. Index 7 gives 49 % 45 = 4, function 104; index 6 gives
    // function 142, which no parameter serves.
    return 100 + (i * 7) % (ParameterCount + ParameterCount / 8);
}

void FuncId2ParamId_gut(benchmark::State& state)
{
    TypeShow const show;
    TypeBody const& body = show.body;
    Run(state, [&](unsigned int i) { return body.FuncId2ParamId(FunctionOf(i)); });
}
BENCHMARK(FuncId2ParamId_gut)->Name("FuncId2ParamId/gut");

void FuncId2ParamId_reference(benchmark::State& state)
{
    TypeShow const show;
    auto const& byFunction = show.byFunction;
    Run(state, [&](unsigned int i) {
        auto const found = byFunction.find(FunctionOf(i));
        // A miss gives a value outside the stored ids, 1000 to 1039, so misses are timed as well
        // as hits.
        return found == byFunction.end() ? 0xFFFFFFFFu : found->second;
    });
}
BENCHMARK(FuncId2ParamId_reference)->Name("FuncId2ParamId/reference");

std::vector<qor::gstring> const& ManufacturerNames()
{
    // Built on the first call and kept, so later benchmarks get the same strings by reference.
    static std::vector<qor::gstring> const names = [] {
        std::vector<qor::gstring> made;
        for (unsigned int i = 0; i < ManufacturerCount; ++i)
            made.push_back(qor::gstring(L"Manufacturer ") + std::to_wstring(i));
        return made;
    }();
    return names;
}

// Each name of the table again, in other letter case: the id it has.
std::vector<qor::gstring> const& Queries()
{
    static std::vector<qor::gstring> const queries = [] {
        std::vector<qor::gstring> made;
        // Takes a copy of the name, since it is changed in place. Query i keeps the position of
        // name i.
        for (qor::gstring name : ManufacturerNames()) {
            std::transform(name.begin(), name.end(), name.begin(), [](wchar_t c) { return std::towupper(c); });
            made.push_back(name);
        }
        return made;
    }();
    return queries;
}

void AddName_gut(benchmark::State& state)
{
    ManufacturerInfo table;
    for (qor::gstring const& name : ManufacturerNames())
        table.AddName(name);
    auto const& queries = Queries();
    // 31 and 130 share no factor, so the walk meets all 130 names before one repeats: 0, 31, 62,
    // 93, 124, 25 and so on. The table was filled beforehand, so the timed calls add names it has
    // already been given.
    Run(state, [&](unsigned int i) { return table.AddName(queries[(i * 31) % ManufacturerCount]); });
}
BENCHMARK(AddName_gut)->Name("AddName/gut");

// The names folded to lower case once, each query folded as it comes.
void AddName_reference(benchmark::State& state)
{
    std::unordered_map<std::wstring, unsigned int> table;
    auto fold = [](std::wstring text) {
        std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
        return text;
    };
    // The size is read before the insertion, so ids count up from 0 in the order of the names.
    for (qor::gstring const& name : ManufacturerNames())
        table.emplace(fold(name), static_cast<unsigned int>(table.size()));
    auto const& queries = Queries();
    // Kept outside the call so that its buffer is reused from one query to the next.
    std::wstring folded;
    Run(state, [&](unsigned int i) {
        qor::gstring const& query = queries[(i * 31) % ManufacturerCount];
        folded.assign(query.begin(), query.end());
        std::transform(folded.begin(), folded.end(), folded.begin(), [](wchar_t c) { return std::towlower(c); });
        auto const found = table.find(folded);
        return found == table.end() ? table.emplace(folded, static_cast<unsigned int>(table.size())).first->second
                                    : found->second;
    });
}
BENCHMARK(AddName_reference)->Name("AddName/reference");

void FindFreeUserProductId_gut(benchmark::State& state)
{
    TypeShow owned;
    Comm::Database const& database = owned.show.Database();
    // The index is ignored: nothing is stored between calls, so the same question is asked again
    // over the same types.
    Run(state, [&](unsigned int) { return Type::FindFreeUserProductId(database); });
}
BENCHMARK(FindFreeUserProductId_gut)->Name("FindFreeUserProductId/gut");

void FindFreeUserProductId_reference(benchmark::State& state)
{
    TypeShow const show;
    auto const& types = show.plainTypes;
    // Marks the user product ids in one pass over the 5,000 types, then takes the lowest unmarked
    // one. With 0 to 199 taken, that is 200. The size test keeps set() from throwing on a product
    // id of 256 or more.
    Run(state, [&](unsigned int) {
        std::bitset<256> used;
        for (auto const& [manufacturer, product] : types)
            if (manufacturer == ManufacturerInfo::UserId && product < used.size())
                used.set(product);
        // The id is an unsigned short because both returns of the lambda must deduce the same type
        // as Type::NoProductId, which is the answer when all 256 ids are taken.
        for (unsigned short id = 0; id < used.size(); ++id)
            if (!used.test(id))
                return id;
        return Type::NoProductId;
    });
}
BENCHMARK(FindFreeUserProductId_reference)->Name("FindFreeUserProductId/reference");

} // namespace
