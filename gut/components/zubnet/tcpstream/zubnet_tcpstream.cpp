#include "zubnet/tcpstream/zubnet_tcpstream.h"

#include "system/os/osdeadline.h"
#include "system/qorlib/byte_order.h"
#include "zubnet/framework/zubnet.h"

#include <cerrno>
#include <memory>

namespace ZubNet {

namespace {
constexpr unsigned int LengthSize = 4;
constexpr millisecs DefaultTimeout = 1000;
// What one read takes: a length and a body of a few frames, as most
// messages and answers are, or the start of a longer one.
constexpr std::size_t ReadAhead = 8192;

// The read of each thread's streams: what stays past a message is copied
// out into its stream, so one buffer serves them all.
std::uint8_t* ThreadReadBuffer()
{
    thread_local std::unique_ptr<std::uint8_t[]> const buffer(new std::uint8_t[ReadAhead]);
    return buffer.get();
}

// An idle connection is fit to lend when nothing failed on it and nothing
// waits to be read: readable means the peer closed it or left bytes that
// nobody asked for, which the next answer awaited would be taken for.
bool IsFitToLend(Net::Socket const& socket)
{
    return socket.GetErrorCode() == Net::Socket::NoError && !socket.HasInput();
}
} // namespace

Os::Log::Context const& TcpStreamLogContext()
{
    static Os::Log::Context const context("TcpStream", ZubNetLogContext(), Os::Log::AllButDebug);
    return context;
}

// ---------------------------------------------------------------- TcpStream

TcpStream::TcpStream() : TcpStream(*Get()) {}

TcpStream::TcpStream(Framework const& framework) : m_framework(framework)
{
    SetTimeout(DefaultTimeout);
}

TcpStream::~TcpStream()
{
    ReleaseSocket();
}

void TcpStream::SetSocket(Net::Socket const& socket)
{
    if (!(socket == m_socket))
        ReleaseSocket();
    Net::TcpStream::SetSocket(socket);
}

void TcpStream::ReleaseSocket()
{
    // The peer sent more than was asked: the next holder would take those
    // bytes' loss for a framing of its own.
    if (!m_surplus.empty() && m_socket.IsValid())
        m_socket.Close();
    m_surplus.clear();
    m_socket = Net::Socket();
}

void TcpStream::BeginMessage()
{
    oflush();
    std::uint8_t const placeholder[LengthSize] = {};
    write(placeholder, LengthSize);
}

void TcpStream::EndMessage()
{
    std::uint32_t const size = static_cast<std::uint32_t>(osize());
    if (size <= LengthSize)
        return;
    std::uint8_t bytes[LengthSize];
    qor::put_be32(bytes, 0, size - LengthSize);
    m_output.Write(0, bytes, LengthSize);
}

void TcpStream::SetAddress(Net::Address const& address)
{
    if (address == m_address)
        return;
    m_address = address;
    ReleaseSocket();
    m_guid = Gut::Guid();
}

void TcpStream::SetAddress(Gut::Guid const& guid)
{
    Node::Attributes const attrs = m_framework.GetAttributesManager().GetAttributes(guid, true);
    Net::Address const address = attrs.GetTcpAddress();
    if (!attrs.GetGuid().IsValid() || !address.IsValid()) {
        OS_LOG(TcpStreamLogContext(), Os::Log::Information, "No valid address for " << guid.GetTextName(true).c_str());
        return;
    }
    SetAddress(address);
    m_guid = guid;
}

bool TcpStream::Send(Gut::Guid const& guid)
{
    SetAddress(guid);
    return Send();
}

void TcpStream::LetGo()
{
    // An empty handle has no error of its own: the connect's failure stays.
    if (!(m_socket == Net::Socket()))
        m_failure = Failure{m_socket.GetErrorCode(), m_socket.GetErrorString()};
    if (m_socket.IsValid())
        m_framework.GetTcpStreamManager().DropSocket(m_address, m_socket);
    m_surplus.clear();
    m_socket = Net::Socket();
}

bool TcpStream::IsPeerGone(Net::Socket const& socket)
{
    // A peer that closed gracefully answers the data after its close with a
    // reset, which the system reports on the next send as a broken pipe.
    return socket.GetErrorCode() == Net::Socket::ConnectionReset || socket.GetSystemError() == EPIPE;
}

int TcpStream::GetErrorCode() const
{
    return m_failure && m_socket == Net::Socket() ? m_failure->code : m_socket.GetErrorCode();
}

qor::string<char> TcpStream::GetErrorString() const
{
    return m_failure && m_socket == Net::Socket() ? m_failure->text : m_socket.GetErrorString();
}

bool TcpStream::Send()
{
    Os::Log::Context const& context = TcpStreamLogContext();
    if (!ogood()) {
        OS_LOG(context, Os::Log::Information, "Stream error");
        return false;
    }
    std::uint32_t const size = static_cast<std::uint32_t>(osize());
    if (size > LengthSize + MaxMessageLength) {
        OS_LOG(context, Os::Log::Information,
               "Message of " << size - LengthSize << " bytes exceeds the limit of " << MaxMessageLength);
        return false;
    }
    Manager const& manager = m_framework.GetTcpStreamManager();
    if (!m_socket.IsValid())
        m_socket = manager.GetSocket(m_address, m_timeout, &m_failure);
    if (Net::TcpStream::Send())
        return true;
    bool const gone = IsPeerGone(m_socket);
    LetGo();
    if (!gone)
        return false;
    setogood();
    m_socket = manager.GetSocket(m_address, m_timeout, &m_failure);
    if (Net::TcpStream::Send())
        return true;
    LetGo();
    return false;
}

bool TcpStream::Receive(unsigned int)
{
    Os::Log::Context const& context = TcpStreamLogContext();
    setigood();
    if (!m_socket.IsValid()) {
        OS_LOG(context, Os::Log::Information, "Invalid socket");
        setibad();
        return false;
    }
    std::uint8_t* const bytes = ThreadReadBuffer();
    std::size_t got = m_surplus.size();
    std::copy(m_surplus.begin(), m_surplus.end(), bytes);
    m_surplus.clear();
    millisecs wait = m_timeout;
    std::optional<Os::Deadline> deadline;
    while (got < LengthSize) {
        // The wait is the read's own: an answer awaited and a receiver's next
        // message both wake it, and a receiver is stopped by ending its reads.
        int const n = m_socket.ReceiveAwaited(bytes + got, ReadAhead - got, wait);
        if (n < 0) {
            OS_LOG(context, Os::Log::Information,
                   "Message size receive failure: " << m_socket.GetErrorString().c_str());
            setibad();
            return false;
        }
        if (n == 0) {
            setitimeout();
            OS_LOG(context, Os::Log::Debug,
                   "Receive timeout " << m_timeout << " from " << m_guid.GetTextName(true).c_str());
            if (m_closeOnReceiveTimeout)
                m_socket.Close();
            else // the length's first bytes, for the next call
                m_surplus.assign(bytes, bytes + got);
            return false;
        }
        got += static_cast<std::size_t>(n);
        // The rest of the length within what is left of the time.
        if (!deadline)
            deadline.emplace(m_timeout);
        wait = deadline->Remaining();
    }
    std::uint32_t const length = qor::get_be32({bytes, LengthSize}, 0);
    if (length > m_receiveLimit) {
        OS_LOG(context, Os::Log::Information,
               "Message length " << length << " exceeds the limit of " << m_receiveLimit);
        setibad();
        m_socket.Close();
        return false;
    }
    std::size_t const head = std::min<std::size_t>(length, got - LengthSize);
    std::size_t const used = LengthSize + head;
    m_surplus.assign(bytes + used, bytes + got);
    if (length == 0)
        return Net::TcpStream::Receive(0);
    if (m_socket.GetProtocol() != Net::Socket::Tcp) {
        OS_LOG(context, Os::Log::Information, "Invalid protocol");
        setibad();
        return false;
    }
    if (m_input.Receive(m_socket, length, m_timeout, bytes + LengthSize, static_cast<std::uint32_t>(head)))
        return true;
    setibad();
    m_socket.Close();
    return false;
}

// ---------------------------------------------------------------- Manager

TcpStream::Manager::Manager(Framework& framework) : m_framework(framework)
{
    TcpStreamLogContext();
}

TcpStream::Manager::~Manager()
{
    if (IsRegistered())
        m_framework.GetAttributesManager().Unregister(*this);
}

bool TcpStream::Manager::Initialize()
{
    OS_LOG(TcpStreamLogContext(), Os::Log::Debug, "Initializing ZubNet TCP stream manager");
    {
        Os::WriteKey hold(m_lock);
        m_cache.clear();
    }
    m_framework.GetAttributesManager().Register(*this, Node::NodeDown | Node::TcpAddressChanged);
    return true;
}

void TcpStream::Manager::Shutdown()
{
    OS_LOG(TcpStreamLogContext(), Os::Log::Debug, "Finalizing ZubNet TCP stream manager");
    // Outside the cache's lock: unregistering waits for an event being
    // delivered, which takes that lock.
    m_framework.GetAttributesManager().Unregister(*this);
    Os::WriteKey hold(m_lock);
    m_cache.clear();
}

void TcpStream::Manager::HandleEvent(unsigned int, Node::Attributes const& previous, Node::Attributes const&)
{
    RemoveSocket(previous.GetTcpAddress(), previous.GetGuid());
}

Net::Socket TcpStream::Manager::LendAgain(Net::Address const& address) const
{
    Os::ReadKey hold(m_lock);
    auto const found = m_cache.find(address);
    if (found != m_cache.end())
        for (Entry const& entry : found->second)
            if (entry.holder == Os::Thread::GetId() && entry.socket.IsUnique() && entry.socket.IsValid())
                return entry.socket;
    return Net::Socket();
}

Net::Socket TcpStream::Manager::GetSocket(Net::Address const& address, millisecs timeout,
                                          std::optional<Failure>* failure) const
{
    Os::Log::Context const& context = TcpStreamLogContext();
    Net::Socket socket;
    bool cached = false;
    for (;;) {
        // Only an idle entry is lent: one lent out belongs to its stream
        // until it lets go. Taking the handle makes it in use for the others
        // while it is looked at.
        Net::Socket idle = LendAgain(address);
        if (!idle.IsValid()) {
            Os::WriteKey hold(m_lock);
            std::vector<Entry>& entries = m_cache[address];
            std::erase_if(entries,
                          [](Entry const& entry) { return entry.socket.IsUnique() && !entry.socket.IsValid(); });
            for (Entry& entry : entries)
                if (entry.socket.IsUnique()) {
                    entry.holder = Os::Thread::GetId();
                    idle = entry.socket;
                    break;
                }
            if (!idle.IsValid()) {
                // The line a peer's operator knows for a sender that finds the
                // connection lent, whether or not the cache keeps the new one.
                if (!entries.empty())
                    OS_LOG(context, Os::Log::Information,
                           "Session to " << address << " in use, creating unmanaged socket");
                if (entries.size() < MaxConnections) {
                    // Held while it connects, so that a concurrent caller takes it for in use.
                    if (!socket.Open(Net::Socket::Tcp))
                        return Failed(socket, failure);
                    entries.push_back({socket, Os::Thread::GetId()});
                    cached = true;
                }
                break;
            }
        }
        // Outside the lock: the look is a system call, and every sender to
        // any peer would wait for it.
        if (IsFitToLend(idle))
            return idle;
        idle.Close();
    }
    if (!cached && !socket.Open(Net::Socket::Tcp))
        return Failed(socket, failure);
    if (socket.Connect(address, timeout))
        return socket;
    if (!cached) {
        OS_LOG(context, Os::Log::Information, "Cannot connect to " << address);
        return Failed(socket, failure);
    }
    OS_LOG(context, Os::Log::Information, "Cannot connect to " << address << ": " << socket.GetErrorString().c_str());
    // The next call tries again.
    DropSocket(address, socket);
    return Failed(socket, failure);
}

Net::Socket TcpStream::Manager::Failed(Net::Socket const& socket, std::optional<Failure>* failure)
{
    if (failure)
        *failure = Failure{socket.GetErrorCode(), socket.GetErrorString()};
    return Net::Socket();
}

void TcpStream::Manager::RemoveSocket(Net::Address const& address, Gut::Guid const& node)
{
    Os::WriteKey hold(m_lock);
    auto const found = m_cache.find(address);
    if (found == m_cache.end())
        return;
    OS_LOG(TcpStreamLogContext(), Os::Log::Debug, "Removing managed socket for " << node.GetTextName(true).c_str());
    m_cache.erase(found);
}

void TcpStream::Manager::DropSocket(Net::Address const& address, Net::Socket const& socket) const
{
    Os::WriteKey hold(m_lock);
    auto const found = m_cache.find(address);
    if (found != m_cache.end())
        std::erase_if(found->second, [&](Entry const& entry) { return entry.socket == socket; });
}

} // namespace ZubNet
