/*
 * Feeds whole, cut and altered images to the image check and compares its verdict with the one
 * expected. Each test starts from an archive of the system's writer and inflates it, so that tar
 * bytes can be changed and wrapped again in valid gzip; damage to the wrapping is done on the
 * compressed bytes instead. That separates faults of the stream from faults of the archive. Tables
 * of cases hold the altered bytes and the verdict, and Check feeds them in pieces of a chosen
 * size.
 */
#include "zubswr/tests/ImageFixture.h"

#include "zubswr/zubswr_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

using namespace zubswrtest;
using ZubSwr::ImageCheck;

// The last piece may be shorter: 3000 bytes in chunks of 1420 go in as 1420, 1420 and 160. Without
// bytes Feed is not called at all and Finish alone decides. The chunk must not be zero, or the
// loop would not advance.
ImageCheck::Result Check(Bytes const& bytes, std::size_t chunk)
{
    ImageCheck check;
    for (std::size_t at = 0; at < bytes.size(); at += chunk)
        check.Feed(bytes.data() + at, std::min(chunk, bytes.size() - at));
    return check.Finish();
}

// Takes a copy, as do the two helpers below, so one source image serves many cases. A length
// beyond the size would append zeros instead of cutting.
Bytes Cut(Bytes bytes, std::size_t keep)
{
    bytes.resize(keep);
    return bytes;
}

Bytes Flip(Bytes bytes, std::size_t at)
{
    // Inverting one bit changes the byte whatever its value, which writing a fixed value would
    // not.
    bytes[at] ^= 0x40;
    return bytes;
}

Bytes Append(Bytes bytes, Bytes const& more)
{
    bytes.insert(bytes.end(), more.begin(), more.end());
    return bytes;
}

TEST(ZubSwrImageTest, OnlyAWholeImageIsComplete)
{
    // A file of many blocks, one with no data at all, and one a byte longer than a block, which
    // takes two.
    Bytes const image = MakeImage({70000, 0, 513});
    Bytes const tar = Gunzip(image);
    ASSERT_GE(tar.size(), 512u * 3 + 1024u);
    // The offset of the end blocks: after the last entry's data.
    std::size_t const endAt =
        tar.size() - static_cast<std::size_t>(std::find_if(tar.rbegin(), tar.rend(), [](std::uint8_t b) { return b; }) -
                                              tar.rbegin());
    // Rounds up to a whole block: 1025 gives 1536, while 1024 stays 1024. This finds the end
    // blocks only if the last file's final block holds a non-zero byte; the noise is seeded, so it
    // is the same on every run.
    std::size_t const endBlocks = (endAt + 511) / 512 * 512;

    struct Case {
        char const* name;
        Bytes bytes;
        ImageCheck::Result result;
    };
    Bytes headerChecksum = tar;
    // Changes the first file's name without renewing the header's checksum.
    headerChecksum[0] ^= 1;
    Bytes dataAfterEnd = tar;
    // The very last byte of the tar, where only zeros may follow the entries.
    dataAfterEnd.back() = 1;
    Bytes loneZeroBlock = tar;
    std::fill(loneZeroBlock.begin(), loneZeroBlock.begin() + 512, 0);
    // The header ends in the low 16 bits of its own CRC-32, after the fixed ten bytes.
    Bytes const headerSummed = Gzip(tar, Z_DEFAULT_COMPRESSION, 0, false, true);
    // 40960 is 80 blocks and lies within the 70000 bytes of the first file, so the second member
    // begins in the middle of its data.
    Bytes const firstMember = Gzip(Cut(tar, 40960));
    Bytes const twoMembers = Append(firstMember, Gzip(Bytes(tar.begin() + 40960, tar.end())));
    // A gzip member ends in its CRC-32 and its length, four bytes each, so size - 6 hits the
    // checksum and size - 1 or size - 2 the length. Where the tar is cut before Gzip, the stream
    // is whole and only the archive shows that something is missing.
    std::vector<Case> const cases = {
        {"as written", image, ImageCheck::Complete},
        {"with a checksum over the gzip header", headerSummed, ImageCheck::Complete},
        {"a changed gzip header checksum", Flip(headerSummed, 10), ImageCheck::CorruptStream},
        {"a changed trailer checksum in the first of two members", Flip(twoMembers, firstMember.size() - 6),
         ImageCheck::CorruptStream},
        {"a changed trailer length in the first of two members", Flip(twoMembers, firstMember.size() - 1),
         ImageCheck::CorruptStream},
        {"made again at another level", Gzip(tar, 9), ImageCheck::Complete},
        {"two gzip members", twoMembers, ImageCheck::Complete},
        {"zero padding after the end blocks", Gzip(Append(tar, Bytes(10240, 0))), ImageCheck::Complete},
        {"nothing", {}, ImageCheck::Empty},
        {"an archive without entries", Gzip(Bytes(1024, 0)), ImageCheck::Empty},
        {"an empty gzip stream", Gzip({}), ImageCheck::Empty},
        {"cut inside the gzip stream", Cut(image, image.size() / 2), ImageCheck::Truncated},
        {"cut inside the trailer", Cut(image, image.size() - 3), ImageCheck::Truncated},
        {"cut after the header", Cut(image, 10), ImageCheck::Truncated},
        {"a whole stream of an archive without its end blocks", Gzip(Cut(tar, endBlocks)), ImageCheck::Truncated},
        {"a whole stream of an archive with one end block", Gzip(Cut(tar, endBlocks + 512)), ImageCheck::Truncated},
        {"a whole stream of an archive cut inside a file", Gzip(Cut(tar, 30000)), ImageCheck::Truncated},
        {"a changed trailer checksum", Flip(image, image.size() - 6), ImageCheck::CorruptStream},
        {"a changed trailer length", Flip(image, image.size() - 2), ImageCheck::CorruptStream},
        {"a changed byte inside", Flip(image, image.size() / 2), ImageCheck::CorruptStream},
        {"garbage after the stream", Append(image, {1, 2, 3}), ImageCheck::CorruptStream},
        {"a tar without gzip", tar, ImageCheck::CorruptStream},
        {"a bare deflate stream", Bytes{0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}, ImageCheck::CorruptStream},
        {"a header checksum that does not hold", Gzip(headerChecksum), ImageCheck::CorruptArchive},
        {"data after the end blocks", Gzip(dataAfterEnd), ImageCheck::CorruptArchive},
        {"a zero block before an entry", Gzip(loneZeroBlock), ImageCheck::CorruptArchive},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // In the download's blocks and all at once.
        for (std::size_t chunk : {std::size_t(1420), std::max<std::size_t>(c.bytes.size(), 1)}) {
            SCOPED_TRACE(chunk);
            EXPECT_EQ(Check(c.bytes, chunk), c.result);
        }
    }
    // Where the blocks end does not matter.
    EXPECT_EQ(Check(image, 1), ImageCheck::Complete);
    // In single bytes each header and trailer is split over many calls, so the check has to carry
    // its state between them. One missing trailer byte is enough for Truncated.
    EXPECT_EQ(Check(Cut(image, image.size() - 1), 1), ImageCheck::Truncated);
}

