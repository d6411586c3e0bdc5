/*
 * Keeps one schema's objects in memory by ID and reads those marked as not loaded from the
 * database when they are asked for. Loads run without m_lock, so their results are compared with
 * the cache under the lock before they count. Changes go through an EditSession; ValidateObjects
 * compares a set of changes with the cache and MergeObjects enters it. m_cache, m_ids and
 * m_unloaded belong together under m_lock, and each change of the cache's entries ends in Touch,
 * which gives the array a new stamp.
 */
#include "system/comm/database/comm_array.h"

#include "system/comm/database/comm_database.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/object/comm_crash_point.h"
#include "system/comm/object/comm_exception.h"
#include "system/comm/object/comm_log.h"
#include "system/os/ospseudoblock.h"
#include "system/qorlib/circ.h"
#include "system/qorlib/globals.h"
#include "task/progress/NullProgress.h"
#include "task/progress/Progress.h"

#include <QString>

#include <chrono>
#include <utility>

namespace Comm {

Os::Log::Context const& ArrayLogContext()
{
    static Os::Log::Context const context("Array", CommLogContext(), Os::Log::AllButDebug);
    return context;
}

namespace {

// One sequence for every array, so that a stamp names one state of one array.
std::atomic<std::uint64_t> next_stamp{1};

} // namespace

std::uint64_t NextChangeStamp()
{
    // Relaxed order is enough: the counter only has to give each caller a different number and
    // orders no other memory.
    return next_stamp.fetch_add(1, std::memory_order_relaxed);
}

Array::Array(SchemaRef const& schema, Database& database)
    : Service(schema->GetId(), schema->GetName(), nullptr), m_schema(schema), m_database(database),
      m_stamp(NextChangeStamp())
{
    ArrayLogContext();
}

// Taking the number and storing it are two steps. The callers here hold m_lock, which keeps a
// slower thread from storing an older stamp over a newer one.
void Array::Touch()
{
    m_stamp.store(NextChangeStamp(), std::memory_order_release);
}

Array::~Array() = default;

bool Array::Initialize(Task::Progress& progress)
{
    QString const text = tr("Initializing array %1").arg(QString::fromStdWString(GetName()));
    progress.AddString(text, Task::Progress::Information);
    // An entry for this array with no objects in it; InitObjects fills it in.
    SchemaObjectMap request{{GetId(), {}}};
    if (!m_database.InitObjects(request, progress))
        return false;
    ObjectMap const& received = request[GetId()];
    COMM_CRASH_POINT(ArrayFill);
    OS_LOG(ArrayLogContext(), Os::Log::Debug, text.toUtf8().constData() << ": " << received);
    {
        Os::Key hold(m_lock);
        m_cache = received;
        m_unloaded.clear();
        // Rebuilt from the cache, so IDs that were reserved but never merged are free again. The
        // map is sorted, which makes the end the right hint for each insert.
        m_ids.clear();
        for (auto const& [id, ref] : m_cache)
            m_ids.insert(m_ids.end(), id);
        Touch();
    }
    // Sent after the lock's block has ended, so receivers do not run under this hold, and before
    // the services start.
    txInitializeSignal(received);
    return InitializeServices(progress);
}

bool Array::Finalize(Task::Progress& progress)
{
    progress.AddString(tr("Finalizing array %1").arg(QString::fromStdWString(GetName())), Task::Progress::Information);
    FinalizeServices(progress);
    Clear();
    return true;
}

// Drops the objects but keeps their entries and IDs: the array still knows what exists, and a
// later access reads it from the database.
void Array::Clear()
{
    OS_LOG(ArrayLogContext(), Os::Log::Debug, "Clearing " << GetName().c_str() << " array");
    Os::Key hold(m_lock);
    for (auto& [id, ref] : m_cache)
        ref.SetNotLoaded();
    Touch();
}

ObjectRef<Object> Array::GetObject(ObjectId id, exception_action action)
{
    return Fetch(id, action, true);
}

// Looks in the cache first and loads only an ID the cache knows. With keep set, the loaded object
// enters the cache; without it, the caller gets the object and the entry stays as it was.
ObjectRef<Object> Array::Fetch(ObjectId id, exception_action action, bool keep)
{
    Os::Log::Context const& context = ArrayLogContext();
    if (id == invalid_object_id) {
        OS_LOG(context, Os::Log::Debug, "Invalid object ID for " << GetName().c_str() << " array");
        if (action == throw_on)
            throw not_ready(GetName().c_str(), id);
        return {};
    }
    {
        Os::Key hold(m_lock);
        auto const found = m_cache.find(id);
        if (found == m_cache.end()) {
            OS_LOG(context, Os::Log::Debug, "Object ID " << id << " not found for " << GetName().c_str() << " array");
            if (action == throw_on)
                throw not_ready(GetName().c_str(), id);
            return {};
        }
        if (found->second.bool_isvalid())
            return found->second;
    }
    // An answer that a later change let go of again is read anew.
    for (unsigned int attempt = 0; attempt < LoadAttempts; ++attempt) {
        // The lock is free from here through the load, so the entry can be changed, removed or
        // filled by another thread in the meantime.
        ObjectMap request{{id, {}}};
        if (!Load(request)) {
            OS_LOG(context, Os::Log::Debug,
                   "Object ID " << id << " not loaded from database for " << GetName().c_str() << " array");
            if (action == throw_on)
                throw not_ready(GetName().c_str(), id);
            return request[id];
        }
        if (keep) {
            // Also replaces the request's reference with the cache's own entry where that one is
            // newer, so request[id] is the right answer afterwards.
            LoadObjects(request);
        } else {
            // Answer reads the cache and m_unloaded, which needs the lock, but changes neither.
            Os::Key hold(m_lock);
            request[id] = Answer(id, request[id]);
        }
        // Still marked as not loaded means that the answer was overtaken and the newer object is
        // itself out of memory, so only another read can bring it.
        if (!request[id].IsNotLoaded())
            return request[id];
    }
    return {};
}

// Asks at once and then after each pause of 10 ms until the deadline. With ms = 25 it asks again
// after about 10, 20 and 30 ms and then gives up, so the wait can run over by about one pause.
// With ms = 0 it asks once.
ObjectRef<Object> Array::GetObject(ObjectId id, std::uint32_t ms, exception_action action)
{
    if (id == invalid_object_id) {
        if (action == throw_on)
            throw not_ready(GetName().c_str(), id);
        return {};
    }
    ObjectRef<Object> found = GetObject(id, throw_off);
    if (found)
        return found;
    Os::Log::Context const& context = ArrayLogContext();
    OS_LOG(context, Os::Log::Debug,
           "Object ID " << id << " not found in " << GetName().c_str() << " array local cache, waiting " << ms
                        << "ms for update");
    // A time-out runs on the clock that never goes back, finer than the
    // millisecond: a count of whole milliseconds ends the wait up to one early.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (std::chrono::steady_clock::now() >= deadline) {
            OS_LOG(context, Os::Log::Debug,
                   "Wait timeout on object ID " << id << " for " << GetName().c_str() << " array");
            if (action == throw_on)
                throw not_ready(GetName().c_str(), id);
            return found;
        }
        // Keeps the pump running on the thread that owns it.
        Os::PseudoBlockEvent pause;
        pause.Wait(10);
        found = GetObject(id, throw_off);
        if (found)
            return found;
    }
}

