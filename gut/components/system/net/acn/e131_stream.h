#pragma once

#include "system/net/acn/acn_address.h"
#include "system/net/acn/e131_frame.h"
#include "system/net/datagram_batch.h"
#include "system/net/socket.h"
#include "system/net/udpstream.h"
#include "system/os/oscriticalsection.h"
#include "system/os/osdeadline.h"
#include "system/os/osnetworkadaptermonitor.h"

#include <atomic>
#include <cstdint>
#include <span>

namespace Acn {

// The root of the E1.31 contexts, "E131" under "Acn".
Os::Log::Context const& E131LogContext();

namespace E131 {

inline constexpr Net::HostPort Port = 5568;

// The data packets of one universe from one source, kept in the stream's
// datagram buffer as the frame codec (e131_frame.h) writes them: the header
// once at BeginMessage and again when a header field is set, then per frame
// only the slots, the sequence byte and, after a change of length, the
// length fields. Every stream sends through the one socket of AcnStreamManager.
class Stream : public Net::UdpStream {
public:
    static constexpr std::uint32_t HeaderSize = Frame::HeaderSize;
    static constexpr std::uint32_t MaxSlots = Frame::MaxSlots;
    static constexpr std::uint8_t DefaultPriority = FrameHeader().priority;
    static constexpr std::uint8_t MaxPriority = Frame::MaxPriority;
    static constexpr std::uint16_t MaxUniverse = Frame::MaxUniverse;

    Stream();
    // A copy would draw from the other stream's counter.
    Stream(Stream const&) = delete;
    Stream& operator=(Stream const&) = delete;

    // Empties the packet and writes the header with the current start code.
    void BeginMessage() override;
    // Fills the three length fields and the property value count.
    void EndMessage() override;

    void SetSourceName(qor::string<wchar_t> const& name);
    qor::string<wchar_t> GetSourceName() const;
    std::uint8_t GetPriority() const { return m_header.priority; }
    void SetPriority(std::uint8_t p);
    std::uint8_t GetSequence() const { return *m_sequence; }
    // Two streams of one output share a counter; null returns to the own one.
    void OverrideSequence(std::uint8_t* counter) { m_sequence = counter ? counter : &m_ownSequence; }
    bool IsPreview() const { return m_header.options & Frame::PreviewOption; }
    void SetPreview(bool b) { SetOption(Frame::PreviewOption, b); }
    bool IsTerminated() const { return m_header.options & Frame::TerminatedOption; }
    void SetTerminated(bool b) { SetOption(Frame::TerminatedOption, b); }
    std::uint16_t GetUniverse() const { return m_header.universe; }
    // 0 sends as 1, anything above 63999 as 63999.
    void SetUniverse(std::uint16_t u);
    std::uint8_t GetStartCode() const { return m_header.startCode; }
    void SetStartCode(std::uint8_t code);

    std::uint32_t GetDmxDataLength() const { return PacketSize() < HeaderSize ? 0 : PacketSize() - HeaderSize; }
    // Cuts or pads with zero slots; at most 512.
    void SetDmxDataLength(std::uint32_t n);
    void ClearDmxData();
    // Throws qor::boundary at or past the data.
    std::uint8_t GetDmxData(std::uint32_t i) const;
    // Past the data, the data first grows with zero slots up to i; slot 512
    // and above do not exist and throw qor::boundary.
    void SetDmxData(std::uint8_t value, std::uint32_t i);
    // The slots in place in the packet, for a sender that writes a whole
    // universe each frame; empty before BeginMessage.
    std::span<std::uint8_t> DmxData();

    void SetAddress(Net::Address const& address) override;
    // False without closing the socket when its buffer is full: the packet is skipped.
    bool Send() override;
    bool Send(Address const& destination);
    // As Send, with the packet queued on AcnStreamManager for its Flush;
    // *sent is cleared when it does not leave there.
    bool Queue(Address const& destination, bool* sent);

private:
    std::uint32_t PacketSize() const { return static_cast<std::uint32_t>(osize()); }
    // The packet's bytes; before BeginMessage, the byte access throws qor::boundary.
    std::span<std::uint8_t> Packet();
    void SetOption(std::uint8_t bit, bool on);
    // Writes the header fields again after one of them changed.
    void UpdateHeader();

    std::uint8_t m_ownSequence = 0;
    std::uint8_t* m_sequence = &m_ownSequence;
    // The header as it stands in the packet; its start code outlives BeginMessage.
    FrameHeader m_header;
};

} // namespace E131

// The one sending socket of every sACN stream, bound on the fixture-network
// adapter and opened again after every change the adapter monitor reports.
// The sending side (GetSocket, Retry, Queue, Forget, Flush) is serialised by
// its caller, the outputs' transmit, and owns the socket and the batch: the
// monitor only raises a flag, which the sender takes up at its next call, so
// that a frame's packets are queued and sent without a lock.
class AcnStreamManager : public Os::NetworkAdapterMonitor::Callback {
public:
    // The multicast time-to-live of sACN.
    static constexpr std::size_t MulticastTtl = 64;
    static constexpr std::size_t FrameSendBuffer = 1 << 20;
    static constexpr int AdapterChanges = Os::NetworkAdapterMonitor::SettingsChanged |
                                          Os::NetworkAdapterMonitor::BindableChanged |
                                          Os::NetworkAdapterMonitor::StateChanged;

    static AcnStreamManager& Get();

    AcnStreamManager();
    ~AcnStreamManager() override;
    AcnStreamManager(AcnStreamManager const&) = delete;
    AcnStreamManager& operator=(AcnStreamManager const&) = delete;

    // The shared socket, opened first when it is not open or the adapter
    // changed; an invalid socket while the adapter has no address. A failed
    // opening is tried again at most once a second, so that senders do not
    // read the adapter every frame.
    Net::Socket GetSocket();
    // Any thread: the socket as the sender last left it.
    bool IsOpen();
    // After a send error: the next GetSocket tries at once.
    void Retry();
    // The frame's packets, sent in order on the shared socket with one
    // system call by Flush; false when the packet is refused. A packet that
    // does not leave clears *sent; a holder that goes first forgets it.
    bool Queue(void const* data, std::size_t length, Net::Address const& to, bool* sent);
    void Forget(bool const* sent);
    // False when some packet did not leave; a failed send reopens the socket.
    bool Flush();

    // The monitor's thread: the sender opens the socket again at its next call.
    void Changed(Os::NetworkAdapter const& adapter, Os::NetworkAdapter::State const& state, int changes) override;

private:
    // The sender's check before it uses the socket: the lock only when the
    // socket must be opened again.
    bool Ready()
    {
        if (m_adapterChanged.load(std::memory_order_acquire) || !m_open || !m_socket.IsValid())
            Reopen();
        return m_open;
    }
    void Reopen();
    void Open();
    void Close();

    // Orders the sender's changes of the socket against IsOpen and the
    // registration with the monitor; the sender reads the socket without it.
    Os::CriticalSection m_lock;
    std::atomic<bool> m_adapterChanged{false};
    bool m_open = false;
    qor::string<wchar_t> m_registeredName;
    Net::Socket m_socket;
    Os::Deadline m_nextAttempt{0};
    Net::DatagramBatch m_batch;
};

} // namespace Acn
