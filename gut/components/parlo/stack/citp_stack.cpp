#include "parlo/stack/citp_stack.h"

#include "parlo/messages/citp_fields.h"
#include "parlo/messages/citp_msex_cinf.h"
#include "parlo/messages/citp_msex_requests.h"
#include "parlo/stack/citp_frame.h"
#include "parlo/stack/citp_stack_log.h"
#include "system/net/artnet/artnet_adapter.h"
#include "system/os/osprocessend.h"
#include "system/qorlib/globals.h"

#include <QMetaType>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <type_traits>

namespace CITP {

namespace {

using Clock = std::chrono::steady_clock;

constexpr char DiscoveryGroup[] = "224.0.0.180";
// The group that peers of later CITP versions announce themselves on.
constexpr char CurrentGroup[] = "239.224.0.180";
constexpr int ReceiveBufferBytes = 65536;
constexpr int MulticastTtl = 38;
constexpr int AdapterChanges = 3;
constexpr int AllChanges = 0xFFFF;

QString Name(qor::string<wchar_t> const& name)
{
    return QString::fromWCharArray(name.c_str(), static_cast<qsizetype>(name.length()));
}

void RegisterMetaTypes()
{
    static bool const registered = [] {
        qRegisterMetaType<citp_stack::SERV_ID>("CITP::citp_stack::SERV_ID");
        qRegisterMetaType<Msg_MSEX_ELTH>("CITP::Msg_MSEX_ELTH");
        qRegisterMetaType<Msg_MSEX_ETHN>("CITP::Msg_MSEX_ETHN");
        qRegisterMetaType<Msg_MSEX_ELIN>("CITP::Msg_MSEX_ELIN");
        qRegisterMetaType<Msg_MSEX_MEIN>("CITP::Msg_MSEX_MEIN");
        qRegisterMetaType<Msg_MSEX_EEIN>("CITP::Msg_MSEX_EEIN");
        qRegisterMetaType<Msg_MSEX_GLEI>("CITP::Msg_MSEX_GLEI");
        qRegisterMetaType<Msg_MSEX_LSTA>("CITP::Msg_MSEX_LSTA");
        qRegisterMetaType<Msg_MSEX_ELUP>("CITP::Msg_MSEX_ELUP");
        qRegisterMetaType<Msg_FPTC_PTCH>("CITP::Msg_FPTC_PTCH");
        return true;
    }();
    (void)registered;
}

// The writer of the first class the message is an instance of, in the order
// that puts the subclasses first; `paced` tells the requests whose replies
// let the next one go.
template <typename Message>
bool EncodeAs(Msg_Header const& message, QByteArray& bytes)
{
    auto const* typed = dynamic_cast<Message const*>(&message);
    if (typed)
        bytes >> *typed;
    return typed != nullptr;
}

QByteArray Encode(Msg_Header const& message, bool& paced)
{
    QByteArray bytes;
    paced = false;
    if (EncodeAs<Msg_MSEX_GELT>(message, bytes) || EncodeAs<Msg_MSEX_GETH>(message, bytes))
        return bytes;
    if (EncodeAs<Msg_MSEX_GELI>(message, bytes) || EncodeAs<Msg_MSEX_GEIN>(message, bytes)) {
        paced = true;
        return bytes;
    }
    if (EncodeAs<Msg_PEER_PNAM>(message, bytes) || EncodeAs<Msg_MSEX_CInf>(message, bytes) ||
        EncodeAs<Msg_FPTC_SPTC>(message, bytes))
        return bytes;
    return {};
}

bool SendFailed(char const* why)
{
    OS_LOG(StackLogContext(), Os::Log::Error, "sendMsg failed: " << why);
    return false;
}

int Elapsed(Clock::time_point since, Clock::time_point now)
{
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now - since).count());
}

} // namespace

citp_stack::ServerInfo::ServerInfo(Msg_PEER_PLOC const& ploc, QTcpSocket* socket)
    : m_socket(socket), m_ploc(ploc), m_since(Clock::now())
{}

