#include "web/skarn/skarn_base.h"

#include "web/skarn/skarn_log.h"
#include "web/skarn/webservice.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSslConfiguration>
#include <QThread>

skarn_Base::skarn_Base(char const* name) : m_name(name ? name : "") {}

skarn_Base::~skarn_Base()
{
    stopIt();
    AwaitOldService();
}

void skarn_Base::zubnetChanged() {}

void skarn_Base::recvNewWorker(QObject*) {}

void skarn_Base::nodeChanged() {}

void skarn_Base::HandleEvent(Os::NetworkAdapter const&)
{
    QCoreApplication::postEvent(this, new QEvent(static_cast<QEvent::Type>(AdapterChangedEvent)));
}

void skarn_Base::customEvent(QEvent* event)
{
    if (event->type() != AdapterChangedEvent)
        QObject::customEvent(event);
    OS_LOG(webserv::BaseLogContext(), Os::Log::Debug, "zubnet changed");
    zubnetChanged();
}

void skarn_Base::AwaitOldService()
{
    if (!m_thread)
        return;
    if (!m_thread->Await(StopWaitMs)) {
        OS_LOG(webserv::SkarnLogContext(), Os::Log::Warning,
               "the old service of " << m_name.c_str() << " did not stop in time");
        m_thread->LetGo();
    }
    m_thread.reset();
}

void skarn_Base::startIt()
{
    // Each web socket asks for Qt's default TLS configuration, which loads
    // the TLS backend and initialises OpenSSL on the first thread to ask.
    // Asked here first, OpenSSL's state and this thread's part of it are
    // made once, outside the service threads, which touch none of it then.
    static bool const tlsReady = (QSslConfiguration::defaultConfiguration(), true);
    (void)tlsReady;
    if (m_running)
        stopIt();
    // The old service must have let go of the address before the new one listens.
    AwaitOldService();
    m_running = true;
    m_thread = std::make_unique<Os::QtThread>(m_name, Os::QtThread::BackgroundNice);
    QThread* const thread = m_thread->Get();
    auto* service = new webService(getListenAddress(), m_name, thread, m_settings, QThread::currentThread());
    recvNewWorker(service);
    // Quitting is safe from any thread, and the engine's thread may be waiting for it.
    connect(service, &webService::finished, thread, &QThread::quit, Qt::DirectConnection);
    connect(this, &skarn_Base::stopTheEngine, service, &QObject::deleteLater);
    m_thread->Start(service, [service] { service->process(); });
}

void skarn_Base::stopIt()
{
    m_running = false;
    emit stopTheEngine();
}
