#include "lightinglayer/lumadex/library/lumadex_library.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "lightinglayer/lumadex/network/lumadex_preferences.h"
#include "lightinglayer/lumadex/network/lumadex_preferences_body.h"
#include "system/application/gutapplication.h"
#include "system/comm/database/comm_array_iterator.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/server/comm_server.h"
#include "system/messaging/message_types.h"
#include "system/xtti/xtti.h"
#include "task/progress/NullProgress.h"

#include <vector>

namespace Lumadex {

namespace {

// The show's accounts are of this class, which lives above the preferences.
constexpr xtti::type_code ShowUserTypeCode = 336;

// An object of a registered class or of one derived from it.
class ObjectOfClass : public Comm::FindCondition {
public:
    explicit ObjectOfClass(xtti::type_code code) : m_code(code) {}

    bool Match(Comm::pointer_base const& ref) const override
    {
        Comm::Object const* const object = ref.GetObject();
        return object && xtti::get_thunk(object->GetTypeCode_private(), m_code, throw_off) != 0xFFFFFFFF;
    }

private:
    xtti::type_code m_code;
};

bool Refuse(char const* message)
{
    OS_LOG(PreferencesLogContext(), Os::Log::Error, message);
    return false;
}

// Calls visit(id) for each show user of the server, in the array's order.
template <class Visit>
void ForEachShowUser(Comm::ArrayRef const& users, Visit visit)
{
    Comm::ConstIterator<Comm::Object> user(users);
    ObjectOfClass const ofClass(ShowUserTypeCode);
    while (user.next(ofClass, throw_off))
        visit(user.GetId());
}

// Replaces whatever the array holds under the id by the object.
void Replace(Comm::Array& array, unsigned int id, Comm::Object* object)
{
    Comm::ObjectRef<Comm::Object> const ref(object);
    array.RemoveObject(id, throw_off);
    Comm::object_reference at;
    at.id = id;
    array.AddObject(at, ref, throw_off);
}

// Gives each id a new object from `make`: in one commit where the array
// holds nothing under it, so that a start with many users waits for the
// store once; what it holds of another class is replaced on its own.
template <class Make>
void GiveEach(Comm::Server& server, unsigned int arrayId, Comm::Array& array, std::vector<unsigned int> const& ids,
              Make make)
{
    Comm::EditSession session(server);
    for (unsigned int id : ids) {
        if (array.GetObject(id, throw_off)) {
            Replace(array, id, make());
            continue;
        }
        Comm::object_reference at;
        at.id = id;
        session.AddObject(arrayId, at, Comm::ObjectRef<Comm::Object>(make()), throw_off);
    }
    // The defaults are made again at the next start.
    if (session.HasOutstandingEdits() && !session.Commit(throw_off, Task::NullProgress))
        OS_LOG(PreferencesLogContext(), Os::Log::Error, "The default preferences could not be committed");
}

bool IsLibraryGenerator()
{
    GutApplication const* const application = GutApplication::Get();
    return application && application->GetId() == LibraryGenerator;
}

// Every show user gets a copy of the default preferences where it has none.
class PrefsSchema : public Comm::Schema {
public:
    using Comm::Schema::Schema;

    bool Initialize(Comm::Server& server) const override
    {
        Comm::ArrayRef const preferences = server.GetArray(Preferences::ArrayId);
        if (!preferences)
            return Refuse("Preferences array not found");
        Comm::ArrayRef const library = server.GetArray(Library::ArrayId);
        if (!library)
            return Refuse("Library array not found");
        Comm::ConstObjectRef<Preferences> stored(preferences->GetObject(0, throw_off));
        if (!stored)
            stored = Comm::ConstObjectRef<Preferences>(library->GetObject(Library::DefaultPreferencesId, throw_off));
        if (!stored)
            return Refuse("Default preferences object not found");
        Preferences const working(*stored);
        if (IsLibraryGenerator())
            return true;
        Comm::ArrayRef const users = server.GetArray(SHOWUSER_ID_SPACE);
        if (!users)
            return Refuse("Show user array not found");
        std::vector<unsigned int> missing;
        ForEachShowUser(users, [&](unsigned int id) {
            if (!Comm::ConstObjectRef<Preferences>(preferences->GetObject(id, throw_off)))
                missing.push_back(id);
        });
        GiveEach(server, Preferences::ArrayId, *preferences, missing, [&] { return new Preferences(working); });
        return true;
    }
};

// Every show user gets a copy of the default body where it has none, body
// 0 is made where it is missing, and every layout grows to its capacity.
class PrefsBodySchema : public Comm::Schema {
public:
    using Comm::Schema::Schema;

    bool Initialize(Comm::Server& server) const override
    {
        Comm::ArrayRef const bodies = server.GetArray(PreferencesBody::ArrayId);
        if (!bodies)
            return Refuse("Preferences body array not found");
        Comm::ArrayRef const users = server.GetArray(SHOWUSER_ID_SPACE);
        if (!users)
            return Refuse("Show user array not found");
        PreferencesBody working;
        if (Comm::ConstObjectRef<PreferencesBody> const stored{bodies->GetObject(0, throw_off)})
            working.AssignFull(*stored);
        std::vector<unsigned int> missing;
        ForEachShowUser(users, [&](unsigned int id) {
            if (!Comm::ConstObjectRef<PreferencesBody>(bodies->GetObject(id, throw_off)))
                missing.push_back(id);
        });
        GiveEach(server, PreferencesBody::ArrayId, *bodies, missing, [&] { return new PreferencesBody(working); });
        if (!bodies->GetObject(0, throw_off)) {
            bodies->RemoveObject(0, throw_off);
            bodies->UpdateObject(0, Comm::ObjectRef<Comm::Object>(new PreferencesBody), throw_off);
        }
        Comm::ConstIterator<Comm::Object> body(bodies);
        Comm::ObjectNotEmpty const present;
        while (body.next(present, throw_off)) {
            Comm::ConstObjectRef<PreferencesBody> const held(bodies->GetObject(body.GetId(), throw_off));
            if (!held ||
                (held->staticWindowData.size() == N_WINDOWS && held->staticToolbarData.size() == NUM_TOOLBARIDS &&
                 held->staticPlaybackBarData.size() == MAX_NUM_SURFACES))
                continue;
            // A clone keeps the stored object's sequence, which its update must name.
            Comm::ObjectRef<PreferencesBody> grown(static_cast<PreferencesBody*>(held->Clone()));
            grown->GrowLayouts();
            bodies->UpdateObject(body.GetId(), Comm::ObjectRef<Comm::Object>(grown.GetObject()), throw_off);
        }
        return true;
    }
};

} // namespace

Comm::SchemaRef Preferences::GetSchema()
{
    static Comm::SchemaRef const schema = MakeShowSchema<PrefsSchema>(ArrayId);
    return schema;
}

Comm::SchemaRef PreferencesBody::GetSchema()
{
    static Comm::SchemaRef const schema = MakeShowSchema<PrefsBodySchema>(ArrayId);
    return schema;
}

} // namespace Lumadex
