/*
 * Holds the editing and lookup side of control mappings, the translation of panel functions into
 * controls, and the type registrations by which templates are stored. Lookups take the first
 * descriptor of a control, and SetCommand and AddOrReplaceDescriptor edit that same one, so a
 * change is what the next lookup returns. The template-level lookups go from template to mapping
 * index to control, and an absent step ends in null or PlayBackCommand_NONE. A mapping owns its
 * descriptors, so copying it copies them.
 */
#include "lightinglayer/lumadex/programming/masterdesc/lumadex_master_descriptor.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "system/xtti/containers.h"

#include <algorithm>
#include <array>
#include <utility>

namespace Lumadex {

namespace {

using DataList = xtti::owned_list<PlayBackData>;

// Panel functions and the controls they work, in FID order; every control
// but the end marker occurs once.
struct FidRow {
    // The key of the binary search in GetControlForFID.
    FID fid;
    PlayBackControl control;
};

// Takes plain ints, so that a row can give its control either as an enumerator or as a number.
constexpr FidRow MakeFidRow(int fid, int control)
{
    return FidRow{static_cast<FID>(fid), static_cast<PlayBackControl>(control)};
}

// The size is fixed, so a new row needs a higher count and must go where its FID belongs. The tool
// buttons are given by number: TOOL1 is control 4 and TOOL12 is control 15.
constexpr std::array<FidRow, 38> fidRows = {
    MakeFidRow(FID_PLAYBACK_GO, PlayBackControl_MAIN_GO),
    MakeFidRow(FID_PLAYBACK_HALTBACK, PlayBackControl_MAIN_HALT),
    MakeFidRow(FID_PLAYBACK_SKIPFWD, PlayBackControl_SKIP_FWD),
    MakeFidRow(FID_PLAYBACK_SKIPBCK, PlayBackControl_SKIP_BACK),
    MakeFidRow(FID_PLAYBACK_RELEASE, PlayBackControl_RELEASE),
    MakeFidRow(FID_PLAYBACK_ASSERT, PlayBackControl_ASSERT),
    MakeFidRow(FID_PLAYBACK_GOTO, PlayBackControl_GOTO),
    MakeFidRow(FID_PLAYBACK_CLICK_DOWN, PlayBackControl_CLICK),
    MakeFidRow(FID_PLAYBACK_CLICK_UP, PlayBackControl_CLICK_UP),
    MakeFidRow(FID_PLAYBACK_LOWER_DOWN, PlayBackControl_LOWER_DOWN),
    MakeFidRow(FID_PLAYBACK_UPPER_DOWN, PlayBackControl_UPPER_DOWN),
    MakeFidRow(FID_PLAYBACK_TOOL1, 4),
    MakeFidRow(FID_PLAYBACK_TOOL2, 5),
    MakeFidRow(FID_PLAYBACK_TOOL3, 6),
    MakeFidRow(FID_PLAYBACK_TOOL4, 7),
    MakeFidRow(FID_PLAYBACK_TOOL5, 8),
    MakeFidRow(FID_PLAYBACK_TOOL6, 9),
    MakeFidRow(FID_PLAYBACK_TOOL7, 10),
    MakeFidRow(FID_PLAYBACK_TOOL8, 11),
    MakeFidRow(FID_PLAYBACK_TOOL9, 12),
    MakeFidRow(FID_PLAYBACK_TOOL10, 13),
    MakeFidRow(FID_PLAYBACK_TOOL11, 14),
    MakeFidRow(FID_PLAYBACK_TOOL12, 15),
    MakeFidRow(FID_PLAYBACK_FADER, PlayBackControl_FADER),
    MakeFidRow(FID_PLAYBACK_WHEEL1, PlayBackControl_WHEEL1),
    MakeFidRow(FID_PLAYBACK_WHEEL2, PlayBackControl_WHEEL2),
    MakeFidRow(FID_PLAYBACK_WHEEL3, PlayBackControl_WHEEL3),
    MakeFidRow(FID_PLAYBACK_WHEEL4, PlayBackControl_WHEEL4),
    MakeFidRow(FID_PLAYBACK_IWHEEL, PlayBackControl_IWHEEL),
    MakeFidRow(FID_PLAYBACK_THRUSTER, PlayBackControl_THRUSTER),
    MakeFidRow(FID_PLAYBACK_THRUSTER_RESTORE, PlayBackControl_THRUSTER_RESTORE),
    MakeFidRow(FID_PLAYBACK_THRUSTER_STORE, PlayBackControl_THRUSTER_STORE),
    MakeFidRow(FID_PLAYBACK_THRUSTER_MODE, PlayBackControl_THRUSTER_MODE),
    MakeFidRow(FID_PLAYBACK_MASTER_BACK_DOWN, PlayBackControl_MASTER_BACK_DOWN),
    MakeFidRow(FID_PLAYBACK_MAIN_BACK, PlayBackControl_MAIN_BACK),
    MakeFidRow(FID_PLAYBACK_LOWER_UP, PlayBackControl_LOWER_UP),
    MakeFidRow(FID_PLAYBACK_UPPER_UP, PlayBackControl_UPPER_UP),
    MakeFidRow(FID_PLAYBACK_MASTER_BACK_UP, PlayBackControl_MASTER_BACK_UP),
};

// GetControlForFID searches by halves and would miss entries in an unsorted table; a misplaced row
// stops the build here.
static_assert(std::is_sorted(fidRows.begin(), fidRows.end(),
                             [](FidRow const& a, FidRow const& b) { return a.fid < b.fid; }));

} // namespace

// The descriptors are duplicated and not shared, so each mapping can change and destroy its own.
ControlMapping::ControlMapping(ControlMapping const& other) : name(other.name)
{
    qor::append_copies(controlDescriptors, other.controlDescriptors);
}

ControlMapping& ControlMapping::operator=(ControlMapping const& other)
{
    // Assigning a mapping to itself would otherwise clear the list before copying from it.
    if (this != &other) {
        name = other.name;
        controlDescriptors.clear();
        qor::append_copies(controlDescriptors, other.controlDescriptors);
    }
    return *this;
}

// One search for readers and editors alike: it is const but returns a changeable pointer, and
// GetTaskForControl makes the result const again before handing it out.
ControlDescriptor* ControlMapping::First(PlayBackControl control) const
{
    for (ControlDescriptor const& descriptor : controlDescriptors)
        if (descriptor.control == control)
            return const_cast<ControlDescriptor*>(&descriptor);
    return nullptr;
}

PlayBackTask const* ControlMapping::GetTaskForControl(PlayBackControl control) const
{
    ControlDescriptor const* const descriptor = First(control);
    // The task is part of the descriptor, so the pointer lasts no longer than the descriptor stays
    // in the mapping.
    return descriptor ? &descriptor->task : nullptr;
}

void ControlMapping::DescriptorForControl(PlayBackControl control, ControlDescriptor*& descriptor)
{
    // Leaves the caller's pointer as it was when the control is absent, so the caller sets it to
    // null beforehand to tell the cases apart.
    if (ControlDescriptor* const found = First(control))
        descriptor = found;
}

// The first descriptor, the one the lookups read: changing a later one of
// the same control would change nothing the playback sees.
void ControlMapping::SetCommand(PlayBackControl control, PlayBackCommand command)
{
    ControlDescriptor* const descriptor = First(control);
    // A control without a descriptor is ignored; none is created, unlike in
    // AddOrReplaceDescriptor.
    if (!descriptor)
        return;
    descriptor->task.command = command;
    // Comes after the assignment, since the data is established for the command the task now has.
    descriptor->task.EstablishData();
}

void ControlMapping::AddOrReplaceDescriptor(ControlDescriptor const& source)
{
    // Finds the target by control, so the mapping gains a descriptor only when it has none for
    // that control.
    ControlDescriptor* target = First(source.control);
    if (!target) {
        target = new ControlDescriptor;
        controlDescriptors.push_back(target);
    }
    target->control = source.control;
    target->task.command = source.task.command;
    // The source can be the very descriptor found above; clearing its data would then destroy what
    // is to be copied.
    if (target == &source)
        return;
    // The old items go first, because append_copies adds to what is there. The source's items come
    // with its command, so no defaults are set.
    target->task.data.clear();
    DataList::append_copies(target->task.data, source.task.data, PlayBackDataItem::TypeCode);
}

// Merges and does not replace: controls that only this mapping has remain, and mode-specific
// descriptors of `other` are skipped.
void ControlMapping::CopyNonModeSpecificData(ControlMapping const& other)
{
    // When `other` is this mapping every control is found, so nothing is
    // appended to the list being walked.
    for (ControlDescriptor const& descriptor : other.controlDescriptors)
        if (!descriptor.IsModeSpecific())
            AddOrReplaceDescriptor(descriptor);
}

void MasterDescriptor::SetCommand(unsigned int mapping, PlayBackControl control, PlayBackCommand command)
{
    // An index past the last mapping is ignored without a report.
    if (mapping < controlMappings.size())
        controlMappings[mapping].SetCommand(control, command);
}

void MasterDescriptor::CopyNonModeSpecificData(MasterDescriptor const& other)
{
    // Works on the first mapping of each template, so both must have one; further mappings are
    // neither read nor changed.
    if (controlMappings.empty() || other.controlMappings.empty())
        return;
    controlMappings[0].CopyNonModeSpecificData(other.controlMappings[0]);
}

qor::counted_ref<Comm::Array> MasterDescriptor::parray;

// The read-only counterpart of ControlMapping::First, with the same rule that the first match
// counts.
ControlDescriptor const* DescriptorForControl(ControlMapping const& mapping, PlayBackControl control)
{
    for (ControlDescriptor const& descriptor : mapping.controlDescriptors)
        if (descriptor.control == control)
            return &descriptor;
    return nullptr;
}

PlayBackTask const* TaskForControl(ControlMapping const& mapping, PlayBackControl control)
{
    return mapping.GetTaskForControl(control);
}

PlayBackCommand CommandForControl(ControlMapping const& mapping, PlayBackControl control)
{
    ControlDescriptor const* const descriptor = DescriptorForControl(mapping, control);
    // NONE stands both for a missing descriptor and for one whose command is NONE; a caller that
    // must tell them apart needs DescriptorForControl.
    return descriptor ? descriptor->task.command : PlayBackCommand_NONE;
}

ControlMapping const* ControlMapForIndex(Comm::ConstObjectRef<MasterDescriptor> descriptor, int index)
{
    if (!descriptor)
        return nullptr;
    // The cast lets one comparison cover both ends: -1 becomes the largest unsigned value, fails
    // the size test and gives null.
    auto const at = static_cast<unsigned int>(index);
    // The pointer leads into the template's vector, so the caller must keep the template alive and
    // its mappings unchanged while using it.
    return at < descriptor->controlMappings.size() ? &descriptor->controlMappings[at] : nullptr;
}

ControlDescriptor const* DescriptorForControl(Comm::ConstObjectRef<MasterDescriptor> const& descriptor, int index,
                                              PlayBackControl control)
{
    ControlMapping const* const mapping = ControlMapForIndex(descriptor, index);
    // A missing template, an index out of range and a missing control all give the same null.
    return mapping ? DescriptorForControl(*mapping, control) : nullptr;
}

PlayBackTask const* TaskForControl(Comm::ConstObjectRef<MasterDescriptor> const& descriptor, int index,
                                   PlayBackControl control)
{
    ControlMapping const* const mapping = ControlMapForIndex(descriptor, index);
    return mapping ? TaskForControl(*mapping, control) : nullptr;
}

PlayBackCommand CommandForControl(Comm::ConstObjectRef<MasterDescriptor> const& descriptor, int index,
                                  PlayBackControl control)
{
    ControlMapping const* const mapping = ControlMapForIndex(descriptor, index);
    return mapping ? CommandForControl(*mapping, control) : PlayBackCommand_NONE;
}

PlayBackControl GetControlForFID(FID fid)
{
    // The search yields the first row whose FID is not below the wanted one. That may be the next
    // larger FID or the end, so both are checked before the row is used; PlayBackControl_MAX then
    // means that the function works no control.
    auto const row = std::lower_bound(fidRows.begin(), fidRows.end(), fid,
                                      [](FidRow const& r, FID wanted) { return r.fid < wanted; });
    return row == fidRows.end() || row->fid != fid ? PlayBackControl_MAX : row->control;
}

Os::Log::Context const& MasterDescriptorLogContext()
{
    // Made at first use, as a child of the library's log context.
    static Os::Log::Context const context("MasterDescriptor", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

// Does nothing when run, but a reference to it makes a linker take this object file, with the
// registrations below, out of a static library.
void MasterDescriptorLinkControl() {}

// The first number of a member is the code of its type, which must match the registrations below:
// 456 is the control enum, 458 the descriptor list and 460 the mapping vector. The second numbers
// run on from 497 to 502 across the three classes.
xtti::member_map const ControlDescriptor::member_list =
    XTTI_MEMBERS(ControlDescriptor, XTTI_MEMBER(control, 456, 497), XTTI_MEMBER(task, 433, 498));
xtti::member_map const ControlMapping::member_list =
    XTTI_MEMBERS(ControlMapping, XTTI_MEMBER(name, 34, 499), XTTI_MEMBER(controlDescriptors, 458, 500));
xtti::member_map const MasterDescriptor::member_list =
    XTTI_MEMBERS(MasterDescriptor, XTTI_MEMBER(controlMappings, 460, 501),
                 XTTI_BASE(UndoableShowItem, UndoableShowItem::TypeCode, 502, L"UndoableShowItem"));

} // namespace Lumadex

// Codes, names and values are shared by every stored show, registered in
// this order.
XTTI_ENUM(PlayBackControl, Lumadex::PlayBackControl, 456, "PlayBackControl", 0, 0, 0, L"Click",
          L"PlayBackControl_CLICK_UP", L"Master || Down", L"Master > Down", L"Tool Button 1", L"Tool Button 2",
          L"Tool Button 3", L"Tool Button 4", L"Tool Button 5", L"Tool Button 6", L"Tool Button 7", L"Tool Button 8",
          L"Tool Button 9", L"Tool Button 10", L"Tool Button 11", L"Tool Button 12", L"Release", L"Main Go",
          L"Main Halt", L"Skip Fwd", L"Skip Back", L"Goto", L"Assert", L"Fader", L"Wheel 1", L"Wheel 2", L"Wheel 3",
          L"Wheel 4", L"I Wheel", L"Thruster", L"Thruster Restore", L"Thruster Store", L"Master Back Down",
          L"Main Back", L"Master || Up", L"Master > Up", L"Master Back Up", L"Thruster Mode", L"PlayBackControl_MAX");
// The code 457 is named again as the element type of the list that follows.
XTTI_CLASS(ControlDescriptor, Lumadex::ControlDescriptor, 457, "ControlDescriptor",
           Lumadex::ControlDescriptor::member_list, heap);
XTTI_OWNER_DLIST(qor_owner_dlistTControlDescriptorT, Lumadex::ControlDescriptors, 458,
                 "qor::owner_dlist<ControlDescriptor>", 457);
// Ties a second code, 512, to the list registered as 458.
xtti::typedef_reg ControlDescriptors_reg(512, 458);
XTTI_CLASS(ControlMapping, Lumadex::ControlMapping, 459, "ControlMapping", Lumadex::ControlMapping::member_list,
           lifecycle);
// Its element code, 459, is the mapping class registered just before it.
XTTI_VECTOR(qor_vectorTControlMappingT, Lumadex::ControlMappings, 460, "qor::vector<ControlMapping>", 459);
XTTI_CLASS(MasterDescriptor, Lumadex::MasterDescriptor, 461, "MasterDescriptor", Lumadex::MasterDescriptor::member_list,
           heap);
