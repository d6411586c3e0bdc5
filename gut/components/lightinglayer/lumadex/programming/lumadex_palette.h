#pragma once

#include "lightinglayer/lumadex/basics/lumadex_directory_item.h"
#include "lightinglayer/lumadex/basics/lumadex_kind.h"
#include "lightinglayer/lumadex/basics/lumadex_public_directory.h"
#include "lightinglayer/lumadex/misc/lumadex_id_collections.h"
#include "lightinglayer/lumadex/programming/lumadex_usage_records.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/schema/comm_schema.h"
#include "system/os/oslog.h"
#include "system/qorlib/counted_ref.h"

namespace Lumadex {

// A named, numbered look that other programming refers to: the head in the
// palettes array, filed in the kind directory of `directoryNumber`, with
// its kind, flags and usage records. Its look is its body's, under the same
// id.
class Palette : public DirectoryItem {
public:
    static constexpr xtti::type_code TypeCode = 473;
    static constexpr unsigned int ArrayId = PALETTE_ID_SPACE;
    // The fixed objects below the first id the array hands out.
    static constexpr unsigned int HighlightId = 5;
    static constexpr unsigned int IndexId = 6;
    static constexpr unsigned int FirstDynamicId = 7;
    static constexpr unsigned int NoDirectory = 0xFFFFFFFF;
    static constexpr unsigned int PositionZone = 5;
    static constexpr unsigned int OtherZone = 6;
    static constexpr unsigned int UserNameText = 193;

    static xtti::member_map const member_list;

    Palette();
    Palette(DirectoryItemInit const& init, unsigned int directoryNumber);
    // A copy owns a copy of the usage records.
    Palette(Palette const& other);
    // Records of `other` replace this palette's; a palette without records
    // leaves this one's as they are.
    Palette& operator=(Palette const& other);
    ~Palette() override = default;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    unsigned int GetDefaultZoneId() const override;
    unsigned int GetArrayId() const override { return ArrayId; }
    DirectoryId GetDirectoryId() const override;
    // A directory of another array than the directories is refused with an
    // Error and changes nothing.
    void SetDirectoryId(DirectoryId const& id) override;

    bool GetIsDirect() const { return !isEmbeddable; }
    void SetIsDirect(bool direct) { isEmbeddable = !direct; }
    bool GetIsUsed() const { return pUsageRecords && pUsageRecords->UsageCount() != 0; }

    // The data-tree column "Direct".
    void get_IsDirect(DataTreeIterator& it, RowBuffer& row) const;
    void set_IsDirect(DataTreeIterator& it, RowBuffer const& row);

    // The retired stored form 520, a bool for `isEmbeddable`, is read;
    // a palette is never written in it.
    bool ConvertFrom(void const* value, xtti::type_reg const& type, xtti::data_code data);
    bool ConvertTo(void* value, xtti::type_reg const& type, xtti::data_code data) const;

    // A text id of the language table.
    static unsigned int GetUserName() { return UserNameText; }

    // The process's one schema of the array, made on the first call; its
    // start-up makes the fixed palettes, the index and the kind directories.
    static Comm::SchemaRef GetSchema();
    // The class's way into its array; set and released with the show's
    // array pointers.
    static qor::counted_ref<Comm::Array> parray;

    Kind kind{0};
    bool isEmbeddable = false;
    bool isAuto = false;
    UsageRecordsPtr pUsageRecords;
    std::uint32_t directoryNumber = NoDirectory;
    bool hasEmbedded = false;
    bool isGreedy = false;
};

// A directory of the palettes of some user kinds, one of objects 2 to 6 of
// the directories: of type `CodeP`, object `ObjectP`, named by the language
// texts `NameP` and `UserNameP`, filing the user kind `InitialKindP` at first.
template <xtti::type_code CodeP, unsigned int ObjectP, unsigned int NameP, unsigned int UserNameP,
          unsigned int InitialKindP>
class PaletteDirectory : public PublicDirectory {
public:
    static constexpr xtti::type_code TypeCode = CodeP;
    static constexpr unsigned int DirectoryObject = ObjectP;
    static constexpr unsigned int NameText = NameP;
    static constexpr unsigned int UserNameText = UserNameP;

    static xtti::member_map const member_list;

    PaletteDirectory();

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    // A text id of the language table.
    static unsigned int GetUserName() { return UserNameText; }

    UserKindIdSet m_kindMask;
};

using IntensityDirectory = PaletteDirectory<474, 2, 718, 954, 0>;
using PositionDirectory = PaletteDirectory<475, 3, 187, 194, 1>;
using ColourDirectory = PaletteDirectory<476, 4, 188, 195, 2>;
using BeamDirectory = PaletteDirectory<477, 5, 189, 196, 3>;
using EffectDirectory = PaletteDirectory<478, 6, 190, 197, 4>;

// Each class stores its mask and base under labels of its own.
template <>
xtti::member_map const IntensityDirectory::member_list;
template <>
xtti::member_map const PositionDirectory::member_list;
template <>
xtti::member_map const ColourDirectory::member_list;
template <>
xtti::member_map const BeamDirectory::member_list;
template <>
xtti::member_map const EffectDirectory::member_list;

// The user kinds the palette directory of that object id files: its class
// chosen by the id, a std::bad_cast for an object of another class. An
// unknown id logs an Error and gives one shared empty set (read-only) or
// throws qor::invalid (writable).
UserKindIdSet const& GetPaletteDirectoryKindMask(PublicDirectory const& directory, Comm::ObjectId directoryId);
UserKindIdSet& GetPaletteDirectoryKindMask(PublicDirectory& directory, Comm::ObjectId directoryId);

// "Palette" below "Lumadex".
Os::Log::Context const& PaletteLogContext();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::Palette);
XTTI_DECLARE(Lumadex::IntensityDirectory);
XTTI_DECLARE(Lumadex::PositionDirectory);
XTTI_DECLARE(Lumadex::ColourDirectory);
XTTI_DECLARE(Lumadex::BeamDirectory);
XTTI_DECLARE(Lumadex::EffectDirectory);
