#include "system/comm/service/comm_service.h"

#include "system/comm/object/comm_log.h"
#include "system/net/stream.h"
#include "system/os/oslock.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/stream.h"
#include "task/progress/NullProgress.h"
#include "task/progress/Progress.h"
#include "zubnet/tcpstream/zubnet_tcpstream.h"

#include <QMetaType>
#include <QString>

#include <algorithm>
#include <utility>
#include <vector>

namespace Comm {

namespace {

QString Text(qor::gstring const& text)
{
    return QString::fromStdWString(text);
}

QString Text(qor::string<char> const& text)
{
    return QString::fromUtf8(text.c_str());
}

// Puts the stream's time-out back on every way out, exceptions included.
class ScopedTimeout {
public:
    ScopedTimeout(Net::Stream& stream, std::uint32_t serviceTimeout) : m_stream(stream), m_saved(stream.GetTimeout())
    {
        std::int32_t const size = stream.osize();
        stream.SetTimeout(
            Service::TransactionTimeout(serviceTimeout, m_saved, size > 0 ? static_cast<std::uint32_t>(size) : 0));
    }
    ~ScopedTimeout() { m_stream.SetTimeout(m_saved); }
    ScopedTimeout(ScopedTimeout const&) = delete;
    ScopedTimeout& operator=(ScopedTimeout const&) = delete;

private:
    Net::Stream& m_stream;
    millisecs const m_saved;
};

// A failure the caller's progress hears of, with severity 2.
void Report(Task::Progress& progress, QString const& text)
{
    progress.AddString(text, Task::Progress::Error);
}

// The database's signals name the nodes they concern; queued, they carry the guid by value.
[[maybe_unused]] int const guidMetaType = qRegisterMetaType<Gut::Guid>("Gut::Guid");

} // namespace

Os::Log::Context const& ServiceLogContext()
{
    static Os::Log::Context const context("Service", CommLogContext(), Os::Log::AllButDebug);
    return context;
}

Service::Service(std::uint32_t id, QObject* parent) : Service(id, qor::gstring(), parent) {}

Service::Service(std::uint32_t id, qor::gstring const& name, QObject* parent)
    : QObject(parent), m_id(id), m_name(name), m_routeFunc(this, &Service::ProcessRoute)
{
    Construct();
}

void Service::Construct()
{
    // Made before the first service, so that they outlive services of static duration.
    ServiceLogContext();
    Trap(!RegisterCommand(RouteCommand, m_routeFunc));
}

Service::~Service()
{
    // The parent's table holds a reference: a service it still lists is not
    // at its end.
    Trap(m_parent.load() != nullptr);
    FinalizeServices(Task::NullProgress);
    UnregisterServices();
}

bool Service::RegisterService(ServiceRef child)
{
    Os::Log::Context const& context = ServiceLogContext();
    if (!child) {
        OS_LOG(context, Os::Log::Error, "Null service registration");
        return false;
    }
    OS_LOG(context, Os::Log::Debug,
           "Registering " << child->m_name.c_str() << " service to " << m_name.c_str() << " service");
    Service* parent = child->m_parent.load();
    if (!parent) {
        Os::Key hold(m_lock);
        auto taken = m_services.find(child->m_id);
        if (taken != m_services.end()) {
            OS_LOG(context, Os::Log::Error,
                   "Unable to register " << child->m_name.c_str() << " service as service ID " << child->m_id
                                         << ", that ID is already registered to " << taken->second->m_name.c_str()
                                         << " service");
            return false;
        }
        // Only one parent takes a child that two register at once; the
        // other learns which.
        if (child->m_parent.compare_exchange_strong(parent, this)) {
            m_services.emplace(child->m_id, child);
            m_servicesStamp.fetch_add(1, std::memory_order_release);
            return true;
        }
    }
    if (parent == this) {
        {
            Os::Key hold(m_lock);
            auto it = m_services.find(child->m_id);
            Trap(it == m_services.end());
            Trap(it->second.get() != child.get());
        }
        OS_LOG(context, Os::Log::Debug, child->m_name.c_str() << " service is already registered");
        return true;
    }
    OS_LOG(context, Os::Log::Error,
           child->m_name.c_str() << " service is already registered to parent service " << parent->m_name.c_str());
    return false;
}

bool Service::UnregisterService(ServiceRef child)
{
    Os::Log::Context const& context = ServiceLogContext();
    if (!child) {
        OS_LOG(context, Os::Log::Error, "Null service unregistration");
        return false;
    }
    OS_LOG(context, Os::Log::Debug,
           "Unregistering " << child->m_name.c_str() << " service from " << m_name.c_str() << " service");
    // Dropped after the lock: the table's reference may be the child's last.
    ServiceRef removed;
    {
        Os::Key hold(m_lock);
        auto it = m_services.find(child->m_id);
        if (it != m_services.end() && it->second.get() == child.get()) {
            Trap(it->second->m_parent.load() == nullptr);
            it->second->m_parent.store(nullptr);
            removed = std::move(it->second);
            m_services.erase(it);
            m_servicesStamp.fetch_add(1, std::memory_order_release);
        }
    }
    if (!removed) {
        OS_LOG(context, Os::Log::Debug, child->m_name.c_str() << " service not found");
        return false;
    }
    return true;
}

void Service::UnregisterServices()
{
    OS_LOG(ServiceLogContext(), Os::Log::Debug, "Unregistering all services from " << m_name.c_str() << " service");
    ServiceMap removed;
    {
        Os::Key hold(m_lock);
        for (auto& [id, child] : m_services)
            child->m_parent.store(nullptr);
        removed.swap(m_services);
        m_servicesStamp.fetch_add(1, std::memory_order_release);
    }
}

ServiceRef Service::GetService(std::uint32_t id) const
{
    Os::Key hold(m_lock);
    auto it = m_services.find(id);
    return it == m_services.end() ? ServiceRef() : it->second;
}

Service::ServiceMap Service::GetServices() const
{
    Os::Key hold(m_lock);
    return m_services;
}

std::size_t Service::ServiceCount() const
{
    Os::Key hold(m_lock);
    return m_services.size();
}

ServiceRef Service::GetParent() const
{
    return ServiceRef(m_parent.load());
}

bool Service::InitializeServices(Task::Progress& progress)
{
    for (auto const& [id, child] : GetServices()) {
        if (!child->Initialize(progress)) {
            OS_LOG(ServiceLogContext(), Os::Log::Error,
                   "Initialization of " << child->m_name.c_str() << " service failed");
            return false;
        }
    }
    return true;
}

bool Service::FinalizeServices(Task::Progress& progress)
{
    bool all = true;
    ServiceMap const children = GetServices();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        Service& child = *it->second;
        if (child.Finalize(progress))
            continue;
        all = false;
        QString const text = tr("Finalization of service %1 failed").arg(Text(child.m_name));
        Report(progress, text);
        OS_LOG(ServiceLogContext(), Os::Log::Error, text.toUtf8().constData());
    }
    return all;
}

