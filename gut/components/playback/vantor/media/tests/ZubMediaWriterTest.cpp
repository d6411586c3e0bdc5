/*
 * Checks pb::ZubMediaWriter by encoding generated pictures into a QBuffer and having the result
 * read by ffprobe and by pb::ZubMediaReader. A writer goes through OpenIt, a WriteImage for each
 * picture, then CloseIt, and the tests also try these calls out of order. Picture() makes frames
 * that differ by index, so the index can be recognised again after lossy coding. The refusals are
 * checked through the return value, the logged text and m_count. Only the first test needs
 * ffprobe; the others run without it.
 */
#include "playback/vantor/media/zub_media_writer.h"

#include "playback/vantor/media/tests/ClipTools.h"
#include "playback/vantor/media/zub_media_reader.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/TempDir.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A picture that changes with its index, so that frames differ.
QImage Picture(int index, int width = 64, int height = 48)
{
    QImage image(width, height, QImage::Format_RGB32);
    // The mask wraps each channel into 0 to 255. Blue is flat over the picture and rises by 3 a
    // frame: index 100 gives 300 & 0xFF = 44.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 4 + index) & 0xFF, (y * 5) & 0xFF, (index * 3) & 0xFF));
    return image;
}

// One line of ffprobe's output per frame: "<seconds>,<picture type>,".
std::vector<std::string> ProbeFrames(std::string const& path, bool& ok)
{
    QByteArray const out = cliptools::Run("ffprobe",
                                          {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                           "frame=pict_type,pts_time", "-of", "csv=p=0", QString::fromStdString(path)},
                                          ok);
    std::vector<std::string> lines;
    // The output ends in a newline, so the split yields an empty last piece, which must not count
    // as a frame.
    for (QByteArray const& line : out.split('\n'))
        if (!line.trimmed().isEmpty())
            lines.push_back(line.trimmed().toStdString());
    return lines;
}

// Returns the bare value of one stream entry, without its key or a section around it. When the
// tool fails, `ok` is false and the text is empty.
std::string Probe(std::string const& path, char const* entries, bool& ok)
{
    return cliptools::Run("ffprobe",
                          {"-v", "error", "-select_streams", "v:0", "-show_entries", entries, "-of",
                           "default=nw=1:nk=1", QString::fromStdString(path)},
                          ok)
        .trimmed()
        .toStdString();
}

} // namespace

// Encodes ten seconds of pictures, then checks codec, rate, picture types and times with ffprobe,
// and one decoded picture with the reader.
TEST(ZubMediaWriterTest, PicturesBecomeAnHevcClipOfKeyFramesThatFfprobeAndTheReaderRead)
{
    if (!cliptools::Have("ffprobe"))
        GTEST_SKIP() << "ffprobe is not installed (scripts/install-deps installs ffmpeg)";
    testsupport::TempDir dir;
    // The writer writes to its device only, never to a file of its name.
    QString const before = QDir::currentPath();
    // A relative file name would resolve into this empty directory, where a stray clip.mp4 is sure
    // to be noticed.
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(dir.Path())));
    QBuffer device;
    ASSERT_TRUE(device.open(QIODevice::ReadWrite));
    {
        pb::ZubMediaWriter writer(device, "clip", 64, 48, 25.0f);
        ASSERT_TRUE(writer.OpenIt());
        for (int i = 0; i < 250; ++i)
            ASSERT_TRUE(writer.WriteImage(Picture(i))) << i;
        EXPECT_EQ(250, writer.m_count);
        EXPECT_TRUE(writer.CloseIt());
        // A second close does nothing and answers as the first.
        EXPECT_TRUE(writer.CloseIt());
    }
    EXPECT_FALSE(QFile::exists("clip.mp4"));
    QDir::setCurrent(before);

    // ffprobe and the second reader take a path, so the bytes of the device are copied into a file
    // first.
    std::string const path = dir.WriteFile("written.mp4", device.data().toStdString());
    bool ok = false;
    EXPECT_EQ("hevc", Probe(path, "stream=codec_name", ok));
    ASSERT_TRUE(ok);
    EXPECT_EQ("25/1", Probe(path, "stream=avg_frame_rate", ok));
    std::vector<std::string> const frames = ProbeFrames(path, ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(250u, frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // Each a key frame, one frame's time after the last.
        std::size_t const comma = frames[i].find(',');
        // Without a comma, npos + 1 would wrap to 0, and the check below would look at the start
        // of the time instead of the picture type.
        ASSERT_NE(std::string::npos, comma) << frames[i];
        EXPECT_EQ("I", frames[i].substr(comma + 1, 1)) << frames[i];
        // Times start at 0 and go by index / 25, so frame 100 is due at 4.0 seconds.
        EXPECT_NEAR(double(i) / 25.0, std::stod(frames[i].substr(0, comma)), 1e-6) << i;
    }

    pb::ZubMediaReader reader(path.c_str());
    ASSERT_TRUE(reader.OpenIt());
    EXPECT_EQ(250, reader.m_frameCount);
    ASSERT_TRUE(reader.SeekToFrameIndex(100));
    ASSERT_TRUE(reader.ReadFrame());
    // Blue carries the index (3 a frame) where the encoder keeps flat colour best.
    EXPECT_NEAR(qBlue(Picture(100).pixel(32, 24)), qBlue(reader.m_image.pixel(32, 24)), 12);
}

