/*
 * Estimates the network time by asking one elected node, the server, and storing the difference
 * from the local clock as an offset. Initialize takes the message type, group and node events,
 * then Synchronize sends a burst of requests whose replies reach HandleSyncReply on another thread
 * while it pauses. That method picks the server by lowest guid and computes the offset; a node
 * that hears no reply names itself. Afterwards Expiry repeats the request, and HandleSync answers
 * while this node is the server. Server and offset change under m_lock, which is never held while
 * sending or emitting.
 */
#include "zubclock/zubclock_clock.h"

#include "zubclock/zubclock_log.h"

#include "zubnet/framework/zubnet.h"
#include "zubnet/udpstream/zubnet_udpstream.h"

#include "system/net/stream.h"
#include "system/os/ospseudoblock.h"

#include <QMetaType>

#include <algorithm>

namespace ZubClock {

namespace {

// A server time just below the 32-bit wrap and the next one just past it:
// time-keeping code that compares stamps plainly must hear of it.
bool AcrossWrap(std::uint32_t a, std::uint32_t b)
{
    // Each band is 65536 ms wide, about 65 s on either side of the wrap. 0xFFFFFF00 followed by
    // 0x00000100 counts, in either order; 0xFFFE0000 followed by 5 does not, as the first lies
    // below the high band.
    auto const high = [](std::uint32_t t) { return t > 0xFFFEFFFFu; };
    auto const low = [](std::uint32_t t) { return t <= 0xFFFFu; };
    return (high(a) && low(b)) || (low(a) && high(b));
}

// Logged by name; the string lives to the end of the log statement.
struct Name {
    explicit Name(Gut::Guid const& guid) : text(guid.GetTextName(false)) {}
    qor::string<char> text;
};

qor::text_base<char>& operator<<(qor::text_base<char>& out, Name const& name)
{
    return out << name.text.c_str();
}

} // namespace

Clock::Clock(ZubNet::Framework& framework, QObject* parent) : Clock(framework, Seams{}, parent) {}

// A null timers pointer selects the shared timer manager. The local clock is kept by reference, so
// it must outlive this object, and m_lastServerTime must stay declared after m_localClock because
// its initialiser reads that clock.
Clock::Clock(ZubNet::Framework& framework, Seams const& seams, QObject* parent)
    : QObject(parent), ZubNet::Timer(seams.timers ? *seams.timers : ZubNet::TimerManager::Get()),
      m_framework(framework), m_self(seams.self), m_localClock(*seams.localClock), m_pause(seams.pause),
      m_lastServerTime(m_localClock.Stamp())
{
    // Qt needs the type registered to carry it through a queued connection, which a receiver
    // living in another thread gets, since timeWarped is emitted on the thread that handles the
    // reply.
    qRegisterMetaType<Os::TimeMs>("Os::TimeMs");
    // Made before the clock is, its log contexts outlive the process's
    // clock, which still logs as it stops at exit.
    SyncLogContext();
    SyncReplyLogContext();
}

Clock::~Clock()
{
    Finalize();
    // Finalize returns at once when the clock is not running, so the timer is stopped here
    // whatever the state was.
    Stop();
}

void Clock::PseudoBlockPause(unsigned int ms)
{
    Os::PseudoBlockEvent never;
    never.Wait(ms);
}

Gut::Guid const& Clock::Self() const
{
    return m_self.IsValid() ? m_self : ZubNet::GetGuid();
}

bool Clock::Initialize()
{
    Os::Key const lifecycle(m_lifecycle);
    // A nested call from inside the first requests' pauses also ends here with true, as the flag
    // is set before they start.
    if (m_initialised.load())
        return true;
    OS_LOG(ClockLogContext(), Os::Log::Information, "Starting ZubClock");
    // Without a session there is no group to join: base + 10 of port 0 is no
    // multicast address.
    if (m_framework.GetPort() == 0) {
        OS_LOG(ClockLogContext(), Os::Log::Error, "ZubNet is not started, ZubClock cannot start");
        return false;
    }
    if (!m_framework.GetServer().Register(Message::Type, *this)) {
        OS_LOG(ClockLogContext(), Os::Log::Error, "Another handler holds the clock's messages");
        return false;
    }
    Net::HostIp const group = m_framework.GetMulticastBase() + GroupOffset;
    if (!m_framework.GetUdpListener().JoinGroup(group)) {
        // Gives the message type back, so that a failed start leaves nothing taken and a later
        // call can try again.
        m_framework.GetServer().Unregister(Message::Type);
        return false;
    }
    // Must precede Synchronize, since SendSync addresses its datagrams to m_group, and Finalize
    // leaves the group found there.
    m_group.store(group);
    m_framework.GetAttributesManager().Register(*this, NodeDownEvent);
    // Marked first: the pauses of the first requests run the application's
    // messages on this thread, and one of them may stop the clock again.
    m_initialised.store(true);
    Synchronize();
    // Read again because a Finalize nested in one of the pauses clears it. A Finalize on another
    // thread waits at m_lifecycle until this call has returned.
    return m_initialised.load();
}

void Clock::Finalize()
{
    Os::Key const lifecycle(m_lifecycle);
    // The exchange lets one call through per start; a repeated stop changes nothing.
    if (!m_initialised.exchange(false))
        return;
    OS_LOG(ClockLogContext(), Os::Log::Information, "Stopping ZubClock");
    // Deafened first, waiting for a reply or node event being handled: it
    // would set a server and offset again.
    m_framework.GetServer().Unregister(Message::Type);
    m_framework.GetAttributesManager().Unregister(*this);
    Stop();
    {
        // Taken only after the handlers are unregistered: those calls wait for a running handler,
        // which may itself need m_lock, so holding it across them would deadlock.
        qor::checked_lock const hold(m_lock);
        m_server.SetInvalid();
        m_offset.store(0, std::memory_order_release);
    }
    // One step reads the joined group and makes GetGroup report 0.
    m_framework.GetUdpListener().LeaveGroup(m_group.exchange(0));
}

bool Clock::IsServer() const
{
    // While Synchronize is still looking for a server m_server is invalid, so this gives false and
    // the node answers no requests yet.
    qor::checked_lock const hold(m_lock);
    return m_server.IsValid() && m_server == Self();
}

Gut::Guid Clock::GetServer() const
{
    qor::checked_lock const hold(m_lock);
    return m_server;
}

void Clock::Synchronize()
{
    Stop();
    {
        qor::checked_lock const hold(m_lock);
        m_server.SetInvalid();
        m_offset.store(0, std::memory_order_release);
    }
    // Ten requests 25 ms apart make the 250 ms. Replies are handled during the pauses, and several
    // requests give a lower guid more than one chance to be heard. The flag is tested each round
    // so that a stop inside a pause ends the burst.
    for (unsigned int i = 0; i < SyncCount && m_initialised.load(); ++i) {
        SendSync();
        m_pause(SyncSpacing);
    }
    // A stop during the last pause has already cleared the state; going on would name a server and
    // start the timer on a stopped clock.
    if (!m_initialised.load())
        return;
    Gut::Guid server;
    {
        qor::checked_lock const hold(m_lock);
        // Test and claim share one hold of the lock, so a reply arriving at the last moment is not
        // overwritten. A node that claims the role here has offset 0: its local clock becomes the
        // network time.
        if (!m_server.IsValid())
            m_server = Self();
        server = m_server;
    }
    if (server == Self())
        OS_LOG(ClockLogContext(), Os::Log::Information, "No clock server discovered, becoming server");
    else
        OS_LOG(ClockLogContext(), Os::Log::Information, "Clock server discovered: " << Name(server));
    // A server keeps asking too. That is how it finds a second server with a lower guid, whose
    // reply makes it a client.
    Start(SyncPeriod);
}

void Clock::SendSync() const
{
    // The stamp is the plain local clock, without the offset, so the trip measured from it stays
    // right if the offset changes meanwhile. Nothing is remembered about a request: the reply
    // brings the stamp back, and a lost one is made up for by the next.
    auto const bytes = Message::EncodeSync(Self(), m_localClock.Stamp());
    ZubNet::UdpStream stream(m_framework);
    stream.BeginMessage();
    stream.write(bytes.data(), static_cast<unsigned int>(bytes.size()));
    stream.SetAddress(Net::Address(m_group.load(), m_framework.GetPort()));
    stream.Send();
}

void Clock::SendSyncReply(Gut::Guid const& requester, Os::TimeMs const& syncTime) const
{
    // The requester's stamp goes back unchanged, as it means something only against that node's
    // clock. GetTime includes the offset, so a node that took over from another server goes on
    // handing out the same network time.
    auto const bytes = Message::EncodeSyncReply(Self(), syncTime, GetTime());
    ZubNet::UdpStream stream(m_framework);
    stream.BeginMessage();
    stream.write(bytes.data(), static_cast<unsigned int>(bytes.size()));
    stream.Send(requester);
}

unsigned int Clock::Expiry(Os::TimeMs now)
{
    SendSync();
    OS_LOG(ClockLogContext(), Os::Log::Debug, "Clock timer expired at " << Os::TimeVals(now) << ", sending Sync");
    return SyncPeriod;
}

bool Clock::HandleMessage(Net::Stream& stream, Gut::Guid const& sender)
{
    // Only what the longest command needs; a newer peer may append more.
    std::uint8_t body[Message::MaxBodySize];
    std::int32_t const left = stream.isize();
    // At most 9 bytes are taken: the command and two 4-byte times. A zero or negative count
    // becomes 0, which decodes as a message without a command.
    std::size_t const size = left > 0 ? std::min<std::size_t>(static_cast<std::size_t>(left), sizeof body) : 0;
    if (size > 0)
        stream.read(body, static_cast<unsigned int>(size));
    // After a failed read the size passed is 0, so the unfilled buffer is not decoded.
    Message::Result const result = Message::DecodeBody(sender, body, stream.igood() ? size : 0);
    if (result.message)
        return result.message->command == Message::CommandSync ? HandleSync(*result.message)
                                                               : HandleSyncReply(*result.message);
    switch (result.error) {
    case Message::Error::BadCommand:
        OS_LOG(ClockLogContext(), Os::Log::Error, "Invalid command " << static_cast<char>(result.command));
        // An unknown command is logged but still reported as handled, unlike a malformed or empty
        // message.
        return true;
    case Message::Error::Malformed:
        if (result.command == Message::CommandSync)
            OS_LOG(SyncLogContext(), Os::Log::Error, "Malformed Sync from " << Name(sender));
        else
            OS_LOG(SyncReplyLogContext(), Os::Log::Error, "Malformed SyncReply from " << Name(sender));
        return false;
    default:
        OS_LOG(ClockLogContext(), Os::Log::Error, "Message without a command from " << Name(sender));
        return false;
    }
}

bool Clock::HandleSync(Message::Decoded const& request)
{
    // The server's own periodic requests loop back to it over multicast.
    if (request.sender == Self() || !IsServer())
        return true;
    OS_LOG(SyncLogContext(), Os::Log::Debug,
           "Received Sync from " << Name(request.sender) << ": SyncTime=" << Os::TimeVals(request.syncTime)
                                 << ", Offset=" << GetOffset());
    SendSyncReply(request.sender, request.syncTime);
    return true;
}

bool Clock::HandleSyncReply(Message::Decoded const& reply)
{
    bool warped = false;
    bool wrapped = false;
    Os::TimeMs warpTime;
    {
        qor::checked_lock const hold(m_lock);
        bool warpTest = true;
        // A reply from the current server goes straight to the offset. Another sender is accepted
        // only if no server is known or its guid is lower, which also makes a node that serves
        // itself step down.
        if (reply.sender != m_server) {
            if (m_server.IsValid() && reply.sender >= m_server) {
                OS_LOG(SyncReplyLogContext(), Os::Log::Information,
                       "Ignoring duplicate clock server " << Name(reply.sender) << ". Mine is " << Name(m_server));
                return true;
            }
            if (m_server.IsValid())
                OS_LOG(SyncReplyLogContext(), Os::Log::Information,
                       "Clock server changed from " << Name(m_server) << " to " << Name(reply.sender));
            else
                warpTest = false;
            m_server = reply.sender;
        }
        std::uint32_t const syncTime = reply.syncTime;
        std::uint32_t const serverTime = reply.serverTime;
        std::uint32_t const replyTime = m_localClock.Stamp();
        std::uint32_t const oldOffset = m_offset.load(std::memory_order_relaxed);
        std::uint32_t const clientTime = replyTime - oldOffset;
        // Half the round trip, rounded up, is taken as the way back. With offset 0, a request at
        // 1000, its reply at 1009 and server time 5004, localTrip is 5 and the offset becomes 1009
        // - 5004 - 5 = -4000 modulo 2^32. The network time is then 5009, the server's time plus 5.
        std::uint32_t const localTrip = (replyTime - syncTime + 1) / 2;
        std::uint32_t const netTrip = clientTime - serverTime;
        std::uint32_t offset = oldOffset;
        if (netTrip != localTrip) {
            offset = replyTime - serverTime - localTrip;
            m_offset.store(offset, std::memory_order_release);
        }
        // Read as signed, the difference holds across the wrap: from 10 to 4294967290 is -16. A
        // growing offset sets the network time back, so +30 takes 30 ms off it. A change of -26
        // counts as a warp, -25 does not.
        std::int32_t const change = static_cast<std::int32_t>(offset - oldOffset);
        if (warpTest && (change >= WarpUp || change <= WarpDown)) {
            warped = true;
            OS_LOG(SyncReplyLogContext(), Os::Log::Warning,
                   "Time warp detected in reply from "
                       << Name(reply.sender) << ": ServerTime=" << Os::TimeVals(serverTime)
                       << ", ClientTime=" << Os::TimeVals(clientTime) << ", SyncTime=" << Os::TimeVals(syncTime)
                       << ", ReplyTime=" << Os::TimeVals(replyTime) << ", NetTripTime=" << netTrip
                       << ", LocalTripTime=" << localTrip << ", OldOffset=" << oldOffset << ", NewOffset=" << offset
                       << ", LastServerTime=" << Os::TimeVals(m_lastServerTime));
        }
        if (AcrossWrap(m_lastServerTime, serverTime)) {
            wrapped = true;
            OS_LOG(SyncReplyLogContext(), Os::Log::Warning,
                   "Time wrapped due to overflow, in "
                       << Name(reply.sender) << ": LastServerTime=" << Os::TimeVals(m_lastServerTime)
                       << ", ServerTime=" << Os::TimeVals(serverTime) << ", ClientTime=" << Os::TimeVals(clientTime)
                       << ", SyncTime=" << Os::TimeVals(syncTime) << ", ReplyTime=" << Os::TimeVals(replyTime)
                       << ", NetTripTime=" << netTrip << ", LocalTripTime=" << localTrip << ", NewOffset=" << offset);
        }
        OS_LOG(SyncReplyLogContext(), Os::Log::Debug,
               "Received SyncReply from "
                   << Name(reply.sender) << ": ServerTime=" << Os::TimeVals(serverTime)
                   << ", ClientTime=" << Os::TimeVals(clientTime) << ", SyncTime=" << Os::TimeVals(syncTime)
                   << ", ReplyTime=" << Os::TimeVals(replyTime) << ", NetTripTime=" << netTrip << ", LocalTripTime="
                   << localTrip << ", Offset=" << offset << ", LastServerTime=" << Os::TimeVals(m_lastServerTime));
        // Updated last, because the wrap test and the log lines above need the previous value.
        m_lastServerTime = serverTime;
        // Fixed under the lock, since another reply may change m_offset before the signal is
        // emitted. A reply that both warps and wraps emits twice.
        warpTime = replyTime - offset;
    }
    // Outside the lock: receivers connected directly may read the clock.
    if (warped)
        emit timeWarped(warpTime);
    if (wrapped)
        emit timeWarped(GetTime());
    return true;
}

void Clock::HandleEvent(unsigned int event, ZubNet::Node::Attributes const& before, ZubNet::Node::Attributes const&)
{
    if (!(event & NodeDownEvent))
        return;
    Gut::Guid const& down = before.GetGuid();
    Gut::Guid const& self = Self();
    {
        qor::checked_lock const hold(m_lock);
        // The offset stays as it is on a takeover. If nodes with guids 3 and 5 both take over, 5
        // follows 3 once 3 answers its next request, while 3 ignores the reply of 5.
        if (!m_server.IsValid() || down != m_server || down == self)
            return;
        m_server = self;
    }
    OS_LOG(ClockLogContext(), Os::Log::Information,
           "Clock server " << Name(down) << " is down, switching to " << Name(self));
}

Clock& Get()
{
    // Built once even if several threads come first together. It is not started by this:
    // Initialize remains the caller's to call.
    static Clock clock(*ZubNet::Get());
    return clock;
}

} // namespace ZubClock