// The cursor is the ID visited last: invalid_object_id starts the walk and EndId marks its end.
// The lock is not held between calls, so each call searches the cache afresh and the array may
// change during a walk.
ObjectRef<Object> Array::get_next(ObjectId& cursor, exception_action action)
{
    // Computed once, before the loop: another round after a load starts at the same place and
    // cannot skip an ID.
    ObjectId const from = cursor == invalid_object_id ? 0 : cursor + 1;
    for (;;) {
        ObjectMap batch;
        {
            Os::Key hold(m_lock);
            // An entry holding neither an object nor the marker is no object to visit.
            auto next = m_cache.lower_bound(from);
            while (next != m_cache.end() && !next->second.bool_isvalid() && !next->second.IsNotLoaded())
                ++next;
            // The cursor is tested as well, so a walk that has ended stays ended wherever the
            // search from EndId + 1 would land.
            if (next == m_cache.end() || cursor == EndId) {
                cursor = EndId;
                if (action == throw_on)
                    throw call_fail(L"End of array reached");
                return {};
            }
            if (next->second.bool_isvalid()) {
                cursor = next->first;
                return next->second;
            }
            // Up to LoadBatch objects are read in one request instead of one request per step. The
            // entry at next is itself not loaded, so it is the first of the batch and the one this
            // call returns.
            for (auto it = next; it != m_cache.end() && batch.size() < LoadBatch; ++it)
                if (it->second.IsNotLoaded())
                    batch.emplace_hint(batch.end(), it->first, ObjectRef<Object>());
        }
        if (!Load(batch)) {
            OS_LOG(ArrayLogContext(), Os::Log::Warning,
                   "Objects not loaded from database for " << GetName().c_str() << " array");
            // A failed load ends the walk, so a loop over the array does not ask for the same
            // batch again and again.
            cursor = EndId;
            if (action == throw_on)
                throw not_ready(GetName().c_str(), EndId);
            return {};
        }
        LoadObjects(batch);
        // A load that brought nothing for the first id took it out of the
        // cache: the walk goes on from the cache as it is now.
        if (batch.begin()->second) {
            cursor = batch.begin()->first;
            return batch.begin()->second;
        }
    }
}

