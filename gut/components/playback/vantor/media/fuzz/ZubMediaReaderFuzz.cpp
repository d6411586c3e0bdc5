// A clip's bytes as a show file or a peer gives them to a pixel source: any
// bytes, read through a device as the engine reads them.

#include "playback/vantor/media/zub_media_reader.h"
#include "playback/vantor/media/zub_media_writer.h"
#include "testsupport/fuzz/FuzzTarget.h"

#include <QBuffer>
#include <QImage>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    QBuffer device;
    device.setData(reinterpret_cast<char const*>(data), static_cast<qsizetype>(size));
    device.open(QIODevice::ReadOnly);
    pb::ZubMediaReader reader(device, "fuzz.mp4");
    if (!reader.OpenIt())
        return 0;
    testsupport::fuzz::Check(reader.m_frameCount >= 0, "no negative frame count");
    // A few pictures, a seek into the middle and past the end, as the engine paces a clip.
    for (int i = 0; i < 3 && reader.ReadFrame(); ++i)
        testsupport::fuzz::Check(reader.m_image.format() == QImage::Format_RGB32, "an RGB32 picture");
    if (reader.SeekToFrameIndex(reader.m_frameCount / 2))
        reader.GetNextFrame();
    testsupport::fuzz::Check(!reader.SeekToFrameIndex(reader.m_frameCount), "no seek past the end");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    QBuffer device;
    device.open(QIODevice::ReadWrite);
    pb::ZubMediaWriter writer(device, "seed", 64, 48, 25.0f);
    if (writer.OpenIt()) {
        for (int i = 0; i < 3; ++i) {
            QImage picture(64, 48, QImage::Format_RGB32);
            picture.fill(qRgb(40 * i, 255 - 40 * i, 128));
            writer.WriteImage(picture);
        }
        if (writer.CloseIt())
            seeds.Add("three-frames", device.data().toStdString());
    }
    seeds.Add("empty-ftyp", std::string("\0\0\0\x14"
                                        "ftypisom\0\0\x02\0isom",
                                        20));
}
