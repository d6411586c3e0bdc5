// The main of the fuzz targets where libFuzzer is not linked (the gcc and
// sanitizer builds): feeds each file named, or each file in each folder named,
// to the target once, as libFuzzer does when given files.

#include "testsupport/fuzz/FuzzTarget.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

std::vector<std::filesystem::path> Inputs(std::filesystem::path const& path)
{
    if (!std::filesystem::is_directory(path))
        return {path};
    std::vector<std::filesystem::path> files;
    for (auto const& entry : std::filesystem::directory_iterator(path))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

int main(int argc, char** argv)
{
    LLVMFuzzerInitialize(&argc, &argv);
    std::size_t count = 0;
    for (int i = 1; i < argc; ++i) {
        if (!std::filesystem::exists(argv[i])) {
            std::fprintf(stderr, "no such input: %s\n", argv[i]);
            return 1;
        }
        for (std::filesystem::path const& file : Inputs(argv[i])) {
            std::ifstream in(file, std::ios::binary);
            std::string const bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            std::printf("Running: %s (%zu bytes)\n", file.c_str(), bytes.size());
            std::fflush(stdout);
            // A block of exactly the input's size, so that a read past its end is caught.
            std::unique_ptr<std::uint8_t[]> const input(new std::uint8_t[bytes.size()]);
            std::memcpy(input.get(), bytes.data(), bytes.size());
            LLVMFuzzerTestOneInput(input.get(), bytes.size());
            ++count;
        }
    }
    std::printf("Executed %zu inputs\n", count);
    // A corpus that went missing must not pass as a clean run.
    return count == 0 ? 1 : 0;
}
