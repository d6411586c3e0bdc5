// The pixel-source engine playing clips of the media writer through this
// library's reader.

#include "playback/merrow/pixelsource/pixel_media.h"
#include "playback/merrow/pixelsource/pixel_source_engine.h"
#include "playback/merrow/pixelsource/pixel_source_manager.h"

#include "playback/merrow/playparam.h"
#include "playback/merrow/refresh_period.h"
#include "playback/merrow/tests/EngineFixture.h"
#include "playback/vantor/media/zub_media_writer.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <cstdlib>

using pb::PixelSource::Engine;

namespace {

constexpr int ClipFrames = 8;

// Frame i is grey 30 * i, at 10 frames a second.
QByteArray GreyClip()
{
    QBuffer device;
    device.open(QIODevice::ReadWrite);
    {
        pb::ZubMediaWriter writer(device, "clip", 32, 32, 10.0f);
        EXPECT_TRUE(writer.OpenIt());
        for (int i = 0; i < ClipFrames; ++i) {
            QImage frame(32, 32, QImage::Format_RGB32);
            frame.fill(qRgb(30 * i, 30 * i, 30 * i));
            EXPECT_TRUE(writer.WriteImage(frame)) << i;
        }
        EXPECT_TRUE(writer.CloseIt());
    }
    return device.data();
}

// The frame a grey shows, within the codec's loss.
int FrameOfGrey(std::uint32_t colour)
{
    int const grey = qGreen(colour);
    int const frame = (grey + 15) / 30;
    return std::abs(grey - 30 * frame) <= 8 ? frame : -1;
}

class PixelClipTest : public ::testing::Test {
protected:
    PixelClipTest()
    {
        g_refreshPeriodms = 40;
        pb::PixelSource::Manager::Get().Clean();
        PlayParam full;
        full.Config().m_funcId = 1;
        full.m_totalVal = 32768 + 8192;
        std::vector<PlayParam> params{full};
        m_engine.Refresh(params);
    }
    ~PixelClipTest() override { pb::PixelSource::Manager::Get().Clean(); }

    int Shown(std::uint32_t now)
    {
        m_boss.boss.m_now = now;
        return FrameOfGrey(m_engine.GetValue(50, 50));
    }

    merrowtest::ScopedBoss m_boss;
    Engine m_engine{3};
};

TEST_F(PixelClipTest, AWrittenClipPlaysFrameByFrame)
{
    testsupport::ScopedLogRecorder log;
    QByteArray const bytes = GreyClip();
    // The entry's name reaches the log only: a name that is a protocol's
    // still plays the bytes.
    pb::PixelSource::Media media =
        pb::PixelSource::DecodeMedia(3, 1 << 14, 2 << 14, "concat:/etc/hostname|show.mp4", bytes);
    ASSERT_TRUE(media.clip);
    EXPECT_EQ(ClipFrames, media.clip->FrameCount());
    EXPECT_EQ(32, media.picture.width());
    EXPECT_EQ(0, FrameOfGrey(media.picture.pixel(16, 16)));
    m_boss.boss.m_now = 1000;
    m_engine.ShowMedia(std::move(media));

    for (int frame = 0; frame < ClipFrames; ++frame)
        EXPECT_EQ(frame, Shown(1000 + 100 * static_cast<std::uint32_t>(frame))) << frame;
    EXPECT_EQ(0, Shown(1800)) << "loops";
    EXPECT_EQ(3, Shown(2150));

    // In after out: from frame 6 through the end and on to frame 1.
    PlayParam in, out;
    in.Config().m_funcId = 137;
    out.Config().m_funcId = 138;
    // The raw parameters of this test have no unit: a zero in frame and out frame.
    std::vector<PlayParam> params{in, out};
    m_engine.Refresh(params);
    EXPECT_EQ(std::vector<std::int32_t>{0}, m_engine.m_frames);
    EXPECT_EQ(0, Shown(2200));
}

TEST_F(PixelClipTest, BytesThatAreNoClipOpenNothing)
{
    testsupport::ScopedLogRecorder log;
    for (QByteArray const& bytes : {QByteArray(), QByteArray(4096, 'x'), GreyClip().left(600)}) {
        pb::PixelSource::Media const media = pb::PixelSource::DecodeMedia(3, 1 << 14, 1 << 14, "a.mp4", bytes);
        EXPECT_FALSE(media.clip) << bytes.size();
        EXPECT_TRUE(media.picture.isNull()) << bytes.size();
    }
    EXPECT_EQ(3u, log->Count(Os::Log::Information, "[3] Media folder 1 file 1 not recognized by FFMPEG"));
}

} // namespace
