#pragma once

// What the pixel-source tests share: a clip of solid frames whose colour
// names the frame, the engine's raw and continuous units, and parameters
// of a given function and total.

#include "playback/merrow/pixelsource/pixel_clip.h"
#include "playback/merrow/pixelsource/pixel_media.h"

#include "playback/merrow/boss.h"
#include "playback/merrow/playparam.h"

#include "lightinglayer/lumadex/library/lumadex_unit.h"

#include <QImage>

#include <memory>
#include <vector>

namespace pstest {

// Unit 7 whole numbers (a total u is the actual value u << 14), unit 6 the
// continuous rotation and scroll unit, the same scale.
inline constexpr unsigned short RawUnit = 7, ContinuousUnit = 6;

class Units {
public:
    Units()
    {
        _hUnit[RawUnit] = Comm::ConstObjectRef<Lumadex::Unit>(new Lumadex::Unit(L"Raw", L"", 0, 1 << 30));
        _hUnit[ContinuousUnit] = Comm::ConstObjectRef<Lumadex::Unit>(new Lumadex::Unit(L"Rpm", L"", 0, 1 << 30));
    }
    ~Units() { _hUnit.clear(); }
    Units(Units const&) = delete;
    Units& operator=(Units const&) = delete;
};

// A parameter of the function whose total is `total` in the unit.
inline PlayParam Param(unsigned short funcId, std::uint32_t total, unsigned short unit = RawUnit,
                       unsigned short feature = 0)
{
    PlayParam param;
    param.Config().m_funcId = funcId;
    param.m_totalVal = total;
    param.m_unit = unit;
    param.m_feature = feature;
    return param;
}

// The total of a percentage: (v - 32768) / 8192 * 100.
inline std::uint32_t PercentTotal(double percent)
{
    return static_cast<std::uint32_t>(32768 + percent * 8192 / 100);
}

// Frame i of the clip is a 4 x 4 picture of the colour 0xFF000000 | i,
// decoded only when read; seeks past the clip fail.
class FakeClip : public pb::PixelSource::Clip {
public:
    FakeClip(int frames, float fps) : m_frames(frames), m_fps(fps) {}

    bool OpenIt() override { return true; }
    bool SeekToFrameIndex(int index) override
    {
        if (index < 0 || index >= m_frames)
            return false;
        m_next = index;
        return true;
    }
    bool ReadFrame() override
    {
        m_image = QImage(4, 4, QImage::Format_RGB32);
        m_image.fill(QColor::fromRgb(0xFF000000u | static_cast<unsigned int>(m_next)));
        ++reads;
        ++m_next;
        return true;
    }
    bool Valid() const override { return true; }
    int FrameCount() const override { return m_frames; }
    float FramesPerSecond() const override { return m_fps; }
    float DurationSeconds() const override { return static_cast<float>(m_frames) / m_fps; }
    QImage const& Image() const override { return m_image; }

    int reads = 0;

private:
    int m_frames;
    float m_fps;
    int m_next = 0;
    QImage m_image;
};

// Media of the clip with its first frame read, as a load gives them.
inline pb::PixelSource::Media ClipMedia(int frames, float fps, FakeClip** clip = nullptr)
{
    pb::PixelSource::Media media;
    auto made = std::make_unique<FakeClip>(frames, fps);
    made->SeekToFrameIndex(0);
    made->ReadFrame();
    media.picture = made->Image().copy();
    if (clip)
        *clip = made.get();
    media.clip = std::move(made);
    return media;
}

inline pb::PixelSource::Media PictureMedia(QImage const& picture)
{
    pb::PixelSource::Media media;
    media.picture = picture;
    return media;
}

} // namespace pstest
