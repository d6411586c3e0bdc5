#pragma once

#include "web/skarn/tufao/websocket.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <map>
#include <string>

// A web-socket service: one object per connection, made by the factory
// registered for its protocol on an engine. The engine connects the
// socket's signals to the three operations below.
class webSocket_Base : public Tufao::WebSocket {
public:
    explicit webSocket_Base(QObject* parent = nullptr);

    virtual void onNewMessage(QByteArray message);
    virtual void connected();
    // By default the service goes with its connection.
    virtual void disconnected();

    // Reads a message as UTF-8 JSON, up to its first zero byte. `map` gets
    // the object, empty when the value is no object; false when it is no JSON.
    static bool parseJSON(char const* text, QMap<QString, QVariant>& map);
    // Sends the map as one JSON text message and returns the text.
    QByteArray sendToClient(QMap<QString, QVariant>& map);
};

// The table of web-socket services by engine and protocol. Registrations
// are made while libraries load, before any engine starts; afterwards the
// table is only read, so it takes no lock.
class WebSocket_Factory_Private {
public:
    virtual ~WebSocket_Factory_Private();
    // A new service without parent, owned by the caller.
    virtual webSocket_Base* create() = 0;

    // Nothing for a null name; the first factory of a protocol on an engine keeps it.
    static void insert(char const* protocol, char const* engineName, WebSocket_Factory_Private* factory);
    // Protocol names compare byte by byte; null when nothing matches.
    static webSocket_Base* createByName(char const* protocol, char const* engineName);
    static bool anyRegistered() { return pMAP != nullptr; }
    static QStringList protocolsOf(char const* engineName);

private:
    using ProtocolMap = std::map<std::string, WebSocket_Factory_Private*>;
    static std::map<std::string, ProtocolMap*>* pMAP;
};

// The registration of one service class, a static object of its library.
template <class Service>
class WebSocket_Registration : public WebSocket_Factory_Private {
public:
    WebSocket_Registration(char const* protocol, char const* engineName) { insert(protocol, engineName, this); }
    webSocket_Base* create() override { return new Service(nullptr); }
};
