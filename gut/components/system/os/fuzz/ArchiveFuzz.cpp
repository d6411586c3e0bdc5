// A tar archive from outside, compressed or plain, extracted entry after
// entry. Whatever it holds, everything lands below the target as plain files
// and directories without set-id bits, and the archive ends only when its
// stream is whole: zlib reads it to a checked trailer (or it is plain), and
// its tar stream holds the end marker.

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

// The input through zlib alone, as a reader that trusts nothing else sees
// it; false when the compressed stream is cut or corrupted.
bool Decompress(std::string const& path, std::string& plain)
{
    gzFile in = gzopen(path.c_str(), "rb");
    if (!in)
        return false;
    char buffer[4096];
    int got = 0;
    while ((got = gzread(in, buffer, sizeof buffer)) > 0)
        plain.append(buffer, static_cast<std::size_t>(got));
    int error = Z_OK;
    gzerror(in, &error);
    gzclose(in);
    return got == 0 && error == Z_OK;
}

// Two zero blocks in a row on a block boundary.
bool HoldsEndMarker(std::string const& plain)
{
    std::string const zeros(1024, '\0');
    for (std::size_t at = 0; at + zeros.size() <= plain.size(); at += 512)
        if (plain.compare(at, zeros.size(), zeros) == 0)
            return true;
    return false;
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
    bool ended = false;
    if (archive.Open()) {
        // Every entry takes a header block, so the input bounds the entries;
        // a compressed one may hold many more.
        for (std::size_t i = 0; i <= size / 512 + 1024; ++i) {
            qor::string<wchar_t> name = L"?";
            Os::Archive::Next const next = archive.ExtractNext(Wide(target).c_str(), name);
            Check(next == Os::Archive::Next::Entry || name == (next == Os::Archive::Next::End ? L"?" : L""),
                  "the name after the end or a failure is not as documented");
            if (next == Os::Archive::Next::End) {
                ended = true;
                break;
            }
        }
        archive.Close();
    }
    if (ended) {
        std::string plain;
        Check(Decompress(input, plain), "a cut or corrupted stream ended as a whole archive");
        Check(HoldsEndMarker(plain), "an archive without its end marker ended as a whole one");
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
    // Names past tar's 100-byte field.
    std::string longDir("show/");
    longDir.append(110, 'd');
    std::string longFile(longDir);
    longFile.append("/").append(160, 'f');
    fs::create_directories(dir / longDir);
    dir.WriteFile("show/a.txt", "first\n");
    dir.WriteFile("show/sub/b", std::string(700, 'b'));
    dir.WriteFile(longFile, "long");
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

    // Cut and corrupted streams, which must fail rather than end.
    seeds.Add("show-cut-in-half.tgz", compressed.substr(0, compressed.size() / 2));
    seeds.Add("show-cut-before-trailer.tgz", compressed.substr(0, compressed.size() - 8));
    std::string badCheck = compressed;
    badCheck[badCheck.size() - 6] = static_cast<char>(badCheck[badCheck.size() - 6] ^ 1);
    seeds.Add("show-bad-check.tgz", badCheck);
    seeds.Add("show-cut-on-block.tar", plain.substr(0, plain.size() - 1024));
    seeds.Add("show-one-end-block.tar", plain.substr(0, plain.size() - 512));
}
