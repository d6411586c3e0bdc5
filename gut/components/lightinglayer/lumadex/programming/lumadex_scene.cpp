/*
 * Fills the scenes array when a show starts up and registers the scene classes with the type
 * system. SceneSchema::Initialize adds whatever is absent in a fixed order: the plot reference
 * index, the two built-in scenes, the body of the second, then the scene directory, which it
 * refreshes last. Scene::GetSchema hands that schema out. The registrations at the end tie the
 * type codes and member lists to the classes.
 */
#include "lightinglayer/lumadex/programming/lumadex_scene.h"

#include "lightinglayer/lumadex/basics/lumadex_directory.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_language.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "lightinglayer/lumadex/programming/lumadex_scene_body.h"
#include "lightinglayer/lumadex/programming/lumadex_scene_plot_ref_index.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/server/comm_server.h"
#include "system/os/osfeedback.h"

namespace Lumadex {

namespace {

// Built on first use, so the parent context is fetched when it is needed and not during this
// unit's static initialisation.
Os::Log::Context const& SceneLogContext()
{
    static Os::Log::Context const context("Scene", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

bool RefuseScenes(char const* text)
{
    OS_LOG(SceneLogContext(), Os::Log::Error, text);
    return false;
}

// The built-in scenes: their names are texts of the language table, and
// neither is numbered.
constexpr unsigned int noNumber = 0xFFFF;
// The position in this table is the object id: the first entry becomes scene 0, the second scene
// 1. A further entry would take id 2, which belongs to the index; the static_assert in Initialize
// stops that at compile time.
DirectoryItemInit const builtInScenes[] = {
    {.name = 90u, .whole = noNumber, .fraction = 0, .zone = 0},
    {.name = 847u, .whole = noNumber, .fraction = 0, .zone = ShowItem::NoZone},
};
// Only the second built-in scene plays a look.
constexpr unsigned int sceneWithBody = 1;
constexpr unsigned int directoryName = 719;

class SceneSchema : public Comm::Schema {
public:
    using Comm::Schema::Schema;

    bool Initialize(Comm::Server& server) const override;
};

// Can run again over a filled show, since objects already present stay as they are. It answers
// false when an array is not found or the directory cannot be ensured; a failed add alone does not
// make it fail.
bool SceneSchema::Initialize(Comm::Server& server) const
{
    Comm::ArrayRef const scenes = server.GetArray(Scene::ArrayId);
    if (!scenes)
        return RefuseScenes("Scene array not found");
    if (!server.GetArray(1))
        return RefuseScenes("Directory array not found");
    // The index first, under the id the mapper keeps free for it, so that
    // the hook of the first built-in body finds it.
    static_assert(std::size(builtInScenes) == ScenePlotRefIndex::IndexObject);
    for (unsigned int const id : {ScenePlotRefIndex::IndexObject, 0u, 1u}) {
        if (scenes->GetObject(id, throw_off))
            continue;
        Comm::object_reference at;
        at.id = id;
        // The cast gives both branches one pointer type; ScenePlotRefIndex* and Scene* have none
        // in common.
        Comm::Object* const object = id == ScenePlotRefIndex::IndexObject
                                         ? static_cast<Comm::Object*>(new ScenePlotRefIndex)
                                         : new Scene(builtInScenes[id]);
        // A failed add leaves the rest to this and the next start-up.
        if (!scenes->AddObject(at, Comm::ObjectRef<Comm::Object>(object), throw_off) || id != sceneWithBody)
            continue;
        // Reached for id 1 only, and only after its scene was added. The body goes under the same
        // id, which is how a scene and its look belong together.
        Comm::ArrayRef const bodies = server.GetArray(SceneBody::ArrayId);
        if (!bodies)
            return RefuseScenes("Scene body array not found");
        if (!bodies->GetObject(id, throw_off)) {
            Comm::object_reference bodyAt;
            bodyAt.id = id;
            bodies->AddObject(bodyAt, Comm::ObjectRef<Comm::Object>(new SceneBody), throw_off);
        }
    }
    if (!EnsurePublicDirectory(
            server, Scene::DirectoryObject, []() -> PublicDirectory* { return new SceneDirectory; }, SceneLogContext()))
        return false;
    // The refresh addresses object 7 of array 1, so it has to follow the step that ensures that
    // directory.
    Comm::EditSession session(server);
    Directory::refresh(&session, DirectoryId(1, Scene::DirectoryObject));
    return true;
}

} // namespace

// Without the language table's text the directory is named in English.
SceneDirectory::SceneDirectory()
    : PublicDirectory(Scene::ArrayId, DirectoryId(1, Scene::DirectoryObject),
                      LanguageText(directoryName) ? LanguageText(directoryName) : L"Scene")
{}

Comm::SchemaRef Scene::GetSchema()
{
    static Comm::SchemaRef const schema = MakeShowSchema<SceneSchema>(ArrayId);
    return schema;
}

qor::counted_ref<Comm::Array> Scene::parray;

void SceneLinkControl() {}

// The last number of a member is its label id: trigger has 532 and triggerMacros 2110, the ids
// registered with their texts below.
xtti::member_map const Scene::member_list =
    XTTI_MEMBERS(Scene, XTTI_MEMBER(kind, 189, 1868), XTTI_MEMBER(trigger, 406, 532), XTTI_MEMBER(timing, 346, 533),
                 XTTI_MEMBER(options, 853, 1491), XTTI_MEMBER(triggerMacros, 921, 2110),
                 XTTI_BASE(DirectoryItem, DirectoryItem::TypeCode, 534, L"DirectoryItem"));
xtti::member_map const SceneDirectory::member_list =
    XTTI_MEMBERS(SceneDirectory, XTTI_BASE(PublicDirectory, PublicDirectory::TypeCode, 535, L"PublicDirectory"));

} // namespace Lumadex

xtti::data_label_reg Scene_trigger_label_reg(532, L"Trigger");
xtti::data_label_reg Scene_triggerMacros_label_reg(2110, L"Macros");
// 481 and 482 repeat the TypeCode constants of the two classes. Change them together, or objects
// report a code other than the registered one.
XTTI_CLASS(Lumadex_Scene, Lumadex::Scene, 481, "Scene", Lumadex::Scene::member_list, lifecycle, class_compare,
           class_text);
XTTI_CLASS(Lumadex_SceneDirectory, Lumadex::SceneDirectory, 482, "SceneDirectory", Lumadex::SceneDirectory::member_list,
           heap);
