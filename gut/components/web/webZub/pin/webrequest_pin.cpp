/*
 * Checks the PIN typed in a browser against the one stored on this node and opens a session on a
 * match. handleRequest first asks RemoteAccess whether the address may try at all; Check then
 * returns quietly on a match and throws a text otherwise. Either outcome of a check is recorded
 * for the address, and the reply differs only in its status and the session cookie.
 */
#include "web/webZub/pin/webrequest_pin.h"

#include "lightinglayer/lumadex/library/lumadex_node_data.h"
#include "lightinglayer/lumadex/network/lumadex_physical_node_array.h"
#include "web/webZub/access/remote_access.h"
#include "web/webZub/access/webzub_log.h"

#include <atomic>
#include <cstdio>

namespace {

webRequest_PIN const pinHandler;

// Once a process, while the stored PIN is the one every node starts with.
void WarnOfBuiltInPin(unsigned int pin)
{
    static std::atomic<bool> warned{false};
    // The flag is touched only while the PIN is the built-in one, and exchange lets just one of
    // several threads log.
    if (pin == Lumadex::PersistentNodeData().pin && !warned.exchange(true))
        OS_LOG(webZub::PinLogContext(), Os::Log::Warning,
               "the web remote is guarded by the built-in PIN: set a PIN of this node's own");
}

} // namespace

webRequest_PIN::webRequest_PIN() : webRequest_Base(Path, webZub::EngineName, nullptr) {}

std::string webRequest_PIN::PinText(unsigned int pin)
{
    char text[16];
    // Pads with zeros to four digits and never cuts a longer number: 7 gives "0007", 12345 gives
    // "12345".
    std::snprintf(text, sizeof text, "%04u", pin);
    return text;
}

void webRequest_PIN::Check(NameValueMap& parameters)
{
    std::string const typed = findRequiredValue(parameters, "pin");
    qor::counted_ref<Lumadex::PhysicalNodeArray> const array = Lumadex::PhysicalNodeArray::GetArray();
    if (!array)
        throw std::string("PhysicalNodeArray::GetArray() failed");
    Comm::ObjectRef<Lumadex::PhysicalNode> const node = array->GetMyNode();
    if (!node)
        throw std::string("array->GetMyNode( ) failed");
    unsigned int const pin = node->nodeData.pin;
    WarnOfBuiltInPin(pin);
    // Text is compared with text, not number with number, so the leading zeros belong to the PIN.
    if (!webZub::RemoteAccess::SameText(typed, PinText(pin)))
        throw std::string("pin doesn't match");
}

void webRequest_PIN::handleRequest(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response, void const*)
{
    webZub::RemoteAccess& access = webZub::RemoteAccess::Get();
    QHostAddress const from = request->peerAddress();
    QString const address = from.toString();
    QMap<QString, QVariant> reply;
    reply["status"] = QString("pass");
    // Asked before the PIN is read; an attempt turned away here is not recorded as a further
    // failure.
    if (!access.MayTry(from)) {
        OS_LOG(webZub::PinLogContext(), Os::Log::Warning,
               "PIN not checked for " << address.toUtf8().constData() << ": too many failures");
        reply["status"] = QString("fail");
    } else {
        NameValueMap parameters;
        buildNameValueMap(request, parameters);
        try {
            Check(parameters);
            access.RecordPass(from);
            // Reached only when Check did not throw, so a failed try gets no cookie.
            response->headers().insert("Set-Cookie", access.OpenSession());
        } catch (std::string const& failure) {
            // Whatever text Check throws counts as a failure of the address, a missing node too.
            // The reason goes to the log; the browser is told only "fail".
            access.RecordFailure(from);
            OS_LOG(webZub::PinLogContext(), Os::Log::Warning,
                   "error validating PIN from " << address.toUtf8().constData() << ": " << failure.c_str());
            reply["status"] = QString("fail");
        }
    }
    QByteArray const json = respondOkJSON(response, reply);
    OS_LOG(webZub::PinLogContext(), Os::Log::Debug, json.constData());
}