citp_stack::ServerInfo::~ServerInfo()
{
    if (m_socket) {
        // Its closing must not reach the stack: the record is gone.
        m_socket->disconnect();
        m_socket->abort();
        m_socket->deleteLater();
    }
}

void citp_stack::ServerInfo::SetInProgress(bool inProgress)
{
    m_inProgress = inProgress;
    if (inProgress)
        m_requestSince = Clock::now();
}

void citp_stack::ServerInfo::SetNoDelay(bool noDelay)
{
    m_noDelay = noDelay;
    if (noDelay && m_socket)
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

citp_stack& citp_stack::Get()
{
    static citp_stack instance{Timing()};
    static bool const ending = [] {
        Os::AtProcessEnd([] { instance.end(); });
        return true;
    }();
    (void)ending;
    return instance;
}

citp_stack::citp_stack(Timing const& timing)
    : m_enabled(true), m_resetPending(false), m_timing(timing), m_thread("CITP stack", Os::QtThread::BackgroundNice)
{
    setEnabled(false);
    RegisterMetaTypes();
    m_thread.Start(this, [this] { process(); });
    Os::NetworkAdapterMonitor::Get()->Register(ArtNet::Adapter::Get().GetName(), AdapterChanges, this);
}

citp_stack::~citp_stack()
{
    end();
}

void citp_stack::end()
{
    // No adapter change may reach a stack being taken down.
    Os::NetworkAdapterMonitor::Get()->Unregister(this);
    Verify(QThread::currentThread() != m_thread.Get());
    m_thread.Stop([this, owner = QThread::currentThread()] { stop(owner); });
}

void citp_stack::stop(QThread* owner)
{
    {
        Os::Key hold(m_lock);
        for (ServerInfo* record : std::as_const(m_table))
            delete record;
        m_table.clear();
    }
    closeDiscovery();
    delete m_timer;
    m_timer = nullptr;
    delete m_watch;
    m_watch = nullptr;
    moveToThread(owner);
}

void citp_stack::process()
{
    m_timer = new QTimer(this);
    Verify(connect(m_timer, &QTimer::timeout, this, &citp_stack::timepop));
    m_timer->start(m_timing.tickMs);
    Verify(connect(this, &citp_stack::__passDown, this, &citp_stack::rxPassDown));
    int const shortest = std::min({m_timing.connectTimeoutMs, m_timing.serverInfoTimeoutMs, m_timing.requestTimeoutMs});
    m_watch = new QTimer(this);
    Verify(connect(m_watch, &QTimer::timeout, this, &citp_stack::watch));
    m_watch->start(std::clamp(shortest / 10, 10, 250));
}

void citp_stack::setEnabled(bool enabled)
{
    if (m_enabled.exchange(enabled) == enabled)
        return;
    OS_LOG(StackLogContext(), Os::Log::Information, "CITP processing now " << (enabled ? "enabled" : "disabled"));
    m_resetPending = true;
}

void citp_stack::Changed(Os::NetworkAdapter const& adapter, Os::NetworkAdapter::State const&, int)
{
    OS_LOG(StackLogContext(), Os::Log::Information, "Network adapter change detected");
    m_resetPending = true;
    Os::NetworkAdapterMonitor* const monitor = Os::NetworkAdapterMonitor::Get();
    monitor->Unregister(adapter.GetName(), AllChanges, this);
    monitor->Register(ArtNet::Adapter::Get().GetName(), AdapterChanges, this);
}

void citp_stack::timepop()
{
    if (m_resetPending.exchange(false)) {
        {
            Os::Key hold(m_lock);
            while (!m_table.isEmpty())
                remove(m_table.begin());
            m_tableFullLogged = false;
        }
        closeDiscovery();
        if (m_enabled)
            openDiscovery();
    }
    if (m_udp)
        sendLocation();
}

void citp_stack::openDiscovery()
{
    Os::NetworkAdapter const adapter = ArtNet::Adapter::Get();
    m_adapterAddress = adapter.GetAddress();
    QHostAddress const address(m_adapterAddress);
    QNetworkInterface const interface = QNetworkInterface::interfaceFromName(Name(adapter.GetName()));
    m_adapterIndex = interface.index();
    m_udp = new QUdpSocket;
    OS_LOG(StackLogContext(), Os::Log::Information,
           "Binding to address " << LogText(address.toString()).constData() << ":" << static_cast<int>(Port));
    if (!m_udp->bind(QHostAddress::AnyIPv4, Port, QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint))
        OS_LOG(StackLogContext(), Os::Log::Error, "Bind failed");
    m_udp->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, ReceiveBufferBytes);
    for (char const* group : {DiscoveryGroup, CurrentGroup})
        if (!interface.isValid() || !m_udp->joinMulticastGroup(QHostAddress(QLatin1String(group)), interface))
            OS_LOG(StackLogContext(), Os::Log::Error, "Multicast join failed");
    m_udp->setSocketOption(QAbstractSocket::MulticastTtlOption, MulticastTtl);
    m_udp->setSocketOption(QAbstractSocket::MulticastLoopbackOption, 0);
    if (interface.isValid())
        m_udp->setMulticastInterface(interface);
    Verify(connect(m_udp, &QUdpSocket::readyRead, this, &citp_stack::processPendingUDP));
    OS_LOG(StackLogContext(), Os::Log::Information, "UDP socket started ");
}

