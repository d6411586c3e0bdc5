/*
 * Carries one engine from start to stop and routes its requests. Construction tells the handlers,
 * process() then opens the server, and each request whose body is whole reaches handleBody(),
 * which checks host and gate, looks the handler up by path and turns a throw into an answer.
 * Destruction tells the handlers first and drops the server after.
 */
#include "web/skarn/webservice.h"

#include "system/qorlib/text.h"
#include "system/xtti/archive_log.h"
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
    // The handlers hear of the stop while the server still exists; the delete below takes it away.
    webRequest_Base::runStopped(m_name.c_str(), m_home);
    delete m_server;
    m_server = nullptr;
    emit finished();
}

void webService::process()
{
    // Made here and not in the constructor, so the server belongs to the thread that runs this
    // slot. Until then m_server is null, which the destructor's delete accepts.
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
    // The host check precedes the gate, so a gate never sees a request refused with 421.
    if (!m_settings.HostAllowed(*request)) {
        webRequest_Base::respondStatus(response, 421, "this host name is not served here");
        return;
    }
    if (m_settings.gate && !m_settings.gate(request, response))
        return;
    QByteArray const path = webRequest_Base::removeQuestionMark(request->url());
    void* context = nullptr;
    webRequest_Base* handler = webRequest_Base::getHandler(path.constData(), &context, m_name.c_str());
    // The lookup has already tried the engine's wildcard handler, so null means that neither
    // exists.
    if (!handler) {
        OS_LOG(webserv::SkarnLogContext(), Os::Log::Error, "URL unknown");
        webRequest_Base::respondError(response, "I don't understand that URL");
        return;
    }
    // A handler's fault must cost one answer, not the engine's thread.
    qor::text_base<char> failure(Os::Log::TextCapacity, 0);
    try {
        handler->handleRequest(request, response, context);
        return;
    } catch (std::string const& thrown) {
        // buildMapFromJsonRequest refuses a body by throwing a std::string; a handler that lets it
        // pass ends here.
        failure << "a handler for " << webRequest_Base::redactSecrets(path).constData() << " threw: " << thrown.c_str();
    } catch (...) {
        // The system's own exceptions are no std::exception: the formatter
        // the play messages log with knows them and their call stacks.
        failure << "a handler for " << webRequest_Base::redactSecrets(path).constData() << " threw: ";
        xtti::append_exception(failure, std::current_exception());
    }
    OS_LOG_TEXT(webserv::SkarnLogContext(), Os::Log::Error, failure);
    // A handler may have ended its response before it threw; that answer then stands and the fault
    // is only logged.
    if (!response->isEnded())
        webRequest_Base::respondStatus(response, 500, "the request could not be served");
}
