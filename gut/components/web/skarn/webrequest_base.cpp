#include "web/skarn/webrequest_base.h"

#include "system/application/gutapplication.h"
#include "system/os/oscriticalsection.h"
#include "system/os/oslock.h"
#include "system/qorlib/qtjson.h"
#include "system/qorlib/software_id.h"
#include "system/qorlib/text.h"

#include <QObject>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

webRequest_Base::ServerMap* webRequest_Base::pSERVER_MAP = nullptr;

Os::CriticalSection& webRequest_Base::RegistryLock()
{
    static Os::CriticalSection lock;
    return lock;
}

// Handlers register from static constructors of several libraries; the
// lock is made before the first of them runs.
Os::CriticalSection& webRequest_Base::s_registryLockAtLoad = RegistryLock();

namespace {

// The items of a query or form as parseQuery reads them, split at "&" only,
// with the value of each "pin" and "password" shown as "****", whatever it holds.
QByteArray MaskItems(QByteArray const& text)
{
    static QByteArray const secrets[] = {"pin", "password"};
    QByteArray out;
    out.reserve(text.size());
    bool first = true;
    for (QByteArray const& item : text.split('&')) {
        if (!first)
            out += '&';
        first = false;
        qsizetype const equals = item.indexOf('=');
        // Decoded and in any case, which hides more than a handler would find.
        QByteArray const name = QByteArray::fromPercentEncoding(item.left(equals));
        bool secret = false;
        for (QByteArray const& candidate : secrets)
            secret = secret || (equals >= 0 && name.compare(candidate, Qt::CaseInsensitive) == 0);
        out += secret ? item.left(equals + 1) + "****" : item;
    }
    return out;
}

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

// The undecoded items a request carries: a urlencoded form body's for a
// POST, else its URL's query, up to the first zero byte. `holder` keeps the
// bytes the view points into.
std::string_view ItemsOf(Tufao::HttpServerRequest* request, QByteArray& holder)
{
    if (request->method() == "POST" && IsHeaderValue(request, "Content-Type", "application/x-www-form-urlencoded")) {
        request->getBody(holder);
        return std::string_view(holder.constData(), static_cast<std::size_t>(holder.size()));
    }
    holder = request->url();
    std::string_view url(holder.constData(), static_cast<std::size_t>(holder.size()));
    url = url.substr(0, url.find('\0'));
    std::size_t const mark = url.find('?');
    return mark == std::string_view::npos ? std::string_view() : url.substr(mark + 1);
}

// Calls `item(name, value)` for each item of a query or form text in order,
// undecoded: up to a zero byte and a "#", split at "&", empty items left
// out, the name up to the first "=" (none: an empty value).
template <typename Item>
void ForEachItem(std::string_view text, Item&& item)
{
    text = text.substr(0, text.find('\0'));
    text = text.substr(0, text.find('#'));
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t const end = std::min(text.find('&', start), text.size());
        std::string_view const piece = text.substr(start, end - start);
        start = end + 1;
        if (piece.empty())
            continue;
        std::size_t const equals = piece.find('=');
        if (equals == std::string_view::npos)
            item(piece, std::string_view());
        else
            item(piece.substr(0, equals), piece.substr(equals + 1));
    }
}

// A value percent-decoded ("+" stays) up to its first zero byte; Qt decodes
// only when there is a "%" to decode.
std::string Decoded(std::string_view value)
{
    if (value.find('%') == std::string_view::npos)
        return std::string(value);
    QByteArray const decoded =
        UpToZero(QByteArray::fromPercentEncoding(QByteArray(value.data(), static_cast<qsizetype>(value.size()))));
    return decoded.toStdString();
}

// Every item into the map, the last of a name winning.
void ReadItems(std::string_view text, webRequest_Base::NameValueMap& map)
{
    map.clear();
    ForEachItem(text,
                [&map](std::string_view name, std::string_view value) { map[std::string(name)] = Decoded(value); });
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
    Os::Key const lock(RegistryLock());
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
    Os::Key const lock(RegistryLock());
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
    Os::Key const lock(RegistryLock());
    if (PathMap* const handlers = HandlersOf(engineName))
        for (auto const& [path, entry] : *handlers)
            entry.first->engineStarted(thread);
}

void webRequest_Base::runStopped(char const* engineName, QThread* home)
{
    Os::Key const lock(RegistryLock());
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
    QByteArray holder;
    ReadItems(ItemsOf(request, holder), map);
}

void webRequest_Base::parseQuery(QByteArray const& text, NameValueMap& map)
{
    ReadItems(std::string_view(text.constData(), static_cast<std::size_t>(text.size())), map);
}

bool webRequest_Base::findRequestValue(Tufao::HttpServerRequest* request, std::string_view name, std::string& value)
{
    QByteArray holder;
    std::string_view found;
    bool present = false;
    ForEachItem(ItemsOf(request, holder), [&](std::string_view itemName, std::string_view itemValue) {
        if (itemName == name) {
            found = itemValue;
            present = true;
        }
    });
    if (present)
        value = Decoded(found);
    return present;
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
    // A URL's query is read after its first "?", a form as a whole: the text
    // is masked as both, since it may be either.
    qsizetype const mark = text.indexOf('?');
    return MaskItems(text.left(mark + 1) + MaskItems(text.mid(mark + 1)));
}
