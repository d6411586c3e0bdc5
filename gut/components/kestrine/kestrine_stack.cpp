/*
 * Watches a set of media servers over HTTP from a thread of its own and fetches their listings and
 * thumbnails on request. Callers go through sendMsg, which emits a private signal; its slot on the
 * client's thread starts a GET, and a finish handler turns the reply into a public signal. A table
 * of server states drives the polling: the timer pings each server in a settled state, and the
 * outcome settles it again as up or down. The table is shared with getServers under a lock, while
 * the network manager and the timer belong to the client's thread.
 */
#include "kestrine/kestrine_stack.h"

#include "kestrine/kestrine_listing.h"
#include "kestrine/kestrine_log.h"
#include "kestrine/kestrine_thumbnail.h"
#include "system/os/osprocessend.h"
#include "system/os/osqtthread.h"
#include "system/os/osthread.h"
#include "system/qorlib/globals.h"

#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>
#include <QUrl>

namespace KESTRINE {

namespace {

constexpr char AlivePath[] = "/checkAlive";
constexpr char ListingPath[] = "/kesws/files.html";
constexpr unsigned int ReadyStepMs = 100;

QByteArray Text(QString const& text)
{
    return text.toUtf8();
}

// Only what makeServer writes for an IPv4 address and a port reaches the
// authority of a URL, so no key can name another host, a user or a path.
bool IsServerKey(QString const& key)
{
    // The last colon parts host and port; 0 means an empty host and -1 no colon at all.
    qsizetype const colon = key.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    bool ok = false;
    unsigned int const port = key.mid(colon + 1).toUInt(&ok, 10);
    QHostAddress address;
    if (!ok || port == 0 || port > 0xFFFF || !address.setAddress(key.left(colon)) ||
        address.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    return kestrine_stack::makeServer(address, static_cast<unsigned short>(port)) == key;
}

// The names that string-based connections and queued arguments of other
// libraries use, registered once however many clients are built.
void RegisterMetaTypes()
{
    static bool const registered = [] {
        qRegisterMetaType<kestrine_stack::SERV_ID>("KESTRINE::kestrine_stack::SERV_ID");
        qRegisterMetaType<Msg_ServerList>("KESTRINE::Msg_ServerList");
        qRegisterMetaType<Msg_Enumeration_Response>("KESTRINE::Msg_Enumeration_Response");
        qRegisterMetaType<Msg_Thumbnail_Request>("KESTRINE::Msg_Thumbnail_Request");
        qRegisterMetaType<Msg_Thumbnail_Response>("KESTRINE::Msg_Thumbnail_Response");
        return true;
    }();
    (void)registered;
}

// The URL was built from a server key and redirects are not followed, so its host and port give
// back the key the request was made with.
kestrine_stack::SERV_ID ReplyKey(QNetworkReply const& reply)
{
    QUrl const url = reply.url();
    return url.host() + QLatin1Char(':') + QString::number(url.port());
}

// Qt 6 reports an HTTP error status as an error code of its own (4xx as
// 201 to 207 and 299, 5xx as 401 to 499) beside the status itself: any
// status means the server answered. Errors below 200 are the transport's,
// time-outs and cancellations (a passed cap among them) included.
bool Answered(QNetworkReply const& reply)
{
    QNetworkReply::NetworkError const error = reply.error();
    // A status alone is not enough, as a reply can break off after its headers came in. A ping
    // answered with 404 carries error 203 and counts as answered; a refused connection, error 1,
    // does not.
    if (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)
        return false;
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

} // namespace

kestrine_stack* kestrine_stack::Get()
{
    static kestrine_stack instance{Timing()};
    // Initialised once, after the client itself, so the process-end handler has a finished object
    // to end.
    static bool const ending = [] {
        Os::AtProcessEnd([] { instance.end(); });
        return true;
    }();
    (void)ending;
    return &instance;
}

// The enabled flag starts as true so that the setEnabled(false) in the body is a real change;
// starting as false, it would return at once and wait for nothing.
kestrine_stack::kestrine_stack(Timing const& timing)
    : m_enabled(true), m_imagesPath(QStringLiteral("/kesws/Images/")), m_ready(false), m_timing(timing),
      m_thread("media client", Os::QtThread::BackgroundNice)
{
    RegisterMetaTypes();
    m_thread.Start(this, [this] { process(); });
    // Logs the change and waits for the thread to take the empty list.
    setEnabled(false);
}

kestrine_stack::~kestrine_stack()
{
    end();
}

void kestrine_stack::end()
{
    // A client cannot wait for its own thread to end.
    Verify(QThread::currentThread() != m_thread.Get());
    // Set before the thread is stopped, so that a sendMsg starting from here on is refused instead
    // of queued to a thread that is going away.
    m_ended = true;
    // The capture is evaluated here, so the owner is the thread that called end(), and stop()
    // hands the client back to it.
    m_thread.Stop([this, owner = QThread::currentThread()] { stop(owner); });
}

void kestrine_stack::stop(QThread* owner)
{
    if (m_network) {
        // Replies still out end without reaching the slots.
        for (QNetworkReply* reply : m_network->findChildren<QNetworkReply*>())
            reply->disconnect(this);
        delete m_network;
        m_network = nullptr;
    }
    // Qt lets a timer be stopped only on its own thread, so it goes before the client, its parent,
    // is moved.
    delete m_timer;
    m_timer = nullptr;
    // Qt moves an object only from the thread it lives in, so this has to run on the client's
    // thread.
    moveToThread(owner);
}

void kestrine_stack::process()
{
    m_timer = new QTimer(this);
    Verify(connect(m_timer, &QTimer::timeout, this, &kestrine_stack::timepop));
    m_timer->start(m_timing.pollMs);
    // These connections choose their way at each emit: from another thread the arguments are
    // copied and queued, while an emit on the client's own thread runs the slot at once, inside
    // the caller.
    Verify(connect(this, &kestrine_stack::__SendServerList, this, &kestrine_stack::handleServerList));
    Verify(connect(this, &kestrine_stack::__EnumRequest, this, &kestrine_stack::handleEnumRequest));
    Verify(connect(this, &kestrine_stack::__ThumbRequest, this, &kestrine_stack::handleThumbRequest));
    // It has no parent, so stop() must delete it; the replies are its children and go with it.
    m_network = new QNetworkAccessManager;
    // Set last: sendMsg emits as soon as it sees this, and a signal emitted before its connection
    // exists is lost.
    m_ready = true;
}

void kestrine_stack::setEnabled(bool enabled)
{
    // The exchange lets only the call that changes the value go on, even when several threads call
    // together. Disabling empties the table; enabling restores no servers, so a new list has to be
    // sent.
    if (m_enabled.exchange(enabled) == enabled)
        return;
    OS_LOG(StackLogContext(), Os::Log::Information, "Kestrine processing now " << (enabled ? "enabled" : "disabled"));
    if (!enabled)
        controlServers(Msg_ServerList());
}

void kestrine_stack::controlServers(Msg_ServerList const& list)
{
    // The empty key does no harm, as sendMsg handles a list before it looks at the key.
    sendMsg(QString(), list);
}

// True means only that the request was handed on. How the HTTP exchange went shows later, in the
// signals and the log.
bool kestrine_stack::sendMsg(QString const& key, Msg_Base const& request)
{
    if (m_ended) {
        OS_LOG(StackLogContext(), Os::Log::Warning, "client ended: request dropped");
        return false;
    }
    // Bounded, so a caller is never held by a thread that does not start.
    for (unsigned int waited = 0; !m_ready; waited += ReadyStepMs) {
        // The limit is tested in whole steps: with 250 ms the request is dropped when the count
        // reaches 300, after three sleeps.
        if (waited >= static_cast<unsigned int>(m_timing.readyWaitMs)) {
            OS_LOG(StackLogContext(), Os::Log::Error,
                   "client thread not running after " << waited << " ms: request dropped");
            return false;
        }
        Os::Thread::Sleep(ReadyStepMs);
    }
    if (auto const* list = dynamic_cast<Msg_ServerList const*>(&request)) {
        emit __SendServerList(*list);
        return true;
    }
    bool const enumeration = dynamic_cast<Msg_Enumeration_Request const*>(&request) != nullptr;
    auto const* thumbnail = dynamic_cast<Msg_Thumbnail_Request const*>(&request);
    if (!enumeration && !thumbnail) {
        OS_LOG(StackLogContext(), Os::Log::Error, "bogus message passed");
        return false;
    }
    // Tested before the request is queued, so the caller learns of a bad key from the result. The
    // keys of a list are tested one by one in handleServerList instead, where a bad one is logged
    // and skipped.
    if (!IsServerKey(key)) {
        OS_LOG(StackLogContext(), Os::Log::Error, "refused server key " << Text(key).constData());
        return false;
    }
    if (enumeration)
        emit __EnumRequest(key);
    else
        emit __ThumbRequest(key, *thumbnail);
    return true;
}

QList<kestrine_stack::SERV_ID> kestrine_stack::getServers()
{
    Os::Key hold(m_lock);
    QList<SERV_ID> up;
    // A server being checked again keeps counting as up until its ping fails, so polling does not
    // make it drop out of the list.
    for (auto it = m_status.cbegin(); it != m_status.cend(); ++it)
        if (it.value() == SERV_UP || it.value() == SERV_UP_CHECKING)
            up.append(it.key());
    return up;
}

kestrine_stack::SERV_ID kestrine_stack::makeServer(QHostAddress const& address, unsigned short port)
{
    bool mapped = false;
    quint32 const v4 = address.toIPv4Address(&mapped);
    QString const host = mapped ? QHostAddress(v4).toString() : address.toString();
    return host + QLatin1Char(':') + QString::number(port);
}

QHostAddress kestrine_stack::getHostAddressFromSERV_ID(QString const& key)
{
    return QHostAddress(QUrl(QStringLiteral("http://") + key).host());
}

QString kestrine_stack::translateError(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::NoError:
        return QStringLiteral("none");
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("ConnectionRefusedError");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("RemoteHostClosedError");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("HostNotFoundError");
    case QNetworkReply::TimeoutError:
        return QStringLiteral("TimeoutError");
    case QNetworkReply::UnknownNetworkError:
        return QStringLiteral("UnknownNetworkError");
    case QNetworkReply::ContentAccessDenied:
        return QStringLiteral("ContentAccessDenied");
    case QNetworkReply::ContentOperationNotPermittedError:
        return QStringLiteral("ContentOperationNotPermittedError");
    case QNetworkReply::ContentNotFoundError:
        return QStringLiteral("ContentNotFoundError");
    // A reply aborted for passing its cap ends up here, as code 5, OperationCanceledError.
    default:
        return QStringLiteral("QNetworkReply code=") + QString::number(static_cast<int>(error));
    }
}

void kestrine_stack::handleServerList(Msg_ServerList list)
{
    Os::Key hold(m_lock);
    // Every known server is leaving until the list names it. With A and B in the table and B and C
    // listed, B keeps its state, C is added and pinged, and A is removed.
    QMap<SERV_ID, SERV_STATUS> leaving = m_status;
    for (SERV_ID const& key : list.m_servers) {
        if (!IsServerKey(key)) {
            OS_LOG(StackLogContext(), Os::Log::Error, "refused server key " << Text(key).constData());
            continue;
        }
        leaving.remove(key);
        if (m_status.contains(key))
            continue;
        // Entered as already checking, so the timer leaves it alone while this first ping is out,
        // and as down, so a first answer counts as a change and emits serverUp.
        m_status.insert(key, SERV_DOWN_CHECKING);
        OS_LOG(StackLogContext(), Os::Log::Information,
               "Added server at " << Text(key).constData() << " (total=" << static_cast<long>(m_status.size()) << ")");
        makeRequest(key, QLatin1String(AlivePath), &kestrine_stack::processPingFinished, ListingCap);
    }
    // By key, not by iterator: a receiver of serverDown on this thread may
    // change the table.
    for (SERV_ID const& key : leaving.keys()) {
        auto const found = m_status.constFind(key);
        if (found == m_status.cend())
            continue;
        // A server that was not up leaves without a signal, so receivers get serverDown only for
        // one they were told is up.
        if (found.value() == SERV_UP || found.value() == SERV_UP_CHECKING)
            emit serverDown(key);
        m_status.remove(key);
        OS_LOG(StackLogContext(), Os::Log::Information,
               "Removed server at " << Text(key).constData() << " (total=" << static_cast<long>(m_status.size())
                                    << ")");
    }
}

void kestrine_stack::handleEnumRequest(SERV_ID key)
{
    // The table is not consulted, so a listing can also be fetched from a server that is not being
    // watched.
    makeRequest(key, QLatin1String(ListingPath), &kestrine_stack::processEnumFinished, ListingCap);
}

void kestrine_stack::handleThumbRequest(SERV_ID key, Msg_Thumbnail_Request request)
{
    // The name in the path is the only record of folder and file; processThumbFinished reads both
    // back from the reply's URL.
    makeRequest(key, m_imagesPath + ThumbnailName(request.m_folder, request.m_file),
                &kestrine_stack::processThumbFinished, ImageCap);
}

void kestrine_stack::timepop()
{
    Os::Key hold(m_lock);
    for (auto it = m_status.begin(); it != m_status.end(); ++it) {
        // A server whose ping is still out is passed over, so slow answers do not pile up
        // requests.
        if (it.value() != SERV_UP && it.value() != SERV_DOWN)
            continue;
        it.value() = it.value() == SERV_UP ? SERV_UP_CHECKING : SERV_DOWN_CHECKING;
        makeRequest(it.key(), QLatin1String(AlivePath), &kestrine_stack::processPingFinished, ListingCap);
    }
}

void kestrine_stack::makeRequest(SERV_ID const& key, QString const& path, void (kestrine_stack::*finished)(),
                                 qint64 cap)
{
    // A request that was on its way as the client ended reaches it on its
    // owner's thread, with no manager left.
    if (!m_network)
        return;
    QUrl const url(QStringLiteral("http://") + key + path);
    OS_LOG(StackLogContext(), Os::Log::Debug, "HTTP request -->" << Text(url.toString()).constData());
    QNetworkRequest request(url);
    request.setRawHeader("Connection", "Close");
    // Qt 6 follows redirects unless told not to: a redirect answers the
    // request and leads nowhere.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // A server that stops sending fails the request, so a hung server goes
    // down and is checked again.
    request.setTransferTimeout(m_timing.transferTimeoutMs);
    QNetworkReply* const reply = m_network->get(request);
    // Qt's HTTP thread reads ahead of this one without bound unless told to
    // stop; with room for twice the cap it stops only after the reply has
    // passed the cap, and the reply is aborted here.
    reply->setReadBufferSize(2 * cap);
    Verify(connect(reply, &QNetworkReply::readyRead, this, [reply, cap] {
        // Nothing is read from a reply before it finishes, so the bytes available are the whole
        // body so far. The abort makes the reply finish with an error, and the handler then treats
        // it like any other failure.
        if (reply->bytesAvailable() > cap)
            reply->abort();
    }));
    Verify(connect(reply, &QNetworkReply::finished, this, finished));
}

QNetworkReply* kestrine_stack::finishedReply(unsigned short failure)
{
    // The handlers take no argument and find their reply through sender(), which Qt sets only
    // while a signal is being delivered, so they work only as slots of a reply.
    auto* const reply = qobject_cast<QNetworkReply*>(sender());
    Verify(reply);
    // Deferred, because the reply is still emitting its signal and the handler goes on reading it
    // after this returns.
    reply->deleteLater();
    // The caller picks the severity of a failure: a failed ping is routine for a server that is
    // down and stays at Debug, while a failed listing or thumbnail is an Error.
    Os::Log::Severity const severity = reply->error() == QNetworkReply::NoError ? Os::Log::Debug : failure;
    OS_LOG(StackLogContext(), severity,
           "HTTP response <-- " << Text(reply->url().toString()).constData()
                                << " error=" << Text(translateError(reply->error())).constData());
    return reply;
}

void kestrine_stack::processPingFinished()
{
    QNetworkReply* const reply = finishedReply(Os::Log::Debug);
    SERV_ID const key = ReplyKey(*reply);
    Os::Key hold(m_lock);
    auto const found = m_status.find(key);
    // A late answer for a server removed meanwhile, or for a disabled client, changes nothing. The
    // reply is already marked for deletion by then.
    if (!m_enabled || found == m_status.end())
        return;
    // Taken before the state is overwritten, since only a change is signalled: a server checked
    // while up and found up again emits nothing.
    bool const wasUp = found.value() == SERV_UP || found.value() == SERV_UP_CHECKING;
    // The state is set before the signal: a receiver on this thread may
    // change the table.
    if (Answered(*reply)) {
        found.value() = SERV_UP;
        if (!wasUp) {
            emit serverUp(key);
            OS_LOG(StackLogContext(), Os::Log::Information, Text(key).constData() << " is UP");
        }
    } else {
        found.value() = SERV_DOWN;
        if (wasUp) {
            emit serverDown(key);
            OS_LOG(StackLogContext(), Os::Log::Information, Text(key).constData() << " is DOWN");
        }
    }
}

void kestrine_stack::processEnumFinished()
{
    QNetworkReply* const reply = finishedReply(Os::Log::Error);
    // A failed listing leaves only its log line; unlike a failed thumbnail it sends no signal.
    if (reply->error() != QNetworkReply::NoError)
        return;
    SERV_ID const key = ReplyKey(*reply);
    QByteArray const server = Text(key);
    Msg_Enumeration_Response response;
    ListingReport const report = ReadListing(reply->readAll(), response);
    for (ListingElement const& element : report.added)
        OS_LOG(StackLogContext(), Os::Log::Debug,
               "server at " << server.constData() << " has folder=" << element.folder << " file=" << element.file
                            << " name=" << Text(element.name).constData());
    if (report.outOfRange > 0)
        OS_LOG(StackLogContext(), Os::Log::Warning,
               "server at " << server.constData() << " listed " << report.outOfRange
                            << " files numbered above 255: left out");
    if (report.truncated > 0)
        OS_LOG(StackLogContext(), Os::Log::Warning,
               "server at " << server.constData() << " sent a listing that ends inside a file: file left out");
    std::size_t const folders = response.getFolders().size();
    // A listing without a usable file emits nothing either, so a receiver cannot tell it from a
    // failed one.
    if (folders > 0)
        emit enumerationReceived(key, response);
    OS_LOG(StackLogContext(), Os::Log::Information,
           "server at " << server.constData() << " enumerated " << static_cast<unsigned long>(report.added.size())
                        << " files across " << static_cast<unsigned long>(folders) << " folders");
}

void kestrine_stack::processThumbFinished()
{
    QNetworkReply* const reply = finishedReply(Os::Log::Error);
    ThumbnailNumbers const numbers = ReadThumbnailUrl(reply->url().toString(), m_imagesPath);
    // The signal goes out for failures too, with folder and file set, so a requester can match the
    // outcome to its request.
    Msg_Thumbnail_Response response;
    response.m_folder = numbers.folder;
    response.m_file = numbers.file;
    if (reply->error() == QNetworkReply::NoError) {
        response.m_image = reply->readAll();
        // An empty body received without error still gets a digest, that of zero bytes, so an
        // empty hash and not an empty image marks a failure.
        response.m_hash = QCryptographicHash::hash(response.m_image, QCryptographicHash::Sha1).toHex();
    }
    emit thumbnailReceived(ReplyKey(*reply), response);
}

} // namespace KESTRINE
