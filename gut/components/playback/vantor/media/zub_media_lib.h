#pragma once

#include "system/os/oslog.h"

#include <cstdint>

class QIODevice;

namespace ZubMedia {

// "ZubMedia", the clips' root context, and its children: the trailer logs to
// "Magic", the reader to "Reader" and the writer to "Writer". All let
// everything but Debug through.
Os::Log::Context const& ZubMediaLogContext();
Os::Log::Context const& MagicLogContext();
Os::Log::Context const& ReaderLogContext();
Os::Log::Context const& WriterLogContext();

} // namespace ZubMedia

namespace pb {

// FFmpeg's set-up, once a process, and its custom I/O callbacks over a Qt
// device passed as the opaque pointer.
class ZubMediaLib {
public:
    // The custom I/O's buffer and largest packet.
    static constexpr int IoBufferSize = 32768;

    // Every reader and writer calls it first; safe from several threads.
    static void Initialize();

    // Up to `size` bytes of the device; AVERROR_EOF at its end, -1 on error.
    static int readAvio(void* device, unsigned char* buffer, int size);
    // The bytes written, or -1.
    static int writeAvio(void* device, unsigned char* buffer, int size);
    // FFmpeg's seek: AVSEEK_SIZE answers the size, SEEK_SET, SEEK_CUR and
    // SEEK_END move within the device (AVSEEK_FORCE ignored); -1 on a
    // sequential device or a position outside it.
    static std::int64_t seekAvio(void* device, std::int64_t offset, int whence);

private:
    ZubMediaLib();
};

} // namespace pb
