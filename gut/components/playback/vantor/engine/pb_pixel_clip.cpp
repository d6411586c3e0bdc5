// The pixel-source engines' clips, read by the media reader of this library
// for the engine below it, filled when the library loads.

#include "playback/merrow/pixelsource/pixel_clip.h"
#include "playback/vantor/media/zub_media_reader.h"

#include <memory>

namespace {

class ReaderClip : public pb::PixelSource::Clip {
public:
    ReaderClip(QIODevice& device, char const* label) : m_reader(device, label) {}

    bool OpenIt() override { return m_reader.OpenIt(); }
    bool SeekToFrameIndex(int index) override { return m_reader.SeekToFrameIndex(index); }
    bool ReadFrame() override { return m_reader.ReadFrame(); }
    bool Valid() const override { return m_reader.m_valid; }
    int FrameCount() const override { return m_reader.m_frameCount; }
    float FramesPerSecond() const override { return m_reader.m_frameRate; }
    float DurationSeconds() const override { return m_reader.m_duration; }
    QImage const& Image() const override { return m_reader.m_image; }

private:
    pb::ZubMediaReader m_reader;
};

std::unique_ptr<pb::PixelSource::Clip> MakeClip(QIODevice& device, char const* label)
{
    return std::make_unique<ReaderClip>(device, label);
}

[[maybe_unused]] bool const clipMakerFilled = [] {
    pb::PixelSource::Clip::SetMaker(&MakeClip);
    return true;
}();

} // namespace
