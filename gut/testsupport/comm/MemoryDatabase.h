#pragma once

// Header-only: include from tests that link libcomm.

#include "system/comm/database/comm_database.h"
#include "system/comm/database/comm_state_manager.h"
#include "system/comm/database/comm_store_result.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace testsupport {

// A database whose objects are a change set the test holds: it opens by
// bringing its tree up, serves whole arrays and loads from `stored`, and
// writes down each load it was asked for. A load fails while `failLoads` is
// set; `whileLoading` runs once the store was read, before the answer; a
// commit is refused while `refuseCommits` is set; `whileCommitting` runs in
// each commit before it is kept, on the committing thread under the
// arrays' locks (set it while no commit is under way).
class MemoryDatabase : public Comm::Database {
public:
    using Database::Database;

    bool IsOpen() const override { return m_open; }
    bool Open(Task::Progress& progress) override { return m_open = Initialize(progress); }
    // Brings up only the state manager: a server that takes part in
    // discovery without the rest of its tree, for tests whose nodes reach
    // each other by datagram only (a backup's tree syncs over TCP).
    bool OpenState(Task::Progress& progress) { return m_open = GetStateManager().Initialize(progress); }
    bool Close(Task::Progress& progress) override
    {
        bool const finalized = Finalize(progress);
        m_open = false;
        return finalized;
    }
    bool InitObjects(Comm::SchemaObjectMap& objects, Task::Progress&) override
    {
        for (auto& [array, map] : objects)
            if (auto found = stored.find(array); found != stored.end())
                map = found->second;
        return !failLoads;
    }
    bool LoadObjects(Comm::SchemaObjectMap& objects) override
    {
        for (auto& [array, map] : objects) {
            std::vector<Comm::ObjectId>& asked = loads.emplace_back();
            for (auto& [id, ref] : map) {
                asked.push_back(id);
                if (failLoads)
                    continue;
                if (auto a = stored.find(array); a != stored.end())
                    if (auto o = a->second.find(id); o != a->second.end())
                        ref = o->second;
            }
        }
        if (whileLoading)
            whileLoading();
        return !failLoads;
    }
    Comm::StoreResult PersistCommit(Comm::SchemaObjectMap const& changes) override
    {
        if (whileCommitting)
            whileCommitting();
        return refuseCommits ? Comm::StoreResult::Refused(QStringLiteral("the test refuses commits"))
                             : Comm::Database::PersistCommit(changes);
    }

    Comm::SchemaObjectMap stored;
    std::function<void()> whileLoading;
    std::function<void()> whileCommitting;
    std::vector<std::vector<Comm::ObjectId>> loads;
    bool failLoads = false;
    bool refuseCommits = false;

private:
    bool m_open = false;
};

} // namespace testsupport
