/*
 * Keeps a web response open while a console task runs and answers it with the task's outcome.
 * StartTask turns the request away when too many wait, else parks the response under a fresh key,
 * tags the task with that key and hands it over; Complete later takes the completion and delivers
 * by the tag. A parked response that times out comes back through responseReady instead. The key
 * is the one link between task and response, and m_keys tells how many places are in use.
 */
#include "web/webZub/patch/webrequest_patch_task.h"

#include "system/qorlib/ptr.h"
#include "system/qorlib/qtjson.h"
#include "web/appengine/task_manager.h"
#include "web/skarn/webtransaction.h"
#include "web/webZub/access/remote_access.h"

#include <QThread>
#include <QVariantMap>

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

QByteArray StatusJson(AppEngine::Outcome const& outcome)
{
    QVariantMap map;
    map["status"] = QString::fromLatin1(outcome.ok ? "ok" : "fail");
    if (!outcome.ok)
        map["error"] = QString::fromUtf8(outcome.error.c_str());
    return QtJson::serialize(map);
}

} // namespace

webRequest_PatchTask::webRequest_PatchTask(char const* path, Os::Log::Context const& log)
    : webRequest_Base(path, webZub::EngineName, nullptr), m_log(log)
{}

void webRequest_PatchTask::engineStarted(QThread* thread)
{
    // Qt moves an object only from the thread it lives in.
    if (QObject::thread() == QThread::currentThread())
        moveToThread(thread);
}

void webRequest_PatchTask::responseReady(Tufao::HttpServerResponse* response, std::string const& key, bool ok,
                                         QByteArray body, std::string const& contentType)
{
    // Only a failed delivery with exactly this body is reworded as JSON; anything else goes on to
    // the base class unchanged.
    if (!ok && body == webTransaction::TimedOut) {
        QByteArray json = StatusJson(AppEngine::Outcome::Failed("timeout"));
        OS_LOG(m_log, Os::Log::Error, json.constData());
        respondOkContent(response, "application/json", json);
        return;
    }
    webRequest_Base::responseReady(response, key, ok, body, contentType);
}

void webRequest_PatchTask::RespondFailure(Tufao::HttpServerResponse* response, char const* text)
{
    QVariantMap map;
    map["status"] = QString::fromLatin1("fail");
    map["error"] = QString::fromUtf8(text);
    QByteArray const json = respondOkJSON(response, map);
    OS_LOG(m_log, Os::Log::Error, json.constData());
}

void webRequest_PatchTask::StartTask(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response,
                                     AppEngine::Task* made, char const* slot)
{
    qor::ptr<AppEngine::Task> task(made);
    if (RefuseWhenBusy(response))
        return;
    // The number grows before use and is not reset, so the keys of one handler differ: the first
    // ends in "#1", the next in "#2".
    std::string const key = name() + "#" + std::to_string(++m_sequence);
    // Complete finds the response by this tag, so it must be set before DoTask hands the task
    // over.
    task->SetTag(key);
    // Parked before the task starts, so that no completion can come first.
    new webTransaction(key, request, response, "application/json", *this);
    m_keys.push_back(key);
    circ counter = 0;
    if (!TaskManager::DoTask(task, counter, false, nullptr, this, slot, nullptr)) {
        QByteArray body = StatusJson(AppEngine::Outcome::Failed("task not started"));
        OS_LOG(m_log, Os::Log::Error, body.constData());
        // The response is already parked, so it is answered through its key. The flag is true here
        // and in Complete even for a failure, which is told by the "status" in the body.
        webTransaction::deliverIt(key, true, body);
        return;
    }
    OS_LOG(m_log, Os::Log::Debug, "triggered task");
}

bool webRequest_PatchTask::RefuseWhenBusy(Tufao::HttpServerResponse* response)
{
    // Answered or withdrawn responses hold no place.
    std::erase_if(m_keys, [](std::string const& key) { return webTransaction::getResponsesForKey(key).empty(); });
    // Counted after the clearing: with 15 still parked one more gets in, with 16 it is refused.
    // StartTask calls this before it adds its own key.
    if (m_keys.size() < MaxParked)
        return false;
    RespondFailure(response, "busy");
    return true;
}

void webRequest_PatchTask::Complete()
{
    std::optional<AppEngine::Completion> const done = TaskManager::TakeCompletion(*this);
    if (!done)
        return;
    QByteArray body = StatusJson(done->outcome);
    webTransaction::deliverIt(done->tag, true, body);
    OS_LOG(m_log, Os::Log::Information, body.constData());
}
