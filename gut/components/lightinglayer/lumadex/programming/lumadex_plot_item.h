#pragma once

#include "lightinglayer/lumadex/basics/lumadex_user_color.h"
#include "lightinglayer/lumadex/misc/lumadex_id_collections.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "system/comm/object/comm_object.h"
#include "system/qorlib/decimal.h"
#include "system/qorlib/string.h"
#include "system/xtti/glue.h"

#include <cstdint>
#include <map>

namespace Lumadex {

// No item: a gang's removed member, a fixture without a pixel map.
inline constexpr PlotItemId NoPlotItem = 0xFFFFFFFF;

enum Corner : std::uint32_t {
    Corner_TOPLEFT = 0,
    Corner_TOPRIGHT = 1,
    Corner_BOTTOMLEFT = 2,
    Corner_BOTTOMRIGHT = 3,
};

enum Orientation : std::uint32_t {
    Orientation_VERTICAL = 0,
    Orientation_HORIZONTAL = 1,
};

// The place, size and turn of an item on its plot, in the units of the
// front end that edits plots; the base of every item kind.
class PlotItem {
public:
    static constexpr xtti::type_code TypeCode = 1505;

    PlotItem() = default;
    PlotItem(PlotItem const&) = default;
    PlotItem& operator=(PlotItem const&) = default;
    virtual ~PlotItem() = default;

    virtual xtti::type_code GetTypeCode_private() const { return TypeCode; }
    // A new, independent copy of the whole item.
    virtual PlotItem* Clone() const { return new PlotItem(*this); }

    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    float rotation = 0;

    static xtti::member_map const member_list;
};

// The icon of one fixture.
class FixtureItem : public PlotItem {
public:
    static constexpr xtti::type_code TypeCode = 1510;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    PlotItem* Clone() const override { return new FixtureItem(*this); }

    FixId fixId;

    static xtti::member_map const member_list;
};

// A drawn shape that may show an image of the media store.
class RectangleItem : public PlotItem {
public:
    static constexpr xtti::type_code TypeCode = 1654;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    PlotItem* Clone() const override { return new RectangleItem(*this); }

    FileEntryId fileEntryId;
    UserColor borderColor;
    UserColor fillColor;
    bool imageEnabled = false;
    bool borderEnabled = false;
    bool fillEnabled = false;
    bool invertColor = false;
    bool lockAspect = false;

    static xtti::member_map const member_list;
};

// Items of the same plot placed together; a member taken out of the plot
// stays in the list as NoPlotItem, so that the others keep their places.
class GangItem : public PlotItem {
public:
    static constexpr xtti::type_code TypeCode = 1526;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    PlotItem* Clone() const override { return new GangItem(*this); }

    // True when a member is left.
    bool HasValidChildren() const;
    // Every entry naming `id` becomes NoPlotItem.
    void RemoveChild(unsigned int id);

    Comm::Object::IdList children;

    static xtti::member_map const member_list;
};

class GridGangItem : public GangItem {
public:
    static constexpr xtti::type_code TypeCode = 1529;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    PlotItem* Clone() const override { return new GridGangItem(*this); }

    int rows = 0;
    int cols = 0;
    Corner start = Corner_TOPLEFT;
    Orientation orientation = Orientation_HORIZONTAL;
    bool snake = false;

    static xtti::member_map const member_list;
};

class CircleGangItem : public GangItem {
public:
    static constexpr xtti::type_code TypeCode = 1533;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    PlotItem* Clone() const override { return new CircleGangItem(*this); }

    int count = 0;

    static xtti::member_map const member_list;
};

// One fixture's place in a pixel map: the point the engine samples, in
// percent of the mapped image's width and height.
struct PixelMapItemRef {
    static constexpr xtti::type_code TypeCode = 1507;

    PlotItemId id = 0;
    float x = 0;
    float y = 0;

    static xtti::member_map const member_list;
};

using PixelMapFixtureRefs = std::map<FixId, PixelMapItemRef>;

// Fixtures placed on a pixel-mapped image, from which the engine samples a
// colour for each.
class PixelMapItem : public PlotItem {
public:
    static constexpr xtti::type_code TypeCode = 1513;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    PlotItem* Clone() const override { return new PixelMapItem(*this); }

    // None for a fixture not in the map.
    PixelMapItemRef const* GetFixtureRef(FixId fixture) const;
    FixIdSet GetFixtureRefs() const;
    void AddFixtureRef(FixId fixture, PixelMapItemRef const& ref);
    // All zero for a fixture not in the map.
    PixelMapItemRef TakeFixtureRef(FixId fixture);

    decimal number;
    qor::gstring name;
    qor::gstring comment;
    UserColor userColor;
    float aspect = 4.0f / 3.0f;
    PixelMapFixtureRefs fixtures;

    static xtti::member_map const member_list;
};

} // namespace Lumadex

XTTI_DECLARE(Lumadex::PlotItem);
XTTI_DECLARE(Lumadex::FixtureItem);
XTTI_DECLARE(Lumadex::RectangleItem);
XTTI_DECLARE(Lumadex::GangItem);
XTTI_DECLARE(Lumadex::GridGangItem);
XTTI_DECLARE(Lumadex::CircleGangItem);
XTTI_DECLARE(Lumadex::PixelMapItemRef);
XTTI_DECLARE(Lumadex::PixelMapFixtureRefs);
XTTI_DECLARE(Lumadex::PixelMapItem);
XTTI_DECLARE(Lumadex::Corner);
XTTI_DECLARE(Lumadex::Orientation);
