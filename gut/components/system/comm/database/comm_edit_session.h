#pragma once

#include "system/comm/object/comm_object_map.h"
#include "system/os/oslog.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/string.h"

#include <map>
#include <set>
#include <utility>
#include <vector>

namespace Task {
class Progress;
}

namespace Comm {

class Database;

// A private set of pending edits to one database, per array: added,
// updated, touched and removed objects, which the owner commits as one
// change set or drops. A session never changes an object: a writer changes
// a clone and hands it over, and the session holds it until the end.
//
// A thread selects a session for a database to make it the target of the
// edits done inside it; selections nest. While selected, the session hands
// out its own pending objects with copy-on-write off, so that code inside
// the edit changes the session's copies in place instead of cloning them
// again. A session belongs to the thread that uses it and has no lock.
class EditSession {
public:
    explicit EditSession(Database& database);
    // No longer selected on this thread; what is pending is dropped.
    virtual ~EditSession();
    EditSession(EditSession const&) = delete;
    EditSession& operator=(EditSession const&) = delete;

    Database& GetDatabase() { return m_database; }
    Database const& GetDatabase() const { return m_database; }
    bool HasOutstandingEdits() const { return !m_edits.empty(); }
    // Null while the session holds nothing for the array.
    ObjectMap const* GetObjectMap(unsigned int arrayId) const;
    // Told by an array that hands out the session's pending object itself
    // (get_edit, get_next_edit, get_multi_mod), so that an undo alive keeps
    // a copy of it first.
    void HandingOut(unsigned int arrayId, unsigned int id) const
    {
        if (m_undo)
            m_undo->Record(arrayId, id, true);
    }
    ObjectMap* GetObjectMap(unsigned int arrayId);
    // Empty when the database has no such array.
    qor::gstring GetArrayName(unsigned int arrayId) const;
    // The flag every pending reference carries.
    void SetCopyOnWrite(bool copyOnWrite) const;

    // Makes this the session selected for its database on the calling thread.
    void Select() const;
    // Undoes the latest selection; the one before is selected again.
    void Deselect() const;
    // The calling thread's selected session for the database, or null.
    static EditSession* GetSelected(Database const& database);

    // The object as the session sees it: its pending value ("deleted"
    // included), else the array's.
    ObjectRef<Object> GetObject(unsigned int arrayId, unsigned int id, exception_action action);
    // The array's ids and every pending one.
    bool GetObjectIds(unsigned int arrayId, std::set<unsigned int>& ids, exception_action action);
    // The array's cache with the session's edits laid over it: its added and
    // changed objects in place, an empty entry for each id it removed. Into
    // an empty map every id comes; into one naming ids, only those.
    void GetCache(unsigned int arrayId, ObjectMap& objects, exception_action action);
    // The same after the array loaded what it holds only by id.
    bool GetObjects(unsigned int arrayId, ObjectMap& objects, exception_action action);

    // A new object under the id and sequence number the database gives.
    bool AddObject(unsigned int arrayId, object_reference& ref, ObjectRef<Object> const& object,
                   exception_action action);
    // The object's new state, normally a clone the caller changed.
    bool UpdateObject(unsigned int arrayId, unsigned int id, ObjectRef<Object> const& object, exception_action action);
    // Marks the array's own object as changed without changing it.
    bool TouchObject(unsigned int arrayId, unsigned int id, exception_action action);
    // False for an object the session does not see.
    bool RemoveObject(unsigned int arrayId, unsigned int id, exception_action action);
    // Every one, also after a failure; true when all were removed.
    bool RemoveObjects(unsigned int arrayId, std::vector<unsigned int> const& ids, exception_action action);
    void CancelObject(unsigned int arrayId, unsigned int id);
    void Cancel() { m_edits.clear(); }

    // A scoped undo of the edits made to the session while it lives, for an
    // operation that must leave nothing of a failed attempt: unless kept, its
    // end puts every pending entry it saw change back as it was when the
    // undo began (an object added inside it is pending no more; one updated,
    // touched or removed is pending as before, or not at all). A pending
    // object that the session handed out inside it (GetObject, GetCache,
    // GetObjects) is kept as a copy first, since a selected session hands
    // out its own objects with copy-on-write off and its holder may change
    // it in place; what reaches the pending maps through GetObjectMap is not
    // seen. Ids that the database allocated stay allocated. Undos nest; one
    // lives inside one edit, not across a Commit or a Cancel.
    class Undo {
    public:
        explicit Undo(EditSession& session);
        ~Undo();
        Undo(Undo const&) = delete;
        Undo& operator=(Undo const&) = delete;

        // The edits made inside stay.
        void Keep() { m_kept = true; }

    private:
        friend class EditSession;
        struct Before {
            bool pending = false;
            ObjectRef<Object> object;
        };
        // Notes the entry's state before its first change inside the undo,
        // here and in the undos around it; a pending object as a copy when
        // `copy` says.
        void Record(unsigned int arrayId, unsigned int id, bool copy);

        EditSession& m_session;
        Undo* m_outer;
        std::map<std::pair<unsigned int, unsigned int>, Before> m_before;
        bool m_kept = false;
    };
    // Hands every pending edit to the database as one change set; the
    // session is empty afterwards, whatever the database answered
    // (call_fail "Database commit failed" under throw_on).
    [[nodiscard]] bool Commit(exception_action action, Task::Progress& progress);

private:
    // The array, or null after the log line (and call_fail under throw_on).
    ArrayRef FindArray(unsigned int arrayId, exception_action action) const;
    void Overlay(unsigned int arrayId, ObjectMap& objects, bool wasEmpty) const;
    // The pending entry, made where missing.
    ObjectRef<Object>& Entry(unsigned int arrayId, unsigned int id)
    {
        if (m_undo)
            m_undo->Record(arrayId, id, false);
        return m_edits[arrayId][id];
    }
    // Refuses an edit of no array or no object.
    static bool ValidIds(unsigned int arrayId, unsigned int id, exception_action action);

    Database& m_database;
    // Only the references' flags change through a const session.
    mutable SchemaObjectMap m_edits;
    mutable bool m_copyOnWrite = true;
    // The innermost undo alive, or null.
    Undo* m_undo = nullptr;
};

// A session selected for its scope, unless told otherwise; what it did not
// commit is dropped at its end.
class EditControl : public EditSession {
public:
    explicit EditControl(Database& database) : EditControl(true, database) {}
    EditControl(bool start, Database& database) : EditSession(database)
    {
        if (start)
            Start();
    }

    void Start() { Select(); }
};

// "Comm.EditSession".
Os::Log::Context const& EditSessionLogContext();

} // namespace Comm
