/*
 * Checks pb::ZubMediaReader on a clip made by FFmpeg's tool, and the device callbacks of
 * pb::ZubMediaLib by themselves. The fixture makes a 250-frame clip and offers it both as a path
 * and as an open buffer. Tests open a reader, seek, read a picture into m_image and compare it
 * with the frame the tool decodes at the same index. Others feed it input that must not open, and
 * check the one error logged for each. The callback test needs no clip and so runs without the
 * tool.
 */
#include "playback/vantor/media/zub_media_reader.h"

#include "playback/vantor/media/tests/ClipTools.h"
#include "playback/vantor/media/zub_media_lib.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/TempDir.h"

#include <QBuffer>
#include <QFile>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>

namespace {

// Gives each test its own clip of 64 by 48 pixels, 25 frames a second for 10 seconds, in a
// temporary directory. A skip or a failed assertion in SetUp keeps the test body from running, so
// the bodies may rely on an open m_device.
class ZubMediaReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!cliptools::Have("ffmpeg"))
            GTEST_SKIP() << "ffmpeg is not installed (scripts/install-deps installs it)";
        m_clip = m_dir / "testsrc.mp4";
        ASSERT_TRUE(cliptools::MakeTestClip(m_clip, 64, 48, 25, 10));
        m_bytes = QByteArray::fromStdString(testsupport::TempDir::ReadFile(m_clip));
        // The bytes must go in before the open: QBuffer ignores setData while it is open.
        m_device.setData(m_bytes);
        ASSERT_TRUE(m_device.open(QIODevice::ReadOnly));
    }

    testsupport::TempDir m_dir;
    std::string m_clip;
    QByteArray m_bytes;
    QBuffer m_device;
};

// Takes one pixel in memory order blue, green, red. The weights add up to 1, so white gives 255,
// the peak that Psnr divides by.
double Luma(unsigned char const* bgra)
{
    return 0.114 * bgra[0] + 0.587 * bgra[1] + 0.299 * bgra[2];
}

// Peak signal-to-noise ratio of the brightness of two BGRA pictures. FFmpeg's
// tool places the chroma samples by the stream's siting and the reader's
// scaler at their centre, which moves colour by a row at sharp edges; the
// brightness is the same and tells one frame from another.
double Psnr(QImage const& image, QByteArray const& expected)
{
    double squares = 0;
    auto const* theirs = reinterpret_cast<unsigned char const*>(expected.constData());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // The image is addressed through its scan lines, while the tool's raw output has rows
            // of exactly width * 4 bytes with no padding. Pixel (2, 1) of a 64-wide picture is
            // therefore at byte 4 * (64 + 2) = 264.
            double const d = Luma(image.constScanLine(y) + 4 * x) - Luma(theirs + 4 * (y * image.width() + x));
            squares += d * d;
        }
    double const mse = squares / double(image.width() * image.height());
    // Equal pictures would divide by zero, so they count as infinitely good. A mean square error
    // of 65.025 gives 65025 / 65.025 = 1000, which is 30 dB.
    return mse == 0 ? std::numeric_limits<double>::infinity() : 10 * std::log10(255.0 * 255.0 / mse);
}

} // namespace

TEST_F(ZubMediaReaderTest, AClipOpensWithItsLengthRateAndCountAndReadsToItsEnd)
{
    pb::ZubMediaReader reader(m_device, "testsrc.mp4");
    ASSERT_TRUE(reader.OpenIt());
    EXPECT_TRUE(reader.m_valid);
    // The duration is slightly over ten seconds, and 10.005 * 25 = 250.125, yet the count must be
    // the whole 250.
    EXPECT_FLOAT_EQ(10.005f, reader.m_duration);
    EXPECT_FLOAT_EQ(25.0f, reader.m_frameRate);
    EXPECT_EQ(250, reader.m_frameCount);
    EXPECT_EQ(m_bytes.size(), reader.m_size);

    int frames = 0;
    // The bound of 300 ends the loop even if the reader never reports the end; the count of 250
    // below then fails instead of the test hanging.
    while (frames < 300 && reader.ReadFrame()) {
        ASSERT_EQ(QImage::Format_RGB32, reader.m_image.format());
        ASSERT_EQ(QSize(64, 48), reader.m_image.size());
        ++frames;
    }
    EXPECT_EQ(250, frames);
    // After the last picture nothing more until a seek.
    EXPECT_FALSE(reader.ReadFrame());
    EXPECT_FALSE(reader.GetNextFrame());
    ASSERT_TRUE(reader.SeekToFrameIndex(0));
    EXPECT_TRUE(reader.GetNextFrame());

    // The path form reads the same file itself.
    pb::ZubMediaReader byPath(m_clip.c_str());
    ASSERT_TRUE(byPath.OpenIt());
    EXPECT_EQ(250, byPath.m_frameCount);
    // The size in bytes is reported for a device; a reader opened by path leaves it at 0.
    EXPECT_EQ(0, byPath.m_size);
    EXPECT_TRUE(byPath.ReadFrame());
}

