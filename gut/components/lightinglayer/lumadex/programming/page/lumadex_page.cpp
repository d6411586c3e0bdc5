/*
 * Gives pages their copying, comparison and macro sorting, fills a show's page array at start-up
 * and registers the page types under the codes the archives use. MakeDefaultPage reaches the
 * library through a static initialiser, and PageSchema later copies the page the library has
 * stored into the show, so the library must be set up first if a new show is to get its default
 * page. PageSchema works on two arrays, pages and directories, and ends by filing the pages in
 * their directory.
 */
#include "lightinglayer/lumadex/programming/page/lumadex_page.h"

#include "lightinglayer/lumadex/basics/lumadex_directory.h"
#include "lightinglayer/lumadex/library/lumadex_library.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_language.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/comm/server/comm_server.h"
#include "system/xtti/containers.h"

#include <utility>
#include <vector>

namespace Lumadex {

namespace {

// Language texts of the built-in pages and of the directory.
constexpr unsigned int headName = 90;
constexpr unsigned int directoryName = 952;
constexpr unsigned int firstPageName = 1264;
constexpr unsigned int defaultPageName = 1274;
// A page with this whole number is not filed in the page directory: of a new show's three pages
// only page 1 is listed.
constexpr unsigned int noNumber = 0xFFFF;

// The page a new show takes as its page 1: two group playbacks on the
// console, on masters of templates 1 and 4.
Comm::Object* MakeDefaultPage()
{
    auto* page = new Page(DirectoryItemInit{.name = defaultPageName, .whole = noNumber, .zone = ShowItem::NoZone});
    for (auto [surfaceNumber, descriptor] : {std::pair{1u, 1u}, std::pair{0u, 4u}}) {
        auto* entry = new PageEntry;
        entry->playbackDescriptor.type = PlayBackType_Group;
        entry->playbackDescriptor.priority.data = -1;
        entry->surfaceType = SurfaceType_Console;
        entry->surfaceNumber = surfaceNumber;
        entry->masterIndex = 0;
        entry->masterDescriptorId = descriptor;
        entry->currentMappingId = 0;
        page->pageEntries.push_back(entry);
    }
    return page;
}

// The comma expression turns an assignment into an initialiser, so the hook is set during this
// unit's static initialisation, without a call from elsewhere.
[[maybe_unused]] bool const defaultPageFilled = (Library::makeDefaultPage = &MakeDefaultPage, true);

// The descriptors go through Match, so a list's priority and flags do not count: the same list at
// priority 100 and at 7 is equal, while an editor at those two priorities is not.
bool EntriesEqual(PageEntry const& a, PageEntry const& b)
{
    return a.surfaceType == b.surfaceType && a.surfaceNumber == b.surfaceNumber && a.masterIndex == b.masterIndex &&
           static_cast<unsigned int>(a.masterDescriptorId) == static_cast<unsigned int>(b.masterDescriptorId) &&
           a.currentMappingId == b.currentMappingId && a.playbackDescriptor.Match(b.playbackDescriptor);
}

class PageSchema : public Comm::Schema {
public:
    using Comm::Schema::Schema;

