/*
 * Extends the base console with what a console node does: it drives the data views and LEDs, keeps
 * the chosen master and page across restarts, and mirrors its choices to tracking consoles. A
 * static initialiser puts the hooks into the shared table, and through them the base code creates
 * a CConsole and runs its start-up and shutdown steps. Changes arrive at the signal handlers and
 * NotifyChanged, which compare DeviceId with NodeId so that a console object belonging to another
 * node does not drive this node's hardware. SaveState and RestoreState use the show's preferences,
 * but a tracking console's current state takes precedence on restore.
 */
#include "playback/vantor/console/pb_cconsole.h"

#include "playback/vantor/console/pb_cpage.h"
#include "playback/vantor/console/pb_fp_leds.h"
#include "playback/vantor/playbacks/pb_cplayback.h"
#include "playback/vantor/playbacks/pb_message_dispatch.h"
#include "playback/vantor/playbacks/pb_playback_hooks.h"
#include "playback/vantor/playbacks/pb_positional_playback.h"

#include "cloud/cloud.h"
#include "cloud/cloud_factory.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_object_ref.h"
#include "lightinglayer/lumadex/network/lumadex_preferences.h"
#include "playback/playback/pb_ccontroller.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_page.h"
#include "playback/playback/pb_show_state.h"
#include "playback/playback/pb_surface.h"
#include "playback/playback/pb_system.h"
#include "system/application/gutapplication.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/os/oslock.h"
#include "system/qorlib/exception.h"
#include "task/progress/NullProgress.h"
#include "zubnet/framework/zubnet.h"

