// The software image's check and its store beside its final name.
#include "programs/rx5k/reload/SoftwareImage.h"

#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// One ustar member with its data, then the two zero blocks.
Bytes Tar(std::string const& name, std::string const& data)
{
    // Starting from zeros supplies the NUL terminators and leaves unused header fields empty. The
    // name is copied without a length check, so keep it within the 100-byte name field.
    Bytes tar(512, 0);
    std::memcpy(tar.data(), name.data(), name.size());
    std::snprintf(reinterpret_cast<char*>(&tar[100]), 8, "%07o", 0644);
    // Eleven octal digits and a NUL fill the 12-byte field: 3000 becomes "00000005670".
    std::snprintf(reinterpret_cast<char*>(&tar[124]), 12, "%011zo", data.size());
    std::snprintf(reinterpret_cast<char*>(&tar[136]), 12, "%011o", 0);
    tar[156] = '0';
    std::memcpy(&tar[257], "ustar", 5);
    // The checksum field must hold blanks while the header is summed, as the checker counts it
    // that way.
    std::memset(&tar[148], ' ', 8);
    unsigned int sum = 0;
    for (std::uint8_t const b : tar)
        sum += b;
    // Six digits and a NUL take seven of the eight bytes and leave the last one blank, an ending
    // the checker's Octal accepts.
    std::snprintf(reinterpret_cast<char*>(&tar[148]), 8, "%06o", sum);
    tar.insert(tar.end(), data.begin(), data.end());
    // Pads the data to a block boundary: 512 + 3000 = 3512 bytes grow to 3584, and the end marker
    // follows.
    tar.resize((tar.size() + 511) / 512 * 512, 0);
    tar.resize(tar.size() + 1024, 0);
    return tar;
}

Bytes Gzip(Bytes const& plain)
{
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // The output has room for the worst case, so one deflate call with Z_FINISH completes the
    // stream.
    Bytes out(deflateBound(&stream, static_cast<uLong>(plain.size())) + 64);
    stream.next_in = const_cast<std::uint8_t*>(plain.data());
    stream.avail_in = static_cast<uInt>(plain.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

Bytes GoodImage()
{
    return Gzip(Tar("rx5k/bin/rx5k", std::string(3000, 'x')));
}

TEST(SoftwareImageCheckTest, OnlyAWholeGzipOfAWholeTarPasses)
{
    Bytes const good = GoodImage();
    EXPECT_TRUE(SoftwareImage::IsWhole(good));

    // The gzip trailer is eight bytes long, so this cut leaves the deflate data complete and the
    // trailer short: feeding succeeds and the missing end is what fails it.
    Bytes truncated(good.begin(), good.end() - 5);
    Bytes trailing = good;
    trailing.push_back(0);
    Bytes corrupt = good;
    corrupt[corrupt.size() / 2] ^= 0xFF;
    Bytes tar = Tar("a", "12345");
    // Leaves one zero block of the two that are needed.
    Bytes shortTar(tar.begin(), tar.end() - 512);
    Bytes badSum = tar;
    // Changes the name after the sum was stored: 'a' (0x61) becomes 0x60, so the header now adds
    // up to one less.
    badSum[0] ^= 1;
    Bytes afterEnd = tar;
    Bytes const more = Tar("b", "6");
    afterEnd.insert(afterEnd.end(), more.begin(), more.end());
    struct Case {
        char const* what;
        Bytes bytes;
    } const cases[] = {
        {"empty", {}},
        {"truncated gzip", truncated},
        {"bytes after the gzip member", trailing},
        {"a damaged deflate stream", corrupt},
        {"plain tar, not gzip", tar},
        {"tar without its second end block", Gzip(shortTar)},
        {"a header whose checksum fails", Gzip(badSum)},
        {"a member after the end of the archive", Gzip(afterEnd)},
        {"no member at all", Gzip(Bytes(1024, 0))},
    };
    for (Case const& c : cases)
        EXPECT_FALSE(SoftwareImage::IsWhole(c.bytes)) << c.what;
    Bytes padded = Tar("c", "7");
    // Adds 16 more zero blocks behind the two of the end marker.
    padded.resize(padded.size() + 8192, 0);
    EXPECT_TRUE(SoftwareImage::IsWhole(Gzip(padded))) << "a record's zero padding may follow";
}

class SoftwareImageStoreTest : public ::testing::Test {
protected:
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (auto const& entry : std::filesystem::directory_iterator(m_dir.Path()))
            names.push_back(entry.path().filename().string());
        return names;
    }
    // Writes all the bytes before returning `succeed`, so a download can report failure even
    // though its data arrived complete.
    bool StoreBytes(Bytes const& bytes, bool succeed, std::string& error)
    {
        return SoftwareImage::Store(
            m_dir.Path(),
            [&](qor::ostream& out) {
                out.write(bytes.data(), static_cast<unsigned>(bytes.size()));
                return succeed;
            },
            error);
    }

    // Googletest builds a new fixture for each test, so each starts with its own directory object.
    testsupport::TempDir m_dir;
};

TEST_F(SoftwareImageStoreTest, AWholeImageTakesTheFinalNameAndNothingElseIsLeft)
{
    std::string error;
    ASSERT_TRUE(StoreBytes(GoodImage(), true, error)) << error;
    EXPECT_EQ(Names(), std::vector<std::string>{"rx5k.tar.gz"});
    EXPECT_EQ(testsupport::TempDir::ReadFile(m_dir.Path() + "/rx5k.tar.gz").size(), GoodImage().size());
}

TEST_F(SoftwareImageStoreTest, AFailedOrPartialDownloadLeavesNoFile)
{
    Bytes const good = GoodImage();
    std::string error;
    EXPECT_FALSE(StoreBytes(good, false, error));
    EXPECT_EQ(error, "the download failed");
    EXPECT_TRUE(Names().empty());
    // The download claims success and each byte it offers is written, so the archive check is what
    // has to reject this half image.
    EXPECT_FALSE(
        StoreBytes(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2)), true, error));
    EXPECT_EQ(error, "the image is not a whole gzip and tar archive");
    EXPECT_TRUE(Names().empty());
}

TEST_F(SoftwareImageStoreTest, AStaleImageAndStaleTemporariesAreRemovedAndNothingElse)
{
    m_dir.WriteFile("rx5k.tar.gz", "old");
    m_dir.WriteFile("rx5k.tar.gz.Ab12Cd", "part");
    // Shares the prefix but has seven characters after it, so it is not a temporary name.
    m_dir.WriteFile("rx5k.tar.gz.keep.me", "other");
    m_dir.WriteFile("settings", "x");
    SoftwareImage::RemoveStale(m_dir.Path());
    std::vector<std::string> names = Names();
    // Directory iteration has no defined order, so the names are sorted before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"rx5k.tar.gz.keep.me", "settings"}));
}

} // namespace
