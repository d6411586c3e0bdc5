#pragma once

#include "lightinglayer/lumadex/basics/lumadex_directory_item.h"
#include "lightinglayer/lumadex/basics/lumadex_kind.h"
#include "lightinglayer/lumadex/basics/lumadex_public_directory.h"
#include "lightinglayer/lumadex/basics/lumadex_timing.h"
#include "lightinglayer/lumadex/programming/lumadex_playback_options.h"
#include "lightinglayer/lumadex/programming/trigger/lumadex_trigger.h"
#include "lightinglayer/lumadex/programming/trigger/lumadex_trigger_macro.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/schema/comm_schema.h"
#include "system/qorlib/counted_ref.h"
#include "system/xtti/glue.h"

namespace Lumadex {

// A look that plays back on its own, numbered in the scene directory. Its
// look is the scene body under the same id; its kind and timing summarise
// that look for the playback.
class Scene : public DirectoryItem {
public:
    static constexpr xtti::type_code TypeCode = 481;
    static constexpr unsigned int ArrayId = 5;
    static constexpr unsigned int DefaultZone = 7;
    // Object 7 of the directories array numbers the scenes.
    static constexpr unsigned int DirectoryObject = 7;

    Scene() : Scene(DirectoryItemInit{.zone = DefaultZone}) {}
    explicit Scene(DirectoryItemInit const& init) : DirectoryItem(init) {}
    Scene(Scene const& other) = default;
    Scene& operator=(Scene const& other) = default;
    ~Scene() override = default;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    unsigned int GetDefaultZoneId() const override { return DefaultZone; }
    unsigned int GetArrayId() const override { return ArrayId; }
    DirectoryId GetDirectoryId() const override { return DirectoryId(1, DirectoryObject); }

    // The summary's totals: the longest in and out fade with their delays.
    Time GetTotalInTime() const { return timing.totalTimeIn; }
    Time GetTotalOutTime() const { return timing.totalTimeOut; }

    // The process's one schema of the array, made on the first call.
    static Comm::SchemaRef GetSchema();
    // The class's way into its array; set and released with the show's
    // array pointers.
    static qor::counted_ref<Comm::Array> parray;

    Kind kind{0};
    Trigger trigger;
    TimeCache timing;
    SceneOptions options;
    TriggerMacroList triggerMacros;

    static xtti::member_map const member_list;
};

// The directory of the scenes.
class SceneDirectory : public PublicDirectory {
public:
    static constexpr xtti::type_code TypeCode = 482;

    SceneDirectory();

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    static xtti::member_map const member_list;
};

// Keeps the unit of the scenes and its registrations linked.
void SceneLinkControl();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::Scene);
XTTI_DECLARE(Lumadex::SceneDirectory);
