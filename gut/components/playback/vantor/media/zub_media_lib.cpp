/*
 * Connects FFmpeg to Qt: the three callbacks let FFmpeg read, write and seek in a QIODevice, which
 * it hands back as the untyped first argument. They turn Qt's results into the codes FFmpeg
 * expects. The file also holds the log contexts, with Magic, Reader and Writer below ZubMedia.
 */
#include "playback/vantor/media/zub_media_lib.h"

#include <QIODevice>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

#include <cstdio>

namespace ZubMedia {

// Built at the first call, so it is ready even for a caller that runs during static
// initialisation.
Os::Log::Context const& ZubMediaLogContext()
{
    static Os::Log::Context const context("ZubMedia", Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& MagicLogContext()
{
    // Asking for the parent here completes it first, and so it is also destroyed after this child.
    static Os::Log::Context const context("Magic", ZubMediaLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& ReaderLogContext()
{
    static Os::Log::Context const context("Reader", ZubMediaLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& WriterLogContext()
{
    static Os::Log::Context const context("Writer", ZubMediaLogContext(), Os::Log::AllButDebug);
    return context;
}

} // namespace ZubMedia

namespace pb {

// FFmpeg registers its formats and codecs by itself since version 4; the
// once-only construction stays so that every user starts from one point.
ZubMediaLib::ZubMediaLib() = default;

void ZubMediaLib::Initialize()
{
    static ZubMediaLib const once;
    (void)once;
}

int ZubMediaLib::readAvio(void* device, unsigned char* buffer, int size)
{
    qint64 const got = static_cast<QIODevice*>(device)->read(reinterpret_cast<char*>(buffer), size);
    if (got < 0)
        return -1;
    // FFmpeg takes 0 for "try again"; the end of the device is the end of the clip.
    return got == 0 ? AVERROR_EOF : static_cast<int>(got);
}

int ZubMediaLib::writeAvio(void* device, unsigned char* buffer, int size)
{
    qint64 const put = static_cast<QIODevice*>(device)->write(reinterpret_cast<char const*>(buffer), size);
    // A partial write counts as failure: 100 bytes taken out of 200 give -1.
    return put == size ? static_cast<int>(put) : -1;
}

std::int64_t ZubMediaLib::seekAvio(void* device, std::int64_t offset, int whence)
{
    QIODevice& io = *static_cast<QIODevice*>(device);
    if (io.isSequential())
        return -1;
    std::int64_t const size = io.size();
    // The flag may be combined with any whence, so it must go before the comparisons; otherwise
    // AVSEEK_SIZE with it would match nothing.
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE)
        return size;
    std::int64_t position;
    switch (whence) {
    case SEEK_SET:
        if (offset < 0 || offset > size)
            return -1;
        position = offset;
        break;
    case SEEK_CUR:
        position = io.pos() + offset;
        if (position < 0 || position > size)
            return -1;
        break;
    case SEEK_END:
        position = size + offset;
        // Unlike the other two cases, the end position itself is refused: with 100 bytes, offset 0
        // gives -1 and -100 gives 0.
        if (position < 0 || position >= size)
            return -1;
        break;
    default:
        return -1;
    }
    return io.seek(position) ? position : -1;
}

} // namespace pb