void citp_stack::closeDiscovery()
{
    delete m_udp;
    m_udp = nullptr;
}

void citp_stack::sendLocation()
{
    QByteArray bytes;
    bytes >> Msg_PEER_PLOC(QStringLiteral("LightingConsole"), QStringLiteral("Zub 4"), QStringLiteral("Running"), 0);
    m_udp->writeDatagram(bytes, QHostAddress(QLatin1String(DiscoveryGroup)), Port);
}

void citp_stack::handlePLOC(QString const& host, Msg_PEER_PLOC const& ploc)
{
    unsigned short const port = ploc.GetListeningPort();
    if (port == 0 || ploc.GetType() != QLatin1String("MediaServer"))
        return;
    QString const key = buildServerKey(host, port);
    Os::Key hold(m_lock);
    if (m_table.contains(key))
        return;
    if (m_table.size() >= MaxServers) {
        if (!m_tableFullLogged)
            OS_LOG(StackLogContext(), Os::Log::Warning,
                   "server table full at " << MaxServers << " servers: " << LogText(key).constData() << " left out");
        m_tableFullLogged = true;
        return;
    }
    auto* const socket = new QTcpSocket(this);
    // The connection leaves through the fixture network, whatever the routes say.
    if (!socket->bind(QHostAddress(m_adapterAddress), 0)) {
        OS_LOG(StackLogContext(), Os::Log::Error,
               "cannot bind a connection to " << LogText(QHostAddress(m_adapterAddress).toString()).constData() << ": "
                                              << LogText(socket->errorString()).constData());
        delete socket;
        return;
    }
    OS_LOG(StackLogContext(), Os::Log::Debug,
           "start connect to " << LogText(host).constData() << " port " << static_cast<int>(port));
    m_table.insert(key, new ServerInfo(ploc, socket));
    Verify(connect(socket, &QTcpSocket::connected, this, &citp_stack::rxconnected));
    Verify(connect(socket, &QTcpSocket::disconnected, this, &citp_stack::rxdisconnected));
    Verify(connect(socket, &QTcpSocket::errorOccurred, this, &citp_stack::rxerror));
    Verify(connect(socket, &QTcpSocket::readyRead, this, &citp_stack::rxreadyread));
    socket->connectToHost(host, port, QIODevice::ReadWrite);
}

void citp_stack::rxconnected()
{
    auto* const socket = qobject_cast<QTcpSocket*>(sender());
    QString const key = buildServerKey(socket);
    OS_LOG(StackLogContext(), Os::Log::Debug, "connected to " << LogText(key).constData());
    socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    {
        Os::Key hold(m_lock);
        auto const found = m_table.find(key);
        if (found == m_table.end() || found.value()->m_socket != socket)
            return;
        found.value()->m_connected = true;
        found.value()->m_since = Clock::now();
    }
    sendMsg(key, Msg_PEER_PNAM(QStringLiteral("ZubCitpLayer")));
    sendMsg(key, Msg_MSEX_CInf(2));
    sendMsg(key, Msg_FPTC_SPTC(nullptr));
}

