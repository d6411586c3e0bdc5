/*
 * Holds one datagram in a single buffer, with m_size as its count of valid bytes. Writing advances
 * m_write and raises m_size, and Send passes m_size bytes to the socket; Receive sets m_size from
 * the datagram and puts m_read at 0 for read. Both directions share m_size, so oflush and iflush
 * each empty the other side as well. Range checks add in 64 bits, so that a huge pos or len cannot
 * wrap to a small sum.
 */
#include "system/net/udpstream.h"

#include "system/net/netlog.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/memory_block.h"

#include <algorithm>
#include <cstring>

namespace Net {

namespace {

constexpr unsigned buffers_per_block = 11;

Os::Log::Context const& UdpStreamLogContext()
{
    static Os::Log::Context context("UdpStream", NetLogContext(), Os::Log::AllButDebug);
    return context;
}

} // namespace

// Made once and never destroyed, so that streams in static objects can still
// return their buffers at exit.
qor::ProtectedMemoryBlock& UdpStream::M_bufferAllocator =
    *new qor::ProtectedMemoryBlock(Capacity, buffers_per_block, true);

// m_buffer is not copied: two streams with one pointer would both return it to the pool.
UdpStream& UdpStream::operator=(UdpStream const& other)
{
    Stream::operator=(other);
    m_size = m_read = m_write = 0;
    return *this;
}

UdpStream::~UdpStream()
{
    if (m_buffer)
        M_bufferAllocator.Delete(m_buffer);
}

// While m_buffer is null m_size is 0, so the range checks in read and the peeks, which use
// m_buffer directly, let through only a len of 0.
std::uint8_t* UdpStream::Buffer()
{
    if (!m_buffer)
        m_buffer = static_cast<std::uint8_t*>(M_bufferAllocator.New());
    return m_buffer;
}

void UdpStream::write(void const* src, unsigned int len)
{
    if (!ogood())
        return;
    // All or nothing: at m_write 1470 a len of 3 gives 1473, over 1472, and no byte is copied.
    if (static_cast<std::uint64_t>(m_write) + len > Capacity) {
        setoeof();
        return;
    }
    if (len)
        std::memcpy(Buffer() + m_write, src, len);
    m_write += len;
    if (m_write > m_size)
        m_size = m_write;
}

bool UdpStream::replace(unsigned int pos, void const* src, unsigned int len)
{
    // The limit is m_write, not m_size: only bytes already written can be replaced.
    if (!ogood() || static_cast<std::uint64_t>(pos) + len > m_write)
        return false;
    if (len)
        std::memcpy(Buffer() + pos, src, len);
    return true;
}

void UdpStream::opeek(unsigned int pos, void* dst, unsigned int len)
{
    if (ogood() && static_cast<std::uint64_t>(pos) + len <= m_size && len)
        std::memcpy(dst, m_buffer + pos, len);
}

// Opens or closes a gap in front of pos by moving the tail. With 10 bytes and pos 4, a delta of 3
// moves bytes 4-9 to 7-12 and the size becomes 13; a delta of -2 moves them to 2-7, dropping bytes
// 2 and 3. A cut can therefore not exceed pos.
bool UdpStream::oresize(unsigned int pos, int delta)
{
    if (delta == 0)
        return true;
    std::uint32_t s = m_size;
    std::int64_t result = static_cast<std::int64_t>(s) + delta;
    if (pos > s || result > Capacity || (delta < 0 && -static_cast<std::int64_t>(delta) > pos))
        return false;
    std::uint8_t* b = Buffer();
    if (delta > 0)
        std::memset(b + s, 0, static_cast<std::size_t>(delta));
    // The bytes left at pos when growing keep stale content for the caller to fill.
    std::memmove(b + pos + delta, b + pos, s - pos);
    m_size = static_cast<std::uint32_t>(result);
    if (m_write >= pos)
        m_write = static_cast<std::uint32_t>(static_cast<std::int64_t>(m_write) + delta);
    return true;
}

void UdpStream::oflush()
{
    setogood();
    m_size = 0;
    m_write = 0;
}

// Leaves counters and buffer alone, so a second call sends the same bytes again.
bool UdpStream::Send()
{
    Os::Log::Context const& context = UdpStreamLogContext();
    if (!ogood())
        return false;
    char const* failure = !m_socket.IsValid()                     ? "Invalid socket"
                          : m_socket.GetProtocol() != Socket::Udp ? "Invalid protocol"
                          : !m_address.IsValid()                  ? "Invalid address"
                          : !m_buffer                             ? "Null buffer"
                                                                  : nullptr;
    if (failure) {
        OS_LOG(context, Os::Log::Information, failure);
        return false;
    }
    return m_socket.SendTo(m_buffer, m_size, m_address, m_timeout) == static_cast<int>(m_size);
}

bool UdpStream::Receive(unsigned int n)
{
    Os::Log::Context const& context = UdpStreamLogContext();
    // Without this an earlier time-out or error would keep read from delivering the new datagram.
    setigood();
    if (!m_socket.IsValid() || m_socket.GetProtocol() != Socket::Udp) {
        OS_LOG(context, Os::Log::Information, (m_socket.IsValid() ? "Invalid protocol" : "Invalid socket"));
        setibad();
        return false;
    }
    int got = m_socket.ReceiveFrom(Buffer(), Capacity, m_address, m_timeout);
    if (got < 0) {
        setibad();
        return false;
    }
    if (got == 0) {
        setitimeout();
        return false;
    }
    if (n != 0 && static_cast<unsigned int>(got) != n) {
        setibad();
        return false;
    }
    m_size = static_cast<std::uint32_t>(got);
    m_read = 0;
    return true;
}

void UdpStream::read(void* dst, unsigned int len)
{
    if (!igood())
        return;
    if (static_cast<std::uint64_t>(m_read) + len > m_size) {
        setieof();
        return;
    }
    if (len)
        std::memcpy(dst, m_buffer + m_read, len);
    m_read += len;
}

void UdpStream::ipeek(unsigned int pos, void* dst, unsigned int len)
{
    if (igood() && static_cast<std::uint64_t>(pos) + len <= m_size && len)
        std::memcpy(dst, m_buffer + pos, len);
}

bool UdpStream::iforward(unsigned int n)
{
    // Stops at the end: from 90 of 100 bytes, an n of 20 gives 100.
    m_read = static_cast<std::uint32_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(m_read) + n, m_size));
    return true;
}

void UdpStream::iflush()
{
    setieof();
    m_size = 0;
    m_read = 0;
}

std::uint8_t const& UdpStream::At(unsigned int i) const
{
    return const_cast<UdpStream*>(this)->At(i);
}

std::uint8_t& UdpStream::At(unsigned int i)
{
    if (i >= m_size) {
        OS_LOG(UdpStreamLogContext(), Os::Log::Information, "Index out of bounds");
        throw qor::boundary(L"Index out of bounds");
    }
    return m_buffer[i];
}

} // namespace Net
