#pragma once

#include "system/ids/gutdeviceid.h"
#include "system/net/address.h"
#include "system/net/socket.h"
#include "system/net/tcpstream.h"
#include "system/os/oslog.h"
#include "system/os/osrwlock.h"
#include "system/os/osthread.h"
#include "zubnet/node/zubnet_node_attrsmgr.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <vector>

namespace ZubNet {

class Framework;

// "ZubNet.TcpStream".
Os::Log::Context const& TcpStreamLogContext();

// A LAN message stream over TCP: each message goes out and comes in behind
// a 32-bit big-endian length that counts the bytes after it. A sender's
// stream borrows its connection from the framework's TCP stream manager; a
// receiver's reads the accepted socket it was given, and an answer written
// into it goes back over that connection.
class TcpStream : public Net::TcpStream {
public:
    class Manager;
    // A socket's error, kept once the socket is gone.
    struct Failure {
        int code;
        qor::string<char> text;
    };

    // No message is longer: a peer's length above it is refused before
    // anything is allocated, and a longer message is never sent.
    static constexpr std::uint32_t MaxMessageLength = 64u << 20;
    // What a connection may hold before its sender is validated: the node
    // attributes announcement that validates it is far smaller, and a
    // stranger must not make a receiver hold megabytes.
    static constexpr std::uint32_t UnvalidatedMessageLength = 64u << 10;

    // On the framework of the process.
    TcpStream();
    explicit TcpStream(Framework const& framework);
    // A connection left with bytes read past the last message is closed:
    // whoever is lent it next would lose them.
    ~TcpStream() override;
    TcpStream(TcpStream const&) = delete;
    TcpStream& operator=(TcpStream const&) = delete;

    // Drops what was read ahead on the previous socket (closing it, as the
    // destructor does).
    void SetSocket(Net::Socket const& socket) override;

    // Empties the output and writes the length's place.
    void BeginMessage() override;
    // Fills in the length once anything follows it.
    void EndMessage() override;

    // Another address than the present one lets go of the connection (which
    // stays with its other holders) and forgets the node addressed.
    void SetAddress(Net::Address const& address) override;
    // The node's TCP address as its announcements made it known, for a node
    // of this software version, and the node as the peer; otherwise the
    // address and the peer stay as they were, and the line says so.
    void SetAddress(Gut::Guid const& guid);

    // Sends the output to the stream's address, over the connection the
    // stream holds or one the manager lends it. A send that fails lets go of
    // the connection, which is then out of step with its framing; a reset by
    // the peer, or a broken pipe after its close, is answered by one more
    // attempt on a fresh connection. A message that is not good or too long
    // is refused without a connection being touched.
    bool Send() override;
    bool Send(Gut::Guid const& guid);
    // One length-prefixed message into the input; the argument is not used.
    // A length of 0 leaves the input at its end. A length above the receive
    // limit, or a message that does not arrive whole, fails the input and
    // closes the connection, whose framing is lost. A message's length and
    // body come in one read when they are there, after a wait, since an
    // answer or a receiver's next message seldom is yet; bytes read past the
    // message stay for the next call, which reads no further while they hold
    // a whole one.
    bool Receive(unsigned int n) override;
    using Net::TcpStream::Receive;
    // The longest message Receive takes, MaxMessageLength unless lowered.
    std::uint32_t GetReceiveLimit() const { return m_receiveLimit; }
    void SetReceiveLimit(std::uint32_t length) { m_receiveLimit = std::min(length, MaxMessageLength); }

    // The last error of the stream's connection: once a failed send let go
    // of it, or no connection could be made, the code and text of that
    // failure, not those of the empty handle left.
    int GetErrorCode() const;
    qor::string<char> GetErrorString() const;