void citp_stack::handleSINF(QString const& key, Msg_MSEX_SINF const& sinf)
{
    // One that cannot be read tells nothing of the server: it stays
    // unannounced until a valid one comes.
    if (!sinf.IsValid())
        return;
    Os::Key hold(m_lock);
    auto const found = m_table.find(key);
    if (found == m_table.end() || found.value()->m_announced)
        return;
    ServerInfo& record = *found.value();
    QString const product = sinf.GetProductName().toLower();
    if (product.contains(QLatin1String("coolux")) || product.contains(QLatin1String("arkaos")))
        record.SetNoDelay(true);
    else if (product.contains(QLatin1String("hippoenginehost")) && sinf.GetHighestMsexVersion() < 2)
        return;
    record.m_sinf = sinf;
    record.m_announced = true;
    OS_LOG(StackLogContext(), Os::Log::Information,
           "added " << LogText(key).constData() << " " << LogText(record.m_ploc.GetName()).constData()
                    << " (total=" << getNumNotified() << ")");
    emit serverUp(key);
}

void citp_stack::remove(Table::iterator record)
{
    ServerInfo* const info = record.value();
    QString const key = record.key();
    m_table.erase(record);
    if (info->m_announced) {
        OS_LOG(StackLogContext(), Os::Log::Information,
               "removed " << LogText(key).constData() << " " << LogText(info->m_ploc.GetName()).constData()
                          << " (total=" << getNumNotified() << ")");
        emit serverDown(key);
    }
    delete info;
    if (m_table.size() < MaxServers)
        m_tableFullLogged = false;
}

void citp_stack::removeTCP(QTcpSocket* socket)
{
    Os::Key hold(m_lock);
    for (auto it = m_table.begin(); it != m_table.end(); ++it)
        if (it.value()->m_socket == socket) {
            remove(it);
            return;
        }
}

void citp_stack::rxdisconnected()
{
    OS_LOG(StackLogContext(), Os::Log::Debug, "disconnected");
    removeTCP(qobject_cast<QTcpSocket*>(sender()));
}

void citp_stack::rxerror()
{
    auto* const socket = qobject_cast<QTcpSocket*>(sender());
    OS_LOG(StackLogContext(), Os::Log::Error, LogText(socket->errorString()).constData());
    removeTCP(socket);
}

void citp_stack::watch()
{
    Clock::time_point const now = Clock::now();
    std::vector<QString> closed;
    std::vector<QString> released;
    Os::Key hold(m_lock);
    for (auto it = m_table.cbegin(); it != m_table.cend(); ++it) {
        ServerInfo const& record = *it.value();
        QByteArray const key = LogText(it.key());
        int const waited = Elapsed(record.m_since, now);
        if (!record.m_connected && waited >= m_timing.connectTimeoutMs) {
            OS_LOG(StackLogContext(), Os::Log::Warning,
                   "no connection to " << key.constData() << " within " << m_timing.connectTimeoutMs << " ms");
            closed.push_back(it.key());
        } else if (record.m_connected && !record.m_announced && waited >= m_timing.serverInfoTimeoutMs) {
            OS_LOG(StackLogContext(), Os::Log::Warning,
                   "no valid SInf from " << key.constData() << " within " << m_timing.serverInfoTimeoutMs << " ms");
            closed.push_back(it.key());
        } else if (record.IsRequestInProgress() && Elapsed(record.m_requestSince, now) >= m_timing.requestTimeoutMs) {
            OS_LOG(StackLogContext(), Os::Log::Warning,
                   "no reply from " << key.constData() << " within " << m_timing.requestTimeoutMs
                                    << " ms: sending the next request");
            released.push_back(it.key());
        }
    }
    // The next peer location of a closed server tries again.
    for (QString const& key : closed) {
        auto const found = m_table.find(key);
        if (found != m_table.end())
            remove(found);
    }
    for (QString const& key : released)
        release(key);
}

