/*
 * Turns console messages into actions on playbacks, pages, surfaces and the console.
 * GutHandleMessage takes the global lock and passes the message to Handle, which sorts by message
 * id; function keys go on to HandleFunctional, which settles page-wide and grand master keys and
 * sends the rest through HandleFPlayMsg to the playback on the addressed master. The per-master
 * states in s_mmap and the learned times in s_ltMap carry over from one message to the next and
 * rely on that lock. The thruster functions at the end turn a raw wheel value into a new rate
 * modifier.
 */
#include "playback/vantor/playbacks/pb_message_dispatch.h"

#include "playback/vantor/playbacks/pb_console_control_data.h"
#include "playback/vantor/playbacks/pb_cplayback.h"
#include "playback/vantor/playbacks/pb_list_playback.h"
#include "playback/vantor/playbacks/pb_message_cache.h"
#include "playback/vantor/playbacks/pb_positional_playback.h"

#include "lightinglayer/lumadex/misc/lumadex_wing_detector.h"
#include "lightinglayer/lumadex/misc/lumadex_wing_status_message.h"
#include "lightinglayer/lumadex/programming/masterdesc/lumadex_master_descriptor.h"
#include "playback/playback/feedback/pb_log.h"
#include "playback/playback/pb_ccontroller.h"
#include "playback/playback/pb_hooks.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_page.h"
#include "playback/playback/pb_show_state.h"
#include "playback/playback/pb_surface.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud.h"
#include "system/application/gutapplication.h"
#include "system/keyinput/fid.h"
#include "system/keyinput/messagemapper.h"
#include "system/os/oslock.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace pb {

namespace {

// Marks an argument as not given: LearnedTime returns it for a playback without a learned time,
// and HandleChoose accepts it as a choose without flags.
constexpr std::uint32_t NoValue = 0xFFFFFFFF;
// Handle answers false for a functional message whose id lies outside these two, and passes on
// those within, both ends included.
constexpr std::uint32_t FirstFid = FID_PLAYBACK_SETPAGE;
constexpr std::uint32_t LastFid = FID_PLAYBACK_MASTER_BACK_UP;
// Wings 15 and 16 have no numbered slot on a console: they never make one.
constexpr int LastWingSurface = 14;
constexpr int WingMasters = 11;

// Null until SetPageLoader is called, and page requests are refused until then. Atomic, so that
// the loader can be swapped without taking the global lock.
std::atomic<GutMessageDispatch::PageLoader> s_pageLoader{nullptr};
std::atomic<GutMessageDispatch::PageActivityCapture> s_pageCapture{nullptr};

[[maybe_unused]] bool const s_dispatchHooked = [] {
    HookTable().handleMessage = &GutHandleMessage;
    return true;
}();

std::uint32_t FidOf(Gut::Message const& message)
{
    // The first data word packs the function id above the master id: 0x0012100C holds function
    // 0x0012 and master 0x100C.
    return message.GetData1() >> 16;
}

std::uint32_t MasterIdOf(Gut::Message const& message)
{
    return message.GetData1() & 0xFFFF;
}

FunctionalMessage Functional(std::uint32_t fid, std::uint32_t master, std::uint32_t value)
{
    return FunctionalMessage(static_cast<FID>(fid), master, value);
}

HConsole LocalConsole()
{
    // The handle can be empty, so callers test it before use.
    return Console::Local(throw_off);
}

HPage CurrentPage()
{
    HConsole const console = LocalConsole();
    return console.IsValid() ? console->GetPage() : HPage();
}

HPlayback GrandMasterPlayback()
{
    HPage const page = CurrentPage();
    return page.IsValid() ? page->GMPlayback() : HPlayback();
}

// Every playback of the store, in the order it lists them.
std::vector<HPlayback> StorePlaybacks()
{
    // The handles are copied out before anyone acts on them, so a halt or release that alters the
    // store cannot disturb the caller's walk. Without a playback array the list is empty.
    std::vector<HPlayback> playbacks;
    if (!Playback::parray)
        return playbacks;
    for (cloud::HObject<cloud::Object> const& object :
         Playback::parray.GetCloud()->ObjectsInGroup(Playback::parray.Record(), nullptr, 0))
        if (HPlayback const playback(object); playback.IsValid())
            playbacks.push_back(playback);
    return playbacks;
}

void PostToDesktop(Gut::Message const& message, char const* failure)
{
    if (!Os::Post(message, Desktop) && failure)
        OS_LOG(DispatchPostLogContext(), Os::Log::Error, failure);
}

bool IsVirtualMaster(std::uint32_t id)
{
    // The top four of the low 16 bits decide: 0xF003 is virtual, 0x100C is not. NoMaster is ruled
    // out first, whatever its bits.
    return id != Console::NoMaster && (id & 0xF000) == 0xF000;
}

bool SameGuid(cloud::Guid const& a, cloud::Guid const& b)
{
    // Two guids without a serial name the same playback.
    return a == b || (!a.IsValid() && !b.IsValid());
}

void ReleaseEvery(bool (*kind)(HPlayback const&))
{
    // Playbacks that are not positional are passed over before the predicate is asked, so a
    // predicate sees only those that can be released.
    for (HPlayback const& playback : StorePlaybacks()) {
        cloud::HObject<CPositionalPlayback> const positional(playback);
        if (positional.IsValid() && kind(playback))
            positional->Release(NoValue, false, 0);
    }
}

// The wing surface's two flags by wing type and variant: whether virtual
// fader moves are refused, and motorized faders.
std::pair<bool, bool> WingFlags(std::uint32_t type, std::uint32_t variant)
{
    // Variants 0 and 1 of type 2 refuse virtual moves and higher ones accept them. Types 4 and 12
    // are the only motorized ones; a type not named here refuses virtual moves and has plain
    // faders.
    if (type == 2)
        return {variant <= 1, false};
    if (type == 4 || type == 12)
        return {true, true};
    if (type == 6)
        return {false, false};
    return {true, false};
}

} // namespace

