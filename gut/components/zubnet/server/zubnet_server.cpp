/*
 * Runs the receiving side of LAN messaging: a socket handed to CreateReceiver gets a receiver
 * whose thread waits for messages and passes them to the server's routing. Routing reads the type,
 * finds its registration in one of two maps, checks the sender where the handler demands it, and
 * calls the handler with no lock held. An authenticating handler's result feeds the table of
 * validated senders, which both that check and the TCP receive limit consult. One lock guards the
 * receiver list, another the handler maps and validations; where both are needed, the receiver
 * lock comes first.
 */
#include "zubnet/server/zubnet_server.h"

#include "system/net/stream.h"
#include "system/os/oslock.h"
#include "system/os/osthread.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/text.h"
#include "zubnet/tcpstream/zubnet_tcpstream.h"
#include "zubnet/udpstream/zubnet_udpstream.h"
#include "zubnet/zubnet_log.h"

#include <algorithm>
#include <exception>

namespace ZubNet {

namespace {

// A message type in log lines: four lower-case hexadecimal digits.
struct TypeText {
    unsigned short type;
};

// Type 26 comes out as 001a; a log line that wants the 0x prefix writes it itself.
qor::text_base<char>& operator<<(qor::text_base<char>& text, TypeText type)
{
    return text.add_hex(type.type, 4);
}

constexpr unsigned int ReceiverStack = 16384;

// Unregister's wait: true when there was a handler.
bool AwaitRemoved(std::shared_ptr<CallCount const> const& calls)
{
    if (!calls)
        return false;
    // The caller's temporary pointer keeps the count alive during this wait, although the map has
    // already dropped the registration.
    calls->AwaitOthers();
    return true;
}

} // namespace

Os::Log::Context const& ServerLogContext()
{
    // Evaluating the parent in the initializer builds it first, so it is also destroyed after this
    // context.
    static Os::Log::Context const context("Server", ZubNetLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& ReceiverLogContext()
{
    static Os::Log::Context const context("Receiver", ServerLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& RouteLogContext()
{
    static Os::Log::Context const context("Route", ReceiverLogContext(), Os::Log::AllButDebug);
    return context;
}

// ---------------------------------------------------------------- Receiver

Server::Receiver::Receiver(Server& server, Net::Socket const& socket) : m_server(server)
{
    switch (socket.GetProtocol()) {
    case Net::Socket::Udp:
        m_stream = std::make_unique<UdpStream>(server.GetFramework());
        m_name = "ZubNetUdp";
        break;
    case Net::Socket::Tcp: {
        auto stream = std::make_unique<TcpStream>(server.GetFramework());
        // Run answers a receive timeout by reading again, so the connection must survive one.
        stream->SetCloseOnReceiveTimeout(false);
        // Taken before the move empties the local pointer. m_stream owns the object; m_tcp merely
        // refers to it.
        m_tcp = stream.get();
        m_stream = std::move(stream);
        m_name = "ZubNetTcp";
        break;
    }
    default:
        // Without a stream Start logs an error and never sets the running flag, so a later
        // RegisterReceiver deletes this receiver.
        return;
    }
    m_stream->SetSocket(socket);
    qor::text_base<char> name(32, 0);
    name << m_name.c_str() << socket.GetDescriptor();
    m_name = name.c_str();
}

Server::Receiver::~Receiver()
{
    // The thread uses this object and must end before the members go; m_stream, declared after
    // m_thread, would otherwise be destroyed while still being read.
    Stop();
}

bool Server::Receiver::RouteMessage(Net::Stream& stream)
{
    return m_server.RouteMessage(stream);
}

void Server::Receiver::Start()
{
    if (m_running.load())
        return;
    // Stop drops the stream of a running receiver, so that one cannot start again; a receiver
    // whose loop ended by itself still has its stream and can.
    if (!m_stream) {
        OS_LOG(ReceiverLogContext(), Os::Log::Error, "Invalid stream");
        return;
    }
    OS_LOG(ReceiverLogContext(), Os::Log::Debug, "Starting receiver " << m_name.c_str());
    // A thread of an earlier run has left its loop; collect it first.
    m_thread.reset();
    // Set before the thread exists, because Run tests the flag at once and would leave if it were
    // still false.
    m_running.store(true);
    m_thread = std::make_unique<Os::Thread>(&ReceiverMain, this, m_name.c_str(), Os::Thread::PriorityDefault,
                                            Os::Thread::DefaultSlice, ReceiverStack);
}

void Server::Receiver::Stop()
{
    // The exchange tells Run to leave and shows in the same step whether it already had, so just
    // one caller goes on to the full stop below.
    if (!m_running.exchange(false)) {
        // Ended on its own: collect the thread.
        m_thread.reset();
        return;
    }
    OS_LOG(ReceiverLogContext(), Os::Log::Debug, "Stopping receiver " << m_name.c_str());
    // A cancellation alone would not end a TCP stream's wait, which is its
    // read: the connection's reads end, its other holders may still send.
    m_stream->GetSocket().EndReceives();
    // The thread goes before the stream, since Run holds a reference to the stream until it
    // returns.
    m_thread.reset();
    // A thread that ended before its next read left the cancellation
    // untaken, which would cut short the next wait of the connection's
    // other holders: a wait of no time takes it.
    m_stream->GetSocket().Wait(Net::Socket::WaitForSend, 0);
    m_tcp = nullptr;
    m_stream.reset();
    OS_LOG(ReceiverLogContext(), Os::Log::Debug, "Receiver " << m_name.c_str() << " stopped");
}

unsigned int Server::Receiver::ReceiverMain(void* receiver)
{
    static_cast<Receiver*>(receiver)->Run();
    return 0;
}

void Server::Receiver::Run()
{
    Os::Log::Context const& context = ReceiverLogContext();
    Net::Stream& stream = *m_stream;
    while (m_running.load()) {
        try {
            stream.ioflush();
            // Set on each pass because handlers are given this same stream and may change its
            // timeout. With no time limit, an idle receiver depends on Stop to wake it.
            stream.SetTimeout(Os::Infinite);
            // Chosen anew for each message, as the previous one may have validated or revoked the
            // host: a first message from an unknown host is read under the unvalidated limit, the
            // one after its validation under the maximum.
            if (m_tcp)
                m_tcp->SetReceiveLimit(m_server.IsValidatedHost(stream.GetAddress())
                                           ? TcpStream::MaxMessageLength
                                           : TcpStream::UnvalidatedMessageLength);
            if (stream.ifetch(0)) {
                // The result is ignored, so a dropped message does not end the receiver.
                RouteMessage(stream);
                continue;
            }
            // Tested before the stream's state, because the receives ended by Stop may look like a
            // stream error.
            if (!m_running.load()) {
                OS_LOG(context, Os::Log::Debug, "Shutdown initiated for receiver " << m_name.c_str());
                break;
            }
            if (stream.ibad() || stream.ieof() || stream.ifail()) {
                OS_LOG(context, Os::Log::Debug,
                       "Stream error for receiver " << m_name.c_str() << ": "
                                                    << stream.GetSocket().GetErrorString().c_str());
                break;
            }
            if (!stream.GetSocket().IsValid()) {
                OS_LOG(context, Os::Log::Debug, "Socket closed for receiver " << m_name.c_str());
                break;
            }
            if (stream.itimeout())
                OS_LOG(context, Os::Log::Debug, "Socket timed out for receiver " << m_name.c_str());
        } catch (qor::exception const& e) {
            // After Stop has cleared the flag, an exception is taken as part of the shutdown and
            // is not logged.
            if (m_running.load())
                OS_LOG(context, Os::Log::Error, e.gwhat().c_str());
        } catch (std::exception const& e) {
            if (m_running.load())
                OS_LOG(context, Os::Log::Error, e.what());
        } catch (...) {
            // Whatever a handler throws, its receiver goes on with the next message.
            if (m_running.load())
                OS_LOG(context, Os::Log::Error, "Unknown exception");
        }
    }
    // Reached also when the loop broke off by itself; the cleared flag lets RegisterReceiver reap
    // this receiver and sends Stop down its short path.
    m_running.store(false);
}

// ---------------------------------------------------------------- Server

Server::Server(Framework const& framework) : m_framework(framework)
{
    // Built before the server, so that they outlive a server of static duration.
    RouteLogContext();
}

Server::~Server()
{
    Shutdown();
}

bool Server::Initialize()
{
    OS_LOG(ServerLogContext(), Os::Log::Debug, "Initializing ZubNet server");
    // Shutdown clears receivers and validations only once this is set; registration does not look
    // at it.
    m_initialized.store(true);
    return true;
}

void Server::Shutdown()
{
    OS_LOG(ServerLogContext(), Os::Log::Debug, "Finalizing ZubNet server");
    Os::Key hold(m_receiversLock);
    if (!m_initialized.load())
        return;
    // Deleting a receiver waits for its thread, which may need the handler lock to finish routing,
    // so that lock is taken only afterwards. By then no receiver is left to add a validation.
    m_receivers.clear();
    Os::Key handlers(m_handlersLock);
    m_validated.clear();
}

bool Server::Add(Registrations& map, unsigned short type, std::shared_ptr<Registration> registration,
                 Os::Log::Severity duplicate)
{
    // Held over both the test and the insertion, so two threads cannot both register a type. Only
    // the given map is tested; for a type in both, RouteMessage takes the guid-checked handler.
    Os::Key hold(m_handlersLock);
    if (map.count(type)) {
        OS_LOG(ServerLogContext(), duplicate, "Message type 0x" << TypeText{type} << " is already registered");
        return false;
    }
    OS_LOG(ServerLogContext(), Os::Log::Debug, "Registering message type 0x" << TypeText{type});
    map.emplace(type, std::move(registration));
    return true;
}

// Erasing the entry under the lock bars new calls while counted ones continue. The returned
// pointer addresses the count but shares ownership of the whole registration, so the count lives
// as long as the caller holds it.
std::shared_ptr<CallCount const> Server::Remove(Registrations& map, unsigned short type)
{
    OS_LOG(ServerLogContext(), Os::Log::Debug, "Unregistering message type 0x" << TypeText{type});
    std::shared_ptr<Registration> removed;
    {
        Os::Key hold(m_handlersLock);
        auto found = map.find(type);
        if (found == map.end())
            return nullptr;
        removed = std::move(found->second);
        map.erase(found);
    }
    // No new call can take the registration now.
    return std::shared_ptr<CallCount const>(removed, &removed->calls);
}

bool Server::Register(unsigned short type, MessageHandler& handler)
{
    auto registration = std::make_shared<Registration>();
    // Kept by address, so the handler must outlive its registration and calls. The raw pointer
    // stays null, which is how RouteMessage tells the two kinds apart.
    registration->handler = &handler;
    return Add(m_handlers, type, std::move(registration), Os::Log::Warning);
}

bool Server::RegisterRaw(unsigned short type, RawMessageHandler& handler)
{
    auto registration = std::make_shared<Registration>();
    registration->raw = &handler;
    return Add(m_rawHandlers, type, std::move(registration), Os::Log::Error);
}

bool Server::Unregister(unsigned short type)
{
    // Remove has released the handler lock before the wait begins; a counted call may still need
    // it in Validate, and waiting with it held would never end.
    return AwaitRemoved(Remove(m_handlers, type));
}

std::shared_ptr<CallCount const> Server::Withdraw(unsigned short type)
{
    return Remove(m_handlers, type);
}

bool Server::UnregisterRaw(unsigned short type)
{
    return AwaitRemoved(Remove(m_rawHandlers, type));
}

void Server::CreateReceiver(Net::Socket const& socket)
{
    if (!socket.IsValid() || (socket.GetProtocol() != Net::Socket::Udp && socket.GetProtocol() != Net::Socket::Tcp)) {
        OS_LOG(ServerLogContext(), Os::Log::Error, "Invalid socket");
        return;
    }
    RegisterReceiver(new Receiver(*this, socket));
}

void Server::RegisterReceiver(Receiver* receiver)
{
    // Owned from the first line, so an exception before the list takes it cannot leak the
    // receiver.
    std::unique_ptr<Receiver> owned(receiver);
    Os::Key hold(m_receiversLock);
    std::erase_if(m_receivers, [](std::unique_ptr<Receiver> const& r) {
        if (r->IsRunning())
            return false;
        OS_LOG(ServerLogContext(), Os::Log::Debug, "Reaping terminated receiver " << r->GetName().c_str());
        return true;
    });
    // Added after the sweep, which would reap it as not running.
    m_receivers.push_back(std::move(owned));
    // Started under the lock, so no other registration can take it for an ended receiver first.
    m_receivers.back()->Start();
}

bool Server::IsValidatedHost(Net::Address const& source) const
{
    Os::Key hold(m_handlersLock);
    // Ports are ignored: one validated sender lifts the limit for every connection from its host.
    return std::any_of(m_validated.begin(), m_validated.end(),
                       [&](auto const& validated) { return validated.second.GetHostIp() == source.GetHostIp(); });
}

bool Server::IsValidated(Gut::Guid const& sender) const
{
    Os::Key hold(m_handlersLock);
    return m_validated.count(sender) != 0;
}

bool Server::IsValidatedFrom(Gut::Guid const& sender, Net::Address const& source, unsigned short type) const
{
    // Takes no lock itself; RouteMessage calls it with the handler lock held.
    auto found = m_validated.find(sender);
    if (found == m_validated.end()) {
        OS_LOG(RouteLogContext(), Os::Log::Error,
               sender.GetTextName(true).c_str()
                   << " has not validated its software version, Discarding message type " << TypeText{type});
        return false;
    }
    // Only the IP counts, so a sender validated over TCP is also heard over UDP from the same
    // host.
    if (found->second.GetHostIp() != source.GetHostIp()) {
        OS_LOG(RouteLogContext(), Os::Log::Error,
               sender.GetTextName(true).c_str() << " validated from " << found->second << ", Discarding message type "
                                                << TypeText{type} << " from " << source);
        return false;
    }
    return true;
}

void Server::Validate(Gut::Guid const& sender, Net::Address const& source, bool valid)
{
    Os::Key hold(m_handlersLock);
    auto found = m_validated.find(sender);
    // The first binding wins: while a guid is bound to one host, neither a validation nor a
    // revocation from another changes it.
    if (found != m_validated.end() && found->second.GetHostIp() != source.GetHostIp()) {
        OS_LOG(RouteLogContext(), Os::Log::Error,
               sender.GetTextName(true).c_str() << " validated from " << found->second << ", ignoring "
                                                << (valid ? "its validation" : "its revocation") << " from " << source);
        return;
    }
    if (!valid) {
        if (found != m_validated.end())
            m_validated.erase(found);
    } else if (found == m_validated.end()) {
        // A repeated validation from the same host keeps the address stored first.
        m_validated.emplace(sender, source);
    }
}

bool Server::RouteMessage(Net::Stream& stream)
{
    std::uint16_t type = 0;
    stream >> type;
    if (!stream.igood()) {
        OS_LOG(ServerLogContext(), Os::Log::Error, "Malformed message");
        return false;
    }

    Gut::Guid sender;
    std::shared_ptr<Registration> registration;
    {
        Os::Key hold(m_handlersLock);
        auto checked = m_handlers.find(type);
        // The lookup must precede reading the guid, because only this family's messages carry one.
        if (checked != m_handlers.end()) {
            Gut::operator>>(stream, sender);
            if (!stream.igood()) {
                OS_LOG(ServerLogContext(), Os::Log::Error, "Guid read failure");
                return false;
            }
            if (checked->second->handler->IsAuthNeeded() && !IsValidatedFrom(sender, stream.GetAddress(), type))
                return false;
            registration = checked->second;
        } else if (auto raw = m_rawHandlers.find(type); raw != m_rawHandlers.end()) {
            registration = raw->second;
        } else {
            OS_LOG(RouteLogContext(), Os::Log::Debug, "Handler for message type " << TypeText{type} << " not found");
            return false;
        }
        // Counted under the same lock as the lookup: a concurrent Remove either comes first, and
        // the type is not found, or comes later and its waiter sees this call.
        registration->calls.Enter();
    }
    // Ends the counted call on every way out, a throwing handler included. Declared after
    // registration, it is destroyed first, while the count still exists.
    CallCount::Call call(registration->calls);
    OS_LOG(RouteLogContext(), Os::Log::Debug, "Routing message type 0x" << TypeText{type});

    // Raw handlers are neither timed nor able to validate a sender.
    if (!registration->handler)
        return registration->raw->HandleRawMessage(stream);

    // Loaded once, so both readings come from the same clock even if SetClock runs meanwhile.
    Os::MillisecondSource const& clock = *m_clock.load(std::memory_order_relaxed);
    Os::ClockMs const start = clock.Now();
    MessageHandler& handler = *registration->handler;
    // Taken first: a handler may point the stream elsewhere to answer.
    Net::Address const source = stream.GetAddress();
    bool const result = handler.HandleMessage(stream, sender);
    if (handler.IsAuthProvider())
        Validate(sender, source, result);
    Os::ClockMs const elapsed = clock.Now() - start;
    // A call of exactly 50 ms is not logged, one of 51 is.
    if (elapsed > SlowRouteMs)
        OS_LOG(RouteLogContext(), Os::Log::Information,
               "Elapsed routing time for message type 0x" << TypeText{type} << ": " << elapsed << "ms");
    return result;
}

} // namespace ZubNet