bool citp_stack::sendMsg(QString const& key, Msg_Header const& message)
{
    if (!message.IsValid())
        return SendFailed("message err");
    bool paced = false;
    QByteArray const bytes = Encode(message, paced);
    if (bytes.isEmpty())
        return SendFailed("cannot send this message type");
    {
        Os::Key hold(m_lock);
        auto const found = m_table.find(key);
        if (found == m_table.end())
            return SendFailed("server not found");
        ServerInfo& record = *found.value();
        if (paced && record.IsNoDelayEnabled()) {
            if (record.IsRequestInProgress()) {
                record.GetMessageQueue()->push(bytes);
                return true;
            }
            record.SetInProgress(true);
        }
    }
    emit __passDown(key, bytes);
    return true;
}

void citp_stack::rxPassDown(SERV_ID const& key, QByteArray const& bytes)
{
    OS_LOG(TrafficLogContext(), Os::Log::Debug,
           "-> " << LogText(key).constData() << " " << LogText(hexDump(bytes)).constData());
    QTcpSocket* socket = nullptr;
    bool noDelay = false;
    {
        Os::Key hold(m_lock);
        auto const found = m_table.constFind(key);
        if (found == m_table.cend() || !found.value()->m_socket)
            return;
        socket = found.value()->m_socket;
        noDelay = found.value()->IsNoDelayEnabled();
    }
    // Records are destroyed on this thread only, and their sockets later
    // still, so the socket outlives this call without the lock; senders on
    // other threads are not held while the bytes leave.
    socket->write(bytes);
    if (noDelay)
        socket->waitForBytesWritten(static_cast<int>(bytes.size()));
}

void citp_stack::processPendingUDP()
{
    while (m_udp && m_udp->hasPendingDatagrams()) {
        QNetworkDatagram const datagram = m_udp->receiveDatagram();
        // Only the fixture network's peers count: the same port on another
        // interface may carry anything.
        if (datagram.interfaceIndex() != static_cast<uint>(m_adapterIndex) || m_adapterIndex == 0) {
            OS_LOG(StackLogContext(), Os::Log::Debug,
                   "datagram from " << LogText(datagram.senderAddress().toString()).constData()
                                    << " on another interface ignored");
            continue;
        }
        QByteArray bytes = datagram.data();
        processMsgIn(bytes, QHostAddress(datagram.senderAddress().toIPv4Address()).toString(), Origin::Datagram);
    }
}

void citp_stack::rxreadyread()
{
    auto* const socket = qobject_cast<QTcpSocket*>(sender());
    QString const key = buildServerKey(socket);
    // Bounded by what has arrived: each pass takes a whole message or stops.
    for (;;) {
        Frame const frame = NextFrame(socket->peek(Msg_Header::Length), socket->bytesAvailable());
        if (frame.kind == Frame::NeedMore)
            return;
        if (frame.kind != Frame::Whole) {
            // Nothing after a broken frame can be trusted to start a message;
            // the server's next peer location connects again.
            OS_LOG(StackLogContext(), Os::Log::Error,
                   (frame.kind == Frame::LostInStream ? "lost in the byte stream" : "invalid size for CITP"));
            removeTCP(socket);
            return;
        }
        QByteArray bytes = socket->read(frame.size);
        processMsgIn(bytes, key, Origin::Connection);
        {
            // A handler may have closed the connection.
            Os::Key hold(m_lock);
            auto const found = m_table.constFind(key);
            if (found == m_table.cend() || found.value()->m_socket != socket)
                return;
        }
    }
}

