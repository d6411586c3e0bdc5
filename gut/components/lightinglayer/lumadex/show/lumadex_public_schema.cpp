/*
 * Fills array 0 with the objects it lacks when the server starts its schemas, and gives freshly
 * made shared preferences their first content. Initialize goes through a table of ids and
 * factories and notes in m_sharedPrefsCreated whether it made the shared preferences; postInit
 * acts on that flag alone, so it must run after Initialize on the same schema object. The check of
 * the highlight palette stands apart: it works on the process's database and commits an edit of
 * its own.
 */
#include "lightinglayer/lumadex/show/lumadex_public_schema.h"

#include "lightinglayer/lumadex/abstract/colourspaces.h"
#include "lightinglayer/lumadex/library/lumadex_dmx_map.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "lightinglayer/lumadex/network/lumadex_chat_history.h"
#include "lightinglayer/lumadex/network/lumadex_preferences.h"
#include "lightinglayer/lumadex/network/lumadex_shared_preferences.h"
#include "lightinglayer/lumadex/programming/lumadex_clock_trigger_record.h"
#include "lightinglayer/lumadex/programming/lumadex_palette_body.h"
#include "lightinglayer/lumadex/show/lumadex_asset_hierarchy.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/qorlib/exception.h"
#include "task/progress/NullProgress.h"

namespace Lumadex {

namespace {

// The preferences of the old default user.
constexpr unsigned int default_user = 0;

// One row of the table. The id is both what Initialize looks for and the place the new object is
// stored under, so changing it in a row makes a second object beside the one an existing show
// already holds.
struct PublicObject {
    unsigned int id;
    // Called once the id is found absent, so an object that exists costs no allocation.
    Comm::Object* (*make)();
    char const* failure;
    // What a new one needs beyond itself.
    void (*complete)(Comm::Server&) = nullptr;
};

// In the order they are made.
PublicObject const public_objects[] = {
    {0, []() -> Comm::Object* { return new DmxMap; }, "DMX map add failure"},
    {1, []() -> Comm::Object* { return new WhitePointChoice; }, "White point choice add failure"},
    {2, []() -> Comm::Object* { return new ClockTriggerRecord; }, "Clock trigger records add failure"},
    {5, []() -> Comm::Object* { return new AssetHierarchy; }, "Asset hierarchy add failure",
     &AssetHierarchy::initializeFolders},
    {3, []() -> Comm::Object* { return new SharedPreferences; }, "Shared Stage Preferences records add failure"},
    {4, []() -> Comm::Object* { return new ChatHistory; }, "Chat history add failure"},
};

} // namespace

// The context is built on the first call, not at program start, so its parent from
// LumadexLogContext() can be asked for at that moment, whatever the order of static objects.
Os::Log::Context const& PublicLogContext()
{
    static Os::Log::Context const context("Public", *LumadexLogContext(), Os::Log::All);
    return context;
}

bool LumadexSchema::Initialize(Comm::Server& server) const
{
    Os::Log::Context const& log = PublicLogContext();
    // Of this start alone: the flag of an earlier open says nothing of this one.
    m_sharedPrefsCreated = false;
    Comm::ArrayRef const array = server.GetArray(ArrayId);
    if (!array) {
        OS_LOG(log, Os::Log::Critical, "Public array not found");
        return false;
    }
    // The order is that of the rows, not of the ids: a show that holds 0, 1 and 2 gets 5 first,
    // then 3, then 4.
    for (PublicObject const& row : public_objects) {
        // An object already there is left untouched whatever its content, and its completion step
        // is not run again.
        if (array->GetObject(row.id, throw_off))
            continue;
        if (row.id == SharedPreferences::ObjectId)
            m_sharedPrefsCreated = true;
        Comm::object_reference added;
        added.id = row.id;
        // The first failure ends the start with the row's own text in the log; the rows after it
        // are not tried.
        if (!array->AddObject(added, Comm::ObjectRef<Comm::Object>(row.make()), throw_off)) {
            OS_LOG(log, Os::Log::Critical, row.failure);
            return false;
        }
        // Runs after the add has succeeded, with the whole server at hand; the asset hierarchy's
        // row is the one that sets it.
        if (row.complete)
            row.complete(server);
    }
    return true;
}

bool LumadexSchema::postInit(Comm::Server& server) const
{
    // Shared preferences that were there before this start hold the show's own settings, and
    // populating them again would overwrite these.
    if (!m_sharedPrefsCreated)
        return true;
    Comm::ArrayRef const array = server.GetArray(ArrayId);
    if (!array)
        return false;
    Comm::ObjectRef<SharedPreferences> shared(array->GetObject(SharedPreferences::ObjectId, throw_off).GetObject());
    if (!shared)
        return false;
    Comm::ArrayRef const preferences = server.GetArray(Preferences::ArrayId);
    Comm::ConstObjectRef<Preferences> const user(
        preferences ? preferences->GetObject(default_user, throw_off).GetObject() : nullptr);
    // A show without the old default user is no error: the shared preferences keep the values they
    // were constructed with.
    if (!user)
        return true;
    shared->populate(*user);
    if (array->UpdateObject(SharedPreferences::ObjectId, Comm::ObjectRef<Comm::Object>(shared.get()), throw_off))
        OS_LOG(PublicLogContext(), Os::Log::Information, "shared preferences pulled from old default user");
    return true;
}

void PerformServerShowCheck()
{
    Comm::Database* const database = Database::Get();
    // Without a database this is an empty reference, so one test below covers both a missing
    // database and a missing array.
    Comm::ArrayRef const bodies = database ? database->GetArray(PaletteBody::ArrayId) : Comm::ArrayRef();
    if (!bodies)
        return;
    Comm::ConstObjectRef<PaletteBody> const highlight(bodies->GetObject(EditPrefs::HighlightPaletteId, throw_off));
    // A look with content ends the check here, before an edit is opened.
    if (!highlight || !highlight->look.progPack.empty())
        return;
    try {
        // The control is opened before the recalculation and committed after it; the recalculation
        // takes no session as an argument, so this order is what brings its changes into the
        // commit.
        Comm::EditControl control(*database);
        EditPrefs::RecalculateHighlightPalette();
        // A failure throws; what a commit answers besides is true.
        static_cast<void>(control.Commit(throw_on, Task::NullProgress));
    } catch (qor::exception const&) {
        // The look stays empty, and the next check tries again.
    }
}

Comm::SchemaRef GetSchema()
{
    // Built once and then handed out again, so that each caller refers to the same schema object,
    // which matters because that object carries the flag between Initialize and postInit.
    static Comm::SchemaRef const schema = MakeShowSchema<LumadexSchema>(LumadexSchema::ArrayId);
    return schema;
}

} // namespace Lumadex
