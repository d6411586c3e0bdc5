// The archive stream: a tagged stream straight over a file.

#include "system/qorlib/archive_stream.h"

#include "system/qorlib/globals.h"
#include "system/qorlib/hooks.h"

#include <algorithm>
#include <cstring>
#include <limits>

qor::archive_stream::archive_stream() : iostream(true), m_handle(qor::file_invalid_handle) {}

qor::archive_stream::~archive_stream()
{
    // A destructor must not throw, so the mask is cleared before close, which could otherwise
    // raise a failure.
    m_exceptions = 0;
    close();
}

bool qor::archive_stream::open(wchar_t const* path, unsigned mode)
{
    if (m_handle != qor::file_invalid_handle)
        close();
    m_filename = path;
    m_peeklen = 0;
    m_handle = path ? qor::hooks::file_open(path, mode) : qor::file_invalid_handle;
    if (m_handle == qor::file_invalid_handle)
        return false;
    // Cleared only on success: when reopening fails, the bad bit set by close stays.
    m_state = 0;
    return true;
}

bool qor::archive_stream::close()
{
    bool ok = true;
    // Noted before the bad bit is set below. A failed close throws only if the stream was good
    // until then, so an error that was already recorded does not raise a second one.
    bool const wasGood = m_state == 0;
    if (m_handle != qor::file_invalid_handle) {
        ok = qor::hooks::file_close(m_handle);
        m_handle = qor::file_invalid_handle;
    }
    m_filename.clear();
    m_peeklen = 0;
    // A closed stream counts as bad, so later reads and writes stop in throw_if_bad. The handle is
    // already reset here, so the object is closed even if the next step throws.
    m_state |= state_bad;
    if (!ok && wasGood && (m_exceptions & state_bad))
        throw failure();
    return ok;
}

// Adds to the state without clearing earlier bits. It throws only if one of the new bits is in the
// exception mask and quiet is false.
void qor::archive_stream::_SetState(unsigned bits, bool quiet)
{
    m_state |= bits;
    if (!quiet && (bits & m_exceptions))
        throw failure();
}

// Throws for the bad bit alone; after eof or fail it just returns false, and the caller does
// nothing.
bool qor::archive_stream::throw_if_bad() const
{
    if ((m_state & state_bad) && (m_exceptions & state_bad))
        throw failure();
    return m_state == 0;
}

void qor::archive_stream::write(void const* src, unsigned len)
{
    if (!throw_if_bad())
        return;
    auto const* p = static_cast<unsigned char const*>(src);
    unsigned done = 0;
    while (done < len) {
        size_t n = qor::hooks::file_write(p + done, len - done, m_handle);
        // A write may take only part of the data, so the loop goes on with the rest. Zero bytes
        // count as an error, since the loop would otherwise never end.
        if (n == static_cast<size_t>(-1) || n == 0) {
            _SetState(state_bad, false);
            return;
        }
        done += static_cast<unsigned>(n);
    }
}

// Repeats short reads until len bytes or the end of the file. The result is below len only at the
// end, and -1 on an error, even if some bytes had arrived.
long qor::archive_stream::read_file(unsigned char* dst, unsigned len)
{
    unsigned done = 0;
    while (done < len) {
        size_t n = qor::hooks::file_read(dst + done, len - done, m_handle);
        if (n == static_cast<size_t>(-1))
            return -1;
        if (n == 0)
            break;
        done += static_cast<unsigned>(n);
    }
    return done;
}

void qor::archive_stream::read(void* dst, unsigned len)
{
    if (!throw_if_bad())
        return;
    auto* out = static_cast<unsigned char*>(dst);
    // Peeked bytes lie at the end of m_peek, so the first unread one is m_peeklen before its end.
    // With 4 held, a read of 6 takes those 4 and then 2 from the file.
    unsigned const held = std::min(len, m_peeklen);
    std::memcpy(out, m_peek + PEEK_SIZE - m_peeklen, held);
    m_peeklen -= held;
    if (held == len)
        return;
    // No byte at all is a plain end of file; some but not enough also sets fail. If 1 of those 2
    // bytes arrives, held + n is 5 of 6 and both bits are set.
    long n = read_file(out + held, len - held);
    if (n < 0)
        _SetState(state_bad, false);
    else if (held + n == 0)
        _SetState(state_eof, false);
    else if (held + n < len)
        _SetState(state_eof | state_fail, false); // a value cut short never looks whole
}

