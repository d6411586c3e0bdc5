// The buffered file under the file streams: opening, buffered reading and
// writing, state and exceptions, and skip blocks.

#include "system/qorlib/file_stream.h"

#include "system/qorlib/byte_order.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/hooks.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Writes all of it unless the system refuses; the count written.
size_t WriteAll(qor::file_handle handle, void const* data, size_t size)
{
    auto const* p = static_cast<unsigned char const*>(data);
    size_t done = 0;
    while (done < size) {
        size_t n = qor::hooks::file_write(p + done, size - done, handle);
        if (n == static_cast<size_t>(-1) || n == 0)
            break;
        done += n;
    }
    return done;
}

} // namespace

qor::filebuf::filebuf() : m_handle(qor::file_invalid_handle) {}

qor::filebuf::~filebuf()
{
    // A destructor cannot report; callers that care call close() first.
    m_exceptions = 0;
    close();
}

bool qor::filebuf::is_open() const
{
    return m_handle != qor::file_invalid_handle;
}

bool qor::filebuf::open(wchar_t const* path, unsigned mode)
{
    // Closing first writes out what an earlier writer still held; when that fails, the exception
    // may leave from here and the new file is not opened.
    if (is_open())
        close();
    m_mode = mode;
    if (mode == qor::mode_read) {
        if (!m_wide)
            m_wide.reset(new wchar_t[wide_buffer_size]);
        if (!m_read_buffer)
            m_read_buffer.reset(new unsigned char[read_buffer_size]);
        m_in.m_data = m_read_buffer.get();
        m_in.m_capacity = read_buffer_size;
    } else {
        if (!m_write_buffer)
            m_write_buffer.reset(new unsigned char[write_buffer_size]);
        m_out.m_data = m_write_buffer.get();
        m_out.m_capacity = write_buffer_size;
    }
    m_wide_pos = m_wide_end = 0;
    m_in.m_pos = m_in.m_size = 0;
    set_pending(0);
    m_file_pos = 0;
    m_file_size = 0;
    m_filename = path;
    // A null path counts as a failed open. The state is still bad here, from construction or from
    // close(), so returning false needs no further change.
    m_handle = path ? qor::hooks::file_open(path, mode) : qor::file_invalid_handle;
    if (!is_open())
        return false;
    if (mode == qor::mode_read) {
        m_file_size = qor::hooks::file_size(m_handle);
        if (m_file_size < 0)
            m_file_size = 0;
    }
    // Cleared only once the handle, buffer and size are in place, because state_changed() lets a
    // reader lend its window from them.
    m_state = 0;
    state_changed();
    return true;
}

bool qor::filebuf::close()
{
    bool ok = true;
    if (is_open()) {
        if (m_mode != qor::mode_read) {
            // A writer that recorded an error did not write the whole file.
            ok = (m_state & (state_bad | state_fail)) == 0;
            // A writer with only state_fail set still gets its pending bytes written, though the
            // result stays false; after state_bad they are dropped. flush_pending() stands before
            // ok so that it runs in either case.
            if (pending() > 0 && (m_state & state_bad) == 0)
                ok = flush_pending() && ok;
        }
        ok = qor::hooks::file_close(m_handle) && ok;
        m_handle = qor::file_invalid_handle;
    }
    // Taken before state_bad is set below, which would make it false in every case.
    bool const failedHere = !ok && m_mode != qor::mode_read && (m_state & (state_bad | state_fail)) == 0;
    m_write_buffer.reset();
    m_out = byte_window();
    m_read_buffer.reset();
    m_in = byte_window();
    m_wide.reset();
    m_wide_pos = m_wide_end = 0;
    m_state |= state_bad;
    state_changed();
    qor::string<wchar_t> name;
    // The name is moved out so that the object is already closed and reset when the throw comes,
    // and the message can still name the file.
    name.swap(m_filename);
    if (failedHere && (m_exceptions & state_bad))
        throw archive_failure(name.c_str(), L"write error");
    return ok;
}

bool qor::filebuf::adopt(file_handle handle)
{
    Trap(!is_open() || m_mode == qor::mode_read || written() != 0);
    bool const closed = qor::hooks::file_close(m_handle);
    m_handle = handle;
    file_offset const size = qor::hooks::file_size(handle);
    m_file_pos = 0;
    // Counting the existing length through advance_written() makes later skip positions run from
    // the start of the new file, and closes the window at once if that file is already too long.
    advance_written(size > 0 ? static_cast<std::size_t>(size) : 0);
    return closed && size >= 0;
}