TEST(ZubMediaWriterTest, TheTimeBaseIsTheRateToTheNearestWholeFrame)
{
    struct Case {
        float rate;
        int den;
    };
    for (Case const c : {Case{29.97f, 30}, Case{24.4f, 24}, Case{24.5f, 25}, Case{50.0f, 50}}) {
        SCOPED_TRACE(c.rate);
        QBuffer device;
        ASSERT_TRUE(device.open(QIODevice::ReadWrite));
        pb::ZubMediaWriter writer(device, "clip", 64, 48, c.rate);
        ASSERT_TRUE(writer.OpenIt());
        EXPECT_EQ(1, writer.m_codec->time_base.num);
        EXPECT_EQ(c.den, writer.m_codec->time_base.den);
        EXPECT_TRUE(writer.WriteImage(Picture(0)));
        EXPECT_TRUE(writer.CloseIt());
    }
    // No usable time base comes from zero, a negative rate or NaN, so the open must fail with one
    // error. The name in it is the one given to the writer with .mp4 added. A close after a failed
    // open answers false.
    for (float const rate : {0.0f, -25.0f, std::numeric_limits<float>::quiet_NaN()}) {
        testsupport::ScopedLogRecorder log;
        QBuffer device;
        ASSERT_TRUE(device.open(QIODevice::ReadWrite));
        pb::ZubMediaWriter writer(device, "clip", 64, 48, rate);
        EXPECT_FALSE(writer.OpenIt());
        EXPECT_EQ(1u, log->Count(Os::Log::Error, "avcodec_open failed for clip.mp4"));
        EXPECT_FALSE(writer.CloseIt());
    }
}

TEST(ZubMediaWriterTest, APictureOfAnotherFormOrSizeIsRefusedAndKeepsTheCount)
{
    testsupport::ScopedLogRecorder log;
    QBuffer device;
    ASSERT_TRUE(device.open(QIODevice::ReadWrite));
    pb::ZubMediaWriter writer(device, "clip", 64, 48, 25.0f);
    // Nothing to write into before the header.
    EXPECT_FALSE(writer.WriteImage(Picture(0)));
    ASSERT_TRUE(writer.OpenIt());
    ASSERT_TRUE(writer.WriteImage(Picture(0)));

    // ARGB32 also has four bytes a pixel, so the size matches and the format alone is the reason
    // for refusal.
    EXPECT_FALSE(writer.WriteImage(Picture(1).convertToFormat(QImage::Format_ARGB32)));
    EXPECT_EQ(1u, log->Count(Os::Log::Error, "QImage must be  QImage::Format_RGB32"));
    // Once the width is wrong and once the height, so both must be compared.
    EXPECT_FALSE(writer.WriteImage(Picture(1, 32, 48)));
    EXPECT_FALSE(writer.WriteImage(Picture(1, 64, 96)));
    EXPECT_EQ(2u, log->Count(Os::Log::Error, "QImage size must match the writer"));
    // A refused picture takes no number; the next good one becomes the second.
    EXPECT_EQ(1, writer.m_count);

    ASSERT_TRUE(writer.WriteImage(Picture(1)));
    EXPECT_EQ(2, writer.m_count);
    EXPECT_TRUE(writer.CloseIt());
    EXPECT_FALSE(writer.WriteImage(Picture(2)));
}

TEST(ZubMediaWriterTest, ACloseThatCouldNotWriteItsBytesFails)
{
    testsupport::ScopedLogRecorder log;
    // A device that takes the header and refuses the rest.
    class Full : public QBuffer {
    protected:
        qint64 writeData(char const* data, qint64 size) override
        {
            // Counts each write as growth, even one that goes over bytes already there, so near
            // the limit rewriting is refused as well.
            if (buffer().size() + size > 4096)
                return -1;
            return QBuffer::writeData(data, size);
        }
    };
    Full device;
    ASSERT_TRUE(device.open(QIODevice::ReadWrite));
    pb::ZubMediaWriter writer(device, "clip", 64, 48, 25.0f);
    ASSERT_TRUE(writer.OpenIt());
    // The results are ignored, since encoder and muxer may hold data back and the refusal can
    // surface at a later call.
    for (int i = 0; i < 60; ++i)
        writer.WriteImage(Picture(i));
    EXPECT_FALSE(writer.CloseIt());
    // The failure is remembered: a second close must not turn it into success.
    EXPECT_FALSE(writer.CloseIt());

    // Never opened: no header, so no trailer and no clip.
    QBuffer unused;
    ASSERT_TRUE(unused.open(QIODevice::ReadWrite));
    pb::ZubMediaWriter idle(unused, "clip", 64, 48, 25.0f);
    EXPECT_FALSE(idle.CloseIt());
    EXPECT_EQ(0, unused.size());
}
