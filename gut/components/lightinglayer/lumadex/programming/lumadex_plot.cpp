/*
 * Keeps the items of a plot in a map by id that owns them, beside a table from fixture to pixel
 * map. Items enter through AddItem and leave through TakeItem, which also clears what other items
 * say about the one leaving; RemoveFixtures is built on it. Copies go through Merge, which clones,
 * since owned items cannot be shared. The second half describes the types for storage. The item
 * map has a hand-written form there, because its values are owned pointers to objects of different
 * kinds.
 */
#include "lightinglayer/lumadex/programming/lumadex_plot.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/programming/lumadex_id_map_forms.h"
#include "lightinglayer/lumadex/programming/lumadex_plot_array.h"
#include "system/xtti/containers.h"
#include "system/xtti/ptr_compare.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace Lumadex {

Os::Log::Context const& PlotLogContext()
{
    // Built on the first call and only once, even if several threads arrive together. The parent
    // context is therefore looked up at that moment and not during static initialisation.
    static Os::Log::Context const context("Plot", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

bool GangItem::HasValidChildren() const
{
    // One real id is enough: {NoPlotItem, 7} passes. A list without entries fails just like one
    // holding only NoPlotItem.
    return std::any_of(children.begin(), children.end(), [](unsigned int id) { return id != NoPlotItem; });
}

void GangItem::RemoveChild(unsigned int id)
{
    // Overwrites the slot instead of erasing it, so the children after it keep their index:
    // removing 7 from {4, 7, 9} leaves {4, NoPlotItem, 9}. An unknown id changes nothing.
    std::replace(children.begin(), children.end(), id, NoPlotItem);
}

// The pointer leads into the map and is valid only until that fixture's entry is removed.
PixelMapItemRef const* PixelMapItem::GetFixtureRef(FixId fixture) const
{
    auto const found = fixtures.find(fixture);
    return found == fixtures.end() ? nullptr : &found->second;
}

FixIdSet PixelMapItem::GetFixtureRefs() const
{
    FixIdSet ids;
    // The hint at the end makes each insert cheap as long as the ids arrive in ascending order.
    for (auto const& entry : fixtures)
        ids.insert(ids.end(), entry.first);
    return ids;
}

// Replaces an entry the fixture already has. Only the pixel map's side changes; the plot's own
// table is set separately through PairFixturePixelMapItem.
void PixelMapItem::AddFixtureRef(FixId fixture, PixelMapItemRef const& ref)
{
    fixtures[fixture] = ref;
}

// An absent fixture yields a default reference, which looks the same as a stored default one. Ask
// GetFixtureRef first where that matters.
PixelMapItemRef PixelMapItem::TakeFixtureRef(FixId fixture)
{
    auto const found = fixtures.find(fixture);
    if (found == fixtures.end())
        return PixelMapItemRef();
    // Copied before the erase, which destroys the entry.
    PixelMapItemRef const taken = found->second;
    fixtures.erase(found);
    return taken;
}

Plot::Plot(Plot const& other) : DirectoryItem(other)
{
    Merge(other);
}

Plot& Plot::operator=(Plot const& other)
{
    // Without this test Clear would destroy the very items that Merge is about to clone.
    if (this == &other)
        return *this;
    DirectoryItem::operator=(other);
    Clear();
    Merge(other);
    return *this;
}

// The plot keeps ownership. The pointer dies when the item is replaced under its id, or when the
// plot is cleared or destroyed.
PlotItem const* Plot::GetItem(unsigned int id) const
{
    auto const found = items.find(id);
    return found == items.end() ? nullptr : found->second.get();
}

PlotItem* Plot::GetItem(unsigned int id)
{
    auto const found = items.find(id);
    return found == items.end() ? nullptr : found->second.get();
}

Comm::Object::IdList Plot::GetItemIds() const
{
    Comm::Object::IdList ids;
    for (auto const& entry : items)
        ids.push_back(entry.first);
    return ids;
}

// One past the highest id, so gaps are not filled: {0, 1, 5} gives 6. Once item 5 is taken out the
// answer is 2, so an id can come back for a different item.
unsigned int Plot::GetNextItemId() const
{
    return items.empty() ? 0 : items.rbegin()->first + 1;
}

unsigned int Plot::AddItem(PlotItem* item)
{
    // Owned from the first line on, so every early return below destroys the item and the caller
    // must not delete it.
    std::unique_ptr<PlotItem> owned(item);
    if (!owned)
        return NoPlotItem;
    // The id after 0xFFFFFFFE is the one that means no item, and the one
    // after that would land on item 0.
    if (!items.empty() && items.rbegin()->first >= NoPlotItem - 1) {
        // Reached when the highest id is 0xFFFFFFFE or above; with 0xFFFFFFFD the item still gets
        // 0xFFFFFFFE.
        OS_LOG(PlotLogContext(), Os::Log::Error, "AddItem: no item id left after " << items.rbegin()->first);
        return NoPlotItem;
    }
    unsigned int const id = GetNextItemId();
    items[id] = std::move(owned);
    return id;
}

// NoPlotItem as the id asks for the next free one, and the result tells only whether that worked,
// not which id it was. Any other id is used as given, and an item already there is destroyed.
bool Plot::AddItem(unsigned int id, PlotItem* item)
{
    if (id == NoPlotItem)
        return AddItem(item) != NoPlotItem;
    // Has to come before items[id], which would create an empty slot.
    if (!item)
        return false;
    std::unique_ptr<PlotItem>& slot = items[id];
    // Storing the item already held must not destroy it.
    if (slot.get() != item)
        slot.reset(item);
    return true;
}

// Gives the item to the caller and clears what points at it: gangs get NoPlotItem in its slot, and
// for a fixture's icon the pixel maps and the plot's table drop that fixture. An unknown id
// returns null and changes nothing.
std::unique_ptr<PlotItem> Plot::TakeItem(unsigned int id)
{
    auto const found = items.find(id);
    if (found == items.end())
        return nullptr;
    // Null for any item that is not a fixture's icon, which leaves the pixel maps untouched in the
    // loop below.
    auto const* icon = dynamic_cast<FixtureItem const*>(found->second.get());
    for (auto const& [itemId, item] : items) {
        if (auto* gang = dynamic_cast<GangItem*>(item.get())) {
            gang->RemoveChild(id);
        } else if (auto* pixelMap = dynamic_cast<PixelMapItem*>(item.get()); pixelMap && icon) {
            pixelMap->TakeFixtureRef(icon->fixId);
            fixIdPMRefs.erase(icon->fixId);
        }
    }
    // Moved out first, because the erase destroys whatever the slot still holds.
    std::unique_ptr<PlotItem> taken = std::move(found->second);
    items.erase(found);
    return taken;
}

void Plot::Clear()
{
    items.clear();
    fixIdPMRefs.clear();
}

// Items keep their ids, since gangs and the fixture table refer to them by id; where both plots
// use one, the other's item wins. Merging {1, 2} into {0, 1} leaves the own 0 and clones of the
// other's 1 and 2.
void Plot::Merge(Plot const& other)
{
    for (auto const& [id, item] : other.items)
        if (PlotItem* const copy = item ? item->Clone() : nullptr)
            AddItem(id, copy);
    for (auto const& [fixture, pixelMap] : other.fixIdPMRefs)
        fixIdPMRefs[fixture] = pixelMap;
    selectMode = other.selectMode;
}

// Items change plots without being cloned, so pointers to them stay valid. The DirectoryItem part
// of each plot stays where it is.
void Plot::Swap(Plot& other)
{
    items.swap(other.items);
    fixIdPMRefs.swap(other.fixIdPMRefs);
    std::swap(selectMode, other.selectMode);
}

// Checks neither that the id names a pixel map nor that this pixel map lists the fixture; the
// caller keeps both sides in step.
void Plot::PairFixturePixelMapItem(FixId fixture, unsigned int pixelMap)
{
    fixIdPMRefs[fixture] = pixelMap;
}

unsigned int Plot::FindPixelMap(FixId fixture) const
{
    auto const found = fixIdPMRefs.find(fixture);
    return found == fixIdPMRefs.end() ? NoPlotItem : found->second;
}

bool Plot::RemoveFixtures(qor::bitvec const& fixtures)
{
    // The ids are gathered before anything is taken, because TakeItem erases from the map and
    // would invalidate the iterator of a running loop. A fixture may have several icons, hence the
    // vector.
    std::map<FixId, std::vector<unsigned int>> icons;
    for (auto const& [id, item] : items)
        if (auto const* icon = dynamic_cast<FixtureItem const*>(item.get()))
            icons[icon->fixId].push_back(id);
    bool removed = false;
    for (auto const& [fixture, ids] : icons) {
        if (!fixtures.test(fixture.id))
            continue;
        removed = true;
        for (unsigned int const id : ids)
            TakeItem(id);
    }
    // Gangs are looked at only after an icon has gone, so a call that matches no fixture leaves
    // the plot as it was, gangs without children included.
    if (!removed)
        return false;
    std::vector<unsigned int> emptyGangs;
    for (auto const& [id, item] : items)
        if (auto const* gang = dynamic_cast<GangItem const*>(item.get()); gang && !gang->HasValidChildren())
            emptyGangs.push_back(id);
    for (unsigned int const id : emptyGangs)
        TakeItem(id);
    return true;
}

qor::counted_ref<Comm::Array> Plot::parray;

// Empty for the same reason as playbackoptionsLinkControl: a reference to it brings in the
// registrations below.
void PlotLinkControl() {}

xtti::member_map const PlotDirectory::member_list =
    XTTI_MEMBERS(PlotDirectory, XTTI_BASE(PublicDirectory, PublicDirectory::TypeCode, 3038, L"PublicDirectory"));
xtti::member_map const PlotItem::member_list =
    XTTI_MEMBERS(PlotItem, XTTI_MEMBER(x, 25, 3041), XTTI_MEMBER(y, 25, 3042), XTTI_MEMBER(width, 25, 3048),
                 XTTI_MEMBER(height, 25, 3049), XTTI_MEMBER(rotation, 25, 3043));
// The base entry leads to PlotItem's own list, so position, size and rotation are not repeated
// here. GridGangItem reaches them in two steps, through GangItem.
xtti::member_map const FixtureItem::member_list = XTTI_MEMBERS(
    FixtureItem, XTTI_MEMBER(fixId, 147, 3045), XTTI_BASE(PlotItem, PlotItem::TypeCode, 3044, L"PlotItem"));
xtti::member_map const GangItem::member_list = XTTI_MEMBERS(GangItem, XTTI_MEMBER(children, 1316, 3076),
                                                            XTTI_BASE(PlotItem, PlotItem::TypeCode, 3075, L"PlotItem"));
xtti::member_map const RectangleItem::member_list = XTTI_MEMBERS(
    RectangleItem, XTTI_MEMBER(fileEntryId, 1370, 3285), XTTI_MEMBER(borderColor, 1228, 3286),
    XTTI_MEMBER(fillColor, 1228, 3287), XTTI_MEMBER(imageEnabled, 18, 3288), XTTI_MEMBER(borderEnabled, 18, 3289),
    XTTI_MEMBER(fillEnabled, 18, 3290), XTTI_MEMBER(invertColor, 18, 3291), XTTI_MEMBER(lockAspect, 18, 3292),
    XTTI_BASE(PlotItem, PlotItem::TypeCode, 3293, L"PlotItem"));
xtti::member_map const GridGangItem::member_list =
    XTTI_MEMBERS(GridGangItem, XTTI_MEMBER(rows, 21, 3078), XTTI_MEMBER(cols, 21, 3079), XTTI_MEMBER(start, 1527, 3080),
                 XTTI_MEMBER(orientation, 1528, 3081), XTTI_MEMBER(snake, 18, 3082),
                 XTTI_BASE(GangItem, GangItem::TypeCode, 3077, L"GangItem"));
xtti::member_map const CircleGangItem::member_list = XTTI_MEMBERS(
    CircleGangItem, XTTI_MEMBER(count, 21, 3087), XTTI_BASE(GangItem, GangItem::TypeCode, 3086, L"GangItem"));
xtti::member_map const PixelMapItemRef::member_list =
    XTTI_MEMBERS(PixelMapItemRef, XTTI_MEMBER(id, 1506, 3068), XTTI_MEMBER(x, 25, 3069), XTTI_MEMBER(y, 25, 3070));
xtti::member_map const PixelMapItem::member_list =
    XTTI_MEMBERS(PixelMapItem, XTTI_MEMBER(number, 33, 3051), XTTI_MEMBER(name, 34, 3052),
                 XTTI_MEMBER(comment, 35, 3053), XTTI_MEMBER(userColor, 1228, 3054), XTTI_MEMBER(aspect, 25, 3083),
                 XTTI_MEMBER(fixtures, 1531, 3050), XTTI_BASE(PlotItem, PlotItem::TypeCode, 3046, L"PlotItem"));
// parray is static and belongs to no single plot, so it has no entry.
xtti::member_map const Plot::member_list = XTTI_MEMBERS(
    Plot, XTTI_MEMBER(items, 1509, 3056), XTTI_MEMBER(fixIdPMRefs, 1538, 3097), XTTI_MEMBER(selectMode, 1567, 3117),
    XTTI_BASE(DirectoryItem, DirectoryItem::TypeCode, 3055, L"DirectoryItem"));

namespace {

// The item map: each key an `unsigned int` object, each item an object
// declared a PlotItem and stored as its own kind. A load replaces the map
// only when it read whole; a pair whose key or item did not come is
// dropped, and so is a second item under one key.
struct ItemMapForm {
    // Part of the stored form: keys are written under this code and asked for under it again, so
    // changing it would cut off existing shows.
    static constexpr xtti::type_code KeyCode = 22;
    using Entry = std::pair<unsigned int, std::unique_ptr<PlotItem>>;

    static PlotItemMap const& of(void const* p) { return *static_cast<PlotItemMap const*>(p); }
    static PlotItemMap& of(void* p) { return *static_cast<PlotItemMap*>(p); }

    // emplace does not replace, so the target has to be empty. A null item is copied as null and
    // the sizes stay equal.
    static void CopyInto(PlotItemMap& to, PlotItemMap const& from)
    {
        for (auto const& [id, item] : from)
            to.emplace(id, item ? item->Clone() : nullptr);
    }

    template <class Read>
    static void TakePair(PlotItemMap& map, Read read)
    {
        // Filled in by the read and used by the deleter at the end of the scope. unique_ptr skips
        // the deleter for a null key, so the pointer is not dereferenced when no key came.
        xtti::type_reg const* keyType = nullptr;
        // Owned at once: the item's read may throw.
        auto const destroy = [&keyType](void* key) { xtti::destroy_object(key, KeyCode, *keyType); };
        std::unique_ptr<void, decltype(destroy)> const key(read(KeyCode, &keyType), destroy);
        xtti::type_reg const* itemType = nullptr;
        // Read before the key is tested, so a pair with a missing key still consumes both of its
        // objects and the next pair starts in the right place.
        std::unique_ptr<PlotItem> item(static_cast<PlotItem*>(read(PlotItem::TypeCode, &itemType)));
        if (!key)
            return;
        unsigned int const id = *static_cast<unsigned int const*>(key.get());
        if (item)
            map.emplace(id, std::move(item));
    }

    static void save(qor::ostream& s, void const* p, xtti::type_reg const&)
    {
        xtti::container_detail::save_counted(s, of(p).size(), [&] {
            for (auto const& [id, item] : of(p)) {
                xtti::save_object(s, &id, KeyCode, KeyCode);
                // Passes the item's actual code beside the declared PlotItem, so that a gang comes
                // back as a gang.
                xtti::save_object(s, item.get(), get_type_code(item.get()), PlotItem::TypeCode);
            }
        });
    }
    static void load(qor::istream& s, void* p, xtti::type_reg const&)
    {
        PlotItemMap read;
        // A pair is two stored objects, each at least its type tag and code.
        xtti::container_detail::load_counted<Entry>(s, read, 8, [&](unsigned int count) {
            // The count comes from the stream, so the loop also stops as soon as reading fails.
            for (unsigned int i = 0; i < count && s.igood(); ++i)
                TakePair(read, [&s](xtti::type_code code, xtti::type_reg const** stored) {
                    return xtti::load_object(s, code, stored);
                });
        });
        // After the swap the local map holds the old items and destroys them on return.
        if (s.igood())
            of(p).swap(read);
    }
    static void save_text(qor::file_ostream& s, void const* p, xtti::type_reg const& reg)
    {
        xtti::container_detail::save_text_counted(s, reg, of(p).size(), [&] {
            for (auto const& [id, item] : of(p)) {
                xtti::save_object_text(s, &id, KeyCode, KeyCode);
                xtti::save_object_text(s, item.get(), get_type_code(item.get()), PlotItem::TypeCode);
            }
        });
    }
    static void load_text(qor::file_istream& s, void* p, xtti::type_reg const& reg)
    {
        PlotItemMap read;
        xtti::container_detail::load_text_counted<Entry>(s, read, reg, [&](unsigned int count) {
            for (unsigned int i = 0; i < count && s.igood(); ++i)
                TakePair(read, [&s](xtti::type_code code, xtti::type_reg const** stored) {
                    return xtti::load_object_text(s, code, stored);
                });
        });
        if (s.igood())
            of(p).swap(read);
    }

    // pctor and pdtor build and destroy a map in memory the caller provides, while ctor and dtor
    // also allocate and free it. An object made by one pair must not be ended by the other.
    static void pctor(void* p, xtti::type_reg const&)
    {
        if (p)
            ::new (p) PlotItemMap();
    }
    static void pdtor(void* p, xtti::type_reg const&)
    {
        if (p)
            of(p).~PlotItemMap();
    }
    static void* ctor(xtti::type_reg const&) { return new PlotItemMap(); }
    static void dtor(void* p, xtti::type_reg const&) { delete &of(p); }
    static void* cpyctor(void const* src, xtti::type_reg const&)
    {
        auto* copy = new PlotItemMap();
        CopyInto(*copy, of(src));
        return copy;
    }
    static void pcpyctor(void* dst, void const* src, xtti::type_reg const&)
    {
        if (dst)
            CopyInto(*::new (dst) PlotItemMap(), of(src));
    }
    static void ass(void* dst, void const* src, xtti::type_reg const&)
    {
        if (dst == src)
            return;
        // Cloned in full before the target is touched, so an exception from Clone leaves the
        // target unchanged.
        PlotItemMap copy;
        CopyInto(copy, of(src));
        of(dst).swap(copy);
    }
    // By size, then pair by pair: the id, then the item as its own kind.
    static std::int32_t compare(void const* a, void const* b, xtti::type_reg const&)
    {
        PlotItemMap const& ma = of(a);
        PlotItemMap const& mb = of(b);
        // Size outranks the ids, so a map with items 0 and 1 sorts after one holding only item 5.
        // Equal sizes also let the loop below test just one end.
        if (ma.size() != mb.size())
            return ma.size() < mb.size() ? -1 : 1;
        for (auto ia = ma.begin(), ib = mb.begin(); ia != ma.end(); ++ia, ++ib) {
            if (ia->first != ib->first)
                return ia->first < ib->first ? -1 : 1;
            if (std::int32_t const order = xtti::compare_objects(ia->second.get(), ib->second.get()))
                return order;
        }
        return 0;
    }

    static xtti::reg_spec spec()
    {
        xtti::reg_spec s;
        // Filled by position. Several functions share a signature, such as pctor, pdtor and dtor,
        // or ass and pcpyctor, so swapping two of them would compile without complaint. Note that
        // ass stands before pcpyctor here.
        s.glue = xtti::glue_table{&save,
                                  &load,
                                  &save_text,
                                  &load_text,
                                  &pctor,
                                  &pdtor,
                                  &ctor,
                                  &dtor,
                                  &cpyctor,
                                  &ass,
                                  &pcpyctor,
                                  &compare,
                                  &xtti::container_to_text,
                                  &xtti::container_from_text,
                                  nullptr};
        return s;
    }
};

} // namespace

} // namespace Lumadex

// Codes, names, members and values are shared by every stored show; the
// order is the unit's registration order.
XTTI_CLASS(Lumadex_PlotDirectory, Lumadex::PlotDirectory, 1504, "PlotDirectory", Lumadex::PlotDirectory::member_list,
           heap);
XTTI_CLASS(Lumadex_PlotItem, Lumadex::PlotItem, 1505, "PlotItem", Lumadex::PlotItem::member_list, lifecycle,
           class_compare, class_text);
// Registered by hand to hook in ItemMapForm. Plot's member list uses 1509, which the typedef below
// maps to this 1508.
xtti::type_reg std_mapTPlotItemIdPlotItemPT_type_reg(1508, "std::map< PlotItemId XCOMMA PlotItem * >",
                                                     sizeof(Lumadex::PlotItemMap), nullptr, nullptr,
                                                     Lumadex::ItemMapForm::spec(), Lumadex::PlotItem::TypeCode);
XTTI_TYPE_CODE(Lumadex::PlotItemMap, 1508)
xtti::typedef_reg Lumadex_PlotItemMap_reg(1509, 1508);
XTTI_CLASS(Lumadex_FixtureItem, Lumadex::FixtureItem, 1510, "FixtureItem", Lumadex::FixtureItem::member_list, lifecycle,
           class_compare, class_text);
XTTI_CLASS(Lumadex_GangItem, Lumadex::GangItem, 1526, "GangItem", Lumadex::GangItem::member_list, lifecycle,
           class_compare, class_text);
XTTI_CLASS(Lumadex_RectangleItem, Lumadex::RectangleItem, 1654, "RectangleItem", Lumadex::RectangleItem::member_list,
           lifecycle, class_compare, class_text);
XTTI_ENUM(Lumadex_Corner, Lumadex::Corner, 1527, "Corner", 0, 0, 0, L"Corner_TOPLEFT", L"Corner_TOPRIGHT",
          L"Corner_BOTTOMLEFT", L"Corner_BOTTOMRIGHT");
XTTI_ENUM(Lumadex_Orientation, Lumadex::Orientation, 1528, "Orientation", 1, 1, 0, L"Orientation_VERTICAL",
          L"Orientation_HORIZONTAL");
XTTI_CLASS(Lumadex_GridGangItem, Lumadex::GridGangItem, 1529, "GridGangItem", Lumadex::GridGangItem::member_list,
           lifecycle, class_compare, class_text);
XTTI_CLASS(Lumadex_CircleGangItem, Lumadex::CircleGangItem, 1533, "CircleGangItem",
           Lumadex::CircleGangItem::member_list, lifecycle, class_compare, class_text);
XTTI_CLASS(Lumadex_PixelMapItemRef, Lumadex::PixelMapItemRef, 1507, "PixelMapItemRef",
           Lumadex::PixelMapItemRef::member_list, lifecycle, class_compare, class_text);
// 147 is the code of the key, as on FixtureItem's fixId, and 1507 that of PixelMapItemRef. The
// last number, 1531, is the one PixelMapItem's fixtures member refers to.
LUMADEX_WHOLE_ID_MAP(std_mapTFixIdPixelMapItemRefT, Lumadex::PixelMapFixtureRefs, 1530,
                     "std::map< FixId XCOMMA PixelMapItemRef >", 147, 1507, 1531)
XTTI_CLASS(Lumadex_PixelMapItem, Lumadex::PixelMapItem, 1513, "PixelMapItem", Lumadex::PixelMapItem::member_list,
           lifecycle, class_compare, class_text);
// Built like the map above, with 1506 for the plot item id; Plot's fixIdPMRefs refers to it as
// 1538.
LUMADEX_WHOLE_ID_MAP(std_mapTFixIdPlotItemIdT, Lumadex::FixId2PlotItemIdMap, 1537,
                     "std::map< FixId XCOMMA PlotItemId >", 147, 1506, 1538)
XTTI_ENUM(Lumadex_PlotSelectionMode, Lumadex::PlotSelectionMode, 1567, "PlotSelectionMode", 2, 2, 0,
          L"Plot_SelectionMode_Line", L"Plot_SelectionMode_Path", L"Plot_SelectionMode_Rect",
          L"Plot_SelectionMode_Region");
XTTI_CLASS(Lumadex_Plot, Lumadex::Plot, 1514, "Plot", Lumadex::Plot::member_list, lifecycle, class_compare, class_text);
