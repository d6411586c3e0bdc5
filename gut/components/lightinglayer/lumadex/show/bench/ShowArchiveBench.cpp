// Show archives on a tree shaped like a show with its media: half of its
// bytes in object files of 4 to 60 KiB that compress as datastores do, half
// in media files of 8 ArchiveMiB that do not compress. Zip beside GNU tar's -czf of
// the same tree and Unzip beside its -xzf, both at gzip's default level, with
// the resident memory each of ours took above its start; and the scan of a
// show of 100,000 files beside a plain readdir walk of the same tree.
//
// The tree's size in ArchiveMiB comes from GUT_ARCHIVE_BENCH_MB (default 2048); the
// trees are made once, in the temporary directory, before the first run.

#include "lightinglayer/lumadex/network/lumadex_show_identifier.h"
#include "lightinglayer/lumadex/show/lumadex_show_archive.h"
#include "lightinglayer/lumadex/show/lumadex_show_archive_task.h"
#include "system/os/osfeedback.h"
#include "system/xtti/xtti.h"
#include "testsupport/system/PeerProgram.h"
#include "testsupport/system/ResidentMemory.h"
#include "testsupport/system/TempDir.h"
#include "testsupport/system/TestApplication.h"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Lumadex::ShowArchive;
using testsupport::PeakResidentKiB;
using testsupport::ResetPeakResident;
using testsupport::ResidentKiB;

constexpr std::uint64_t ArchiveMiB = 1 << 20;
constexpr std::uint64_t MediaFileSize = 8 * ArchiveMiB;
constexpr unsigned int ScanFiles = 100000;
constexpr unsigned int ScanFilesPerFolder = 500;

std::wstring Wide(std::string const& text)
{
    return std::wstring(text.begin(), text.end());
}

std::uint64_t TreeBytes()
{
    char const* mb = std::getenv("GUT_ARCHIVE_BENCH_MB");
    return (mb && std::atoll(mb) > 0 ? static_cast<std::uint64_t>(std::atoll(mb)) : 2048) * ArchiveMiB;
}

void WriteFile(std::string const& path, std::string const& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

int Run(std::string const& program, std::vector<std::string> const& arguments)
{
    std::string output;
    return testsupport::RunPeerProgram(program, arguments, output);
}

// The application whose temporary directory the archiving uses: the one up,
// else one of the benchmark's own, so that no other application outlives it.
struct ArchiveApplication {
    ArchiveApplication() { fs::create_directories(Narrow(GutApplication::Get()->GetTempDirectory())); }
    static std::string Narrow(qor::gstring const& text) { return std::string(text.begin(), text.end()); }

    testsupport::ApplicationIfNone const application{L"archivebench"};
};

// The trees, made once for the run, and a feedback hook that shows nothing.
class Trees {
public:
    static Trees& Get()
    {
        static Trees trees;
        return trees;
    }

    std::string Show() const { return m_dir / "show"; }
    std::string Scan() const { return m_dir / "scan"; }
    std::string Archive() const { return m_dir / "show.zub4show"; }
    std::string Work() const { return m_dir / "work"; }
    std::uint64_t Bytes() const { return m_bytes; }

private:
    Trees()
    {
        ArchiveApplication const application;
        // The ident file is an object file: the type registry must be closed.
        if (!xtti::is_initialised())
            xtti::initialise();
        Os::Progress = &NoProgress;
        fs::create_directories(Work());
        MakeShow();
        MakeScan();
        if (!ShowArchive::Zip(Wide(Archive()).c_str(), Wide(Show()).c_str(), nullptr))
            std::fprintf(stderr, "the benchmark's archive cannot be made\n");
    }

    void MakeShow()
    {
        Lumadex::ShowIdentifier const ident(Lumadex::ShowType_SHOW, L"Bench", Lumadex::ShowVersion(1, 0, 0));
        fs::create_directories(Show() + "/media");
        Lumadex::ShowIdentifier::Set(Wide(Show()).c_str(), ident);
        std::uint64_t const total = TreeBytes();
        // Media: a xorshift stream, which gzip cannot shrink.
        std::uint64_t state = 88172645463325252ull;
        std::string media(MediaFileSize, '\0');
        for (unsigned int n = 0; m_bytes < total / 2; ++n) {
            for (std::size_t i = 0; i + 8 <= media.size(); i += 8) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                std::memcpy(&media[i], &state, 8);
            }
            WriteFile(Show() + "/media/clip" + std::to_string(n) + ".bin", media);
            m_bytes += media.size();
        }
        // Object files: records of an id, a few counters and a name, which
        // compress about four to one.
        for (unsigned int n = 0; m_bytes < total; ++n) {
            std::string const folder = Show() + "/" + std::to_string(n / 400);
            if (n % 400 == 0)
                fs::create_directories(folder);
            std::string object;
            std::size_t const size = 4096 + (n * 7919u) % (56 * 1024);
            for (unsigned int record = 0; object.size() < size; ++record) {
                char line[96];
                std::snprintf(line, sizeof line, "%08u:%05u:%04x:Cue %u of list %u\n", n, record,
                              (n * 31 + record) & 0xFFFF, record, n % 97);
                object += line;
            }
            WriteFile(folder + "/" + std::to_string(n) + ".z3", object);
            m_bytes += object.size();
        }
    }

    void MakeScan()
    {
        Lumadex::ShowIdentifier::Set(Wide(Scan()).c_str(),
                                     Lumadex::ShowIdentifier(Lumadex::ShowType_SHOW, L"Scan", {}));
        for (unsigned int n = 0; n < ScanFiles; ++n) {
            std::string const folder = Scan() + "/" + std::to_string(n / ScanFilesPerFolder);
            if (n % ScanFilesPerFolder == 0)
                fs::create_directories(folder);
            WriteFile(folder + "/" + std::to_string(n) + ".z3", "");
        }
    }

    static unsigned int NoProgress(unsigned int, unsigned int, wchar_t const*, unsigned int, wchar_t const*, bool)
    {
        return 1;
    }

    testsupport::TempDir m_dir;
    std::uint64_t m_bytes = 0;
};

