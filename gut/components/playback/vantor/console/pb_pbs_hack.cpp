#include "playback/vantor/console/pb_pbs_hack.h"

#include "playback/vantor/playbacks/pb_batch_playback.h"
#include "playback/vantor/playbacks/pb_cplayback.h"
#include "playback/vantor/playbacks/pb_group_playback.h"

#include "lightinglayer/lumadex/basics/lumadex_timecode.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/network/lumadex_preferences.h"
#include "lightinglayer/lumadex/programming/lumadex_batch.h"
#include "lightinglayer/lumadex/programming/masterdesc/lumadex_master_descriptor.h"
#include "playback/playback/feedback/pb_log.h"
#include "playback/playback/pb_console.h"
#include "playback/playback/pb_show_state.h"
#include "playback/playback/pb_surface.h"
#include "playback/playback/pb_system.h"
#include "system/comm/database/comm_array.h"
#include "system/os/oslog.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/text.h"

#include <algorithm>
#include <atomic>
#include <cwchar>

namespace pb {

namespace {

constexpr unsigned int ClearedBars = 9;
constexpr std::uint32_t FullFader = 0x10000;
// One bit a surface code: a cell past the store is logged once for each.
std::atomic<std::uint32_t> s_loggedCodes{0};

Os::Log::Context const& PBSHackLogContext()
{
    static Os::Log::Context const context("PBSHack", PBLogContext(), Os::Log::AllButDebug);
    return context;
}

std::wstring TimeText(unsigned int ms)
{
    qor::gtext text;
    Lumadex::_Millisecs2Text(text, ms, 1);
    return std::wstring(text.c_str(), text.length());
}

std::wstring DropLast(std::wstring text)
{
    if (!text.empty())
        text.pop_back();
    return text;
}

// Past a minute the unit letter goes, as the display is narrow.
std::wstring SingleTime(unsigned int ms)
{
    std::wstring text = TimeText(ms);
    return ms > 59999 ? DropLast(text) : text;
}

std::uint32_t TemplatePageId()
{
    ShowState::Acquire(throw_off);
    HShowState const state = ShowState::s_instance;
    if (!state.IsValid() || !Lumadex::Preferences::parray)
        return PBSHack::NoPage;
    Comm::ConstObjectRef<Lumadex::Preferences> const preferences(
        Lumadex::Preferences::parray->GetObject(state->UserId(), throw_off));
    return preferences ? static_cast<std::uint32_t>(preferences->playbackDefault.templatePageId) : PBSHack::NoPage;
}

} // namespace

PBSWriteBracket::PBSWriteBracket()
{
    _pbbarman_thread_lock.Lock();
    m_store = PlayBackBarMan::Get();
    if (!m_store)
        return;
    PlayBackBarMan::Lock();
    _playbackBarMan->WriteStart();
}

PBSWriteBracket::~PBSWriteBracket()
{
    if (m_store) {
        _playbackBarMan->WriteEnd();
        PlayBackBarMan::Unlock();
    }
    _pbbarman_thread_lock.Unlock();
}

void PBSHack::SetText(pbs_text& field, wchar_t const* text)
{
    std::size_t const length = std::min<std::size_t>(std::wcslen(text), MaxText);
    if (std::wcsncmp(field.text, text, length) == 0 && field.text[length] == 0)
        return;
    std::wmemcpy(field.text, text, length);
    field.text[length] = 0;
    field.changed = 1;
}

void PBSHack::SetByte(pbs_flagged_byte& field, std::uint8_t value)
{
    if (field.value != value) {
        field.value = value;
        field.changed = 1;
    }
}

unsigned int PBSHack::Percent(std::uint32_t progress, std::uint32_t total)
{
    if (total == 0)
        return 0;
    std::uint64_t const percent = std::uint64_t{progress} * 100 / total;
    return static_cast<unsigned int>(std::min<std::uint64_t>(percent, 100));
}

std::wstring PBSHack::GetTimeText(fb::ActiveFades const& fades, unsigned int key, unsigned int in, unsigned int out)
{
    bool foundIn = false;
    bool foundOut = false;
    for (fb::ActiveFadeData const& fade : fades) {
        if (key != 0xFFFFFFFF && fade.id != key)
            continue;
        if ((fade.kind == 8 || fade.kind == 9) && fade.total != 0)
            return std::to_wstring(Percent(fade.elapsed, fade.total)) + L"%";
        bool const inKind = fade.kind == 0 || fade.kind == 4 || fade.kind == 7;
        if (inKind && !foundIn && fade.total >= fade.elapsed) {
            in = fade.total - fade.elapsed;
            foundIn = true;
        } else if (fade.kind == 1 && !foundOut && fade.total >= fade.elapsed) {
            out = fade.total - fade.elapsed;
            foundOut = true;
        }
        if (foundIn && foundOut)
            break;
    }
    if (foundIn || foundOut)
        return SingleTime(foundIn && foundOut ? std::max(in, out) : (foundIn ? in : out));
    if (in == out)
        return SingleTime(in);
    return DropLast(TimeText(in)) + L"/" + SingleTime(out);
}

pbs_cell* PBSHack::CellForEntry(PageEntry const& entry)
{
    PlayBackBarMan* const store = PlayBackBarMan::Get();
    auto const code = static_cast<std::uint32_t>(entry.surfaceIndex);
    unsigned int const index = code == 0 ? MAX_UINT : PlayBackBarMan::CellIndex(code, entry.masterIndex);
    if (!store)
        return nullptr;
    if (index < PbsCellCount && entry.masterIndex < PbsBarCells)
        return &store->Cell(index);
    std::uint32_t const bit = 1u << (code & 31);
    if ((s_loggedCodes.fetch_or(bit) & bit) == 0)
        OS_LOG(PBSHackLogContext(), Os::Log::Warning,
               "CellForEntry: surface code " << code << ", master " << entry.masterIndex
                                             << " lies past the playback-bar cells; not drawn");
    return nullptr;
}

void PBSHack::SetKind(pbs_cell& cell, pbs_kind kind, std::uint32_t mask)
{
    if (cell.kind != kind || (mask & KindMask) != 0) {
        cell.kind = kind;
        cell.changed = 1;
    }
}

void PBSHack::FillControlDetails(pbs_cell& cell, ShittyPBCellDrawHackInfoStructBullshit const& info)
{
    auto const [descriptor, index] = info.playback->StyleDescriptor();
    Lumadex::PlayBackTask const* const task =
        Lumadex::TaskForControl(descriptor, index, Lumadex::PlayBackControl_FADER);
    std::uint32_t value = task ? static_cast<std::uint32_t>(task->command) & 0xFFFF : 0;
    if (task && task->command == Lumadex::PlayBackCommand_I_FADER)
        if (auto const* flags =
                dynamic_cast<Lumadex::PlayBackDataFlags const*>(task->FindDataItem(Lumadex::PlayBackDataItem_FLAGS)))
            value |= flags->flags << 16;
    SetValue(cell.controlDetails, value);
}

void PBSHack::FillCommon(pbs_cell& cell, pbs_kind kind, ShittyPBCellDrawHackInfoStructBullshit const& info)
{
    SetKind(cell, kind, info.changeMask);
    SetByte(cell.faderLocked, info.faderLocked ? 1 : 0);
    SetValue(cell.surfaceFader, info.surfaceFaderPos);
    SetValue(cell.playbackFader, static_cast<std::int32_t>(info.playback->FaderPos()));
    SetByte(cell.heldOver, info.entry->heldOver ? 1 : 0);
    FillControlDetails(cell, info);
}

void PBSHack::FillNumberAndName(pbs_cell& cell, unsigned int arrayId, unsigned int item)
{
    Comm::Database* const database = Lumadex::Database::IsSet() ? Lumadex::Database::Get() : nullptr;
    Comm::ArrayRef const array = database ? database->GetArray(arrayId) : Comm::ArrayRef();
    Comm::ConstObjectRef<Comm::Object> const object(array ? array->GetObject(item, throw_off)
                                                          : Comm::ObjectRef<Comm::Object>());
    auto const* const directoryItem = dynamic_cast<Lumadex::DirectoryItem const*>(object.get());
    if (!directoryItem)
        return;
    qor::gtext number;
    number << directoryItem->number;
    SetText(cell.number, number.c_str());
    qor::gstring const name = directoryItem->GetName();
    SetText(cell.name, name.c_str());
}

void PBSHack::FillBatchCell(pbs_cell& cell, Lumadex::PlayBackDescriptor const& descriptor,
                            ShittyPBCellDrawHackInfoStructBullshit const& info)
{
    if (!dynamic_cast<BatchPlayback const*>(info.playback.Get()))
        return;
    SetKind(cell, PbsBatch, info.changeMask);
    FillNumberAndName(cell, Lumadex::Batch::ArrayId, descriptor.item.Value() & 0xFFFF);
    FillCommon(cell, PbsBatch, info);
}

void PBSHack::FillGroupCell(pbs_cell& cell, Lumadex::PlayBackDescriptor const& descriptor,
                            ShittyPBCellDrawHackInfoStructBullshit const& info)
{
    if (!dynamic_cast<CGroupPlayback const*>(info.playback.Get()))
        return;
    // The grand master shows its faders only.
    if ((descriptor.item.Value() & 0xFFFF) == 0xFFFF || info.playback->IsGM()) {
        SetKind(cell, PbsGrandMaster, info.changeMask);
        SetByte(cell.faderLocked, info.faderLocked ? 1 : 0);
        SetValue(cell.surfaceFader, info.surfaceFaderPos);
        SetValue(cell.playbackFader, static_cast<std::int32_t>(info.playback->FaderPos()));
        return;
    }
    SetKind(cell, PbsGroup, info.changeMask);
    FillNumberAndName(cell, ArrayIdFromType(descriptor.type), descriptor.item.Value() & 0xFFFF);
    FillCommon(cell, PbsGroup, info);
}

void PBSHack::RedrawPBCell(PageEntry const* entry, int mask, pbs_cell& cell, unsigned int pageId)
{
    if (entry && entry->playback.IsValid()) {
        Lumadex::PlayBackDescriptor const descriptor = entry->playback->Descriptor();
        std::uint8_t const fromTemplate = entry->fromTemplate ? 1 : 0;
        if (cell.fromTemplate.value != fromTemplate)
            cell.changed = 1;
        SetByte(cell.fromTemplate, fromTemplate);
        ShittyPBCellDrawHackInfoStructBullshit info;
        info.playback = cloud::HConstObject<CPlayback>(entry->playback);
        info.entry = entry;
        info.changeMask = static_cast<std::uint32_t>(mask);
        if (!info.playback.IsValid())
            return;
        std::uint32_t const masterId =
            static_cast<std::uint32_t>(entry->surfaceIndex) << 12 | ((entry->masterIndex + 2) & 0xFFF);
        HConsole const console = Console::Ready() ? Console::Local(throw_off) : HConsole();
        int index = 0;
        HSurface const surface = console.IsValid() ? console->DecomposeMasterId(masterId, index) : HSurface();
        if (surface.IsValid() && index >= 0 && index < surface->NumMasters()) {
            info.faderLocked = surface->Locked(index);
            info.surfaceFaderPos = static_cast<std::int32_t>(surface->FaderPos(index));
        } else {
            info.faderLocked = true;
            info.surfaceFaderPos = static_cast<std::int32_t>(FullFader);
        }
        switch (descriptor.type) {
        case Lumadex::PlayBackType_Group:
            FillGroupCell(cell, descriptor, info);
            break;
        case Lumadex::PlayBackType_Batch:
            FillBatchCell(cell, descriptor, info);
            break;
        default:
            break;
        }
        return;
    }
    if (cell.kind != PbsEmpty) {
        cell.kind = PbsEmpty;
        cell.changed = 1;
    }
    std::uint8_t const fromTemplate = pageId != NoPage && pageId == TemplatePageId() ? 1 : 0;
    if (cell.fromTemplate.value != fromTemplate)
        cell.changed = 1;
    SetByte(cell.fromTemplate, fromTemplate);
}

void PBSHack::ClearAllPBCells(unsigned int pageId)
{
    PlayBackBarMan* const store = PlayBackBarMan::Get();
    if (!store)
        return;
    for (unsigned int i = 0; i < ClearedBars * PbsBarCells; ++i)
        RedrawPBCell(nullptr, 0, store->Cell(i), pageId);
}

} // namespace pb
