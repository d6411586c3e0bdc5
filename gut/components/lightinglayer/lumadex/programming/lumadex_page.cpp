/*
 * Describes pages and their entries to xtti and provides the default page. During static
 * initialisation this unit stores MakeDefaultPage in Library::makeDefaultPage, through which the
 * library can build the page without naming this function. The type codes in the member lists
 * refer to the registrations at the end, so the two must change together.
 */
#include "lightinglayer/lumadex/programming/lumadex_page.h"
#include "lightinglayer/lumadex/library/lumadex_library.h"

#include "system/xtti/containers.h"

namespace Lumadex {

xtti::member_map const PageEntry::member_list =
    XTTI_MEMBERS(PageEntry, XTTI_MEMBER(playbackDescriptor, 464, 510), XTTI_MEMBER(surfaceType, 465, 511),
                 XTTI_MEMBER(surfaceNumber, 466, 512), XTTI_MEMBER(masterIndex, 467, 513),
                 XTTI_MEMBER(masterDescriptorId, 140, 514), XTTI_MEMBER(currentMappingId, 22, 1497));
xtti::member_map const Page::member_list =
    XTTI_MEMBERS(Page, XTTI_MEMBER(pageEntries, 470, 515), XTTI_MEMBER(restoreActivity, 18, 1733),
                 XTTI_BASE(DirectoryItem, DirectoryItem::TypeCode, 516, L"DirectoryItem"));

namespace {

// The language text that names the default page.
constexpr unsigned int DefaultPageName = 1274;

// The page a show without page 1 starts from: two group playbacks on the
// console, on masters of templates 1 and 4.
Comm::Object* MakeDefaultPage()
{
    // Nothing here keeps or frees the page; the caller receives the bare pointer. NoZone replaces
    // the zone 9 that Page's default constructor would give.
    auto* page = new Page(DirectoryItemInit{.name = DefaultPageName, .whole = 0xFFFF, .zone = ShowItem::NoZone});
    // Each pair is a surface number and a master descriptor: surface 1 gets descriptor 1, then
    // surface 0 gets descriptor 4.
    for (auto [surfaceNumber, descriptor] : {std::pair{1u, 1u}, std::pair{0u, 4u}}) {
        PageEntry& entry = page->pageEntries.emplace_back();
        entry.playbackDescriptor.type = PlayBackType_Group;
        entry.playbackDescriptor.priority.data = -1;
        entry.surfaceType = SurfaceType_Console;
        entry.surfaceNumber = surfaceNumber;
        entry.masterIndex = 0;
        entry.masterDescriptorId = descriptor;
        entry.currentMappingId = 0;
    }
    return page;
}

// The comma expression does the assignment and yields true; the bool exists just to have an
// initialiser that runs at start-up.
[[maybe_unused]] bool const defaultPageFilled = (Library::makeDefaultPage = &MakeDefaultPage, true);

} // namespace

} // namespace Lumadex

// Codes, names and values are shared by every stored show.
XTTI_ENUM(SurfaceType, Lumadex::SurfaceType, 465, "SurfaceType", 0, 0, 0, L"Console", L"Wing", L"Screen");
xtti::typedef_reg SurfaceNumber_reg(466, 22);
xtti::typedef_reg MasterIndex_reg(467, 22);
XTTI_CLASS(PageEntry, Lumadex::PageEntry, 468, "PageEntry", Lumadex::PageEntry::member_list, heap);
// Chained codes: 470, used by pageEntries, stands for list 469, whose elements are of type 468.
XTTI_STD_CONTAINER(qor_owner_dlistTPageEntryT, Lumadex::PageEntries, 469, "qor::owner_dlist<PageEntry>", 468);
xtti::typedef_reg PageEntries_reg(470, 469);
xtti::data_label_reg Page_RestoreActivity_label(1733, L"Restore Activity");
XTTI_CLASS(Page, Lumadex::Page, 471, "Page", Lumadex::Page::member_list, lifecycle, class_compare, class_text);
