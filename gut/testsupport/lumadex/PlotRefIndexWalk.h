#pragma once

// Header-only: include from tests and benchmarks that link liblumadex.
//
// What the show maintenance's index checkers do with a plot reference
// index, until they call it themselves: repair it with CheckIndex, then pair
// every body with the live plots of its look.

#include "lightinglayer/lumadex/programming/lumadex_plot_ref_check.h"
#include "system/comm/database/comm_edit_session.h"

#include <set>

namespace testsupport {

// In `session`: the index's CheckIndex, then for each body `Pair` with each
// live plot its look names, `RemovePlot` of each plot gone, and the item's
// removal when the item is gone; the index is written back when anything
// changed. False, changing nothing, without the index.
template <class Index, class Item, class Body>
bool WalkPlotRefIndex(Comm::EditSession& session)
{
    Comm::ObjectRef<Index> index(session.GetObject(Index::ArrayId, Index::IndexObject, throw_off).GetObject());
    if (!index)
        return false;
    index.clone();
    bool changed = index->CheckIndex(&session);
    std::set<unsigned int> bodies;
    session.GetObjectIds(Body::ArrayId, bodies, throw_off);
    for (unsigned int const id : bodies) {
        Comm::ConstObjectRef<Body> const body = Lumadex::SessionObjectOf<Body>(session, Body::ArrayId, id);
        if (!body)
            continue;
        if (!Lumadex::IsLiveInSession<Item>(session, Index::ArrayId, id)) {
            changed = index->RemoveItem(id) || changed;
            continue;
        }
        Lumadex::PlotIdSet plots;
        body->look.GetAllPlots(plots);
        for (Lumadex::PlotId const plot : plots) {
            if (Lumadex::IsLiveInSession<Lumadex::Plot>(session, Lumadex::Plot::ArrayId, plot.id))
                changed = index->Pair(id, plot) != Lumadex::PAIR_ALREADY_RECORDED || changed;
            else
                changed = index->RemovePlot(plot) || changed;
        }
    }
    if (changed)
        session.UpdateObject(Index::ArrayId, Index::IndexObject, Comm::ObjectRef<Comm::Object>(index.get()),
                             throw_off);
    return changed;
}

} // namespace testsupport
