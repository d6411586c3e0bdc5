/*
 * Collects outgoing bytes in a table of fixed-size frames and sends them with one vectored call.
 * Append fills frames in order, so those before m_current are full and those after it are empty.
 * At depends on this when it turns a position into a frame and an offset by division, and with it
 * Write, Peek, GetChar and ResizeAt. Truncate restores the same layout after shortening. The table
 * is created by the first Append, and until then m_vector is null.
 */
#include "system/net/sgoutput.h"

#include "system/net/netlog.h"
#include "system/net/sgvector.h"
#include "system/qorlib/exception.h"

#include <algorithm>
#include <cstring>

namespace Net {

namespace {

constexpr std::uint32_t frame_size = SgVector::FrameSize;

Os::Log::Context const& SgOutputLogContext()
{
    static Os::Log::Context context("SgOutput", NetLogContext(), Os::Log::All);
    return context;
}

} // namespace

#define NET_SGOUTPUT_CONTEXT(name) static Os::Log::Context context(name, SgOutputLogContext(), Os::Log::AllButDebug)

SgOutput::~SgOutput()
{
    // The count has to be read before the delete, and the release comes after it, when the table
    // no longer holds its frames.
    bool const large = m_vector && m_vector->GetCount() >= SgVector::ReleaseAbove;
    delete m_vector;
    if (large)
        SgVector::ReleaseFrames();
}

std::uint32_t SgOutput::GetCapacity()
{
    return SgVector::MaxEntries * frame_size;
}

// Needs an existing table and a pos inside its frames; callers check the range. Position
// frame_size + 5, for instance, is byte 5 of frame 1.
std::uint8_t& SgOutput::At(std::uint32_t pos) const
{
    return SgVector::Bytes((*m_vector)[pos / frame_size])[pos % frame_size];
}

// Expects n above 0 and free space in the current frame, both ensured by Append. Returns how many
// bytes it took, which may be fewer than n.
std::uint32_t SgOutput::Fill(std::uint8_t const* bytes, std::uint32_t n)
{
    // The current frame and the empty ones that lie right behind it in memory,
    // as a pool block's do, take the bytes in one copy at the C library's
    // speed; a copy bounded by the frame size is inlined as a slower move.
    SgVector& vector = *m_vector;
    // With 100 bytes free here and one adjacent empty frame behind, room becomes 100 + frame_size.
    std::uint32_t room = frame_size - static_cast<std::uint32_t>(vector[m_current].length);
    for (std::uint32_t i = m_current; room < n && i + 1 < vector.GetCount() &&
                                      SgVector::Bytes(vector[i + 1]) == SgVector::Bytes(vector[i]) + frame_size;
         ++i)
        room += frame_size;
    std::uint32_t const take = std::min(n, room);
    std::memcpy(SgVector::Bytes(vector[m_current]) + vector[m_current].length, bytes, take);
    m_size += take;
    // Spreads the copied bytes over the entry lengths. It returns before the increment, so
    // m_current stays on the last frame written even if that is now full.
    for (std::uint32_t left = take;; ++m_current) {
        Socket::IoVector& entry = vector[m_current];
        std::uint32_t const part = std::min(left, frame_size - static_cast<std::uint32_t>(entry.length));
        entry.length += part;
        left -= part;
        if (left == 0)
            return take;
    }
}

// Returns n, or fewer once the table has no entries left; the bytes stored up to then stay in the
// output.
std::uint32_t SgOutput::Append(void const* data, std::uint32_t n)
{
    NET_SGOUTPUT_CONTEXT("Append");
    if (!m_vector) {
        m_vector = new SgVector(1);
        (*m_vector)[0].length = 0;
        m_current = 0;
    }
    auto const* bytes = static_cast<std::uint8_t const*>(data);
    std::uint32_t done = 0;
    while (done < n) {
        Socket::IoVector& entry = (*m_vector)[m_current];
        if (entry.length < frame_size) {
            done += Fill(bytes + done, n - done);
            continue;
        }
        // Empty frames left by an earlier Grow are used up before more are requested.
        if (m_current + 1 < m_vector->GetCount()) {
            ++m_current;
            continue;
        }
        if (m_current + 1 == SgVector::MaxEntries) {
            OS_LOG(context, Os::Log::Information,
                   "Frame count exceeded: output size=" << m_size << ", output capacity = " << GetCapacity()
                                                        << ", append size = " << n);
            return done;
        }
        // The frames for the rest at once, as far as the table has room.
        auto const frames = static_cast<std::uint32_t>(std::min<std::uint64_t>(
            (std::uint64_t(n - done) + frame_size - 1) / frame_size, SgVector::MaxEntries - 1 - m_current));
        // The sum above is 64-bit so that an n near 4 GiB cannot wrap. New entries must be set to
        // length 0, because Fill writes behind an entry's length.
        m_vector->Grow(frames);
        for (std::uint32_t i = 1; i <= frames; ++i)
            (*m_vector)[m_current + i].length = 0;
        ++m_current;
    }
    OS_LOG(context, Os::Log::Debug, "Appended " << n << " bytes, " << m_size << " total in buffer");
    return n;
}

// Overwrites bytes already appended and never extends the output. A range reaching past the end is
// refused whole with 0.
std::uint32_t SgOutput::Write(std::uint32_t pos, void const* data, std::uint32_t n)
{
    NET_SGOUTPUT_CONTEXT("Write");
    // Widened because pos 4294967295 with n 2 would wrap to 1 in 32 bits and pass the check.
    if (static_cast<std::uint64_t>(pos) + n > m_size) {
        OS_LOG(context, Os::Log::Information, "Write out of bounds");
        return 0;
    }
    auto const* bytes = static_cast<std::uint8_t const*>(data);
    for (std::uint32_t done = 0; done < n;) {
        std::uint32_t p = pos + done;
        // Each copy stops at the frame's end, since the next frame may lie elsewhere in memory.
        std::uint32_t take = std::min(n - done, frame_size - p % frame_size);
        std::memcpy(&At(p), bytes + done, take);
        done += take;
    }
    return n;
}

std::uint32_t SgOutput::Peek(std::uint32_t pos, void* dst, std::uint32_t n) const
{
    if (static_cast<std::uint64_t>(pos) + n > m_size)
        return 0;
    auto* bytes = static_cast<std::uint8_t*>(dst);
    for (std::uint32_t done = 0; done < n;) {
        std::uint32_t p = pos + done;
        std::uint32_t take = std::min(n - done, frame_size - p % frame_size);
        std::memcpy(bytes + done, &At(p), take);
        done += take;
    }
    return n;
}

// The reference points into the frame itself, so writing through it changes what Send transmits.
std::uint8_t& SgOutput::GetChar(std::uint32_t pos)
{
    NET_SGOUTPUT_CONTEXT("GetChar");
    if (pos >= m_size) {
        OS_LOG(context, Os::Log::Information, "Index " << pos << " out of bounds");
        throw qor::boundary(L"Index out of bounds");
    }
    return At(pos);
}

std::uint8_t const& SgOutput::GetChar(std::uint32_t pos) const
{
    return const_cast<SgOutput*>(this)->GetChar(pos);
}

// Only shortens, so size is expected not to exceed the current one. One frame is kept even for
// size 0, giving m_current an entry to refer to. For exactly two frames' worth, m_current becomes
// 1 with a full length, and the next Append moves on to a new frame.
void SgOutput::Truncate(std::uint32_t size)
{
    m_size = size;
    if (!m_vector)
        return;
    std::uint32_t frames = size == 0 ? 1 : (size + frame_size - 1) / frame_size;
    std::uint32_t const held = m_vector->GetCount();
    m_vector->Resize(frames);
    // A large message's frames go back to the system, not to the pool alone.
    if (held >= SgVector::ReleaseAbove && frames < SgVector::ReleaseAbove)
        SgVector::ReleaseFrames();
    m_current = frames - 1;
    (*m_vector)[m_current].length = size - m_current * frame_size;
}

// Positive n opens a gap at pos, negative n removes the bytes just before pos. With 10 bytes, pos
// 4 and n 3, bytes 4 to 9 move to 7 to 12; with pos 6 and n -2, bytes 6 to 9 move to 4 to 7 and
// the size becomes 8. The gap is not cleared, so the caller must write it.
bool SgOutput::ResizeAt(std::uint32_t pos, int n)
{
    std::uint32_t s = m_size;
    if (n == 0)
        return true;
    if (pos > s)
        return false;
    if (n > 0) {
        auto grow = static_cast<std::uint32_t>(n);
        // Checked up front so that the Append calls below find room for all the bytes, as their
        // results are not examined.
        if (static_cast<std::uint64_t>(s) + grow > GetCapacity())
            return false;
        static std::uint8_t const zeros[frame_size] = {};
        for (std::uint32_t left = grow; left;) {
            std::uint32_t take = std::min(left, frame_size);
            Append(zeros, take);
            left -= take;
        }
        // Towards the end, last byte first, so nothing is overwritten before it moved.
        for (std::uint32_t i = s; i > pos; --i)
            At(i - 1 + grow) = At(i - 1);
        return true;
    }
    // Negated in 64 bits because the smallest int has no positive counterpart in 32.
    auto shrink = static_cast<std::uint32_t>(-static_cast<std::int64_t>(n));
    if (shrink > pos)
        return false;
    // Runs upwards, the reverse of growing, because each byte moves to a lower position.
    for (std::uint32_t i = pos; i < s; ++i)
        At(i - shrink) = At(i);
    Truncate(s - shrink);
    return true;
}

void SgOutput::Clear()
{
    NET_SGOUTPUT_CONTEXT("Clear");
    OS_LOG(context, Os::Log::Debug, "Clearing output");
    Truncate(0);
    m_current = 0;
}

// True only when the whole output went out. The contents stay in place either way, so the caller
// clears them before building the next message, and a repeated Send starts again from the first
// byte.
bool SgOutput::Send(Socket& socket, millisecs timeout)
{
    NET_SGOUTPUT_CONTEXT("Send");
    if (m_size == 0) {
        OS_LOG(context, Os::Log::Debug, "Null size");
        return true;
    }
    if (!m_vector) {
        OS_LOG(context, Os::Log::Information, "Null vector");
        return false;
    }
    int sent = socket.SendVector(m_vector->GetEntries(), m_vector->GetCount(), timeout);
    if (sent < 0)
        return false;
    if (static_cast<std::uint32_t>(sent) == m_size) {
        OS_LOG(context, Os::Log::Debug, "Sent " << m_size << " bytes");
        return true;
    }
    OS_LOG(context, Os::Log::Information, "Vector partial send, " << sent << " of " << m_size);
    return false;
}

} // namespace Net
