/*
 * Collects a caller's changes to a database in m_edits, one object map per array, until Commit
 * hands them over as one change set. Reads look at these pending entries first or lay them over
 * what the array returns, so a session sees its own edits. Select makes a session the current one
 * for the calling thread and turns copy-on-write off for its entries, and Deselect turns it on
 * again. While an Undo is in place, it notes the earlier state of the entries touched and restores
 * them when it ends without being kept.
 */
#include "system/comm/database/comm_edit_session.h"

#include "system/comm/database/comm_array.h"
#include "system/comm/database/comm_database.h"
#include "system/comm/object/comm_exception.h"
#include "system/comm/object/comm_log.h"
#include "system/qorlib/text.h"

#include <algorithm>
#include <list>
#include <map>
#include <utility>

namespace Comm {

namespace {

// The calling thread's selections: per database, the latest first. Freed
// with its thread.
using Selections = std::map<Database const*, std::list<EditSession const*>>;
thread_local Selections t_selections;

// Logs the text and throws it under throw_on.
void Fail(exception_action action, qor::ctext const& text)
{
    OS_LOG(EditSessionLogContext(), Os::Log::Error, text.c_str());
    if (action == throw_on)
        throw call_fail(qor::gtext(text.c_str()).c_str());
}

// Throws without logging. Under any other action it returns, so callers must still return their
// own failure value.
void Refuse(exception_action action, wchar_t const* text)
{
    if (action == throw_on)
        throw call_fail(text);
}

} // namespace

Os::Log::Context const& EditSessionLogContext()
{
    static Os::Log::Context const context("EditSession", CommLogContext(), Os::Log::AllButDebug);
    return context;
}

EditSession::EditSession(Database& database) : m_database(database)
{
    EditSessionLogContext();
}

// The selections hold plain pointers, so the session removes every entry of itself here. It
// reaches only the list of the thread that destroys it: a session selected on another thread has
// to be deselected there first.
EditSession::~EditSession()
{
    auto const list = t_selections.find(&m_database);
    if (list == t_selections.end())
        return;
    list->second.remove(this);
    if (list->second.empty())
        t_selections.erase(list);
}

ObjectMap const* EditSession::GetObjectMap(unsigned int arrayId) const
{
    auto const found = m_edits.find(arrayId);
    return found == m_edits.end() ? nullptr : &found->second;
}

// The pointer lasts only while the array has pending entries: CancelObject erases an emptied map
// and Commit takes them all away.
ObjectMap* EditSession::GetObjectMap(unsigned int arrayId)
{
    auto const found = m_edits.find(arrayId);
    return found == m_edits.end() ? nullptr : &found->second;
}

qor::gstring EditSession::GetArrayName(unsigned int arrayId) const
{
    ArrayRef const array = m_database.GetArray(arrayId);
    return array ? array->GetName() : qor::gstring();
}

// The early return relies on each reference in m_edits already carrying the flag m_copyOnWrite.
// Code that stores an entry must therefore set the flag on it, as AddObject, UpdateObject,
// RemoveObject and the end of an Undo do.
void EditSession::SetCopyOnWrite(bool copyOnWrite) const
{
    if (copyOnWrite == m_copyOnWrite)
        return;
    m_copyOnWrite = copyOnWrite;
    for (auto& [array, objects] : m_edits)
        for (auto& [id, ref] : objects)
            ref.SetCopyOnWrite(copyOnWrite);
}

// Selections nest, and one session may be in the list more than once. After selecting A, B and A
// again the list is A, B, A; one Deselect of A leaves B, A, and B is current.
void EditSession::Select() const
{
    SetCopyOnWrite(false);
    t_selections[&m_database].push_front(this);
}

void EditSession::Deselect() const
{
    auto const list = t_selections.find(&m_database);
    if (list == t_selections.end())
        return;
    std::list<EditSession const*>& sessions = list->second;
    auto const first = std::find(sessions.begin(), sessions.end(), this);
    if (first == sessions.end())
        return;
    sessions.erase(first);
    // A session still selected further down keeps handing out its own copies.
    bool const stillSelected = std::find(sessions.begin(), sessions.end(), this) != sessions.end();
    // Ends the life of `sessions`, which is why stillSelected is worked out before.
    if (sessions.empty())
        t_selections.erase(list);
    if (!stillSelected)
        SetCopyOnWrite(true);
}

EditSession* EditSession::GetSelected(Database const& database)
{
    auto const list = t_selections.find(&database);
    if (list == t_selections.end() || list->second.empty())
        return nullptr;
    // The list holds const pointers only because Select is const; callers get the session back for
    // editing.
    return const_cast<EditSession*>(list->second.front());
}

ArrayRef EditSession::FindArray(unsigned int arrayId, exception_action action) const
{
    ArrayRef array = m_database.GetArray(arrayId);
    if (!array) {
        OS_LOG(EditSessionLogContext(), Os::Log::Error, "No array found for ID " << arrayId);
        Refuse(action, L"Invalid array ID");
    }
    return array;
}

// A pending entry hides the array's object, and a pending removal comes back as its deleted
// reference. The undo takes a copy first, because the caller may write to the recorded object
// through the reference it receives.
ObjectRef<Object> EditSession::GetObject(unsigned int arrayId, unsigned int id, exception_action action)
{
    if (ObjectMap const* pending = GetObjectMap(arrayId))
        if (auto const found = pending->find(id); found != pending->end()) {
            if (m_undo)
                m_undo->Record(arrayId, id, true);
            return found->second;
        }
    ArrayRef const array = FindArray(arrayId, action);
    return array ? array->GetObject(id, action) : ObjectRef<Object>();
}

// The result joins the array's ids with the pending ones, removals included: an array holding 1
// and 2, with 7 added and 2 removed in the session, gives 1, 2 and 7.
bool EditSession::GetObjectIds(unsigned int arrayId, std::set<unsigned int>& ids, exception_action action)
{
    ArrayRef const array = FindArray(arrayId, action);
    if (!array)
        return false;
    ids.clear();
    array->GetObjectIds(ids);
    if (ObjectMap const* pending = GetObjectMap(arrayId))
        for (auto const& [id, ref] : *pending)
            ids.insert(id);
    return true;
}

void EditSession::GetCache(unsigned int arrayId, ObjectMap& objects, exception_action action)
{
    ArrayRef const array = FindArray(arrayId, action);
    if (!array)
        return;
    // Must be read before the array fills the map: an empty map asks for everything, a filled one
    // only for the ids in it.
    bool const wasEmpty = objects.empty();
    array->GetCache(objects);
    Overlay(arrayId, objects, wasEmpty);
}

bool EditSession::GetObjects(unsigned int arrayId, ObjectMap& objects, exception_action action)
{
    ArrayRef const array = FindArray(arrayId, action);
    if (!array)
        return false;
    bool const wasEmpty = objects.empty();
    array->GetCache(objects);
    if (!array->GetObjects(objects, action)) {
        OS_LOG(EditSessionLogContext(), Os::Log::Error, "Could not load desired objects from array " << arrayId);
        return false;
    }
    Overlay(arrayId, objects, wasEmpty);
    return true;
}

// With ids 3 and 5 asked for and 5 and 9 pending, only 5 is replaced and 9 is left out; with a map
// that came in empty, 9 is added too.
void EditSession::Overlay(unsigned int arrayId, ObjectMap& objects, bool wasEmpty) const
{
    ObjectMap const* pending = GetObjectMap(arrayId);
    if (!pending)
        return;
    // All pending entries are recorded before the loop below hands out references to them, through
    // which a caller could change the recorded objects.
    if (m_undo)
        for (auto const& [id, ref] : *pending)
            m_undo->Record(arrayId, id, true);
    for (auto const& [id, ref] : *pending) {
        auto const found = objects.find(id);
        if (found != objects.end()) {
            // A removal hides the array's object, as a change shows its copy.
            if (ref.bool_isvalid())
                found->second = ref;
            else if (ref.IsDeleted())
                found->second._clear();
        } else if (wasEmpty) {
            // A pending removal that the array did not return still gets its id in the map, with
            // an empty reference.
            objects.emplace(id, ref.IsDeleted() ? ObjectRef<Object>() : ref);
        }
    }
}

bool EditSession::ValidIds(unsigned int arrayId, unsigned int id, exception_action action)
{
    if (arrayId == invalid_object_id) {
        Refuse(action, L"Invalid array ID");
        return false;
    }
    if (id == invalid_object_id) {
        Refuse(action, L"Invalid object ID");
        return false;
    }
    return true;
}

bool EditSession::AddObject(unsigned int arrayId, object_reference& ref, ObjectRef<Object> const& object,
                            exception_action action)
{
    if (!object) {
        Refuse(action, L"Invalid object ID");
        return false;
    }
    // Fills in ref.id and ref.sequence, which the steps below need.
    if (!m_database.AllocateObjectId(arrayId, ref)) {
        qor::ctext text(127, 0);
        text << "Unable to allocate object ID for array ID " << arrayId;
        Fail(action, text);
        return false;
    }
    ObjectRef<Object>& entry = Entry(arrayId, ref.id);
    // A pending removal is not valid, so an object can be added again under an id removed in this
    // session.
    if (entry.bool_isvalid()) {
        qor::ctext text(127, 0);
        text << "Object " << ref.id << " already exists "
             << "in session";
        Fail(action, text);
        return false;
    }
    object->OnAdd(*this, ref.id);
    object->SetSequence(ref.sequence);
    // The flag is the reference's bookkeeping: the caller goes on editing
    // the very object the session holds.
    const_cast<ObjectRef<Object>&>(object).SetCopyOnWrite(m_copyOnWrite);
    entry = object;
    return true;
}

bool EditSession::UpdateObject(unsigned int arrayId, unsigned int id, ObjectRef<Object> const& object,
                               exception_action action)
{
    if (!ValidIds(arrayId, id, action))
        return false;
    if (!object) {
        Refuse(action, L"Invalid object ID");
        return false;
    }
    // The hook may change what it is handed: an object that a reference
    // besides the caller's and this session's own holds too is cloned first,
    // so that no other holder sees the change.
    ObjectMap const* pending = GetObjectMap(arrayId);
    auto const recorded = pending ? pending->find(id) : ObjectMap::const_iterator();
    bool const ours = pending && recorded != pending->end() && recorded->second.GetObject() == object.GetObject();
    // An object the array also holds counts 2 against a limit of 1 and is cloned; one already
    // recorded here counts 2 against a limit of 2 and is changed in place. The count is read
    // before `own` takes its reference, which would add one.
    bool const shared = object->GetRefCount() > (ours ? 2u : 1u);
    ObjectRef<Object> own = object;
    if (shared)
        own = object->Clone();
    own.get()->OnUpdate(*this, id);
    own.SetCopyOnWrite(m_copyOnWrite);
    // A caller whose object is recorded writes to it as the session does.
    if (!shared)
        const_cast<ObjectRef<Object>&>(object).SetCopyOnWrite(m_copyOnWrite);
    // Looked up only now, as OnUpdate receives the session and may change m_edits. If the object
    // was shared, the clone is recorded and the caller's reference still points to the old object.
    Entry(arrayId, id) = own;
    return true;
}

bool EditSession::TouchObject(unsigned int arrayId, unsigned int id, exception_action action)
{
    // Any pending entry is enough, even a removal, which stays a removal.
    if (ObjectMap const* pending = GetObjectMap(arrayId); pending && pending->count(id))
        return true;
    ArrayRef const array = FindArray(arrayId, action);
    if (!array)
        return false;
    ObjectRef<Object> const object = array->GetObject(id, action);
    if (object)
        return UpdateObject(arrayId, id, object, action);
    OS_LOG(EditSessionLogContext(), Os::Log::Error, "No object for ID " << id << " found in array ID " << arrayId);
    Refuse(action, L"Invalid object ID");
    return false;
}

bool EditSession::RemoveObject(unsigned int arrayId, unsigned int id, exception_action action)
{
    if (!ValidIds(arrayId, id, action))
        return false;
    // Looked up through the session, so an object that was only added here can be removed too.
    // With throw_off a missing object gives false and no exception, whatever `action` says.
    ObjectRef<Object> const seen = GetObject(arrayId, id, throw_off);
    if (!seen)
        return false;
    seen->OnRemove(*this, id);
    ObjectRef<Object>& entry = Entry(arrayId, id);
    // The entry stays in m_edits as a mark of the removal, so that the commit carries it and reads
    // hide the array's object.
    entry.SetDeleted();
    entry.SetCopyOnWrite(m_copyOnWrite);
    return true;
}

bool EditSession::RemoveObjects(unsigned int arrayId, std::vector<unsigned int> const& ids, exception_action action)
{
    bool all = true;
    // The call stands left of && so that one failure does not skip the rest: for ids 4, 9 and 6
    // with 9 missing, 4 and 6 are removed and the result is false.
    for (unsigned int id : ids)
        all = RemoveObject(arrayId, id, action) && all;
    return all;
}

bool EditSession::Commit(exception_action action, Task::Progress& progress)
{
    // The change set leaves with copy-on-write on: others will hold its objects.
    bool const copyOnWrite = m_copyOnWrite;
    SetCopyOnWrite(true);
    // Empties the session before the outcome is known, so after a failed commit the changes are no
    // longer pending here.
    SchemaObjectMap changes = std::exchange(m_edits, {});
    // Set directly, since no entries are left whose flags would have to follow.
    m_copyOnWrite = copyOnWrite;
    bool const committed = m_database.Commit(std::move(changes), progress);
    if (!committed)
        Refuse(action, L"Database commit failed");
    return committed;
}

// Drops the pending change, so reads show the array's object again. An emptied map is erased to
// keep GetObjectMap null for arrays without edits. The undo needs no copy here, because the entry
// itself leaves the session.
void EditSession::CancelObject(unsigned int arrayId, unsigned int id)
{
    auto const pending = m_edits.find(arrayId);
    if (pending == m_edits.end())
        return;
    if (m_undo)
        m_undo->Record(arrayId, id, false);
    pending->second.erase(id);
    if (pending->second.empty())
        m_edits.erase(pending);
}

// Undos nest by pointing to the one before them, so they must end in the reverse order of their
// creation.
EditSession::Undo::Undo(EditSession& session) : m_session(session), m_outer(session.m_undo)
{
    session.m_undo = this;
}

EditSession::Undo::~Undo()
{
    // Done first, so that CancelObject below records into the outer undo and does not add to
    // m_before during the walk. The outer one already has the key, as Record passes each on, and
    // keeps its earlier state.
    m_session.m_undo = m_outer;
    if (m_kept)
        return;
    for (auto& [key, before] : m_before) {
        auto const [arrayId, id] = key;
        if (!before.pending) {
            m_session.CancelObject(arrayId, id);
            continue;
        }
        before.object.SetCopyOnWrite(m_session.m_copyOnWrite);
        m_session.m_edits[arrayId][id] = before.object;
    }
}

// Only the first call for an entry counts, so after three updates m_before still holds the state
// before the first. An entry not pending at that time is cancelled at the end.
void EditSession::Undo::Record(unsigned int arrayId, unsigned int id, bool copy)
{
    // The outer undo is told as well, because it must be able to take back edits that the inner
    // one keeps.
    if (m_outer)
        m_outer->Record(arrayId, id, copy);
    auto const [at, first] = m_before.try_emplace({arrayId, id});
    if (!first)
        return;
    ObjectMap const* pending = m_session.GetObjectMap(arrayId);
    auto const found = pending ? pending->find(id) : ObjectMap::const_iterator();
    if (!pending || found == pending->end())
        return;
    at->second.pending = true;
    ObjectRef<Object> const& ref = found->second;
    // A clone keeps the old content when the recorded object is later changed in place; a removal
    // has no object to clone, so its reference is kept as it is.
    if (copy && ref.bool_isvalid())
        at->second.object = ObjectRef<Object>(ref.GetObject()->Clone());
    else
        at->second.object = ref;
}

} // namespace Comm