// Seeks one reader forward, back to the start, near the end and back again, so that no case can
// pass just by reading on from the one before.
TEST_F(ZubMediaReaderTest, ASeekGivesThePictureFfmpegDecodesAtThatIndex)
{
    pb::ZubMediaReader reader(m_device, "testsrc.mp4");
    ASSERT_TRUE(reader.OpenIt());
    struct Case {
        float second;
        int frame;
    };
    // A second falls to the frame being shown then, not to the nearest: 1.99 * 25 = 49.75 gives
    // frame 49, and 9.96 is the start of the last frame, 249.
    for (Case const c : {Case{1.99f, 49}, Case{0.0f, 0}, Case{9.96f, 249}, Case{4.0f, 100}}) {
        SCOPED_TRACE(c.second);
        ASSERT_TRUE(reader.SeekToSecond(c.second));
        ASSERT_TRUE(reader.ReadFrame());
        bool ok = false;
        QByteArray const expected = cliptools::DecodedFrame(m_clip, c.frame, ok);
        ASSERT_TRUE(ok);
        ASSERT_EQ(64 * 48 * 4, expected.size());
        EXPECT_GE(Psnr(reader.m_image, expected), 30.0);
        // The neighbouring frame of the test pattern differs: the seek is exact.
        QByteArray const other = cliptools::DecodedFrame(m_clip, c.frame == 249 ? 248 : c.frame + 1, ok);
        // The threshold alone could let a similar neighbour through, so the right frame must also
        // score higher than the one beside it. The last frame has no successor and is compared
        // with 248.
        EXPECT_GT(Psnr(reader.m_image, expected), Psnr(reader.m_image, other));
    }

    // Outside the clip, or no number: false, and the reader still reads.
    EXPECT_FALSE(reader.SeekToFrameIndex(250));
    EXPECT_FALSE(reader.SeekToFrameIndex(-1));
    EXPECT_FALSE(reader.SeekToSecond(10.0f));
    EXPECT_FALSE(reader.SeekToSecond(-0.5f));
    EXPECT_FALSE(reader.SeekToSecond(std::numeric_limits<float>::quiet_NaN()));
    EXPECT_FALSE(reader.SeekToSecond(std::numeric_limits<float>::infinity()));
    // The refused seeks must leave the reader usable, so a picture still follows the last good
    // seek, to frame 100.
    EXPECT_TRUE(reader.ReadFrame());
}

TEST_F(ZubMediaReaderTest, WhatIsNoClipFailsToOpenWithItsText)
{
    std::string const audio = m_dir / "audio.mp4";
    ASSERT_TRUE(cliptools::MakeAudioClip(audio));
    // A playlist naming the clip: a demuxer that opens other files by name.
    std::string const playlist =
        m_dir.WriteFile("list.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\ntestsrc.mp4\n#EXT-X-ENDLIST\n");

    struct Case {
        char const* what;
        QByteArray bytes; // for a device
        std::string path; // or a file by path
        std::string text;
    };
    // An empty path selects the device form with the bytes given, even when these are empty too.
    // The playlist lies in the same directory as the clip it names, so its failure cannot be put
    // down to a missing clip. The names with a protocol are refused with their own text, before
    // any avformat_open_input error.
    Case const cases[] = {
        {"zero bytes", QByteArray(), "", "zero bytes(no content) for clip"},
        {"audio only", QByteArray::fromStdString(testsupport::TempDir::ReadFile(audio)), "",
         "no video stream found in clip"},
        {"garbage", QByteArray(4096, '\x5a'), "", "avformat_open_input failed"},
        {"cut header", m_bytes.left(200), "", "avformat_open_input failed"},
        {"a playlist by path", QByteArray(), playlist, "avformat_open_input failed"},
        {"a playlist in a device", QByteArray::fromStdString(testsupport::TempDir::ReadFile(playlist)), "",
         "avformat_open_input failed"},
        {"an http name", QByteArray(), "http://127.0.0.1:9/testsrc.mp4",
         "not a local clip: http://127.0.0.1:9/testsrc.mp4"},
        {"a protocol name", QByteArray(), "concat:" + m_clip, "not a local clip: concat:" + m_clip},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::ScopedLogRecorder log;
        std::unique_ptr<pb::ZubMediaReader> reader;
        QBuffer device;
        if (c.path.empty()) {
            device.setData(c.bytes);
            ASSERT_TRUE(device.open(QIODevice::ReadOnly));
            reader = std::make_unique<pb::ZubMediaReader>(device, "clip");
        } else {
            reader = std::make_unique<pb::ZubMediaReader>(c.path.c_str());
        }
        EXPECT_FALSE(reader->OpenIt());
        // Exactly one record with this text; the failed reader must then refuse to read and to
        // seek.
        EXPECT_EQ(1u, log->Count(Os::Log::Error, c.text));
        EXPECT_FALSE(reader->ReadFrame());
        EXPECT_FALSE(reader->SeekToFrameIndex(0));
    }
}

