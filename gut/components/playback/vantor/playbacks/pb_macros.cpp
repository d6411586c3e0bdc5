#include "playback/vantor/playbacks/pb_macros.h"

#include "playback/vantor/playbacks/pb_console_control_data.h"
#include "playback/vantor/playbacks/pb_list_playback.h"
#include "playback/vantor/playbacks/pb_positional_playback.h"
#include "playback/vantor/playbacks/pb_show_control_sinks.h"
#include "playback/vantor/tasks/pb_fade_master_task.h"
#include "playback/vantor/tasks/pb_task_list.h"

#include "cloud/cloud.h"
#include "lightinglayer/lumadex/basics/lumadex_directory.h"
#include "lightinglayer/lumadex/basics/lumadex_public_directory.h"
#include "lightinglayer/lumadex/library/lumadex_physical_node.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/playbackcommands/lumadex_playback_commands.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_physical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_shared_preferences.h"
#include "lightinglayer/lumadex/programming/lumadex_batch.h"
#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"
#include "lightinglayer/lumadex/programming/lumadex_scene.h"
#include "lightinglayer/lumadex/programming/page/lumadex_page.h"
#include "playback/playback/feedback/pb_log.h"
#include "playback/playback/pb_console.h"
#include "playback/playback/pb_page.h"
#include "playback/playback/pb_playback.h"
#include "playback/playback/pb_system.h"
#include "system/application/gutapplication.h"
#include "system/comm/database/comm_database.h"
#include "system/messaging/message_types.h"
#include "system/os/osfeedback.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/thread_safety.h"
#include "zubnet/framework/zubnet.h"

#include <QLocale>
#include <QString>

#include <atomic>
#include <map>
#include <vector>

