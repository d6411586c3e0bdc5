/*
 * Implements how a cue is stored, converted from older archives and shown as a data-tree column,
 * and registers the cue types with the xtti type system. The registration reaches the Cue methods
 * through plain functions that take untyped pointers and cast them back. One rule runs through the
 * code: a link cue needs a destination, which the constructor enforces with a trap and both the
 * binary and the text load enforce by failing the stream. The mark is held twice, as `mark` and as
 * the flag `isMarked`, and the binary save and load reconcile the two.
 */
#include "lightinglayer/lumadex/programming/lumadex_cue.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_plot_ref_index.h"
#include "system/comm/server/comm_server.h"
#include "system/os/osfeedback.h"
#include "system/qorlib/file_stream.h"
#include "system/qorlib/globals.h"
#include "system/xtti/archive.h"
#include "system/xtti/archive_text.h"
#include "system/xtti/data_tree.h"
#include "system/xtti/data_tree_iterator.h"
#include "system/xtti/row_buffer.h"
#include "system/xtti/variant.h"

namespace Lumadex {

namespace {

Os::Log::Context const& CueLogContext()
{
    static Os::Log::Context const context("Cue", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

// Archives before version 6 hold the trigger macros as a vector.
constexpr xtti::type_code macroVectorCode = 900;
constexpr unsigned int macroVectorData = 1687;

// The data-tree cell flag of a link cue's name.
constexpr std::uint16_t linkNameFlags = 0x100000 >> 16;

// The column a data-tree field is read through.
struct Column {
    // Held by reference, so a Column must not outlive the node it was made from.
    DataTreeNode const& node;
    bool IsDescend() const { return (node.mode & DataTreeNode::nested) != 0; }
};

// Gives a show the cues' plot reference index under the id the array's
// mapper keeps free for it.
class CueSchema : public Comm::Schema {
public:
    using Comm::Schema::Schema;

    bool Initialize(Comm::Server& server) const override
    {
        Comm::ArrayRef const cues = server.GetArray(CUE_ID_SPACE);
        if (!cues)
            return false;
        // An index that is already there is kept, so running this again on the same array neither
        // replaces it nor fails.
        if (cues->GetObject(CuePlotRefIndex::IndexObject, throw_off))
            return true;
        Comm::object_reference at;
        // The index sits at a fixed id among the cues, and the same id is used to look for it
        // above.
        at.id = CuePlotRefIndex::IndexObject;
        return cues->AddObject(at, Comm::ObjectRef<Comm::Object>(new CuePlotRefIndex), throw_off);
    }
};

} // namespace

Comm::SchemaRef Cue::GetSchema()
{
    static Comm::SchemaRef const schema = MakeShowSchema<CueSchema>(CUE_ID_SPACE);
    return schema;
}

// Null until it is set; the error report for cue bodies tests it before looking up a cue.
qor::counted_ref<Comm::Array> Cue::parray;

void LinkLoopDurationUnion::save(qor::ostream& s) const
{
    s << m_value;
}

void LinkLoopDurationUnion::load(qor::istream& s)
{
    // Read into a local first, so a failed read leaves the old value in place.
    std::uint32_t value = 0;
    s >> value;
    if (s.igood())
        m_value = value;
}

std::int32_t compare(LinkLoopDurationUnion const& a, LinkLoopDurationUnion const& b)
{
    // Compared rather than subtracted, because the values are unsigned 32-bit: 0xFFFFFFFF against
    // 1 must give 1, while their difference taken as a signed number would be -2.
    return a.Value() < b.Value() ? -1 : (b.Value() < a.Value() ? 1 : 0);
}

void save_text(qor::file_ostream& s, LinkLoopDurationUnion const& value)
{
    // The largest value, 4294967295, has ten digits and fits in 16 characters.
    qor::gtext text(16, 0);
    text << value.Value();
    xtti::save_value_element(s, xtti::TypeReg(LinkLoopDurationUnion::TypeCode), text.c_str());
}

void load_text(qor::file_istream& s, LinkLoopDurationUnion& value)
{
    qor::string<wchar_t> const stored = xtti::load_value_element(s, xtti::TypeReg(LinkLoopDurationUnion::TypeCode));
    // Leaves `value` as it was when the element could not be read.
    if (!s.igood())
        return;
    qor::gtext text(stored.c_str());
    unsigned int v = 0;
    text >> v;
    value = LinkLoopDurationUnion(v);
}

void LinkLoopDuration::SetType(LinkLoopDurationType t)
{
    // Setting the same type again must not lose the data: a loop count of 5 stays 5. Going from
    // loop count to wait time and back gives 0xFFFFFFFF and then 1, not the old 5.
    if (t == type)
        return;
    type = t;
    switch (t) {
    case LinkLoopDurationType_LoopCount:
        data = LinkLoopDurationUnion(1);
        break;
    case LinkLoopDurationType_WaitTime:
    case LinkLoopDurationType_Timecode:
        // The unset time is 0xFFFFFFFF and not 0, so a time of zero can still be told from no
        // time.
        data = LinkLoopDurationUnion(0xFFFFFFFF);
        break;
    // Since "Forever" keeps the old data, two such durations can hold different data, and the
    // defaulted operator== then calls them unequal.
    default:
        break;
    }
}

// The kind starts at 0, the state in which the cue body code still fills in kind and timing from
// an old archive. A link cue takes its name from the English value name registered for type 423,
// so that table must hold an entry for CueType_LINK.
Cue::Cue(CueType type_, unsigned int destination_) : kind(0), type(type_), destination(destination_)
{
    // The text names the check as the system has always reported it.
    // clang-format off
    Trap((unsigned int)type==CueType_LINK && (unsigned int)destination==Comm::invalid_object_id);
    // clang-format on
    if (type == CueType_LINK)
        SetName(xtti::TypeReg(423).values->get_english(CueType_LINK));
}

DirectoryId Cue::GetDirectoryId() const
{
    return DirectoryId(CUELIST_ID_SPACE, cuelistId);
}

void Cue::SetDirectoryId(DirectoryId const& id)
{
    if (id.GetArrayId() != CUELIST_ID_SPACE) {
        OS_LOG(CueLogContext(), Os::Log::Error,
               "SetDirectoryId: cue " << GetName().c_str() << " cannot be filed in a directory of array "
                                      << id.GetArrayId());
        return;
    }
    unsigned int const index = id.GetObjectId();
    // An object id of 0xFFFF is stored as Comm::invalid_object_id, whereas an id such as 12 is
    // stored unchanged.
    cuelistId = index == 0xFFFF ? Comm::invalid_object_id : index;
}

void Cue::save(qor::ostream& s) const
{
    xtti::type_reg const& reg = xtti::TypeReg(TypeCode);
    bool const marked = mark.type != MarkType_None;
    // The usual case, where flag and mark agree, is written directly; only a disagreement costs a
    // copy. A cue with a fade mark but `isMarked` false goes through the copy and is written with
    // the flag true.
    if (marked == isMarked) {
        xtti::save_class(s, this, reg);
        return;
    }
    // Written from the mark, without touching a cue others may be reading.
    Cue stored(*this);
    stored.isMarked = marked;
    xtti::save_class(s, &stored, reg);
}

namespace {

// Input from files and peers: a link cue without destination would reach
// the construction's trap, so the read fails instead.
void RefuseLinkWithoutDestination(Cue const& cue, qor::istream& s)
{
    // Cues of the other types may lack a destination; a default-constructed look has none.
    if (cue.type != CueType_LINK || cue.destination != Comm::invalid_object_id)
        return;
    OS_LOG(CueLogContext(), Os::Log::Error, "A link cue without a destination was refused");
    s.setifail(L"link cue without a destination");
}

} // namespace

void Cue::load(qor::istream& s)
{
    // Reads straight into this cue, so after a failure its members are not to be relied on, and
    // the steps below are skipped.
    xtti::load_class(s, this, xtti::TypeReg(TypeCode));
    if (!s.igood())
        return;
    // Covers data that carries the flag but no mark. The opposite case, a mark without the flag,
    // stays as read, and save writes the flag from the mark anyway.
    if (isMarked && mark.type == MarkType_None)
        mark = Mark{MarkType_Fade, MarkTime(-1)};
    // Comes last because it may fail the stream, which the caller then sees as a failed read.
    RefuseLinkWithoutDestination(*this, s);
}

bool Cue::ConvertFrom(void const* source, xtti::type_reg const& type, unsigned int data)
{
    // `source` is untyped, so both codes must match before it may be cast to a TriggerMacroVector.
    if (data != macroVectorData || type.code != macroVectorCode)
        return false;
    for (TriggerMacro const& macro : *static_cast<TriggerMacroVector const*>(source))
        triggerMacros.push_back(new TriggerMacro(macro));
    return true;
}

bool Cue::ConvertTo(void* target, xtti::type_reg const&, unsigned int data) const
{
    // The data code alone selects this conversion; `target` must then point to a
    // TriggerMacroVector, to which the macros are appended in list order.
    if (data != macroVectorData)
        return false;
    auto& vector = *static_cast<TriggerMacroVector*>(target);
    for (TriggerMacro const& macro : triggerMacros)
        vector.push_back(macro);
    return true;
}

void Cue::get_CheckedCueName(DataTreeIterator& it, RowBuffer& row) const
{
    Column const pcol{*it};
    // The name is a plain value, so a nested node here means that the tree was built wrongly.
    Trap(pcol.IsDescend());
    variant& cell = row.cells[it.fieldIndex];
    cell._clean();
    cell.Set(GetName());
    // The flag value comes to 0x10, that is 0x100000 shifted down by 16 bits. For other cue types
    // the flags are not written here.
    if (type == CueType_LINK)
        cell.status().flags = linkNameFlags;
}

void Cue::set_CheckedCueName(DataTreeIterator& it, RowBuffer const& row)
{
    Column const pcol{*it};
    Trap(pcol.IsDescend());
    // The pointer can be null, in which case the cue gets an empty name.
    qor::gstring const* text = row.cells[it.fieldIndex].get<qor::gstring>();
    DirectoryItem::SetName(text ? text->c_str() : L"");
}

// Empty because only the reference matters: a call from elsewhere makes the linker take this
// object out of a library, and the static registrations below come with it.
void CueLinkControl() {}

} // namespace Lumadex

using Lumadex::Cue;

namespace {

// The cast from void is only valid if `object` was a Cue pointer to begin with, not a pointer to
// one of its bases. The same holds for the other functions here that take untyped pointers.
bool Cue_ConvertTo(void* target, xtti::type_reg const& type, xtti::data_code data, void const* object)
{
    return static_cast<Cue const*>(object)->ConvertTo(target, type, data);
}

bool Cue_ConvertFrom(void const* source, xtti::type_reg const& type, xtti::data_code data, void* object)
{
    return static_cast<Cue*>(object)->ConvertFrom(source, type, data);
}

// Offers the vector form for versions 0 to 5. The `triggerMacros` member below starts at 6, so the
// two ranges must keep meeting without a gap or an overlap.
xtti::conversion_entry const cueConversions[] = {{Lumadex::macroVectorCode, Lumadex::macroVectorData, 0, 5}};
// The last value matches the single entry in the table above and has to follow when entries are
// added.
xtti::conversion_map const cueConversion{cueConversions, &Cue_ConvertTo, &Cue_ConvertFrom, 1};

void Cue_CheckedCueName_get(void const* object, DataTreeIterator& it, RowBuffer& row)
{
    static_cast<Cue const*>(object)->get_CheckedCueName(it, row);
}

void Cue_CheckedCueName_set(void* object, DataTreeIterator& it, RowBuffer const& row)
{
    static_cast<Cue*>(object)->set_CheckedCueName(it, row);
}

// The zero entry ends the table, so new calculated members go before it. Code 1251 must match the
// label registered for CheckedCueName at the end.
xtti::calculated_member const cueCalculated[] = {
    {1251, &Cue_CheckedCueName_get, &Cue_CheckedCueName_set},
    {0, nullptr, nullptr},
};

} // namespace

// Each member is given with its type code and then its own data code: `type` has type 416,
// registered below as LinkLoopDurationType, and data code 440.
xtti::member_map const Lumadex::LinkLoopDuration::member_list =
    XTTI_MEMBERS(Lumadex::LinkLoopDuration, XTTI_MEMBER(type, 416, 440), XTTI_MEMBER(data, 417, 441),
                 XTTI_MEMBER(hasSpecialExit, 18, 442));
xtti::member_map const Lumadex::CueFadeOrDestination::member_list =
    XTTI_MEMBERS(Lumadex::CueFadeOrDestination, XTTI_MEMBER(fade, 341, 443), XTTI_MEMBER(targetNum, 31, 444));
xtti::member_map const Lumadex::CueDelayOrDuration::member_list =
    XTTI_MEMBERS(Lumadex::CueDelayOrDuration, XTTI_MEMBER(delay, 341, 445), XTTI_MEMBER(duration, 418, 446));
xtti::member_map const Lumadex::CuePathOrBlank::member_list =
    XTTI_MEMBERS(Lumadex::CuePathOrBlank, XTTI_MEMBER(pathList, 353, 447));
xtti::member_map const Lumadex::CueTriggerOrStatus::member_list =
    XTTI_MEMBERS(Lumadex::CueTriggerOrStatus, XTTI_MEMBER(trigger, 406, 448), XTTI_MEMBER(progress, 22, 449),
                 XTTI_MEMBER(isCurrent, 18, 1038), XTTI_MEMBER(type, 22, 1039));
// `m_mark` has the same type code, 1237, as the cue's own `mark`, but a data code of its own, 2640
// against 2651.
xtti::member_map const Lumadex::CueMarkOrStatus::member_list =
    XTTI_MEMBERS(Lumadex::CueMarkOrStatus, XTTI_MEMBER(m_isMark, 18, 2414), XTTI_MEMBER(m_progress, 22, 2415),
                 XTTI_MEMBER(m_type, 22, 2420), XTTI_MEMBER(m_mark, 1237, 2640));
// Besides the stored members this names the calculated column and the conversion for old macro
// vectors. `isMarked` and `mark` are both listed, which is why save and load have to keep them in
// step.
xtti::member_map const Cue::member_list = XTTI_MEMBERS_EX(
    Cue, cueCalculated, &cueConversion, XTTI_MEMBER(kind, 189, 1862), XTTI_MEMBER(type, 423, 450),
    XTTI_MEMBER(trigger, 406, 451), XTTI_MEMBER(timing, 346, 452), XTTI_MEMBER(cuelistId, 118, 453),
    XTTI_MEMBER(isMarked, 18, 2413), XTTI_MEMBER(destination, 115, 455), XTTI_MEMBER(linkDuration, 418, 456),
    XTTI_MEMBER_X(triggerMacros, 921, 1756, 0, 6), XTTI_MEMBER(mark, 1237, 2651),
    XTTI_BASE(Lumadex::DirectoryItem, Lumadex::DirectoryItem::TypeCode, 459, L"DirectoryItem"));
xtti::member_map const Lumadex::Cues::member_list =
    XTTI_MEMBERS(Lumadex::Cues, XTTI_BASE(Lumadex::Directory, Lumadex::Directory::TypeCode, 460, L"Directory"));

void Cue_save(qor::ostream& s, void const* p, xtti::type_reg const&)
{
    // The type argument is ignored, as Cue::save looks up its registration by TypeCode itself.
    static_cast<Cue const*>(p)->save(s);
}

void Cue_load(qor::istream& s, void* p, xtti::type_reg const&)
{
    static_cast<Cue*>(p)->load(s);
}

// The text form is the member form as it stands; only the destination of a
// link cue is checked.
void Cue_load_text(qor::file_istream& s, void* p, xtti::type_reg const& reg)
{
    // Does not go through Cue::load, so a cue with `isMarked` and no mark stays that way here
    // instead of getting a fade mark.
    xtti::load_class_text(s, p, reg);
    if (s.igood())
        Lumadex::RefuseLinkWithoutDestination(*static_cast<Cue const*>(p), s);
}

// Codes, names and values are shared by every stored show, in this order.
XTTI_ENUM(Lumadex_LinkLoopDurationType, Lumadex::LinkLoopDurationType, 416, "LinkLoopDurationType", 0, 0, 0, L"Forever",
          L"Loop Count", L"Wait Time", L"Timecode");
// The compare, stream and text options rely on the functions defined above for this type.
XTTI_VALUE(Lumadex_LinkLoopDurationUnion, Lumadex::LinkLoopDurationUnion, 417, "LinkLoopDurationUnion", lifecycle,
           compare, stream, text_stream);
XTTI_CLASS(Lumadex_LinkLoopDuration, Lumadex::LinkLoopDuration, 418, "LinkLoopDuration",
           Lumadex::LinkLoopDuration::member_list, lifecycle, class_compare, class_text);
XTTI_CLASS(Lumadex_CueFadeOrDestination, Lumadex::CueFadeOrDestination, 419, "CueFadeOrDestination",
           Lumadex::CueFadeOrDestination::member_list, lifecycle, class_compare, class_text);
XTTI_CLASS(Lumadex_CueDelayOrDuration, Lumadex::CueDelayOrDuration, 420, "CueDelayOrDuration",
           Lumadex::CueDelayOrDuration::member_list, lifecycle, class_compare, class_text);
XTTI_CLASS(Lumadex_CuePathOrBlank, Lumadex::CuePathOrBlank, 421, "CuePathOrBlank", Lumadex::CuePathOrBlank::member_list,
           lifecycle, class_compare, class_text);
XTTI_CLASS(Lumadex_CueTriggerOrStatus, Lumadex::CueTriggerOrStatus, 422, "CueTriggerOrStatus",
           Lumadex::CueTriggerOrStatus::member_list, lifecycle, class_compare, class_text);
XTTI_CLASS(Lumadex_CueMarkOrStatus, Lumadex::CueMarkOrStatus, 1137, "CueMarkOrStatus",
           Lumadex::CueMarkOrStatus::member_list, lifecycle, class_compare, class_text);
// The names follow the enum values in order, from 0 for "Look" to 2 for "Link". The last is also
// the name the constructor gives a new link cue, so changing it changes that name too.
XTTI_ENUM(Lumadex_CueType, Lumadex::CueType, 423, "CueType", 0, 0, 0, L"Look", L"Nothing", L"Link");
// The three user options lead to Cue_save, Cue_load and Cue_load_text, so dropping one would
// bypass the mark handling or the destination check.
XTTI_CLASS(Cue, Cue, 424, "Cue", Cue::member_list, lifecycle, user_save, user_load, user_load_text);
XTTI_CLASS(Lumadex_Cues, Lumadex::Cues, 425, "Cues", Lumadex::Cues::member_list);

// Labels are tied to data codes, not to member names: 2413 is `isMarked` in the member list above,
// and 1756 below is `triggerMacros`.
xtti::data_label_reg Cue_isMarked_label_reg(2413, L"Mark");
xtti::data_label_reg Cue_triggerMacros_label_reg(1756, L"Macros");
xtti::data_label_reg Cue_CheckedCueName_label_reg(1251, L"CheckedCueName");