// Writes the first header's checksum anew, as a writer would have.
void Sign(Bytes& tar)
{
    // A tar header's checksum is summed with its own field taken as blanks, so the old digits must
    // go before the sum is made.
    std::fill(tar.begin() + 148, tar.begin() + 156, ' ');
    unsigned int sum = 0;
    for (std::size_t i = 0; i < 512; ++i)
        sum += tar[i];
    // Six digits are enough: 504 bytes of 255 and eight blanks sum to 128776, octal 373410. The
    // digits and the NUL fill seven bytes, and the eighth keeps its blank.
    std::snprintf(reinterpret_cast<char*>(tar.data()) + 148, 8, "%06o", sum);
}

TEST(ZubSwrImageTest, HeaderFieldsAreReadWithinThemselves)
{
    Bytes const tar = Gunzip(MakeImage({100}));
    struct Case {
        char const* name;
        std::size_t at;
        Bytes field;
        // Whether the header checksum is renewed after the change. With it, the size field alone
        // decides the verdict; without it, the mismatch is what is tested.
        bool sign;
        ImageCheck::Result result;
    };
    // The field's n bytes: the text, then NULs.
    auto text = [](char const* s, std::size_t n) {
        Bytes field(n, 0);
        std::copy(s, s + std::min(std::strlen(s), n), field.begin());
        return field;
    };
    Bytes base256(12, 0);
    // The top bit of the first byte marks a binary number, highest byte first. With 100 in the
    // last byte it equals octal 144, the size as written.
    base256[0] = 0x80;
    base256[11] = 100;
    Bytes huge256(12, 0);
    huge256[0] = 0x80;
    // Byte 2 of 12 has nine bytes after it, so this 1 stands for 2 to the power 72, more than 64
    // bits hold.
    huge256[2] = 1;
    // The size field lies at 124 (12 bytes), the checksum at 148 (8 bytes).
    std::vector<Case> const cases = {
        {"the size as written", 124, text("00000000144", 12), true, ImageCheck::Complete},
        {"the size with blanks before it and one after", 124, text("     144 ", 12), true, ImageCheck::Complete},
        {"the size in base-256", 124, base256, true, ImageCheck::Complete},
        {"a size beyond the archive", 124, text("00000077777", 12), true, ImageCheck::Truncated},
        {"a size without digits", 124, Bytes(12, ' '), true, ImageCheck::CorruptArchive},
        {"a size with a letter", 124, text("0000001x4", 12), true, ImageCheck::CorruptArchive},
        {"a base-256 size past 64 bits", 124, huge256, true, ImageCheck::CorruptArchive},
        {"a size changed under its checksum", 124, text("00000000145", 12), false, ImageCheck::CorruptArchive},
        {"a checksum without digits", 148, Bytes(8, 0), false, ImageCheck::CorruptArchive},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes changed = tar;
        std::copy(c.field.begin(), c.field.end(), changed.begin() + static_cast<std::ptrdiff_t>(c.at));
        // Must come after the field is copied in, as the sum covers it. The case that blanks the
        // checksum itself is not signed, since signing would write the digits back.
        if (c.sign)
            Sign(changed);
        EXPECT_EQ(Check(Gzip(changed), 1420), c.result);
    }
}

} // namespace
