/*
 * Serves one TCP connection of the OSC controller, whether a peer opened it or the controller did.
 * checkErrors completes a connect that is still pending, and until then nothing is read or
 * written. readData collects bytes in m_rxBuffer, and frame cuts them into packets, either SLIP or
 * length-prefixed, for the owner's ProcessOSC. writeData goes the other way and wraps a packet as
 * the owner's output protocol asks. m_dead marks a connection that is finished: reading and
 * framing stop, and the socket is closed when the object is destroyed.
 */
#include "playback/vantor/osc/osccontroller.h"

#include "system/net/byteorder.h"

#include <algorithm>
#include <cstring>

namespace pb {

namespace {

#define TCP_USER_LOG(severity, message) OS_LOG(OscControllerLogContext(), severity, message)

constexpr std::size_t ReadSize = 1024;
// Limits one call to 100 reads of 1024 bytes, or 102,400 bytes, so that a peer that never stops
// sending cannot hold up the caller.
constexpr int ReadsPerCall = 100;
constexpr std::size_t HeaderSize = 4;
constexpr std::size_t SocketBufferBytes = 65536;

} // namespace

OscController::OscTcpUser::OscTcpUser(OscController& owner, Net::Address peer, Net::Socket socket)
    : m_socket(std::move(socket)), m_peer(peer), m_owner(owner)
{
    m_rxBuffer.reserve(ReadSize);
}

OscController::OscTcpUser::~OscTcpUser()
{
    if (m_socket.IsValid()) {
        m_socket.Cancel();
        m_socket.Close();
    }
    if (m_connected)
        TCP_USER_LOG(Os::Log::Debug, "Closed TCP connection to " << m_peer);
    // Only the connection the controller opened itself clears the flag, which lets
    // InitOutputSocket start a new one. The owner must outlive this object.
    if (m_outgoing)
        m_owner.m_tcpOutActive = false;
}

void OscController::OscTcpUser::checkErrors()
{
    // A non-blocking connect makes the socket writable once it has been settled, for better or
    // worse. The zero timeout only polls, so an attempt still under way is left for the next call,
    // and the pending error then tells success from failure.
    if (!m_connected && !m_socket.Wait(Net::Socket::WaitForSend, 0))
        return;
    if (m_socket.GetPendingErrorCode() == Net::Socket::NoError) {
        if (!m_connected) {
            m_connected = true;
            TCP_USER_LOG(Os::Log::Information, "Connected to " << m_peer);
            m_socket.SetSendBufferCapacity(SocketBufferBytes);
            m_socket.SetReceiveBufferCapacity(SocketBufferBytes);
            m_socket.SetKeepalive(true);
        }
        return;
    }
    TCP_USER_LOG(Os::Log::Error, (m_connected ? "Keep alive failure" : "connection failed"));
    m_dead = true;
}

void OscController::OscTcpUser::readData()
{
    if (!m_socket.IsValid() || !m_connected)
        return;
    std::uint8_t bytes[ReadSize];
    for (int read = 0; read < ReadsPerCall && !m_dead; ++read) {
        if (m_socket.GetPendingErrorCode() != Net::Socket::NoError) {
            TCP_USER_LOG(Os::Log::Error, "Keep alive failure");
            return;
        }
        if (!m_socket.HasInput())
            return;
        std::size_t const waiting = m_socket.GetPendingReadLength();
        // Input that is ready with no bytes waiting is how a socket shows that the peer has closed
        // the stream.
        if (waiting == 0) {
            m_dead = true;
            TCP_USER_LOG(Os::Log::Information, "Connection was closed");
            return;
        }
        // No more than has arrived, so that the receive returns at once.
        int const got = m_socket.Receive(bytes, std::min(waiting, ReadSize), 0);
        if (got < 0) {
            m_dead = true;
            TCP_USER_LOG(Os::Log::Information, "TCP read failed: " << m_socket.GetErrorString().c_str());
            return;
        }
        if (got == 0)
            return;
        m_rxBuffer.insert(m_rxBuffer.end(), bytes, bytes + got);
        // Framing after each read keeps the buffer down to an unfinished packet and catches an
        // oversized one early.
        frame();
    }
}

void OscController::OscTcpUser::Oversized()
{
    // What follows an oversized packet cannot be framed: the stream is lost.
    TCP_USER_LOG(Os::Log::Error, "exceeded max packet size of " << MaxPacket);
    m_dead = true;
    m_rxBuffer.clear();
    m_slip.reset();
}

void OscController::OscTcpUser::frame()
{
    // Counts the bytes consumed across several packets, so that the buffer is shifted once at the
    // end and not for each packet.
    std::size_t used = 0;
    while (!m_dead) {
        std::uint8_t const* const data = m_rxBuffer.data() + used;
        std::size_t const size = m_rxBuffer.size() - used;
        if (m_framing == Framing::Undetermined) {
            if (size == 0)
                break;
            if (Net::SLIP_Unpack::looksLikeSLIP(data, size)) {
                m_slip.reset();
                m_framing = Framing::Slip;
            } else {
                m_framing = Framing::Length;
            }
        }
        if (m_framing == Framing::Slip) {
            // The decoder keeps a partial packet itself, so its bytes leave the buffer at once. In
            // the length framing below, a partial packet stays in the buffer until the rest
            // arrives.
            used += m_slip.addData(data, size);
            if (m_slip.GetSize() > MaxPacket) {
                Oversized();
                // Returning here skips the erase at the end, which would run past the buffer
                // Oversized has just emptied.
                return;
            }
            if (!m_slip.IsPacketComplete())
                break;
            TCP_USER_LOG(Os::Log::Debug, "TCP/SLIP IN: " << m_slip.GetSize() << " byte OSC message from " << m_peer);
            m_owner.ProcessOSC(m_slip.GetData(), static_cast<int>(m_slip.GetSize()));
            m_slip.reset();
        } else {
            if (size < HeaderSize)
                break;
            std::uint32_t header = 0;
            std::memcpy(&header, data, HeaderSize);
            std::size_t const length = Net::ToHost(static_cast<unsigned int>(header));
            // Checked before waiting for the body, so that a huge length is refused and not
            // buffered. A length of 20 needs 24 bytes with its header; if 30 are there, 6 remain
            // for the next round.
            if (length > MaxPacket) {
                Oversized();
                return;
            }
            if (size < HeaderSize + length)
                break;
            // An empty packet carries nothing to dispatch.
            if (length != 0) {
                TCP_USER_LOG(Os::Log::Debug, "TCP/HDR IN: " << length << " byte OSC message from " << m_peer);
                m_owner.ProcessOSC(data + HeaderSize, static_cast<int>(length));
            }
            used += HeaderSize + length;
        }
        // The framing is judged afresh for each packet, so one connection may mix both kinds.
        m_framing = Framing::Undetermined;
    }
    m_rxBuffer.erase(m_rxBuffer.begin(), m_rxBuffer.begin() + static_cast<std::ptrdiff_t>(used));
}

void OscController::OscTcpUser::writeData(oscpkt::PacketWriter& packet)
{
    if (!m_socket.IsValid() || !m_connected || packet.packetSize() == 0)
        return;
    auto const* const data = reinterpret_cast<std::uint8_t const*>(packet.packetData());
    std::size_t const size = packet.packetSize();
    std::size_t expected = 0;
    std::size_t sent = 0;
    // A failed send returns a negative number and counts as nothing sent.
    auto const add = [&sent](int n) {
        if (n > 0)
            sent += static_cast<std::size_t>(n);
    };
    switch (m_owner.m_outputProtocol) {
    case Lumadex::OscOptions::TCP_SLIP: {
        Net::SLIP_Pack pack;
        pack.addData(data, size);
        pack.doneAdding();
        expected = pack.GetSize();
        add(m_socket.Send(pack.GetData(), pack.GetSize(), 0));
        break;
    }
    case Lumadex::OscOptions::TCP_HDR: {
        unsigned int const header = Net::ToNet(static_cast<unsigned int>(size));
        expected = HeaderSize + size;
        add(m_socket.Send(&header, HeaderSize, 0));
        add(m_socket.Send(data, size, 0));
        break;
    }
    default:
        return;
    }
    // A packet cut short leaves the peer in the middle of a frame, and whatever followed would be
    // misread, so the connection is given up.
    if (sent < expected) {
        TCP_USER_LOG(Os::Log::Error, "error sending TCP: " << m_socket.GetErrorString().c_str());
        m_dead = true;
    }
}

} // namespace pb