// Walks two sorted sequences as one, the selected session's changes and the cache, taking the
// lower ID each time. With 1, 2 and 5 in the cache and a session that changes 2, adds 3 and
// removes 5, it gives 1 from the cache, 2 and 3 from the session, and then the end.
ObjectRef<Object> Array::get_next_edit(ObjectId& cursor, exception_action action)
{
    EditSession const* session = EditSession::GetSelected(m_database);
    ObjectMap const* pending = session ? session->GetObjectMap(GetId()) : nullptr;
    if (!pending)
        return get_next(cursor, action);
    ObjectId const from = cursor == invalid_object_id ? 0 : cursor + 1;
    // The session's next object, passing its removals.
    auto edit = pending->lower_bound(from);
    while (edit != pending->end() && !edit->second.bool_isvalid())
        ++edit;
    // invalid_object_id stands for a side that has run out. The comparison of c and e below relies
    // on it being greater than any ID in use.
    ObjectId const e = edit == pending->end() ? invalid_object_id : edit->first;
    ObjectId c = invalid_object_id;
    ObjectRef<Object> cached;
    {
        // The array's next id that the session leaves alone.
        Os::Key hold(m_lock);
        for (auto it = m_cache.lower_bound(from); it != m_cache.end(); ++it) {
            // An ID the session holds is passed over even if it is a removal; otherwise the
            // removed object would come back from the cache.
            if (!pending->count(it->first)) {
                c = it->first;
                cached = it->second;
                break;
            }
        }
    }
    if (c == invalid_object_id && e == invalid_object_id) {
        cursor = EndId;
        if (action == throw_on)
            throw call_fail(L"End of array reached");
        return {};
    }
    if (c < e) {
        // Without the object at hand, the cursor is set back by one, because get_next starts after
        // it: for c = 7 it becomes 6. ID 0 has none before it and uses the start value.
        if (cached.bool_isvalid()) {
            cursor = c;
            return cached;
        }
        // Loaded with its batch by the plain walk, from just before it.
        cursor = c == 0 ? invalid_object_id : c - 1;
        return get_next(cursor, action);
    }
    cursor = e;
    session->HandingOut(GetId(), e);
    return edit->second;
}

// True means that the session has an entry for the ID, and a removal counts too: found then holds
// no object, and callers must not fall back to the cache, which still has the old one.
bool Array::FindEdit(ObjectId id, exception_action action, ObjectRef<Object>& found) const
{
    EditSession const* session = EditSession::GetSelected(m_database);
    ObjectMap const* pending = session ? session->GetObjectMap(GetId()) : nullptr;
    // The iterator stays unset when there is no map, so pending has to be tested before it is
    // compared.
    auto const edit = pending ? pending->find(id) : ObjectMap::const_iterator();
    if (!pending || edit == pending->end())
        return false;
    if (!edit->second.bool_isvalid() && action == throw_on)
        throw not_ready(GetName().c_str(), id);
    session->HandingOut(GetId(), id);
    found = edit->second;
    return true;
}

