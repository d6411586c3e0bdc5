// The pixel sources' picture loading over any content bytes: whatever Qt
// makes of them, the engine shows it and samples inside it, or shows
// nothing.

#include "playback/merrow/pixelsource/pixel_media.h"
#include "playback/merrow/pixelsource/pixel_source_engine.h"

#include "playback/merrow/playparam.h"
#include "testsupport/fuzz/FuzzTarget.h"

#include <QBuffer>
#include <QImage>

#include <array>
#include <vector>

namespace {

// The first byte picks the name's ending, the rest is the content.
std::array<char const*, 4> const names{"a.png", "A.JPG", "b.bmp", "c.tga"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size == 0)
        return 0;
    QByteArray const bytes(reinterpret_cast<char const*>(data + 1), static_cast<qsizetype>(size - 1));
    pb::PixelSource::Media media =
        pb::PixelSource::DecodeMedia(1, 1 << 14, 1 << 14, names[data[0] % names.size()], bytes);
    testsupport::fuzz::Check(!media.clip, "a picture name opens no clip");
    bool const shown = !media.picture.isNull();
    pb::PixelSource::Engine engine(1);
    PlayParam full;
    full.Config().m_funcId = 1;
    full.m_totalVal = 32768 + 8192;
    std::vector<PlayParam> params{full};
    engine.Refresh(params);
    engine.ShowMedia(std::move(media));
    engine.onNewTransform();
    for (float const x : {0.0f, 50.0f, 99.9f}) {
        std::uint32_t const colour = engine.GetValue(x, x);
        if (!shown)
            testsupport::fuzz::Check(colour == 0, "no picture: transparent black");
    }
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    for (char const* format : {"PNG", "JPG", "BMP"}) {
        QImage image(7, 5, QImage::Format_ARGB32);
        image.fill(qRgba(10, 20, 30, 200));
        QByteArray bytes(1, static_cast<char>(format[0] == 'P' ? 0 : format[0] == 'J' ? 1 : 2));
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format);
        bytes += buffer.data();
        seeds.Add(std::string("picture-") + format, std::string_view(bytes.constData(), std::size_t(bytes.size())));
    }
}
