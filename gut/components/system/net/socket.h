#pragma once

#include "system/net/address.h"
#include "system/os/osdeadline.h"
#include "system/qorlib/string.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

struct sock_filter;

namespace Os::Log {
class Context;
}

namespace Net {

class DatagramBatch;

// The one socket abstraction of the system: a small handle whose copies share
// one descriptor through a reference-counted record, closed when the last
// handle lets go. Every blocking operation waits with a time-out that any
// thread can cut short with Cancel(). Failures are answered as false, an empty
// result or a negative code, remembered in the record and logged; nothing throws.
class Socket {
public:
    // Fixed widths: a value outside the names is still a value, refused at run time.
    enum Protocol : std::int32_t {
        Udp = 0,
        Tcp = 1,
        Icmp = 2
    };

    enum WaitCondition : std::int32_t {
        WaitForConnect = 0,
        WaitForAccept = 1,
        WaitForReceive = 2,
        WaitForSend = 3
    };

    enum ResultCode {
        NoError = 0,
        UnknownError = -116,
        HostUnreachable = -117,
        AddressNotAvailable = -118,
        InProgress = -119,
        Interrupted = -120,
        AccessDenied = -121,
        GracefulShutdown = -122,
        ConnectionAborted = -123,
        ConnectionReset = -124,
        ConnectionRefused = -125,
        NotConnected = -126,
        InvalidSocket = -127,
    };

    // One scatter/gather element, laid out as the system's own.
    struct IoVector {
        void* base;
        std::size_t length;
    };

    // The record that the handles of one socket share.
    class Data {
    public:
        Data(int descriptor, Protocol protocol);
        virtual ~Data();
        Data(Data const&) = delete;
        Data& operator=(Data const&) = delete;

        // Waits for the events on the descriptor or a cancellation. Answers the
        // requested events that became ready; 0 on a time-out or a cancellation;
        // a negative code when the wait itself failed. A descriptor that reports
        // only an error or a hang-up counts as ready, so the transfer that
        // follows reports the condition instead of its caller waiting again.
        int Poll(millisecs timeout, short events);

        // The first step of a transfer, which is tried before anything waits:
        // the events to go on with, or what Poll answers when the transfer
        // must wait first. It must when a cancellation was posted before the
        // call, which then ends it as it ends a wait, or when the transfer
        // moves nothing, since a call of no bytes tells nothing of readiness.
        // In the header, as every transfer makes it.
        int Begin(millisecs timeout, short events, bool empty)
        {
            return empty || m_cancelsPending.load() > 0 ? Poll(timeout, events) : events;
        }

        // Records a system error number and answers its result code.
        int Record(int error);
        // The result code of a system error number.
        static int CodeOf(int error);

        Protocol const m_protocol;
        std::atomic<int> m_descriptor;
        std::atomic<int> m_resultCode{NoError};
        std::atomic<int> m_systemError{0};
        int m_cancelRead = -1;
        int m_cancelWrite = -1;
        // Cancellations posted and not yet taken by a wait.
        std::atomic<int> m_cancelsPending{0};
        // Set once the system refused to cut a send into datagrams (SendSegments).
        std::atomic<bool> m_segmentsRefused{false};
        // The receive time-out last given to the system (0: none), so that
        // an awaited read sets it only when it changes.
        std::atomic<millisecs> m_receiveTimeout{0};
    };

    Socket() = default;
    explicit Socket(Protocol protocol);
    // Takes over an existing descriptor, with a record and cancellation of its own.
    Socket(int descriptor, Protocol protocol);
    Socket(Socket const&) = default;
    Socket& operator=(Socket const&) = default;
    virtual ~Socket() = default;

    // Both handles share one record (two empty handles are equal).
    bool operator==(Socket const& other) const { return m_data == other.m_data; }
    bool IsUnique() const { return m_data && m_data.use_count() == 1; }
    bool IsValid() const { return m_data && m_data->m_descriptor.load() >= 0; }
    int GetErrorCode() const { return m_data ? m_data->m_resultCode.load() : InvalidSocket; }
    // The system's error number behind the code, for the numbers the code
    // table folds into UnknownError; 0 for an empty handle.
    int GetSystemError() const { return m_data ? m_data->m_systemError.load() : 0; }
    qor::string<char> GetErrorString() const;
    int GetDescriptor() const;
    Protocol GetProtocol() const;

    // Gives this handle a new record and socket; other handles keep the old one.
    bool Open(Protocol protocol);
    // Closes the socket for every handle of the record.
    void Close();

    bool Bind(Address const& address);
    bool Bind(HostPort port) { return Bind(Address(HostIp(0), port)); }
    bool Bind() { return Bind(Address()); }
    // The backlog given to the system is at most 128.
    bool Listen(unsigned int backlog);
    Socket Accept(Address& from, millisecs timeout);
    bool Connect(Address const& address, millisecs timeout);