ObjectRef<Object> Array::get_edit(ObjectId id, exception_action action)
{
    ObjectRef<Object> found;
    return FindEdit(id, action, found) ? found : GetObject(id, action);
}

// Like get_edit, but an object loaded for this call is not kept in the cache, so reading many
// objects does not fill memory.
ObjectRef<Object> Array::ReadObject(ObjectId id, exception_action action)
{
    ObjectRef<Object> found;
    return FindEdit(id, action, found) ? found : Fetch(id, action, false);
}

bool Array::AddObject(object_reference& ref, ObjectRef<Object> const& object, exception_action action)
{
    // A session for this one change, separate from any selected one. The commit is tried only if
    // the session accepted the change.
    EditSession session(m_database);
    return session.AddObject(GetId(), ref, object, action) && session.Commit(action, Task::NullProgress);
}

bool Array::UpdateObject(ObjectId id, ObjectRef<Object> const& object, exception_action action)
{
    EditSession session(m_database);
    return session.UpdateObject(GetId(), id, object, action) && session.Commit(action, Task::NullProgress);
}

bool Array::RemoveObject(ObjectId id, exception_action action)
{
    EditSession session(m_database);
    return session.RemoveObject(GetId(), id, action) && session.Commit(action, Task::NullProgress);
}

// The calls that gather several changes need a session selected for this database beforehand;
// unlike get_edit, they have no fallback.
EditSession& Array::Selected() const
{
    EditSession* pSession = EditSession::GetSelected(m_database);
    Trap(!pSession);
    return *pSession;
}

bool Array::multi_add(object_reference& ref, ObjectRef<Object> const& object, exception_action action)
{
    return Selected().AddObject(GetId(), ref, object, action);
}

bool Array::multi_remove(ObjectId id, exception_action action)
{
    return Selected().RemoveObject(GetId(), id, action);
}

void Array::cancel(ObjectId id)
{
    Selected().CancelObject(GetId(), id);
}

// Gives the session's object for the ID, so repeated calls work on the same pending change. The
// first call makes that object.
ObjectRef<Object> Array::get_multi_mod(ObjectId id, exception_action action)
{
    EditSession& session = Selected();
    if (ObjectMap const* pending = session.GetObjectMap(GetId()))
        if (auto const found = pending->find(id); found != pending->end()) {
            session.HandingOut(GetId(), id);
            return found->second;
        }
    ObjectRef<Object> copy = GetObject(id, action);
    if (!copy)
        return copy;
    // Its own clone, which the session holds from here on.
    copy.clone();
    // The reference from GetObject shares the cached object, so the clone must come before this:
    // edits on the shared one would show to readers before any commit.
    if (!session.UpdateObject(GetId(), id, copy, action))
        return {};
    return copy;
}

// Fills in the references for the IDs given. An object in memory comes from the cache, one marked
// as not loaded is read, and an unknown ID gets an empty reference and a warning, which does not
// make the call fail.
bool Array::GetObjects(ObjectMap& objects, exception_action action)
{
    Os::Log::Context const& context = ArrayLogContext();
    OS_LOG(context, Os::Log::Debug, GetName().c_str() << " array retrieving objects: " << objects);
    // Only what the cache knows by id is asked of the store: an id it does
    // not hold may still be there while its removal waits to be written.
    ObjectMap missing;
    {
        Os::Key hold(m_lock);
        for (auto& [id, ref] : objects) {
            auto const found = m_cache.find(id);
            if (found == m_cache.end())
                OS_LOG(context, Os::Log::Warning,
                       "Object ID " << id << " not found for " << GetName().c_str() << " array");
            if (found != m_cache.end() && found->second.IsNotLoaded())
                missing.emplace_hint(missing.end(), id, ObjectRef<Object>());
            else
                ref = found == m_cache.end() ? ObjectRef<Object>() : found->second;
        }
    }
    for (unsigned int attempt = 0; attempt < LoadAttempts && !missing.empty(); ++attempt) {
        // On failure the references already answered from the cache stay filled in.
        if (!Load(missing)) {
            OS_LOG(context, Os::Log::Warning, "Objects not loaded from database for " << GetName().c_str() << " array");
            if (action == throw_on)
                throw not_ready(GetName().c_str(), 0);
            return false;
        }
        LoadObjects(missing);
        ObjectMap again;
        // What is still marked as not loaded was overtaken during the load and goes into another
        // round; the rest is final.
        for (auto const& [id, ref] : missing) {
            if (ref.IsNotLoaded())
                again.emplace_hint(again.end(), id, ObjectRef<Object>());
            else
                objects[id] = ref;
        }
        missing.swap(again);
    }
    // Whatever is left after the last attempt is handed out empty, so the caller does not meet the
    // marker.
    for (auto const& entry : missing)
        objects[entry.first] = ObjectRef<Object>();
    return true;
}

