// Downloaded software images, checked as a download checks them, in its
// blocks and whole, with the same verdict. The fuzzed bytes are the tar
// stream inside the image, compressed here: mutated gzip bytes would fail
// the gzip checksum before the archive is ever read.
//
// Input: a flags byte (bit 0: the tar goes into two gzip members, split at
// the position; bit 1: the compressed image is cut at the position), a
// 16-bit position, then the tar stream.

#include "system/os/osarchive.h"
#include "testsupport/fuzz/FuzzInput.h"
#include "testsupport/fuzz/FuzzTarget.h"
#include "zubswr/zubswr_image.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

using testsupport::fuzz::Check;
using ZubSwr::ImageCheck;

namespace {

// One whole gzip member of the bytes.
std::string Gzip(std::string_view bytes)
{
    z_stream stream{};
    std::string out;
    if (deflateInit2(&stream, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return out;
    out.resize(deflateBound(&stream, static_cast<uLong>(bytes.size())) + 32);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    int const result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    Check(result == Z_STREAM_END, "the wrap compresses whole");
    return out;
}

ImageCheck::Result Verdict(std::string_view image, bool inBlocks)
{
    ImageCheck check;
    auto const* bytes = reinterpret_cast<std::uint8_t const*>(image.data());
    if (!inBlocks) {
        check.Feed(bytes, image.size());
        return check.Finish();
    }
    for (std::size_t at = 0; at < image.size(); at += 1420)
        check.Feed(bytes + at, std::min<std::size_t>(1420, image.size() - at));
    return check.Finish();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    testsupport::fuzz::FuzzInput input(data, size);
    std::uint8_t const flags = input.Byte();
    std::size_t const position = input.Word();
    std::string_view const tar = input.Rest();

    std::string const whole = Gzip(tar);
    ImageCheck::Result const verdict = Verdict(whole, false);
    Check(Verdict(whole, true) == verdict, "same verdict in blocks");
    // The wrap is whole gzip: whatever is wrong is the archive's.
    Check(verdict != ImageCheck::CorruptStream, "a whole gzip stream");
    Check(!tar.empty() || verdict == ImageCheck::Empty, "an empty archive");

    if (flags & 1) {
        // Members one after the other read as one stream.
        std::size_t const split = std::min(position, tar.size());
        std::string const members = Gzip(tar.substr(0, split)) + Gzip(tar.substr(split));
        Check(Verdict(members, false) == verdict, "two members, the verdict of one");
        Check(Verdict(members, true) == verdict, "two members in blocks");
    }
    if ((flags & 2) && position < whole.size()) {
        // A download cut short is never whole.
        std::string_view const cut = std::string_view(whole).substr(0, position);
        ImageCheck::Result const result = Verdict(cut, false);
        Check(result == Verdict(cut, true), "a cut image in blocks");
        // What a prefix shows wrong the whole shows too; a prefix of nothing is no image.
        if (position == 0)
            Check(result == ImageCheck::Empty, "no bytes, no image");
        else if (verdict == ImageCheck::CorruptArchive)
            Check(result == ImageCheck::Truncated || result == ImageCheck::CorruptArchive, "a cut image is truncated");
        else
            Check(result == ImageCheck::Truncated, "a cut image is truncated");
    }
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    // The tar stream of an image as the system's archive writer makes it.
    char dir[] = "/tmp/zubswr-seed-XXXXXX";
    if (!::mkdtemp(dir))
        return;
    std::string const base(dir);
    {
        std::ofstream(base + "/rx5k") << std::string(3000, 'r') << "node image";
    }
    std::string const archive = base + "/image.tar.gz";
    Os::Archive writer(qor::string<wchar_t>(archive.c_str()));
    if (writer.Create() && writer.Add(qor::string<wchar_t>(base.c_str()).c_str(), L"rx5k") && writer.Close()) {
        std::string tar;
        gzFile in = gzopen(archive.c_str(), "rb");
        char buffer[4096];
        for (int got; in && (got = gzread(in, buffer, sizeof buffer)) > 0;)
            tar.append(buffer, static_cast<std::size_t>(got));
        if (in)
            gzclose(in);
        auto seed = [&](std::uint8_t flags, std::size_t position, std::string const& body) {
            return std::string{char(flags), char(position >> 8), char(position)} + body;
        };
        seeds.Add("image", seed(0, 0, tar));
        seeds.Add("image-in-two-members", seed(1, 1024, tar));
        seeds.Add("image-cut", seed(2, 200, tar));
        seeds.Add("archive-cut", seed(0, 0, tar.substr(0, tar.size() / 2)));
    }
    std::remove(archive.c_str());
    std::remove((base + "/rx5k").c_str());
    ::rmdir(dir);
}
