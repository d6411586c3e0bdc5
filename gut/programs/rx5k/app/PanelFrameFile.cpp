/*
 * Turns each frame the panel buffer hands over into a picture and a raw dump, both named from one
 * stored path. StartPanelFrameFile stores that path before it installs the sink, because
 * WriteFrame reads it for every frame. A failed write is logged as a warning, and the sink stays
 * installed for the next frame.
 */
#include "programs/rx5k/app/PanelFrameFile.h"

#include "pellin/screen/PegLCDBuffer.h"
#include "programs/rx5k/settings/NodeSettings.h"

#include <QImage>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

std::string s_path;

// A short write or a failed close counts as failure: the temporary is then removed and the old
// file under the path stays as it was.
bool Replace(std::string const& path, void const* data, std::size_t size)
{
    std::string const temporary = path + ".part";
    int const fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = ::write(fd, data, size) == static_cast<ssize_t>(size);
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    ::unlink(temporary.c_str());
    return false;
}

void WriteFrame(std::uint8_t const* frame)
{
    if (!WritePanelFrame(s_path, frame))
        OS_LOG(NodeAppLogContext(), Os::Log::Warning, "Panel frame not written to " << s_path.c_str());
}

} // namespace

bool WritePanelFrame(std::string const& path, std::uint8_t const* frame)
{
    // Grey level 0 is the panel's white, 3 its black.
    static constexpr std::uint8_t Shades[4] = {255, 170, 85, 0};
    QImage image(PegLCDBuffer::Width, PegLCDBuffer::Height, QImage::Format_Grayscale8);
    for (int y = 0; y < PegLCDBuffer::Height; ++y) {
        std::uint8_t* const row = image.scanLine(y);
        for (int x = 0; x < PegLCDBuffer::Width; ++x)
            row[x] = Shades[frame[y * PegLCDBuffer::Width + x] & 3];
    }
    std::string const png = path + ".png.part";
    // The format is named because the temporary's suffix gives Qt none to infer.
    bool ok = image.save(QString::fromStdString(png), "PNG") && ::rename(png.c_str(), path.c_str()) == 0;
    if (!ok)
        ::unlink(png.c_str());
    // Replace stands first in the expression so that the raw frame is written even when the
    // picture failed.
    return Replace(path + ".raw", frame, PegLCDBuffer::FrameBytes) && ok;
}

void StartPanelFrameFile()
{
    char const* const path = std::getenv("GUT_PANEL_PNG");
    if (!path || !*path)
        return;
    s_path = path;
    PegLCDBuffer::SetFrameSink(&WriteFrame);
}

void StopPanelFrameFile()
{
    PegLCDBuffer::SetFrameSink(nullptr);
}