// An empty map receives the whole cache; otherwise only references without an object are filled
// in. Nothing is loaded, so the result can contain not loaded markers.
void Array::GetCache(ObjectMap& objects) const
{
    OS_LOG(ArrayLogContext(), Os::Log::Debug, GetName().c_str() << " array retrieving cached objects");
    Os::Key hold(m_lock);
    if (objects.empty()) {
        if (&objects != &m_cache)
            objects = m_cache;
        return;
    }
    for (auto& [id, ref] : objects) {
        if (ref.bool_isvalid())
            continue;
        if (auto const found = m_cache.find(id); found != m_cache.end())
            ref = found->second;
    }
}

// Adds to the set without emptying it. Objects that are not loaded count, but IDs that are only
// reserved do not.
void Array::GetObjectIds(std::set<unsigned int>& ids) const
{
    OS_LOG(ArrayLogContext(), Os::Log::Debug, GetName().c_str() << " array retrieving object IDs");
    Os::Key hold(m_lock);
    for (auto const& [id, ref] : m_cache)
        ids.insert(id);
}

unsigned int Array::GetSize() const
{
    Os::Key hold(m_lock);
    return static_cast<unsigned int>(m_cache.size());
}

// One past the highest ID, reserved ones included, or 0 for an array without IDs. It reserves
// nothing, so two calls in a row can give the same number.
ObjectId Array::GetNextObjectId() const
{
    Os::Key hold(m_lock);
    return m_ids.empty() ? 0 : *m_ids.rbegin() + 1;
}

ObjectId Array::AllocateObjectId()
{
    Os::Key hold(m_lock);
    ObjectId const first = m_schema->GetFirstDynamicId();
    // The lowest free ID from first upwards. With first = 100, the IDs 100, 101 and 102 span 2,
    // which is their count less one, so 103 follows at once. With 100, 101 and 103 the span is 3,
    // and the walk stops at the gap, 102.
    ObjectId id = first;
    auto lowest = m_ids.lower_bound(first);
    if (lowest != m_ids.end() && *lowest == first) {
        // One unbroken run needs no walk.
        if (*m_ids.rbegin() - *m_ids.begin() == m_ids.size() - 1) {
            id = *m_ids.rbegin() + 1;
        } else {
            for (auto it = lowest; it != m_ids.end() && *it == id; ++it)
                ++id;
        }
    }
    // The second condition catches an ID that wrapped around to a small number when one was added
    // to the highest.
    if (id < m_schema->GetArchiveSize() && id >= first) {
        // Reserved before the lock is let go, so no other caller gets the same ID while its object
        // waits to be merged. ReleaseObjectIds gives it back if that never happens.
        m_ids.insert(id);
        return id;
    }
    OS_LOG(ArrayLogContext(), Os::Log::Warning, "Dynamic ID pool exhausted");
    return invalid_object_id;
}

bool Array::GetHeld(ObjectId id, Held& held) const
{
    Os::Key hold(m_lock);
    auto const cached = m_cache.find(id);
    return cached != m_cache.end() && HeldOf(id, cached->second, held);
}

// Takes sequence and version from the object in memory, or else from the note that Unload left.
// False means that neither is known. Reads m_unloaded, so the caller must hold m_lock.
bool Array::HeldOf(ObjectId id, ObjectRef<Object> const& entry, Held& held) const
{
    if (Object const* object = entry.GetObject()) {
        held = {object->GetSequence(), static_cast<std::uint32_t>(object->GetVersion())};
        return true;
    }
    auto const unloaded = m_unloaded.find(id);
    if (unloaded == m_unloaded.end())
        return false;
    held = unloaded->second;
    return true;
}

