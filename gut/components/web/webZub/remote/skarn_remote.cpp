/*
 * Runs the web remote's engine and tells the LAN where to find it. The constructor, nodeChanged
 * and zubnetChanged each ask configuredToRun and from that start or stop the engine. The listen
 * address and the show name are held as members. Each worker gets its own timer with copies of
 * both, so the UDP announcements go on without touching the engine's state. Announcement builds
 * the JSON and Announce sends it through a socket that lives for one datagram.
 */
#include "web/webZub/remote/skarn_remote.h"

#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_show_nodes.h"
#include "system/application/gutapplication.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/qtjson.h"
#include "system/qorlib/text.h"
#include "web/webZub/access/remote_access.h"
#include "web/webZub/access/webzub_log.h"
#include "zubnet/framework/zubnet.h"

#include <QTimer>
#include <QVariantMap>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

skarn_Remote::skarn_Remote() : skarn_Base(webZub::EngineName)
{
    // Settings, show name and address are all in place before startIt can run. The show name is
    // assigned nowhere else, so it stays as read here for the life of the engine.
    setSettings(webZub::RemoteAccess::EngineSettings());
    m_showName = ReadShowName();
    m_listenAddress = CurrentListenAddress();
    if (configuredToRun())
        startIt();
}

QString skarn_Remote::ShowNameOf(QString const& showPath)
{
    // "/shows/tour" gives "tour". Without a slash lastIndexOf returns -1 and the whole text is the
    // name; a path ending in a slash gives an empty name.
    qsizetype const slash = showPath.lastIndexOf('/');
    return slash < 0 ? showPath : showPath.mid(slash + 1);
}

QString skarn_Remote::ReadShowName()
{
    GutApplication* const application = GutApplication::Get();
    qor::counted_ref<Lumadex::LogicalNodeArray> const nodes = Lumadex::LogicalNodeArray::GetArray();
    if (!application || !nodes)
        return QString();
    // The index of this application's own GUID picks its record among the server nodes. The cast
    // also turns an absent node into null, so that case and a node of another type both yield an
    // empty name.
    unsigned int const index = application->GetGuid().GetNodeIndex();
    Lumadex::LogicalNodeRef const node = nodes->GetNode(Lumadex::LogicalNodeClassId(Lumadex::Server::TypeCode), index);
    auto const* server = dynamic_cast<Lumadex::Server const*>(node.get());
    if (!server)
        return QString();
    return ShowNameOf(
        QString::fromWCharArray(server->showPath.c_str(), static_cast<qsizetype>(server->showPath.length())));
}

Net::Address skarn_Remote::CurrentListenAddress()
{
    return Net::Address(ZubNet::Get()->GetAdapter().GetCurrentAdapter().GetAddress(), Port);
}

bool skarn_Remote::configuredToRun()
{
    qor::counted_ref<Lumadex::LogicalNodeArray> const nodes = Lumadex::LogicalNodeArray::GetArray();
    if (!nodes)
        return false;
    Comm::ConstObjectRef<Lumadex::LogicalNode> const node = nodes->GetMyNode();
    auto const* console = dynamic_cast<Lumadex::ConsoleClient const*>(node.get());
    return console && console->remoteOptions.enabled;
}

// Acts only when the running state and the wanted state differ, so a change of the node that
// leaves the remote's switch alone does not interrupt a running engine.
void skarn_Remote::nodeChanged()
{
    OS_LOG(webZub::RemoteLogContext(), Os::Log::Debug, "NODE CHANGED");
    bool const wanted = configuredToRun();
    if (isRunning() && !wanted) {
        OS_LOG(webZub::RemoteLogContext(), Os::Log::Debug, "now we stop the remote");
        stopIt();
    } else if (!isRunning() && wanted) {
        OS_LOG(webZub::RemoteLogContext(), Os::Log::Debug, "now we start the remote");
        startIt();
    }
}

void skarn_Remote::zubnetChanged()
{
    // The address is replaced between stop and start, so the engine never runs on with one address
    // while getListenAddress reports another.
    stopIt();
    m_listenAddress = CurrentListenAddress();
    if (configuredToRun())
        startIt();
}

Net::Address skarn_Remote::getListenAddress()
{
    return m_listenAddress;
}

void skarn_Remote::recvNewWorker(QObject* worker)
{
    // The timer is a child of the worker and is deleted with it, which ends the announcements. Qt
    // wants parent and child on one thread, so this must be called on the worker's own thread. The
    // direct connection then runs the lambda on that same thread.
    auto* const timer = new QTimer(worker);
    // Each worker announces the address it listens on: a restart rewrites
    // the engine's while the old worker, on its own thread, may still tick.
    Net::Address const listen = m_listenAddress;
    QString const show = m_showName;
    Verify(connect(
        timer, &QTimer::timeout, worker, [listen, show] { Announce(listen, show); }, Qt::DirectConnection));
    timer->start(static_cast<int>(AnnounceMs));
}

QByteArray skarn_Remote::Announcement(Net::Address const& listen, software_id const& version, QString const& show)
{
    qor::text_base<char> url(127, 0);
    url << "http://" << listen << "/index.html";
    qor::text_base<char> versionText(63, 0);
    versionText << version;
    QVariantMap map;
    map["show"] = show;
    map["url"] = QString::fromLatin1(url.c_str(), static_cast<qsizetype>(url.length()));
    map["version"] = QString::fromLatin1(versionText.c_str(), static_cast<qsizetype>(versionText.length()));
    return QtJson::serialize(map);
}

void skarn_Remote::tickAvailability()
{
    Announce(m_listenAddress, m_showName);
}

void skarn_Remote::Announce(Net::Address const& listen, QString const& show)
{
    GutApplication* const application = GutApplication::Get();
    // Without an application object the announcement still goes out, with a default software_id as
    // its version.
    QByteArray const json = Announcement(listen, application ? application->GetSoftwareVersion() : software_id(), show);
    // A socket for each call means that workers on different threads share no descriptor.
    // SOCK_CLOEXEC keeps it from programs the process executes meanwhile.
    int const fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    // Out of the LAN adapter, whatever the routes say of the group.
    in_addr from{};
    // GetHostIp is in host order and the socket option wants network order. A zero address names
    // no adapter, so the option is then left out and the system picks the interface.
    from.s_addr = htonl(listen.GetHostIp());
    if (from.s_addr)
        ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &from, sizeof from);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    // Converted to network order, 0xEFFFFF01 becomes the bytes 239, 255, 255, 1.
    to.sin_addr.s_addr = htonl(AnnounceGroup);
    to.sin_port = htons(AnnouncePort);
    // A lost announcement is sent again at the next tick.
    (void)::sendto(fd, json.constData(), static_cast<std::size_t>(json.size()), 0, reinterpret_cast<sockaddr*>(&to),
                   sizeof to);
    ::close(fd);
}
