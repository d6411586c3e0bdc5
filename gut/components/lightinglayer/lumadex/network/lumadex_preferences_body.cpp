/*
 * Grows a user's three layouts to capacity and copies them in full.
 */
#include "lightinglayer/lumadex/network/lumadex_preferences_body.h"

namespace Lumadex {

PreferencesBody::PreferencesBody()
{
    GrowLayouts();
}

void PreferencesBody::AssignFull(PreferencesBody const& source)
{
    ShowItem::operator=(source);
    staticWindowData.AssignFull(source.staticWindowData);
    staticToolbarData.AssignFull(source.staticToolbarData);
    staticPlaybackBarData.AssignFull(source.staticPlaybackBarData);
}

bool PreferencesBody::GrowLayouts()
{
    // Each call is made before the results are combined: with the calls inside the ||, the first
    // layout that grew would keep the others from growing.
    bool const windows = staticWindowData.GrowToCapacity();
    bool const toolbars = staticToolbarData.GrowToCapacity();
    bool const bars = staticPlaybackBarData.GrowToCapacity();
    return windows || toolbars || bars;
}

qor::counted_ref<Comm::Array> PreferencesBody::parray;

} // namespace Lumadex