bool Service::RegisterCommand(unsigned short id, CommandFunc& handler, Access access)
{
    Os::Key hold(m_lock);
    if (!m_commands.emplace(id, Command{&handler, access}).second) {
        OS_LOG(ServiceLogContext(), Os::Log::Error, "Command ID " << id << " already registered ");
        return false;
    }
    return true;
}

bool Service::HandleMessage(Net::Stream& stream, Gut::Guid const& sender)
{
    Os::Log::Context const& context = ServiceLogContext();
    std::uint16_t id = 0;
    stream >> id;
    if (!stream.igood()) {
        OS_LOG(context, Os::Log::Error, "Malformed command ID for " << m_name.c_str() << " service");
        return Reply(stream, MalformedCommand);
    }
    Command command;
    {
        Os::Key hold(m_lock);
        auto it = m_commands.find(id);
        if (it != m_commands.end())
            command = it->second;
    }
    // The replies below go out after the lock: a peer that is slow to take
    // them would otherwise hold up every registration in the tree.
    if (!command.handler) {
        OS_LOG(context, Os::Log::Information, "Unknown command ID " << id << " for " << m_name.c_str() << " service");
        return Reply(stream, UnknownCommand);
    }
    if (command.access == Access::InstanceServer && !IsInstanceServer(sender)) {
        OS_LOG(context, Os::Log::Warning,
               "Refused command ID " << id << " for " << m_name.c_str() << " service from "
                                     << sender.GetTextName(true).c_str() << ", which is not a server of this database");
        return Reply(stream, Refused);
    }
    if (command.access == Access::ActiveServer && !IsActiveServer(sender)) {
        OS_LOG(context, Os::Log::Warning,
               "Refused command ID " << id << " for " << m_name.c_str() << " service from "
                                     << sender.GetTextName(true).c_str()
                                     << ", which is not the active server of this database");
        return Reply(stream, Refused);
    }
    return (*command.handler)(stream, sender);
}

