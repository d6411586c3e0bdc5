#pragma once

#include "web/appengine/appengine_task.h"
#include "web/skarn/webrequest_base.h"

#include <QObject>

#include <string>
#include <vector>

namespace Os::Log {
class Context;
}

// A request answered once the console task it starts has finished: its
// response is parked under a key of its own (the path, "#" and a number),
// the task carries that key, and the completion answers exactly that
// response with the task's outcome: { "status" : "ok" }, or "fail" with
// the outcome's "error". A handler moves to the engine's thread while the
// engine runs, so that its completions run there.
class webRequest_PatchTask : public QObject, public webRequest_Base {
public:
    // Parked responses a path holds at most; a request beyond them is
    // answered "busy" at once.
    static constexpr std::size_t MaxParked = 16;

    webRequest_PatchTask(char const* path, Os::Log::Context const& log);

    void engineStarted(QThread* thread) override;
    // A parked response that waited too long is answered "timeout".
    void responseReady(Tufao::HttpServerResponse* response, std::string const& key, bool ok, QByteArray body,
                       std::string const& contentType) override;

    // { "error" : text, "status" : "fail" } answered at once, and logged.
    void RespondFailure(Tufao::HttpServerResponse* response, char const* text);

protected:
    // Parks the response and hands the task to the task manager with the
    // completion slot ("1...()"); what it does not take is answered as a failure.
    void StartTask(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response, AppEngine::Task* task,
                   char const* slot);
    // True, with "busy" answered, when the path holds MaxParked responses.
    bool RefuseWhenBusy(Tufao::HttpServerResponse* response);
    // The completion slot's work: the finished task's outcome to the
    // response it was started for; a call not made by the task manager does nothing.
    void Complete();

    Os::Log::Context const& Log() const { return m_log; }

private:
    // Keys whose responses may still be parked; touched on the engine's thread only.
    std::vector<std::string> m_keys;
    unsigned long long m_sequence = 0;
    Os::Log::Context const& m_log;
};
