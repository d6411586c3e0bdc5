#include "lightinglayer/lumadex/library/lumadex_library.h"

#include "lightinglayer/lumadex/misc/lumadex_language.h"
#include "lightinglayer/lumadex/misc/lumadex_object_ref.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "lightinglayer/lumadex/network/lumadex_preferences.h"
#include "lightinglayer/lumadex/programming/lumadex_page.h"
#include "lightinglayer/lumadex/show/lumadex_database.h"
#include "system/comm/database/comm_database.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/server/comm_server.h"
#include "system/xtti/containers.h"

#include <cwctype>
#include <span>

namespace Lumadex {

namespace {

constexpr unsigned int NoFunction = 0xFFFFFFFF;

// The language text that names the default page.
constexpr unsigned int DefaultPageName = 1274;

// The letter in lower case, as towlower gives it; ASCII without the call.
wint_t Lower(wchar_t c)
{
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

qor::gstring const& UserCreated()
{
    static qor::gstring const name(L"User Created");
    return name;
}

// The wheel sets of the default preferences, by kind: the functions of
// wheels 1 to 4 in the fixture library's numbering.
using WheelSetRow = unsigned int[4];

constexpr WheelSetRow intensityWheelSets[] = {{1, 2, 3, NoFunction}, {1, 31, 32, NoFunction}};
constexpr WheelSetRow positionWheelSets[] = {{1, 2, 3, NoFunction}, {1, 4, 5, 6}};
constexpr WheelSetRow colourWheelSets[] = {
    {29, 30, NoFunction, NoFunction}, {9, 10, 11, NoFunction}, {15, 17, 19, NoFunction},    {143, 144, 145, 146},
    {12, 14, NoFunction, NoFunction}, {21, 22, 23, 24},        {127, 128, 129, NoFunction}, {123, 124, 125, 126},
};
constexpr WheelSetRow beamWheelSets[] = {
    {34, 36, 97, 100},
    {37, 39, 98, 148},
    {86, 88, 99, NoFunction},
    {165, 166, 167, 168},
    {51, 52, 54, NoFunction},
    {169, 170, NoFunction, NoFunction},
    {63, 45, 47, 48},
    {55, 44, 56, 57},
    {64, 65, 66, 67},
    {68, 69, 70, 71},
    {60, 61, 62, NoFunction},
    {106, 107, 137, 138},
    {108, 110, 111, 114},
    {130, 134, 131, 133},
    {112, 113, 119, 120},
    {149, 150, 151, 152},
    {153, 154, 155, 156},
    {118, 136, 109, NoFunction},
    {132, 142, 115, 116},
    {108, 110, 111, 63},
    {114, 112, 113, NoFunction},
    {182, 183, 184, 201},
    {200, 181, 203, NoFunction},
    {107, 137, 138, 136},
    {200, 185, 202, NoFunction},
    {188, 189, NoFunction, NoFunction},
    {64, 65, 66, 67},
    {106, 107, 137, 210},
    {209, 207, 206, 211},
};

std::span<WheelSetRow const> const defaultWheelSets[] = {intensityWheelSets, positionWheelSets, colourWheelSets,
                                                         beamWheelSets};

// The page a show without page 1 starts from: two group playbacks on the
// console, on masters of templates 1 and 4.
Page* MakeDefaultPage()
{
    auto* page = new Page(DirectoryItemInit{.name = DefaultPageName, .whole = 0xFFFF, .zone = ShowItem::NoZone});
    for (auto [surfaceNumber, descriptor] : {std::pair{1u, 1u}, std::pair{0u, 4u}}) {
        PageEntry& entry = page->pageEntries.emplace_back();
        entry.playbackDescriptor.type = PlayBackType_Group;
        entry.playbackDescriptor.priority.data = -1;
        entry.surfaceType = SurfaceType_Console;
        entry.surfaceNumber = surfaceNumber;
        entry.masterIndex = 0;
        entry.masterDescriptorId = descriptor;
        entry.currentMappingId = 0;
    }
    return page;
}

Preferences* MakeDefaultPreferences()
{
    auto* preferences = new Preferences;
    WheelKindTemplates& kinds = preferences->wheelConfig.templates;
    for (std::size_t kind = 0; kind < std::size(defaultWheelSets); ++kind)
        for (WheelSetRow const& row : defaultWheelSets[kind])
            kinds[kind].push_back({row[0], row[1], row[2], row[3]});
    return preferences;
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
        return AddMissing(
                   *array, Library::ManufacturersId, [] { return new ManufacturerInfo; },
                   "Manufacturer info object add failed") &&
               AddMissing(*array, Library::DefaultPageId, &MakeDefaultPage, "Default page object add failed") &&
               AddMissing(*array, Library::DefaultPreferencesId, &MakeDefaultPreferences,
                          "Default preferences object add failed");
    }

private:
    template <class Make>
    static bool AddMissing(Comm::Array& array, unsigned int id, Make make, char const* failed)
    {
        if (array.GetObject(id, throw_off))
            return true;
        // A removal left half done would keep the id taken.
        array.RemoveObject(id, throw_off);
        Comm::object_reference at;
        at.id = id;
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

qor::gstring const& ManufacturerInfo::GetName(unsigned int id) const
{
    static qor::gstring const none;
    if (id == UserId)
        return UserCreated();
    return id < manufacturers.size() ? manufacturers[id] : none;
}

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
    unsigned int const next = manufacturers.size() == UserId ? UserId + 1 : manufacturers.size();
    if (next > MaxId) {
        OS_LOG(LibraryLogContext(), Os::Log::Error, "Manufacturer table full: no id for " << name.c_str());
        return false;
    }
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
    return Append(name) ? manufacturers.size() - 1 : InvalidId;
}

void ManufacturerInfo::Merge(ManufacturerInfo const& other)
{
    for (qor::gstring const& name : other.manufacturers) {
        bool const present = std::find(manufacturers.begin(), manufacturers.end(), name) != manufacturers.end();
        if (!present && !Append(name))
            return;
    }
}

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

qor::gstring ManufacturerInfo::GetName(Comm::Database& database, unsigned int id)
{
    Comm::ObjectRef<ManufacturerInfo> const info = Get(database);
    return info ? info.get()->GetName(id) : qor::gstring();
}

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

// Codes and names are shared by every stored library and show.
using Lumadex_GStringVector = qor::vector<qor::gstring>;
XTTI_VECTOR(qor_vectorTqor_gstringT, Lumadex_GStringVector, 269, "qor::vector<qor::gstring>", 27);
XTTI_CLASS(ManufacturerInfo, Lumadex::ManufacturerInfo, 270, "ManufacturerInfo", Lumadex::ManufacturerInfo::member_list,
           heap);