// Calls the callbacks directly, with a QBuffer of 100 bytes in place of a clip, and compares the
// positions they return with a table.
TEST(ZubMediaLibTest, TheDeviceCallbacksSeekReadAndWriteWithinTheDevice)
{
    QBuffer device;
    device.setData(QByteArray(100, 'a'));
    ASSERT_TRUE(device.open(QIODevice::ReadWrite));
    struct Case {
        std::int64_t offset;
        int whence;
        std::int64_t position;
    };
    // A seek from the start may land on 100, just past the last byte, but a seek from the end may
    // not: offset 0 gives -1 and offset -1 gives 99. The relative rows start at 10, so 5 gives 15,
    // and -16 would give -6 and fails. The flag AVSEEK_FORCE changes no answer, and the unknown
    // whence 7 is refused.
    Case const cases[] = {
        {0, AVSEEK_SIZE, 100},
        {0, SEEK_SET, 0},
        {100, SEEK_SET, 100},
        {101, SEEK_SET, -1},
        {-1, SEEK_SET, -1},
        {10, SEEK_SET | AVSEEK_FORCE, 10},
        {5, SEEK_CUR, 15},
        {-16, SEEK_CUR, -1},
        {0, SEEK_END, -1},
        {-1, SEEK_END, 99},
        {-100, SEEK_END, 0},
        {-101, SEEK_END, -1},
        {-2, SEEK_END | AVSEEK_FORCE, 98},
        {0, AVSEEK_SIZE | AVSEEK_FORCE, 100},
        {0, 7, -1},
    };
    device.seek(0);
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " whence " << c.whence);
        // Earlier rows leave the device wherever they moved it, so the relative rows need a fixed
        // start.
        if (c.whence == SEEK_CUR)
            device.seek(10);
        EXPECT_EQ(c.position, pb::ZubMediaLib::seekAvio(&device, c.offset, c.whence));
    }

    unsigned char buffer[64];
    // At 99 one byte is left: the first read is short, and the next one reports the end of the
    // file instead of 0.
    ASSERT_EQ(99, pb::ZubMediaLib::seekAvio(&device, -1, SEEK_END));
    EXPECT_EQ(1, pb::ZubMediaLib::readAvio(&device, buffer, 64));
    EXPECT_EQ(AVERROR_EOF, pb::ZubMediaLib::readAvio(&device, buffer, 64));
    unsigned char bytes[3] = {1, 2, 3};
    EXPECT_EQ(3, pb::ZubMediaLib::writeAvio(&device, bytes, 3));
    // The reads left the position at 100, so the three bytes extend the device.
    EXPECT_EQ(103, device.size());

    QBuffer closed;
    EXPECT_EQ(-1, pb::ZubMediaLib::readAvio(&closed, buffer, 64));
    EXPECT_EQ(-1, pb::ZubMediaLib::writeAvio(&closed, bytes, 3));

    // A pipe cannot seek.
    QProcess sequential;
    // Without arguments cat waits on its input, so it is still running when the seeks are tried
    // and has to be killed afterwards.
    sequential.start("cat", {});
    ASSERT_TRUE(sequential.waitForStarted(10000));
    EXPECT_EQ(-1, pb::ZubMediaLib::seekAvio(&sequential, 0, SEEK_SET));
    EXPECT_EQ(-1, pb::ZubMediaLib::seekAvio(&sequential, 0, AVSEEK_SIZE));
    sequential.kill();
    sequential.waitForFinished(10000);
}
