#include "web/skarn/webrequest_base.h"

#include "system/application/gutapplication.h"
#include "system/os/oscriticalsection.h"
#include "system/os/oslock.h"
#include "system/qorlib/qtjson.h"
#include "system/qorlib/software_id.h"
#include "system/qorlib/text.h"

#include <QObject>
#include <QThread>

#include <cstring>

webRequest_Base::ServerMap* webRequest_Base::pSERVER_MAP = nullptr;

namespace {

// The system's lock rather than Qt's, which the thread sanitizer cannot see:
// handlers may register while a service thread looks them up.
Os::CriticalSection& RegistryLock()
{
    static Os::CriticalSection lock;
    return lock;
}

// Handlers register from static constructors of several libraries; the
// lock is made before the first of them runs.
[[maybe_unused]] Os::CriticalSection& g_registryLockAtLoad = RegistryLock();

// Bytes up to the first zero byte, as the C strings of the handlers take them.
QByteArray UpToZero(QByteArray const& bytes)
{
    qsizetype const zero = bytes.indexOf('\0');
    return zero < 0 ? bytes : bytes.left(zero);
}

bool IsHeaderValue(Tufao::HttpServerRequest* request, char const* name, char const* value)
{
    return request->headers().contains(name) && request->headers().value(name) == value;
}

} // namespace

webRequest_Base::webRequest_Base(char const* path, char const* engineName, void const* context) : m_name(path)
{
    finishConstructing(path, engineName, context);
}

webRequest_Base::webRequest_Base(char const* engineName) : m_name("*")
{
    finishConstructing("*", engineName, nullptr);
}

webRequest_Base::~webRequest_Base() = default;

void webRequest_Base::engineStarted(QThread*) {}

void webRequest_Base::engineStopped() {}

void webRequest_Base::finishConstructing(char const* path, char const* engineName, void const* context)
{
    if (!engineName || !path)
        return;
    Os::Key lock(RegistryLock());
    if (!pSERVER_MAP)
        pSERVER_MAP = new ServerMap;
    PathMap*& paths = (*pSERVER_MAP)[engineName];
    if (!paths)
        paths = new PathMap;
    paths->emplace(path, std::make_pair(this, const_cast<void*>(context)));
}

webRequest_Base::PathMap* webRequest_Base::HandlersOf(char const* engineName)
{
    if (!pSERVER_MAP || !engineName)
        return nullptr;
    auto const engine = pSERVER_MAP->find(engineName);
    return engine == pSERVER_MAP->end() ? nullptr : engine->second;
}

webRequest_Base* webRequest_Base::getHandler(char const* path, void** context, char const* engineName)
{
    *context = nullptr;
    Os::Key lock(RegistryLock());
    PathMap* const handlers = HandlersOf(engineName);
    if (!handlers)
        return nullptr;
    auto found = handlers->find(path ? path : "");
    if (found == handlers->end())
        found = handlers->find("*");
    if (found == handlers->end())
        return nullptr;
    *context = found->second.second;
    return found->second.first;
}

void webRequest_Base::runStarted(char const* engineName, QThread* thread)
{
    Os::Key lock(RegistryLock());
    if (PathMap* const handlers = HandlersOf(engineName))
        for (auto const& [path, entry] : *handlers)
            entry.first->engineStarted(thread);
}

void webRequest_Base::runStopped(char const* engineName, QThread* home)
{
    Os::Key lock(RegistryLock());
    PathMap* const handlers = HandlersOf(engineName);
    if (!handlers)
        return;
    for (auto const& [path, entry] : *handlers) {
        entry.first->engineStopped();
        // Left on a stopped engine's thread, a handler's slots would never run again.
        auto* object = dynamic_cast<QObject*>(entry.first);
        if (home && object && object->thread() == QThread::currentThread())
            object->moveToThread(home);
    }
}

QByteArray webRequest_Base::removeQuestionMark(QByteArray const& url)
{
    qsizetype const mark = url.indexOf('?');
    return mark < 0 ? url : url.left(mark);
}

void webRequest_Base::buildNameValueMap(Tufao::HttpServerRequest* request, NameValueMap& map)
{
    map.clear();
    if (request->method() == "POST" && IsHeaderValue(request, "Content-Type", "application/x-www-form-urlencoded")) {
        QByteArray body;
        request->getBody(body);
        parseQuery(UpToZero(body), map);
        return;
    }
    QByteArray const url = UpToZero(request->url());
    qsizetype const mark = url.indexOf('?');
    if (mark >= 0)
        parseQuery(url.mid(mark + 1), map);
}

void webRequest_Base::parseQuery(QByteArray const& text, NameValueMap& map)
{
    map.clear();
    QByteArray query = UpToZero(text);
    qsizetype const fragment = query.indexOf('#');
    if (fragment >= 0)
        query.truncate(fragment);
    for (QByteArray const& item : query.split('&')) {
        if (item.isEmpty())
            continue;
        qsizetype const equals = item.indexOf('=');
        QByteArray const name = equals < 0 ? item : item.left(equals);
        QByteArray const value =
            equals < 0 ? QByteArray() : UpToZero(QByteArray::fromPercentEncoding(item.mid(equals + 1)));
        map[name.toStdString()] = value.toStdString();
    }
}

