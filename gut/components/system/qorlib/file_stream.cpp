// The binary side of the file streams: opening with the start of file that
// tells binary from text, and the stream operations over the file buffer.

#include "system/qorlib/file_stream.h"

#include "system/qorlib/globals.h"
#include "system/qorlib/hooks.h"

#include <algorithm>
#include <limits>

namespace {

// What stands between "<?" and "?>" in the header line of a text file.
constexpr wchar_t xml_declaration[] = L"xml version=\"1.0\"";

} // namespace

qor::file_istream::file_istream() : istream(false)
{
    m_tagged = true;
    lend_get_window(&m_in, true);
}

qor::file_istream::~file_istream()
{
    m_exceptions = 0;
    close();
}

bool qor::file_istream::open(wchar_t const* path)
{
    close();
    bool opened = filebuf::open(path, qor::mode_read);
    m_indent = 0;
    m_line = 1;
    m_cached = false;
    m_expected_data = 0;
    m_depth = 0;
    m_tag.clear();
    m_value.clear();
    if (!opened)
        return false;
    unsigned char start[2];
    if (filebuf::read(start, sizeof start) != sizeof start)
        return false;
    unsigned const mark = start[0] | start[1] << 8;
    if (mark == 0)
        return false;
    if (mark == 0xFEFF) {
        qor::string<wchar_t> declaration;
        if (fread_found(L"<?", L"?>", declaration) && declaration == xml_declaration)
            return true;
        if (igood())
            setifail(L"missing xml header");
        return false;
    }
    setifail(L"expected a unicode or a binary file");
    return false;
}

void qor::file_istream::state_changed()
{
    open_get_window(m_state == 0);
}

int32_t qor::file_istream::isize() const
{
    if (!is_open())
        return 0;
    return static_cast<int32_t>(std::clamp<int64_t>(bytes_left(), 0, std::numeric_limits<int32_t>::max()));
}

int64_t qor::file_istream::chars_left() const
{
    if (!is_open())
        return 0;
    int64_t const pushed_back = m_cached ? static_cast<int64_t>(m_tag.size()) + 2 : 0;
    return int64_t(m_wide_end - m_wide_pos) + std::max<int64_t>(bytes_left(), 0) / 2 + pushed_back;
}

void qor::file_istream::ipeek(unsigned, void*, unsigned)
{
    bool const ipeek_not_supported = true;
    Trap(ipeek_not_supported);
}

qor::file_ostream::file_ostream() : ostream(false)
{
    m_tagged = true;
    lend_put_window(&m_out, &m_state, true);
    m_indent = 0;
    m_line_start = false;
}

qor::file_ostream::~file_ostream()
{
    m_exceptions = 0;
    close();
}

void qor::file_ostream::open(wchar_t const* path, bool text, bool header)
{
    close();
    filebuf::open(path, qor::mode_write);
    if (!header)
        return;
    if (!text) {
        unsigned char const start[2] = {0, 0};
        write(start, sizeof start);
        return;
    }
    m_indent = 0;
    unsigned char const mark[2] = {0xFF, 0xFE};
    write(mark, sizeof mark);
    fwrite(L"<?xml version=\"1.0\"?>\n");
    m_line_start = true;
    m_attributes.clear();
}

void qor::file_ostream::opeek(unsigned, void*, unsigned)
{
    bool const opeek_not_supported = true;
    Trap(opeek_not_supported);
}

void qor::file_ostream::oflush()
{
    if ((m_state & state_bad) && (m_exceptions & state_bad))
        throw archive_failure(m_filename.c_str(), L"bad buffer state detected");
    if (m_state != 0)
        return;
    if (!flush_pending() || !qor::hooks::file_flush(m_handle))
        _SetState(state_bad, false, L"write error");
}
