#pragma once

#include "playback/merrow/video/video_qthread.h"

#include <QNetworkRequest>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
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
    QNetworkAccessManager* m_pmanager = nullptr;
    KumoReply* m_pkumonet = nullptr;
    // Whether this run's network objects exist, for Get() to wait on.
    std::mutex m_startLock;
    std::condition_variable m_startSignal;
    bool m_started = false;
};

// "Kumo" under "Video": the drivers' and their thread's.
Os::Log::Context const& KumoLogContext();

} // namespace pb::Video
