// A tar archive from outside, compressed or plain, extracted entry after
// entry. Whatever it holds, everything lands below the target as plain files
// and directories without set-id bits.

#include "system/os/osarchive.h"
#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/system/TempDir.h"

#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>

using testsupport::fuzz::Check;

namespace {

namespace fs = std::filesystem;

testsupport::TempDir& Work()
{
    static testsupport::TempDir dir;
    return dir;
}

void WriteBytes(std::string const& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
}

qor::string<wchar_t> Wide(std::string const& text)
{
    return qor::string<wchar_t>(text.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    testsupport::TempDir& work = Work();
    std::string const input = work / "input";
    std::string const target = work / "target";
    fs::remove_all(target);
    fs::create_directories(target);
    WriteBytes(input, std::string_view(reinterpret_cast<char const*>(data), size));

    Os::Archive archive(Wide(input));
    if (archive.Open()) {
        // Every entry takes a header block, so the input bounds the entries.
        for (std::size_t i = 0; i <= size / 512 + 1; ++i) {
            qor::string<wchar_t> name = L"?";
            if (!archive.ExtractNext(Wide(target).c_str(), name) && name == L"?")
                break;
        }
        archive.Close();
    }

    for (auto const& entry : fs::directory_iterator(work.Path()))
        Check(entry.path() == input || entry.path() == target, "an entry landed beside the target");
    for (auto const& entry : fs::recursive_directory_iterator(target)) {
        struct stat st {};
        Check(::lstat(entry.path().c_str(), &st) == 0, "an extracted entry cannot be read");
        Check(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode), "a link or a device was extracted");
        Check((st.st_mode & (S_ISUID | S_ISGID)) == 0, "a set-id bit was restored");
    }
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    testsupport::TempDir dir;
    fs::create_directories(dir / "show/sub");
    fs::create_directories(dir / ("show/" + std::string(110, 'd')));
    dir.WriteFile("show/a.txt", "first\n");
    dir.WriteFile("show/sub/b", std::string(700, 'b'));
    dir.WriteFile("show/" + std::string(110, 'd') + "/" + std::string(160, 'f'), "long");
    fs::create_symlink("../a.txt", dir / "show/sub/link");

    std::string const path = dir / "show.tgz";
    Os::Archive archive(Wide(path));
    if (!archive.Create() || !archive.Add(Wide(dir.Path()).c_str(), L"show") || !archive.Close())
        Check(false, "the seed archive cannot be written");
    std::string const compressed = testsupport::TempDir::ReadFile(path);
    seeds.Add("show.tgz", compressed);

    // The same archive uncompressed, where mutations reach the headers.
    gzFile in = gzopen(path.c_str(), "rb");
    std::string plain;
    char buffer[4096];
    for (int got; in && (got = gzread(in, buffer, sizeof buffer)) > 0;)
        plain.append(buffer, static_cast<std::size_t>(got));
    if (in)
        gzclose(in);
    seeds.Add("show.tar", plain);
    seeds.Add("empty.tar", std::string(1024, '\0'));
}
