// The fixture library as a show uses it, on a library shaped like a real one
// (4,000 types, 45,000 parameters, 80,000 ranges): opening it with its
// files in the page cache beside a plain read of the same files, the cached
// Get beside a hash-map lookup of the path, and one type of 40 parameters
// copied into a show of 500 types beside plain copies of the same objects.
// The copy's commit is timed once, with the bytes the show's datastores
// wrote for it.

#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_library.h"
#include "lightinglayer/lumadex/library/lumadex_parameter.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "lightinglayer/lumadex/library/lumadex_type_body.h"
#include "lightinglayer/lumadex/library/lumadex_unit.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/show/lumadex_fixture_library.h"
#include "lightinglayer/lumadex/show/lumadex_show_schema.h"
#include "system/comm/database/comm_array_iterator.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/xtti/xtti.h"
#include "task/progress/NullProgress.h"
#include "testsupport/lumadex/LibraryOnDisk.h"
#include "testsupport/lumadex/ShowServer.h"
#include "testsupport/system/TempDir.h"
#include "testsupport/system/TestApplication.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Lumadex::FixtureLibrary;
using Lumadex::Function;
using Lumadex::Parameter;
using Lumadex::ParamFeature;
using Lumadex::ParamRange;
using Lumadex::Type;
using Lumadex::TypeBody;
using Lumadex::Unit;

constexpr unsigned int TypeCount = 4000;
constexpr unsigned int FunctionCount = 300;
// Functions are stored from this id on, and MakeParameter adds the same offset to its function
// ids. The two must stay in step, or parameters would name functions that are not there.
constexpr unsigned int FirstFunction = 100;
constexpr unsigned int FeaturesPerFunction = 3;
// BigTypeId finds this type in the opened library by its name, "Type 0", so another number here
// needs the name there changed too.
constexpr unsigned int BigType = 0;
constexpr unsigned int BigTypeParameters = 40;
constexpr unsigned int ShowTypes = 500;

// A field of /proc/self/status or /proc/self/io.
long long ProcField(char const* file, std::string const& field)
{
    // Takes the first line that starts with the field, so the colon belongs in the argument. The
    // number parser skips the blanks before the value and stops at a unit such as kB.
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0)
            return std::stoll(line.substr(field.size()));
    // Tells a missing file or field from a real count. A difference of two such results is 0, not
    // an error.
    return -1;
}

Parameter* MakeParameter(unsigned int serial)
{
    auto* parameter = new Parameter;
    parameter->funcId = FirstFunction + serial % FunctionCount;
    // 7 of 9 parameters have two ranges, the others one: 80,000 in all.
    unsigned int const ranges = serial % 9 < 7 ? 2 : 1;
    // The ranges go to the first feature alone; the other two have a default value and an empty
    // range list. With two ranges, the minimums are 0 and 0x2000 and the width is 0x1FFF, so they
    // adjoin without overlapping.
    for (unsigned int f = 0; f < FeaturesPerFunction; ++f) {
        ParamFeature feature;
        feature.defaultVal.Set(0, 0);
        for (unsigned int r = 0; f == 0 && r < ranges; ++r) {
            ParamRange range;
            range.unitMin.Set(0, r * 0x2000);
            range.unitRange.Set(0, 0x1FFF);
            feature.paramRanges.push_back(range);
        }
        parameter->paramFeatures.push_back(feature);
    }
    return parameter;
}

