#pragma once

#include "lightinglayer/lumadex/misc/lumadex_show_item.h"
#include "lightinglayer/lumadex/network/lumadex_preferences.h"
#include "lightinglayer/lumadex/network/lumadex_window_layouts.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/object/comm_object.h"
#include "system/comm/schema/comm_schema.h"
#include "system/qorlib/counted_ref.h"
#include "system/xtti/glue.h"

namespace Lumadex {

// One user's stored window, toolbar and playback-bar layouts, under the
// user's id; body 0 holds the layouts a user without any starts from.
class PreferencesBody : public ShowItem {
public:
    static constexpr xtti::type_code TypeCode = 817;
    static constexpr unsigned int ArrayId = 39;

    static xtti::member_map const member_list;

    // Every layout at its capacity, every slot empty.
    PreferencesBody();
    // The layouts at the source's lengths, each factory a clone.
    PreferencesBody(PreferencesBody const&) = default;
    PreferencesBody& operator=(PreferencesBody const&) = default;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    // The show item and every slot of each layout, at full capacity, each
    // factory a clone of the source's; qor::invalid for a factory whose
    // class registers no copy.
    void AssignFull(PreferencesBody const& source);
    // Short layouts grown to their capacities with empty slots; false where
    // all three were full.
    bool GrowLayouts();

    // The process's one schema of the array, made on the first call.
    static Comm::SchemaRef GetSchema();
    // The class's way into its array; set and released with the show's
    // array pointers.
    static qor::counted_ref<Comm::Array> parray;

    StaticWindowData staticWindowData;
    StaticToolbarData staticToolbarData;
    StaticPlaybackBarData staticPlaybackBarData;
};

// A user's preferences and body as one object.
class SavedPreferences : public Comm::Object {
public:
    static constexpr xtti::type_code TypeCode = 972;

    static xtti::member_map const member_list;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    Preferences preferences;
    PreferencesBody preferencesBody;
};

} // namespace Lumadex

XTTI_DECLARE(Lumadex::PreferencesBody);
XTTI_DECLARE(Lumadex::SavedPreferences);