bool Service::ProcessRoute(Net::Stream& stream, Gut::Guid const& sender)
{
    Os::Log::Context const& context = ServiceLogContext();
    std::uint32_t id = 0;
    stream >> id;
    if (!stream.igood()) {
        OS_LOG(context, Os::Log::Error,
               "Malformed routing service ID "
                   << " for " << m_name.c_str() << " service");
        return Reply(stream, MalformedService);
    }
    // Holds the child for the call, even if it is unregistered meanwhile.
    ServiceRef const child = GetService(id);
    if (!child) {
        OS_LOG(context, Os::Log::Information, "Unknown service ID " << id);
        return Reply(stream, UnknownService);
    }
    return child->HandleMessage(stream, sender);
}

qor::ostream& Service::Header(qor::ostream& stream) const
{
    if (Service const* parent = m_parent.load())
        parent->Header(stream);
    stream << RouteCommand << m_id;
    return stream;
}

bool Service::IsInstanceServer(Gut::Guid const& sender) const
{
    Service const* parent = m_parent.load();
    return parent && parent->IsInstanceServer(sender);
}

bool Service::IsActiveServer(Gut::Guid const& sender) const
{
    Service const* parent = m_parent.load();
    return parent && parent->IsActiveServer(sender);
}

std::uint32_t Service::TransactionTimeout(std::uint32_t serviceTimeout, std::uint32_t streamTimeout,
                                          std::uint32_t outputSize)
{
    return std::max({serviceTimeout, streamTimeout, outputSize / 1000});
}

bool Service::Reply(Net::Stream& stream, unsigned short code)
{
    stream.BeginMessage();
    stream << code;
    stream.EndMessage();
    return stream.ocommit();
}

unsigned short Service::Send(Gut::Guid const& node, ZubNet::TcpStream& stream, Task::Progress& progress) const
{
    Os::Log::Context const& context = ServiceLogContext();
    qor::string<char> const nodeName = node.GetTextName(true);
    OS_LOG(context, Os::Log::Debug,
           "Service " << m_name.c_str() << " sending TCP stream of size " << stream.osize() << " bytes to "
                      << nodeName.c_str());
    ScopedTimeout timeout(stream, m_timeout);
    if (stream.Send(node)) {
        OS_LOG(context, Os::Log::Debug,
               "Service " << m_name.c_str() << " send to " << nodeName.c_str() << " successful");
        return Success;
    }
    QString const text =
        tr("Send failure to %1 for service %2: %3").arg(Text(nodeName), Text(m_name), Text(stream.GetErrorString()));
    Report(progress, text);
    OS_LOG(context, Os::Log::Error, text.toUtf8().constData());
    return SendFailed;
}

unsigned short Service::Receive(ZubNet::TcpStream& stream, Task::Progress& progress) const
{
    Os::Log::Context const& context = ServiceLogContext();
    qor::string<char> const peerName = stream.GetGuid().GetTextName(true);
    OS_LOG(context, Os::Log::Debug, "Service " << m_name.c_str() << " receiving TCP stream from " << peerName.c_str());
    ScopedTimeout timeout(stream, m_timeout);
    QString reason;
    if (stream.ifetch(0)) {
        std::uint16_t code = 0;
        stream >> code;
        if (stream.igood()) {
            if (code == Success) {
                OS_LOG(context, Os::Log::Debug,
                       "Service " << m_name.c_str() << " receive from " << peerName.c_str() << " successful");
                return Success;
            }
            Report(progress, tr("Transaction with %1 failed with return code %2 for service %3")
                                 .arg(Text(peerName))
                                 .arg(code)
                                 .arg(Text(m_name)));
            return code;
        }
        // Too short to hold a code: no answer the request can be taken to have had.
        reason = tr("Reply without a return code");
    } else if (stream.itimeout()) {
        reason = tr("Connection timed out");
    } else if (stream.ibad()) {
        reason = Text(stream.GetErrorString());
    } else {
        reason = tr("Unknown error");
    }
    QString const text = tr("Receive failure from %1 for service %2: %3").arg(Text(peerName), Text(m_name), reason);
    Report(progress, text);
    OS_LOG(context, Os::Log::Error, text.toUtf8().constData());
    return ReceiveFailed;
}

unsigned short Service::Transact(Gut::Guid const& node, ZubNet::TcpStream& stream, Task::Progress& progress) const
{
    ScopedTimeout timeout(stream, m_timeout);
    unsigned short const sent = Send(node, stream, progress);
    if (sent != Success)
        return sent;
    stream.iflush();
    return Receive(stream, progress);
}

} // namespace Comm
