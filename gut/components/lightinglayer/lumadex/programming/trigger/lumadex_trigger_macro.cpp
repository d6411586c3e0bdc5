/*
 * Copies, compares and loads trigger macros and decides which node may run them. A macro owns its
 * targets as heap items in a linked list, so copying, assigning and converting from old archives
 * all create new items. Comparison looks at the command and the first target only, with a default
 * item standing in for an empty list. Running on a node depends on the node class and user number,
 * which SetExecutionNodeToThis or load may fill in.
 */
#include "lightinglayer/lumadex/programming/trigger/lumadex_trigger_macro.h"

#include "lightinglayer/lumadex/programming/trigger/lumadex_trigger_services.h"
#include "system/qorlib/stream.h"
#include "system/xtti/archive.h"

namespace Lumadex {

namespace {

// The data code under which archives held the targets as a vector.
constexpr xtti::data_code vectorTargets = 1701;
constexpr xtti::type_code targetVectorCode = 901;

MacroTargetItem const& FirstOrDefault(MacroTargetItems const& items)
{
    // One shared item that outlives the call, so a reference to it can be returned for an empty
    // list.
    static MacroTargetItem const none;
    return items.empty() ? none : items.front();
}

bool IsMacroCommand(TriggerMacroType type)
{
    return type == TriggerMacroType_GoMacro || type == TriggerMacroType_HaltMacro ||
           type == TriggerMacroType_ReleaseMacro;
}

} // namespace

void AppendCopies(MacroTargetItems& to, MacroTargetItems const& from)
{
    qor::append_copies(to, from);
}

void AppendCopies(TriggerMacros& to, TriggerMacros const& from)
{
    qor::append_copies(to, from);
}

TriggerMacro::TriggerMacro(TriggerMacro const& other)
    : qor::dlist_node<TriggerMacro>(other), type(other.type), pageNum(other.pageNum), time(other.time),
      execNodeClassId(other.execNodeClassId), execNodeUserNum(other.execNodeUserNum)
{
    AppendCopies(targetItems, other.targetItems);
}

TriggerMacro& TriggerMacro::operator=(TriggerMacro const& other)
{
    // Without this test, clearing the targets below would destroy the very items about to be
    // copied.
    if (this == &other)
        return *this;
    // The list links are not assigned, so the macro keeps its own place in whatever list holds it.
    type = other.type;
    targetItems.clear();
    AppendCopies(targetItems, other.targetItems);
    pageNum = other.pageNum;
    time = other.time;
    execNodeClassId = other.execNodeClassId;
    execNodeUserNum = other.execNodeUserNum;
    return *this;
}

bool TriggerMacro::operator==(TriggerMacro const& other) const
{
    MacroTargetItem const& mine = FirstOrDefault(targetItems);
    MacroTargetItem const& theirs = FirstOrDefault(other.targetItems);
    // Page, time, node and the targets after the first are left out: two GoMaster macros for the
    // same master on different pages are equal.
    return type == other.type && MacroTargetItem::Word(mine.number) == MacroTargetItem::Word(theirs.number) &&
           MacroTargetItem::Word(mine.upperNum) == MacroTargetItem::Word(theirs.upperNum);
}

bool TriggerMacro::operator<(TriggerMacro const& other) const
{
    auto const mine = static_cast<std::int32_t>(type);
    auto const theirs = static_cast<std::int32_t>(other.type);
    if (mine != theirs)
        return mine < theirs;
    // Whole 1 with fraction 5 is 0x00010005 and sorts before whole 2 at 0x00020000. The upper
    // number takes no part in the order.
    return MacroTargetItem::Word(FirstOrDefault(targetItems).number) <
           MacroTargetItem::Word(FirstOrDefault(other.targetItems).number);
}

bool TriggerMacro::Enabled() const
{
    // The range test must come first, as it guards the table index: Unset is 41, one past the last
    // row.
    return type < TriggerMacroTypeCount && !(triggerMacroDefs[type].flags & MacroDisabled);
}

bool TriggerMacro::NeedsExecutionNode() const
{
    // A command not listed here counts as needing no node, so a new one that needs it must be
    // added.
    switch (type) {
    case TriggerMacroType_GoMaster:
    case TriggerMacroType_HaltMaster:
    case TriggerMacroType_AssertMaster:
    case TriggerMacroType_ReleaseMaster:
    case TriggerMacroType_FadeMaster:
    case TriggerMacroType_ChooseMaster:
    case TriggerMacroType_ChangePage:
    case TriggerMacroType_RecallView:
    case TriggerMacroType_EnableTimecode:
    case TriggerMacroType_DisableTimecode:
    case TriggerMacroType_HardResetNode:
    case TriggerMacroType_MidiStringOutput:
    case TriggerMacroType_GoMacro:
    case TriggerMacroType_HaltMacro:
    case TriggerMacroType_ReleaseMacro:
        return true;
    default:
        return false;
    }
}

bool TriggerMacro::CanExecuteOnThisNode() const
{
    // Asked first, so a macro for any node can run even when this node has no record.
    if (CanExecuteOnAnyNode())
        return true;
    std::optional<ThisNodeRecord> const node = TriggerServices::Get().ThisNode();
    return node && node->classId == execNodeClassId.GetType() && node->userNum == execNodeUserNum;
}

void TriggerMacro::SetExecutionNodeToThis()
{
    std::optional<ThisNodeRecord> const node = TriggerServices::Get().ThisNode();
    if (!node)
        return;
    execNodeClassId = LogicalNodeClassId(node->classId);
    execNodeUserNum = static_cast<std::uint16_t>(node->userNum);
}

bool TriggerMacro::ConvertTo(void* target, xtti::type_reg const&, xtti::data_code data) const
{
    if (data != vectorTargets)
        return false;
    auto& vector = *static_cast<MacroTargetVector*>(target);
    // Items are appended as copies; the macro keeps its own, and what the vector already held
    // stays.
    for (MacroTargetItem const& item : targetItems)
        vector.push_back(item);
    return true;
}

bool TriggerMacro::ConvertFrom(void const* source, xtti::type_reg const& sourceType, xtti::data_code data)
{
    // Both codes are checked before the cast, because the untyped source is then read as a
    // MacroTargetVector.
    if (data != vectorTargets || sourceType.code != targetVectorCode)
        return false;
    // Each new item passes to targetItems, which owns it from then on.
    for (MacroTargetItem const& item : *static_cast<MacroTargetVector const*>(source))
        AddTargetItem(*new MacroTargetItem(item));
    return true;
}

void TriggerMacro::save(qor::ostream& s) const
{
    xtti::save_class(s, this, xtti::TypeReg(TypeCode));
}

void TriggerMacro::load(qor::istream& s)
{
    xtti::load_class(s, this, xtti::TypeReg(TypeCode));
    // This needs the type and node fields that load_class has just filled. A GoMacro with class
    // 287 and number 0xFFFF becomes class 283, number 1; one with class 282 and number 3 stays, as
    // does a GoMaster for any node.
    if (s.igood() && s.m_tagged && IsMacroCommand(type) &&
        (CanExecuteOnAnyNode() || execNodeUserNum == NoNodeUserNum)) {
        execNodeClassId = LogicalNodeClassId(ConsoleClientClass);
        execNodeUserNum = 1;
    }
}

} // namespace Lumadex
