#pragma once

#include <string>

namespace pb {

// The optional 10-byte trailer after a clip's last byte: 0xEB, 0x90 and two
// little-endian single-precision values that the host gives their meaning.
class ZubMediaMagic {
public:
    static constexpr unsigned char EB = 0xEB;
    static constexpr unsigned char NINETY = 0x90;
    static constexpr int MAGIC_SIZE = 10;

    // File mode: the clip at that path.
    explicit ZubMediaMagic(std::string const& path);
    // Buffer mode: a clip held in memory, read only.
    ZubMediaMagic(char const* buffer, int size);
    virtual ~ZubMediaMagic();

    // Reads the trailer's values and tells whether the clip has one.
    bool readMagic();
    // Appends a trailer with the two values to the file (file mode only).
    bool makeMagic(float first, float second);

    std::string m_path;
    char const* m_buffer = nullptr;
    int m_bufferSize = 0;
    float m_value1 = 0;
    float m_value2 = 0;
};

} // namespace pb