    // The node last addressed; invalid until one is.
    Gut::Guid const& GetGuid() const { return m_guid; }
    bool IsCloseOnReceiveTimeout() const { return m_closeOnReceiveTimeout; }
    // A stream waiting for an answer closes on a time-out, so that a late
    // answer is never taken for the next one; a receiver waits on instead.
    void SetCloseOnReceiveTimeout(bool close) { m_closeOnReceiveTimeout = close; }
    Framework const& GetFramework() const { return m_framework; }

private:
    // Lets go of a connection that failed a send, and has the manager forget it.
    void LetGo();
    // Empties the handle, closing a connection left with bytes read ahead.
    void ReleaseSocket();
    static bool IsPeerGone(Net::Socket const& socket);

    Framework const& m_framework;
    Gut::Guid m_guid;
    // What the connection let go of last, or the connect that made none,
    // failed with.
    std::optional<Failure> m_failure;
    bool m_closeOnReceiveTimeout = true;
    std::uint32_t m_receiveLimit = MaxMessageLength;
    // Bytes read past the last message, the start of the next. Read through
    // the thread's own buffer, so that a stream allocates only when a read
    // brought more than one message.
    std::vector<std::uint8_t> m_surplus;
};

// The framework's cache of connected sockets, a few per peer address, each
// lent to one stream at a time: a stream that finds them all in use makes
// another, kept for the next senders, and beyond MaxConnections a private
// one, closed when the stream lets go. Concurrent senders so reuse their
// connections instead of connecting (and the peer starting a receiver) for
// every message. A thread is lent first an idle connection it was lent
// before, so that concurrent senders keep to their own.
//
// No connect happens under the cache's lock, so a peer that does not answer
// delays only the senders that wait for it. A node that goes down or moves
// its TCP address loses its cached connections.
class TcpStream::Manager : public Node::EventHandler {
public:
    // Connections kept per peer address.
    static constexpr std::size_t MaxConnections = 4;

    explicit Manager(Framework& framework);
    // Leaves the node events before its cache goes: a delivery on the
    // receive thread would find it gone.
    ~Manager() override;
    Manager(Manager const&) = delete;
    Manager& operator=(Manager const&) = delete;

    // Empties the cache and hears of nodes going down or moving. True.
    bool Initialize();
    void Shutdown();

    // Forgets the connection to the previous record's TCP address; the
    // registration's mask limits the events to those two.
    void HandleEvent(unsigned int events, Node::Attributes const& previous, Node::Attributes const& current) override;

    // A connected socket to the address, or an invalid one when no
    // connection could be made within the time-out. An idle cached
    // connection that failed before, or that the peer closed or left
    // unread bytes on, is closed and made afresh. Without a connection the
    // failure's error goes into `failure` where one is given.
    Net::Socket GetSocket(Net::Address const& address, millisecs timeout,
                          std::optional<Failure>* failure = nullptr) const;
    // Forgets the cached connections to a node's address (the node went, or
    // moved); a stream that holds one keeps it until it lets go.
    void RemoveSocket(Net::Address const& address, Gut::Guid const& node);
    // Forgets this socket among the cached connections to the address.
    void DropSocket(Net::Address const& address, Net::Socket const& socket) const;

    Framework& GetFramework() const { return m_framework; }

private:
    // A cached connection and the thread it was lent to last.
    struct Entry {
        Net::Socket socket;
        Os::ThreadId holder;
    };

    // An idle connection to the address that the calling thread was lent
    // last, or an empty handle.
    Net::Socket LendAgain(Net::Address const& address) const;
    static Net::Socket Failed(Net::Socket const& socket, std::optional<Failure>* failure);

    Framework& m_framework;
    // Shared while a thread looks for a connection it was lent last: only
    // that thread takes it, so senders lend themselves theirs without waiting
    // for each other. Held alone to lend any other, add, or forget.
    mutable Os::RwLock m_lock{std::numeric_limits<unsigned int>::max()};
    mutable std::map<Net::Address, std::vector<Entry>> m_cache;
};

} // namespace ZubNet