    // Byte count, 0 on a time-out or a cancellation, or a negative code. On
    // TCP the time-out bounds the whole send: a short count answers what went
    // before it ran out or the send was cancelled.
    int Send(void const* data, std::size_t length, millisecs timeout);
    int SendTo(void const* data, std::size_t length, Address const& to, millisecs timeout);
    // On TCP the time-out bounds the whole receive: a short count answers what
    // arrived before it ran out or the receive was cancelled.
    int Receive(void* buffer, std::size_t size, millisecs timeout);
    // What one read brings, up to size, after a wait: for a caller that
    // expects to wait (an answer just asked for, a receiver between
    // messages), whom a read tried first would cost a call more. Byte count,
    // 0 on a time-out or a cancellation, or a negative code (GracefulShutdown
    // once the peer closed).
    int ReceiveSome(void* buffer, std::size_t size, millisecs timeout);
    // As ReceiveSome, for an answer that comes at once, with the wait inside
    // the read itself (the socket's receive time-out), as a blocking socket
    // waits: one call, no poll. A cancellation posted before the call ends it
    // as it ends a wait; one posted while the read waits does not cut it
    // short, so only the time-out or EndReceives ends it early.
    int ReceiveAwaited(void* buffer, std::size_t size, millisecs timeout);
    int ReceiveFrom(void* buffer, std::size_t size, Address& from, millisecs timeout);

    bool Wait(WaitCondition condition, millisecs timeout);
    // Without waiting: whether a receive on the connected socket would return
    // at once, with bytes, the peer's close or an error. Half the cost of a
    // wait of no time, which also watches for a cancellation.
    bool HasInput() const;
    // Wakes every wait in progress on the record, or the next one when none is.
    bool Cancel();
    // Ends every receive of a TCP connection for good, awaited ones too: a
    // cancellation, and the system's read side shut down, which the peer
    // does not see; sends go on. A receive under way answers as cancelled;
    // later ones find the stream at its end. On another socket, Cancel.
    bool EndReceives();
    bool SetBlocking(bool blocking);
    bool IsBlocking();

    bool SetAddressReuse(bool on);
    bool IsAddressReuse();
    bool SetBroadcast(bool on);
    bool IsBroadcast();
    bool SetKeepalive(bool on);
    bool IsKeepalive();
    bool SetSendBufferCapacity(std::size_t bytes);
    std::size_t GetSendBufferCapacity();
    bool SetReceiveBufferCapacity(std::size_t bytes);
    std::size_t GetReceiveBufferCapacity();
    bool SetMulticastTtl(std::size_t ttl);
    std::size_t GetMulticastTtl();
    bool SetMulticastLoopback(bool on);
    bool IsMulticastLoopback();
    // Off: a socket bound to a port hears only the groups it joined itself,
    // not those that other sockets of the host joined on that port.
    bool SetMulticastAll(bool on);
    bool IsMulticastAll();
    // A classic socket filter that the system runs on each datagram before
    // it is queued, so that a datagram it refuses wakes no reader; an empty
    // program removes the one attached, if any.
    bool SetReceiveFilter(sock_filter const* program, std::size_t instructions);

    bool JoinMulticastGroup(HostIp group, HostIp interface);
    bool LeaveMulticastGroup(HostIp group, HostIp interface);
    // On the interface of the socket's own bound address.
    bool JoinMulticastGroup(HostIp group);
    bool LeaveMulticastGroup(HostIp group);

    Address GetAddress() const;
    Address GetPeerAddress() const;
    int GetPendingErrorCode() const;
    std::size_t GetPendingReadLength() const;

    // Vectored transfers, 1,024 entries per system call. A send finishes every
    // block it started, so a stream never carries a hole; the time-out bounds
    // the whole transfer, and a short count answers what moved before it ran
    // out or the transfer was cancelled.
    int SendVector(IoVector const* vector, std::size_t count, millisecs timeout);
    int ReceiveVector(IoVector* vector, std::size_t count, millisecs timeout);
    // The batch's datagrams in queue order, 1,024 a system call; a full send
    // buffer is waited for within the time-out, which bounds the whole batch.
    // A datagram that fails is passed over and the others still go. Answers
    // how many left whole, or the code of the last failure when one failed;
    // those that did not leave clear their holders' flags. Empties the batch.
    int SendBatch(DatagramBatch& batch, millisecs timeout);
    // `count` datagrams of `size` bytes each, laid end to end in data, to one
    // address in their order. The system cuts them from one buffer, so that
    // they reach the receiver's queue together and wake its reader once;
    // where it cannot, they go as a batch, one system call for all, each
    // datagram a call of its own inside it. The time-out bounds the whole
    // send. Answers how many left, or the code of the failure when one failed.
    int SendSegments(void const* data, std::size_t size, std::size_t count, Address const& to, millisecs timeout);
    // Up to `count` datagrams (at most 64) in one system call: the first
    // waited for within the time-out, the others those already queued. Each
    // goes into `size` bytes of its own, laid end to end in buffer, cut to
    // them; lengths and from get how many bytes of each came and its sender.
    // For a reader of bursts, whom a call a datagram would cost as many
    // calls. Answers how many came, 0 on a time-out or a cancellation, or a
    // negative code.
    int ReceiveDatagrams(void* buffer, std::size_t size, std::size_t count, std::size_t* lengths, Address* from,
                         millisecs timeout);

private:
    // The record of an open socket; otherwise logs "Uninitialized socket" in the
    // context and answers null. The test is in the header, as every call makes it.
    Data* Require(Os::Log::Context const& context) const
    {
        Data* const d = m_data.get();
        return d && d->m_descriptor.load() >= 0 ? d : Uninitialized(context);
    }
    Data* Uninitialized(Os::Log::Context const& context) const;

    std::shared_ptr<Data> m_data;
};

// "UDP socket descriptor 12", or "Invalid socket" when not open.
qor::text_base<char>& operator<<(qor::text_base<char>& text, Socket const& socket);

} // namespace Net
