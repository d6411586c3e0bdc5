/*
 * Gives web-socket services their default behaviour and keeps the table that finds a service's
 * factory by engine, then protocol. Registrations fill the table through insert(); createByName()
 * later asks the factory found for a new service.
 */
#include "web/skarn/websocket_base.h"

#include "system/qorlib/qtjson.h"

// A plain null pointer is set before any constructor runs, so registrations may come in any order;
// the first one makes the table.
std::map<std::string, WebSocket_Factory_Private::ProtocolMap*>* WebSocket_Factory_Private::pMAP = nullptr;

webSocket_Base::webSocket_Base(QObject* parent) : Tufao::WebSocket(parent) {}

void webSocket_Base::onNewMessage(QByteArray) {}

void webSocket_Base::connected() {}

void webSocket_Base::disconnected()
{
    // Deferred to the event loop, since the socket may still be inside the signal that led here.
    deleteLater();
}

bool webSocket_Base::parseJSON(char const* text, QMap<QString, QVariant>& map)
{
    bool ok = false;
    map = QtJson::parse(QString::fromUtf8(text ? text : ""), ok).toMap();
    return ok;
}

QByteArray webSocket_Base::sendToClient(QMap<QString, QVariant>& map)
{
    QByteArray const text = QtJson::serialize(QVariant(map));
    sendUtf8Message(text);
    return text;
}

WebSocket_Factory_Private::~WebSocket_Factory_Private() = default;

void WebSocket_Factory_Private::insert(char const* protocol, char const* engineName, WebSocket_Factory_Private* factory)
{
    if (!protocol || !engineName)
        return;
    if (!pMAP)
        pMAP = new std::map<std::string, ProtocolMap*>;
    // The reference lets the assignment below fill the slot that operator[] made, so no engine in
    // the table keeps a null map.
    ProtocolMap*& protocols = (*pMAP)[engineName];
    if (!protocols)
        protocols = new ProtocolMap;
    protocols->emplace(protocol, factory);
}

webSocket_Base* WebSocket_Factory_Private::createByName(char const* protocol, char const* engineName)
{
    if (!pMAP || !protocol || !engineName)
        return nullptr;
    auto const engine = pMAP->find(engineName);
    if (engine == pMAP->end())
        return nullptr;
    auto const found = engine->second->find(protocol);
    return found == engine->second->end() ? nullptr : found->second->create();
}

QStringList WebSocket_Factory_Private::protocolsOf(char const* engineName)
{
    QStringList names;
    if (!pMAP || !engineName)
        return names;
    auto const engine = pMAP->find(engineName);
    if (engine != pMAP->end())
        for (auto const& [name, factory] : *engine->second)
            names.append(QString::fromStdString(name));
    return names;
}
