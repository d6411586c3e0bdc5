/*
 * Keeps the table that maps manufacturer ids to names, and seeds the library array with its fixed
 * objects. The static methods that take a database fetch the table through Get, which prefers the
 * selected edit session, and then call the member of the same name. Additions also need that
 * session, since it records the changed table. Ids have meaning only within one table, so
 * Translate carries a manufacturer between databases by name. Entries are only ever appended here,
 * which keeps ids already given out valid.
 */
#include "lightinglayer/lumadex/library/lumadex_library.h"

#include "lightinglayer/lumadex/library/lumadex_copy_report.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_language.h"
#include "lightinglayer/lumadex/misc/lumadex_object_ref.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "system/comm/database/comm_database.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/server/comm_server.h"
#include "system/xtti/containers.h"

#include <QObject>

#include <cwctype>
#include <span>

namespace Lumadex {

namespace {

// The letter in lower case, as towlower gives it; ASCII without the call.
wint_t Lower(wchar_t c)
{
    // Characters below 0x80 are handled here without regard to the locale; the rest depend on the
    // one towlower uses.
    if (c < 0x80)
        return c >= L'A' && c <= L'Z' ? c + (L'a' - L'A') : c;
    return std::towlower(c);
}

// Equal ignoring letter case, as wcscasecmp compares: texts of other lengths
// never are, and the first differing letter ends the comparison.
bool SameIgnoringCase(qor::gstring const& a, qor::gstring const& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

// Made on first use and kept for the life of the process, so GetName can return a reference to it.
qor::gstring const& UserCreated()
{
    static qor::gstring const name(L"User Created");
    return name;
}

// The library objects array, whose three objects a new show receives.
class LibrarySchema : public Comm::Schema {
public:
    LibrarySchema() : Comm::Schema(Library::ArrayId, L"library_objects")
    {
        SetArchiveSize(Comm::Schema::DefaultArchiveSize);
        SetNoIdMapper();
    }

    bool Initialize(Comm::Server& server) const override
    {
        Comm::ArrayRef const array = server.GetArray(Library::ArrayId);
        if (!array) {
            OS_LOG(LibraryLogContext(), Os::Log::Error, "Library array not found");
            return false;
        }
        // The chain stops at the first failure, leaving later objects unadded. An unfilled hook
        // counts as success, so a program without those classes can still initialise the array.
        return AddMissing(
                   *array, Library::ManufacturersId, [] { return new ManufacturerInfo; },
                   "Manufacturer info object add failed") &&
               (!Library::makeDefaultPage || AddMissing(*array, Library::DefaultPageId, Library::makeDefaultPage,
                                                        "Default page object add failed")) &&
               (!Library::makeDefaultPreferences ||
                AddMissing(*array, Library::DefaultPreferencesId, Library::makeDefaultPreferences,
                           "Default preferences object add failed"));
    }

private:
    template <class Make>
    static bool AddMissing(Comm::Array& array, unsigned int id, Make make, char const* failed)
    {
        // An object already present is left as it is, so initialising again does not reset a
        // stored table, page or preferences.
        if (array.GetObject(id, throw_off))
            return true;
        // A removal left half done would keep the id taken.
        array.RemoveObject(id, throw_off);
        // The id is set explicitly because the other code finds these objects by their constants,
        // not by an id the array would pick.
        Comm::object_reference at;
        at.id = id;
        // The maker runs only here, once the object is known to be missing.
        if (array.AddObject(at, Comm::ObjectRef<Comm::Object>(make()), throw_off))
            return true;
        OS_LOG(LibraryLogContext(), Os::Log::Error, failed);
        return false;
    }
};

} // namespace

Os::Log::Context const& LibraryLogContext()
{
    static Os::Log::Context const context("Library", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

qor::gstring const PixelMapLayerManufacturer(L"Zub");
qor::gstring const PixelMapLayerProduct(L"PixelMap Layer");

// UserId is tested before the table, so 100 has its name even while the table holds fewer than 101
// entries. The result can refer to an entry of the table, so it must not be kept beyond the
// table's life.
qor::gstring const& ManufacturerInfo::GetName(unsigned int id) const
{
    // Static because the method returns a reference, which has to outlive the call.
    static qor::gstring const none;
    if (id == UserId)
        return UserCreated();
    return id < manufacturers.size() ? manufacturers[id] : none;
}

// The fixed name is compared exactly and first, so it gives 100 whether or not the table reaches
// that far. In other letter case it goes through the search like any name, where the lowest
// matching id wins.
unsigned int ManufacturerInfo::GetId(qor::gstring const& name) const
{
    if (name == UserCreated())
        return UserId;
    for (unsigned int id = 0; id < manufacturers.size(); ++id)
        if (SameIgnoringCase(manufacturers[id], name))
            return id;
    return InvalidId;
}

bool ManufacturerInfo::Append(qor::gstring const& name)
{
    // The id the name will get. With 5 entries it is 5; with exactly 100 it is 101, since entry
    // 100 is reserved.
    unsigned int const next = manufacturers.size() == UserId ? UserId + 1 : manufacturers.size();
    // Checked before anything is pushed, so a refusal leaves the table unchanged. The last name
    // accepted gets id 0xFFFE.
    if (next > MaxId) {
        OS_LOG(LibraryLogContext(), Os::Log::Error, "Manufacturer table full: no id for " << name.c_str());
        return false;
    }
    // Fills the reserved place first, so that the position of the name equals the id computed
    // above.
    if (manufacturers.size() == UserId)
        manufacturers.push_back(UserCreated());
    manufacturers.push_back(name);
    return true;
}

unsigned int ManufacturerInfo::AddName(qor::gstring const& name)
{
    unsigned int const id = GetId(name);
    if (id != InvalidId)
        return id;
    // Append puts the name last even when it adds the reserved entry before it: from 100 entries
    // the size becomes 102 and the id is 101.
    return Append(name) ? manufacturers.size() - 1 : InvalidId;
}

// Names that differ only in letter case become separate entries, although GetId then answers with
// the first of them for either spelling.
void ManufacturerInfo::Merge(ManufacturerInfo const& other)
{
    for (qor::gstring const& name : other.manufacturers) {
        bool const present = std::find(manufacturers.begin(), manufacturers.end(), name) != manufacturers.end();
        // Once one name is refused the table is full, and further missing names would be refused
        // too.
        if (!present && !Append(name))
            return;
    }
}

// With a session selected, its view includes names added but not yet in the array, so repeated
// additions find them.
Comm::ObjectRef<ManufacturerInfo> ManufacturerInfo::Get(Comm::Database const& database)
{
    Comm::ObjectRef<ManufacturerInfo> info;
    if (Comm::EditSession* session = Comm::EditSession::GetSelected(database)) {
        info = As<ManufacturerInfo>(session->GetObject(Library::ArrayId, Library::ManufacturersId, throw_off));
    } else {
        Comm::ArrayRef const array = database.GetArray(Library::ArrayId);
        if (!array) {
            OS_LOG(LibraryLogContext(), Os::Log::Error, "Library array not found");
            return {};
        }
        info = As<ManufacturerInfo>(array->GetObject(Library::ManufacturersId, throw_off));
    }
    if (!info)
        OS_LOG(LibraryLogContext(), Os::Log::Error, "Manufacturer info object not found");
    return info;
}

// Returns a copy, because the reference to the table is released when the method ends.
qor::gstring ManufacturerInfo::GetName(Comm::Database& database, unsigned int id)
{
    Comm::ObjectRef<ManufacturerInfo> const info = Get(database);
    return info ? info.get()->GetName(id) : qor::gstring();
}

// InvalidId can mean either that the table is missing or that the name is not in it.
unsigned int ManufacturerInfo::GetId(Comm::Database& database, qor::gstring const& name)
{
    Comm::ObjectRef<ManufacturerInfo> const info = Get(database);
    return info ? info.get()->GetId(name) : InvalidId;
}

unsigned int ManufacturerInfo::AddName(Comm::Database& database, qor::gstring const& name)
{
    Comm::ObjectRef<ManufacturerInfo> info = Get(database);
    if (!info)
        return InvalidId;
    // Checked before the name is added: without a session, Get has returned the array's own
    // object, which must not be changed outside one.
    Comm::EditSession* const session = Comm::EditSession::GetSelected(database);
    if (!session) {
        OS_LOG(LibraryLogContext(), Os::Log::Error, "No edit session selected");
        return InvalidId;
    }
    unsigned int const id = info->AddName(name);
    if (id == InvalidId)
        return InvalidId;
    bool const updated = session->UpdateObject(Library::ArrayId, Library::ManufacturersId,
                                               Comm::ObjectRef<Comm::Object>(info.GetObject()), throw_off);
    return updated ? id : InvalidId;
}

unsigned int ManufacturerInfo::Translate(unsigned int id, Comm::Database& source, Comm::Database& target,
                                         Task::Progress& progress, Os::Log::Context const& log)
{
    Comm::ObjectRef<ManufacturerInfo> const manufacturers = Get(source);
    if (!manufacturers) {
        ReportCopyFailure(
            progress, log,
            QObject::tr("Manufacturer info object not found in source database %1").arg(DatabaseName(source)));
        return InvalidId;
    }
    // The target needs a selected edit session even if it already holds the name. If the source
    // calls id 7 "Acme" and the target has "ACME" as entry 3, the result is 3; id 100 stays 100.
    unsigned int const translated = AddName(target, manufacturers.get()->GetName(id));
    if (translated == InvalidId)
        ReportCopyFailure(progress, log,
                          QObject::tr("Manufacturer name not added to target database %1").arg(DatabaseName(target)));
    return translated;
}

void LibraryLinkControl() {}

xtti::member_map const ManufacturerInfo::member_list = XTTI_MEMBERS(
    ManufacturerInfo, XTTI_MEMBER(manufacturers, 269, 562), XTTI_BASE(ShowItem, ShowItem::TypeCode, 231, L"ShowItem"));

} // namespace Lumadex

Comm::SchemaRef Library::GetSchema()
{
    static Comm::SchemaRef const schema(new Lumadex::LibrarySchema);
    return schema;
}

qor::counted_ref<Comm::Array> Library::parray;
// Initialised with constants, so a static initialiser elsewhere can fill these hooks without being
// overwritten later. Initialize reads them when it runs, so they may also be filled after
// GetSchema has made the schema.
Comm::Object* (*Library::makeDefaultPage)() = nullptr;
Comm::Object* (*Library::makeDefaultPreferences)() = nullptr;

// Codes and names are shared by every stored library and show.
using Lumadex_GStringVector = qor::vector<qor::gstring>;
XTTI_VECTOR(qor_vectorTqor_gstringT, Lumadex_GStringVector, 269, "qor::vector<qor::gstring>", 27);
// The code 270 must equal ManufacturerInfo::TypeCode, which objects report as their own type.
XTTI_CLASS(ManufacturerInfo, Lumadex::ManufacturerInfo, 270, "ManufacturerInfo", Lumadex::ManufacturerInfo::member_list,
           heap);
