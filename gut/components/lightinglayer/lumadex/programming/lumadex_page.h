#pragma once

#include "lightinglayer/lumadex/basics/lumadex_directory_item.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/programming/lumadex_playback_descriptor.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/schema/comm_schema.h"
#include "system/qorlib/counted_ref.h"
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

// One playback on one master of a page.
class PageEntry {
public:
    static xtti::member_map const member_list;

    unsigned GetTypeCode_private() const { return 468; }

    PlayBackDescriptor playbackDescriptor;
    SurfaceType surfaceType = SurfaceType_Console;
    // 0xFFFF for none given.
    unsigned int surfaceNumber = 0xFFFF;
    unsigned int masterIndex = 0xFFFF;
    MasterDescriptorId masterDescriptorId;
    unsigned int currentMappingId = 0;
};

using PageEntries = std::list<PageEntry>;

// A stored set of playback assignments. Interim: its entries and
// restore flag; the activity macros come with the trigger macros.
class Page : public DirectoryItem {
public:
    static constexpr xtti::type_code TypeCode = 471;
    static constexpr unsigned int ArrayId = 8;

    static xtti::member_map const member_list;

    Page() : DirectoryItem(DirectoryItemInit{.zone = 9}) {}
    explicit Page(DirectoryItemInit const& init) : DirectoryItem(init) {}
    ~Page() override = default;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    unsigned int GetArrayId() const override { return ArrayId; }
    unsigned int GetDefaultZoneId() const override { return 9; }
    // Filed in the show's page directory.
    DirectoryId GetDirectoryId() const override { return DirectoryId(1, 10); }

    // The process's one schema of the array, made on the first call.
    static Comm::SchemaRef GetSchema();
    // The class's way into its array; set and released with the show's
    // array pointers.
    static qor::counted_ref<Comm::Array> parray;

    PageEntries pageEntries;
    bool restoreActivity = false;
};

} // namespace Lumadex

XTTI_DECLARE(Lumadex::SurfaceType);
XTTI_DECLARE(Lumadex::PageEntry);
XTTI_DECLARE(Lumadex::PageEntries);
XTTI_DECLARE(Lumadex::Page);