void citp_stack::processMsgIn(QByteArray& bytes, QString const& peer, Origin origin)
{
    Incoming const message = ReadIncoming(bytes, peer, origin);
    std::visit(
        [&](auto const& decoded) {
            using Message = std::decay_t<decltype(decoded)>;
            if constexpr (std::is_same_v<Message, Msg_PEER_PLOC>) {
                handlePLOC(origin == Origin::Datagram ? peer : getHostAddressFromSERV_ID(peer).toString(), decoded);
            } else if constexpr (std::is_same_v<Message, Msg_MSEX_SINF>) {
                handleSINF(peer, decoded);
            } else if constexpr (!std::is_same_v<Message, std::monostate>) {
                if (decoded.IsValid()) {
                    if constexpr (std::is_same_v<Message, Msg_MSEX_ELTH>)
                        emit libraryThumbnail(peer, decoded);
                    else if constexpr (std::is_same_v<Message, Msg_MSEX_ETHN>)
                        emit elementThumbnail(peer, decoded);
                    else if constexpr (std::is_same_v<Message, Msg_MSEX_ELIN>)
                        emit libraryInfo(peer, decoded);
                    else if constexpr (std::is_same_v<Message, Msg_MSEX_MEIN>)
                        emit mediaInfo(peer, decoded);
                    else if constexpr (std::is_same_v<Message, Msg_MSEX_EEIN>)
                        emit effectInfo(peer, decoded);
                    else if constexpr (std::is_same_v<Message, Msg_MSEX_GLEI>)
                        emit genericInfo(peer, decoded);
                    else if constexpr (std::is_same_v<Message, Msg_MSEX_LSTA>)
                        emit layerStatus(peer, decoded);
                    else if constexpr (std::is_same_v<Message, Msg_MSEX_ELUP>)
                        emit libraryUpdated(peer, decoded);
                    else if constexpr (std::is_same_v<Message, Msg_FPTC_PTCH>)
                        emit patchMessage(peer, decoded);
                }
                // Every answer to an element request ends it, readable or not.
                if constexpr (std::is_same_v<Message, Msg_MSEX_ELIN> || std::is_same_v<Message, Msg_MSEX_MEIN> ||
                              std::is_same_v<Message, Msg_MSEX_EEIN> || std::is_same_v<Message, Msg_MSEX_GLEI>)
                    release(peer);
            }
        },
        message);
}

void citp_stack::release(QString const& key)
{
    QByteArray next;
    {
        Os::Key hold(m_lock);
        auto const found = m_table.find(key);
        if (found == m_table.end())
            return;
        ServerInfo& record = *found.value();
        std::queue<QByteArray>& queue = *record.GetMessageQueue();
        if (queue.empty()) {
            record.SetInProgress(false);
            return;
        }
        next = queue.front();
        queue.pop();
        record.SetInProgress(true);
    }
    emit __passDown(key, next);
}

std::vector<QString> citp_stack::getServers()
{
    Os::Key hold(m_lock);
    std::vector<QString> keys;
    for (auto it = m_table.cbegin(); it != m_table.cend(); ++it)
        if (it.value()->m_announced)
            keys.push_back(it.key());
    return keys;
}

bool citp_stack::getServerInfo(QString const& key, Msg_MSEX_SINF* sinf, Msg_PEER_PLOC* ploc)
{
    Os::Key hold(m_lock);
    auto const found = m_table.constFind(key);
    if (found == m_table.cend() || !found.value()->m_announced)
        return false;
    if (sinf)
        *sinf = found.value()->m_sinf;
    if (ploc)
        *ploc = found.value()->m_ploc;
    return true;
}

int citp_stack::getNumNotified()
{
    Os::Key hold(m_lock);
    return static_cast<int>(
        std::count_if(m_table.cbegin(), m_table.cend(), [](ServerInfo const* record) { return record->m_announced; }));
}

QHostAddress citp_stack::getHostAddressFromSERV_ID(QString const& key)
{
    return QHostAddress(key.section(QLatin1Char(':'), 0, 0));
}

QString citp_stack::buildServerKey(QString const& host, unsigned short port)
{
    return host + QLatin1Char(':') + QString::number(port);
}

QString citp_stack::buildServerKey(QTcpSocket* socket)
{
    return buildServerKey(socket->peerName(), socket->peerPort());
}

} // namespace CITP
