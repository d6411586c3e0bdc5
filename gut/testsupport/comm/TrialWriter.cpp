/*
 * Carries out the seeded commit stream against a real database and reports each commit once it is
 * done. Load reads the stored objects, maps their keys to object ids and restarts the stream from
 * that state; it must succeed before Write. Write then takes commits from the stream one by one
 * and hands them to Commit, which performs each in an edit session of its own. Settle waits for a
 * server's pending records.
 */
#include "testsupport/comm/TrialWriter.h"

#include "system/comm/database/comm_edit_session.h"
#include "system/comm/store/comm_datastore_manager.h"
#include "system/os/osdeadline.h"
#include "system/qorlib/exception.h"
#include "task/progress/NullProgress.h"

#include <QString>

#include <chrono>
#include <thread>
#include <utility>

namespace testsupport::trials {

using Ref = Comm::ObjectRef<Comm::Object>;

namespace {

std::string OpText(Op const& op)
{
    char const* const verb = op.kind == Op::Add ? "add" : op.kind == Op::Remove ? "remove" : "update";
    return std::string(verb) + " key " + std::to_string(op.key) + " of array " + std::to_string(op.array);
}

} // namespace

// The stream starts on an empty state only until Load replaces it.
TrialWriter::TrialWriter(Comm::Database& database, std::uint64_t seed, std::uint32_t run, Say say)
    : m_database(database), m_seed(seed), m_run(run), m_say(std::move(say)), m_stream(seed, run, {})
{}

TrialWriter::~TrialWriter() = default;

bool TrialWriter::Load(std::string& error)
{
    m_start.clear();
    m_ids.clear();
    Comm::EditSession session(m_database);
    for (TrialArray const& array : TrialArrays()) {
        Comm::ObjectMap objects;
        if (!session.GetObjects(array.id, objects, throw_off)) {
            error = "the objects of array " + std::to_string(array.id) + " cannot be read";
            return false;
        }
        // Creates the entry even for an array with no objects.
        ArrayState& state = m_start[array.id];
        for (auto const& [id, ref] : objects) {
            auto const* object = dynamic_cast<TrialObject const*>(ref.get());
            // Keys must be unique in an array, since m_ids holds one object id per key.
            if (!object || state.count(object->key)) {
                error = "object " + std::to_string(id) + " of array " + std::to_string(array.id) +
                        " is no trial object or repeats a key";
                return false;
            }
            state[object->key] = object->State();
            m_ids[array.id][object->key] = id;
        }
    }
    // Steps count from 1 again, on the state just read.
    m_stream = TrialStream(m_seed, m_run, m_start);
    return true;
}

bool TrialWriter::Write(unsigned count, unsigned paceMs, std::string& error)
{
    for (unsigned i = 0; i < count; ++i) {
        if (i > 0 && paceMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(paceMs));
        // The stream has moved past this commit even if the database then refuses it, so after a
        // failure the two differ until Load is called again.
        TrialCommit const commit = m_stream.Next();
        if (!Commit(commit, error))
            return false;
        // Reached only when Commit succeeded. A kill before the report leaves a commit on disk
        // that nobody was told of, which is why the checker accepts states newer than the last
        // persisted step.
        m_persisted.store(commit.step);
        m_say("saved " + std::to_string(commit.step));
        m_say("persisted " + std::to_string(commit.step));
    }
    return true;
}

bool TrialWriter::Commit(TrialCommit const& commit, std::string& error)
{
    Comm::EditSession session(m_database);
    // Outlives the commit because the ids of added objects are read from it afterwards. The key
    // packs array and object key: array 2, key 5 is 517. This stays unique while keys are below
    // 256, and KeySpace is 24.
    std::map<std::uint32_t, Comm::object_reference> added;
    try {
        for (Op const& op : commit.ops) {
            Ref const object(new TrialObject(m_seed, op.array, {op.key, m_run, commit.step}));
            // A change the session did not take is no part of the commit,
            // which would go out without it and be told persisted: a removal
            // of an object that could not be read (an uncached one whose
            // server went away during the load) returns false, not throws.
            bool taken = false;
            if (op.kind == Op::Add) {
                // The id is looked up here for removals and updates alike; at() throws for an
                // unknown key, which the last handler turns into an error.
                taken = session.AddObject(op.array, added[op.array << 8 | op.key], object, throw_on);
            } else if (Comm::ObjectId const id = m_ids[op.array].at(op.key); op.kind == Op::Remove) {
                taken = session.RemoveObject(op.array, id, throw_on);
            } else {
                // The new state is a version of the stored one.
                auto const stored = m_database.GetArray(op.array)->GetObject(id, throw_on);
                object->SetSequence(stored->GetSequence());
                object->SetVersion(stored->GetVersion());
                taken = session.UpdateObject(op.array, id, object, throw_on);
            }
            if (!taken) {
                error = "commit " + std::to_string(commit.step) + " cannot " + OpText(op);
                return false;
            }
        }
        // Until this call the changes are only gathered in the session, so the early returns above
        // leave without committing.
        if (!session.Commit(throw_on, Task::NullProgress)) {
            error = "commit " + std::to_string(commit.step) + " failed";
            return false;
        }
    } catch (qor::exception const& e) {
        error = "commit " + std::to_string(commit.step) + ": " + QString::fromStdWString(e.gwhat()).toStdString();
        return false;
    } catch (std::out_of_range const&) {
        error = "commit " + std::to_string(commit.step) + " changes a key the writer does not know";
        return false;
    }
    // The ids change only after the commit went through, so a failed one leaves the known keys as
    // they were. An update keeps its id.
    for (Op const& op : commit.ops) {
        if (op.kind == Op::Add)
            m_ids[op.array][op.key] = added[op.array << 8 | op.key].id;
        else if (op.kind == Op::Remove)
            m_ids[op.array].erase(op.key);
    }
    return true;
}

bool Settle(Comm::Server& server, int timeoutMs)
{
    // Pending records are checked before the deadline, so a timeout of 0 still succeeds when
    // nothing is pending.
    Os::Deadline const deadline(timeoutMs);
    while (server.GetDatastoreManager().GetPendingRecords() != 0) {
        if (deadline.Remaining() == 0)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace testsupport::trials
