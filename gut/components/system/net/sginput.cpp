#include "system/net/sginput.h"

#include "system/net/netlog.h"
#include "system/net/sgvector.h"

#include "system/os/osdeadline.h"

#include <algorithm>
#include <cstring>

namespace Net {

namespace {

constexpr std::uint32_t frame = SgVector::FrameSize;
// Bytes a receive takes frames for before any of them arrived.
constexpr std::uint32_t first_batch = 16 * frame;

Os::Log::Context const& SgInputLogContext()
{
    static Os::Log::Context context("SgInput", NetLogContext(), Os::Log::All);
    return context;
}

} // namespace

#define NET_SGINPUT_CONTEXT(name) static Os::Log::Context context(name, SgInputLogContext(), Os::Log::AllButDebug)

SgInput::~SgInput()
{
    if (m_vector)
        m_peak = std::max(m_peak, m_vector->GetCount() - m_vector->GetFirst());
    delete m_vector;
    m_size = 0;
    ReleaseFrames();
}

std::uint32_t SgInput::GetCapacity()
{
    return SgVector::MaxEntries * frame;
}

bool SgInput::Receive(Socket& socket, std::uint32_t n, millisecs timeout, std::uint8_t const* head,
                      std::uint32_t headSize)
{
    NET_SGINPUT_CONTEXT("Receive");
    if (n == 0) {
        OS_LOG(context, Os::Log::Information, "Null length");
        return false;
    }
    headSize = std::min(headSize, n);
    std::uint32_t available = GetCapacity() - m_size;
    // The head's last frame may be short.
    std::uint32_t const headFrames = (headSize + frame - 1) / frame;
    std::uint32_t frames = headFrames + (n - headSize + frame - 1) / frame;
    if (n > available) {
        OS_LOG(context, Os::Log::Information, "Length " << n << " exceeds available space " << available);
        return false;
    }
    if (m_vector && m_vector->GetCount() + frames > SgVector::MaxEntries) {
        m_vector->Compact();
        // Short frames of earlier receives can hold the entries that the byte count allows.
        if (m_vector->GetCount() + frames > SgVector::MaxEntries) {
            OS_LOG(context, Os::Log::Information,
                   "Length " << n << " exceeds available space "
                             << (SgVector::MaxEntries - m_vector->GetCount()) * frame);
            return false;
        }
    }
    if (!m_vector)
        m_vector = new SgVector(0);
    std::uint32_t const start = m_vector->GetCount();

    // Frames are taken as the bytes come: a first batch, then at each step as
    // many as have arrived, so that a length announced and never sent holds
    // one batch, and a sender never holds more than twice what it sent.
    Os::Deadline const deadline(timeout);
    std::uint32_t received = 0;
    if (headSize) {
        m_vector->Grow(headFrames);
        for (std::uint32_t i = 0; i < headFrames; ++i) {
            Socket::IoVector& entry = (*m_vector)[start + i];
            entry.length = std::min(frame, headSize - i * frame);
            std::memcpy(entry.base, head + i * frame, entry.length);
        }
        received = headSize;
    }
    int got = 0;
    while (received < n) {
        // The head's frames count in the first batch.
        std::uint32_t const batch = received == headSize && headFrames < first_batch / frame
                                        ? first_batch - headFrames * frame
                                        : std::max(first_batch, received);
        std::uint32_t const step = std::min(n - received, batch);
        std::uint32_t const stepFrames = (step + frame - 1) / frame;
        std::uint32_t const at = m_vector->GetCount();
        m_vector->Grow(stepFrames);
        (*m_vector)[at + stepFrames - 1].length = step % frame ? step % frame : frame;
        got = socket.ReceiveVector(m_vector->GetEntries() + at, stepFrames,
                                   received == 0 ? timeout : deadline.Remaining());
        if (got != static_cast<int>(step))
            break;
        received += step;
    }
    m_peak = std::max(m_peak, m_vector->GetCount() - m_vector->GetFirst());
    if (received == n) {
        m_size += n;
        OS_LOG(context, Os::Log::Debug, "Received " << n << " bytes, " << m_size << " total in buffer ");
        return true;
    }
    m_vector->ShrinkBack(m_vector->GetCount() - start);
    if (m_size == 0)
        m_offset = 0;
    if (got >= 0)
        OS_LOG(context, Os::Log::Information,
               "Vector partial receive, " << received + static_cast<std::uint32_t>(got) << " of " << n);
    ReleaseFrames();
    return false;
}

void SgInput::ReleaseFrames()
{
    // A large message's frames go back to the system once it has been read:
    // the pool would keep them for the process's life.
    if (m_size != 0)
        return;
    if (m_peak >= SgVector::ReleaseAbove)
        SgVector::ReleaseFrames();
    m_peak = 0;
}

void SgInput::Take(std::uint8_t* dst, std::uint32_t n)
{
    SgVector& vector = *m_vector;
    while (n) {
        // The first live frame and those whose bytes follow its bytes in
        // memory, as a pool block's do, give theirs in one copy.
        std::uint32_t const first = vector.GetFirst();
        std::uint8_t const* const from = SgVector::Bytes(vector[first]) + m_offset;
        auto run = static_cast<std::uint32_t>(vector[first].length) - m_offset;
        for (std::uint32_t i = first + 1; run < n && i < vector.GetCount() && SgVector::Bytes(vector[i]) == from + run;
             ++i)
            run += static_cast<std::uint32_t>(vector[i].length);
        std::uint32_t const take = std::min(n, run);
        if (dst) {
            std::memcpy(dst, from, take);
            dst += take;
        }
        m_size -= take;
        n -= take;
        // The frames read to their end go back.
        std::uint32_t into = m_offset + take;
        std::uint32_t done = 0;
        while (done < vector.GetCount() - first && into >= vector[first + done].length)
            into -= static_cast<std::uint32_t>(vector[first + done++].length);
        vector.Shrink(done);
        m_offset = into;
    }
    ReleaseFrames();
}

std::uint32_t SgInput::Read(void* dst, std::uint32_t n)
{
    NET_SGINPUT_CONTEXT("Read");
    if (n > m_size) {
        OS_LOG(context, Os::Log::Information, "Read out of bounds");
        return 0;
    }
    Take(static_cast<std::uint8_t*>(dst), n);
    OS_LOG(context, Os::Log::Debug, "Read " << n << " bytes, " << m_size << " bytes remaining");
    return n;
}

std::uint32_t SgInput::Peek(std::uint32_t pos, void* dst, std::uint32_t n) const
{
    NET_SGINPUT_CONTEXT("Peek");
    if (static_cast<std::uint64_t>(pos) + n > m_size) {
        OS_LOG(context, Os::Log::Information, "Peek out of bounds");
        return 0;
    }
    if (n == 0)
        return 0;
    std::uint32_t entry = m_vector->GetFirst();
    std::uint32_t offset = m_offset;
    // Walk pos bytes, then copy n across frame ends.
    for (std::uint32_t skip = pos;;) {
        std::uint32_t left = static_cast<std::uint32_t>((*m_vector)[entry].length) - offset;
        if (skip < left) {
            offset += skip;
            break;
        }
        skip -= left;
        ++entry;
        offset = 0;
    }
    auto* bytes = static_cast<std::uint8_t*>(dst);
    for (std::uint32_t done = 0; done < n;) {
        Socket::IoVector const& e = (*m_vector)[entry];
        std::uint32_t take = std::min(n - done, static_cast<std::uint32_t>(e.length) - offset);
        std::memcpy(bytes + done, SgVector::Bytes(e) + offset, take);
        done += take;
        ++entry;
        offset = 0;
    }
    return n;
}

void SgInput::SeekForward(std::uint32_t n)
{
    Take(nullptr, std::min(n, m_size));
}

void SgInput::Clear()
{
    m_size = 0;
    m_offset = 0;
    if (m_vector)
        m_vector->Resize(0);
    ReleaseFrames();
}

} // namespace Net
