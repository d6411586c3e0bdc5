#pragma once

#include "system/net/address.h"
#include "web/skarn/websettings.h"

#include <QObject>

#include <string>

class QThread;
class remoteWebServer;

namespace Tufao {
class HttpServerRequest;
class HttpServerResponse;
} // namespace Tufao

// One run of an engine, on the thread it was made for: owns the server,
// listens, and hands each request whose body is whole to its handler.
// Destroying it, on its thread, tells the handlers, closes every connection
// and quits the thread.
class webService : public QObject {
    Q_OBJECT

public:
    // Tells the engine's handlers that it starts on `thread`; `home` is the
    // thread handlers that moved to the service go back to.
    webService(Net::Address const& address, std::string const& name, QThread* thread, webSettings const& settings,
               QThread* home);
    ~webService() override;

signals:
    void finished();

public slots:
    void process();
    void handleBody(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response);

private:
    remoteWebServer* m_server = nullptr;
    std::string const m_name;
    Net::Address const m_address;
    webSettings const m_settings;
    QThread* const m_home;
};
