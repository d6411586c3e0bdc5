/*
 * Looks the stored page id up in the page array and falls back to page 0.
 */
#include "lightinglayer/lumadex/network/lumadex_playback_prefs.h"

#include "system/comm/object/comm_object_ref.h"

namespace Lumadex {

PageId PlaybackPrefs::GetValidPageId() const
{
    if (Page::parray && Comm::ConstObjectRef<Page>(Page::parray->GetObject(currentPageId, throw_off)))
        return currentPageId;
    return PageId(0);
}

} // namespace Lumadex