bool FillLibrary(Comm::EditSession& session)
{
    // The 130 makers match the t % 130 that gives each type its maker number below.
    auto* table = new Lumadex::ManufacturerInfo;
    for (unsigned int m = 0; m < 130; ++m)
        table->manufacturers.push_back((L"Maker " + std::to_wstring(m)).c_str());
    // The flag is carried through every later step: after the first failed add the loops end,
    // nothing more is added and the caller gets false.
    bool ok = testsupport::AddUnder(session, Library::ArrayId, Library::ManufacturersId, table);
    ok = ok && testsupport::AddUnder(session, Unit::ArrayId, 0, new Unit(L"Percent", L"%", 0, 1638400));
    for (unsigned int f = 0; ok && f < FunctionCount; ++f) {
        auto* function = new Function((L"Function " + std::to_wstring(f)).c_str(), Lumadex::Kind::Beam, 0, 0);
        for (unsigned int i = 0; i < FeaturesPerFunction; ++i) {
            Lumadex::Feature feature;
            feature.Set((L"Feature " + std::to_wstring(i)).c_str(), 0, 0);
            function->features.push_back(feature);
        }
        ok = testsupport::AddUnder(session, Function::ArrayId, FirstFunction + f, function);
    }
    // Counts on across the types, so each parameter id is given out once and belongs to one type.
    // The total is 45,028: 40 for the big type, 12 for each of the 999 others whose number divides
    // by 4, and 11 for each of the remaining 3,000.
    unsigned int parameter = 0;
    for (unsigned int t = 0; ok && t < TypeCount; ++t) {
        auto* type = new Type;
        type->manuUid = static_cast<unsigned short>(t % 130);
        type->prodUid = static_cast<unsigned short>(t);
        type->name = (L"Type " + std::to_wstring(t)).c_str();
        auto* body = new TypeBody;
        // 45,000 parameters in all.
        unsigned int const owned = t == BigType ? BigTypeParameters : 11 + (t % 4 == 0);
        for (unsigned int p = 0; ok && p < owned; ++p, ++parameter) {
            ok = testsupport::AddUnder(session, Parameter::ArrayId, parameter, MakeParameter(parameter));
            body->ownedParamIds.push_back(parameter);
        }
        // Type and body share one id; the reference copy relies on this when it fetches both with
        // the id of the big type.
        ok = ok && testsupport::AddUnder(session, Type::ArrayId, t, type) &&
             testsupport::AddUnder(session, TypeBody::ArrayId, t, body);
    }
    return ok;
}

// The library as written once for the run, under an application of its
// own: the datastores sync each file they write, which on a loaded disk
// takes minutes, too long to pay for every benchmark.
std::string const& WrittenLibrary()
{
    // Both statics are set up on the first call and last until the process ends, so the files stay
    // in place for all the benchmarks. The directory comes first because the path is made from it.
    static testsupport::TempDir const dir;
    static std::string const path = [] {
        testsupport::ApplicationIfNone const application(L"writer");
        std::string const library = dir / "library";
        // A failure is printed and the path returned all the same, so it shows up later, where a
        // benchmark opens or copies the library.
        if (!testsupport::WriteLibrary(std::wstring(library.begin(), library.end()), FillLibrary))
            std::fprintf(stderr, "the library could not be written\n");
        return library;
    }();
    return path;
}

// Two copies of the library (so that each open is a new one), the show and
// what the references use; made and owned by each benchmark, so that its
// show, application and opened libraries are its own whatever ran before.
struct Bench {
    Bench()
    {
        // Has to come before the library is written and the show is filled, since both store
        // objects and objects are stored only once the registrations are in.
        if (!xtti::is_initialised())
            xtti::initialise();
        std::string const& written = WrittenLibrary();
        std::string const root = show.Dir().Path();
        first = root + "/libraries/first";
        second = root + "/libraries/second";
        // The recursive copy makes the last directory of its target but not the parents, so the
        // common parent has to exist first.
        fs::create_directories(root + "/libraries");
        // Links: an open only reads the files.
        fs::copy(written, first, fs::copy_options::recursive | fs::copy_options::create_hard_links);
        // Hard links need the written library and the show's directory on one file system;
        // otherwise the copy throws. Both copies share the same file data, so pages cached for one
        // serve the other, and listing the files of the first is enough for the plain read.
        fs::copy(written, second, fs::copy_options::recursive | fs::copy_options::create_hard_links);
        for (auto const& entry : fs::recursive_directory_iterator(first))
            if (entry.is_regular_file())
                files.push_back(entry.path().string());

        // The schema is registered before the show is opened, and the show is not opened if that
        // fails. A failure here is printed, not thrown.
        if (!Lumadex::RegisterShowSchema(qor::counted_ref<Comm::Database>(&show.Server())) || !show.Open())
            std::fprintf(stderr, "the show could not be opened\n");
        Comm::EditControl session(show.Server());
        for (unsigned int t = 0; t < ShowTypes; ++t) {
            auto* type = new Type;
            type->manuUid = Lumadex::ManufacturerInfo::UserId;
            type->prodUid = static_cast<unsigned short>(t);
            // The show's types take ids 2000 to 2499, each with an empty body under the same id.
            testsupport::AddUnder(session, Type::ArrayId, 2000 + t, type);
            testsupport::AddUnder(session, TypeBody::ArrayId, 2000 + t, new TypeBody);
        }
        // Without the 500 types the copy would be timed against an empty show, so this failure
        // ends the run of the benchmark and is not merely printed.
        if (!session.Commit(throw_off, Task::NullProgress))
            throw std::runtime_error("the bench's setup commit failed");
    }