// A std::map leaves its entries in place when others are added. Handlers depend on this: they hold
// a MasterState reference while LearnedTime may create the state of another master.
std::map<std::uint32_t, GutMessageDispatch::MasterState> GutMessageDispatch::s_mmap;
// One link kept in two directions: byMaster gives the playback last learned on a master, byGuid
// the master whose state holds that playback's time. HandleLearnTiming changes both together.
GutMessageDispatch::LearnTimingMap GutMessageDispatch::s_ltMap;

Os::Log::Context const& DispatchLogContext()
{
    static Os::Log::Context const context("GutMessageDispatch", PBLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& DispatchPostLogContext()
{
    static Os::Log::Context const context("Post", DispatchLogContext(), Os::Log::AllButDebug);
    return context;
}

bool GutHandleMessage(Gut::Message const& message)
{
    // Away from a console the message counts as handled and nothing is done with it, whereas a
    // console that is not ready answers false.
    if (!IsConsole())
        return true;
    // Taken before the readiness test and held until Handle returns, because the maps of master
    // states and learned times have no lock of their own.
    Os::Key hold(GlobalCS());
    if (!Console::Ready())
        return false;
    return GutMessageDispatch::Handle(message);
}

bool GutMessageDispatch::Handle(Gut::Message const& message)
{
    switch (message.GetMID()) {
    case Gut::MID_FUNCTIONAL: {
        std::uint32_t const fid = FidOf(message);
        if (fid < FirstFid || fid > LastFid)
            return false;
        HandleFunctional(static_cast<FunctionalMessage const&>(message));
        // True says that the function id belongs here, even if no console or playback was there to
        // take the key.
        return true;
    }
    case Gut::MID_CCONTROLLER:
        HandleCController(message);
        return true;
    case Gut::MID_WING_STATUS:
        HandleWingMessage(message);
        return true;
    case Gut::MID_LEARNTIMING:
        HandleLearnTiming(message);
        return true;
    case Gut::MID_CAPTURE_PAGE_ACTIVITY:
        HandleCapturePageActivity();
        return true;
    case Gut::MID_GRAB_WING_EVENTS:
        HandleDeskLocked(message);
        return true;
    default:
        return false;
    }
}

// Keys for the page, the console or the grand master are settled in the switch. The others need a
// playback on the master named in the message. Without one, only the release of a choose key is
// followed up, so that a master which lost its playback while the key was held does not stay
// marked as down.
void GutMessageDispatch::HandleFunctional(FunctionalMessage const& message)
{
    std::uint32_t const fid = FidOf(message);
    switch (fid) {
    case FID_PLAYBACK_SETPAGE:
        HandleSetPage(message);
        return;
    case FID_PLAYBACK_NEXTPAGE:
        HandleNextPage();
        return;
    case FID_PLAYBACK_PREVPAGE:
        HandlePrevPage();
        return;
    case FID_PLAYBACK_CHOOSE:
        HandleChoose(message);
        return;
    case FID_PLAYBACK_GOALL:
        HandleGoAll();
        return;
    case FID_PLAYBACK_HALTALL:
        HandleHaltAll();
        return;
    case FID_PLAYBACK_RELEASEALL:
        HandleReleaseAll();
        return;
    case FID_PLAYBACK_RELEASEALL_LIST:
        HandleReleaseAllList();
        return;
    case FID_PLAYBACK_RELEASEALL_SCENE:
        HandleReleaseAllScene();
        return;
    case FID_PLAYBACK_THRUSTER:
    case FID_PLAYBACK_THRUSTER_RESTORE:
    case FID_PLAYBACK_THRUSTER_STORE:
        HandleThrusterFunctionalMessage(message);
        return;
    case FID_PLAYBACK_THRUSTER_MODE:
        HandleThrusterMode();
        return;
    case FID_PLAYBACK_GM_DOWN:
        HandleGmDown(message);
        return;
    case FID_PLAYBACK_GM_UP:
        HandleGmUp(message);
        return;
    case FID_PLAYBACK_GM_CLICK_DOWN:
    case FID_PLAYBACK_GM_CLICK_UP:
        // The grand master's playback is taken from the current page, not looked up by the master
        // id in the message. HandleFPlayMsg then turns these two ids into the ordinary click ids.
        if (HPlayback gm = GrandMasterPlayback(); gm.IsValid())
            HandleFPlayMsg(message, gm);
        return;
    case FID_PLAYBACK_GM_DBO:
        HandleGmDbo();
        return;
    default:
        break;
    }
    HConsole const console = LocalConsole();
    HPlayback playback = console.IsValid() ? console->PlaybackForMasterId(MasterIdOf(message)) : HPlayback();
    if (playback.IsValid())
        HandleFPlayMsg(message, playback);
    else if (fid == FID_PLAYBACK_CHOOSE_UP)
        HandleChooseUp(message);
}

// Resolves the function and the master first, then hands on a copy of the message with the
// resolved values. The choose, reset and choose-go keys have handlers of their own; what remains
// goes to the playback through Control, and the flags it returns decide what happens to the
// surface and the latest playback.
void GutMessageDispatch::HandleFPlayMsg(FunctionalMessage const& message, HPlayback& playback)
{
    std::uint32_t fid = FidOf(message);
    if (fid == FID_PLAYBACK_GM_CLICK_DOWN)
        fid = FID_PLAYBACK_CLICK_DOWN;
    else if (fid == FID_PLAYBACK_GM_CLICK_UP)
        fid = FID_PLAYBACK_CLICK_UP;
    std::uint32_t master = MasterIdOf(message);
    // With a dedicated grand master its state is kept under 0x100C, whichever id the key came
    // with. Otherwise the ChosenMaster alias is replaced by the id chosen at this moment, so a key
    // sent through the alias and one sent to the master itself share one MasterState.
    if (HasDedicatedGM() && playback->IsGM()) {
        master = 0x100C;
    } else if (master == Console::ChosenMaster) {
        if (HConsole const console = LocalConsole(); console.IsValid())
            master = console->ChosenMasterId();
    }
    FunctionalMessage const copy = Functional(fid, master, message.GetData2());
    MasterState& state = FindOrCreateMaster(master);
    // Once a control has run with choose held, messages with value 1 are dropped for this master.
    // HandleChooseDown is where the flag is cleared.
    if (copy.GetData2() == 1 && state.m_chooseUsed)
        return;
    switch (fid) {
    case FID_PLAYBACK_CHOOSE_DOWN:
        HandleChooseDown(copy, state, playback);
        return;
    case FID_PLAYBACK_CHOOSE_UP:
        HandleChooseUp(copy, state, playback);
        return;
    case FID_PLAYBACK_RESET_LIST:
        HandleResetList(copy, playback);
        return;
    case FID_PLAYBACK_CHOOSE_GO:
        HandleChooseGo(copy, state, playback);
        return;
    case FID_PLAYBACK_UNLOCK_FADER:
        // Consumed without effect: it neither reaches the playback nor counts as a use of the
        // choose key.
        return;
    default:
        break;
    }
    // This line can only raise the flag. Releasing the choose key clears m_chooseDown but leaves
    // m_chooseUsed as it is.
    state.m_chooseUsed = state.m_chooseUsed || state.m_chooseDown;
    int const flags = Control(copy, state, playback);
    // The result is a set of bits: 4 marks the master's place on its surface for a refresh and a
    // forced go, 2 makes this the latest playback. A result of 6 does both, 0 neither.
    if (flags & 4) {
        if (HConsole const console = LocalConsole(); console.IsValid()) {
            int index = 0;
            if (HSurface const surface = console->DecomposeMasterId(state.m_masterId, index); surface.IsValid()) {
                surface->SetRefresh(index, RefreshNum());
                surface->SetForceGo(index, 1);
            }
        }
    }
    if (flags & 2)
        CPlayback::SetLatestId(playback->guid);
}

int GutMessageDispatch::Control(FunctionalMessage const& message, MasterState& state, HPlayback& playback)
{
    Lumadex::PlayBackControl const control = Lumadex::GetControlForFID(static_cast<FID>(FidOf(message)));
    auto const value = static_cast<std::int32_t>(message.GetData2());
    std::uint32_t const time = LearnedTime(playback);
    // A release travels in a data type of its own, the other controls share ButtonControlData.
    // Both carry the playback's learned time, or NoValue when it has none.
    if (control == Lumadex::PlayBackControl_RELEASE) {
        ReleaseButtonControlData data(0, value, state.m_masterId, time);
        return playback->Control(data, nullptr);
    }
    ButtonControlData data(control, value, state.m_masterId, time);
    return playback->Control(data, nullptr);
}

GutMessageDispatch::MasterState& GutMessageDispatch::FindOrCreateMaster(unsigned int id)
{
    auto [it, created] = s_mmap.try_emplace(id);
    MasterState& state = it->second;
    // The surface is looked up once, when the entry is created. Code that needs the surface as it
    // is now asks DecomposeMasterId again, as HandleFPlayMsg and the choose handlers do.
    if (created) {
        state.m_masterId = id;
        if (HConsole const console = LocalConsole(); console.IsValid()) {
            int index = 0;
            state.m_surface = console->DecomposeMasterId(id, index);
            state.m_surfaceIndex = index;
        }
    }
    return state;
}

std::uint32_t GutMessageDispatch::LearnedTime(HPlayback const& playback)
{
    if (!playback.IsValid())
        return NoValue;
    // Goes from playback to master to time, because the time is stored in the state of the master
    // it was learned on and not with the playback.
    auto const found = s_ltMap.byGuid.find(playback->guid);
    if (found == s_ltMap.byGuid.end())
        return NoValue;
    // The conversions to signed and back keep the bits: a learned 0xFFFFFFFF is stored as -1 and
    // returns as NoValue, the same as no time at all.
    return static_cast<std::uint32_t>(FindOrCreateMaster(found->second).m_learnedTime);
}

void GutMessageDispatch::Go(cloud::HObject<CPositionalPlayback> const& playback, MasterState const* state,
                            unsigned int first, bool flag)
{
    if (!playback.IsValid())
        return;
    // The intensity is set before the go, so the playback does not start at its old one. A null
    // state, as HandleGoAll passes, leaves the intensity alone.
    if (state)
        SetVMIntensity(cloud::HObject<CPlayback>(playback), state->m_masterId);
    playback->Go(first, flag, LearnedTime(HPlayback(playback)));
}

// Sets the intensity of a playback that was started from a virtual master, provided the
// preferences do not remember page intensities and the playback is on no page. A missing show
// state, preferences array or preferences object leaves the intensity unchanged.
void GutMessageDispatch::SetVMIntensity(cloud::HObject<CPlayback> const& playback, unsigned int masterId)
{
    if (!playback.IsValid() || !IsVirtualMaster(masterId))
        return;
    HShowState const state = ShowState::s_instance;
    if (!state.IsValid() || !Lumadex::Preferences::parray)
        return;
    Comm::ConstObjectRef<Lumadex::Preferences> const preferences(
        Lumadex::Preferences::parray->GetObject(state->UserId(), throw_off));
    if (!preferences || preferences->playbackDefault.rememberPageIntensityVals)
        return;
    // The first page that holds the playback ends the search and keeps its intensity. Without a
    // page array there is nothing to search and the intensity is set.
    if (Page::parray)
        for (cloud::HObject<cloud::Object> const& object :
             Page::parray.GetCloud()->ObjectsInGroup(Page::parray.Record(), nullptr, 0))
            if (HPage const page(object); page.IsValid() && page->PlaybackOnPage(HPlayback(playback), false))
                return;
    playback->SetIntensity(0x10000, false, true);
}

bool GutMessageDispatch::HandleSetPage(FunctionalMessage const& message)
{
    std::uint32_t const pageIndex = message.GetData2();
    // 0xFFFE is the highest index that reaches the loader; NoValue is refused here as well.
    if (pageIndex >= 0xFFFF)
        return false;
    PageLoader const loader = s_pageLoader.load();
    if (!loader)
        return false;
    HConsole const console = LocalConsole();
    if (!console.IsValid())
        return false;
    loader(console, pageIndex);
    return true;
}

void GutMessageDispatch::Finalize()
{
    Os::Key hold(GlobalCS());
    // The map is static, so its surface handles are let go here and do not wait for static
    // destruction. The entries stay, with their choose flags and learned times.
    for (auto& [id, state] : s_mmap)
        state.m_surface.Reset();
}

GutMessageDispatch::PageLoader GutMessageDispatch::SetPageLoader(PageLoader loader)
{
    // The former loader is returned, so a caller can put it back later.
    return s_pageLoader.exchange(loader);
}

bool GutMessageDispatch::HandleCapturePageActivity()
{
    PageActivityCapture const capture = s_pageCapture.load();
    HPage const page = CurrentPage();
    if (!capture || !page.IsValid())
        return false;
    capture(page);
    return true;
}

GutMessageDispatch::PageActivityCapture GutMessageDispatch::SetPageActivityCapture(PageActivityCapture capture)
{
    return s_pageCapture.exchange(capture);
}

void GutMessageDispatch::HandleNextPage()
{
    if (HPage const page = CurrentPage(); page.IsValid())
        page->NextPage();
}

void GutMessageDispatch::HandlePrevPage()
{
    if (HPage const page = CurrentPage(); page.IsValid())
        page->PrevPage();
}

void GutMessageDispatch::HandleChoose(FunctionalMessage const& message)
{
    std::uint32_t const master = MasterIdOf(message);
    HConsole const console = LocalConsole();
    // ChosenMaster is an alias for whatever is chosen already, so it cannot itself become the
    // choice.
    if (master == Console::ChosenMaster || !console.IsValid())
        return;
    std::uint32_t const value = message.GetData2();
    // Bit 0 asks for this master alone: 1 and NoValue pass true, 0 and 2 pass false.
    bool const alone = value == NoValue || (value & 1) != 0;
    console->AddSelectedMasters(master, alone);
    console->ChooseMasterId(master);
}

void GutMessageDispatch::HandleChooseDown(FunctionalMessage const& message, MasterState& state,
                                          HPlayback const& playback)
{
    // From here until the key comes up, a control on this master that reaches HandleFPlayMsg's
    // last part sets m_chooseUsed again.
    state.m_chooseDown = true;
    state.m_chooseUsed = false;
    // The grand master and the ids below it take the state change only: their surface is not
    // marked and nothing is posted from here.
    if (state.m_masterId <= Console::GrandMaster)
        return;
    if (HConsole const console = LocalConsole(); console.IsValid()) {
        int index = 0;
        if (HSurface const surface = console->DecomposeMasterId(state.m_masterId, index); surface.IsValid())
            surface->SetChooseDown(index, true);
    }
    if (playback.IsValid())
        PostToDesktop(message, "Post HandleChooseDown to Desktop Failed!");
}

void GutMessageDispatch::HandleChooseUp(FunctionalMessage const& message, MasterState& state, HPlayback const& playback)
{
    state.m_chooseDown = false;
    // Letting go of choose also ends the tap sequence that HandleChooseGo carries from one press
    // to the next.
    state.m_tapArmed = false;
    if (state.m_masterId > Console::GrandMaster) {
        if (HConsole const console = LocalConsole(); console.IsValid()) {
            int index = 0;
            if (HSurface const surface = console->DecomposeMasterId(state.m_masterId, index); surface.IsValid())
                surface->SetChooseDown(index, false);
        }
        if (playback.IsValid()) {
            PostToDesktop(message, "Post HandleChooseUp to Desktop Failed!");
            // Leaves before the test below, which would post the same message a second time for a
            // cuelist or scene. That test serves the ids up to GrandMaster, and here other
            // playback types post nothing.
            return;
        }
    }
    if (playback.IsValid() && (playback->type == ObjCListPlayback || playback->type == ObjCScenePlayback))
        PostToDesktop(message, "Post HandleChooseUp to Desktop Failed!");
}

// The release for a master without a playback: the state and the surface are cleared by the id
// alone. The desktop is told in any case, and the null text keeps a failed post out of the log.
void GutMessageDispatch::HandleChooseUp(FunctionalMessage const& message)
{
    MasterState& state = FindOrCreateMaster(MasterIdOf(message));
    state.m_chooseDown = false;
    state.m_tapArmed = false;
    if (state.m_masterId > Console::GrandMaster)
        if (HConsole const console = LocalConsole(); console.IsValid()) {
            int index = 0;
            if (HSurface const surface = console->DecomposeMasterId(state.m_masterId, index); surface.IsValid())
                surface->SetChooseDown(index, false);
        }
    PostToDesktop(message, nullptr);
}

void GutMessageDispatch::HandleChooseGo(FunctionalMessage const&, MasterState& state, HPlayback const& playback)
{
    // The tap state is copied into the control data, Control may change it there, and the three
    // assignments at the end write it back so that the next press continues from it.
    TapSyncButtonControlData data(state.m_tapArmed, state.m_tapFirst, LearnedTime(playback), state.m_lastTap);
    data.control = static_cast<Lumadex::PlayBackControl>(38);
    Lumadex::PlayBackTask task;
    task.command = static_cast<Lumadex::PlayBackCommand>(47);
    playback->Control(data, &task);
    state.m_tapArmed = data.m_armed;
    state.m_tapFirst = data.m_first;
    state.m_lastTap = data.m_lastTap;
}

void GutMessageDispatch::HandleGoAll()
{
    HPage const page = CurrentPage();
    if (!page.IsValid())
        return;
    // Covers the positional playbacks of the current page only, while the halt and release keys
    // walk the whole store.
    for (HPlayback const& playback : page->Playbacks())
        if (cloud::HObject<CPositionalPlayback> const positional(playback); positional.IsValid())
            Go(positional, nullptr, NoValue, false);
}

void GutMessageDispatch::HandleHaltAll()
{
    Lumadex::PlayBackData const none;
    for (HPlayback const& playback : StorePlaybacks())
        if (cloud::HObject<CPositionalPlayback> const positional(playback); positional.IsValid())
            positional->Halt(&none, NoValue, false, true);
}

void GutMessageDispatch::HandleReleaseAll()
{
    ReleaseEvery([](HPlayback const&) { return true; });
}

void GutMessageDispatch::HandleReleaseAllList()
{
    // Cuelists on a physical master are left running; HandleReleaseAll makes no such exception.
    ReleaseEvery(
        [](HPlayback const& p) { return cloud::HObject<CListPlayback>(p).IsValid() && !p->OnPhysicalMaster(); });
}

void GutMessageDispatch::HandleReleaseAllScene()
{
    // Scenes are positional playbacks of their own object type.
    ReleaseEvery([](HPlayback const& p) { return p->type == ObjCScenePlayback && !p->OnPhysicalMaster(); });
}

void GutMessageDispatch::HandleResetList(FunctionalMessage const& message, HPlayback const& playback)
{
    // The message's value is passed on as the release's first argument, where the release-all keys
    // pass NoValue. A playback that is not a cuelist ignores the key.
    if (cloud::HObject<CListPlayback> const list(playback); list.IsValid())
        list->Release(message.GetData2(), true, 0);
}

void GutMessageDispatch::HandleGmDown(FunctionalMessage const& message)
{
    if (HConsole const console = LocalConsole(); console.IsValid())
        console->SetGMDown(true);
    // HandleChooseDown returns for the GrandMaster id ahead of its own post, so the desktop gets
    // this message once, from the line below.
    HandleChooseDown(message, FindOrCreateMaster(Console::GrandMaster), GrandMasterPlayback());
    PostToDesktop(message, "Post HandleGmDown to Desktop Failed!");
}

void GutMessageDispatch::HandleGmUp(FunctionalMessage const& message)
{
    if (HConsole const console = LocalConsole(); console.IsValid())
        console->SetGMDown(false);
    HandleChooseUp(message, FindOrCreateMaster(Console::GrandMaster), GrandMasterPlayback());
    PostToDesktop(message, "Post HandleGmUp to Desktop Failed!");
}

void GutMessageDispatch::HandleGmDbo()
{
    OS_LOG(DispatchLogContext(), Os::Log::Information, "DBO key pressed");
    if (HConsole const console = LocalConsole(); console.IsValid())
        console->ToggleGmDbo();
}

// The first data word is the whole master id here, not the packed form of a functional message.
// Say master 5 is linked to playback A and now holds B: A's entry in byGuid goes, master 5 is
// linked to B in both maps, and the time is stored in the state of master 5. If the master holds
// no playback, its link is dropped and no time is stored.
void GutMessageDispatch::HandleLearnTiming(Gut::Message const& message)
{
    std::uint32_t const master = message.GetData1();
    HConsole const console = LocalConsole();
    HPlayback const playback = console.IsValid() ? console->PlaybackForMasterId(master) : HPlayback();
    auto const linked = s_ltMap.byMaster.find(master);
    auto dropOld = [&](cloud::Guid const& old) {
        // Walks the whole map instead of erasing by key, because SameGuid also matches any two
        // guids without a serial.
        for (auto it = s_ltMap.byGuid.begin(); it != s_ltMap.byGuid.end();)
            it = SameGuid(it->first, old) ? s_ltMap.byGuid.erase(it) : std::next(it);
    };
    if (!playback.IsValid()) {
        if (linked != s_ltMap.byMaster.end()) {
            // dropOld works on a reference into this byMaster entry, so the entry may be erased
            // only afterwards.
            dropOld(linked->second);
            s_ltMap.byMaster.erase(linked);
        }
        return;
    }
    if (linked == s_ltMap.byMaster.end() || !SameGuid(linked->second, playback->guid)) {
        if (linked != s_ltMap.byMaster.end())
            dropOld(linked->second);
        s_ltMap.byMaster[master] = playback->guid;
        s_ltMap.byGuid[playback->guid] = master;
    }
    // Reached for an existing link too, so learning again on the same master replaces the earlier
    // time.
    FindOrCreateMaster(master).m_learnedTime = static_cast<std::int32_t>(message.GetData2());
}

void GutMessageDispatch::HandleDeskLocked(Gut::Message const& message)
{
    if (HConsole const console = LocalConsole(); console.IsValid())
        console->DeskLocked(message.GetData1() != 0);
}

void GutMessageDispatch::HandleThrusterFunctionalMessage(FunctionalMessage const& message)
{
    std::uint32_t const fid = FidOf(message);
    HConsole const console = LocalConsole();
    if (!console.IsValid())
        return;
    // 0x10000 is 1.0 in 16.16, so without a transponder the wheel's steps are neither enlarged nor
    // reduced.
    std::int32_t const sensitivity = s_rateTransponder ? s_rateTransponder->Sensitivity() : 0x10000;
    ModalDeltaControlData data(Lumadex::GetControlForFID(static_cast<FID>(fid)),
                               static_cast<std::int32_t>(message.GetData2()),
                               static_cast<std::uint32_t>(console->ThrusterMode()), sensitivity);
    Lumadex::PlayBackTask task;
    task.command = static_cast<Lumadex::PlayBackCommand>(fid == FID_PLAYBACK_THRUSTER           ? 17
                                                         : fid == FID_PLAYBACK_THRUSTER_RESTORE ? 18
                                                                                                : 19);
    // Each playback takes its own copy: a control names its target playback
    // once it has been through one.
    for (std::uint32_t const master : console->GetSelectedMasters())
        if (HPlayback const playback = console->PlaybackForMasterId(master); playback.IsValid()) {
            ModalDeltaControlData each(data);
            playback->Control(each, &task);
        }
}

void GutMessageDispatch::HandleThrusterMode()
{
    OS_LOG(DispatchLogContext(), Os::Log::Debug, "Thruster mode key pressed");
    if (HConsole const console = LocalConsole(); console.IsValid())
        console->CycleThrusterMode();
}

void GutMessageDispatch::HandleCController(Gut::Message const& message)
{
    auto const type = static_cast<CControllerType>(message.GetData1());
    unsigned int const id = message.GetData2();
    // Another process writes these words: one out of the table's range is
    // dropped (with the gates' Warning) before anything reads by it.
    if (!CControllerGates::Addressable(type, id))
        return;
    // The message only says which controller changed. The value is read from the table now, so a
    // message handled late acts on the current position.
    unsigned int const value = CController::GetValue(type, id);
    bool const held = MessageMapper::IsHeld(MessageMapper::HeldWex, false);
    if (type == CControllerFader) {
        OS_LOG(DispatchPostLogContext(), Os::Log::Debug, "Fader moved id = " << id << ", value = " << value);
        HConsole const console = LocalConsole();
        if (!console.IsValid())
            return;
        int index = 0;
        if (HSurface const surface = console->DecomposeMasterId(id, index); surface.IsValid())
            surface->DispatchFaderMoveRAW(index, value, held ? Surface::CaptureForced : Surface::CaptureMove);
        return;
    }
    // Controllers other than faders drive the thruster. NoMaster is enough, because the thruster
    // handler works on the console's selected masters and does not read the master id.
    HandleFunctional(Functional(FID_PLAYBACK_THRUSTER, Console::NoMaster, value));
}

void GutMessageDispatch::DispatchFaderPositions(HSurface const& surface)
{
    if (!surface.IsValid())
        return;
    int const number = surface->SurfaceNumber();
    // Hands the stored fader values to the surface as if they had just arrived, but with
    // CaptureCheckOnly in place of the capture modes that HandleCController uses for a real move.
    for (int i = 0; i < surface->NumMasters(); ++i) {
        unsigned int const id = Console::MakeMasterId(number, i);
        unsigned int const value = CController::GetValue(CControllerFader, id);
        OS_LOG(DispatchPostLogContext(), Os::Log::Debug, "DispatchFaderPositions: " << i << " = " << value);
        surface->DispatchFaderMoveRAW(i, value, Surface::CaptureCheckOnly);
    }
}

void GutMessageDispatch::DispatchFaderPositions()
{
    if (HConsole const console = LocalConsole(); console.IsValid())
        for (HSurface const& surface : console->Surfaces())
            DispatchFaderPositions(surface);
}

void GutMessageDispatch::HandleWingMessage(Gut::Message const& message)
{
    UsbWingMessage::WingStatusMessage const status(message.GetData1());
    WingDetector::Get().Update(status);
    // The start index counts from 0 and wings from 1, so index 0 is wing 1. That one is the
    // console's own surface, which is updated below but neither created nor deleted.
    int const wing = status.GetStartIndex() + 1;
    bool const attached = status.IsConnected();
    std::uint32_t const type = status.GetWingType();
    std::uint32_t const variant = status.GetSection();
    HConsole const console = LocalConsole();
    if (!console.IsValid())
        return;
    if (wing == 1) {
        HSurface const own = console->Surface(1);
        if (!own.IsValid())
            return;
        own->SyncLedStates();
        // Types 4 and 12 have motorized faders themselves and leave the setting alone. With
        // another type the console's surface counts as motorized only while that wing is detached.
        if (type != 4 && type != 12)
            own->SetFadersMotorized(!attached);
        return;
    }
    HSurface surface = Surface::Find(NodeId(), SurfaceType::Wing, wing);
    // A wing above the last slot takes the other branch even when attached, so it gets no surface,
    // and one found under its number is removed.
    if (attached && wing <= LastWingSurface) {
        if (!surface.IsValid()) {
            auto const [first, motorized] = WingFlags(type, variant);
            surface = HSurface(Cloud()->Push(new Surface(wing, WingMasters, first, motorized, true, ObjSurface),
                                             cloud::Cloud::DirectMode, true, false));
            if (surface.IsValid())
                console->AddSurface(surface);
        }
        // A surface that existed before is brought up to date just like a new one. The handle is
        // tested again because the push may have given none.
        if (surface.IsValid()) {
            DispatchFaderPositions(surface);
            console->SyncChosenMasterLed();
            surface->SyncLedStates();
        }
    } else if (surface.IsValid()) {
        // Taken off the console before it is deleted, so that the console does not list a deleted
        // surface.
        console->RemoveSurface(surface);
        Cloud()->Delete(surface.Get(), true, true);
    }
    // Attaching and detaching both end with a page reload, since the set of surfaces may have
    // changed. Wing 1 has returned by now and causes none.
    if (HPage const page = console->GetPage(); page.IsValid())
        page->ReloadPage(Console::IsAlone());
}

// Mode 0 turns the rate and mode 1 the fx rate; another mode does nothing. HandleThrusterStore and
// HandleThrusterRestore use the same numbers.
void GutMessageDispatch::HandleThrusterWheel(HPlayback const& playback, int mode, unsigned int value)
{
    cloud::HObject<CPositionalPlayback> const positional(playback);
    if (!positional.IsValid())
        return;
    if (mode == 0)
        ThrustRate(positional, value);
    else if (mode == 1)
        ThrustFxRate(positional, value);
}

void GutMessageDispatch::HandleThrusterStore(HPlayback const& playback, int mode)
{
    cloud::HObject<CPositionalPlayback> const positional(playback);
    if (!positional.IsValid())
        return;
    OS_LOG(DispatchLogContext(), Os::Log::Debug, "Thruster store key pressed");
    if (mode == 0)
        positional->UpdateSourceRate();
    else if (mode == 1)
        positional->UpdateSourceFxRate();
}

void GutMessageDispatch::HandleThrusterRestore(HPlayback const& playback, int mode)
{
    cloud::HObject<CPositionalPlayback> const positional(playback);
    if (!positional.IsValid())
        return;
    OS_LOG(DispatchLogContext(), Os::Log::Debug, "Thruster restore key pressed");
    if (mode == 0)
        positional->RebindRate();
    else if (mode == 1)
        positional->RebindFxRate();
}

std::int32_t GutMessageDispatch::ThrustStep(unsigned int value)
{
    // Only the low byte counts, read as a signed number: 0xFE is -2, which gives -131072 / 400 =
    // -327 as the step.
    auto const d = static_cast<std::int8_t>(value & 0xFF);
    // d / 400 in 16.16, toward zero.
    std::int32_t step = d == 0 ? 0 : static_cast<std::int32_t>((std::int64_t{d} << 16) / 400);
    // Multiplied in 64 bits so that the product cannot overflow. The shift rounds down, not toward
    // zero: at a sensitivity of 0x8000 a step of 327 becomes 163 and one of -327 becomes -164.
    if (s_rateTransponder)
        step = static_cast<std::int32_t>((std::int64_t{step} * s_rateTransponder->Sensitivity()) >> 16);
    return step;
}

namespace {

// The thrusted master: a quarter step of the displayed unit past the sum,
// within 0 and 2000 %; the modifier is what lies above the master.
std::int32_t Thrusted(std::int32_t master, std::int32_t modifier, std::int32_t step, std::int32_t unit)
{
    // The displayed rate is master plus modifier, so the step is applied to their sum. With master
    // 0x10000, modifier 0 and step 163 the sum is 65699, which is then adjusted to the unit. A
    // step of 0 takes the upward adjustment.
    std::int32_t target = master + step + modifier;
    target = step < 0 ? CPositionalPlayback::AdjustDown(target, unit) : CPositionalPlayback::AdjustUp(target, unit);
    // The limits apply to the sum, and the master is subtracted only after that. With master
    // 0x10000 and modifier -0x10000 the sum is already 0; turning further down leaves it at 0, and
    // the modifier returned is -0x10000 again.
    target = std::min(target, CPositionalPlayback::MaxRate);
    return std::max(target, 0) - master;
}

} // namespace

void GutMessageDispatch::ThrustRate(cloud::HObject<CPositionalPlayback> const& playback, unsigned int value)
{
    // The unit follows what the playback displays, so a chase is adjusted in its beats and other
    // playbacks in percent.
    std::int32_t const unit =
        IsChase(playback) ? CPositionalPlayback::ChaseMultiplier : CPositionalPlayback::PercentMultiplier;
    // The wheel writes the modifier only; the playback's own rate is read here and left as it is.
    playback->SetRateMod(Thrusted(playback->Rate(), playback->RateMod(), ThrustStep(value), unit), false, true);
}

void GutMessageDispatch::ThrustFxRate(cloud::HObject<CPositionalPlayback> const& playback, unsigned int value)
{
    // The fx rate is adjusted in percent even for a chase, so there is no choice of unit as in
    // ThrustRate.
    playback->SetFxRateMod(
        Thrusted(playback->FxRate(), playback->FxRateMod(), ThrustStep(value), CPositionalPlayback::PercentMultiplier),
        false, true);
}

bool GutMessageDispatch::IsChase(cloud::HObject<CPositionalPlayback> const& playback)
{
    // A chasing cuelist shows its rate in beats a minute.
    cloud::HObject<CListPlayback> const list(playback);
    // A playback that is not a cuelist gives an empty handle and counts as not chasing, so
    // ThrustRate adjusts it in percent.
    return list.IsValid() && list->CheckSourceOptions(CListPlayback::Chase);
}

} // namespace pb
