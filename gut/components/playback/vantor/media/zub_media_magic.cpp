/*
 * Finds or appends the trailer at the end of a clip, working on a file by path or on a clip in
 * memory; m_buffer, set by the constructor, decides which. readMagic gathers the last MAGIC_SIZE
 * bytes from either source, and both paths meet at one marker check. makeMagic writes the same
 * layout, markers first and then the two floats as they lie in memory, so the two methods must
 * change together.
 */
#include "playback/vantor/media/zub_media_magic.h"

#include "playback/vantor/media/zub_media_lib.h"

#include <QFileInfo>

#include <cstdio>
#include <cstring>

namespace pb {

namespace {

// The trailer's markers and values as they follow one another.
bool IsMarked(unsigned char first, unsigned char second)
{
    return first == ZubMediaMagic::EB && second == ZubMediaMagic::NINETY;
}

} // namespace

ZubMediaMagic::ZubMediaMagic(std::string const& path) : m_path(path) {}

// The bytes are not copied, so the buffer must outlive the calls to readMagic. A null buffer
// selects file mode with an empty path.
ZubMediaMagic::ZubMediaMagic(char const* buffer, int size) : m_buffer(buffer), m_bufferSize(size) {}

ZubMediaMagic::~ZubMediaMagic() = default;

bool ZubMediaMagic::readMagic()
{
    unsigned char first = 0;
    unsigned char second = 0;
    if (m_buffer) {
        if (m_bufferSize < MAGIC_SIZE) {
            OS_LOG(ZubMedia::MagicLogContext(), Os::Log::Error, "file too small");
            return false;
        }
        // For a 100-byte clip the trailer starts at 90: the markers at 90 and 91, the values at 92
        // and 96. memcpy is used because neither value need be aligned for a float.
        char const* trailer = m_buffer + m_bufferSize - MAGIC_SIZE;
        first = static_cast<unsigned char>(trailer[0]);
        second = static_cast<unsigned char>(trailer[1]);
        std::memcpy(&m_value1, trailer + 2, sizeof m_value1);
        std::memcpy(&m_value2, trailer + 6, sizeof m_value2);
    } else {
        // A missing file has size 0 and ends here as well, without a log line.
        if (QFileInfo(QString::fromStdString(m_path)).size() < MAGIC_SIZE)
            return false;
        std::FILE* file = std::fopen(m_path.c_str(), "rb");
        if (!file) {
            OS_LOG(ZubMedia::MagicLogContext(), Os::Log::Error, "could not open for read: " << m_path.c_str());
            return false;
        }
        bool read = false;
        if (std::fseek(file, -MAGIC_SIZE, SEEK_END) != 0) {
            OS_LOG(ZubMedia::MagicLogContext(), Os::Log::Error, "could not seek inside: " << m_path.c_str());
        } else {
            std::size_t const items = std::fread(&first, 1, 1, file) + std::fread(&second, 1, 1, file) +
                                      std::fread(&m_value1, 4, 1, file) + std::fread(&m_value2, 4, 1, file);
            read = items == 4;
            if (!read)
                OS_LOG(ZubMedia::MagicLogContext(), Os::Log::Error, "could not read from: " << m_path.c_str());
        }
        std::fclose(file);
        if (!read)
            return false;
    }
    // The values are already overwritten here, so they mean something only after a true answer.
    if (!IsMarked(first, second)) {
        OS_LOG(ZubMedia::MagicLogContext(), Os::Log::Debug, "not a magic file");
        return false;
    }
    return true;
}

bool ZubMediaMagic::makeMagic(float first, float second)
{
    if (m_buffer) {
        OS_LOG(ZubMedia::MagicLogContext(), Os::Log::Error, "this API does not work with the buffer option");
        return false;
    }
    m_value1 = first;
    m_value2 = second;
    // Append mode creates a missing file and leaves an earlier trailer in place; readMagic then
    // sees the newer one.
    std::FILE* file = std::fopen(m_path.c_str(), "ab");
    if (!file) {
        OS_LOG(ZubMedia::MagicLogContext(), Os::Log::Error, "could not open for append: " << m_path.c_str());
        return false;
    }
    unsigned char const markers[2] = {EB, NINETY};
    std::size_t const items = std::fwrite(&markers[0], 1, 1, file) + std::fwrite(&markers[1], 1, 1, file) +
                              std::fwrite(&m_value1, 4, 1, file) + std::fwrite(&m_value2, 4, 1, file);
    // A trailer the close could not write out is not appended either.
    bool const closed = std::fclose(file) == 0;
    if (items != 4 || !closed) {
        OS_LOG(ZubMedia::MagicLogContext(), Os::Log::Error, "problems writing to: " << m_path.c_str());
        return false;
    }
    return true;
}

} // namespace pb
