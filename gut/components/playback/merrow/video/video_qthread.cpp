/*
 * Runs TCP connections that share one port on a thread with its own event loop and timer. Add(),
 * Remove() and WriteData() record requests under m_lock, and OnTimeout() carries them out at each
 * tick: removals, additions, then connecting and writing with the lock released. Received bytes
 * leave through the Read signal with their address. When the loop ends the sockets are destroyed,
 * but addresses not marked for removal stay queued, so a later run connects them again.
 */
#include "playback/merrow/video/video_qthread.h"

#include "playback/merrow/video/kumo_thread.h"
#include "playback/merrow/video/video_log.h"

#include "system/os/osthread.h"
#include "system/os/osthreadname.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/race_detector.h"

#include <QHostAddress>
#include <QMetaType>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace pb::Video {

namespace {

Os::Log::Context const& QThreadLogContext()
{
    static Os::Log::Context context("VideoQThread", VideoLogContext(), Os::Log::AllButDebug);
    return context;
}

#define VQ_LOG(severity, message) OS_LOG(QThreadLogContext(), (severity), message)

bool CanWrite(QAbstractSocket::SocketState state)
{
    return state == QAbstractSocket::ConnectedState || state == QAbstractSocket::BoundState;
}

// A socket still resolving or shaking hands is left to finish.
bool IsConnecting(QAbstractSocket::SocketState state)
{
    return state == QAbstractSocket::HostLookupState || state == QAbstractSocket::ConnectingState;
}

} // namespace

VideoQThread::VideoQThread(int port) : m_port(port) {}

void MakeKindThreads()
{
    VideohubThread::Instance();
    MatrixProThread::Instance();
    MatrixPro2Thread::Instance();
    GVNativeThread::Instance();
    LightwareThread::Instance();
    KumoThread::Instance();
}

void FinishKindThreads()
{
    VideohubThread::Instance().Finish();
    MatrixProThread::Instance().Finish();
    MatrixPro2Thread::Instance().Finish();
    GVNativeThread::Instance().Finish();
    LightwareThread::Instance().Finish();
    KumoThread::Instance().Finish();
}

// The loop has to end while the members it works on still exist.
VideoQThread::~VideoQThread()
{
    Finish();
}

// In a running thread an earlier removal stays queued. As DoRemove() runs before DoAdd(), Remove()
// followed by Add() within one tick replaces an existing socket with a new one.
void VideoQThread::Add(QString const& address)
{
    Os::WriteKey hold(m_lock);
    m_requeued.erase(address);
    // While the thread stands no socket exists: the last request stands.
    if (!isRunning())
        m_toRemove.erase(address);
    m_toAdd.insert(address);
    m_pending = true;
}

void VideoQThread::Remove(QString const& address)
{
    Os::WriteKey hold(m_lock);
    // An address kept from the last run, or any while the thread stands,
    // has no socket: it is simply not connected, and a later Add stands.
    if (m_requeued.erase(address) || !isRunning()) {
        m_toAdd.erase(address);
        return;
    }
    m_toRemove.insert(address);
    m_pending = true;
}

void VideoQThread::Finish()
{
    quit();
    // The thread cannot wait for its own end; its loop ends on return.
    if (QThread::currentThread() == this)
        return;
    wait();
    // Counterpart of the AnnounceRelease() at the end of run(): it tells the race detector that
    // the thread's work happened before this point.
    qor::AnnounceAcquire(this);
}

void VideoQThread::run()
{
    Os::ThreadName::Set(Os::Thread::GetId(), qor::string<wchar_t>(objectName().toStdWString().c_str()));
    // Made inside run() so that the timer belongs to this thread and fires in its loop.
    auto timer = std::make_unique<QTimer>();
    m_timer = timer.get();
    // The VideoQThread object belongs to the thread that created it, so a queued or automatic
    // connection would run the slot there. The direct one runs it here, as for the sockets in
    // DoAdd().
    if (!connect(m_timer, &QTimer::timeout, this, &VideoQThread::OnTimeout, Qt::DirectConnection))
        VQ_LOG(Os::Log::Error, "VideoQThread OnTimeout connect() fails");
    qRegisterMetaType<QAbstractSocket::SocketError>("AbstractSocketError");
    VQ_LOG(Os::Log::Information, "VideoQThread running");
    {
        // Requests made while the thread stood are taken up now instead of at the first tick.
        Os::WriteKey hold(m_lock);
        DoAdd();
    }
    StartConnections();
    m_timer->start(TickMs);
    exec();
    m_timer = nullptr;
    // Deleted here, in the thread it belongs to, before run() returns.
    timer.reset();
    DropSockets();
    VQ_LOG(Os::Log::Information, "VideoQThread ending");
    Os::ThreadName::Erase(Os::Thread::GetId());
    qor::AnnounceRelease(this);
}