    bool Initialize(Comm::Server& server) const override;

private:
    static bool Add(Comm::Array& array, unsigned int id, Comm::Object* object, char const* failed);
    static void UpdateDirectory(Comm::Array& directories);
};

// With throw_off a refused add comes back as false and is logged with the caller's text. An id of
// invalid_object_id leaves the choice to the array.
bool PageSchema::Add(Comm::Array& array, unsigned int id, Comm::Object* object, char const* failed)
{
    Comm::object_reference at;
    at.id = id;
    if (array.AddObject(at, Comm::ObjectRef<Comm::Object>(object), throw_off))
        return true;
    OS_LOG(PageLogContext(), Os::Log::Error, failed);
    return false;
}

// Stores the directory again, so that its subscribers hear of the pages
// just added.
void PageSchema::UpdateDirectory(Comm::Array& directories)
{
    Comm::ObjectRef<Comm::Object> const directory = directories.GetObject(Page::DirectoryObject, throw_off);
    if (directory && !directories.UpdateObject(Page::DirectoryObject, directory, throw_off))
        OS_LOG(PageLogContext(), Os::Log::Error, "Page directory update failed");
}

// Adds what a show lacks of the page directory, the default page, the page
// head and the first page; what it has stays as it is. A failed edit is
// logged and the steps go on, but the array is not ready without its
// directory and head.
bool PageSchema::Initialize(Comm::Server& server) const
{
    Os::Log::Context const& log = PageLogContext();
    Comm::ArrayRef const pages = server.GetArray(Page::ArrayId);
    if (!pages) {
        OS_LOG(log, Os::Log::Error, "Page array not found");
        return false;
    }
    Comm::ArrayRef const directories = server.GetArray(1);
    if (!directories) {
        OS_LOG(log, Os::Log::Error, "Directory array not found");
        return false;
    }

    // Asked before the set-up, since afterwards the directory would be there and the line would
    // not be logged. The lookup serves the log alone; SetUpPublicDirectory does the adding.
    if (!directories->GetObject(Page::DirectoryObject, throw_off))
        OS_LOG(log, Os::Log::Debug, "Page directory not found, adding");
    switch (SetUpPublicDirectory(*directories, Page::DirectoryObject, server,
                                 []() -> PublicDirectory* { return new PageDirectory; })) {
    case DirectorySetUp::Ready:
    // An object of another type does not stop the start here: the pages are still added, and the
    // cast near the end reports it and returns false.
    case DirectorySetUp::NotADirectory:
        break;
    case DirectorySetUp::AddFailed:
        OS_LOG(log, Os::Log::Error, "Page directory add failed");
        break;
    case DirectorySetUp::UpdateFailed:
        OS_LOG(log, Os::Log::Error, "Page directory update failed");
        break;
    }

    // A missing library array ends the start before the head is added. A library without the page
    // costs only a warning, and the show goes on without object 1.
    if (!pages->GetObject(Page::DefaultPageId, throw_off)) {
        OS_LOG(log, Os::Log::Debug, "No default page found, adding");
        Comm::ArrayRef const library = server.GetArray(Library::ArrayId);
        if (!library) {
            OS_LOG(log, Os::Log::Error, "Library array not found");
            return false;
        }
        Comm::ObjectRef<Comm::Object> const stored = library->GetObject(Library::DefaultPageId, throw_off);
        // The copy constructor gives the show its own entries and macros, so editing its default
        // page does not change the library's. An absent object and one of another type both end in
        // the warning.
        if (auto const* page = dynamic_cast<Page const*>(stored.GetObject()))
            Add(*pages, Page::DefaultPageId, new Page(*page), "Default page add failed");
        else
            OS_LOG(log, Os::Log::Warning, "Default page not found in library");
    }

    // The head's presence alone decides this step: once it is stored, a first page that has been
    // deleted is not made again.
    if (!pages->GetObject(Page::HeadId, throw_off)) {
        OS_LOG(log, Os::Log::Debug, "Page head not found, adding");
        // The array picks the id, which is 2 in a new show whether or not the default page took 1.
        Add(*pages, Comm::invalid_object_id,
            new Page(DirectoryItemInit{.name = firstPageName, .whole = 1, .fraction = 0, .zone = Page::DefaultZone}),
            "First page add failed");
        Add(*pages, Page::HeadId,
            new Page(DirectoryItemInit{.name = headName, .whole = noNumber, .fraction = 0, .zone = 0}),
            "Page head add failed");
        UpdateDirectory(*directories);
    }

    Comm::ObjectRef<Comm::Object> const directory = directories->GetObject(Page::DirectoryObject, throw_off);
    if (!dynamic_cast<PublicDirectory const*>(directory.GetObject())) {
        OS_LOG(log, Os::Log::Error,
               (directory ? "Page directory object is not a directory" : "Page directory missing"));
        return false;
    }
    {
        Comm::EditSession session(server);
        Directory::refresh(&session, DirectoryId(1, Page::DirectoryObject));
    }
    // The results of Add are not looked at above, so a head that could not be stored is caught
    // here.
    if (!pages->GetObject(Page::HeadId, throw_off)) {
        OS_LOG(log, Os::Log::Error, "Page head missing");
        return false;
    }
    return true;
}

} // namespace

// The entry list owns its elements, so it is filled with new ones; with shared pointers two lists
// would delete the same entry.
Page::Page(Page const& other)
    : DirectoryItem(other), restoreActivity(other.restoreActivity), pageActivityMacros(other.pageActivityMacros)
{
    qor::append_copies(pageEntries, other.pageEntries);
}

Page& Page::operator=(Page const& other)
{
    // Without this test, assigning a page to itself would clear the entries before they were
    // copied.
    if (this != &other) {
        DirectoryItem::operator=(other);
        pageEntries.clear();
        qor::append_copies(pageEntries, other.pageEntries);
        restoreActivity = other.restoreActivity;
        pageActivityMacros = other.pageActivityMacros;
    }
    return *this;
}

// Walks both lists in step, so a list followed by a scene differs from the scene followed by the
// list. The equal sizes checked first keep theirEntry from running past its end.
bool Page::operator==(Page const& other) const
{
    if (restoreActivity != other.restoreActivity || pageEntries.size() != other.pageEntries.size())
        return false;
    qor::gstring const mine = GetName();
    qor::gstring const theirs = other.GetName();
    if (mine.size() != theirs.size() || mine != theirs)
        return false;
    auto theirEntry = other.pageEntries.begin();
    for (PageEntry const& entry : pageEntries) {
        if (!EntriesEqual(entry, *theirEntry))
            return false;
        ++theirEntry;
    }
    return true;
}

void Page::GetActivityMacros(std::list<TriggerMacro>& macros) const
{
    // Filled apart and moved in at the end, so that a copy that throws leaves the caller's list as
    // it was.
    std::list<TriggerMacro> copies;
    for (TriggerMacro const& macro : pageActivityMacros)
        copies.push_back(macro);
    macros = std::move(copies);
}

void Page::SetActivityMacros(std::list<TriggerMacro> const& macros)
{
    pageActivityMacros.clear();
    std::vector<TriggerMacro*> order;
    order.reserve(macros.size());
    for (TriggerMacro const& macro : macros)
        order.push_back(new TriggerMacro(macro));
    // Passes from the front, each ending one place nearer it; neighbours
    // are exchanged unless the first orders strictly before the second.
    for (std::size_t end = order.size(); end > 1; --end) {
        bool exchanged = false;
        for (std::size_t i = 0; i + 1 < end; ++i) {
            // Equal macros a, b, c come out as c, b, a: the first pass gives b, c, a and the
            // second c, b, a. A stable sort would keep a, b, c and so change the stored order.
            if (!(*order[i] < *order[i + 1])) {
                std::swap(order[i], order[i + 1]);
                exchanged = true;
            }
        }
        // A pass without an exchange means that the macros up to end are in strict order. Equal
        // neighbours are exchanged on every pass that compares them, so this exit cannot replace
        // the shrinking end.
        if (!exchanged)
            break;
    }
    for (TriggerMacro* macro : order)
        pageActivityMacros.push_back(macro);
}

Comm::SchemaRef Page::GetSchema()
{
    static Comm::SchemaRef const schema = MakeShowSchema<PageSchema>(ArrayId);
    return schema;
}

qor::counted_ref<Comm::Array> Page::parray;

// Without the language table's text the directory is named in English.
PageDirectory::PageDirectory()
    : PublicDirectory(Page::ArrayId, DirectoryId(1, Page::DirectoryObject),
                      LanguageText(directoryName) ? LanguageText(directoryName) : L"Pages")
{}

Os::Log::Context const& PageLogContext()
{
    static Os::Log::Context const context("Page", *LumadexLogContext(), Os::Log::All);
    return context;
}

// The body is empty because the reference to the symbol is what counts: a linker may leave out a
// library unit nobody refers to, and with it the default page hook and the type registrations
// below.
void PageLinkControl() {}

// Each member has its type code first and its label code second. 22 is the plain unsigned int, and
// 466 and 467 are names for it, registered below.
xtti::member_map const PageEntry::member_list =
    XTTI_MEMBERS(PageEntry, XTTI_MEMBER(playbackDescriptor, 464, 510), XTTI_MEMBER(surfaceType, 465, 511),
                 XTTI_MEMBER(surfaceNumber, 466, 512), XTTI_MEMBER(masterIndex, 467, 513),
                 XTTI_MEMBER(masterDescriptorId, 140, 514), XTTI_MEMBER(currentMappingId, 22, 1497));
xtti::member_map const Page::member_list =
    XTTI_MEMBERS(Page, XTTI_MEMBER(pageEntries, 470, 515), XTTI_MEMBER(restoreActivity, 18, 1733),
                 XTTI_MEMBER(pageActivityMacros, 921, 1734),
                 XTTI_BASE(DirectoryItem, DirectoryItem::TypeCode, 516, L"DirectoryItem"));
xtti::member_map const PageDirectory::member_list =
    XTTI_MEMBERS(PageDirectory, XTTI_BASE(PublicDirectory, PublicDirectory::TypeCode, 517, L"PublicDirectory"));

} // namespace Lumadex

