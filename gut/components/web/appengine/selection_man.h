#pragma once

#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "system/qorlib/thread_safety.h"

#include <vector>

namespace AppEngine {

// A selection being built: fixture ids in the order they were added, each once.
class SelectionCache {
public:
    // With `select` the fixture joins the end unless it is there; without,
    // it leaves.
    void AddFixture(Lumadex::FixId fixture, bool select);
    std::vector<unsigned int> const& Fixtures() const { return m_fixtures; }

private:
    std::vector<unsigned int> m_fixtures;
};

// The console's current fixture selection, shared by every thread of the process.
class SelectionMan {
public:
    static SelectionMan& Get();

    // The cache's fixtures become the whole selection, in its order.
    void ReplaceSelection(SelectionCache& cache);
    std::vector<unsigned int> GetSelection() const;

private:
    SelectionMan() = default;

    // A leaf.
    mutable qor::checked_mutex m_lock;
    std::vector<unsigned int> m_fixtures GUT_GUARDED_BY(m_lock);
};

} // namespace AppEngine
