// The stored form of identifiers on a save for a server: a vector of
// 1,000,000 cue ids written to a file stream, each id translated to its
// archive id through the server's id mapper and stored in the class form
// with its member tags; beside a hand-written loop that looks each id up in a
// std::unordered_map, writes the same bytes into a buffer and the buffer to
// a file with write(2). Then the status of a function id beside a plain
// array load.

#include "lightinglayer/lumadex/misc/lumadex_func_status.h"
#include "lightinglayer/lumadex/misc/lumadex_id_collections.h"
#include "system/xtti/archive_file.h"
#include "system/xtti/xtti.h"
#include "testsupport/comm/MappingServer.h"
#include "testsupport/system/TempDir.h"

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace {

constexpr unsigned int Ids = 1000000;
// Object ids from the dynamic pool, each mapped beforehand.
constexpr unsigned int FirstId = 10;

void TranslateGut(benchmark::State& state)
{
    xtti::initialise();
    testsupport::MappingServer server({Lumadex::CUE_ID_SPACE}, 1);
    qor::vector<Lumadex::CueId> cues;
    Comm::IdMapper& mapper = server.Mapper(Lumadex::CUE_ID_SPACE);
    for (unsigned int i = 0; i < Ids; ++i) {
        cues.push_back(Lumadex::CueId(FirstId + i));
        mapper.ToArchiveId(FirstId + i);
    }
    xtti::type_reg const& reg = xtti::TypeReg(734);
    testsupport::TempDir dir;
    std::string const path = dir / "cues";
    std::wstring const wide(path.begin(), path.end());
    for (auto _ : state) {
        xtti::xtti_file_ostream s;
        s.open(wide.c_str(), false);
        s.SetContext(0, server.server.get());
        reg.save(s, &cues, reg);
        if (!s.ogood() || !s.close())
            state.SkipWithError("the save failed");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * Ids);
}

void TranslateReference(benchmark::State& state)
{
    std::unordered_map<std::uint32_t, std::uint32_t> map;
    std::vector<std::uint32_t> ids;
    for (unsigned int i = 0; i < Ids; ++i) {
        map.emplace(FirstId + i, 65536 + i);
        ids.push_back(FirstId + i);
    }
    testsupport::TempDir dir;
    std::string const path = dir / "cues";
    for (auto _ : state) {
        std::vector<std::uint8_t> out;
        auto put = [&](std::uint32_t v, unsigned bytes) {
            for (unsigned i = bytes; i-- > 0;)
                out.push_back(std::uint8_t(v >> (8 * i)));
        };
        put(Ids, 4);
        // Each element as the class form stores it: the member's type tag,
        // code and data label, its skip length, the value, the delimiter.
        for (std::uint32_t id : ids) {
            put(0xD731, 2);
            put(114, 2);
            put(51, 2);
            put(8, 4);
            put(map.find(id)->second, 4);
            put(0xD733, 2);
        }
        put(0xD733, 2);
        int const fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        bool const written = fd >= 0 && ::write(fd, out.data(), out.size()) == static_cast<ssize_t>(out.size());
        if (fd < 0 || !written || ::close(fd) != 0)
            state.SkipWithError("the write failed");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * Ids);
}

void StatusGut(benchmark::State& state)
{
    unsigned int id = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Lumadex::FuncId(id).GetStatus());
        id = (id + 97) & 8191;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void StatusReference(benchmark::State& state)
{
    static std::uint16_t table[8192];
    for (unsigned int i = 0; i < 8192; ++i)
        table[i] = Lumadex::FuncId::statusVec[i];
    unsigned int id = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(id < 8192 ? table[id] : 0);
        id = (id + 97) & 8191;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

} // namespace

BENCHMARK(TranslateGut)->Name("Translate/gut")->Unit(benchmark::kMillisecond);
BENCHMARK(TranslateReference)->Name("Translate/reference")->Unit(benchmark::kMillisecond);
BENCHMARK(StatusGut)->Name("Status/gut");
BENCHMARK(StatusReference)->Name("Status/reference");
