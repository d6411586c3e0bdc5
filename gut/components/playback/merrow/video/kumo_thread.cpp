#include "playback/merrow/video/kumo_thread.h"

#include "playback/merrow/video/video_log.h"

#include "system/os/osthread.h"
#include "system/os/osthreadname.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/race_detector.h"

#include <QAbstractSocket>
#include <QMetaType>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTimer>

#include <chrono>
#include <memory>
#include <vector>

namespace pb::Video {

Os::Log::Context const& KumoLogContext()
{
    static Os::Log::Context context("Kumo", VideoLogContext(), Os::Log::AllButDebug);
    return context;
}

namespace {

#define KT_LOG(severity, message) OS_LOG(KumoLogContext(), (severity), message)

// A start that takes longer than this is a thread that cannot run.
constexpr auto StartBound = std::chrono::seconds(10);

} // namespace

void KumoReply::ReplyFinished(QNetworkReply* reply)
{
    QString const address = reply->url().host();
    KT_LOG(Os::Log::Debug, "KumoReply ReplyFinished() " << Narrow(address).constData());
    // Every driver's slot is direct: once the signal returns, all have read it.
    emit Reply(address, reply);
    reply->deleteLater();
}

KumoThread::KumoThread() : KindThread("KumoThread", 80) {}

KumoThread::~KumoThread()
{
    // Before the queues go: the thread may still be ticking.
    Finish();
}

KumoThread& KumoThread::Get()
{
    KumoThread& thread = Instance();
    if (s_init.exchange(1) == 0) {
        // The last run may still be ending.
        if (QThread::currentThread() != &thread)
            thread.wait();
        thread.start(QThread::InheritPriority);
    }
    if (QThread::currentThread() == &thread)
        return thread;
    auto const deadline = std::chrono::steady_clock::now() + StartBound;
    qor::checked_lock hold(thread.m_startLock);
    while (!thread.m_started && s_init.load() != 0) {
        if (thread.m_startSignal.wait_until(hold.native(), deadline) == std::cv_status::timeout) {
            KT_LOG(Os::Log::Error, "KumoThread start not seen");
            break;
        }
    }
    return thread;
}

KumoReply* KumoThread::Replies()
{
    qor::checked_lock hold(m_startLock);
    return m_pkumonet;
}

std::size_t KumoThread::RepliesHeld()
{
    std::size_t held = 0;
    qor::checked_lock hold(m_startLock);
    QNetworkAccessManager* const manager = m_pmanager;
    if (!manager)
        return 0;
    QMetaObject::invokeMethod(
        manager, [&] { held = static_cast<std::size_t>(manager->findChildren<QNetworkReply*>().size()); },
        QThread::currentThread() == this ? Qt::DirectConnection : Qt::BlockingQueuedConnection);
    return held;
}

void KumoThread::run()
{
    Os::ThreadName::Set(Os::Thread::GetId(), qor::string<wchar_t>(L"KumoThread"));
    auto manager = std::make_unique<QNetworkAccessManager>();
    auto replies = std::make_unique<KumoReply>();
    // A router is reached on the LAN, never through a proxy.
    manager->setProxy(QNetworkProxy::NoProxy);
    if (!connect(manager.get(), &QNetworkAccessManager::finished, replies.get(), &KumoReply::ReplyFinished,
                 Qt::DirectConnection))
        KT_LOG(Os::Log::Error, "connect KumoThread ReplyFinished connect fails");
    qRegisterMetaType<QAbstractSocket::SocketError>("AbstractSocketError");
    auto timer = std::make_unique<QTimer>();
    if (!connect(timer.get(), &QTimer::timeout, this, &KumoThread::OnTimeout, Qt::DirectConnection))
        KT_LOG(Os::Log::Error, "connect KumoThread OnTimeout fails");
    {
        Os::WriteKey hold(m_lock);
        m_timer = timer.get();
    }
    {
        qor::checked_lock hold(m_startLock);
        m_pmanager = manager.get();
        m_pkumonet = replies.get();
        m_started = true;
    }
    m_startSignal.notify_all();
    KT_LOG(Os::Log::Information, "KumoThread running");
    {
        Os::WriteKey hold(m_lock);
        DoAdd();
    }
    timer->start(TickMs);
    exec();
    {
        qor::checked_lock hold(m_startLock);
        m_started = false;
        m_pmanager = nullptr;
        m_pkumonet = nullptr;
    }
    {
        Os::WriteKey hold(m_lock);
        m_timer = nullptr;
        m_posts.clear();
        m_gets.clear();
    }
    // The addresses wait for the next start; the manager is no connection to delete.
    TakeSockets();
    timer.reset();
    // With the replies it still holds.
    manager.reset();
    replies.reset();
    KT_LOG(Os::Log::Information, "KumoThread ending");
    Os::ThreadName::Erase(Os::Thread::GetId());
    s_init = 0;
    m_startSignal.notify_all();
    qor::AnnounceRelease(this);
}

void KumoThread::DoAdd()
{
    for (QString const& address : m_toAdd) {
        if (m_sockets.count(address))
            continue;
        auto const pInsert = m_sockets.emplace(address, OwnManager());
        Trap(!pInsert.second);
        KT_LOG(Os::Log::Information, "KumoThread adding " << Narrow(address).constData() << ":" << Port());
    }
    m_toAdd.clear();
    m_requeued.clear();
}

void KumoThread::DoRemove()
{
    for (QString const& address : m_toRemove) {
        auto const found = m_sockets.find(address);
        if (found == m_sockets.end()) {
            KT_LOG(Os::Log::Error, "KumoThread::DoRemove " << Narrow(address).constData() << " not found " << Port());
            continue;
        }
        if (m_toAdd.count(address))
            continue;
        m_sockets.erase(found);
        KT_LOG(Os::Log::Information, "KumoThread removing " << Narrow(address).constData() << ":" << Port());
    }
    m_toRemove.clear();
}

// An address still waiting for the next tick to add it is known too: the
// engine counts a value as sent once handed over, so dropping it would lose
// a new router's first commands. The tick adds before it sends.
bool KumoThread::Known(QString const& address) const
{
    return m_sockets.count(address) || m_toAdd.count(address);
}

void KumoThread::Post(QString const& address, QNetworkRequest const& request, QString const& body)
{
    Os::WriteKey hold(m_lock);
    if (Known(address))
        m_posts.emplace(address, std::make_pair(request, body));
}

void KumoThread::Get(QString const& address, QNetworkRequest const& request)
{
    Os::WriteKey hold(m_lock);
    if (Known(address))
        m_gets.emplace(address, request);
}

void KumoThread::OnTimeout()
{
    std::multimap<QString, std::pair<QNetworkRequest, QString>> posts;
    std::multimap<QString, QNetworkRequest> gets;
    {
        Os::WriteKey hold(m_lock);
        if (m_pending) {
            DoRemove();
            DoAdd();
            m_pending = false;
        }
        posts.swap(m_posts);
        gets.swap(m_gets);
        // Taken while their router waited to be added: one removed meanwhile
        // is sent nothing.
        std::erase_if(posts, [&](auto const& entry) { return !m_sockets.count(entry.first); });
        std::erase_if(gets, [&](auto const& entry) { return !m_sockets.count(entry.first); });
    }
    // Every reply comes back through the manager's finished signal.
    for (auto const& [address, post] : posts)
        OwnManager()->post(post.first, post.second.toLocal8Bit());
    for (auto const& [address, request] : gets)
        OwnManager()->get(request);
    emit KeepTimeout();
}

} // namespace pb::Video
