#pragma once

#include "system/qorlib/exception.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/string.h"

#include <cstdint>

namespace qor {

// A tagged stream straight over a file, unbuffered: one system call per
// read or write, a peek-back of up to 16 bytes, and narrow text extraction
// up to a delimiter. Bad and fail throw by default; the end of the file does not.
class archive_stream : public iostream {
public:
    static constexpr unsigned PEEK_SIZE = 16;

    class failure : public stream_failure {
    public:
        failure() = default;
    };

    archive_stream();
    ~archive_stream() override;
    archive_stream(archive_stream const&) = delete;
    archive_stream& operator=(archive_stream const&) = delete;

    // Modes as for qor::hooks::file_open. The path is kept whether or not it opened.
    bool open(wchar_t const* path, unsigned mode);
    // False when closing the file failed; that is also reported through the mask.
    bool close();
    void exceptions(unsigned mask) { m_exceptions = mask; }

    void write(void const* src, unsigned len) override;
    void read(void* dst, unsigned len) override;
    // Reads len bytes ahead; the next read delivers them again.
    void ipeek(unsigned at, void* dst, unsigned len) override;
    void opeek(unsigned pos, void* dst, unsigned len) override { ipeek(pos, dst, len); }
    // Stores up to len - 1 bytes before the delimiter, which is consumed,
    // and a terminating zero; the count stored.
    unsigned extract(char* dst, unsigned len, int delim);
    // Commits the file's data to the device.
    void iflush() override;
    // Bytes left to read, so that counts read from the file can be checked.
    int32_t isize() const override;
    // The current file position.
    int32_t osize() const override;
    int32_t ocapacity() const override { return -1; }
    bool igood() const override { return m_state == 0; }
    bool ieof() const override { return (m_state & state_eof) != 0; }
    bool ifail() const override { return (m_state & state_fail) != 0; }
    bool ibad() const override { return (m_state & state_bad) != 0; }
    bool ogood() const override { return m_state == 0; }
    bool oeof() const override { return (m_state & state_eof) != 0; }
    bool ofail() const override { return (m_state & state_fail) != 0; }
    bool obad() const override { return (m_state & state_bad) != 0; }
    void setifail(wchar_t const*) override { _SetState(state_fail, false); }
    void setofail(wchar_t const*) override { _SetState(state_fail, false); }

    void _SetState(unsigned bits, bool quiet);
    qor::string<wchar_t> const& filename() const { return m_filename; }

private:
    // Reads from the file until len bytes came or it ends; the count, or -1 on an error.
    long read_file(unsigned char* dst, unsigned len);
    bool throw_if_bad() const;

    uint32_t m_state = state_bad;
    uint32_t m_exceptions = state_bad | state_fail;
    int32_t m_handle;
    qor::string<wchar_t> m_filename;
    uint32_t m_peeklen = 0;
    unsigned char m_peek[PEEK_SIZE] = {}; // held bytes sit at its end
};

} // namespace qor