QMap<QString, QVariant> webRequest_Base::buildMapFromJsonRequest(Tufao::HttpServerRequest* request)
{
    if (!IsHeaderValue(request, "Content-Type", "application/json"))
        throw std::string("please send me application/json");
    QByteArray body;
    request->getBody(body);
    return parseJsonBody(body);
}

QMap<QString, QVariant> webRequest_Base::parseJsonBody(QByteArray const& body)
{
    // JSON is UTF-8 text by its definition.
    bool ok = false;
    QMap<QString, QVariant> const map = QtJson::parse(QString::fromUtf8(UpToZero(body)), ok).toMap();
    if (!ok)
        throw std::string("JSON parse failed");
    return map;
}

std::string webRequest_Base::findRequiredValue(NameValueMap& map, char const* name)
{
    auto const found = map.find(name);
    if (found == map.end())
        throw "required argument " + std::string(name) + " is missing";
    return found->second;
}

bool webRequest_Base::findOptionalValue(NameValueMap& map, char const* name, bool defaultValue)
{
    auto const found = map.find(name);
    if (found == map.end())
        return defaultValue;
    char const first = found->second.empty() ? '\0' : found->second[0];
    return first == 't' || first == 'T' || first == '1';
}

QString webRequest_Base::findOptionalValue(NameValueMap& map, QString const& name, QString const& defaultValue)
{
    auto const found = map.find(name.toLatin1().toStdString());
    if (found == map.end())
        return defaultValue;
    return QString::fromLatin1(found->second.data(), static_cast<qsizetype>(found->second.size()));
}

std::string webRequest_Base::findOptionalValue(NameValueMap& map, char const* name, char const* defaultValue)
{
    auto const found = map.find(name);
    if (found == map.end())
        return defaultValue ? defaultValue : "";
    return found->second;
}

QByteArray webRequest_Base::poweredBy(software_id const& version)
{
    qor::text_base<wchar_t> text(127, 0);
    text << version;
    return "Zub4 " + QString::fromWCharArray(text.c_str(), static_cast<qsizetype>(text.length())).toLatin1();
}

void webRequest_Base::insertZubServer(Tufao::HttpServerResponse* response)
{
    // Before an application exists, the build's own version.
    software_id const version =
        GutApplication::Is() ? GutApplication::Get()->GetSoftwareVersion() : gut_software_version;
    // Every answer carries it: the text is made once per version.
    thread_local software_id cachedVersion;
    thread_local QByteArray cachedText;
    if (cachedText.isEmpty() || !(cachedVersion == version) || cachedVersion.beta != version.beta) {
        cachedVersion = version;
        cachedText = poweredBy(version);
    }
    response->headers().insert("X-Powered-By", cachedText);
}

void webRequest_Base::respondNoContent(Tufao::HttpServerResponse* response)
{
    insertZubServer(response);
    response->writeHead(204);
    response->end();
}

void webRequest_Base::respondStatus(Tufao::HttpServerResponse* response, int status, char const* text)
{
    insertZubServer(response);
    response->writeHead(status);
    response->headers().insert("Content-Type", "text/plain");
    response->write(QByteArray(text) + '\n');
    response->end();
}

void webRequest_Base::respondError(Tufao::HttpServerResponse* response, char const* text)
{
    respondStatus(response, 400, text);
}

QByteArray webRequest_Base::respondOkJSON(Tufao::HttpServerResponse* response, QMap<QString, QVariant>& map)
{
    insertZubServer(response);
    QByteArray const json = QtJson::serialize(QVariant(map));
    response->writeHead(200);
    response->headers().insert("Content-Type", "application/json");
    response->headers().insert("Access-Control-Allow-Origin", "*");
    response->write(json);
    response->end();
    return json;
}

void webRequest_Base::respondOkContent(Tufao::HttpServerResponse* response, char const* contentType, QByteArray& body)
{
    if (contentType && std::strcmp(contentType, "application/json") == 0)
        response->headers().insert("Access-Control-Allow-Origin", "*");
    if (contentType)
        response->headers().insert("Content-Type", contentType);
    insertZubServer(response);
    response->writeHead(200);
    response->end(body);
}

void webRequest_Base::responseReady(Tufao::HttpServerResponse* response, std::string const&, bool ok, QByteArray body,
                                    std::string const& contentType)
{
    if (ok)
        respondOkContent(response, contentType.c_str(), body);
    else
        respondError(response, UpToZero(body).constData());
}

QByteArray webRequest_Base::redactSecrets(QByteArray const& text)
{
    static QByteArray const secrets[] = {"pin", "password"};
    QByteArray out;
    out.reserve(text.size());
    qsizetype start = 0;
    while (start <= text.size()) {
        // An item runs from after "?", "&" or ";" to the next of them.
        qsizetype end = start;
        while (end < text.size() && text[end] != '&' && text[end] != '?' && text[end] != ';')
            ++end;
        QByteArray const item = text.mid(start, end - start);
        qsizetype const equals = item.indexOf('=');
        bool secret = false;
        for (QByteArray const& name : secrets)
            secret = secret || (equals >= 0 && item.left(equals).compare(name, Qt::CaseInsensitive) == 0);
        out += secret ? item.left(equals + 1) + "****" : item;
        if (end < text.size())
            out += text[end];
        start = end + 1;
    }
    return out;
}
