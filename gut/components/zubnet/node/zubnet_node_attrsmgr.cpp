/*
 * Keeps a table of the network's nodes by exchanging announcements with them and tells registered
 * handlers when an entry appears, changes or expires. Initialize hooks the manager into the server
 * and starts two timers: one sends this node's record, the other drops entries whose deadline has
 * come. Received announcements arrive in HandleAttrsMsg, which updates the table and queues an
 * event under the one lock, then has DeliverQueued call the handlers with that lock released.
 * Expired nodes take the same queue, so handlers see changes in table order. Shutdown clears the
 * running flag before it stops the timers, so a late announcement cannot refill the table.
 */
#include "zubnet/node/zubnet_node_attrsmgr.h"

#include "system/net/stream.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/text.h"
#include "system/xtti/xtti.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/tcpstream/zubnet_tcpstream.h"
#include "zubnet/udpstream/zubnet_udpstream.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>

namespace ZubNet {

Os::Log::Context const& NodeLogContext()
{
    // Built on the first call, after its parent context, which the argument creates first; the
    // parent is therefore destroyed later.
    static Os::Log::Context const context("Node", ZubNetLogContext(), Os::Log::AllButDebug);
    return context;
}

namespace Node {

namespace {

// Deadlines compare across the wrap, which holds for spans below 2^31 ms.
constexpr unsigned long LongestExpiry = 0x7FFFFFFF;

// ZUBNET_NODE_EXPIRY in milliseconds, leading digits counting; unset or 0
// keeps the default.
unsigned int ConfiguredExpiry(unsigned int fallback)
{
    char const* const text = std::getenv("ZUBNET_NODE_EXPIRY");
    if (!text)
        return fallback;
    // Text without leading digits gives 0 and so the fallback; "4500ms" gives 4500. A number too
    // large for the type comes back as the type's maximum and is capped below.
    unsigned long const value = std::strtoul(text, nullptr, 10);
    if (value == 0)
        return fallback;
    // The cap has to come before the cast: where unsigned long has 64 bits, 4294967297 would
    // otherwise shrink to 1 ms.
    return static_cast<unsigned int>(std::min(value, LongestExpiry));
}

// The returned pointer refers to the text in `keep` and is good only until `keep` changes or goes.
// Two guids in one log line therefore need two strings.
char const* GuidText(Gut::Guid const& guid, qor::string<char>& keep)
{
    keep = guid.GetTextName(true);
    return keep.c_str();
}

} // namespace

Os::Log::Context const& AttributesLogContext()
{
    static Os::Log::Context const context("Attributes", NodeLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& ExpiryLogContext()
{
    static Os::Log::Context const context("Expiry", NodeLogContext(), Os::Log::AllButDebug);
    return context;
}

// ---------------------------------------------------------------- EventHandler

EventHandler::~EventHandler()
{
    // Null when the handler was never registered, was unregistered, or was detached by the
    // manager's destructor, so a handler destroyed after its manager does not call into it.
    if (AttributesManager* manager = m_manager.load())
        manager->Unregister(*this);
}

// ---------------------------------------------------------------- timers

unsigned int AttributesManager::SendTimer::Expiry(Os::TimeMs)
{
    // Periodic announcements ask for no answer; otherwise each pass would draw a reply from all
    // receivers. Only Initialize asks the group for one.
    m_manager.SendAttributes(false);
    return 0;
}

// The pass's wall-clock stamp is not used: deadlines run on the manager's clock.
unsigned int AttributesManager::WatchdogTimer::Expiry(Os::TimeMs)
{
    m_manager.HandleWatchdog(m_manager.Now());
    return 0;
}

// ---------------------------------------------------------------- AttributesManager

AttributesManager::AttributesManager(Framework& framework) : m_framework(framework)
{
    // Made now, so that they outlive the manager at exit.
    AttributesLogContext();
    ExpiryLogContext();
}

AttributesManager::~AttributesManager()
{
    // Runs before the lock is taken here, because Shutdown stops the timers and a watchdog pass
    // needs that lock to finish.
    Shutdown(false);
    Os::Key hold(m_lock);
    for (auto& [handler, registration] : m_handlers) {
        // The flag stops a delivery that has already collected this registration, and the cleared
        // pointer keeps the handler's own destructor from calling back into the manager.
        registration->removed.store(true);
        handler->m_manager.store(nullptr);
    }
    m_handlers.clear();
}

bool AttributesManager::Initialize()
{
    OS_LOG(AttributesLogContext(), Os::Log::Debug, "Initializing ZubNet node attributes manager");
    {
        Os::Key hold(m_lock);
        // A second call leaves periods, deadlines and timers as they are.
        if (m_running)
            return true;
        m_running = true;
        // A wired node sends every 250 ms and expires others after 3000 ms, about 12 missed
        // announcements; a wireless one uses 500 and 7000, about 14. Shortening an expiry without
        // the send period lowers that tolerance.
        bool const wireless =
            m_framework.GetAdapter().GetCurrentAdapter().GetType() == Os::NetworkAdapter::Type::Wireless;
        m_sendPeriod.store(wireless ? WirelessSendPeriod : DefaultSendPeriod);
        m_watchdogPeriod.store(DefaultWatchdogPeriod);
        // A configured value replaces either default: with 5000 set, wired and wireless nodes both
        // use 5000.
        m_expiry.store(ConfiguredExpiry(wireless ? WirelessExpiry : DefaultExpiry));
        // From here announcements may come in on another thread. They wait for the lock held here,
        // so none touches the table before the kept nodes have their new deadlines.
        m_framework.GetServer().Register(AttributesMessageType, m_attrsHandler);

        // Nodes kept by Shutdown(true) still have deadlines from before the stop, and the first
        // watchdog pass would report them down. At 100000 they get 115000, and an announcement at
        // 101000 with an expiry of 3000 does not lower that to 104000.
        Os::TimeMs const now = Now();
        qor::string<char> name;
        for (auto& [guid, state] : m_nodes) {
            state.deadline = now + RestartExpiry;
            OS_LOG(ExpiryLogContext(), Os::Log::Debug,
                   "Set expiry of " << GuidText(guid, name) << " to " << state.deadline);
        }
        // Asks the receivers to answer, which fills the table without waiting for their next
        // periodic send. A failed send does not fail the start, since the send timer repeats the
        // announcement.
        SendAttributes(true);
    }
    // Outside the lock, which the timers' passes take.
    m_sendTimer.Start(m_sendPeriod.load());
    m_watchdogTimer.Start(m_watchdogPeriod.load());
    return true;
}

void AttributesManager::Shutdown(bool restarting)
{
    OS_LOG(AttributesLogContext(), Os::Log::Debug, "Finalizing ZubNet node attributes manager");
    bool wasRunning;
    {
        Os::Key hold(m_lock);
        // Remembered so that a second call, such as the destructor's after an explicit shutdown,
        // skips the server.
        wasRunning = m_running;
        m_running = false;
    }
    // Stopped with the lock released, because a watchdog pass takes it.
    m_watchdogTimer.Stop();
    m_sendTimer.Stop();
    // Only a running manager holds the type: another may have taken it since.
    if (wasRunning)
        m_framework.GetServer().Unregister(AttributesMessageType);
    // Emptied last, when the flag is down and the timers are stopped. On a restart the entries
    // stay for Initialize to give them fresh deadlines.
    if (!restarting) {
        Os::Key hold(m_lock);
        m_nodes.clear();
    }
}

void AttributesManager::Register(EventHandler& handler, unsigned int mask)
{
    Os::Key hold(m_lock);
    // The first registration creates an empty slot, filled below. A repeated one keeps the same
    // object, and with it the count of calls under way, and replaces only the mask: 0x3 followed
    // by 0x1 leaves just NodeDown.
    std::shared_ptr<Registration>& registration = m_handlers[&handler];
    if (!registration) {
        registration = std::make_shared<Registration>();
        registration->handler = &handler;
    }
    registration->mask = mask;
    handler.m_manager.store(this);
}

void AttributesManager::Unregister(EventHandler& handler)
{
    std::shared_ptr<Registration> removed;
    {
        Os::Key hold(m_lock);
        auto const found = m_handlers.find(&handler);
        if (found == m_handlers.end())
            return;
        // Held here past the erase, as the wait below still uses the call count.
        removed = std::move(found->second);
        m_handlers.erase(found);
        // Set under the lock that Collect also needs: a later delivery no longer finds the
        // handler, and one that has already collected it sees the flag in Tell.
        removed->removed.store(true);
        handler.m_manager.store(nullptr);
    }
    // Waits without the lock, since the handler being called may need it to query the table;
    // waiting inside would block both threads.
    removed->calls.AwaitOthers();
}

Attributes AttributesManager::GetAttributes(Gut::Guid const& guid, bool versioned) const
{
    Os::Key hold(m_lock);
    auto const found = m_nodes.find(guid);
    if (found == m_nodes.end() || (versioned && found->second.attrs.m_version != GetVersion()))
        return Attributes();
    // Copied while the lock is held, so the caller's record stays valid when the entry changes or
    // expires.
    return found->second.attrs;
}

std::vector<Attributes> AttributesManager::GetAttributesList(unsigned int nodeType, bool versioned) const
{
    Os::Key hold(m_lock);
    std::vector<Attributes> list;
    for (auto const& [guid, state] : m_nodes)
        if (guid.GetNodeType() == nodeType && (!versioned || state.attrs.m_version == GetVersion()))
            list.push_back(state.attrs);
    return list;
}

std::vector<Attributes> AttributesManager::GetAttributesList(bool versioned) const
{
    Os::Key hold(m_lock);
    std::vector<Attributes> list;
    for (auto const& [guid, state] : m_nodes)
        if (!versioned || state.attrs.m_version == GetVersion())
            list.push_back(state.attrs);
    return list;
}

void AttributesManager::SetUserProperty(unsigned int index, unsigned int value)
{
    Attributes::UserProperties::CheckIndex(index);
    // Nothing is sent here. The value goes out with the next announcement, normally within 250 ms
    // wired or 500 ms wireless, and receivers report it as its own event bit: index 3 gives 0x800.
    m_userProperties[index].store(value);
}

// Works in two rounds, first pushing to all targets and then collecting the answers, so the nodes
// handle the push side by side rather than one after another. With no targets it returns true,
// whatever the budget.
bool AttributesManager::SyncAttributes(unsigned int budget)
{
    Os::Log::Context const& log = AttributesLogContext();
    // One end time serves all pushes and waits: with a budget of 1000, pushes that take 400 leave
    // 600 for the answers. The comparison in `left` comes before the subtraction, which would wrap
    // once the end has passed.
    std::uint64_t const end = Os::GetMonotonicMillisecs() + budget;
    auto const left = [end]() -> millisecs {
        std::uint64_t const now = Os::GetMonotonicMillisecs();
        return now >= end ? 0 : static_cast<millisecs>(end - now);
    };
    std::vector<std::unique_ptr<TcpStream>> streams;
    // Parallel to `streams`: index i names the same node in both.
    std::vector<Gut::Guid> guids;
    {
        Os::Key hold(m_lock);
        Gut::Guid const& self = GetGuid();
        // HandleAttrsMsg does not filter out this node's own record, so it is skipped here. The
        // lock covers only this selection; the network calls run without it.
        for (auto const& [guid, state] : m_nodes)
            if (guid != self && state.attrs.GetTcpAddress().IsValid()) {
                streams.push_back(std::make_unique<TcpStream>(m_framework));
                streams.back()->SetAddress(guid);
                guids.push_back(guid);
            }
    }
    // A reset connection is not counted as a failure, but it also stays unanswered and is closed
    // at the end.
    auto const failed = [](TcpStream const& stream) { return stream.GetErrorCode() != Net::Socket::ConnectionReset; };
    bool result = true;
    // Before each push and each wait: whether the budget is spent.
    auto const spent = [&] {
        if (left() != 0)
            return false;
        OS_LOG(log, Os::Log::Error, "Attributes sync timed out");
        result = false;
        return true;
    };
    std::vector<bool> answered(streams.size(), false);
    bool timedOut = false;
    qor::string<char> name;
    for (std::size_t i = 0; i < streams.size(); ++i) {
        TcpStream& stream = *streams[i];
        // The flag carries over to the second loop: once the budget runs out while pushing, no
        // answer is awaited, the timeout is logged once, and all the connections are closed below.
        if ((timedOut = spent()))
            break;
        stream.SetTimeout(left());
        if (!SendAttributes(stream, false) && failed(stream)) {
            OS_LOG(log, Os::Log::Error,
                   "Attributes send failure to " << GuidText(guids[i], name) << ": "
                                                 << stream.GetErrorString().c_str());
            result = false;
        }
    }
    for (std::size_t i = 0; i < streams.size() && !timedOut; ++i) {
        TcpStream& stream = *streams[i];
        if ((timedOut = spent()))
            break;
        stream.SetTimeout(left());
        // Takes the short message that HandleAttrsMsg sends back over TCP. Its content is not
        // looked at; its arrival is the answer.
        answered[i] = stream.Receive(0);
        if (!answered[i] && failed(stream)) {
            OS_LOG(log, Os::Log::Error,
                   "Attributes response failure from " << GuidText(guids[i], name) << ": "
                                                       << stream.GetErrorString().c_str());
            result = false;
        }
    }
    for (std::size_t i = 0; i < streams.size(); ++i)
        if (!answered[i])
            streams[i]->GetSocket().Close();
    return result;
}

// Built anew for each send, so changes of run state, adapter or ports go out without any notice to
// the manager. It does not take the manager's lock.
Attributes AttributesManager::GetOwnAttributes() const
{
    Attributes own;
    own.m_version = GetVersion();
    own.m_guid = GetGuid();
    own.m_runState = GetRunState();
    own.m_hardwareAddress = m_framework.GetAdapter().GetCurrentAdapter().GetHardwareAddress();
    Net::Address const tcp = m_framework.GetTcpListener().GetAddress();
    // The record has one IP for both listeners, taken from the TCP one; the UDP listener adds only
    // its port.
    own.m_ip = tcp.GetHostIp();
    own.m_tcpPort = tcp.GetHostPort();
    own.m_udpPort = m_framework.GetUdpListener().GetUnicastAddress().GetHostPort();
    // Loaded one by one, so two properties set in a row may go out in different announcements.
    for (unsigned int i = 0; i < Attributes::UserProperties::Count; ++i)
        own.m_userProperties[i] = m_userProperties[i].load();
    return own;
}

bool AttributesManager::SendAttributes(bool replyRequest) const
{
    UdpStream stream(m_framework);
    return SendAttributes(stream, replyRequest);
}

bool AttributesManager::SendAttributes(Net::Address const& address, bool replyRequest) const
{
    UdpStream stream(m_framework);
    stream.SetAddress(address);
    return SendAttributes(stream, replyRequest);
}

bool AttributesManager::SendAttributes(Gut::Guid const& guid, bool replyRequest) const
{
    UdpStream stream(m_framework);
    stream.SetAddress(guid);
    return SendAttributes(stream, replyRequest);
}

// The other overloads only choose a destination and end here. Timer and reply callers ignore the
// result, as the next announcement carries the whole record again; SyncAttributes checks it.
bool AttributesManager::SendAttributes(Net::Stream& stream, bool replyRequest) const
{
    Attributes const own = GetOwnAttributes();
    stream.BeginMessage();
    WriteAnnouncement(stream, own, replyRequest);
    stream.EndMessage();
    if (!stream.Send()) {
        OS_LOG(AttributesLogContext(), Os::Log::Error, "Attributes send failure to " << stream.GetAddress());
        return false;
    }
    OS_LOG(AttributesLogContext(), Os::Log::Debug, "Sent " << own << " to " << stream.GetAddress());
    return true;
}

bool AttributesManager::HandleAttrsMsg(Net::Stream& stream, Gut::Guid const& sender)
{
    Os::Log::Context const& log = AttributesLogContext();
    // Taken before parsing and before the lock, so time spent waiting does not lengthen the node's
    // life.
    Os::TimeMs const receipt = Now();
    qor::string<char> name;
    Attributes record;
    bool reply = false;
    if (!ReadAnnouncement(stream, record, reply)) {
        OS_LOG(log, Os::Log::Error, "Malformed attributes from " << GuidText(sender, name));
        return false;
    }
    Gut::Guid const& guid = record.GetGuid();
    if (!guid.IsValid()) {
        OS_LOG(log, Os::Log::Error, "Invalid attributes from " << GuidText(sender, name));
        return false;
    }
    // Only a node speaks for itself: the answer validates the sender.
    if (guid != sender) {
        qor::string<char> other;
        OS_LOG(log, Os::Log::Error,
               "Attributes of " << GuidText(guid, other) << " from " << GuidText(sender, name) << " discarded");
        return false;
    }
    // A node of another version is still recorded and expired like the rest; the mismatch only
    // keeps its events from versioned handlers and withholds the validation of the sender.
    bool const versionMatch = record.m_version == GetVersion();
    OS_LOG(log, Os::Log::Debug, "Received " << record);
    // Called to fill `name`, which the log lines below use.
    GuidText(guid, name);

    unsigned int events = 0;
    Attributes previous;
    // Queued events are numbered from 1, so 0 means that nothing was queued.
    std::uint64_t number = 0;
    {
        Os::Key hold(m_lock);
        if (!m_running) {
            OS_LOG(log, Os::Log::Information, "Manager has been shut down, discarding attributes");
            return true;
        }
        auto entry = m_nodes.find(guid);
        if (entry == m_nodes.end()) {
            // An unknown guid with the type, device id and UDP address of a known node is taken as
            // that node under a new guid. Handlers get one GuidChanged instead of a NodeUp now and
            // a NodeDown when the old entry expires.
            auto const replaced = std::find_if(m_nodes.begin(), m_nodes.end(), [&](auto const& node) {
                return node.first.GetNodeType() == guid.GetNodeType() &&
                       node.first.GetDeviceId() == guid.GetDeviceId() &&
                       node.second.attrs.GetUdpAddress() == record.GetUdpAddress();
            });
            if (replaced != m_nodes.end()) {
                qor::string<char> old;
                OS_LOG(log, Os::Log::Information,
                       "Guid change from " << GuidText(replaced->first, old) << " to " << name.c_str());
                // Copied before the erase, which ends the life of the entry it comes from.
                previous = replaced->second.attrs;
                m_nodes.erase(replaced);
                entry = m_nodes.emplace(guid, AttrsState{record, receipt + FirstExpiry}).first;
                events = GuidChanged;
            } else {
                OS_LOG(log, Os::Log::Information, name.c_str() << " is up");
                // There is no earlier record, so handlers get the same one as both previous and
                // current.
                previous = record;
                entry = m_nodes.emplace(guid, AttrsState{record, receipt + FirstExpiry}).first;
                OS_LOG(ExpiryLogContext(), Os::Log::Debug,
                       "Set expiry of " << name.c_str() << " to " << entry->second.deadline);
                // A new node learns of this one at once, asked or not.
                SendAttributes(record.GetUdpAddress(), false);
                // The announcement just sent already serves as the answer; a second one is not
                // needed.
                reply = false;
                events = NodeUp;
            }
        } else {
            Attributes& known = entry->second.attrs;
            // Differences add up to one event: a new run state and a new TCP address together give
            // 0x8 | 0x40 = 0x48.
            if (known.m_runState != record.m_runState) {
                events |= RunStateChanged;
                OS_LOG(log, Os::Log::Information,
                       name.c_str() << " runstate changed from " << xtti::_txt(known.m_runState) << " to "
                                    << xtti::_txt(record.m_runState));
            }
            if (known.m_hardwareAddress != record.m_hardwareAddress) {
                events |= HardwareAddressChanged;
                OS_LOG(log, Os::Log::Information,
                       name.c_str() << " hardware address changed from " << HardwareAddressText{known.m_hardwareAddress}
                                    << " to " << HardwareAddressText{record.m_hardwareAddress});
            }
            if (known.GetUdpAddress() != record.GetUdpAddress()) {
                events |= UdpAddressChanged;
                OS_LOG(log, Os::Log::Information,
                       name.c_str() << " UDP address changed from " << known.GetUdpAddress() << " to "
                                    << record.GetUdpAddress());
            }
            if (known.GetTcpAddress() != record.GetTcpAddress()) {
                events |= TcpAddressChanged;
                OS_LOG(log, Os::Log::Information,
                       name.c_str() << " TCP address changed from " << known.GetTcpAddress() << " to "
                                    << record.GetTcpAddress());
            }
            for (unsigned int i = 0; i < Attributes::UserProperties::Count; ++i)
                if (known.m_userProperties[i] != record.m_userProperties[i]) {
                    events |= UserPropertyChanged(i);
                    OS_LOG(log, Os::Log::Information,
                           name.c_str() << " User property " << i << " changed from " << known.m_userProperties[i]
                                        << " to " << record.m_userProperties[i]);
                }
            if (events) {
                // `known` refers to the table entry itself, so the old record must be saved before
                // it is overwritten.
                previous = known;
                known = record;
            }
        }
        // The receive path never moves a deadline back.
        Os::TimeMs const deadline = receipt + m_expiry.load();
        // A new node heard at 10000 starts with 13000. An expiry of 7000 raises that to 17000 at
        // once, while one of 1000 leaves 13000 in place until an announcement after 12000 goes
        // beyond it.
        if (deadline > entry->second.deadline) {
            entry->second.deadline = deadline;
            OS_LOG(ExpiryLogContext(), Os::Log::Debug, "Set expiry of " << name.c_str() << " to " << deadline);
        }
        // Queued under the same hold of the lock as the table change, which makes delivery order
        // match table order.
        if (events)
            number = Queue(events, versionMatch, previous, record);
    }
    if (number != 0)
        DeliverQueued(number);

    if (stream.GetSocket().GetProtocol() == Net::Socket::Tcp) {
        // The pusher waits for this before it goes on to the next node.
        stream.BeginMessage();
        stream << std::uint32_t(0);
        stream.EndMessage();
        // Sent after DeliverQueued, so the pusher gets its answer once the handlers here were told
        // or the 1000 ms wait ran out.
        stream.Send();
    }
    // Goes by UDP to the address in the record, even for a request that came by TCP, and asks for
    // no answer, so two nodes do not keep replying to each other.
    if (reply)
        SendAttributes(record.GetUdpAddress(), false);
    return versionMatch;
}

void AttributesManager::HandleWatchdog(Os::TimeMs now)
{
    std::uint64_t last = 0;
    {
        Os::Key hold(m_lock);
        qor::string<char> name;
        software_id const& version = GetVersion();
        for (auto node = m_nodes.begin(); node != m_nodes.end();) {
            OS_LOG(ExpiryLogContext(), Os::Log::Debug,
                   "Evaluating " << GuidText(node->first, name) << " expiry of " << node->second.deadline << " against "
                                 << now);
            // Reaching the deadline is enough: 13000 expires at 13000. With a pass every 500 ms, a
            // silent node is usually reported up to about half a second late.
            if (now >= node->second.deadline) {
                OS_LOG(AttributesLogContext(), Os::Log::Information, GuidText(node->first, name) << " is down ");
                Attributes const& gone = node->second.attrs;
                // The event takes copies of the record, because `gone` refers to the entry erased
                // next. `last` ends as the highest number, and waiting for it covers the earlier
                // ones too.
                last = Queue(NodeDown, gone.m_version == version, gone, gone);
                node = m_nodes.erase(node);
            } else {
                ++node;
            }
        }
    }
    if (last != 0)
        DeliverQueued(last);
}

std::uint64_t AttributesManager::Queue(unsigned int events, bool versionMatch, Attributes const& previous,
                                       Attributes const& current)
{
    m_pending.push_back(PendingEvent{++m_queued, events, versionMatch, previous, current});
    return m_queued;
}

// One thread at a time holds the delivering role. If A is telling event 7 when B queues 8, B does
// not call handlers: it leaves the loop at once and waits below, while A picks up 8 on its next
// round.
void AttributesManager::DeliverQueued(std::uint64_t last)
{
    std::thread::id const self = std::this_thread::get_id();
    {
        Os::Key hold(m_lock);
        // A handler's own change, or another thread's turn: that delivery
        // takes this event too.
        if (m_deliverer == self)
            return;
        if (m_deliverer == std::thread::id())
            m_deliverer = self;
    }
    for (;;) {
        PendingEvent event;
        Registrations told;
        {
            Os::Key hold(m_lock);
            if (m_deliverer != self)
                break;
            // The empty check and giving up the role share one hold of the lock. An event queued
            // afterwards finds no deliverer, so its own thread takes over and none is left behind.
            if (m_pending.empty()) {
                m_deliverer = std::thread::id();
                break;
            }
            event = std::move(m_pending.front());
            m_pending.pop_front();
            // Handlers are chosen at delivery, not when the event was queued: one registered in
            // between hears it, one unregistered does not.
            told = Collect(event.events, event.versionMatch);
        }
        Deliver(told, event.events, event.previous, event.current);
        {
            qor::checked_lock const hold(m_toldLock);
            m_told = event.number;
        }
        m_toldChanged.notify_all();
    }
    qor::checked_lock hold(m_toldLock);
    // Uses >= because several events may be told before the waiter wakes. The deliverer passes
    // straight through, having told its own; a timeout only ends the wait, and the event is still
    // delivered.
    m_toldChanged.wait_for(hold.native(), std::chrono::milliseconds(DeliveryWaitMs),
                           [&]() GUT_REQUIRES(m_toldLock) { return m_told >= last; });
}

AttributesManager::Registrations AttributesManager::Collect(unsigned int events, bool versionMatch) const
{
    Registrations told;
    // IsVersioned is called with the lock held, so an override should be quick. The handler still
    // exists, since Unregister must take this lock to remove it.
    for (auto const& [handler, registration] : m_handlers)
        if ((registration->mask & events) && (versionMatch || !handler->IsVersioned())) {
            // Counted in before the lock is released, so an Unregister that follows finds the call
            // and waits for it.
            registration->calls.Enter();
            told.push_back(registration);
        }
    return told;
}

void AttributesManager::Deliver(Registrations const& registrations, unsigned int events, Attributes const& previous,
                                Attributes const& current)
{
    for (std::shared_ptr<Registration> const& registration : registrations) {
        // Scoped to one handler's turn rather than to the whole list.
        CallCount::Call call(registration->calls);
        Tell(*registration, events, previous, current);
    }
}

void AttributesManager::Tell(Registration const& registration, unsigned int events, Attributes const& previous,
                             Attributes const& current)
{
    // Comes before the handler is touched, as it may be gone once the flag is set. If the flag is
    // set just after this check, Unregister still waits for the counted call.
    if (registration.removed.load())
        return;
    // One handler's failure neither keeps the event from the others nor
    // ends the thread that delivers it.
    try {
        registration.handler->HandleEvent(events, previous, current);
    } catch (qor::exception const& e) {
        OS_LOG(AttributesLogContext(), Os::Log::Error, "Node event handler failure: " << e.gwhat().c_str());
    } catch (std::exception const& e) {
        OS_LOG(AttributesLogContext(), Os::Log::Error, "Node event handler failure: " << e.what());
    }
}

} // namespace Node
} // namespace ZubNet