// Empties m_sockets and sorts the addresses for the next run. With sockets A and B and a removal
// queued for B, A goes back to m_toAdd and is marked in m_requeued, while B's removal is used up.
// The mark lets Remove() simply cancel A later, as it has no socket.
std::map<QString, QObject*> VideoQThread::TakeSockets()
{
    std::map<QString, QObject*> sockets;
    Os::WriteKey hold(m_lock);
    sockets.swap(m_sockets);
    for (auto const& [address, socket] : sockets) {
        if (m_toRemove.erase(address) == 0) {
            m_toAdd.insert(address);
            m_requeued.insert(address);
            m_pending = true;
        }
    }
    // Bytes for connections that are gone.
    m_writes.clear();
    return sockets;
}

void VideoQThread::DropSockets()
{
    for (auto const& [address, object] : TakeSockets()) {
        if (auto* socket = qobject_cast<QTcpSocket*>(object)) {
            // Cut first, so that abort() does not report a disconnection through OnDisconnect().
            disconnect(socket, nullptr, this, nullptr);
            socket->abort();
        }
        // No event loop runs any more to take a deferred deletion.
        delete object;
    }
}

// The caller holds m_lock. Sockets are only created and wired here; connecting is left to
// StartConnections(), after the lock is released.
void VideoQThread::DoAdd()
{
    for (QString const& address : m_toAdd) {
        // An address that already has a socket keeps it, so a repeated Add() does not disturb the
        // connection.
        if (m_sockets.count(address))
            continue;
        auto* socket = new QTcpSocket;
        auto const pInsert = m_sockets.emplace(address, socket);
        Trap(!pInsert.second);
        if (!connect(socket, &QTcpSocket::readyRead, this, &VideoQThread::OnReadyRead, Qt::DirectConnection))
            VQ_LOG(Os::Log::Error, "VideoQThread OnReadyRead fails");
        if (!connect(socket, &QTcpSocket::errorOccurred, this, &VideoQThread::OnError, Qt::DirectConnection))
            VQ_LOG(Os::Log::Error, "VideoQThread OnError fails");
        if (!connect(socket, &QTcpSocket::connected, this, &VideoQThread::OnConnect, Qt::DirectConnection))
            VQ_LOG(Os::Log::Error, "VideoQThread OnConnect fails");
        if (!connect(socket, &QTcpSocket::disconnected, this, &VideoQThread::OnDisconnect, Qt::DirectConnection))
            VQ_LOG(Os::Log::Error, "VideoQThread OnDisconnect fails");
        m_starting.emplace_back(address, socket);
    }
    m_toAdd.clear();
    m_requeued.clear();
}

// Must run without m_lock: signals emitted while connecting call the slots directly, and OnError()
// takes that lock. The list needs no lock, since only this thread fills and empties it.
void VideoQThread::StartConnections()
{
    std::vector<std::pair<QString, QTcpSocket*>> starting;
    starting.swap(m_starting);
    for (auto const& [address, socket] : starting) {
        socket->connectToHost(QHostAddress(address), static_cast<quint16>(Port()), QIODevice::ReadWrite);
        VQ_LOG(Os::Log::Information, "VideoQThread adding " << Narrow(address).constData() << ":" << Port());
    }
}

// The caller holds m_lock, and DoAdd() must come afterwards, or a replaced address would lose its
// new socket.
void VideoQThread::DoRemove()
{
    for (QString const& address : m_toRemove) {
        auto const found = m_sockets.find(address);
        if (found == m_sockets.end()) {
            VQ_LOG(Os::Log::Error, "VideoQThread::DoRemove " << Narrow(address).constData() << " not found " << Port());
            continue;
        }
        QObject* const object = found->second;
        if (auto* socket = qobject_cast<QTcpSocket*>(object)) {
            // Without this, disconnectFromHost() could call OnDisconnect() at once, with m_lock
            // still held.
            disconnect(socket, nullptr, this, nullptr);
            socket->disconnectFromHost();
        }
        m_sockets.erase(found);
        // It may still be inside one of its own signals.
        object->deleteLater();
        VQ_LOG(Os::Log::Information, "VideoQThread DoRemove() " << Narrow(address).constData() << ":" << Port());
    }
    m_toRemove.clear();
}

