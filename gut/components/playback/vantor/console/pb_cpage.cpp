/*
 * Makes a page act on its console: page and entry changes become fader levels, redrawn wing cells,
 * refresh messages for the desktop program and page changes on the tracking consoles. Static
 * registration binds the page factory and the dispatch hooks, and FillHooks supplies the
 * constructor that picks between a control page and a plain one. OnPageChange and
 * OnPageEntryChanged act only for this machine's page in the critical process. CaptureActivity
 * writes the running masters into the show's page as trigger macros, and RestoreActivity or a
 * RestoreActivityMsg plays them back. The current page and its id are read under the page's own
 * key, while cells are drawn inside a PBSWriteBracket.
 */
#include "playback/vantor/console/pb_cpage.h"

#include "playback/vantor/console/pb_cconsole.h"
#include "playback/vantor/console/pb_pbs_hack.h"
#include "playback/vantor/playbacks/pb_console_control_data.h"
#include "playback/vantor/playbacks/pb_cplayback.h"
#include "playback/vantor/playbacks/pb_macros.h"
#include "playback/vantor/playbacks/pb_message_dispatch.h"
#include "playback/vantor/playbacks/pb_playback_hooks.h"
#include "playback/vantor/playbacks/pb_show_control_sinks.h"
#include "playback/vantor/tasks/pb_task_list.h"

#include "cloud/cloud.h"
#include "cloud/cloud_factory.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_object_ref.h"
#include "lightinglayer/lumadex/network/lumadex_preferences.h"
#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "playback/playback/pb_hooks.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_message_pool.h"
#include "playback/playback/pb_show_state.h"
#include "playback/playback/pb_surface.h"
#include "playback/playback/pb_system.h"
#include "system/application/gutapplication.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/text.h"
#include "task/progress/NullProgress.h"

#include <string>

