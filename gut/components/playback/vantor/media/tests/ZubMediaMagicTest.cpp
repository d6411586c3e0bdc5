/*
 * Checks pb::ZubMediaMagic on its two sources, a buffer in memory and a file by path. Trailer()
 * builds the expected ten bytes independently, so reading and appending are compared with the same
 * layout. A log recorder stands in each test because the two sources differ in what they report: a
 * short buffer logs an error, while a short or absent file answers false in silence. Appending
 * works on a path and is refused on a buffer.
 */
#include "playback/vantor/media/zub_media_magic.h"

#include "playback/vantor/media/zub_media_lib.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Two marker bytes, then both floats in the machine's own byte order: 2 + 4 + 4 = 10 bytes.
std::string Trailer(float first, float second)
{
    std::string bytes("\xEB\x90", 2);
    bytes.append(reinterpret_cast<char const*>(&first), 4);
    bytes.append(reinterpret_cast<char const*>(&second), 4);
    return bytes;
}

} // namespace

TEST(ZubMediaMagicTest, ABufferGivesItsTrailerOrIsTooSmall)
{
    testsupport::ScopedLogRecorder log;
    std::string const tenBytes = Trailer(1.0f, 2.0f);
    // The explicit length 10 keeps the zero bytes, at which a plain literal would end after the
    // markers. It also pins the order to little-endian: 1.0f is 00 00 80 3F.
    ASSERT_EQ(std::string("\xEB\x90\x00\x00\x80\x3F\x00\x00\x00\x40", 10), tenBytes);

    pb::ZubMediaMagic magic(tenBytes.data(), 10);
    EXPECT_TRUE(magic.readMagic());
    EXPECT_EQ(1.0f, magic.m_value1);
    EXPECT_EQ(2.0f, magic.m_value2);

    // A clip's bytes with the trailer at their end.
    std::string const clip = "0123456789abcdef" + Trailer(-3.5f, 0.25f);
    pb::ZubMediaMagic atEnd(clip.data(), static_cast<int>(clip.size()));
    EXPECT_TRUE(atEnd.readMagic());
    EXPECT_EQ(-3.5f, atEnd.m_value1);
    EXPECT_EQ(0.25f, atEnd.m_value2);

    pb::ZubMediaMagic nine(tenBytes.data() + 1, 9);
    EXPECT_FALSE(nine.readMagic());
    EXPECT_EQ(1u, log->Count(Os::Log::Error, "file too small"));

    // Values stand even without the markers, which alone decide the answer.
    std::string unmarked = tenBytes;
    // One wrong marker byte is enough for a false answer; the first is still 0xEB.
    unmarked[1] = 0x11;
    pb::ZubMediaMagic plain(unmarked.data(), 10);
    EXPECT_FALSE(plain.readMagic());
    EXPECT_EQ(1.0f, plain.m_value1);
}

TEST(ZubMediaMagicTest, AFileTakesATrailerAndReadsItBack)
{
    testsupport::ScopedLogRecorder log;
    testsupport::TempDir dir;
    std::string const path = dir.WriteFile("clip.mp4", std::string(1000, 'x'));

    // Long enough to hold a trailer but without markers, so this false comes from the content.
    pb::ZubMediaMagic before(path);
    EXPECT_FALSE(before.readMagic());

    pb::ZubMediaMagic writer(path);
    ASSERT_TRUE(writer.makeMagic(1.5f, -2.0f));
    std::string const written = testsupport::TempDir::ReadFile(path);
    ASSERT_EQ(1010u, written.size());
    EXPECT_EQ(Trailer(1.5f, -2.0f), written.substr(1000));

    // A fresh object, so the values must come from the file and not from the one that wrote them.
    pb::ZubMediaMagic reader(path);
    EXPECT_TRUE(reader.readMagic());
    EXPECT_EQ(1.5f, reader.m_value1);
    EXPECT_EQ(-2.0f, reader.m_value2);

    // Shorter than a trailer: false, and nothing said.
    log->Clear();
    pb::ZubMediaMagic tiny(dir.WriteFile("tiny", "123456789"));
    EXPECT_FALSE(tiny.readMagic());
    pb::ZubMediaMagic missing(dir / "missing");
    EXPECT_FALSE(missing.readMagic());
    EXPECT_TRUE(log->Texts().empty());
}

TEST(ZubMediaMagicTest, ABufferTakesNoTrailer)
{
    testsupport::ScopedLogRecorder log;
    std::string const bytes(20, 'x');
    pb::ZubMediaMagic magic(bytes.data(), 20);
    EXPECT_FALSE(magic.makeMagic(1, 2));
    EXPECT_EQ(1u, log->Count(Os::Log::Error, "this API does not work with the buffer option"));
    EXPECT_EQ(std::string(20, 'x'), bytes);

    testsupport::TempDir dir;
    pb::ZubMediaMagic unwritable(dir / "no/such/dir/clip.mp4");
    EXPECT_FALSE(unwritable.makeMagic(1, 2));
    EXPECT_EQ(1u, log->Count(Os::Log::Error, "could not open for append: " + (dir / "no/such/dir/clip.mp4")));
}
