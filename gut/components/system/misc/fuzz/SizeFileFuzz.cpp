// The file cache's size file: any bytes. The count the cache starts from
// is the file's first line as an unsigned decimal, 0 when that line is no
// such number or longer than one; once started, the cache keeps its count within the bound,
// bringing a count above what its files hold down to them, and the size
// file and the megabytes it reports hold the count it keeps.
//
// Input: two bytes for the sizes of two blobs already cached (8 KiB each
// step), then the size file.

#include "system/misc/filecache.h"
#include "testsupport/fuzz/FuzzInput.h"
#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/system/TempDir.h"
#include "testsupport/system/UniqueName.h"

#include <QString>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

using testsupport::fuzz::Check;

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t Bound = 1 << 20;

testsupport::TempDir& Work()
{
    static testsupport::TempDir* dir = new testsupport::TempDir;
    return *dir;
}

void Write(fs::path const& path, std::string_view bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The first line without the blanks around it, as an unsigned decimal; a
// line longer than a count's 63 bytes is none.
std::optional<std::uint64_t> Count(std::string_view file)
{
    std::string_view line = file.substr(0, file.find('\n'));
    if (line.size() > 63)
        return std::nullopt;
    auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!line.empty() && blank(line.front()))
        line.remove_prefix(1);
    while (!line.empty() && blank(line.back()))
        line.remove_suffix(1);
    if (line.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : line) {
        if (c < '0' || c > '9')
            return std::nullopt;
        std::uint64_t const digit = static_cast<std::uint64_t>(c - '0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    testsupport::fuzz::FuzzInput input(data, size);
    std::uint64_t const first = std::uint64_t(input.Byte()) * 8192;
    std::uint64_t const second = std::uint64_t(input.Byte()) * 8192;
    std::string_view const sizeFile = input.Rest();

    fs::path const root = Work() / "cache";
    fs::remove_all(root);
    Write(root / "size", sizeFile);
    Write(root / "a/b/cd", std::string(first, 'a'));
    Write(root / "c/d/ef", std::string(second, 'c'));
    static QString const key = QString::fromStdString(testsupport::UniqueName("gut_sizefile_fuzz"));
    std::uint64_t const read = Count(sizeFile).value_or(0);
    {
        FileCache cache(QString::fromStdString(root.string()), key, int(Bound >> 20));
        Check(cache.init(), "the cache starts");
        std::optional<std::uint64_t> const kept = Count(testsupport::TempDir::ReadFile(root / "size"));
        Check(kept.has_value(), "the size file holds a count");
        if (read <= Bound)
            Check(*kept == read, "a count within the bound is kept");
        else
            Check(*kept <= Bound && *kept <= first + second, "a count above the bound is trimmed");
        Check(cache.getCacheSize() == *kept >> 20, "the megabytes reported");
        Check(testsupport::TempDir::ReadFile(root / "size") == std::to_string(*kept) + "\n", "one decimal line");
    }
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    seeds.Add("written", std::string("\x02\x01", 2) + "24576\n");
    seeds.Add("above-the-bound", std::string("\x10\x20", 2) + "5000000\n");
    seeds.Add("not-a-number", std::string("\x01\x00", 2) + "12 MB\n");
}
