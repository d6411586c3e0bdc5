/*
 * Draws the playback-bar cells of a store shared with its readers from the entries of a page.
 * RedrawPBCell gathers the fader state of an entry and picks a filler by the type of its playback;
 * an entry without a playback gives an empty cell. The fillers read the show object and the
 * playback's feedback, and write through compare-and-set helpers, so that a changed flag goes up
 * only where a value differs or a cell is flagged outright. A caller holds a PBSWriteBracket
 * around the lookup of the cell and its drawing, since nothing below takes the store's locks
 * itself.
 */
#include "playback/vantor/console/pb_pbs_hack.h"

#include "playback/vantor/playbacks/pb_batch_playback.h"
#include "playback/vantor/playbacks/pb_cplayback.h"
#include "playback/vantor/playbacks/pb_group_playback.h"
#include "playback/vantor/playbacks/pb_list_playback.h"
#include "playback/vantor/playbacks/pb_scene_playback.h"

#include "lightinglayer/lumadex/basics/lumadex_actval.h"
#include "lightinglayer/lumadex/basics/lumadex_timecode.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/network/lumadex_preferences.h"
#include "lightinglayer/lumadex/programming/lumadex_batch.h"
#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"
#include "lightinglayer/lumadex/programming/lumadex_scene.h"
#include "lightinglayer/lumadex/programming/masterdesc/lumadex_master_descriptor.h"
#include "playback/playback/feedback/pb_log.h"
#include "playback/playback/pb_console.h"
#include "playback/playback/pb_show_state.h"
#include "playback/playback/pb_surface.h"
#include "playback/playback/pb_system.h"
#include "system/comm/database/comm_array.h"
#include "system/os/oslog.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/globals.h"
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

// What is left of a fade, empty for one past its total.
std::wstring RemainingText(fb::ActiveFadeData const& fade)
{
    // TimeText takes an unsigned number, so a negative difference would show as a huge time: a
    // total of 3000 with 3200 elapsed gives an empty text instead.
    return fade.total >= fade.elapsed ? TimeText(fade.total - fade.elapsed) : std::wstring();
}

// A missing table, an index past its end and an empty slot all give an empty text, never null,
// because SetText measures the result with wcslen.
wchar_t const* LanguageText(unsigned int index)
{
    if (!_string_table || index >= _string_table_size || !_string_table[index])
        return L"";
    return _string_table[index];
}

// The state of a cue row that holds no look cue: a missing cue, a link or another type. It differs
// from -1, which stands for a look cue without a fade.
constexpr std::int32_t NoCueState = 65535;
constexpr unsigned int ChaseOption = 0x100;

// Reads the template page from the preferences of the show's user. Without a show state, a
// preferences array or the user's object it returns NoPage, which the caller must not take for a
// match.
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
    // Without a store only the thread lock is held. The destructor tests the same pointer, so it
    // undoes just what was taken here.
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
    // Matching characters are not enough, the stored text must end there as well: \"Intro\"
    // against a stored \"Intro 2\" agrees for five characters but finds a space where the 0 should
    // be, and is written.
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
    // Progress 50000000 of 100000000 makes a product of 5000000000, more than 32 bits hold, and
    // gives 50.
    std::uint64_t const percent = std::uint64_t{progress} * 100 / total;
    return static_cast<unsigned int>(std::min<std::uint64_t>(percent, 100));
}

