#include "web/skarn/webservice.h"

#include "system/os/osthreadname.h"
#include "system/os/osthreadpriority.h"
#include "web/skarn/remotewebserver.h"
#include "web/skarn/skarn_log.h"
#include "web/skarn/webrequest_base.h"

#include "web/skarn/tufao/httpserverrequest.h"
#include "web/skarn/tufao/httpserverresponse.h"

#include <QHostAddress>

#include <exception>

webService::webService(Net::Address const& address, std::string const& name, QThread* thread,
                       webSettings const& settings, QThread* home)
    : m_name(name), m_address(address), m_settings(settings), m_home(home)
{
    webRequest_Base::runStarted(m_name.c_str(), thread);
}

webService::~webService()
{
    OS_LOG(webserv::SkarnLogContext(), Os::Log::Information, "shut down the webservice for " << m_name.c_str());
    webRequest_Base::runStopped(m_name.c_str(), m_home);
    Os::ThreadName::Erase(Os::Thread::GetId());
    delete m_server;
    m_server = nullptr;
    emit finished();
}

void webService::process()
{
    Os::ThreadName::Set(Os::Thread::GetId(), qor::string<wchar_t>(m_name.c_str()));
    // Qt's own low priority does nothing under Linux's default policy.
    Os::SetThreadPriority(Os::Thread::PriorityLowest);
    m_server = new remoteWebServer(m_name, m_settings, this);
    connect(m_server, &remoteWebServer::bodyReady, this, &webService::handleBody);
    qor::string<wchar_t> const ip = m_address.GetAddressString();
    if (m_server->listen(QHostAddress(m_address.GetHostIp()), m_address.GetHostPort()))
        OS_LOG(webserv::SkarnLogContext(), Os::Log::Information,
               "Listening on " << ip.c_str() << " port " << static_cast<int>(m_address.GetHostPort()) << " for "
                               << m_name.c_str());
    else
        OS_LOG(webserv::SkarnLogContext(), Os::Log::Error,
               "failed to listen on " << ip.c_str() << " port " << static_cast<int>(m_address.GetHostPort()));
}

void webService::handleBody(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response)
{
    OS_LOG(webserv::SkarnLogContext(), Os::Log::Debug,
           "HTTP request: " << request->method().constData() << " "
                            << webRequest_Base::redactSecrets(request->url()).constData());
    if (!m_settings.HostAllowed(*request)) {
        webRequest_Base::respondStatus(response, 421, "this host name is not served here");
        return;
    }
    if (m_settings.gate && !m_settings.gate(request, response))
        return;
    QByteArray const path = webRequest_Base::removeQuestionMark(request->url());
    void* context = nullptr;
    webRequest_Base* handler = webRequest_Base::getHandler(path.constData(), &context, m_name.c_str());
    if (!handler) {
        OS_LOG(webserv::SkarnLogContext(), Os::Log::Error, "URL unknown");
        webRequest_Base::respondError(response, "I don't understand that URL");
        return;
    }
    // A handler's fault must cost one answer, not the engine's thread.
    char const* failure = nullptr;
    std::string text;
    try {
        handler->handleRequest(request, response, context);
    } catch (std::string const& thrown) {
        text = thrown;
        failure = "a handler threw ";
    } catch (std::exception const& thrown) {
        text = thrown.what();
        failure = "a handler threw ";
    } catch (...) {
        failure = "a handler threw an unknown exception";
    }
    if (!failure)
        return;
    OS_LOG(webserv::SkarnLogContext(), Os::Log::Error,
           failure << text.c_str() << " for " << webRequest_Base::redactSecrets(path).constData());
    if (!response->isEnded())
        webRequest_Base::respondStatus(response, 500, "the request could not be served");
}
