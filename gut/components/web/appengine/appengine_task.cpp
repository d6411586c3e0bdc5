/*
 * Carries out long operations on a queue and reports how they ended. Prepare copies the selection
 * as the task is handed over, Execute runs the installed body or the default one and keeps the
 * outcome, and Finish waits for the hand-over before it posts that outcome to the receiver. The
 * default edits gather their changes in one session and commit at the end, so a failure on the way
 * leaves the show unchanged.
 */
#include "web/appengine/appengine_task.h"

#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "system/comm/database/comm_database.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/qorlib/exception.h"
#include "task/progress/NullProgress.h"
#include "web/appengine/appengine_log.h"
#include "web/appengine/selection_man.h"
#include "web/appengine/task_manager.h"

#include <QMetaObject>
#include <QString>

#include <array>
#include <chrono>
#include <exception>

namespace AppEngine {

namespace {

// The hosts' bodies by kind. A leaf lock.
struct BodyTable {
    qor::checked_mutex lock;
    std::array<Task::Body, Task::KindCount> bodies GUT_GUARDED_BY(lock);
};

BodyTable& Bodies()
{
    static BodyTable table;
    return table;
}

// Indexed by the value of Kind, so the order must match the enum: Unpatch is 2 and reads "Unpatch
// fixtures".
wchar_t const* const descriptions[Task::KindCount] = {
    L"Automatic user kinds", L"Automatic palettes", L"Unpatch fixtures", L"Delete fixtures", L"Replicate fixtures",
};

// How long a finished task waits for the DoTask that took it to return.
constexpr auto HandOverWait = std::chrono::seconds(10);

// A fixture of the show's array as the session sees it, or null.
Comm::ConstObjectRef<Lumadex::Fixture> SelectedFixture(Comm::EditSession& session, unsigned int id)
{
    return Comm::ConstObjectRef<Lumadex::Fixture>(session.GetObject(Lumadex::Fixture::ArrayId, id, throw_off));
}

Outcome MissingFixture(unsigned int id)
{
    return Outcome::Failed("no fixture " + std::to_string(id));
}

// The edits made, committed once: nothing of them stays when any failed.
Outcome Commit(Comm::EditSession& session)
{
    // No edits, as with an empty selection or fixtures that have no patch, counts as success
    // without a commit.
    if (!session.HasOutstandingEdits())
        return Outcome();
    return session.Commit(throw_off, ::Task::NullProgress) ? Outcome() : Outcome::Failed("commit failed");
}

} // namespace

Task::Task() = default;

Task::~Task() = default;

std::wstring Task::GetDescription()
{
    return descriptions[static_cast<int>(GetKind())];
}

void Task::InstallBody(Kind kind, Body body)
{
    BodyTable& table = Bodies();
    qor::checked_lock const hold(table.lock);
    table.bodies[static_cast<std::size_t>(kind)] = std::move(body);
}

// Returns a copy, so the body runs without the table's lock and a later InstallBody does not touch
// a body already running.
Task::Body Task::BodyFor(Kind kind)
{
    BodyTable& table = Bodies();
    qor::checked_lock const hold(table.lock);
    return table.bodies[static_cast<std::size_t>(kind)];
}

Outcome Task::DefaultBody()
{
    return Outcome::Failed(NotAvailable);
}

::Task::Progress::Result Task::Execute()
{
    Body const body = BodyFor(GetKind());
    // Whatever a body throws becomes a failed outcome, so the queue's thread goes on and Finish
    // has a text to deliver.
    try {
        m_outcome = body ? body(*this) : DefaultBody();
    } catch (std::exception const& e) {
        m_outcome = Outcome::Failed(e.what());
    } catch (std::string const& text) {
        m_outcome = Outcome::Failed(text);
    } catch (qor::exception const& e) {
        m_outcome = Outcome::Failed(QString::fromStdWString(e.gwhat()).toStdString());
    } catch (...) {
        m_outcome = Outcome::Failed("the task failed");
    }
    if (!m_outcome.ok)
        OS_LOG(AppEngineLogContext(), Os::Log::Warning,
               "task " << m_tag.c_str() << " failed: " << m_outcome.error.c_str());
    return m_outcome.ok ? ::Task::Progress::Success : ::Task::Progress::Failure;
}

// If the receiver is gone by now its QPointer is null and no completion is posted.
void Task::Finish()
{
    {
        // One deadline for the whole loop, so spurious wake-ups do not lengthen the wait. When it
        // passes, the completion goes out all the same.
        auto const deadline = std::chrono::steady_clock::now() + HandOverWait;
        qor::checked_lock hold(m_handLock);
        while (!m_handedOver) {
            if (m_handed.wait_until(hold.native(), deadline) == std::cv_status::timeout) {
                OS_LOG(AppEngineLogContext(), Os::Log::Error,
                       "task " << m_tag.c_str() << " finished before it was taken");
                break;
            }
        }
    }
    // Queued to the receiver's thread: on the thread that called DoTask
    // the slot runs only once that call is over.
    if (QObject* const receiver = m_receiver.data())
        TaskManager::PostCompletion(*receiver, m_slot, Completion{m_tag, m_outcome});
}

void SelectionTask::Prepare()
{
    m_fixtures = SelectionMan::Get().GetSelection();
}

Outcome UnpatchTask::DefaultBody()
{
    Comm::Database& show = *Lumadex::Database::Get();
    Comm::EditControl session(show);
    for (unsigned int id : Fixtures()) {
        Comm::ConstObjectRef<Lumadex::Fixture> const fixture = SelectedFixture(session, id);
        if (!fixture)
            return MissingFixture(id);
        // Nothing to remove: leaving the fixture out of the session avoids an empty edit.
        if (fixture->patchRecords.empty())
            continue;
        auto* const copy = new Lumadex::Fixture(*fixture);
        Comm::ObjectRef<Comm::Object> const changed(copy);
        // Both are set from the original explicitly, so the update does not depend on whether the
        // copy constructor carries them over.
        copy->SetSequence(fixture->GetSequence());
        copy->SetVersion(fixture->GetVersion());
        copy->patchRecords.clear();
        if (!session.UpdateObject(Lumadex::Fixture::ArrayId, id, changed, throw_off))
            return Outcome::Failed("fixture " + std::to_string(id) + " not changed");
    }
    return Commit(session);
}

// A single missing fixture fails the whole task: of 1, 2 and 9 with 9 gone, the removals of 1 and
// 2 stay uncommitted.
Outcome DeleteFixturesTask::DefaultBody()
{
    Comm::Database& show = *Lumadex::Database::Get();
    Comm::EditControl session(show);
    for (unsigned int id : Fixtures()) {
        if (!SelectedFixture(session, id))
            return MissingFixture(id);
        if (!session.RemoveObject(Lumadex::Fixture::ArrayId, id, throw_off))
            return Outcome::Failed("fixture " + std::to_string(id) + " not removed");
    }
    return Commit(session);
}

} // namespace AppEngine