    // The id of the big type in the opened library, whose id mapper gives
    // its ids.
    static unsigned int BigTypeId(Comm::ServerRef const& library)
    {
        // Walks the types one by one, so callers look the id up before their timed loop.
        Comm::ConstIterator<Type> it(library->GetArray(Type::ArrayId));
        while (it.next(Comm::ObjectIsType<Type>(), throw_off))
            if (it->name == L"Type 0")
                return it.GetId();
        // The same value that TypeCopy_gut starts from as its mark for a type not copied.
        return 0xFFFFFFFF;
    }

    // The library at the other copy, opened anew.
    Comm::ServerRef OpenNext()
    {
        // Flips before it opens, so the first call takes the second copy and two calls in a row
        // never ask for the same path.
        useSecond = !useSecond;
        std::string const& path = useSecond ? second : first;
        FixtureLibrary::SetPath(std::wstring(path.begin(), path.end()).c_str());
        return FixtureLibrary::Get();
    }

    // Starts with no schemas, as the constructor registers them. It is the first member and so the
    // last destroyed.
    testsupport::ShowServer show{{}, L"show"};
    std::string first;
    std::string second;
    std::vector<std::string> files;
    bool useSecond = false;
};

void Open_gut(benchmark::State& state)
{
    Bench bench;
    // Opens one copy ahead of the timing, so the first timed open is already a change of library.
    // Being declared after the bench, the reference is released before the bench and its files go.
    Comm::ServerRef held = bench.OpenNext();
    for (auto _ : state) {
        Comm::ServerRef const opened = bench.OpenNext();
        if (!opened)
            state.SkipWithError("the library did not open");
        state.PauseTiming();
        // The one before closes outside the timing.
        held = opened;
        state.ResumeTiming();
    }
    // The field is in kB and covers the whole process, the show and the benchmark library
    // included, not the fixture library alone.
    state.counters["resident MB"] = double(ProcField("/proc/self/status", "VmRSS:")) / 1024.0;
    state.counters["types"] = double(held->GetArray(Type::ArrayId)->GetSize());
    state.counters["parameters"] = double(held->GetArray(Parameter::ArrayId)->GetSize());
}
// The count is fixed, and with six timed opens each of the two copies has its turn three times.
BENCHMARK(Open_gut)->Name("Open/gut")->Unit(benchmark::kMillisecond)->Iterations(6);

void Open_reference(benchmark::State& state)
{
    Bench bench;
    // Kept across the files and passes, so it grows to the largest file once and later reads do
    // not pay for allocation.
    std::vector<char> buffer;
    for (auto _ : state) {
        std::size_t total = 0;
        for (std::string const& file : bench.files) {
            // Opened at the end, so the position is the file's size; the read then starts from the
            // front.
            std::ifstream in(file, std::ios::binary | std::ios::ate);
            buffer.resize(static_cast<std::size_t>(in.tellg()));
            in.seekg(0);
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            total += static_cast<std::size_t>(in.gcount());
        }
        benchmark::DoNotOptimize(total);
        state.counters["bytes"] = double(total);
    }
}
BENCHMARK(Open_reference)->Name("Open/reference")->Unit(benchmark::kMillisecond)->Iterations(6);

void CachedGet_gut(benchmark::State& state)
{
    Bench bench;
    // Opens the library before the loop and keeps it open, so the calls below find it there.
    Comm::ServerRef const held = bench.OpenNext();
    long long const reads = ProcField("/proc/self/io", "syscr:");
    for (auto _ : state)
        benchmark::DoNotOptimize(FixtureLibrary::Get());
    // Counts the read calls of the whole process during the loop, ProcField's own included, so a
    // small remainder is normal. A number that grows with the iterations would mean that Get goes
    // to the files.
    state.counters["read calls"] = double(ProcField("/proc/self/io", "syscr:") - reads);
}
BENCHMARK(CachedGet_gut)->Name("CachedGet/gut");

void CachedGet_reference(benchmark::State& state)
{
    Bench bench;
    Comm::ServerRef const held = bench.OpenNext();
    std::unordered_map<std::wstring, Comm::ServerRef> cache;
    std::wstring const path(bench.first.begin(), bench.first.end());
    cache.emplace(path, held);
    // The temporary copies the counted reference, so taking and dropping a reference is part of
    // what is timed, beside the lookup.
    for (auto _ : state)
        benchmark::DoNotOptimize(Comm::ServerRef(cache.find(path)->second));
}
BENCHMARK(CachedGet_reference)->Name("CachedGet/reference");

