/*
 * Collects fixture ids without duplicates in a cache, then copies the list whole into the one
 * selection of the process, under its lock.
 */
#include "web/appengine/selection_man.h"

#include <algorithm>

namespace AppEngine {

void SelectionCache::AddFixture(Lumadex::FixId fixture, bool select)
{
    unsigned int const id = fixture;
    auto const found = std::find(m_fixtures.begin(), m_fixtures.end(), id);
    if (select && found == m_fixtures.end())
        m_fixtures.push_back(id);
    else if (!select && found != m_fixtures.end())
        m_fixtures.erase(found);
}

SelectionMan& SelectionMan::Get()
{
    static SelectionMan manager;
    return manager;
}

void SelectionMan::ReplaceSelection(SelectionCache& cache)
{
    qor::checked_lock const hold(m_lock);
    m_fixtures = cache.Fixtures();
}

std::vector<unsigned int> SelectionMan::GetSelection() const
{
    qor::checked_lock const hold(m_lock);
    // Returns a copy, so a later ReplaceSelection does not change the caller's list.
    return m_fixtures;
}

} // namespace AppEngine