void Array::ReleaseObjectIds(ObjectMap const& objects)
{
    Os::Key hold(m_lock);
    for (auto const& [id, ref] : objects) {
        Object const* object = ref.GetObject();
        // Only a first version can be a new object whose ID was merely reserved. An ID found in
        // the cache or in m_unloaded is in use and must stay taken.
        if (object && static_cast<std::uint32_t>(object->GetVersion()) == 1 && !m_cache.contains(id) &&
            !m_unloaded.contains(id))
            m_ids.erase(id);
    }
}

// Compares a set of changes with the cache without changing anything; the first entry that does
// not fit refuses the whole set. The answer holds only as long as the cache stays as it was.
bool Array::ValidateObjects(ObjectMap const& objects) const
{
    Os::Log::Context const& context = ArrayLogContext();
    OS_LOG(context, Os::Log::Debug, "Validating objects against " << GetName().c_str() << " array: " << objects);
    unsigned int const archiveSize = m_schema->GetArchiveSize();
    Os::Key hold(m_lock);
    for (auto const& [id, ref] : objects) {
        // No object lives under the iteration's marks or past the archive: one
        // stored there would be lost to every walk and renumbered on reload.
        if (id >= archiveSize || id == EndId || id == invalid_object_id) {
            OS_LOG(context, Os::Log::Warning,
                   "Object ID " << id << " is reserved for " << GetName().c_str() << " array");
            return false;
        }
        auto const cached = m_cache.find(id);
        bool const held = cached != m_cache.end();
        // A deletion needs no more than a known ID; no version is compared.
        if (ref.IsDeleted()) {
            if (!held) {
                OS_LOG(context, Os::Log::Warning,
                       "Object ID " << id << " not found for " << GetName().c_str() << " array");
                return false;
            }
            continue;
        }
        if (ref.IsNotLoaded())
            continue;
        Object const* incoming = ref.GetObject();
        if (!incoming) {
            OS_LOG(context, Os::Log::Warning, "Object ID " << id << " not valid for " << GetName().c_str() << " array");
            continue;
        }
        if (incoming->GetSequence() < Object::FirstSequence) {
            OS_LOG(context, Os::Log::Warning,
                   "Object ID " << id << " in map is not valid for " << GetName().c_str() << "array");
            return false;
        }
        std::uint32_t const version = static_cast<std::uint32_t>(incoming->GetVersion());
        // An ID the cache does not know can only be an addition, and those start at version 1.
        if (!held) {
            if (version == 1)
                continue;
            OS_LOG(context, Os::Log::Warning, "Object ID " << id << " not found for " << GetName().c_str() << " array");
            return false;
        }
        Held current;
        // An object that is already the cached one would fail the test for the next version, and
        // without a known sequence and version there is nothing to compare.
        if (cached->second.GetObject() == incoming || !HeldOf(id, cached->second, current))
            continue;
        if (incoming->GetSequence() != current.sequence) {
            OS_LOG(context, Os::Log::Warning,
                   "Sequence mismatch on object ID " << id << " for " << GetName().c_str() << " array: "
                                                     << incoming->GetSequence() << "!=" << current.sequence);
            return false;
        }
        // This is what stops lost updates. If two editors start from version 4, both bring version
        // 5: the first is merged, and the second is refused because 6 is now expected.
        std::uint32_t const expected = current.version + 1;
        if (version != expected) {
            OS_LOG(context, Os::Log::Warning,
                   "Version mismatch on object ID " << id << " for " << GetName().c_str() << " array: " << version
                                                    << "!=" << expected);
            return false;
        }
    }
    return true;
}