void VideoQThread::WriteData(QString const& address, char const* buf, int len)
{
    if (!buf || len < 0)
        return;
    Os::WriteKey hold(m_lock);
    auto const found = m_sockets.find(address);
    if (found == m_sockets.end() || !qobject_cast<QTcpSocket*>(found->second))
        return;
    // The bytes are copied, so the caller may reuse its buffer. They go out at the next tick, and
    // the multimap keeps entries for one address in the order they were queued.
    m_writes.emplace(address, QByteArray(buf, len));
}

void VideoQThread::Abort(QString const& address)
{
    // Only the lookup is done under the lock. abort() can signal a disconnection directly, and a
    // listener that answers with Add() or Remove() needs m_lock.
    QTcpSocket* socket = nullptr;
    {
        Os::WriteKey hold(m_lock);
        auto const found = m_sockets.find(address);
        if (found != m_sockets.end())
            socket = qobject_cast<QTcpSocket*>(found->second);
    }
    if (!socket)
        return;
    // The socket is this thread's: from elsewhere the abort is posted to it,
    // and dropped with the socket if that goes first.
    if (QThread::currentThread() == socket->thread())
        socket->abort();
    else
        QMetaObject::invokeMethod(
            socket, [socket] { socket->abort(); }, Qt::QueuedConnection);
}

void VideoQThread::OnReadyRead()
{
    std::map<QString, QObject*> sockets;
    {
        Os::ReadKey hold(m_lock);
        // The signal does not say which address has data, so all sockets are checked. The copy
        // lets a listener of Read call WriteData(), which takes the write lock.
        sockets = m_sockets;
    }
    for (auto const& [address, object] : sockets) {
        auto* socket = qobject_cast<QTcpSocket*>(object);
        if (!socket || !CanWrite(socket->state()) || socket->bytesAvailable() <= 0)
            continue;
        emit Read(address, socket->readAll());
    }
}

// The failing socket is not identified, so one error logs a line for each socket: with three
// routers, three lines showing their states.
void VideoQThread::OnError(QAbstractSocket::SocketError error)
{
    Os::ReadKey hold(m_lock);
    for (auto const& [address, object] : m_sockets) {
        if (auto* socket = qobject_cast<QTcpSocket*>(object))
            VQ_LOG(Os::Log::Error, "VideoQThread OnError() " << static_cast<int>(error) << ", state "
                                                             << static_cast<int>(socket->state()) << ", id "
                                                             << Narrow(address).constData());
        else
            VQ_LOG(Os::Log::Error, "VideoQThread OnError(), not socket " << static_cast<int>(error) << ", id "
                                                                         << Narrow(address).constData());
    }
}

void VideoQThread::OnTimeout()
{
    std::multimap<QString, QByteArray> writes;
    std::map<QString, QObject*> sockets;
    {
        Os::WriteKey hold(m_lock);
        if (m_pending) {
            // Removal comes first so that an address in both sets ends up with a fresh socket.
            DoRemove();
            DoAdd();
            m_pending = false;
        }
        if (!m_writes.empty()) {
            writes.swap(m_writes);
            // Copied only when there is something to write; otherwise the loop below has no
            // entries.
            sockets = m_sockets;
        }
    }
    StartConnections();
    for (auto const& [address, bytes] : writes) {
        auto const found = sockets.find(address);
        if (found == sockets.end())
            continue;
        auto* socket = qobject_cast<QTcpSocket*>(found->second);
        if (!socket)
            continue;
        QAbstractSocket::SocketState const state = socket->state();
        // A socket still connecting matches neither branch, so its bytes are dropped without a
        // reconnect.
        if (CanWrite(state)) {
            qint64 const written = socket->write(bytes);
            // QTcpSocket buffers what it is given, so a different count, such as -1, means that
            // the write failed.
            if (written != bytes.size())
                VQ_LOG(Os::Log::Warning, "VideoQThread write length error " << static_cast<long>(written) << ", "
                                                                            << static_cast<long>(bytes.size()));
        } else if (!IsConnecting(state)) {
            // Remove() and Add() together ask for a new socket at the next tick. Both fill sets,
            // so several writes to one dead connection still cause a single reconnect.
            Remove(address);
            VQ_LOG(Os::Log::Warning, "VideoQThread write, error state " << Narrow(address).constData() << ", "
                                                                        << static_cast<int>(state));
            Add(address);
        }
    }
    // Sent at every tick, with or without writes, and outside the lock, so a listener may queue
    // data for the next tick.
    emit KeepTimeout();
}

void VideoQThread::OnConnect()
{
    // Carries no address, so a listener cannot tell from the signal which router connected.
    emit Connected();
}

void VideoQThread::OnDisconnect()
{
    VQ_LOG(Os::Log::Information, "VideoQThread OnDisconnect()");
    emit Disconnected();
}

} // namespace pb::Video
