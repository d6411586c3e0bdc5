/*
 * Prepares the array of user kinds on a server and gives access to it afterwards. The schema's
 * initialisation first sets up the kind directory, then loads or makes the built-in kinds, sorts
 * the functions into them and commits what changed, and last refreshes the directory. Each step
 * relies on the one before, and a failing step ends the run. Preferences reach this code through a
 * hook and matter only for kinds that are newly made.
 */
#include "lightinglayer/lumadex/library/lumadex_user_kind_array.h"

#include "lightinglayer/lumadex/basics/lumadex_public_directory.h"
#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_kind_mask.h"
#include "lightinglayer/lumadex/library/lumadex_user_kind.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "system/comm/database/comm_array_iterator.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/server/comm_server.h"
#include "task/progress/NullProgress.h"

namespace Lumadex {

namespace {

constexpr unsigned int DirectoriesArray = 1;
constexpr unsigned int TimeKind = 5;
constexpr unsigned int ControlKind = 6;
// Functions sorted into the Time and Control kinds fill wheelsets of five.
constexpr std::size_t GroupedWheels = 5;

// Logs the text and returns false, so a caller can report and fail in one return statement. Behind
// `||` it runs only when the left side is false.
bool Refuse(char const* text)
{
    OS_LOG(UserKindLogContext(), Os::Log::Error, text);
    return false;
}

// Without the hook the result is a default KindPreferences, which has no user, so new kinds come
// out linked and with default wheelsets.
KindPreferences FindKindPreferences(Comm::Server& server)
{
    return UserKindArray::kindPreferences ? UserKindArray::kindPreferences(server) : KindPreferences();
}

// Decides in three steps: no account means linked, stored preferences answer by bit, and an
// account without preferences falls to the table. The shift binds tighter than the `&`: with data
// 0b10110, kind 1 gives 1 and is linked, while kind 3 gives 0 and is not.
bool DefaultLinked(unsigned int kind, KindPreferences const& from)
{
    if (!from.hasUser)
        return true;
    if (from.hasPreferences)
        return (from.linkedFunctions.data >> kind & 1u) != 0;
    // Intensity, Beam and Control are not linked.
    constexpr bool linked[UserKind::BuiltInCount] = {false, true, true, false, true, true, false};
    // The range test comes first, so the table is not read past its end; ids beyond it count as
    // linked.
    return kind >= UserKind::BuiltInCount || linked[kind];
}

// The function is one the Time or the Control kind groups.
bool Grouped(unsigned int kind, Function const& function)
{
    return (kind == TimeKind && function.subName == L"Time") ||
           (kind == ControlKind && function.familyName == L"Control");
}

// The stored wheel sets of the kind, and for Time and Control their
// functions in fives; empty when the preferences give the kind none.
WheelsetTemplates StoredWheelsets(unsigned int kind, KindPreferences const& from, Comm::ArrayRef const& functions)
{
    WheelsetTemplates wheelsets;
    // A kind past the end of the stored list is treated like missing preferences: the empty result
    // makes the caller take the default wheelsets.
    if (!from.hasPreferences || kind >= from.wheelsets.size())
        return wheelsets;
    wheelsets = from.wheelsets[kind];
    WheelsetTemplate pending;
    Comm::ConstIterator<Function> it(functions);
    Comm::ObjectIsType<Function> const ofType;
    while (it.next(ofType, throw_off)) {
        if (!Grouped(kind, *it))
            continue;
        pending.emplace_back(it.GetId());
        // The exchange hands over the full wheelset and leaves `pending` empty for the next one.
        // Twelve grouped functions give wheelsets of five, five and two, the last one added after
        // the loop.
        if (pending.size() == GroupedWheels)
            wheelsets.push_back(std::exchange(pending, {}));
    }
    if (!pending.empty())
        wheelsets.push_back(pending);
    return wheelsets;
}

// Returns a new object that the caller must take into a reference. Its function set is still
// empty, to be filled by the sorting in PlaceBuiltInKinds.
UserKind* MakeBuiltInKind(unsigned int kind, KindPreferences const& from, Comm::ArrayRef const& functions)
{
    // The directory number is one above the id, so kind 0 is filed as 1 and kind 6 as 7.
    auto* made = new UserKind(DirectoryItemInit{.whole = kind + 1, .zone = ShowItem::DefaultZone});
    made->SetName(Kind::Name(kind).c_str());
    WheelsetTemplates wheelsets = StoredWheelsets(kind, from, functions);
    made->m_wheelsetPrefs.m_wheelsetTemplates =
        wheelsets.empty() ? made->GetDefaultWheelsetsForKind(kind) : std::move(wheelsets);
    made->m_isLinked = DefaultLinked(kind, from);
    return made;
}

// The array of user kinds: its directory, the built-in kinds, the whole
// array in one file.
class UserKindSchema : public ClassArraySchema<UserKindArray, OneFileSchema> {
public:
    using ClassArraySchema::ClassArraySchema;