std::wstring PBSHack::GetTimeText(fb::ActiveFades const& fades, unsigned int key, unsigned int in, unsigned int out)
{
    bool foundIn = false;
    bool foundOut = false;
    for (fb::ActiveFadeData const& fade : fades) {
        // A key of all ones accepts the fades of every id; any other key takes only its own.
        if (key != 0xFFFFFFFF && fade.id != key)
            continue;
        if ((fade.kind == 8 || fade.kind == 9) && fade.total != 0)
            return std::to_wstring(Percent(fade.elapsed, fade.total)) + L"%";
        // Kinds 0, 4 and 7 count as fading in and kind 1 as fading out. The first fade of each
        // direction that is not past its total replaces the caller's time with the time left.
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
    // With both directions running the longer rest is shown: 2000 ms in and 5000 ms out give the
    // text for 5000. With one running, only that one counts.
    if (foundIn || foundOut)
        return SingleTime(foundIn && foundOut ? std::max(in, out) : (foundIn ? in : out));
    // No fade was found, so both times are still the caller's. Equal times give one text,
    // different ones are joined by a slash, the first without its unit letter.
    if (in == out)
        return SingleTime(in);
    return DropLast(TimeText(in)) + L"/" + SingleTime(out);
}

pbs_cell* PBSHack::CellForEntry(PageEntry const& entry)
{
    PlayBackBarMan* const store = PlayBackBarMan::Get();
    auto const code = static_cast<std::uint32_t>(entry.surfaceIndex);
    // Surface code 0 has no cell. The largest index fails the range test below and so takes the
    // same path as a cell past the store.
    unsigned int const index = code == 0 ? MAX_UINT : PlayBackBarMan::CellIndex(code, entry.masterIndex);
    if (!store)
        return nullptr;
    // The master is held to its bar as well as the index to the store, so both tests must pass
    // before a cell is handed out.
    if (index < PbsCellCount && entry.masterIndex < PbsBarCells)
        return &store->Cell(index);
    // Masking the code with 31 keeps the shift defined for large codes. fetch_or returns the
    // earlier bits, so of several threads arriving together only one logs.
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

// Packs the playback's fader task into one value: the command in the low 16 bits and, for the
// I_FADER command alone, its flags above them. A command number 5 with flags 2 would read
// 0x00020005, and a playback without a fader task gives 0.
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

// Uses the playback and the entry in info without testing them, so both must be set. RedrawPBCell
// sees to that before it calls a filler.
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
    // The cast of a null pointer is null, so a missing database, array or object ends in the same
    // return as an object that is no directory item, with number and name left as they stood.
    auto const* const directoryItem = dynamic_cast<Lumadex::DirectoryItem const*>(object.get());
    if (!directoryItem)
        return;
    qor::gtext number;
    number << directoryItem->number;
    SetText(cell.number, number.c_str());
    qor::gstring const name = directoryItem->GetName();
    SetText(cell.name, name.c_str());
}

void PBSHack::FillCueRow(pbs_cuelist_body& body, unsigned int row, unsigned int cueId,
                         Comm::ConstObjectRef<Lumadex::Cue> const& cue, PlaybackDataElement const& feedback)
{
    if (!cue) {
        SetText(body.cueNumber[row], L"");
        SetText(body.cueName[row], L"");
        SetText(body.time[row], L"");
        SetValue(body.state[row], NoCueState);
        SetByte(body.mark[row], 0);
        return;
    }
    SetValue(body.trigger[row], static_cast<std::int32_t>(cue->trigger.type));
    qor::gtext number;
    number << cue->number;
    switch (cue->type) {
    case Lumadex::CueType_LOOK: {
        SetText(body.cueNumber[row], number.c_str());
        SetText(body.cueName[row], cue->GetName().c_str());
        SetText(
            body.time[row],
            GetTimeText(feedback.fades, cueId, cue->timing.totalTimeIn.data, cue->timing.totalTimeOut.data).c_str());
        // The mark cue shows 7 whatever its fades. Any other look cue shows the kind of the first
        // fade with its id, or -1 when it has none.
        std::int32_t state = -1;
        if (cueId == feedback.data.markCue) {
            state = 7;
            SetByte(body.mark[row], 1);
        } else {
            for (fb::ActiveFadeData const& fade : feedback.fades)
                if (fade.id == cueId) {
                    state = fade.kind;
                    break;
                }
        }
        SetValue(body.state[row], state);
        break;
    }
    case Lumadex::CueType_LINK: {
        SetText(body.cueNumber[row], number.c_str());
        SetText(body.cueName[row], LanguageText(LinkText));
        SetValue(body.state[row], NoCueState);
        // A link row has no time of its own; the time field carries the name of the cue it leads
        // to, or nothing when that cue cannot be found.
        Comm::ConstObjectRef<Lumadex::Cue> const destination(
            Lumadex::Cue::parray
                ? Lumadex::Cue::parray->GetObject(static_cast<unsigned int>(cue->destination), throw_off)
                : Comm::ObjectRef<Comm::Object>());
        SetText(body.time[row], destination ? destination->GetName().c_str() : L"");
        break;
    }
    default:
        SetText(body.cueNumber[row], L"");
        SetText(body.cueName[row], LanguageText(OtherCueText));
        SetText(body.time[row], L"");
        SetValue(body.state[row], NoCueState);
        SetByte(body.mark[row], 0);
        break;
    }
}

void PBSHack::FillCuelistCell(pbs_cell& cell, unsigned int cuelistId,
                              ShittyPBCellDrawHackInfoStructBullshit const& info)
{
    // The descriptor's type and the playback's class are separate facts, so the class is tested
    // before list feedback is asked for. On a mismatch the cell's contents stay untouched.
    auto const* const list = dynamic_cast<CListPlayback const*>(info.playback.Get());
    if (!list)
        return;
    if (!Lumadex::Cuelist::parray)
        throw qor::runtime(L"No cuelists to draw from");
    // The lookup is asked to throw for a missing cuelist, as the reference is used below without a
    // test.
    Comm::ConstObjectRef<Lumadex::Cuelist> const cuelist(Lumadex::Cuelist::parray->GetObject(cuelistId, throw_on));
    SetKind(cell, PbsCuelist, info.changeMask);
    FillNumberAndName(cell, Lumadex::CUELIST_ID_SPACE, cuelistId);
    FillCommon(cell, PbsCuelist, info);
    PlaybackDataElement feedback;
    list->Feedback(feedback);
    pbs_cuelist_body& body = cell.body.cuelist;
    SetValue(body.feedbackFlags, feedback.data.flags);
    SetValue(body.options, static_cast<std::uint32_t>(cuelist->options.flags));
    SetValue(body.priority, static_cast<std::uint32_t>(cuelist->options.priority));

    // Row 0 is the running cue and the rows below it are what follows. In an active list row 0
    // takes feedback cue 0, so row 1 starts at cue 1; in an idle list row 0 shows dots or a
    // release, and row 1 starts at cue 0.
    unsigned int first = 0;
    SetValue(body.trigger[0], -1);
    SetValue(body.state[0], -1);
    if ((feedback.data.flags & PBSHack::ActiveFlag) != 0) {
        Comm::ConstObjectRef<Lumadex::Cue> cue;
        unsigned int const cueId = list->FeedbackCueId(0, cue);
        if (cue) {
            qor::gtext number;
            number << cue->number;
            SetText(body.cueNumber[0], number.c_str());
            SetText(body.cueName[0], cue->GetName().c_str());
            SetText(body.time[0],
                    GetTimeText(feedback.fades, cueId, cue->timing.totalTimeIn.data, cue->timing.totalTimeOut.data)
                        .c_str());
        } else {
            SetText(body.cueNumber[0], L"");
            SetText(body.cueName[0], L"");
            SetText(body.time[0], L"");
            SetByte(body.mark[0], 0);
        }
        first = 1;
    } else {
        SetText(body.cueNumber[0], L"");
        SetText(body.cueName[0], L"....");
        SetText(body.time[0], L"");
        SetByte(body.mark[0], 0);
        // In a list that is not active, the first fade of kind 3 or 9 turns the dots into a
        // release and puts its kind in the state. Kind 3 also shows the time left, kind 9 leaves
        // the time empty.
        for (fb::ActiveFadeData const& fade : feedback.fades)
            if (fade.kind == 3 || fade.kind == 9) {
                SetValue(body.state[0], static_cast<std::int32_t>(fade.kind));
                SetText(body.cueName[0], L"Release..");
                SetText(body.time[0], fade.kind == 3 ? RemainingText(fade).c_str() : L"");
                break;
            }
    }
    for (unsigned int row = 1; row < PbsCueRows; ++row) {
        // The reference is new for each row, so no cue carries over from the row above; a row that
        // gets none is emptied by FillCueRow.
        Comm::ConstObjectRef<Lumadex::Cue> cue;
        unsigned int const cueId = list->FeedbackCueId(first + row - 1, cue);
        FillCueRow(body, row, cueId, cue, feedback);
    }

    if ((cuelist->options.flags & ChaseOption) != 0) {
        SetByte(body.chase, 1);
        qor::gtext rate;
        // The product is formed first and then shifted, so a stored rate of 10 gives 1200 >> 2 =
        // 300 for the text.
        rate << Lumadex::ActVal2Text(
                    static_cast<int>(static_cast<std::uint32_t>(cuelist->options.chaseRate) * 120u >> 2), 2)
             << L"bpm";
        SetText(body.chaseRate, rate.c_str());
    } else {
        SetByte(body.chase, 0);
        SetText(body.chaseRate, L"");
    }
}

void PBSHack::FillSceneCell(pbs_cell& cell, unsigned int sceneId, ShittyPBCellDrawHackInfoStructBullshit const& info)
{
    auto const* const playback = dynamic_cast<CScenePlayback const*>(info.playback.Get());
    if (!playback)
        return;
    if (!Lumadex::Scene::parray)
        throw qor::runtime(L"No scenes to draw from");
    Comm::ConstObjectRef<Lumadex::Scene> const scene(Lumadex::Scene::parray->GetObject(sceneId, throw_on));
    SetKind(cell, PbsScene, info.changeMask);
    FillNumberAndName(cell, Lumadex::Scene::ArrayId, sceneId);
    FillCommon(cell, PbsScene, info);
    PlaybackDataElement feedback;
    playback->Feedback(feedback);
    pbs_scene_body& body = cell.body.scene;
    SetValue(body.feedbackFlags, feedback.data.flags);
    SetValue(body.options, static_cast<std::uint32_t>(scene->options.flags));
    SetValue(body.priority, static_cast<std::uint32_t>(scene->options.priority));

    // Fades are matched by the scene id the playback reports, while the name and times come from
    // the scene given by the descriptor.
    auto const key = static_cast<unsigned int>(playback->SceneId());
    unsigned int const in = scene->GetTotalInTime().data;
    unsigned int const out = scene->GetTotalOutTime().data;
    std::wstring const name = scene->GetName().c_str();
    std::wstring current;
    std::wstring currentTime;
    std::wstring next;
    std::wstring nextTime;
    // An idle scene shows dots as current and itself as next, with its in and out times. With a
    // fade or the active flag it moves up to current.
    if (feedback.fades.empty() && (feedback.data.flags & ActiveFlag) == 0) {
        current = L"....";
        next = name;
        nextTime = GetTimeText(feedback.fades, key, in, out);
    } else {
        // Stays at -1 when the scene is active but no fade carries its id.
        SetValue(body.fadeKind, -1);
        current = name;
        currentTime = GetTimeText(feedback.fades, key, in, out);
        for (fb::ActiveFadeData const& fade : feedback.fades) {
            if (fade.id != key)
                continue;
            SetValue(body.fadeKind, static_cast<std::int32_t>(fade.kind));
            // Progress kinds show a percentage. Kind 9 with 30 of 120 elapsed puts the release
            // text in current and the scene in next with 25%; kind 8 keeps the scene current with
            // the percentage beside it. A total of 0 goes on to the branches that show time left.
            if ((fade.kind == 8 || fade.kind == 9) && fade.total != 0) {
                std::wstring const percent = std::to_wstring(Percent(fade.elapsed, fade.total)) + L"%";
                if (fade.kind == 9) {
                    current = L"Release..";
                    currentTime.clear();
                    next = name;
                    nextTime = percent;
                } else {
                    currentTime = percent;
                }
            } else if (fade.kind == 3) {
                current = L"Release..";
                currentTime = RemainingText(fade);
                next = name;
            } else {
                currentTime = RemainingText(fade);
            }
            // Only the first fade with the scene's id decides what is shown.
            break;
        }
    }
    // All four texts are written, empty ones too, so nothing remains from the state drawn before.
    SetText(body.current, current.c_str());
    SetText(body.currentTime, currentTime.c_str());
    SetText(body.next, next.c_str());
    SetText(body.nextTime, nextTime.c_str());
}

void PBSHack::FillBatchCell(pbs_cell& cell, Lumadex::PlayBackDescriptor const& descriptor,
                            ShittyPBCellDrawHackInfoStructBullshit const& info)
{
    // The cast serves only as a test of the class. A batch has no body to fill, just the number,
    // the name and the common fields.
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
        // The comparison must come before SetByte, which makes both sides equal. SetByte flags
        // only the byte, while a change of template origin has to flag the whole cell.
        if (cell.fromTemplate.value != fromTemplate)
            cell.changed = 1;
        SetByte(cell.fromTemplate, fromTemplate);
        ShittyPBCellDrawHackInfoStructBullshit info;
        info.playback = cloud::HConstObject<CPlayback>(entry->playback);
        info.entry = entry;
        info.changeMask = static_cast<std::uint32_t>(mask);
        if (!info.playback.IsValid())
            return;
        // The surface code goes above bit 12 and the master index plus 2 below it: code 2 with
        // index 3 gives 0x2005. The console splits the id again into a surface and an index on it.
        std::uint32_t const masterId =
            static_cast<std::uint32_t>(entry->surfaceIndex) << 12 | ((entry->masterIndex + 2) & 0xFFF);
        HConsole const console = Console::Ready() ? Console::Local(throw_off) : HConsole();
        int index = 0;
        HSurface const surface = console.IsValid() ? console->DecomposeMasterId(masterId, index) : HSurface();
        if (surface.IsValid() && index >= 0 && index < surface->NumMasters()) {
            info.faderLocked = surface->Locked(index);
            info.surfaceFaderPos = static_cast<std::int32_t>(surface->FaderPos(index));
        } else {
            // Without a console, a surface or an index in its range, the cell is drawn as locked
            // with the fader at full.
            info.faderLocked = true;
            info.surfaceFaderPos = static_cast<std::int32_t>(FullFader);
        }
        std::uint32_t const item = descriptor.item.Value() & 0xFFFF;
        switch (descriptor.type) {
        case Lumadex::PlayBackType_List:
            // An item of all ones in 16 bits is widened to all ones in 32 bits before the lookup;
            // other numbers pass unchanged.
            FillCuelistCell(cell, item == 0xFFFF ? 0xFFFFFFFF : item, info);
            break;
        case Lumadex::PlayBackType_Scene:
            FillSceneCell(cell, item == 0xFFFF ? 0xFFFFFFFF : item, info);
            break;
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
    // Only a cell that was not empty is flagged, so clearing the same cell again causes no further
    // change. The texts and values of the former playback stay behind the empty kind.
    if (cell.kind != PbsEmpty) {
        cell.kind = PbsEmpty;
        cell.changed = 1;
    }
    // An empty cell has no entry to tell its origin, so the page id decides. NoPage is ruled out
    // first, because TemplatePageId returns the same value when there is no template page and the
    // two would match.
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
    // A null entry sends each cell down the empty branch, where the mask plays no part; the page
    // id still settles the template flag.
    for (unsigned int i = 0; i < ClearedBars * PbsBarCells; ++i)
        RedrawPBCell(nullptr, 0, store->Cell(i), pageId);
}

} // namespace pb