void TypeCopy_gut(benchmark::State& state)
{
    Bench bench;
    Comm::ServerRef const library = bench.OpenNext();
    Comm::Server& show = bench.show.Server();
    unsigned int const big = Bench::BigTypeId(library);
    unsigned int copied = 0xFFFFFFFF;
    for (auto _ : state) {
        // Opened on the show before the copy and cancelled after it, so each pass copies into the
        // same show of 500 types. The cancel falls in the pause and is not timed.
        Comm::EditControl session(show);
        copied = Type::Copy(big, *library, show, false, Task::NullProgress);
        state.PauseTiming();
        session.Cancel();
        state.ResumeTiming();
    }
    if (copied == 0xFFFFFFFF)
        state.SkipWithError("the type did not copy");

    // One copy committed, timed until its datastores wrote it.
    std::atomic<bool> persisted{false};
    // A direct connection runs the lambda in the thread that emits the signal, so no event loop
    // has to turn here. The flag is atomic because that thread may be another one.
    QMetaObject::Connection const connection = QObject::connect(
        &show, &Comm::Server::objectsPersisted, &show, [&] { persisted = true; }, Qt::DirectConnection);
    Comm::EditControl session(show);
    Type::Copy(big, *library, show, false, Task::NullProgress);
    // Read after the copy and just before the commit, so that neither the bytes nor the times
    // below include the copy itself.
    long long const written = ProcField("/proc/self/io", "wchar:");
    auto const start = std::chrono::steady_clock::now();
    bool const committed = session.Commit(throw_off, Task::NullProgress);
    auto const commitEnd = std::chrono::steady_clock::now();
    // Waits in steps of at least 1 ms, up to 5,000 of them, and stops as soon as the signal has
    // come. The persisted time is therefore no finer than one step.
    for (int i = 0; i < 5000 && !persisted; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto const persistEnd = std::chrono::steady_clock::now();
    // The lambda refers to a local flag, so it is disconnected before the function returns.
    QObject::disconnect(connection);
    auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
    // A counter of -1 marks a commit that failed, and below one whose signal did not come in time.
    state.counters["commit ms"] = committed ? ms(commitEnd - start) : -1;
    state.counters["persisted ms"] = persisted ? ms(persistEnd - start) : -1;
    // Counts the bytes the whole process handed to write calls, whether or not they have reached
    // the disk.
    state.counters["bytes written"] = double(ProcField("/proc/self/io", "wchar:") - written);
}
// Reports wall-clock time, so time the copy spends waiting or in other threads counts too.
BENCHMARK(TypeCopy_gut)->Name("TypeCopy/gut")->UseRealTime()->Unit(benchmark::kMillisecond);

void TypeCopy_reference(benchmark::State& state)
{
    Bench bench;
    Comm::ServerRef const library = bench.OpenNext();
    Comm::ArrayRef const parameters = library->GetArray(Parameter::ArrayId);
    Comm::ArrayRef const functions = library->GetArray(Function::ArrayId);
    unsigned int const big = Bench::BigTypeId(library);
    Comm::ConstObjectRef<Type> const type(library->GetArray(Type::ArrayId)->GetObject(big, throw_off));
    Comm::ConstObjectRef<TypeBody> const body(library->GetArray(TypeBody::ArrayId)->GetObject(big, throw_off));
    for (auto _ : state) {
        // Owns the copies of one pass, so freeing them is timed as well. For the big type that is
        // 82 objects: the type, its body, and a parameter and a function for each of the 40 ids.
        std::vector<std::unique_ptr<Comm::Object>> copies;
        copies.emplace_back(new Type(*type));
        copies.emplace_back(new TypeBody(*body));
        for (unsigned int id : body->ownedParamIds) {
            Comm::ConstObjectRef<Parameter> const parameter(parameters->GetObject(id, throw_off));
            copies.emplace_back(new Parameter(*parameter));
            // Copied once for each parameter without looking for repeats; the big type's 40
            // parameters name 40 different functions, so there are none.
            Comm::ConstObjectRef<Function> const function(functions->GetObject(parameter->funcId, throw_off));
            copies.emplace_back(new Function(*function));
        }
        benchmark::DoNotOptimize(copies.data());
    }
}
BENCHMARK(TypeCopy_reference)->Name("TypeCopy/reference")->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