namespace pb {

namespace {

#define MACRO_LOG(severity, message) OS_LOG(MacroPostsLogContext(), severity, message)

// Local messages' data words.
constexpr std::uint32_t OpenDesktopView = 14;
constexpr std::uint32_t GoMacro = 19;
constexpr std::uint32_t HaltMacro = 20;
constexpr std::uint32_t ReleaseMacro = 21;

constexpr std::uint32_t GrandMasterId = 0x100C;
constexpr std::uint32_t FirstMasterId = 0x1002;
constexpr std::uint32_t NoMaster = 0xFFFF;
constexpr std::uint32_t GrandMasterNumber = 65533;
constexpr std::uint16_t SingleNumber = 0xFFFF;
// Texts of the log are cut to the buffer the messages were built in.
constexpr std::size_t TextCapacity = 1500;

constexpr std::uint32_t DmxProcessorClass = 287;
constexpr std::uint32_t OutputBox5200Class = 1133;
constexpr std::uint32_t OutputBox1300Class = 289;
constexpr std::uint32_t OutputBox240Class = 288;

QDateTime LocalNow()
{
    return QDateTime::currentDateTime();
}

std::atomic<Macros::WallClock> s_wallClock{&LocalNow};
std::atomic<Os::MillisecondSource const*> s_clock{&Os::MonotonicClock()};

// When each node was last reset, by its guid's text.
qor::checked_mutex s_resetLock; // a leaf
std::map<std::string, Os::ClockMs> s_resets GUT_GUARDED_BY(s_resetLock);

bool IsMasterKind(std::uint32_t kind)
{
    return kind <= Lumadex::TriggerMacroType_FadeMaster || kind == Lumadex::TriggerMacroType_FadeGrandMaster;
}

// The kinds the authority runs for every console.
bool IsAuthorityKind(std::uint32_t kind)
{
    switch (kind) {
    case Lumadex::TriggerMacroType_EnableTimecode:
    case Lumadex::TriggerMacroType_DisableTimecode:
    case Lumadex::TriggerMacroType_HardResetNode:
    case Lumadex::TriggerMacroType_ReleaseAllOthers:
    case Lumadex::TriggerMacroType_ReleaseAll:
        return true;
    default:
        return (kind >= Lumadex::TriggerMacroType_GoCuelist && kind <= Lumadex::TriggerMacroType_ReleaseScene) ||
               (kind >= Lumadex::TriggerMacroType_GoBatch && kind <= Lumadex::TriggerMacroType_ReleaseBatch);
    }
}

// The kinds any node named by the macro runs.
bool IsNodeKind(std::uint32_t kind)
{
    switch (kind) {
    case Lumadex::TriggerMacroType_ChooseMaster:
    case Lumadex::TriggerMacroType_ChangePage:
    case Lumadex::TriggerMacroType_RecallView:
    case Lumadex::TriggerMacroType_OpenTimecodeToolbar:
    case Lumadex::TriggerMacroType_MidiStringOutput:
    case Lumadex::TriggerMacroType_EnableClock:
    case Lumadex::TriggerMacroType_DisableClock:
    case Lumadex::TriggerMacroType_DisableAllTimecode:
    case Lumadex::TriggerMacroType_DisableOtherTimecode:
        return true;
    default:
        return false;
    }
}

void RunAuthorityKind(Lumadex::TriggerMacro const& macro, HCPlayback const& self)
{
    std::uint32_t const kind = macro.type;
    if (kind >= Lumadex::TriggerMacroType_GoCuelist && kind <= Lumadex::TriggerMacroType_ReleaseCuelist)
        Macros::ProcessCuelist(macro, self);
    else if (kind >= Lumadex::TriggerMacroType_GoScene && kind <= Lumadex::TriggerMacroType_ReleaseScene)
        Macros::ProcessScene(macro, self);
    else if (kind >= Lumadex::TriggerMacroType_GoBatch && kind <= Lumadex::TriggerMacroType_ReleaseBatch)
        Macros::ProcessBatch(macro, self);
    else if (kind == Lumadex::TriggerMacroType_HardResetNode)
        Macros::ProcessHardResetNode(macro, self);
    else if (kind == Lumadex::TriggerMacroType_ReleaseAllOthers)
        Macros::ProcessReleaseAllOther(macro, self);
    else if (kind == Lumadex::TriggerMacroType_ReleaseAll)
        Macros::ProcessReleaseAll(macro, self);
    else
        Macros::ProcessTimeCodeClock(macro, self);
}

void RunNodeKind(Lumadex::TriggerMacro const& macro, HCPlayback const& self)
{
    switch (macro.type) {
    case Lumadex::TriggerMacroType_ChooseMaster:
        Macros::ProcessMaster(macro, self);
        break;
    case Lumadex::TriggerMacroType_ChangePage:
        Macros::ProcessChangePage(macro, self);
        break;
    case Lumadex::TriggerMacroType_RecallView:
        Macros::ProcessRecallView(macro, self);
        break;
    case Lumadex::TriggerMacroType_OpenTimecodeToolbar:
        Macros::ProcessOpenTimeCodeToolBar(macro, self);
        break;
    case Lumadex::TriggerMacroType_MidiStringOutput:
        Macros::ProcessOutputMidiString(macro, self);
        break;
    default:
        Macros::ProcessTimeCodeClock(macro, self);
        break;
    }
}

Lumadex::MacroTargetItem const* FirstTarget(Lumadex::TriggerMacro const& macro)
{
    return macro.targetItems.empty() ? nullptr : &macro.targetItems.front();
}

// A number sent as a plain count.
std::uint32_t Count(decimal number)
{
    return std::uint32_t{number.whole} * 10000u + number.fraction;
}

// The upper end of a range target: the number itself for a single one.
decimal UpperOf(Lumadex::MacroTargetItem const& target)
{
    return target.upperNum.whole == SingleNumber ? target.number : target.upperNum;
}

bool PostTo(std::uint32_t id, std::uint32_t data1, std::uint32_t data2, SystemObjectID target, char const* name)
{
    if (Os::Post(id, data1, data2, target))
        return true;
    MACRO_LOG(Os::Log::Error, "Post " << name << " to " << (target == Critical ? "Critical" : "Desktop") << " Failed!");
    return false;
}

template <class T>
void ProcessRange(Lumadex::TriggerMacro const& macro, HCPlayback const& self)
{
    for (Lumadex::MacroTargetItem const& target : macro.targetItems)
        for (HPlayback const& playback : Playback::CreateDirectoryRange<T>(target.number, UpperOf(target)))
            FireTriggerMacro(macro.type, target.data, macro.time, self, HCPlayback(playback));
}

// The cuelist directory's entries in number order, to the first entry that
// cannot be read.
template <class Visit>
void VisitCuelists(Visit visit)
{
    if (!Lumadex::PublicDirectory::parray)
        return;
    Comm::ConstObjectRef<Lumadex::PublicDirectory> const directory(
        Lumadex::PublicDirectory::parray->GetObject(0, throw_off));
    if (!directory)
        return;
    Lumadex::DirectoryIterator<Lumadex::Cuelist> it = directory->directory.begin<Lumadex::Cuelist>();
    while (it.next())
        visit(it.GetId(), it->number);
}

void PostToggle(unsigned int cuelist, std::uint32_t word)
{
    PostTo(Gut::MID_TOGGLE_LIST_TIME_OR_CLOCK, cuelist, word, Critical, "MID_TOGGLE_LIST_TIME_OR_CLOCK");
}

std::string Ascii(wchar_t const* text)
{
    return QString::fromWCharArray(text).toLatin1().toStdString();
}

// A user number as its value: 1, 1.5, 12.25.
std::string NumberText(decimal number)
{
    double const value = number.whole + number.fraction / 10000.0;
    return QString::number(value, 'g', 6).toStdString();
}

std::string Cut(std::string text)
{
    if (text.size() >= TextCapacity)
        text.resize(TextCapacity - 1);
    return text;
}

// The playback whose cue, scene or page carries a macro, for the log.
std::string Source(HCPlayback const& self)
{
    static char const* const kinds[] = {"playback", "cuelist", "scene", "group", "editor", "macro", "batch"};
    if (!self.IsValid())
        return "no playback";
    Lumadex::PlayBackDescriptor const descriptor = self->Descriptor();
    std::uint32_t const type = descriptor.type;
    return std::string(kinds[type < std::size(kinds) ? type : 0]) + " " + std::to_string(descriptor.item.GetObjectId());
}

// Resets a node unless it was reset within the interval; true when sent.
bool ResetOnce(Gut::Guid const& node, HCPlayback const& self)
{
    std::string const name = node.GetTextName(true).c_str();
    Os::ClockMs const now = s_clock.load()->Now();
    {
        qor::checked_lock const hold(s_resetLock);
        auto const last = s_resets.find(name);
        if (last != s_resets.end() && now - last->second < Macros::ResetIntervalMs) {
            MACRO_LOG(Os::Log::Warning, "Hard Reset Node: " << name.c_str() << " was reset "
                                                            << static_cast<unsigned int>(now - last->second)
                                                            << " ms ago; not reset again");
            return false;
        }
        s_resets[name] = now;
    }
    MACRO_LOG(Os::Log::Warning, "Hard Reset Node: resetting " << name.c_str() << " for " << Source(self).c_str());
    return ZubNet::Get()->GetRuntimeManager().SoftResetNode(node);
}

} // namespace

Os::Log::Context const& MacroPostsLogContext()
{
    static Os::Log::Context const context("Manager", PBLogContext(), Os::Log::AllButDebug);
    return context;
}

std::uint32_t Macros::MasterIdOf(std::uint32_t number)
{
    if (number == GrandMasterNumber || number == 0xFFFFFFFF)
        return GrandMasterId;
    return ((number + 10) / 10) << 12 | ((number + 10) % 10 + 2);
}

std::uint32_t Macros::MasterNumberOf(std::uint32_t id)
{
    return ((id & 0xFFF) - 2) + (((id >> 12) & 0xF) - 1) * 10;
}

void Macros::ProcessMaster(Lumadex::TriggerMacro const& macro, HCPlayback const& self)
{
    if (!IsConsole())
        return;
    HConsole const console = Console::Local(throw_off);
    if (!console.IsValid())
        return;
    if (macro.type == Lumadex::TriggerMacroType_ChooseMaster) {
        Lumadex::MacroTargetItem const* const first = FirstTarget(macro);
        if (!first)
            return;
        std::uint32_t const chosen = console->ChosenMasterId();
        std::uint32_t id = FirstMasterId;
        if (first->data == 1) {
            if (chosen != NoMaster && chosen != GrandMasterId)
                id = MasterIdOf(MasterNumberOf(chosen) + 1);
        } else if (first->data == 0) {
            // The grand master counts as the master before the first one.
            if (chosen != NoMaster && chosen != GrandMasterId && MasterNumberOf(chosen) != 0)
                id = MasterIdOf(MasterNumberOf(chosen) - 1);
        } else {
            id = MasterIdOf(first->number.whole);
        }
        console->ChooseMasterId(id);
        console->AddSelectedMasters(id, true);
        return;
    }
    for (Lumadex::MacroTargetItem const& target : macro.targetItems) {
        std::uint32_t const low = target.number.whole;
        std::uint32_t high = low;
        if (target.upperNum.whole != SingleNumber) {
            if (low > target.upperNum.whole)
                continue;
            high = target.upperNum.whole;
        }
        for (std::uint32_t m = low; m <= high; ++m) {
            std::uint32_t const id = target.number.whole == SingleNumber ? console->ChosenMasterId() : MasterIdOf(m);
            HCPlayback const playback(console->PlaybackForMasterId(id));
            if (playback.IsValid())
                FireTriggerMacro(macro.type, target.data, macro.time, self, playback);
        }
    }
}

void Macros::ProcessCuelist(Lumadex::TriggerMacro const& macro, HCPlayback const& self)
{
    ProcessRange<Lumadex::Cuelist>(macro, self);
}

void Macros::ProcessScene(Lumadex::TriggerMacro const& macro, HCPlayback const& self)
{
    ProcessRange<Lumadex::Scene>(macro, self);
}

void Macros::ProcessBatch(Lumadex::TriggerMacro const& macro, HCPlayback const& self)
{
    ProcessRange<Lumadex::Batch>(macro, self);
}

void Macros::ProcessMacro(Lumadex::TriggerMacro const& macro, HCPlayback const&)
{
    Lumadex::MacroTargetItem const* const first = FirstTarget(macro);
    if (!IsConsole() || !first)
        return;
    switch (macro.type) {
    case Lumadex::TriggerMacroType_GoMacro:
        PostTo(Gut::MID_STIM_EVENT, GoMacro, Count(first->number), Desktop, "GO_MACRO");
        break;
    case Lumadex::TriggerMacroType_HaltMacro:
        PostTo(Gut::MID_STIM_EVENT, HaltMacro, Count(first->number), Desktop, "HALT_MACRO");
        break;
    default:
        PostTo(Gut::MID_STIM_EVENT, ReleaseMacro, Count(first->number), Desktop, "RELEASE_MACRO");
        break;
    }
}

void Macros::ProcessChangePage(Lumadex::TriggerMacro const& macro, HCPlayback const&)
{
    Lumadex::MacroTargetItem const* const first = FirstTarget(macro);
    if (!IsConsole() || !first)
        return;
    HConsole const console = Console::Local(throw_off);
    HPage const page = console.IsValid() ? console->GetPage() : HPage();
    if (!page.IsValid())
        return;
    if (first->data == 0) {
        page->PrevPage();
        return;
    }
    if (first->data == 1) {
        page->NextPage();
        return;
    }
    if (!Lumadex::PublicDirectory::parray)
        return;
    Comm::ConstObjectRef<Lumadex::PublicDirectory> const directory(
        Lumadex::PublicDirectory::parray->GetObject(Lumadex::Page::DirectoryObject, throw_off));
    if (!directory)
        return;
    Lumadex::ShowItemId const id = directory->directory.Number2ShowItemId(first->number);
    if (id.ObjectHalf() != 0xFFFF)
        page->ChangePage(id.GetObjectId(), true, true);
}

void Macros::ProcessRecallView(Lumadex::TriggerMacro const& macro, HCPlayback const&)
{
    Lumadex::MacroTargetItem const* const first = FirstTarget(macro);
    if (!IsConsole() || !first)
        return;
    PostTo(Gut::MID_STIM_EVENT, OpenDesktopView, Lumadex::MacroTargetItem::Word(first->number), Desktop,
           "OPEN_DESKTOP_VIEW");
}

void Macros::ProcessTimeCodeClock(Lumadex::TriggerMacro const& macro, HCPlayback const& self)
{
    std::uint32_t const kind = macro.type;
    if (kind == Lumadex::TriggerMacroType_DisableAllTimecode ||
        kind == Lumadex::TriggerMacroType_DisableOtherTimecode) {
        unsigned int except = 0xFFFFFFFF;
        if (kind == Lumadex::TriggerMacroType_DisableOtherTimecode && self.IsValid() &&
            dynamic_cast<CListPlayback const*>(self.Get()))
            except = self->Descriptor().item.GetObjectId();
        VisitCuelists([&](unsigned int id, decimal) {
            if (id != except)
                PostToggle(id, Lumadex::TriggerMacroType_DisableTimecode);
        });
        return;
    }
    for (Lumadex::MacroTargetItem const& target : macro.targetItems) {
        std::uint32_t const low = Lumadex::NumberKey(target.number);
        std::uint32_t const high = Lumadex::NumberKey(UpperOf(target));
        VisitCuelists([&](unsigned int id, decimal number) {
            std::uint32_t const key = Lumadex::NumberKey(number);
            if (key >= low && key <= high)
                PostToggle(id, kind);
        });
    }
}

void Macros::ProcessOpenTimeCodeToolBar(Lumadex::TriggerMacro const& macro, HCPlayback const&)
{
    Lumadex::MacroTargetItem const* const first = FirstTarget(macro);
    if (!first)
        return;
    std::uint32_t nodeClass = first->data >> 16;
    std::uint32_t number = first->data & 0xFFFF;
    std::uint32_t index = 0;
    if (first->number.whole != SingleNumber) {
        nodeClass = OutputBox5200Class;
        number = first->number.whole;
        index = first->upperNum.whole - 1u;
        if (first->upperNum.whole == SingleNumber)
            index = 65534;
    }
    qor::counted_ref<Lumadex::LogicalNodeArray> const nodes = Lumadex::LogicalNodeArray::GetArray();
    if (!nodes)
        return;
    unsigned int const node = nodes->GetNodeId(Lumadex::LogicalNodeClassId(nodeClass), number);
    if (node == Comm::invalid_object_id)
        return;
    PostTo(Gut::MID_OPEN_TIMECODE_TOOLBAR, node, index, Desktop, "MID_OPEN_TIMECODE_TOOLBAR");
}

void Macros::ProcessHardResetNode(Lumadex::TriggerMacro const& macro, HCPlayback const& self)
{
    Lumadex::MacroTargetItem const* const first = FirstTarget(macro);
    if (!first)
        return;
    try {
        qor::counted_ref<Lumadex::PhysicalNodeArray> const nodes = Lumadex::PhysicalNodeArray::GetArray();
        if (!nodes)
            return;
        std::uint32_t const nodeClass = first->data >> 16;
        std::uint32_t const number = first->data & 0xFFFF;
        unsigned int id = Lumadex::PhysicalNodeArray::NoNode;
        if (nodeClass == DmxProcessorClass) {
            for (std::uint32_t const each : {OutputBox5200Class, OutputBox1300Class, OutputBox240Class}) {
                id = nodes->GetNodeId(Lumadex::LogicalNodeClassId(each), number);
                if (id != Lumadex::PhysicalNodeArray::NoNode)
                    break;
            }
        } else {
            id = nodes->GetNodeId(Lumadex::LogicalNodeClassId(nodeClass), number);
        }
        if (id == Lumadex::PhysicalNodeArray::NoNode)
            return;
        Comm::ConstObjectRef<Lumadex::PhysicalNode> const node(nodes->GetObject(id, throw_on));
        if (node)
            ResetOnce(node->guid, self);
    } catch (qor::runtime const& error) {
        Os::Alert(error.gwhat().c_str(), nullptr, nullptr);
    }
}

void Macros::ProcessOutputMidiString(Lumadex::TriggerMacro const& macro, HCPlayback const&)
{
    ShowControlSinks const& sinks = ShowControl();
    for (Lumadex::MacroTargetItem const& target : macro.targetItems) {
        std::uint32_t const words[2] = {Lumadex::MacroTargetItem::Word(target.number),
                                        Lumadex::MacroTargetItem::Word(target.upperNum)};
        unsigned char bytes[MaxMidiBytes];
        for (unsigned int i = 0; i < MaxMidiBytes; ++i)
            bytes[i] = static_cast<unsigned char>(words[i / 4] >> (24 - 8 * (i % 4)));
        unsigned int count = target.data >> 28;
        if (count > MaxMidiBytes) {
            MACRO_LOG(Os::Log::Warning, "Midi String Output: a count of " << count << " sends the " << MaxMidiBytes
                                                                          << " bytes there are");
            count = MaxMidiBytes;
        }
        if (sinks.midiIs && sinks.midiIs() && sinks.midiSendRaw)
            sinks.midiSendRaw(bytes, count);
    }
}

void Macros::ProcessReleaseAll(Lumadex::TriggerMacro const& macro, HCPlayback const& self)
{
    if (!IsConsole() || !Playback::parray)
        return;
    bool const others = macro.type == Lumadex::TriggerMacroType_ReleaseAllOthers && self.IsValid();
    cloud::Guid const own = others ? self->guid : cloud::Guid::Invalid;
    for (cloud::HObject<cloud::Object> const& object :
         Playback::parray.GetCloud()->ObjectsInGroup(Playback::parray.Record(), nullptr, 0)) {
        cloud::HObject<CPositionalPlayback> const playback(object);
        if (!playback.IsValid() || playback->IsPark() || (others && playback->guid == own))
            continue;
        playback->Release(0xFFFFFFFF, false, 0);
    }
}

void Macros::ProcessReleaseAllOther(Lumadex::TriggerMacro const& macro, HCPlayback const& self)
{
    ProcessReleaseAll(macro, self);
}

void Macros::ProcessMidiNote(Lumadex::TriggerMacro const& macro)
{
    if (!Lumadex::Database::IsSet())
        return;
    Comm::ArrayRef const publics = Lumadex::Database::Get()->GetArray(0);
    if (!publics)
        return;
    Comm::ConstObjectRef<Lumadex::SharedPreferences> const shared(
        publics->GetObject(Lumadex::SharedPreferences::ObjectId, throw_off).GetObject());
    if (!shared)
        return;
    qor::counted_ref<Lumadex::PhysicalNodeArray> const nodes = Lumadex::PhysicalNodeArray::GetArray();
    Comm::ConstObjectRef<Lumadex::PhysicalNode> const own(nodes ? nodes->GetMyNode()
                                                                : Comm::ObjectRef<Lumadex::PhysicalNode>());
    ShowControlSinks const& sinks = ShowControl();
    for (Lumadex::MacroTargetItem const& target : macro.targetItems) {
        auto const found = shared->midiNotes.find(target.strData);
        if (found == shared->midiNotes.end()) {
            MACRO_LOG(Os::Log::Error, "Unable to find named MIDI macro name " << target.strData.toLatin1().constData());
            continue;
        }
        bool on = false;
        unsigned char channel = 0;
        unsigned char note = 0;
        unsigned char velocity = 0;
        unsigned short netNumber = 0;
        Lumadex::SharedPreferences::getNoteInfo(found->second, on, channel, note, velocity, netNumber);
        if (own && own->nodeData.userNum != netNumber) {
            MACRO_LOG(Os::Log::Debug,
                      "Skip named MIDI note " << target.strData.toLatin1().constData() << " due to netnum mismatch");
            continue;
        }
        if (sinks.midiIs && sinks.midiIs() && sinks.midiSendNote)
            sinks.midiSendNote(on, channel, note, velocity);
    }
}

void Macros::FireTrigger(Lumadex::TriggerMacroType kind, unsigned int value, unsigned int time, HCPlayback const&,
                         HCPlayback const& target)
{
    if (!target.IsValid())
        return;
    if (kind == Lumadex::TriggerMacroType_FadeMaster || kind == Lumadex::TriggerMacroType_FadeGrandMaster) {
        CFadeMasterTask::Create(HPlayback(target), value, time);
        return;
    }
    bool const gotoKind = kind == Lumadex::TriggerMacroType_GoMaster || kind == Lumadex::TriggerMacroType_GoCuelist;
    if (gotoKind && value != NoValue) {
        GotoButtonControlData data(static_cast<std::int32_t>(time), value);
        target->Control(data, nullptr);
        return;
    }
    Lumadex::PlayBackCommand command = Lumadex::PlayBackCommand_NONE;
    switch (kind) {
    case Lumadex::TriggerMacroType_GoMaster:
    case Lumadex::TriggerMacroType_GoCuelist:
    case Lumadex::TriggerMacroType_GoScene:
    case Lumadex::TriggerMacroType_GoBatch:
        command = Lumadex::PlayBackCommand_GO;
        break;
    case Lumadex::TriggerMacroType_HaltMaster:
    case Lumadex::TriggerMacroType_HaltCuelist:
    case Lumadex::TriggerMacroType_HaltScene:
    case Lumadex::TriggerMacroType_HaltBatch:
        command = Lumadex::PlayBackCommand_HALT;
        break;
    case Lumadex::TriggerMacroType_AssertMaster:
    case Lumadex::TriggerMacroType_AssertCuelist:
    case Lumadex::TriggerMacroType_AssertScene:
    case Lumadex::TriggerMacroType_AssertBatch:
        command = Lumadex::PlayBackCommand_ASSERT;
        break;
    case Lumadex::TriggerMacroType_ReleaseMaster:
    case Lumadex::TriggerMacroType_ReleaseCuelist:
    case Lumadex::TriggerMacroType_ReleaseScene:
    case Lumadex::TriggerMacroType_ReleaseBatch:
        command = Lumadex::PlayBackCommand_RELEASE;
        break;
    default:
        return;
    }
    Lumadex::PlayBackTask task;
    task.command = command;
    task.ResetDataDefaults();
    task.AddDataItem(*new Lumadex::PlayBackDataTime(time));
    if (command == Lumadex::PlayBackCommand_RELEASE) {
        ReleaseButtonControlData data(0);
        target->Control(data, &task);
    } else {
        ButtonControlData data(Lumadex::PlayBackControl_MAX);
        target->Control(data, &task);
    }
}

void Macros::FireClockTrigger(unsigned int listId, unsigned int cueId)
{
    std::string const stamp = Stamp();
    if (!IsInitialized()) {
        MACRO_LOG(Os::Log::Error, Cut("clock trigger " + stamp + " failed : playback not initialized").c_str());
        return;
    }
    Comm::ConstObjectRef<Lumadex::Cuelist> const list(Lumadex::Cuelist::parray
                                                          ? Lumadex::Cuelist::parray->GetObject(listId, throw_off)
                                                          : Comm::ConstObjectRef<Comm::Object>());
    if (!list) {
        MACRO_LOG(Os::Log::Error, Cut("clock trigger  " + stamp + " failed: cannot find list").c_str());
        return;
    }
    std::string const listText = "List " + NumberText(list->number) + " (" + Ascii(list->GetName().c_str()) + ")";
    Comm::ConstObjectRef<Lumadex::Cue> const cue(Lumadex::Cue::parray
                                                     ? Lumadex::Cue::parray->GetObject(cueId, throw_off)
                                                     : Comm::ConstObjectRef<Comm::Object>());
    if (!cue) {
        MACRO_LOG(Os::Log::Error, Cut("clock trigger for " + listText + " failed: cannot find cue").c_str());
        return;
    }
    std::string const cueText = "Cue " + NumberText(cue->number) + " (" + Ascii(cue->GetName().c_str()) + ")";
    if (!(list->options.flags & Lumadex::CuelistOptions::ClockEnabled)) {
        MACRO_LOG(Os::Log::Information, Cut("Clock failed to trigger " + cueText + " in " + listText + " at " + stamp +
                                            " as it was not enabled")
                                            .c_str());
        return;
    }
    HPlayback const playback = Playback::FindOrCreate(MakeDescriptor(2, listId), true);
    auto* const cuelist = dynamic_cast<CListPlayback*>(playback.Get());
    if (!playback.IsValid() || !cuelist)
        return;
    MACRO_LOG(Os::Log::Information, Cut("Clock triggered " + cueText + " in " + listText + " at " + stamp).c_str());
    cuelist->Goto(cueId, 0xFFFFFFFF);
}

std::string Macros::Stamp()
{
    QDateTime const now = s_wallClock.load()();
    return "(" + QLocale::c().toString(now, QStringLiteral("h:mm:ssAP on d MMM yyyy")).toStdString() + ")";
}

void Macros::SetWallClock(WallClock clock)
{
    s_wallClock.store(clock ? clock : &LocalNow);
}

void Macros::SetClock(Os::MillisecondSource const& clock)
{
    s_clock.store(&clock);
}

void Macros::ClearResets()
{
    qor::checked_lock const hold(s_resetLock);
    s_resets.clear();
}

void ProcessTriggerMacro(HCPlayback const& self, Lumadex::TriggerMacro const& macro, bool authorityOnly)
{
    std::uint32_t const kind = macro.type;
    if (IsAuthorityKind(kind)) {
        if (!authorityOnly || CTaskList::IsAuthority())
            RunAuthorityKind(macro, self);
        return;
    }
    if (kind == Lumadex::TriggerMacroType_MidiNote) {
        Macros::ProcessMidiNote(macro);
        return;
    }
    if (!macro.CanExecuteOnThisNode())
        return;
    if (IsNodeKind(kind)) {
        RunNodeKind(macro, self);
    } else if (IsMasterKind(kind)) {
        if (CTaskList::IsNetNumAuthority() || macro.CanExecuteOnAnyNode())
            Macros::ProcessMaster(macro, self);
    } else if (kind >= Lumadex::TriggerMacroType_GoMacro && kind <= Lumadex::TriggerMacroType_ReleaseMacro) {
        if (CTaskList::IsNetNumAuthority())
            Macros::ProcessMacro(macro, self);
    }
}

void ProcessTriggerMacros(HCPlayback const& self, Lumadex::TriggerMacros const& macros, bool authorityOnly)
{
    for (Lumadex::TriggerMacro const& macro : macros)
        ProcessTriggerMacro(self, macro, authorityOnly);
}

void FireTriggerMacro(Lumadex::TriggerMacroType kind, unsigned int value, unsigned int time, HCPlayback const& self,
                      HCPlayback const& target)
{
    Macros::FireTrigger(kind, value, time, self, target);
}

void FireClockTrigger(unsigned int listId, unsigned int cueId)
{
    Macros::FireClockTrigger(listId, cueId);
}

} // namespace pb
