#pragma once

#include "lightinglayer/lumadex/basics/lumadex_directory_item.h"
#include "lightinglayer/lumadex/programming/lumadex_plot_item.h"
#include "system/comm/database/comm_array.h"
#include "system/os/oslog.h"
#include "system/qorlib/bitvec.h"
#include "system/qorlib/counted_ref.h"

#include <map>
#include <memory>

namespace Lumadex {

// "Plot" below "Lumadex": the plots, their array and directory.
Os::Log::Context const& PlotLogContext();

enum PlotSelectionMode : std::uint32_t {
    Plot_SelectionMode_Line = 0,
    Plot_SelectionMode_Path = 1,
    Plot_SelectionMode_Rect = 2,
    Plot_SelectionMode_Region = 3,
};

// The items of a plot by id; the plot owns each.
using PlotItemMap = std::map<PlotItemId, std::unique_ptr<PlotItem>>;
// For each fixture placed in a pixel map: that pixel map's item id.
using FixId2PlotItemIdMap = std::map<FixId, PlotItemId>;

// A two-dimensional layout of fixture icons, shapes, gangs of items and the
// pixel maps from which the engine samples colours, numbered in the plot
// directory.
class Plot : public DirectoryItem {
public:
    static constexpr xtti::type_code TypeCode = 1514;
    static constexpr unsigned int ArrayId = 49;
    // Object 18 of the directories array numbers the plots.
    static constexpr unsigned int DirectoryObject = 18;

    Plot() = default;
    // Copies hold copies of every item under the same ids.
    Plot(Plot const& other);
    Plot& operator=(Plot const& other);
    ~Plot() override = default;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    unsigned int GetArrayId() const override { return ArrayId; }
    DirectoryId GetDirectoryId() const override { return DirectoryId(1, DirectoryObject); }

    PlotItem const* GetItem(unsigned int id) const;
    PlotItem* GetItem(unsigned int id);
    Comm::Object::IdList GetItemIds() const;
    // One past the largest id in use; 0 for a plot without items.
    unsigned int GetNextItemId() const;
    // Stores the item under the next id and answers it; the plot owns the
    // item, and destroys it when no id is left (answering NoPlotItem).
    unsigned int AddItem(PlotItem* item);
    // Under `id` (NoPlotItem: the next id), destroying the item held there;
    // false only when no automatic id is left (the item destroyed).
    bool AddItem(unsigned int id, PlotItem* item);
    // Out of the plot, with every gang's and pixel map's reference to it;
    // none for an id not in use.
    std::unique_ptr<PlotItem> TakeItem(unsigned int id);
    void Clear();
    // Copies of the other's items under their ids, its pixel-map index and
    // selection mode.
    void Merge(Plot const& other);
    void Swap(Plot& other);
    void PairFixturePixelMapItem(FixId fixture, unsigned int pixelMap);
    // The fixture's pixel map item, or NoPlotItem.
    unsigned int FindPixelMap(FixId fixture) const;
    // Takes out the icons of the fixtures set in `fixtures` (bit N: fixture
    // N) and then the gangs left without members; true when an icon went.
    bool RemoveFixtures(qor::bitvec const& fixtures);

    // The class's way into the plot array; set and released with the show's
    // array pointers.
    static qor::counted_ref<Comm::Array> parray;

    PlotItemMap items;
    FixId2PlotItemIdMap fixIdPMRefs;
    PlotSelectionMode selectMode = Plot_SelectionMode_Rect;

    static xtti::member_map const member_list;
};

// Keeps the unit of the plots and its registrations linked.
void PlotLinkControl();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::PlotItemMap);
XTTI_DECLARE(Lumadex::FixId2PlotItemIdMap);
XTTI_DECLARE(Lumadex::PlotSelectionMode);
XTTI_DECLARE(Lumadex::Plot);