void qor::archive_stream::ipeek(unsigned at, void* dst, unsigned len)
{
    unsigned const peeklen = m_peeklen;
    // Only a peek at offset 0, of at most PEEK_SIZE bytes, with no earlier peek still unread, is
    // allowed.
    Trap(at > 0);
    Trap(len > PEEK_SIZE);
    Trap(peeklen);
    if (!throw_if_bad())
        return;
    // Placed against the end of the buffer, where read and extract look for it.
    unsigned char* held = m_peek + PEEK_SIZE - len;
    long n = read_file(held, len);
    if (n < 0)
        _SetState(state_bad, false);
    else if (n == 0)
        _SetState(state_eof, false);
    else if (static_cast<unsigned>(n) < len)
        _SetState(state_eof | state_fail, false);
    // The caller's buffer and m_peeklen change only if the peek got all its bytes.
    if (m_state != 0)
        return;
    std::memcpy(dst, held, len);
    m_peeklen = len;
}

unsigned qor::archive_stream::extract(char* dst, unsigned len, int delim)
{
    if (!throw_if_bad() || len == 0)
        return 0;
    unsigned stored = 0;
    // One place is kept for the closing zero, so a buffer of 8 holds at most 7 characters.
    while (stored + 1 < len && m_peeklen > 0) {
        dst[stored++] = static_cast<char>(m_peek[PEEK_SIZE - m_peeklen]);
        --m_peeklen;
    }
    unsigned state = 0;
    // Reads single bytes so that nothing beyond the delimiter is taken from the file. The
    // delimiter is consumed but not stored.
    while (stored + 1 < len) {
        unsigned char c;
        size_t n = qor::hooks::file_read(&c, 1, m_handle);
        if (n == static_cast<size_t>(-1)) {
            state = state_bad;
            break;
        }
        if (n == 0) {
            state = state_eof;
            break;
        }
        // The byte is compared as a signed value, so a delimiter above 127 has to be given as its
        // negative: 0xE9 is -23.
        if (static_cast<signed char>(c) == delim)
            break;
        dst[stored++] = static_cast<char>(c);
    }
    // Terminated before the state is set, because _SetState may throw and the text should be
    // complete by then.
    dst[stored] = 0;
    if (state)
        _SetState(state, false);
    return stored;
}

void qor::archive_stream::iflush()
{
    if (!throw_if_bad())
        return;
    if (!qor::hooks::file_flush(m_handle))
        _SetState(state_bad, false);
}

int32_t qor::archive_stream::isize() const
{
    if (m_handle == qor::file_invalid_handle)
        return 0;
    qor::file_offset pos = qor::hooks::file_seek(m_handle, 0, 1);
    qor::file_offset size = qor::hooks::file_size(m_handle);
    if (pos < 0 || size < 0)
        return -1;
    // Peeked bytes have already left the file but not the stream, so they are added: at position 4
    // of 10 with 4 held, 10 are left.
    int64_t left = std::max<int64_t>(size - pos, 0) + m_peeklen;
    return static_cast<int32_t>(std::min<int64_t>(left, std::numeric_limits<int32_t>::max()));
}

int32_t qor::archive_stream::osize() const
{
    if (m_handle == qor::file_invalid_handle)
        return 0;
    // Moving by 0 from the current place only asks for the position. The result is capped at the
    // largest int32_t, and a failed seek gives -1.
    qor::file_offset pos = qor::hooks::file_seek(m_handle, 0, 1);
    return static_cast<int32_t>(std::clamp<qor::file_offset>(pos, -1, std::numeric_limits<int32_t>::max()));
}