namespace pb {

namespace {

constexpr std::uint32_t NoPage = 0xFFFFFFFF;
// Surface code 1 in bits 12 to 15 and index + 2 in the low 12 bits, so the range covers the eleven
// masters with index 0 to 10.
constexpr std::uint32_t FirstGuiFader = 0x1002;
constexpr std::uint32_t LastGuiFader = 0x100C;
// The change flags that ask the desktop and the page to refresh a master.
constexpr int RefreshFlags = static_cast<int>(0xFFFFA213u);

cloud::StdObjectFactory<CConsole> consoleFactory;
// Filled by CConsole::Local and released in StaticFinalizeHook.
HCConsole s_local;

// Two page ids stand for no page; both are stored as one.
std::uint32_t SavedPageId(std::uint32_t id)
{
    return id == 0xFFFFFFFE ? NoPage : id;
}

std::uint32_t PageIdOf(HPage const& page)
{
    return page.IsValid() ? SavedPageId(page->CurrentPageId()) : NoPage;
}

// Finds the preferences of the show state's user. The id is written only once a show state and the
// preferences array exist, so a caller must test the returned reference before using it.
Comm::ConstObjectRef<Lumadex::Preferences> ConsolePreferences(std::uint32_t& id)
{
    ShowState::Acquire(throw_off);
    HShowState const state = ShowState::s_instance;
    if (!state.IsValid() || !Lumadex::Preferences::parray)
        return {};
    id = state->UserId();
    return Comm::ConstObjectRef<Lumadex::Preferences>(Lumadex::Preferences::parray->GetObject(id, throw_off));
}

// Empty before the console array exists. Objects of the group that do not convert to a console are
// left out.
std::vector<HConsole> GroupConsoles()
{
    std::vector<HConsole> consoles;
    if (!Console::parray)
        return consoles;
    for (cloud::HObject<cloud::Object> const& object :
         Console::parray.GetCloud()->ObjectsInGroup(Console::parray.Record(), nullptr, 0))
        if (HConsole const console(object); console.IsValid())
            consoles.push_back(console);
    return consoles;
}

// The editor has no show array of its own.
bool HasArray(Lumadex::PlayBackType type)
{
    switch (type) {
    case Lumadex::PlayBackType_List:
    case Lumadex::PlayBackType_Scene:
    case Lumadex::PlayBackType_Group:
    case Lumadex::PlayBackType_Macro:
    case Lumadex::PlayBackType_Batch:
        return true;
    default:
        return false;
    }
}

// Two invalid guids count as the same console, so a console without a guid does not take another
// one without a guid for a partner.
bool SameConsole(cloud::Guid const& a, cloud::Guid const& b)
{
    return a == b || (!a.IsValid() && !b.IsValid());
}

void StaticInitializeHook()
{
    Console::StaticInitialize();
    CConsole::Tracking().Register(ZubNet::Get()->GetAttributesManager());
}

void StaticJoinNetworkHook()
{
    Console::StaticJoinNetwork();
}

// Runs the base step first; then the critical node alone sends out the current fader positions, so
// that the desktop does not have to wait for a fader to move. The eleven GUI faders get one post
// each.
void StaticPostGoHook()
{
    Console::StaticPostGo();
    if (!IsCritical())
        return;
    GutMessageDispatch::DispatchFaderPositions();
    for (std::uint32_t id = FirstGuiFader; id <= LastGuiFader; ++id)
        Os::Post(Gut::MID_SET_FP_GUI_FADERS, id, CController::GetValue(CControllerFader, id), Desktop);
}

// Takes down in reverse: tracking stops first, and the cached handle is let go before
// Console::StaticFinalize, so that it does not hold on to the console past that call.
void StaticFinalizeHook()
{
    CConsole::Tracking().Unregister();
    if (IsConsole())
        s_local.Reset();
    GutMessageDispatch::Finalize();
    Console::StaticFinalize();
}

// Other programs get the plain base console, so a conversion to HCConsole can come out invalid
// there and has to be tested.
Console* NewHook()
{
    return IsConsole() ? new CConsole() : new Console();
}

// Runs while the program's statics are initialised, before main. The order among different source
// files is not fixed, so what is called from here must not count on another file's statics being
// ready.
[[maybe_unused]] bool const s_consoleRegistered = [] {
    __CLOUD_RegisterObjFactory_playback(ObjConsole, &consoleFactory);
    CConsole::FillHooks(HookTable());
    return true;
}();

} // namespace

// This context and the two below hang under the console's context. As function statics they are
// built on first use, which ensures that the parent exists by then.
Os::Log::Context const& PBConsolePostsLogContext()
{
    static Os::Log::Context const context("Posts", PBConsoleLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& PBNotificationLogContext()
{
    static Os::Log::Context const context("Notification", PBConsoleLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& PBTrackingConsoleLogContext()
{
    static Os::Log::Context const context("Tracking", PBConsoleLogContext(), Os::Log::AllButDebug);
    return context;
}

void CConsole::FillHooks(Hooks& table)
{
    table.consoleStaticInitialize = &StaticInitializeHook;
    table.consoleStaticJoinNetwork = &StaticJoinNetworkHook;
    table.consoleStaticPostGo = &StaticPostGoHook;
    table.consoleStaticFinalize = &StaticFinalizeHook;
    table.consoleNew = &NewHook;
    Leds::FillHooks(table);
    CPage::FillHooks(table);
}

CConsole::TrackingCache& CConsole::Tracking()
{
    static TrackingCache cache;
    return cache;
}

// Returns an invalid handle in a program that is not a console. If the base finds no local console
// yet, nothing is cached and the next call looks again.
HCConsole CConsole::Local()
{
    if (!IsConsole())
        return {};
    // Filled on first use, on the message loop that runs the console.
    if (!s_local.IsValid())
        s_local = HCConsole(Console::Local(throw_off));
    return s_local;
}

ZubNet::GuidToAttrsMap CConsole::TrackingNodes()
{
    ZubNet::GuidToAttrsMap nodes = Tracking().Nodes();
    OS_LOG(PBTrackingConsoleLogContext(), Os::Log::Information,
           "TrackingNodes: " << nodes.size() << " potential tracking nodes.");
    return nodes;
}

// Joins two sources: the nodes that the tracking cache knows and the consoles in the group,
// matched by device id. This console itself is left out.
std::vector<cloud::HObject<cloud::Object>> CConsole::TrackingConsoles() const
{
    std::vector<cloud::HObject<cloud::Object>> consoles;
    ZubNet::GuidToAttrsMap const nodes = TrackingNodes();
    if (nodes.empty())
        return consoles;
    for (HConsole const& console : GroupConsoles()) {
        if (SameConsole(console->guid, guid))
            continue;
        Gut::DeviceId const device = console->DeviceId();
        for (auto const& [node, attrs] : nodes)
            if (node.GetDeviceId() == device) {
                // One matching node is enough; going on could list the same console twice if two
                // nodes share its device id.
                consoles.emplace_back(console);
                break;
            }
    }
    return consoles;
}

// Splits a master id into the three numbers the preferences store. 0x3006 has surface code 3 and
// low bits 6, so it becomes type 1, number 1, index 4; 0x1005 becomes type 0, number 1, index 3.
CConsole::SavedMaster CConsole::SaveForm(std::uint32_t masterId)
{
    std::uint32_t const surface = masterId >> 12 & 0xF;
    SavedMaster saved;
    saved.surfaceType = surface == 1 ? 0 : 1;
    saved.surfaceNumber = surface == 1 ? 1 : surface - 2;
    saved.masterIndex = (masterId & 0xFFF) - 2;
    return saved;
}

// Inverse of SaveForm: type 1, number 1, index 4 gives (1 + 2) << 12 | 6 = 0x3006. For type 0 the
// number is ignored and the surface code is 1. A change to one of the two functions needs the
// matching change in the other, or stored masters come back as different ones.
std::uint32_t CConsole::RestoredMasterId(SavedMaster const& saved)
{
    std::uint32_t const surface = saved.surfaceType == 0 ? 0x1000 : ((saved.surfaceNumber + 2) & 0xF) << 12;
    return ((saved.masterIndex + 2) & 0xFFF) | surface;
}

// True means that the preferences hold the current master and page, whether they were written now
// or matched already. False means there was nothing to save, no preferences were found, or the
// edit did not go through.
bool CConsole::SaveState() const
{
    Os::Key hold(*this);
    // The grand master, the ids below it and NoMaster are not saved, so the stored choice stays
    // the last ordinary master.
    std::uint32_t const masterId = ChosenMasterId();
    if (masterId == NoMaster || masterId <= GrandMaster)
        return false;
    std::uint32_t prefsId = 0;
    Comm::ConstObjectRef<Lumadex::Preferences> const preferences = ConsolePreferences(prefsId);
    if (!preferences)
        return false;
    SavedMaster const saved = SaveForm(masterId);
    std::uint32_t const pageId = PageIdOf(GetPage());
    Lumadex::PlaybackPrefs const& stored = preferences->playbackDefault;
    // Ends here when nothing differs, which spares the show an edit and a commit. The stored page
    // goes through SavedPageId so that the second no-page id compares equal to NoPage.
    if (SavedPageId(static_cast<std::uint32_t>(stored.currentPageId)) == pageId &&
        static_cast<std::uint32_t>(stored.surfaceType) == saved.surfaceType &&
        stored.surfaceNumber == saved.surfaceNumber && stored.masterIndex == saved.masterIndex)
        return true;
    // Written through an edit of the show, which hands out a private copy
    // of the current version.
    if (Comm::Database* const database = Lumadex::Database::Get()) {
        Comm::EditControl edit(*database);
        auto changed =
            Lumadex::As<Lumadex::Preferences>(edit.GetObject(Lumadex::Preferences::ArrayId, prefsId, throw_off));
        if (changed) {
            changed->playbackDefault.currentPageId = Lumadex::PageId(pageId);
            changed->playbackDefault.surfaceType = static_cast<Lumadex::SurfaceType>(saved.surfaceType);
            changed->playbackDefault.surfaceNumber = saved.surfaceNumber;
            changed->playbackDefault.masterIndex = saved.masterIndex;
            // Commit is reached only after the update was accepted. A failure of either, a missing
            // database and a missing object all end at the warning below.
            if (edit.UpdateObject(Lumadex::Preferences::ArrayId, prefsId, Comm::ObjectRef<Comm::Object>(changed.get()),
                                  throw_off) &&
                edit.Commit(throw_off, Task::NullProgress))
                return true;
        }
    }
    OS_LOG(PBConsoleLogContext(), Os::Log::Warning,
           "SaveState: the preferences (" << prefsId << ") refused the console's master and page");
    return false;
}

// Takes the master and page from the first tracking console, or from the preferences when there is
// none. The grand master's DBO state comes separately, from the first console in the group with
// this device id.
void CConsole::RestoreState()
{
    Gut::DeviceId const device = DeviceId();
    for (HConsole const& console : GroupConsoles())
        if (console->DeviceId() == device) {
            SetGmDbo(console->GmDbo());
            break;
        }
    std::vector<cloud::HObject<cloud::Object>> const tracking = TrackingConsoles();
    OS_LOG(PBTrackingConsoleLogContext(), Os::Log::Information, "Tracking " << tracking.size() << " tracking nodes.");
    std::uint32_t masterId = NoMaster;
    std::uint32_t pageId = NoPage;
    if (HConsole const first = tracking.empty() ? HConsole() : HConsole(tracking.front()); first.IsValid()) {
        masterId = first->ChosenMasterId();
        pageId = PageIdOf(first->GetPage());
        OS_LOG(PBTrackingConsoleLogContext(), Os::Log::Information,
               "Tracking node: masterId(" << masterId << "), pageId(" << pageId << ")");
    } else {
        // Held for reading the preferences only; it is released before the master is chosen and
        // the page is changed. Without preferences the method leaves both as they are.
        Os::Key hold(*this);
        std::uint32_t prefsId = 0;
        Comm::ConstObjectRef<Lumadex::Preferences> const preferences = ConsolePreferences(prefsId);
        if (!preferences)
            return;
        Lumadex::PlaybackPrefs const& stored = preferences->playbackDefault;
        // The preferences hold the split form, so it has to be put together again before
        // ChooseMasterId can take it.
        masterId = RestoredMasterId(
            SavedMaster{static_cast<std::uint32_t>(stored.surfaceType), stored.surfaceNumber, stored.masterIndex});
        pageId = static_cast<std::uint32_t>(stored.GetValidPageId());
        OS_LOG(PBTrackingConsoleLogContext(), Os::Log::Information,
               "No tracking nodes, restoring masterId(" << masterId << "), pageId(" << pageId << ")");
    }
    ChooseMasterId(masterId);
    HPage const page = GetPage();
    if (!page.IsValid())
        return;
    // The restore throws nothing: a page change refused for want of a
    // logged-in user leaves the page as it was.
    try {
        page->ChangePage(pageId, true, IsAlone());
    } catch (qor::exception const&) {
        OS_LOG(PBTrackingConsoleLogContext(), Os::Log::Warning, "RestoreState: page " << pageId << " not loaded");
    }
}

// Passes the choice on to the tracking consoles. It acts only on a critical node and for the
// console of this very node, so an object that stands for another console does not forward a
// change a second time from here.
void CConsole::OnChosenMasterChangedSignal(unsigned int masterId)
{
    if (!IsCritical() || DeviceId() != NodeId())
        return;
    for (cloud::HObject<cloud::Object> const& object : TrackingConsoles())
        if (HConsole const console(object); console.IsValid())
            console->ChooseMasterId(masterId);
}

// Same conditions as for the chosen master; the whole set is handed over, not the difference.
void CConsole::OnSelectedMastersChangedSignal(MasterIdSet const& masters)
{
    if (!IsCritical() || DeviceId() != NodeId())
        return;
    for (cloud::HObject<cloud::Object> const& object : TrackingConsoles())
        if (HConsole const console(object); console.IsValid())
            console->SetSelectedMasters(masters);
}

void CConsole::OnMasterRefreshSignal(HConsole const& console, cloud::HObject<Playback> const& playback,
                                     unsigned int masterId, int flags)
{
    if (flags == 0 || !IsCritical() || DeviceId() != NodeId())
        return;
    // Surface code 15 counts as no real master, just like NoMaster.
    bool const valid = playback.IsValid() && masterId != NoMaster && (masterId >> 12 & 0xF) != 15;
    // Goes on only with a playback, and then if a refresh flag is set or the master is not valid.
    // Flag 4 alone is not in the mask, so for a valid master it ends here; for a master that is
    // not valid the desktop is still told about the playback.
    if (!((flags & RefreshFlags) != 0 || !valid) || !playback.IsValid())
        return;
    Lumadex::PlayBackDescriptor const descriptor = playback->Descriptor();
    std::uint32_t const item = descriptor.item.Value();
    if (item >> 16 != 0xFFFF) {
        // Packs array and item into one number: item 7 of an array with id 13 is posted as
        // 0x000D0007, and a type without an array gets 0xFFFF0007.
        std::uint32_t const upper = HasArray(descriptor.type) ? ArrayIdFromType(descriptor.type) << 16 : 0xFFFF0000u;
        if (!Os::Post(Gut::MID_MASTER_REFRESH, upper | (item & 0xFFFF), masterId, Desktop))
            OS_LOG(PBConsolePostsLogContext(), Os::Log::Debug, "Post MasterRefreshMessage to Desktop Failed!");
    }
    // The page is told only about a valid master, whereas the desktop post above does not need
    // one.
    if (!valid)
        return;
    if (HCPage const page(GetPage()); page.IsValid())
        page->OnMasterRefreshSignal(console, playback, masterId, flags);
}

// The base class handles the change on each node that gets it; the views and LEDs below follow
// only for this node's own console.
void CConsole::NotifyChanged(cloud::HObject<Playback> const& playback, unsigned int masterId, bool fromTemplate,
                             bool held, int flags, int ledFlags)
{
    Console::NotifyChanged(playback, masterId, fromTemplate, held, flags, ledFlags);
    if (masterId == NoMaster || DeviceId() != NodeId())
        return;
    int const number = static_cast<int>(masterId >> 12 & 0xF);
    // Can be negative for ids whose low 12 bits are below 2. It is range-checked further down,
    // before it is used on the surface.
    int const index = static_cast<int>(masterId & 0xFFF) - 2;
    HSurface const surface = Surface(number);
    PlaybackHooks::DataViewHooks const& views = PlaybackHooks::DataViews();
    // Comes before the surface check, so the view hears of a changed playback even when the
    // surface is missing. The view functions are optional, hence the null test before each call.
    if ((flags & (pb::Surface::ChangedPlayback | pb::Surface::ChangedEntryFlags)) != 0) {
        OS_LOG(PBNotificationLogContext(), Os::Log::Debug, "NotifyChanged: Notifying whole playback change");
        if (views.setPlayback)
            views.setPlayback(number, index, playback, fromTemplate, held);
    }
    if (!surface.IsValid() || index < 0 || index >= surface->NumMasters())
        return;
    if ((flags & pb::Surface::ChangedLocked) != 0) {
        OS_LOG(PBNotificationLogContext(), Os::Log::Debug, "NotifyChanged: Notifying surface fader lock state");
        if (views.notifySurfaceLockState)
            views.notifySurfaceLockState(surface, index);
    }
    if ((flags & pb::Surface::ChangedLevel) != 0) {
        OS_LOG(PBNotificationLogContext(), Os::Log::Debug, "NotifyChanged: Notifying surface fader position");
        if (views.notifySurfaceFaderPos)
            views.notifySurfaceFaderPos(surface, index);
    }
    // Placed behind the surface check, so the rate LED is refreshed only for a change on a master
    // that the surface has.
    if ((flags & 0x1C00) != 0)
        RefreshRateLed();
}

// The refresh flag is set on whichever node has a page and a grand master playback; the LEDs are
// written only by the critical node that this console belongs to.
void CConsole::OnGmDboToggle(bool dbo)
{
    if (!GetPage().IsValid())
        return;
    cloud::HObject<CPlayback> const gm(PlaybackForMasterId(GrandMaster));
    if (!gm.IsValid())
        return;
    gm->SetRefreshFlags(4);
    if (IsCritical() && DeviceId() == NodeId()) {
        X_SetDboLed(dbo);
        X_SetGMLeds(gm->Intensity(), gm->Intensity());
    }
}

// The thruster mode picks the value that counts: 0 the rate, 1 the effect rate, 2 the effect size.
// The LED is lit while that value is not 0, and goes dark for another mode or when master 0 has no
// positional playback.
void CConsole::RefreshRateLed()
{
    cloud::HObject<CPositionalPlayback> const playback(PlaybackForMasterId(0));
    bool on = false;
    if (playback.IsValid()) {
        switch (ThrusterMode()) {
        case 0:
            on = playback->RateMod() != 0;
            break;
        case 1:
            on = playback->FxRateMod() != 0;
            break;
        case 2:
            on = playback->FxSizeMod() != 0;
            break;
        default:
            break;
        }
    }
    SetRateLed(on);
}

void CConsole::SetRateLed(bool on)
{
    // The qualifier is needed: an unqualified call would find this method again and recurse
    // without end.
    Leds::SetRateLed(on);
}

// Writes the LEDs at the chosen master's index. The previous master only supplies its LED state as
// the old value; its own LEDs are not written here.
void CConsole::SetChooseLeds(unsigned int previousMasterId, unsigned int masterId) const
{
    if (DeviceId() != NodeId() || !IsCritical() || masterId == NoMaster)
        return;
    int index = 0;
    HSurface const surface = DecomposeMasterId(masterId, index);
    if (!surface.IsValid())
        return;
    cloud::HObject<Playback> const chosen = PlaybackForMasterId(masterId);
    cloud::HObject<Playback> const previous = PlaybackForMasterId(previousMasterId);
    // A chosen master without a playback shows the surface's empty state, whereas a missing
    // previous playback counts as 0.
    auto const newLeds = static_cast<int>(chosen.IsValid() ? chosen->LedState() : Surface::EmptyLedState);
    auto const oldLeds = static_cast<int>(previous.IsValid() ? previous->LedState() : 0);
    surface->X_SetLeds(static_cast<int>(NoMaster), index, newLeds, oldLeds, true);
}

// Does nothing while the grand master has no playback, so a DBO request that comes too early is
// dropped and not remembered.
void CConsole::HandleDbo(bool on)
{
    cloud::HObject<CPlayback> const gm(PlaybackForMasterId(GrandMaster));
    if (!gm.IsValid())
        return;
    if (on)
        gm->HandleDbo();
    else
        gm->HandleDboOff();
}

} // namespace pb
