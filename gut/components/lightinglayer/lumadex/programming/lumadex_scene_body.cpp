#include "lightinglayer/lumadex/programming/lumadex_scene_body.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "lightinglayer/lumadex/programming/lumadex_scene.h"
#include "lightinglayer/lumadex/programming/lumadex_scene_plot_ref_index.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/server/comm_server.h"
#include "system/os/osfeedback.h"
#include "system/xtti/archive.h"
#include "task/progress/NullProgress.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace Lumadex {

namespace {

// Archives up to this version kept no kind in their scenes.
constexpr std::int32_t lastKindlessVersion = 6;

// A kind a body read from an old archive noted for its scene.
struct NotedKind {
    void const* database;
    unsigned int scene;
    Kind kind;
};

// Bodies are read on whichever thread loads them; their scenes are set
// later, in one edit session, so that a read never writes another array.
class NotedKinds {
public:
    void Note(NotedKind const& noted)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_noted.push_back(noted);
    }

    std::vector<NotedKind> Take(void const* database)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<NotedKind> taken;
        std::erase_if(m_noted, [&](NotedKind const& noted) {
            if (noted.database != database)
                return false;
            taken.push_back(noted);
            return true;
        });
        return taken;
    }

private:
    std::mutex m_mutex;
    std::vector<NotedKind> m_noted;
};

NotedKinds& Noted()
{
    static NotedKinds noted;
    return noted;
}

// Reads every body, then gives the scenes of old bodies their kinds. A body
// whose scene is gone is passed over, so that one orphan costs the show
// nothing else.
class SceneBodySchema : public Comm::Schema {
public:
    using Comm::Schema::Schema;

    bool postInit(Comm::Server& server) const override
    {
        if (Comm::ArrayRef const bodies = server.GetArray(SceneBody::ArrayId)) {
            Comm::ObjectMap all;
            bodies->GetObjects(all, throw_off);
        }
        std::vector<NotedKind> const noted = Noted().Take(static_cast<Comm::Database const*>(&server));
        if (noted.empty())
            return true;
        Comm::EditControl session(server);
        for (NotedKind const& entry : noted) {
            Comm::ObjectRef<Scene> scene(session.GetObject(Scene::ArrayId, entry.scene, throw_off).GetObject());
            if (!scene) {
                OS_LOG(SceneBodyLogContext(), Os::Log::Warning,
                       "The body of scene " << entry.scene << " has no scene: its kind is not set");
                continue;
            }
            scene.clone();
            scene->kind = entry.kind;
            session.UpdateObject(Scene::ArrayId, entry.scene, Comm::ObjectRef<Comm::Object>(scene.get()), throw_off);
        }
        return session.Commit(throw_off, Task::NullProgress);
    }

    // What bodies read later noted goes with the show.
    bool Finalize(Comm::Server& server) const override
    {
        Noted().Take(static_cast<Comm::Database const*>(&server));
        return true;
    }
};

} // namespace

void SceneBody::save(qor::ostream& s) const
{
    xtti::save_class(s, this, xtti::TypeReg(TypeCode));
}

void SceneBody::load(qor::istream& s)
{
    xtti::load_class(s, this, xtti::TypeReg(TypeCode));
    if (!s.igood() || s.m_version < 0 || s.m_version > lastKindlessVersion)
        return;
    // Only a body read for a show has a scene to note the kind for.
    void const* const database = s.ReadContext(0);
    if (!database)
        return;
    auto const archiveId = static_cast<unsigned int>(reinterpret_cast<std::uintptr_t>(s.ReadContext(1)));
    Noted().Note({database, _ToObjectId(database, Scene::ArrayId, archiveId), look.GenerateKind(false)});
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

XTTI_CLASS(SceneBody, Lumadex::SceneBody, 480, "SceneBody", Lumadex::SceneBody::member_list, heap, user_save,
           user_load);