// Codes, names and values are shared by every stored show.
XTTI_ENUM(SurfaceType, Lumadex::SurfaceType, 465, "SurfaceType", 0, 0, 0, L"Console", L"Wing", L"Screen");
xtti::typedef_reg SurfaceNumber_reg(466, 22);
xtti::typedef_reg MasterIndex_reg(467, 22);
XTTI_CLASS(PageEntry, Lumadex::PageEntry, 468, "PageEntry", Lumadex::PageEntry::member_list, heap);
XTTI_OWNER_DLIST(qor_owner_dlistTPageEntryT, Lumadex::PageEntries, 469, "qor::owner_dlist<PageEntry>", 468);
// pageEntries is stored through a chain of codes: 470 names the list type 469, whose elements are
// of type 468, PageEntry.
xtti::typedef_reg PageEntries_reg(470, 469);
xtti::data_label_reg Page_RestoreActivity_label(1733, L"Restore Activity");
xtti::data_label_reg Page_ActivityMacros_label(1734, L"Activity Macros");
XTTI_CLASS(Page, Lumadex::Page, 471, "Page", Lumadex::Page::member_list, lifecycle, class_compare, class_text);
XTTI_CLASS(PageDirectory, Lumadex::PageDirectory, 472, "PageDirectory", Lumadex::PageDirectory::member_list, heap);