// Makes no checks of its own, so the changes must have passed ValidateObjects. Deletions leave all
// three containers, and a reference with neither an object nor a marker is ignored.
void Array::MergeObjects(ObjectMap const& objects)
{
    OS_LOG(ArrayLogContext(), Os::Log::Debug, "Merging objects into " << GetName().c_str() << " array: " << objects);
    Os::Key hold(m_lock);
    for (auto const& [id, ref] : objects) {
        if (ref.IsDeleted()) {
            m_cache.erase(id);
            m_ids.erase(id);
            m_unloaded.erase(id);
        } else if (ref.bool_isvalid() || ref.IsNotLoaded()) {
            m_cache[id] = ref;
            m_ids.insert(id);
            m_unloaded.erase(id);
        }
    }
    Touch();
}

// Enters loaded objects into the cache. On return, each reference that was overtaken holds the
// cache's current entry instead, so callers read their answers from the same map.
void Array::LoadObjects(ObjectMap& objects)
{
    ObjectMap taken;
    {
        Os::Key hold(m_lock);
        for (auto& [id, ref] : objects) {
            // The load ran without the lock: a change merged meanwhile is
            // newer than what it read, stays, and is the answer.
            if (!Overtaken(id, ref))
                taken.emplace_hint(taken.end(), id, ref);
            else
                ref = Answer(id, ref);
        }
        if (taken.empty())
            return;
        m_cache.Merge(taken, true);
        // The note from Unload matters only while the entry has no object.
        for (auto const& entry : taken)
            m_unloaded.erase(entry.first);
        Touch();
    }
    // Announced after the lock is released, and only for what really entered the cache.
    objectsLoaded(taken);
}

// The loaded object if it still counts, otherwise what the cache holds now, which is empty if the
// ID was removed. The caller must hold m_lock, as for Overtaken.
ObjectRef<Object> Array::Answer(ObjectId id, ObjectRef<Object> const& loaded) const
{
    if (!Overtaken(id, loaded))
        return loaded;
    auto const entry = m_cache.find(id);
    return entry == m_cache.end() ? ObjectRef<Object>() : entry->second;
}

bool Array::Overtaken(ObjectId id, ObjectRef<Object> const& loaded) const
{
    auto const entry = m_cache.find(id);
    // Removed, or filled by a merge or another load.
    if (entry == m_cache.end() || !entry->second.IsNotLoaded())
        return true;
    // Let go of again after a later change: the load may have read the store
    // before that change reached it.
    auto const unloaded = m_unloaded.find(id);
    Object const* const object = loaded.GetObject();
    // If version 5 was let go, a load that brings version 4 is too old and must be repeated, while
    // 5 or 6 is taken. Another sequence is refused whatever its version. Without a note there is
    // nothing to compare, and the load counts.
    return object && unloaded != m_unloaded.end() &&
           (object->GetSequence() != unloaded->second.sequence ||
            static_cast<std::uint32_t>(object->GetVersion()) < unloaded->second.version);
}

// Lets go of objects once they are committed, unless the array keeps its cache. The entries stay,
// marked as not loaded.
void Array::Unload(ObjectMap const& committed)
{
    if (IsCacheOnSync())
        return;
    Os::Key hold(m_lock);
    bool unloaded = false;
    for (auto const& [id, ref] : committed) {
        auto const entry = m_cache.find(id);
        // A later change or load under the id holds another object, and stays.
        if (entry == m_cache.end() || !ref.bool_isvalid() || entry->second.GetObject() != ref.GetObject())
            continue;
        // Remembers what was let go: ValidateObjects can then check the next version without a
        // load, and Overtaken can recognise a read that is older than this commit.
        m_unloaded[id] = {ref->GetSequence(), static_cast<std::uint32_t>(ref->GetVersion())};
        entry->second.SetNotLoaded();
        unloaded = true;
    }
    if (unloaded)
        Touch();
}

// The base factory: here, where arrays are known.
Array* Schema::CreateArray(Database& database) const
{
    return new Array(SchemaRef(const_cast<Schema*>(this)), database);
}

// Must be called without m_lock, since the database may take its time. The map is swapped into the
// request and back rather than copied, and the second swap also runs after a failure, so the
// caller gets its map back either way.
bool Array::Load(ObjectMap& objects)
{
    SchemaObjectMap request;
    request[GetId()].swap(objects);
    bool const loaded = m_database.LoadObjects(request);
    request[GetId()].swap(objects);
    return loaded;
}

} // namespace Comm
