#pragma once

#include "lightinglayer/lumadex/basics/lumadex_directory_item.h"
#include "lightinglayer/lumadex/basics/lumadex_public_directory.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/programming/page/lumadex_playback_descriptor.h"
#include "lightinglayer/lumadex/programming/trigger/lumadex_trigger_macro.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/schema/comm_schema.h"
#include "system/os/oslog.h"
#include "system/qorlib/counted_ref.h"
#include "system/qorlib/dlist.h"
#include "system/xtti/glue.h"

#include <cstdint>
#include <list>

namespace Lumadex {

// The kind of control surface a master sits on.
enum SurfaceType : std::int32_t {
    SurfaceType_Console = 0,
    SurfaceType_Wing = 1,
    SurfaceType_Screen = 2,
};

// One playback on one master of a page, with the template of the master's
// controls and the mapping of it in use.
class PageEntry : public qor::dlist_node<PageEntry> {
public:
    static constexpr xtti::type_code TypeCode = 468;

    static xtti::member_map const member_list;

    xtti::type_code GetTypeCode_private() const { return TypeCode; }

    // Both on the same master of the same surface, whatever they play.
    bool MatchMaster(PageEntry const& other) const
    {
        return surfaceType == other.surfaceType && surfaceNumber == other.surfaceNumber &&
               masterIndex == other.masterIndex;
    }

    PlayBackDescriptor playbackDescriptor;
    SurfaceType surfaceType = SurfaceType_Console;
    // 0xFFFF for none given.
    unsigned int surfaceNumber = 0xFFFF;
    unsigned int masterIndex = 0xFFFF;
    MasterDescriptorId masterDescriptorId;
    unsigned int currentMappingId = 0;
};

using PageEntries = qor::owner_dlist<PageEntry>;

// A stored set of playback assignments, with the macros that record what
// its playbacks were doing when the console last captured them.
class Page : public DirectoryItem {
public:
    static constexpr xtti::type_code TypeCode = 471;
    static constexpr unsigned int ArrayId = 8;
    static constexpr unsigned int DefaultZone = 9;
    // Object 10 of the directories array numbers the pages.
    static constexpr unsigned int DirectoryObject = 10;
    // The page head and the default page; user pages follow.
    static constexpr unsigned int HeadId = 0;
    static constexpr unsigned int DefaultPageId = 1;

    static xtti::member_map const member_list;

    Page() : Page(DirectoryItemInit{.zone = DefaultZone}) {}
    explicit Page(DirectoryItemInit const& init) : DirectoryItem(init) {}
    // Deep: the entries and macros are copied into new elements.
    Page(Page const& other);
    Page& operator=(Page const& other);
    ~Page() override = default;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    unsigned int GetArrayId() const override { return ArrayId; }
    unsigned int GetDefaultZoneId() const override { return DefaultZone; }
    DirectoryId GetDirectoryId() const override { return DirectoryId(1, DirectoryObject); }

    // The same playbacks on the same masters in the same order, the same
    // name and restore flag; macros, number, comment, colour and zones aside.
    bool operator==(Page const& other) const;

    // Copies of the macros in stored order replace the list's contents.
    void GetActivityMacros(std::list<TriggerMacro>& macros) const;
    // Copies of the list's macros, sorted by TriggerMacro's order; of equal
    // neighbours the exchange sort puts the later first.
    void SetActivityMacros(std::list<TriggerMacro> const& macros);

    // The process's one schema of the array, made on the first call.
    static Comm::SchemaRef GetSchema();
    // The class's way into its array; set and released with the show's
    // array pointers.
    static qor::counted_ref<Comm::Array> parray;

    PageEntries pageEntries;
    bool restoreActivity = false;
    TriggerMacroList pageActivityMacros;
};

// The directory of the pages.
class PageDirectory : public PublicDirectory {
public:
    static constexpr xtti::type_code TypeCode = 472;

    PageDirectory();

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    static xtti::member_map const member_list;
};

// The context the page unit logs through, every severity on.
Os::Log::Context const& PageLogContext();

// Keeps the unit of the pages and its registrations linked.
void PageLinkControl();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::SurfaceType);
XTTI_DECLARE(Lumadex::PageEntry);
XTTI_DECLARE(Lumadex::PageEntries);
XTTI_DECLARE(Lumadex::Page);
XTTI_DECLARE(Lumadex::PageDirectory);