bool qor::filebuf::flush_pending()
{
    unsigned const n = pending();
    if (n == 0)
        return true;
    int64_t const from = m_file_pos;
    size_t written = WriteAll(m_handle, m_write_buffer.get(), n);
    advance_written(written);
    bool const behind = written_behind(from);
    bool ok = written == n && behind;
    // The buffer is emptied even after a failed write, so the bytes are not tried again; the
    // caller learns of the loss from the result alone.
    set_pending(0);
    return ok;
}

void qor::filebuf::_SetState(unsigned bits, bool quiet, wchar_t const* message)
{
    // Recorded before the throw, so that whoever catches the exception finds the state set. Only
    // the new bits are held against the mask, not those set earlier.
    m_state |= bits;
    state_changed();
    if (quiet || (bits & m_exceptions) == 0)
        return;
    if (m_line == -1)
        throw archive_failure(m_filename.c_str(), message);
    throw archive_failure(m_filename.c_str(), message, static_cast<unsigned>(m_line));
}

unsigned qor::filebuf::read_some(void* dst, unsigned len)
{
    if ((m_state & state_bad) && (m_exceptions & state_bad))
        throw archive_failure(m_filename.c_str(), L"bad buffer state detected");
    if (m_state != 0 || !m_read_buffer)
        return 0xFFFFFFFF;
    auto* out = static_cast<unsigned char*>(dst);
    unsigned copied = 0;
    for (;;) {
        // A request may span several refills. Asking for 6000 bytes with 100 buffered takes 100,
        // then 4096, then 1804 of the next block, leaving 2292 for later, when the system returns
        // full blocks.
        unsigned take = std::min(len - copied, m_in.m_size - m_in.m_pos);
        std::memcpy(out + copied, m_read_buffer.get() + m_in.m_pos, take);
        m_in.m_pos += take;
        copied += take;
        if (copied == len)
            return copied;
        size_t n = qor::hooks::file_read(m_read_buffer.get(), read_buffer_size, m_handle);
        m_in.m_pos = m_in.m_size = 0;
        if (n == static_cast<size_t>(-1)) {
            _SetState(state_bad, false, L"read error");
            return 0xFFFFFFFF;
        }
        if (n == 0)
            return copied;
        m_in.m_size = static_cast<unsigned>(n);
        m_file_pos += static_cast<int64_t>(n);
    }
}

unsigned qor::filebuf::read(void* dst, unsigned len)
{
    unsigned n = read_some(dst, len);
    if (n == 0xFFFFFFFF || n == len)
        return n;
    // A value cut short is never left looking whole: end of file and fail
    // together; nothing at all read is the plain end of the file.
    _SetState(n == 0 ? state_eof : state_eof | state_fail, false, L"end of file");
    return n;
}

void qor::filebuf::write(void const* src, unsigned len)
{
    if ((m_state & state_bad) && (m_exceptions & state_bad))
        throw archive_failure(m_filename.c_str(), L"bad buffer state detected");
    if (m_state != 0 || !m_write_buffer)
        return;
    // The comparison is strict: with 4000 bytes pending, 95 more are buffered but 96 flush first.
    // A write that reaches the buffer goes in whole, which write_skip() relies on for its four
    // bytes.
    if (len < write_buffer_size - pending()) {
        std::memcpy(m_write_buffer.get() + pending(), src, len);
        set_pending(pending() + len);
        return;
    }
    if (!flush_pending()) {
        _SetState(state_bad, false, L"write error");
        return;
    }
    if (len < write_buffer_size) {
        std::memcpy(m_write_buffer.get(), src, len);
        set_pending(len);
        return;
    }
    int64_t const from = m_file_pos;
    size_t written = WriteAll(m_handle, src, len);
    advance_written(written);
    bool const behind = written_behind(from);
    if (written != len || !behind)
        _SetState(state_bad, false, L"write error");
}

bool qor::filebuf::written_behind(int64_t from)
{
    // m_file_pos must already be past the new bytes, as it ends the range. Without the hook the
    // call counts as a success.
    return !m_write_behind || !qor::hooks::file_write_behind ||
           qor::hooks::file_write_behind(m_handle, from, m_file_pos);
}

void qor::filebuf::advance_written(std::size_t written)
{
    m_file_pos += static_cast<int64_t>(written);
    // Past where save_skip can reserve a length the window closes: a writer
    // that would put a member whole into it goes through save_skip, which
    // traps there.
    if (m_file_pos > std::numeric_limits<int32_t>::max() - int64_t(write_buffer_size))
        m_out.m_capacity = 0;
}

