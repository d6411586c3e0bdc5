// The software image's check over any bytes: it ends, and a whole image
// with any byte added after it is whole no longer.

#include "programs/rx5k/reload/SoftwareImage.h"

#include "testsupport/fuzz/FuzzTarget.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <vector>

using testsupport::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::span<std::uint8_t const> const bytes(data, size);
    if (!SoftwareImage::IsWhole(bytes))
        return 0;
    std::vector<std::uint8_t> longer(data, data + size);
    longer.push_back(0x1F);
    Check(!SoftwareImage::IsWhole(longer), "nothing may follow a whole image");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    // A one-member tar archive, gzipped as the repository's images are.
    std::vector<std::uint8_t> tar(512, 0);
    std::memcpy(tar.data(), "rx5k", 4);
    std::snprintf(reinterpret_cast<char*>(&tar[124]), 12, "%011o", 4);
    tar[156] = '0';
    std::memset(&tar[148], ' ', 8);
    unsigned int sum = 0;
    for (std::uint8_t const b : tar)
        sum += b;
    std::snprintf(reinterpret_cast<char*>(&tar[148]), 8, "%06o", sum);
    tar.insert(tar.end(), {'d', 'a', 't', 'a'});
    tar.resize(512 * 4, 0);
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::vector<std::uint8_t> image(deflateBound(&stream, static_cast<uLong>(tar.size())) + 64);
    stream.next_in = tar.data();
    stream.avail_in = static_cast<uInt>(tar.size());
    stream.next_out = image.data();
    stream.avail_out = static_cast<uInt>(image.size());
    deflate(&stream, Z_FINISH);
    image.resize(stream.total_out);
    deflateEnd(&stream);
    seeds.Add("image", image);
    seeds.Add("truncated", std::vector<std::uint8_t>(image.begin(), image.end() - 4));
}
