#pragma once

#include <QImage>

#include <cstdint>
#include <memory>

class QIODevice;

namespace pb::PixelSource {

// A video clip held in memory, decoded frame by frame. The media reader
// lives in the playback-control library above the engine, which fills the
// maker when it loads; unfilled, no clip opens.
class Clip {
public:
    virtual ~Clip() = default;

    // Opens the container and its decoder.
    virtual bool OpenIt() = 0;
    // False for an invalid clip or an index outside 0 .. frame count - 1.
    virtual bool SeekToFrameIndex(int index) = 0;
    // Decodes the next frame into Image.
    virtual bool ReadFrame() = 0;

    virtual bool Valid() const = 0;
    virtual int FrameCount() const = 0;
    virtual float FramesPerSecond() const = 0;
    virtual float DurationSeconds() const = 0;
    // Overwritten by the next ReadFrame: the engine copies it.
    virtual QImage const& Image() const = 0;

    // Reads only through the device, which outlives the clip; the label
    // names the clip in the reader's log lines and nowhere else.
    using Maker = std::unique_ptr<Clip> (*)(QIODevice& device, char const* label);
    static void SetMaker(Maker maker);
    // Null without a maker.
    static std::unique_ptr<Clip> Make(QIODevice& device, char const* label);
};

} // namespace pb::PixelSource
