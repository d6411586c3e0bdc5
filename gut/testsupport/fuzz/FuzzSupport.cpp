// The half of every fuzz target that both builds share: a quiet process, and
// the seed corpus written on request.
//   TARGET --write-seeds=DIR   replaces the files in DIR by the target's seeds

#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/system/GuardedPrograms.h"
#include "testsupport/system/LeakSuppressions.h"
#include "testsupport/system/OwnTemporaryFolder.h"

#include "system/os/osfeedback.h"
#include "system/os/oslogmanager.h"
#include "system/xtti/xtti.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace testsupport::fuzz {

void Seeds::Add(std::string name, std::string_view bytes)
{
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.'))
            throw std::invalid_argument("seed name not fit for a file: " + name);
    m_seeds.emplace_back(std::move(name), std::string(bytes));
}

void Fail(char const* what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

namespace {

// Alerts and errors would start the dialogue program once per input.
int QuietDialogue(wchar_t const*, wchar_t const*, Os::Icon, int, int escapeButton, wchar_t const*, wchar_t const*,
                  wchar_t const*, wchar_t const*, bool, bool*, void*)
{
    return escapeButton;
}

int WriteSeeds(std::filesystem::path const& dir)
{
    Seeds seeds;
    GutFuzzSeeds(seeds);
    std::filesystem::create_directories(dir);
    for (auto const& entry : std::filesystem::directory_iterator(dir))
        if (entry.is_regular_file())
            std::filesystem::remove(entry.path());
    for (auto const& [name, bytes] : seeds.All()) {
        std::ofstream out(dir / name, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) {
            std::fprintf(stderr, "cannot write seed %s\n", (dir / name).c_str());
            return 1;
        }
    }
    std::printf("%zu seeds in %s\n", seeds.All().size(), dir.c_str());
    return seeds.All().empty() ? 1 : 0;
}

} // namespace

} // namespace testsupport::fuzz

extern "C" char const* __lsan_default_suppressions()
{
    return testsupport::LeakSuppressions();
}

// libFuzzer calls it before it reads its own flags.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    testsupport::KeepTheMachineUp();
    // The targets' files (archives, fixtures under the root prefix) go to
    // memory unless told otherwise: a busy disk would slow every input.
    // libFuzzer ends a run through exit, and the folder goes then.
    if (!std::getenv("TMPDIR") && std::filesystem::is_directory("/dev/shm"))
        testsupport::UseOwnTemporaryFolder("/dev/shm", "gut_fuzz");
    Os::Dialogue = testsupport::fuzz::QuietDialogue;
    // Every static registration of the program, its fuzz types included, has run.
    xtti::initialise();
    // Readers log what they refuse; a line per input only slows the search.
    Os::Log::Manager::Get()->UnregisterWriter("SysLog");

    constexpr char option[] = "--write-seeds=";
    for (int i = 1; i < *argc; ++i)
        if (std::strncmp((*argv)[i], option, sizeof option - 1) == 0)
            std::exit(testsupport::fuzz::WriteSeeds((*argv)[i] + sizeof option - 1));
    return 0;
}
