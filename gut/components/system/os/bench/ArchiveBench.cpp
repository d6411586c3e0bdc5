/*
 * Times Os::Archive against tar, packing and unpacking one generated tree. The first benchmark to
 * call TheFixture builds the tree and an archive of it, before its timed loop; later ones reuse
 * both. Create packs the tree into a file of its own for each side, while Extract has both sides
 * unpack the fixture's archive, so that they read the same bytes. A failed pass is reported
 * through SkipWithError instead of giving a figure.
 */
#include "system/os/osarchive.h"

#include "testsupport/system/PeerProgram.h"
#include "testsupport/system/TempDir.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// A show's worth of files packed and unpacked, beside GNU tar with gzip on
// the same tree: 1,000 files of 100 kB in ten directories, text-like bytes
// that compress about as a show does.

namespace {

namespace fs = std::filesystem;

// Runs an installed peer (GNU tar, gzip, Python) by its path in /usr/bin.
int RunPeer(std::string const& program, std::vector<std::string> const& arguments, std::string* output = nullptr)
{
    std::string ignored;
    return testsupport::RunPeerProgram("/usr/bin/" + program, arguments, output ? *output : ignored);
}

constexpr int Files = 1000;
constexpr std::size_t FileSize = 100 * 1000;

struct Fixture {
    testsupport::TempDir dir;
    std::string tree = dir / "tree";
    std::string archive = dir / "gut.tgz";

    Fixture()
    {
        static char const* const words[] = {"cue ",  "fixture ", "intensity ", "pan ",  "tilt ", "colour ",
                                            "fade ", "0.25 ",    "128 ",       "page ", "\n",    "master "};
        // A fixed seed gives the same files, and so the same work, in every run.
        std::uint32_t seed = 12345;
        for (int i = 0; i < Files; ++i) {
            std::string content;
            content.reserve(FileSize);
            while (content.size() < FileSize) {
                seed = seed * 1664525u + 1013904223u;
                // The word comes from the upper bits, since the low bits of such a generator
                // repeat after a few steps.
                content += words[(seed >> 16) % 12];
                // True for one step in 256; the digits put in then break up the run of a dozen
                // words.
                if ((seed & 0xFF) == 7)
                    content += std::to_string(seed);
            }
            // The last word can overshoot; the cut makes each file exactly FileSize, which the
            // byte counts below rely on.
            content.resize(FileSize);
            // File 537 becomes tree/d7/f537, with 100 files to a directory.
            std::string const sub = "tree/d" + std::to_string(i % 10);
            fs::create_directories(dir / sub);
            dir.WriteFile(sub + "/f" + std::to_string(i), content);
        }
        Os::Archive writer(qor::string<wchar_t>(archive.c_str()));
        writer.Create();
        writer.Add(qor::string<wchar_t>(dir.Path().c_str()).c_str(), L"tree");
        writer.Close();
    }
};

Fixture& TheFixture()
{
    static Fixture fixture;
    return fixture;
}

void Create(benchmark::State& state, bool gut)
{
    Fixture& f = TheFixture();
    std::string const out = f.dir / (gut ? "create-gut.tgz" : "create-reference.tgz");
    for (auto _ : state) {
        if (gut) {
            Os::Archive archive(qor::string<wchar_t>(out.c_str()));
            if (!archive.Create() || !archive.Add(qor::string<wchar_t>(f.dir.Path().c_str()).c_str(), L"tree") ||
                !archive.Close())
                state.SkipWithError("archive not written");
        } else if (RunPeer("tar", {"-czf", out, "-C", f.dir.Path(), "tree"}) != 0) {
            state.SkipWithError("tar failed");
        }
    }
    // Counts the bytes before compression, 100,000,000 a pass, so that the rates compare even if
    // the archives differ in size.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * Files * std::int64_t(FileSize));
}

void Extract(benchmark::State& state, bool gut)
{
    Fixture& f = TheFixture();
    std::string const out = f.dir / (gut ? "extract-gut" : "extract-reference");
    for (auto _ : state) {
        // Clearing the last pass's output is not part of unpacking and stays out of the time.
        state.PauseTiming();
        fs::remove_all(out);
        fs::create_directories(out);
        state.ResumeTiming();
        if (gut) {
            Os::Archive archive(qor::string<wchar_t>(f.archive.c_str()));
            if (!archive.Open())
                state.SkipWithError("archive not opened");
            qor::string<wchar_t> name;
            qor::string<wchar_t> const target(out.c_str());
            int entries = 0;
            Os::Archive::Next next;
            // Ends on any result but Entry, so the check below has to tell the end of the archive
            // from a failure.
            while ((next = archive.ExtractNext(target.c_str(), name)) == Os::Archive::Next::Entry)
                ++entries;
            archive.Close();
            // The 11 are the directories: tree itself and d0 to d9, which makes 1,011 entries.
            if (next != Os::Archive::Next::End || entries != Files + 11)
                state.SkipWithError("archive not extracted whole");
        } else if (RunPeer("tar", {"-xzf", f.archive, "-C", out}) != 0) {
            state.SkipWithError("tar failed");
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * Files * std::int64_t(FileSize));
}

} // namespace

// Real time, because tar works in a process of its own, whose CPU time would not show in this
// one's. A single pass already handles 100 MB.
BENCHMARK_CAPTURE(Create, gut, true)
    ->Name("ArchiveCreate/gut")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(Create, reference, false)
    ->Name("ArchiveCreate/reference")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(Extract, gut, true)
    ->Name("ArchiveExtract/gut")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(Extract, reference, false)
    ->Name("ArchiveExtract/reference")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
