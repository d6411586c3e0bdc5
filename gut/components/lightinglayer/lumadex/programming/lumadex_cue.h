#pragma once

#include "lightinglayer/lumadex/basics/lumadex_directory.h"
#include "lightinglayer/lumadex/basics/lumadex_directory_item.h"
#include "lightinglayer/lumadex/basics/lumadex_kind.h"
#include "lightinglayer/lumadex/basics/lumadex_timing.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/programming/lumadex_mark.h"
#include "lightinglayer/lumadex/programming/trigger/lumadex_trigger.h"
#include "lightinglayer/lumadex/programming/trigger/lumadex_trigger_macro.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/schema/comm_schema.h"
#include "system/qorlib/counted_ref.h"
#include "system/qorlib/decimal.h"
#include "system/xtti/glue.h"

#include <cstdint>

class DataTreeIterator;
class RowBuffer;

namespace Lumadex {

// How long a link cue keeps looping.
enum LinkLoopDurationType : std::uint32_t {
    LinkLoopDurationType_Forever = 0,
    LinkLoopDurationType_LoopCount = 1,
    LinkLoopDurationType_WaitTime = 2,
    LinkLoopDurationType_Timecode = 3,
};

// The count, milliseconds or time code that a duration's type calls for.
class LinkLoopDurationUnion {
public:
    static constexpr xtti::type_code TypeCode = 417;

    constexpr LinkLoopDurationUnion() = default;
    constexpr explicit LinkLoopDurationUnion(std::uint32_t value) : m_value(value) {}
    constexpr std::uint32_t Value() const { return m_value; }
    constexpr bool operator==(LinkLoopDurationUnion const&) const = default;

    void save(qor::ostream& s) const;
    void load(qor::istream& s);

private:
    std::uint32_t m_value = 0;
};

std::int32_t compare(LinkLoopDurationUnion const& a, LinkLoopDurationUnion const& b);
// One element holding the value in decimal.
void save_text(qor::file_ostream& s, LinkLoopDurationUnion const& value);
void load_text(qor::file_istream& s, LinkLoopDurationUnion& value);

class LinkLoopDuration {
public:
    static constexpr xtti::type_code TypeCode = 418;

    bool operator==(LinkLoopDuration const&) const = default;

    // A new type resets the data to what it means unset: one loop, or no
    // time; "Forever" leaves it as it was.
    void SetType(LinkLoopDurationType t);

    LinkLoopDurationType type = LinkLoopDurationType_Forever;
    LinkLoopDurationUnion data;
    // Copied by the engine into the loop record it keeps for the link.
    bool hasSpecialExit = false;

    static xtti::member_map const member_list;
};

enum CueType : std::uint32_t {
    CueType_LOOK = 0,
    // Played as a look, with no mark data set up for it.
    CueType_NOTHING = 1,
    // Sends the cuelist on to its destination.
    CueType_LINK = 2,
};

// View records: what a normal cue shows in one column of a cue listing, with
// what a link cue or the playback status shows in the same place.
class CueFadeOrDestination {
public:
    static constexpr xtti::type_code TypeCode = 419;
    SplitTimeVec fade;
    decimal targetNum;
    static xtti::member_map const member_list;
};

class CueDelayOrDuration {
public:
    static constexpr xtti::type_code TypeCode = 420;
    SplitTimeVec delay;
    LinkLoopDuration duration;
    static xtti::member_map const member_list;
};

class CuePathOrBlank {
public:
    static constexpr xtti::type_code TypeCode = 421;
    SplitPathVec pathList;
    static xtti::member_map const member_list;
};

class CueTriggerOrStatus {
public:
    static constexpr xtti::type_code TypeCode = 422;
    Trigger trigger;
    std::uint32_t progress = 0xFFFFFFFF;
    bool isCurrent = false;
    std::uint32_t type = 0;
    static xtti::member_map const member_list;
};

class CueMarkOrStatus {
public:
    static constexpr xtti::type_code TypeCode = 1137;
    bool m_isMark = false;
    std::uint32_t m_progress = 0xFFFFFFFF;
    std::uint32_t m_type = 0xFFFFFFFF;
    Mark m_mark;
    static xtti::member_map const member_list;
};

// One step of a cuelist, filed in the cuelist's cue directory. Its look is
// the cue body under the same id.
class Cue : public DirectoryItem {
public:
    static constexpr xtti::type_code TypeCode = 424;
    static constexpr unsigned int DefaultZone = 9;

    Cue() : Cue(CueType_LOOK, Comm::invalid_object_id) {}
    // A link cue is named "Link" and must have a destination.
    Cue(CueType type, unsigned int destination);
    Cue(Cue const& other) = default;
    Cue& operator=(Cue const& other) = default;
    ~Cue() override = default;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    unsigned int GetDefaultZoneId() const override { return DefaultZone; }
    unsigned int GetArrayId() const override { return CUE_ID_SPACE; }
    DirectoryId GetDirectoryId() const override;
    // Only a cuelist's directory holds cues: another array's id is logged at
    // Error and changes nothing.
    void SetDirectoryId(DirectoryId const& id) override;

    // The binary form: `isMarked` is written from the mark; a cue read with
    // `isMarked` and no mark gets a fade mark; a link cue read without a
    // destination fails the read.
    void save(qor::ostream& s) const;
    void load(qor::istream& s);

    // Archives before version 6 hold the trigger macros as a vector.
    bool ConvertFrom(void const* source, xtti::type_reg const& type, unsigned int data);
    bool ConvertTo(void* target, xtti::type_reg const& type, unsigned int data) const;

    // The name as a data-tree column; a link cue's cell is flagged.
    void get_CheckedCueName(DataTreeIterator& pcol, RowBuffer& row) const;
    void set_CheckedCueName(DataTreeIterator& pcol, RowBuffer const& row);

    // The process's one schema of the array, made on the first call.
    static Comm::SchemaRef GetSchema();
    // The class's way into its array; set and released with the show's
    // array pointers.
    static qor::counted_ref<Comm::Array> parray;

    Kind kind;
    CueType type;
    Trigger trigger;
    TimeCache timing;
    CuelistId cuelistId;
    bool isMarked = false;
    CueId destination;
    LinkLoopDuration linkDuration;
    TriggerMacroList triggerMacros;
    Mark mark;

    static xtti::member_map const member_list;
};

// The directory of one cuelist's cues.
class Cues : public Directory {
public:
    static constexpr xtti::type_code TypeCode = 425;

    using Directory::Directory;

    static xtti::member_map const member_list;
};

// Keeps the unit of the cues and its registrations linked.
void CueLinkControl();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::LinkLoopDurationType);
XTTI_DECLARE(Lumadex::LinkLoopDurationUnion);
XTTI_DECLARE(Lumadex::LinkLoopDuration);
XTTI_DECLARE(Lumadex::CueFadeOrDestination);
XTTI_DECLARE(Lumadex::CueDelayOrDuration);
XTTI_DECLARE(Lumadex::CuePathOrBlank);
XTTI_DECLARE(Lumadex::CueTriggerOrStatus);
XTTI_DECLARE(Lumadex::CueMarkOrStatus);
XTTI_DECLARE(Lumadex::CueType);
XTTI_DECLARE(Lumadex::Cue);
XTTI_DECLARE(Lumadex::Cues);
