/*
 * Stores the look of a scene and keeps two things in step with it: the plot reference index,
 * through the add, update and remove hooks, and the kind of the scene, when the body comes from an
 * old archive. For the latter, load only notes the kind, postInit writes the notes to the scenes
 * once the bodies are read, and Finalize drops the notes of that server.
 */
#include "lightinglayer/lumadex/programming/lumadex_scene_body.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "lightinglayer/lumadex/programming/lumadex_load_notes.h"
#include "lightinglayer/lumadex/programming/lumadex_plot_ref_hooks.h"
#include "lightinglayer/lumadex/programming/lumadex_scene.h"
#include "lightinglayer/lumadex/programming/lumadex_scene_plot_ref_index.h"
#include "system/os/osfeedback.h"
#include "system/xtti/archive.h"

#include <cstdint>

namespace Lumadex {

namespace {

// A kind a body read from an old archive noted for its scene.
struct NotedKind {
    // The id of the body and of its scene alike, as both share one number.
    unsigned int scene;
    Kind kind;
};

// One store for the whole process; load files each note under its database, so that shows do not
// mix.
LoadNotes<NotedKind>& Noted()
{
    static LoadNotes<NotedKind> noted;
    return noted;
}

// Reads every body, then gives the scenes of old bodies their kinds. A body
// whose scene is gone is passed over.
class SceneBodySchema : public Comm::Schema {
public:
    using Comm::Schema::Schema;

    // The kinds are set here because load has only a stream at hand, while changing a scene takes
    // an edit session.
    bool postInit(Comm::Server& server) const override
    {
        return Noted().ApplyAfterReading(
            server, SceneBody::ArrayId, [](Comm::EditSession& session, NotedKind const& entry) {
                Comm::ObjectRef<Scene> scene(session.GetObject(Scene::ArrayId, entry.scene, throw_off).GetObject());
                if (!scene) {
                    OS_LOG(SceneBodyLogContext(), Os::Log::Warning,
                           "The body of scene " << entry.scene << " has no scene: its kind is not set");
                    return;
                }
                // The kind is written to the clone, not to the object the session handed out;
                // UpdateObject then puts the clone under the same id.
                scene.clone();
                scene->kind = entry.kind;
                session.UpdateObject(Scene::ArrayId, entry.scene, Comm::ObjectRef<Comm::Object>(scene.get()),
                                     throw_off);
            });
    }

    // The store outlives the server, so its notes have to be dropped explicitly.
    bool Finalize(Comm::Server& server) const override
    {
        Noted().Forget(server);
        return true;
    }
};

} // namespace

void SceneBody::save(qor::ostream& s) const
{
    xtti::save_class(s, this, xtti::TypeReg(TypeCode));
}

// The kind is generated from the look, so load_class has to come first. KindlessArchiveItem fills
// in the scene id and answers null when there is nothing to note.
void SceneBody::load(qor::istream& s)
{
    xtti::load_class(s, this, xtti::TypeReg(TypeCode));
    // Only a body read for a show has a scene to note the kind for.
    unsigned int scene = 0;
    if (void const* const database = KindlessArchiveItem(s, Scene::ArrayId, scene))
        Noted().Add(database, {scene, look.GenerateKind(false)});
}

// The body's id serves as the scene id in the index. Adding and updating both reindex from the
// whole look.
void SceneBody::OnAdd(Comm::EditSession& session, unsigned int id) const
{
    PlotRefHooks<ScenePlotRefIndex>::Reindex(session, id, look, "OnAdd");
}

void SceneBody::OnUpdate(Comm::EditSession& session, unsigned int id) const
{
    PlotRefHooks<ScenePlotRefIndex>::Reindex(session, id, look, "OnUpdate");
}

// Needs no look: the id is enough to take the scene out of the index.
void SceneBody::OnRemove(Comm::EditSession& session, unsigned int id) const
{
    PlotRefHooks<ScenePlotRefIndex>::Remove(session, id);
}

Comm::SchemaRef SceneBody::GetSchema()
{
    static Comm::SchemaRef const schema = MakeShowSchema<SceneBodySchema>(ArrayId);
    return schema;
}

qor::counted_ref<Comm::Array> SceneBody::parray;

xtti::member_map const SceneBody::member_list =
    XTTI_MEMBERS(SceneBody, XTTI_BASE(LookBody, LookBody::TypeCode, 933, L"LookBody"));

} // namespace Lumadex

void SceneBody_save(qor::ostream& s, void const* p, xtti::type_reg const&)
{
    static_cast<Lumadex::SceneBody const*>(p)->save(s);
}

void SceneBody_load(qor::istream& s, void* p, xtti::type_reg const&)
{
    static_cast<Lumadex::SceneBody*>(p)->load(s);
}

// user_save and user_load lead to the two functions above, and so to SceneBody::load. Reading by
// the member list alone would note no kind.
XTTI_CLASS(SceneBody, Lumadex::SceneBody, 480, "SceneBody", Lumadex::SceneBody::member_list, heap, user_save,
           user_load);