// Times `work` once an iteration and `undo` untimed after it, counting the
// tree's bytes, and for our code the peak of resident memory above its start.
template <class Work, class Undo>
void Timed(benchmark::State& state, bool ours, Work const& work, Undo const& undo)
{
    long long peak = 0;
    for (auto _ : state) {
        ResetPeakResident();
        long long const start = ResidentKiB();
        if (!work()) {
            state.SkipWithError("the run failed");
            break;
        }
        peak = std::max(peak, PeakResidentKiB() - start);
        state.PauseTiming();
        undo();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Trees::Get().Bytes()));
    if (ours)
        state.counters["peak_rss_above_start_MiB"] = static_cast<double>(peak) / 1024;
}

void Zip(benchmark::State& state, bool ours)
{
    ArchiveApplication const application;
    Trees& trees = Trees::Get();
    std::string const archive = trees.Work() + "/out.zub4show";
    Timed(
        state, ours,
        [&] {
            return ours ? ShowArchive::Zip(Wide(archive).c_str(), Wide(trees.Show()).c_str(), nullptr)
                        : Run("/usr/bin/tar", {"-czf", archive, "-C", trees.Show(), "."}) == 0;
        },
        [&] { fs::remove(archive); });
}

void Unzip(benchmark::State& state, bool ours)
{
    ArchiveApplication const application;
    Trees& trees = Trees::Get();
    std::string const target = trees.Work() + "/restored";
    Timed(
        state, ours,
        [&] {
            if (ours)
                return ShowArchive::Unzip(Wide(target).c_str(), Wide(trees.Archive()).c_str());
            fs::create_directories(target);
            return Run("/usr/bin/tar", {"-xzf", trees.Archive(), "-C", target}) == 0;
        },
        [&] { fs::remove_all(target); });
}

// A plain walk of the same tree: every regular file's path, from readdir's
// types, with no ident file left out and no sources kept.
std::size_t Walk(std::string const& directory, std::vector<std::string>& paths)
{
    DIR* listing = ::opendir(directory.c_str());
    if (!listing)
        return 0;
    std::size_t count = 0;
    while (dirent const* entry = ::readdir(listing)) {
        std::string const name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (entry->d_type == DT_DIR) {
            count += Walk(directory + "/" + name, paths);
        } else if (entry->d_type == DT_REG) {
            paths.push_back(directory + "/" + name);
            ++count;
        }
    }
    ::closedir(listing);
    return count;
}

void Scan(benchmark::State& state, bool ours)
{
    ArchiveApplication const application;
    Trees& trees = Trees::Get();
    std::size_t found = 0;
    for (auto _ : state) {
        if (ours) {
            Lumadex::ShowArchiveTask task(Wide(trees.Scan()), Wide(trees.Work() + "/none.zub4show"));
            if (!task.ExpandShowPath(Wide(trees.Scan())))
                state.SkipWithError("the scan failed");
            found = task.GetSources().size();
        } else {
            std::vector<std::string> paths;
            found = Walk(trees.Scan(), paths);
            // The ident file, which the scan leaves out.
            --found;
        }
    }
    if (found != ScanFiles)
        state.SkipWithError("the scan found another number of files");
}

BENCHMARK_CAPTURE(Zip, gut, true)->Name("Zip/gut")->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(Zip, reference, false)->Name("Zip/reference")->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(Unzip, gut, true)->Name("Unzip/gut")->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(Unzip, reference, false)
    ->Name("Unzip/reference")
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(Scan, gut, true)->Name("Scan/gut")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Scan, reference, false)->Name("Scan/reference")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
