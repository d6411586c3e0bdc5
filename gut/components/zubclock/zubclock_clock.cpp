#include "zubclock/zubclock_clock.h"

#include "zubclock/zubclock_log.h"

#include "os/ospseudoblock.h"

#include <QMetaType>

namespace ZubClock {

namespace {

// A server time just below the 32-bit wrap and the next one just past it:
// time-keeping code that compares stamps plainly must hear of it.
bool AcrossWrap(std::uint32_t a, std::uint32_t b)
{
    auto const high = [](std::uint32_t t) { return t > 0xFFFEFFFFu; };
    auto const low = [](std::uint32_t t) { return t <= 0xFFFFu; };
    return (high(a) && low(b)) || (low(a) && high(b));
}

// Logged by name; the string lives to the end of the log statement.
struct Name {
    explicit Name(Gut::Guid const& guid) : text(guid.GetTextName(false)) {}
    qor::string<char> text;
};

qor::text_base<char>& operator<<(qor::text_base<char>& out, Name const& name) { return out << name.text.c_str(); }

} // namespace

Clock::Clock(Transport& transport, Gut::Guid const& self, QObject* parent, LocalClock localClock, Pause pause,
             ZubNet::TimerManager& timers)
    : QObject(parent), ZubNet::Timer(timers), m_transport(transport), m_self(self), m_localClock(localClock),
      m_pause(pause), m_lastServerTime(localClock())
{
    qRegisterMetaType<Os::TimeMs>("Os::TimeMs");
}

Clock::~Clock()
{
    Finalize();
}

void Clock::PseudoBlockPause(unsigned int ms)
{
    Os::PseudoBlockEvent never;
    never.Wait(ms);
}

bool Clock::Initialize()
{
    if (m_initialised.exchange(true))
        return true;
    OS_LOG(ClockLogContext(), Os::Log::Information, "Starting ZubClock");
    m_transport.SetReceiver([this](std::uint8_t const* data, std::size_t size) { HandleMessage(data, size); });
    Synchronize();
    return true;
}

void Clock::Finalize()
{
    if (!m_initialised.exchange(false))
        return;
    OS_LOG(ClockLogContext(), Os::Log::Information, "Stopping ZubClock");
    // Deafened first: a reply still arriving would set a server and offset again.
    m_transport.SetReceiver({});
    Stop();
    std::lock_guard<std::mutex> hold(m_lock);
    m_server.SetInvalid();
    m_offset.store(0, std::memory_order_release);
}

bool Clock::IsServer() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_server.IsValid() && m_server == m_self;
}

Gut::Guid Clock::GetServer() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_server;
}

void Clock::Synchronize()
{
    Stop();
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_server.SetInvalid();
        m_offset.store(0, std::memory_order_release);
    }
    for (unsigned int i = 0; i < SyncCount; ++i) {
        SendSync();
        m_pause(SyncSpacing);
    }
    Gut::Guid server;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_server.IsValid())
            m_server = m_self;
        server = m_server;
    }
    if (server == m_self)
        OS_LOG(ClockLogContext(), Os::Log::Information, "No clock server discovered, becoming server");
    else
        OS_LOG(ClockLogContext(), Os::Log::Information, "Clock server discovered: " << Name(server));
    Start(SyncPeriod);
}

void Clock::SendSync() const
{
    auto const bytes = Message::EncodeSync(m_self, m_localClock());
    m_transport.SendToGroup(bytes.data(), bytes.size());
}

void Clock::SendSyncReply(Gut::Guid const& requester, Os::TimeMs const& syncTime) const
{
    auto const bytes = Message::EncodeSyncReply(m_self, syncTime, GetTime());
    m_transport.SendTo(requester, bytes.data(), bytes.size());
}

unsigned int Clock::Expiry(Os::TimeMs now)
{
    SendSync();
    OS_LOG(ClockLogContext(), Os::Log::Debug, "Clock timer expired at " << Os::TimeVals(now) << ", sending Sync");
    return SyncPeriod;
}

bool Clock::HandleMessage(std::uint8_t const* data, std::size_t size)
{
    Message::Result const result = Message::Decode(data, size);
    if (result.message)
        return result.message->command == Message::CommandSync ? HandleSync(*result.message)
                                                               : HandleSyncReply(*result.message);
    switch (result.error) {
    case Message::Error::BadCommand:
        OS_LOG(ClockLogContext(), Os::Log::Error, "Invalid command " << static_cast<char>(result.command));
        return true;
    case Message::Error::Malformed:
        OS_LOG(result.command == Message::CommandSync ? SyncLogContext() : SyncReplyLogContext(), Os::Log::Error,
               (result.command == Message::CommandSync ? "Malformed Sync" : "Malformed SyncReply"));
        return false;
    default:
        OS_LOG(ClockLogContext(), Os::Log::Error, "Malformed message of " << size << " bytes");
        return false;
    }
}

bool Clock::HandleSync(Message::Decoded const& request)
{
    // The server's own periodic requests loop back to it over multicast.
    if (request.sender == m_self || !IsServer())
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
        std::lock_guard<std::mutex> hold(m_lock);
        bool warpTest = true;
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
        std::uint32_t const replyTime = m_localClock();
        std::uint32_t const oldOffset = m_offset.load(std::memory_order_relaxed);
        std::uint32_t const clientTime = replyTime - oldOffset;
        std::uint32_t const localTrip = (replyTime - syncTime + 1) / 2;
        std::uint32_t const netTrip = clientTime - serverTime;
        std::uint32_t offset = oldOffset;
        if (netTrip != localTrip) {
            offset = replyTime - serverTime - localTrip;
            m_offset.store(offset, std::memory_order_release);
        }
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
               "Received SyncReply from " << Name(reply.sender) << ": ServerTime=" << Os::TimeVals(serverTime)
                                          << ", ClientTime=" << Os::TimeVals(clientTime)
                                          << ", SyncTime=" << Os::TimeVals(syncTime)
                                          << ", ReplyTime=" << Os::TimeVals(replyTime) << ", NetTripTime=" << netTrip
                                          << ", LocalTripTime=" << localTrip << ", Offset=" << offset
                                          << ", LastServerTime=" << Os::TimeVals(m_lastServerTime));
        m_lastServerTime = serverTime;
        warpTime = replyTime - offset;
    }
    // Outside the lock: receivers connected directly may read the clock.
    if (warped)
        emit timeWarped(warpTime);
    if (wrapped)
        emit timeWarped(GetTime());
    return true;
}

void Clock::HandleEvent(unsigned int event, Gut::Guid const& node)
{
    if (!(event & NodeDownEvent))
        return;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_server.IsValid() || node != m_server || node == m_self)
            return;
        m_server = m_self;
    }
    OS_LOG(ClockLogContext(), Os::Log::Information,
           "Clock server " << Name(node) << " is down, switching to " << Name(m_self));
}

} // namespace ZubClock
