#pragma once

// Software images for the tests: gzip-compressed tar archives as the
// system's own archive writer makes them, their inflated tar, and gzip
// streams made again from changed bytes.

#include "system/os/osarchive.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace zubswrtest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ReadBytes(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(std::string const& path, Bytes const& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Bytes that do not compress.
inline Bytes Noise(std::size_t size, unsigned int seed = 1)
{
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(random());
    return bytes;
}

// An image of files "f0", "f1", ... of noise of the given sizes.
inline Bytes MakeImage(std::vector<std::size_t> const& sizes)
{
    testsupport::TempDir dir;
    std::string const tree = dir / "tree";
    EXPECT_EQ(::mkdir(tree.c_str(), 0755), 0);
    std::string const archive = dir / "image.tar.gz";
    Os::Archive writer(qor::string<wchar_t>(archive.c_str()));
    EXPECT_TRUE(writer.Create());
    qor::string<wchar_t> const directory(tree.c_str());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        std::string const name = "f" + std::to_string(i);
        WriteBytes(tree + "/" + name, Noise(sizes[i], static_cast<unsigned int>(i + 1)));
        EXPECT_TRUE(writer.Add(directory.c_str(), qor::string<wchar_t>(name.c_str()).c_str()));
    }
    EXPECT_TRUE(writer.Close());
    return ReadBytes(archive);
}

inline Bytes Gunzip(Bytes const& gz)
{
    z_stream stream{};
    EXPECT_EQ(inflateInit2(&stream, 16 + MAX_WBITS), Z_OK);
    Bytes out;
    std::uint8_t chunk[16384];
    stream.next_in = const_cast<Bytef*>(gz.data());
    stream.avail_in = static_cast<uInt>(gz.size());
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = chunk;
        stream.avail_out = sizeof chunk;
        result = inflate(&stream, Z_NO_FLUSH);
        out.insert(out.end(), chunk, chunk + (sizeof chunk - stream.avail_out));
    }
    EXPECT_EQ(result, Z_STREAM_END);
    inflateEnd(&stream);
    return out;
}

// One gzip member; `extra` bytes of header padding (FEXTRA) make its size
// whatever a test needs.
inline Bytes Gzip(Bytes const& data, int level = Z_DEFAULT_COMPRESSION, std::size_t extra = 0, bool withExtra = false,
                  bool headerChecksum = false)
{
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes padding(extra, 'p');
    gz_header header{};
    if (withExtra || headerChecksum) {
        if (withExtra) {
            header.extra = padding.data();
            header.extra_len = static_cast<uInt>(extra);
        }
        header.hcrc = headerChecksum;
        header.os = 3;
        EXPECT_EQ(deflateSetHeader(&stream, &header), Z_OK);
    }
    Bytes out(deflateBound(&stream, data.size()) + extra + 64);
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// A whole image of exactly `size` bytes (at least 20,000): one file of
// noise, stored, with the header padded to the size.
inline Bytes ImageOfSize(std::size_t size)
{
    Bytes const tar = Gunzip(MakeImage({size - 16384}));
    // With one byte of padding, so that the header holds its padding field.
    std::size_t const base = Gzip(tar, 0, 1, true).size();
    EXPECT_LE(base, size);
    EXPECT_LE(size - base + 1, 65535u);
    Bytes image = Gzip(tar, 0, size - base + 1, true);
    EXPECT_EQ(image.size(), size);
    return image;
}

} // namespace zubswrtest