int32_t qor::filebuf::save_skip()
{
    if (m_state != 0)
        return 0;
    // A flush moves bytes from pending() to m_file_pos without changing the sum, so the position
    // holds whether or not write() flushes first.
    int64_t skipPos = m_file_pos + pending();
    Trap(skipPos < 0);
    Trap(skipPos > std::numeric_limits<int32_t>::max());
    unsigned char placeholder[4];
    qor::put_be32(placeholder, 0, DummySkipValue);
    write(placeholder, sizeof placeholder);
    return static_cast<int32_t>(skipPos);
}

void qor::filebuf::write_skip(long pos)
{
    // A stream that failed has nothing consistent to patch.
    if (m_state != 0)
        return;
    uint32_t skipVal = 0;
    int64_t const filePos = m_file_pos;
    // The length runs from the placeholder itself: one at 100 followed by 20 bytes gives 124 - 100
    // = 24.
    int64_t const skip = filePos + pending() - pos;
    Trap(skip < static_cast<qor::file_offset>( sizeof(skipVal) ));
    Trap(skip > static_cast<qor::file_offset>( std::numeric_limits<uint32_t>::max() ));
    skipVal = static_cast<uint32_t>(skip);
    if (pos >= filePos) {
        std::span<unsigned char> const pendingBytes(m_write_buffer.get(), pending());
        std::size_t const at = static_cast<std::size_t>(pos - filePos);
        uint32_t dummySkip = qor::get_be32(pendingBytes, at);
        // Traps when the place was patched before or pos does not point at a placeholder.
        Trap(dummySkip != DummySkipValue);
        qor::put_be32(pendingBytes, at, skipVal);
        return;
    }
    unsigned char bytes[4];
    qor::put_be32(bytes, 0, skipVal);
    qor::file_offset chkPos = qor::hooks::file_seek(m_handle, pos, 0);
    Trap(chkPos != pos);
    size_t writeSize = WriteAll(m_handle, bytes, sizeof bytes);
    Trap(writeSize != sizeof(skipVal));
    // Flushes write wherever the handle stands, so it must return to filePos. m_file_pos does not
    // move, since these four bytes were counted when first written.
    chkPos = qor::hooks::file_seek(m_handle, filePos, 0);
    Trap(chkPos != filePos);
}

int32_t qor::filebuf::load_skip()
{
    unsigned char bytes[4];
    if (m_state == 0 && m_in.m_size - m_in.m_pos >= sizeof bytes) {
        std::memcpy(bytes, m_in.m_data + m_in.m_pos, sizeof bytes);
        m_in.m_pos += sizeof bytes;
    } else if (read(bytes, sizeof bytes) != sizeof bytes) {
        return 0;
    }
    uint32_t length = qor::get_be32(bytes, 0);
    // Only marks the length; the value is still returned. Lengths 1 to 3 pass here and are refused
    // by skip().
    if (length == 0 || (length & 0x80000000u))
        m_badskip = true;
    return static_cast<int32_t>(length);
}

int64_t qor::filebuf::bytes_left() const
{
    // m_file_pos stands past the buffered bytes, so they are added back: 10000 bytes, with one
    // block of 4096 loaded and 1000 of it used, give 5904 + 3096 = 9000.
    return m_file_size - m_file_pos + (m_in.m_size - m_in.m_pos);
}

void qor::filebuf::skip(long length)
{
    if (m_state != 0)
        return;
    // A length counts its own four bytes; anything shorter, or longer than
    // what is left, cannot belong to a block of this file.
    if (length < 4 || length - 4 > bytes_left()) {
        _SetState(state_fail, false, L"bad skip length");
        return;
    }
    unsigned const n = static_cast<unsigned>(length - 4);
    unsigned const buffered = m_in.m_size - m_in.m_pos;
    if (n <= buffered) {
        m_in.m_pos += n;
        return;
    }
    // With m_file_pos at 4096, 96 bytes buffered and length 1004, n is 1000 and the target 4096 +
    // 904 = 5000, which is 1000 past the reader's place at 4000.
    qor::file_offset target = m_file_pos + (n - buffered);
    qor::file_offset reached = qor::hooks::file_seek(m_handle, target, 0);
    m_in.m_pos = m_in.m_size = 0;
    if (reached != target) {
        _SetState(state_bad, false, L"read error");
        return;
    }
    m_file_pos = reached;
}