    bool Initialize(Comm::Server& server) const override;

private:
    // Object 15 of the directories, reaching the kinds through the server.
    bool CheckDirectory(Comm::Server& server) const;
    // The seven built-in kinds, each function in that of its lowest letter.
    bool PlaceBuiltInKinds(Comm::Server& server, Comm::Array& kinds, Comm::ArrayRef const& functions) const;
};

bool UserKindSchema::CheckDirectory(Comm::Server& server) const
{
    Comm::ArrayRef const directories = server.GetArray(DirectoriesArray);
    if (!directories)
        return Refuse("Directory array not found");
    switch (SetUpPublicDirectory(*directories, UserKindDirectory::ObjectId, server,
                                 [] { return static_cast<PublicDirectory*>(new UserKindDirectory); })) {
    case DirectorySetUp::Ready:
        return true;
    case DirectorySetUp::AddFailed:
        return Refuse("User kind directory add failed");
    case DirectorySetUp::NotADirectory:
    case DirectorySetUp::UpdateFailed:
        // Both remaining failures leave the switch and share the refusal below.
        break;
    }
    return Refuse("User kind directory update failed");
}

bool UserKindSchema::PlaceBuiltInKinds(Comm::Server& server, Comm::Array& kinds, Comm::ArrayRef const& functions) const
{
    Comm::ObjectMap stored;
    // Indexing creates an empty entry for each id, and these entries tell GetObjects which objects
    // to fetch.
    for (unsigned int kind = 0; kind < UserKind::BuiltInCount; ++kind)
        stored[kind];
    kinds.GetObjects(stored, throw_off);
    KindPreferences const from = FindKindPreferences(server);
    // Changed copies, never the array's shared objects.
    std::vector<Comm::ObjectRef<UserKind>> builtIn;
    std::vector<bool> isNew;
    // From here on the position in `builtIn` and `isNew` stands for the kind's id, so the map has
    // to run through ids 0 to 6 in ascending order.
    for (auto const& [id, ref] : stored) {
        auto const* existing = dynamic_cast<UserKind const*>(ref.GetObject());
        // A clone keeps the stored object's sequence, which its update must name.
        builtIn.emplace_back(existing ? existing->Clone() : MakeBuiltInKind(id, from, functions));
        isNew.push_back(!existing);
    }
    // Taken before the sorting below, because the later comparison with these sets decides which
    // stored kinds need an update.
    std::vector<FuncIdSet> const before = [&] {
        std::vector<FuncIdSet> sets;
        for (Comm::ObjectRef<UserKind> const& kind : builtIn)
            sets.push_back(kind.get()->m_funcIds);
        return sets;
    }();
    Comm::ConstIterator<Function> it(functions);
    Comm::ObjectIsType<Function> const ofType;
    while (it.next(ofType, throw_off)) {
        unsigned int const home = toUserKindId(it->kind).id;
        // The function enters its home kind and leaves the others. One whose home is 2 is inserted
        // into kind 2 and erased from the other six, so a changed kind letter moves it.
        for (unsigned int kind = 0; kind < builtIn.size(); ++kind) {
            if (kind == home)
                builtIn[kind]->m_funcIds.insert(it.GetId());
            else
                builtIn[kind]->m_funcIds.erase(it.GetId());
        }
    }
    Comm::EditSession session(server);
    bool storedAll = true;
    for (unsigned int kind = 0; kind < builtIn.size(); ++kind) {
        Comm::ObjectRef<Comm::Object> const object(builtIn[kind].GetObject());
        if (isNew[kind]) {
            Comm::object_reference at;
            at.id = kind;
            // The call stands left of `&&`, so it runs even after an earlier kind has failed.
            storedAll = session.AddObject(UserKind::ArrayId, at, object, throw_off) && storedAll;
        } else if (builtIn[kind].get()->m_funcIds != before[kind]) {
            storedAll = session.UpdateObject(UserKind::ArrayId, kind, object, throw_off) && storedAll;
        }
    }
    // When no kind is new and no set has changed, there is nothing to commit and the step is
    // skipped.
    if (session.HasOutstandingEdits())
        storedAll = session.Commit(throw_off, Task::NullProgress) && storedAll;
    return storedAll || Refuse("Built-in user kinds not stored");
}

bool UserKindSchema::Initialize(Comm::Server& server) const
{
    Comm::ArrayRef const kinds = server.GetArray(UserKind::ArrayId);
    if (!kinds)
        return Refuse("User kind array not found");
    if (!CheckDirectory(server))
        return false;
    Comm::ArrayRef const functions = server.GetArray(Function::ArrayId);
    if (!functions)
        return Refuse("Function array not found");
    if (!PlaceBuiltInKinds(server, *kinds, functions))
        return false;
    Comm::ArrayRef const directories = server.GetArray(DirectoriesArray);
    if (!directories)
        return Refuse("Directory array not found");
    // Without a directory to refresh the method fails, with no log line of its own here.
    if (!Comm::ConstObjectRef<PublicDirectory>(directories->GetObject(UserKindDirectory::ObjectId, throw_off)))
        return false;
    // Opened after the built-in kinds were committed, so the refresh starts from an array that
    // already holds them.
    Comm::EditSession session(server);
    Directory::refresh(&session, DirectoryId(DirectoriesArray, UserKindDirectory::ObjectId));
    return true;
}

} // namespace

KindPreferences (*UserKindArray::kindPreferences)(Comm::Server& server) = nullptr;

Comm::SchemaRef UserKindArray::GetSchema()
{
    static Comm::SchemaRef const schema = MakeShowSchema<UserKindSchema>(UserKind::ArrayId);
    return schema;
}

qor::counted_ref<UserKindArray> UserKindArray::Get()
{
    // The reference returned by GetArray lives until the end of this expression, so the array
    // stays held until the new reference counts it. The cast gives null for another class.
    return qor::counted_ref<UserKindArray>(
        dynamic_cast<UserKindArray*>(Database::Get()->GetArray(UserKind::ArrayId).get()));
}

Comm::ObjectMap UserKindArray::GetUserKinds(qor::gstring const& name) const
{
    // The array's own entries, taken under its lock, with their flags.
    Comm::ObjectMap all;
    GetCache(all);
    Comm::ObjectMap named;
    for (auto const& [id, ref] : all) {
        auto const* kind = dynamic_cast<UserKind const*>(ref.GetObject());
        // Entries of another class are passed over. Several kinds may share a name, which is why a
        // map comes back, keyed by the kinds' ids.
        if (kind && kind->GetName() == name)
            named[id] = ref;
    }
    return named;
}

} // namespace Lumadex
