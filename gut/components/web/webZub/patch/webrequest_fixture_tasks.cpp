/*
 * Runs the unpatch, delete and replicate tasks on fixtures named in a request's JSON body. The
 * three handlers differ in their task, log context and completion slot; StartOnSelection does the
 * common work. It checks access, reads the ids, refuses if busy, replaces the console's selection
 * and starts the task, in that order. The completion slots then call Complete.
 */
#include "web/webZub/patch/webrequest_fixture_tasks.h"

#include "web/appengine/selection_man.h"
#include "web/webZub/access/remote_access.h"
#include "web/webZub/patch/patch_log.h"
#include "web/webZub/patch/selection_body.h"

#include <string>
#include <vector>

namespace {

webRequest_Unpatch unpatch("/zub/patch/unpatch");
webRequest_DeleteFixtures deleteFixtures("/zub/patch/deletefixtures");
webRequest_Replicate replicate("/zub/patch/replicate");

} // namespace

// The pointer is kept and the text not copied, so it must outlive the handler, as a string literal
// does.
webRequest_FixtureTask::webRequest_FixtureTask(char const* path, Os::Log::Context const& log, char const* debugLine)
    : webRequest_PatchTask(path, log), m_debugLine(debugLine)
{}

// `make` is a function and not a finished task, so that no task is created for a request that is
// refused on the way.
void webRequest_FixtureTask::StartOnSelection(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response,
                                              std::function<AppEngine::Task*()> const& make, char const* slot)
{
    if (!webZub::RemoteAccess::Get().Admit(request, response))
        return;
    QVariantMap body;
    try {
        // An unreadable body is reported by a thrown std::string, whose text becomes the answer.
        body = buildMapFromJsonRequest(request);
    } catch (std::string const& refused) {
        RespondFailure(response, refused.c_str());
        return;
    }
    std::vector<unsigned int> ids;
    if (char const* const refused = webZub::ReadFixtureIds(body, ids)) {
        RespondFailure(response, refused);
        return;
    }
    // Refused before the selection changes, so that no task is left without its selection.
    if (RefuseWhenBusy(response))
        return;
    // A body without "fixtures" yields no ids, so the selection is replaced by an empty cache and
    // the task still starts.
    AppEngine::SelectionCache cache;
    for (unsigned int id : ids) {
        OS_LOG(Log(), Os::Log::Debug, m_debugLine << id);
        cache.AddFixture(Lumadex::FixId(id), true);
    }
    // The selection has to be in place before the task is made and started, as the task is given
    // no ids of its own.
    AppEngine::SelectionMan::Get().ReplaceSelection(cache);
    StartTask(request, response, make(), slot);
}

webRequest_Unpatch::webRequest_Unpatch(char const* path)
    : webRequest_FixtureTask(path, webZub::UnpatchLogContext(), "fixtureid to unpatch=")
{}

void webRequest_Unpatch::handleRequest(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response,
                                       void const*)
{
    // The slot text must match UnpatchComplete in name and signature; a rename has to change both,
    // since the mismatch would show at run time only.
    StartOnSelection(
        request, response, [] { return new AppEngine::UnpatchTask; }, "1UnpatchComplete()");
}

void webRequest_Unpatch::UnpatchComplete()
{
    Complete();
}

webRequest_DeleteFixtures::webRequest_DeleteFixtures(char const* path)
    : webRequest_FixtureTask(path, webZub::DeleteFixturesLogContext(), "fixtureid to delete=")
{}

void webRequest_DeleteFixtures::handleRequest(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response,
                                              void const*)
{
    StartOnSelection(
        request, response, [] { return new AppEngine::DeleteFixturesTask; }, "1DeleteFixturesComplete()");
}

void webRequest_DeleteFixtures::DeleteFixturesComplete()
{
    Complete();
}

webRequest_Replicate::webRequest_Replicate(char const* path)
    : webRequest_FixtureTask(path, webZub::ReplicateLogContext(), "")
{}

void webRequest_Replicate::handleRequest(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response,
                                         void const*)
{
    // The lambda captures nothing and hands over a new task each time it is called, so requests
    // never share one.
    StartOnSelection(
        request, response, [] { return new AppEngine::FixtureReplicateTask; }, "1ReplicateComplete()");
}

void webRequest_Replicate::ReplicateComplete()
{
    Complete();
}
