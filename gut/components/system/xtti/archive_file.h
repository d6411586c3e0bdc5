#pragma once

// Archive files: the file streams with a header that records the archive
// version, in binary or text form.

#include "system/qorlib/file_stream.h"

#include <cstdint>

namespace xtti {

// Archive versions that writers and readers accept.
inline constexpr std::uint32_t first_archive_version = 2;
inline constexpr std::uint32_t last_archive_version = 18;

class xtti_file_ostream : public qor::file_ostream {
public:
    // Opens the file as text or binary, writing the file stream's start; the
    // caller then sets m_version and calls WriteHeader().
    void open(wchar_t const* path, bool text_file);
    // Binary: D7 30 and the version; text: the start of "comm_archive",
    // which the writer of the content closes. A version outside 2..18 is
    // written and then reported.
    void WriteHeader();

    bool text = false;
};

class xtti_file_istream : public qor::file_istream {
public:
    // Opens the file and remembers whether it is a text file.
    bool open(wchar_t const* path);
    // The archive version, stored in the stream; 11 reads as 10, a version
    // outside 2..18 is stored and reported.
    std::uint32_t ReadHeader();

    bool text = false;
};

} // namespace xtti
