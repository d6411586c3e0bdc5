#pragma once

#include "system/os/oscriticalsection.h"
#include "system/qorlib/thread_safety.h"
#include "web/skarn/tufao/httpserverrequest.h"
#include "web/skarn/tufao/httpserverresponse.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariant>

#include <map>
#include <string>
#include <string_view>
#include <utility>

class QThread;
struct software_id;

// A handler of the requests for one path on one named engine. Handlers are
// static objects of the libraries that offer web services: they register
// while their library loads and stay registered for the life of the
// process. The first handler of a path keeps it.
class webRequest_Base {
public:
    using NameValueMap = std::map<std::string, std::string>;

    // Registers for the path on the named engine; a null engine name registers nothing.
    webRequest_Base(char const* path, char const* engineName, void const* context);
    // The engine's wildcard handler "*", for every path no handler has.
    explicit webRequest_Base(char const* engineName);
    virtual ~webRequest_Base();
    webRequest_Base(webRequest_Base const&) = delete;
    webRequest_Base& operator=(webRequest_Base const&) = delete;

    // Answers one request on the engine's service thread, once its body has
    // come whole, at once or later through a parked transaction. What it
    // throws is answered with 500.
    virtual void handleRequest(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response,
                               void const* context) = 0;
    // On the thread that starts the engine, before its service thread runs;
    // a handler that is a QObject may move itself to that thread here.
    virtual void engineStarted(QThread* thread);
    // On the service thread as the engine stops. A handler that moved to
    // it is moved back to the engine's own thread afterwards.
    virtual void engineStopped();
    // Writes an answer that was parked: when ok, 200 with the content type
    // and the body, else 400 with the body as plain text.
    virtual void responseReady(Tufao::HttpServerResponse* response, std::string const& key, bool ok, QByteArray body,
                               std::string const& contentType);

    std::string const& name() const { return m_name; }

    // The handler for the path on the engine, else the engine's wildcard
    // handler, with its context; null and a null context when there is none.
    static webRequest_Base* getHandler(char const* path, void** context, char const* engineName);
    static void runStarted(char const* engineName, QThread* thread);
    // Handlers that are QObjects living on the calling thread move to
    // `home` once told, when it is given.
    static void runStopped(char const* engineName, QThread* home = nullptr);
    static QByteArray removeQuestionMark(QByteArray const& url);

    // The query's items, or a urlencoded form body's fields for a POST:
    // names as sent, values percent-decoded ("+" stays), the last of a name winning.
    static void buildNameValueMap(Tufao::HttpServerRequest* request, NameValueMap& map);
    // The body of an "application/json" request, as UTF-8 JSON text; a
    // thrown std::string tells why it was refused.
    static QMap<QString, QVariant> buildMapFromJsonRequest(Tufao::HttpServerRequest* request);
    // The items of a query or form text, as buildNameValueMap reads them.
    static void parseQuery(QByteArray const& query, NameValueMap& map);
    // The value buildNameValueMap would give one name, read in place: a
    // handler that wants a name or two makes no map. False when absent.
    static bool findRequestValue(Tufao::HttpServerRequest* request, std::string_view name, std::string& value);
    // A JSON body as buildMapFromJsonRequest reads it, once its type is known.
    static QMap<QString, QVariant> parseJsonBody(QByteArray const& body);
    static std::string findRequiredValue(NameValueMap& map, char const* name);
    // True for a value beginning with "t", "T" or "1"; the default only when absent.
    static bool findOptionalValue(NameValueMap& map, char const* name, bool defaultValue);
    static QString findOptionalValue(NameValueMap& map, QString const& name, QString const& defaultValue);
    static std::string findOptionalValue(NameValueMap& map, char const* name, char const* defaultValue);

    static void respondNoContent(Tufao::HttpServerResponse* response);
    static void respondError(Tufao::HttpServerResponse* response, char const* text);
    static QByteArray respondOkJSON(Tufao::HttpServerResponse* response, QMap<QString, QVariant>& map);
    static void respondOkContent(Tufao::HttpServerResponse* response, char const* contentType, QByteArray& body);
    // "X-Powered-By: Zub4 " and the application's version.
    static void insertZubServer(Tufao::HttpServerResponse* response);
    // The value of "X-Powered-By" for a version.
    static QByteArray poweredBy(software_id const& version);
    // A plain-text answer of any status, for the engine's own refusals.
    static void respondStatus(Tufao::HttpServerResponse* response, int status, char const* text);

    // A URL, query or form text fit for a log: the values of "pin" and
    // "password" shown as "****".
    static QByteArray redactSecrets(QByteArray const& text);

protected:
    void finishConstructing(char const* path, char const* engineName, void const* context);

private:
    using PathMap = std::map<std::string, std::pair<webRequest_Base*, void*>>;
    using ServerMap = std::map<std::string, PathMap*>;
    // Recursive: a handler's start or stop, run under it, may register
    // another. Taken before the locks of what the handlers do then.
    static Os::CriticalSection& RegistryLock();
    static Os::CriticalSection& s_registryLockAtLoad;
    static ServerMap* pSERVER_MAP GUT_GUARDED_BY(RegistryLock());
    // The engine's handlers, or null.
    static PathMap* HandlersOf(char const* engineName) GUT_REQUIRES(RegistryLock());

    std::string m_name;
};
