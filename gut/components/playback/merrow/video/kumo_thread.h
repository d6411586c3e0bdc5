#pragma once

#include "playback/merrow/video/video_qthread.h"
#include "system/qorlib/thread_safety.h"

#include <QNetworkRequest>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <cstddef>
#include <map>
#include <utility>

class QNetworkAccessManager;
class QNetworkReply;

namespace pb::Video {

// Hands every finished reply of the Kumo thread to the Kumo drivers, then
// lets it go: each driver reads its own router's replies in its slot.
class KumoReply : public QObject {
    Q_OBJECT

signals:
    void Reply(QString const& address, QNetworkReply* reply);

public slots:
    void ReplyFinished(QNetworkReply* reply);
};

// The Kumo kind's thread: its routers are reached over HTTP through one
// network access manager, made and used on this thread alone. The drivers
// queue requests for the addresses it serves; each 25 ms tick sends them.
class KumoThread : public KindThread<KumoThread> {
    Q_OBJECT
    friend class KindThread<KumoThread>;

public:
    // The instance, started when it is not running, once its network
    // objects exist.
    static KumoThread& Get();

    // The dispatcher of the current run; null while the thread stands.
    KumoReply* Replies();
    // The replies the manager still holds, counted on the thread; 0 while
    // it stands. Not while the thread is being finished: the count waits
    // for the thread's loop.
    std::size_t RepliesHeld();

public slots:
    // Any thread: queued for the next tick when the address is served,
    // else dropped.
    void Post(QString const& address, QNetworkRequest const& request, QString const& body);
    void Get(QString const& address, QNetworkRequest const& request);
    void OnTimeout();

protected:
    void run() override;
    void DoAdd() override;
    void DoRemove() override;

private:
    KumoThread();
    ~KumoThread() override;
    bool Known(QString const& address) const;

    std::multimap<QString, std::pair<QNetworkRequest, QString>> m_posts;
    std::multimap<QString, QNetworkRequest> m_gets;
    // This thread's own read: it alone writes the pointer, under the lock
    // for the other threads' reads.
    QNetworkAccessManager* OwnManager() const GUT_NO_THREAD_SAFETY_ANALYSIS { return m_pmanager; }

    // Whether this run's network objects exist, for Get() to wait on. A leaf.
    qor::checked_mutex m_startLock;
    QNetworkAccessManager* m_pmanager GUT_GUARDED_BY(m_startLock) = nullptr;
    KumoReply* m_pkumonet GUT_GUARDED_BY(m_startLock) = nullptr;
    std::condition_variable m_startSignal;
    bool m_started GUT_GUARDED_BY(m_startLock) = false;
};

// "Kumo" under "Video": the drivers' and their thread's.
Os::Log::Context const& KumoLogContext();

} // namespace pb::Video
