#pragma once

#include "web/skarn/tufao/httpserver.h"
#include "web/skarn/websettings.h"

#include <string>

// An engine's server: hands each upgrade to the web-socket service that the
// peer's first offered protocol names on the engine, or else completes it
// as a bare web socket that serves nothing.
class remoteWebServer : public Tufao::HttpServer {
    Q_OBJECT

public:
    remoteWebServer(std::string const& name, webSettings const& settings, QObject* parent);
    ~remoteWebServer() override;

protected:
    void upgrade(Tufao::HttpServerRequest* request, QByteArray const& head) override;

private:
    void Bare(Tufao::HttpServerRequest* request, QByteArray const& head, char const* failure);

    std::string const m_name;
    webSettings const m_settings;
};