namespace pb {

namespace {

constexpr std::uint32_t NoPageId = 0xFFFFFFFF;
constexpr std::uint32_t AllFields = 0xFFFFFFFF;
constexpr std::uint32_t FlashMaster = 0x1002;
constexpr unsigned char MscOpenCuePath = 0x1D;

// Both factories stand ahead of the registration below, so they are constructed before their
// addresses are handed out.
cloud::StdObjectFactory<CPage> pageFactory;
cloud::StdMessageFactory<RestoreActivityMsg> restoreActivityFactory;

// The panel's page key: the console's page changes for the current user,
// and the console's trackers follow.
void LoadPage(HConsole const& console, unsigned int pageId)
{
    HPage const page = console->GetPage();
    if (!page.IsValid())
        return;
    try {
        page->ChangePage(pageId, true, true);
    } catch (qor::exception const&) {
        OS_LOG(CPageLogContext(), Os::Log::Warning, "SetPage: page " << pageId << " not loaded");
    }
}

void CapturePage(HPage const& page)
{
    // The handle is tested because a page need not be a CPage: NewPage makes a plain Page outside
    // the console process.
    if (HCPage const control(page); control.IsValid())
        control->CaptureActivity();
}

// After the playback library's plain page: the binding made last wins, so
// pages from other nodes are control pages too.
[[maybe_unused]] bool const s_pageRegistered = [] {
    __CLOUD_RegisterMsgFactory_playback(MsgRestoreActivity, &restoreActivityFactory);
    __CLOUD_RegisterObjFactory_playback(ObjPage, &pageFactory);
    GutMessageDispatch::SetPageLoader(&LoadPage);
    GutMessageDispatch::SetPageActivityCapture(&CapturePage);
    PlaybackHooks::SetCellsClear(&CPage::ClearXWingPage);
    return true;
}();

Page* NewPage()
{
    return IsConsole() ? new CPage() : new Page();
}

// Gives the current user's preferences, or an empty reference without a show state or a
// preferences array. The show state has to be acquired before its instance is read.
Comm::ConstObjectRef<Lumadex::Preferences> CurrentPreferences()
{
    ShowState::Acquire(throw_off);
    HShowState const state = ShowState::s_instance;
    if (!state.IsValid() || !Lumadex::Preferences::parray)
        return {};
    return Comm::ConstObjectRef<Lumadex::Preferences>(
        Lumadex::Preferences::parray->GetObject(state->UserId(), throw_off));
}

// Surface codes count from 1, so code 3 reads faderValues[2]. Missing preferences, code 0 and a
// code past the end of the list all give true, the full level.
bool LevelFlag(Comm::ConstObjectRef<Lumadex::Preferences> const& preferences, std::uint32_t surfaceCode)
{
    if (!preferences || surfaceCode == 0)
        return true;
    auto const& values = preferences->faderbankPrefs.faderValues;
    std::size_t const at = surfaceCode - 1;
    return at >= values.size() || values[at] != 0;
}

// Draws one cell inside its own bracket; a lookup that throws is logged and
// leaves the bracket, so the wing process never waits on a held lock.
void Redraw(PageEntry const& entry, int mask, std::uint32_t pageId)
{
    PBSWriteBracket const bracket;
    if (!bracket.Store())
        return;
    try {
        if (pbs_cell* const cell = PBSHack::CellForEntry(entry))
            PBSHack::RedrawPBCell(&entry, mask, *cell, pageId);
    } catch (qor::exception const&) {
        OS_LOG(CPageLogContext(), Os::Log::Warning,
               "Redraw: master " << entry.masterId << " not drawn, its show object missing");
    }
}

// Gives -1 for the two no-cue ids, for a missing cue array and for a cue that can't be found, so
// the caller gets a value in each case.
std::int32_t CueNumberValue(std::uint32_t cueId)
{
    if (cueId == 0xFFFF || cueId == 0xFFFFFFFF || !Lumadex::Cue::parray)
        return -1;
    Comm::ConstObjectRef<Lumadex::Cue> const cue(Lumadex::Cue::parray->GetObject(cueId, throw_off));
    return cue ? static_cast<std::int32_t>(Lumadex::MacroTargetItem::Word(cue->number)) : -1;
}

// The macro is built in place at the end of the list, so the order of calls is the order of
// replay. The master goes through 16 bits into the target's text: the -1 from MasterNumber becomes
// 65535.
void AppendMacro(std::list<Lumadex::TriggerMacro>& macros, Lumadex::TriggerMacroType type, int master,
                 std::uint32_t value)
{
    Lumadex::TriggerMacro& macro = macros.emplace_back(type);
    auto* const target = new Lumadex::MacroTargetItem(decimal(static_cast<std::uint16_t>(master), 0));
    target->data = value;
    macro.AddTargetItem(*target);
}

} // namespace

Os::Log::Context const& CPageLogContext()
{
    // A function-local static is built on first use, so logging doesn't depend on the order of
    // static initialisation.
    static Os::Log::Context const context("CPage", Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& CPagePostsLogContext()
{
    static Os::Log::Context const context("Manager", CPageLogContext(), Os::Log::AllButDebug);
    return context;
}

RestoreActivityMsg::RestoreActivityMsg(cloud::Cloud* owner) : cloud::Message(MsgRestoreActivity, owner) {}

// The message carries no payload, its id alone is the request. Read and Write must stay matched if
// a field is ever added.
void RestoreActivityMsg::Read(qor::istream&) {}

void RestoreActivityMsg::Write(qor::ostream&) const {}

PB_POOLED_MESSAGE(RestoreActivityMsg)

void CPage::FillHooks(Hooks& table)
{
    table.pageNew = &NewPage;
}

// Each surface spans ten numbers: surface 3, index 4 gives 4 + 10 * 2 = 24. Index 10 on surface 1
// gives -1, since it would otherwise come out as 10, the number of surface 2, index 0.
int CPage::MasterNumber(unsigned int surfaceCode, unsigned int masterIndex)
{
    if (surfaceCode == 1 && masterIndex == 10)
        return -1;
    return static_cast<int>(masterIndex + 10 * (surfaceCode - 1));
}

// A page object belonging to another console fails the device test, so shared page objects aren't
// acted on twice.
bool CPage::IsOwnCritical() const
{
    return DeviceId() == NodeId() && IsCritical();
}

std::uint32_t CPage::ShownPageId() const
{
    Os::Key hold(*this);
    // Both 0xFFFFFFFE and 0xFFFFFFFF come out as NoPageId, so callers have one value to compare
    // with.
    return m_currentPageId >= 0xFFFFFFFE ? NoPageId : m_currentPageId;
}

bool CPage::HandleMessage(cloud::HMessage<cloud::Message> const& message)
{
    if (!message.IsValid() || message->id != MsgRestoreActivity)
        return Page::HandleMessage(message);
    if (IsOwnCritical()) {
        Comm::ConstObjectRef<Lumadex::Page> shown;
        {
            // Only the reference is taken under the key. The macros run after its release, so the
            // key isn't held during their work, and a page change meanwhile doesn't alter the list
            // being walked.
            Os::Key hold(*this);
            shown = m_currentPage;
        }
        if (shown)
            for (Lumadex::TriggerMacro const& macro : shown->pageActivityMacros)
                ProcessTriggerMacro(HCPlayback(), macro, true);
    }
    return false;
}

// Works in a fixed order: fader levels, then cells, then the trackers, then the stored activity.
// The first two happen on each call that passes the test; the last two need a real, propagated
// change to a valid page.
void CPage::OnPageChange(unsigned int pageId, bool changed, bool propagate)
{
    if (!IsOwnCritical())
        return;
    Comm::ConstObjectRef<Lumadex::Preferences> const preferences = CurrentPreferences();
    for (std::shared_ptr<EntryState> const& state : EntryList()) {
        if ((state->surface.IsValid() && state->surface->NoVirtualFaderMoves()) || state->fromTemplate)
            continue;
        // Levels are fractions of 0x10000, so the preference picks either full or zero.
        std::uint32_t const level =
            LevelFlag(preferences, static_cast<std::uint32_t>(state->surfaceIndex)) ? 0x10000 : 0;
        for (unsigned int slot = CurrentBinding; slot <= PendingBinding; ++slot) {
            Binding const& binding = state->bindings[slot];
            // A playback that already affects the stage keeps its level, so changing the page
            // doesn't disturb running output.
            if (binding.assigned && binding.playback.IsValid() && !binding.playback->IsAffectingStage())
                binding.playback->ApplyVirtualFaderPrefs(level);
        }
    }
    std::vector<std::shared_ptr<PageEntry>> const entries = Entries();
    {
        // One bracket spans the clear and all the redraws, where Redraw would open one for each
        // cell. The entries are gathered beforehand to keep the bracket short.
        PBSWriteBracket const bracket;
        if (bracket.Store()) {
            PBSHack::ClearAllPBCells(pageId);
            for (std::shared_ptr<PageEntry> const& entry : entries) {
                // The try sits inside the loop, so an entry whose show object is missing loses its
                // own cell and the rest are still drawn.
                try {
                    if (pbs_cell* const cell = PBSHack::CellForEntry(*entry))
                        PBSHack::RedrawPBCell(entry.get(), static_cast<int>(AllFields), *cell, pageId);
                } catch (qor::exception const&) {
                    OS_LOG(CPageLogContext(), Os::Log::Warning,
                           "OnPageChange: master " << entry->masterId << " not drawn, its show object missing");
                }
            }
        }
    }
    if (!changed || pageId == NoPageId || !propagate)
        return;
    // Both flags go out as false, the values that end this method before this loop, so that
    // trackers don't pass the change on in turn.
    for (HPage const& page : TrackingPages())
        page->ChangePage(pageId, false, false);
    bool restore = false;
    {
        // The flag is copied out because RestoreActivity takes the key itself and runs macros,
        // which shouldn't happen under this hold.
        Os::Key hold(*this);
        restore = m_currentPage && m_currentPage->restoreActivity;
    }
    if (restore)
        RestoreActivity();
}

void CPage::OnPageEntryChanged(PageEntry const& entry, int mask)
{
    if (!IsOwnCritical())
        return;
    Redraw(entry, mask, ShownPageId());
    // A mask of 0 or 1 ends with the redraw. The unsigned cast makes a negative mask, such as
    // AllFields passed as an int, count as large and go on to the post.
    if (static_cast<unsigned int>(mask) <= 1 || !entry.playback.IsValid())
        return;
    Lumadex::PlayBackDescriptor const descriptor = entry.playback->Descriptor();
    std::uint32_t const item = descriptor.item.Value();
    if (item >> 16 == 0xFFFF)
        return;
    // The posted word holds the array id above the low half of the item: array 0x000D with item
    // 0x00010005 gives 0x000D0005. A type with no array id throws, and the upper half then stays
    // 0xFFFF.
    std::uint32_t upper = 0xFFFF0000u;
    try {
        upper = ArrayIdFromType(descriptor.type) << 16;
    } catch (qor::exception const&) {
    }
    if (!Os::Post(Gut::MID_MASTER_REFRESH, upper | (item & 0xFFFF), entry.masterId, Desktop))
        OS_LOG(CPagePostsLogContext(), Os::Log::Debug, "Post MasterRefreshMessage to Desktop Failed!");
}

void CPage::OnTimerRefreshPageEntryChangedSignal(HPage const&, PageEntry const& entry, int mask)
{
    OnPageEntryChanged(entry, mask);
}

void CPage::OnMasterRefreshSignal(HConsole const&, cloud::HObject<Playback> const&, unsigned int masterId, int mask)
{
    PageEntry entry;
    if (!FindEntry(masterId, entry, true))
        return;
    // The key is held through OnPageEntryChanged, whose ShownPageId takes it again on the same
    // thread, so this relies on the key being re-entrant.
    Os::Key hold(*this);
    OnPageEntryChanged(entry, mask);
}

// Holds the key throughout, because the overload called for each entry searches m_entries without
// locking. Without a database, or with the page gone from the show, written stays false and the
// warning is logged.
void CPage::CaptureActivity() const
{
    Os::Key hold(*this);
    std::uint32_t const pageId = m_currentPageId;
    if (!m_currentPage || pageId >= 0xFFFFFFFE)
        return;
    Comm::Database* const database = Lumadex::Database::IsSet() ? Lumadex::Database::Get() : nullptr;
    bool written = false;
    if (database) {
        // An edit of the show hands out a private copy of the current version.
        Comm::EditControl edit(*database);
        auto page = Lumadex::As<Lumadex::Page>(edit.GetObject(Lumadex::Page::ArrayId, pageId, throw_off));
        if (page) {
            std::list<Lumadex::TriggerMacro> macros;
            for (Lumadex::PageEntry const& entry : page->pageEntries)
                CaptureActivity(entry, macros);
            page->SetActivityMacros(macros);
            // With nothing running the flag is cleared, so a later change to this page doesn't try
            // to restore anything.
            page->restoreActivity = !macros.empty();
            // Success needs both the update and the commit; a refused update skips the commit.
            written = edit.UpdateObject(Lumadex::Page::ArrayId, pageId, Comm::ObjectRef<Comm::Object>(page.get()),
                                        throw_off) &&
                      edit.Commit(throw_off, Task::NullProgress);
        }
    }
    if (!written)
        OS_LOG(CPageLogContext(), Os::Log::Warning,
               "CaptureActivity: the activity of page " << pageId << " was not written");
}

void CPage::CaptureActivity(Lumadex::PageEntry const& entry, std::list<Lumadex::TriggerMacro>& macros) const
{
    // Converts the stored form to the one m_entries uses: the console's own surface is 1, the
    // others are their number plus 2, so surface number 3 becomes 5. Only the low four bits are
    // kept.
    std::uint32_t const code = (entry.surfaceType != Lumadex::SurfaceType_Console ? entry.surfaceNumber + 2 : 1u) & 0xF;
    // Maps the index into -2 to 4093: 7 stays 7, while 4094 becomes -2 and 4095 becomes -1.
    int const index = static_cast<int>((entry.masterIndex + 2) % 4096) - 2;
    auto const found = FindEntry(m_entries, static_cast<int>(code), index);
    if (found == m_entries.end())
        return;
    EntryState const& state = **found;
    if (!state.playback.IsValid())
        return;
    cloud::HObject<Playback> const& third = state.bindings[GMBinding].playback;
    // A playback that also sits in the entry's GMBinding slot is left out of the capture.
    if (third.IsValid() && third->guid == state.playback->guid)
        return;
    cloud::HConstObject<CPlayback> const playback(state.playback);
    if (!playback.IsValid())
        return;
    CPlayback::ActivityRecord record = playback->ActivityMacroPrefs();
    int const master = MasterNumber(code, static_cast<unsigned int>(index));
    // A held cue is recorded only while the feedback shows the playback active. Its fader position
    // is then recorded too, after the go macro, so replay starts the cue first and sets the level
    // second.
    if ((record.flags & CPlayback::ActivityRecord::HoldsCue) != 0) {
        PlaybackDataElement feedback;
        playback->Feedback(feedback);
        if ((feedback.data.flags & PBSHack::ActiveFlag) != 0) {
            AppendMacro(macros, Lumadex::TriggerMacroType_GoMaster, master,
                        static_cast<std::uint32_t>(CueNumberValue(record.cue)));
            record.flags |= CPlayback::ActivityRecord::HoldsFaderPos;
        }
    }
    // The position is turned from a fraction of 0x10000 into whole percent, rounding down: 0x8000
    // gives 50, 0x7FFF gives 49. It is widened to 64 bits before the multiplication.
    if ((record.flags & CPlayback::ActivityRecord::HoldsFaderPos) != 0)
        AppendMacro(macros, Lumadex::TriggerMacroType_FadeMaster, master,
                    static_cast<std::uint32_t>(std::uint64_t{record.faderPos} * 100 >> 16));
}

// Takes the reference as HandleMessage does, but passes false as the last argument and makes no
// ownership test of its own; OnPageChange has already made it.
void CPage::RestoreActivity() const
{
    Comm::ConstObjectRef<Lumadex::Page> shown;
    {
        Os::Key hold(*this);
        shown = m_currentPage;
    }
    if (!shown)
        return;
    for (Lumadex::TriggerMacro const& macro : shown->pageActivityMacros)
        ProcessTriggerMacro(HCPlayback(), macro, false);
}

std::vector<HPage> CPage::TrackingPages() const
{
    std::vector<HPage> pages;
    ZubNet::GuidToAttrsMap const nodes = CConsole::TrackingNodes();
    // With at most one node there is no other console to follow.
    if (nodes.size() <= 1 || !parray)
        return pages;
    for (cloud::HObject<cloud::Object> const& object : parray.GetCloud()->ObjectsInGroup(parray.Record(), nullptr, 0)) {
        HPage const page(object);
        if (!page.IsValid() || page->guid == guid)
            continue;
        Gut::DeviceId const device = page->DeviceId();
        for (auto const& [node, attrs] : nodes)
            if (node.GetDeviceId() == device) {
                pages.push_back(page);
                // Stops at the first match, so a page is listed once even when several nodes share
                // its device.
                break;
            }
    }
    return pages;
}

void CPage::SendMscPageChangeCommand()
{
    ShowControlSinks const& sinks = ShowControl();
    // The sinks are optional callbacks, so each is tested before it is called.
    if (DeviceId() != NodeId() || !sinks.midiIs || !sinks.midiIs() || !sinks.midiSendMsc)
        return;
    qor::gtext number;
    {
        Os::Key hold(*this);
        if (!m_currentPage)
            return;
        number << m_currentPage->number;
    }
    // Builds the command byte, the page number as text and a closing zero: a number printed as 12
    // gives 1D 31 32 00. Characters outside 7-bit ASCII are replaced by 0xFF.
    std::basic_string<unsigned char> command(1, MscOpenCuePath);
    for (unsigned int i = 0; i < number.length(); ++i)
        command.push_back(number.c_str()[i] >= 128 ? 0xFF : static_cast<unsigned char>(number.c_str()[i]));
    command.push_back(0);
    sinks.midiSendMsc(command.data(), command.size());
}

void CPage::ReleaseFlashState(cloud::HObject<Playback>& playback)
{
    // A playback whose flash state is already 0 gets no control call, and only the authority on
    // the page's own machine sends one.
    if (!CTaskList::IsAuthority() || DeviceId() != NodeId() || !playback.IsValid() || playback->Flash() == 0)
        return;
    FlashControlData data(0, FlashMaster);
    playback->Control(data, nullptr);
}

// Static, so it can serve as the cells-clear hook without a page object; NoPageId marks the cells
// as belonging to no page.
void CPage::ClearXWingPage()
{
    PBSWriteBracket const bracket;
    if (bracket.Store())
        PBSHack::ClearAllPBCells(NoPageId);
}

} // namespace pb
