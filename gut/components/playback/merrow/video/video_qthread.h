#pragma once

#include "system/os/osrwlock.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QString>
#include <QThread>

#include <atomic>
#include <map>
#include <set>
#include <utility>
#include <vector>

class QTcpSocket;
class QTimer;

namespace pb::Video {

// The connection thread of one router kind, shared by every router of that
// kind: one TCP connection per router address, opened and closed at the next
// 25 ms tick after a driver asks, the drivers' bytes sent together at that
// tick, what arrives handed back through Read. Drivers bind with direct
// connections, so their slots run here; Add, Remove, WriteData and Abort may
// be called from any thread and only touch the queues under the lock. The
// timer and the sockets are created, used and deleted on this thread alone.
class VideoQThread : public QThread {
    Q_OBJECT

public:
    static constexpr int TickMs = 25;

    // Stops the thread (see Finish); starts nothing. A subclass stops it in
    // its own destructor, before the thread can reach its overrides half gone.
    ~VideoQThread() override;
    VideoQThread(VideoQThread const&) = delete;
    VideoQThread& operator=(VideoQThread const&) = delete;

    // The connection to the address opens, or closes, at the next tick.
    void Add(QString const& address);
    void Remove(QString const& address);

    // Ends the event loop and, from any other thread, waits until the thread
    // has deleted its sockets and ended. The addresses still added are
    // connected again when the thread is next started.
    void Finish();

    int Port() const { return m_port.load(std::memory_order_relaxed); }
    // The port of the connections made from the next tick on: for routers
    // that listen elsewhere than their kind's port (a test's fakes).
    void SetPort(int port) { m_port.store(port, std::memory_order_relaxed); }

signals:
    void KeepTimeout();
    void Connected();
    void Disconnected();
    void Read(QString const& address, QByteArray const& bytes);

public slots:
    void WriteData(QString const& address, char const* buf, int len);
    void Abort(QString const& address);
    void OnReadyRead();
    void OnError(QAbstractSocket::SocketError error);
    void OnTimeout();
    void OnConnect();
    void OnDisconnect();

protected:
    explicit VideoQThread(int port);

    void run() override;
    // Both run on the thread with the write lock held.
    virtual void DoAdd();
    virtual void DoRemove();

    // At a run's end: the connections taken out of the map, each address
    // kept for the next start unless its removal was asked for, and bytes
    // still queued dropped.
    std::map<QString, QObject*> TakeSockets();

    Os::RwLock m_lock{10};
    std::map<QString, QObject*> m_sockets;
    std::set<QString> m_toAdd;
    std::set<QString> m_toRemove;
    // Of m_toAdd, the addresses whose sockets the last run's end dropped.
    std::set<QString> m_requeued;
    bool m_pending = false;
    QTimer* m_timer = nullptr;

private:
    // Connects the sockets DoAdd made, once the lock is released: a socket
    // may report an error at once, and its slot takes the lock.
    void StartConnections();
    // At the loop's end: every socket goes.
    void DropSockets();

    std::multimap<QString, QByteArray> m_writes;
    std::atomic<int> m_port;
    // Made by DoAdd, connected by StartConnections; this thread's alone.
    std::vector<std::pair<QString, QTcpSocket*>> m_starting;
};

// The thread of one router kind: `Get()` makes it on first use and starts it
// whenever it is not running (after a driver's Finish), so drivers made
// after a show's end find it again.
template <class Kind>
class KindThread : public VideoQThread {
public:
    // The instance, made but not started.
    static Kind& Instance()
    {
        static Kind thread;
        return thread;
    }

    static Kind& Get()
    {
        Kind& thread = Instance();
        if (s_init.exchange(1) == 0) {
            // The last run may still be ending.
            if (QThread::currentThread() != &thread)
                thread.wait();
            thread.start(QThread::InheritPriority);
        }
        return thread;
    }

    ~KindThread() override { Finish(); }

protected:
    KindThread(char const* name, int port) : VideoQThread(port) { setObjectName(QString::fromLatin1(name)); }

    void run() override
    {
        VideoQThread::run();
        s_init = 0;
    }

    static inline std::atomic<int> s_init{0};
};

// Made before an owner whose end outlives them (the video manager), so
// that they are destroyed after it; none is started.
void MakeKindThreads();
// Every kind's thread stopped, waiting for each; none is made or started.
void FinishKindThreads();

class VideohubThread : public KindThread<VideohubThread> {
    friend class KindThread<VideohubThread>;
    VideohubThread() : KindThread("VideohubThread", 9990) {}
};

class MatrixProThread : public KindThread<MatrixProThread> {
    friend class KindThread<MatrixProThread>;
    MatrixProThread() : KindThread("MatrixProThread", 23) {}
};

class MatrixPro2Thread : public KindThread<MatrixPro2Thread> {
    friend class KindThread<MatrixPro2Thread>;
    MatrixPro2Thread() : KindThread("MatrixPro2Thread", 4381) {}
};

class GVNativeThread : public KindThread<GVNativeThread> {
    friend class KindThread<GVNativeThread>;
    GVNativeThread() : KindThread("GVNativeThread", 5194) {}
};

class LightwareThread : public KindThread<LightwareThread> {
    friend class KindThread<LightwareThread>;
    LightwareThread() : KindThread("LightwareThread", 10001) {}
};

// The Kumo kind's thread, HTTP rather than sockets, is kumo_thread's.

} // namespace pb::Video
