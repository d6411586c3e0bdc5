#pragma once

#include "playback/playback/pb_console.h"
#include "playback/playback/pb_playback.h"

#include "cloud/cloud_guid.h"
#include "system/keyinput/keyhandler.h"
#include "system/os/oslog.h"
#include "system/os/ostime.h"

#include <cstdint>
#include <map>
#include <memory>

namespace pb {

class CPlayback;
class CPositionalPlayback;
class RateSensitivityTransponder;

// The console program's local messages to the replicated console, pages,
// surfaces and playbacks: keys mapped to functional messages, controller
// moves, wing status, learned timing and desk lock. Everything runs on the
// message loop under GlobalCS, which also guards the static maps.
class GutMessageDispatch {
public:
    // What the dispatcher keeps per master id used so far.
    struct MasterState {
        bool m_chooseDown = false;
        bool m_chooseUsed = false;
        bool m_tapArmed = false;
        bool m_tapFirst = false;
        Os::TimeMs m_lastTap;
        std::uint32_t m_masterId = 0;
        std::int32_t m_learnedTime = -1;
        std::int32_t m_surfaceIndex = 0;
        HSurface m_surface;
    };

    // Both directions between a master and the playback whose learned
    // timing it holds.
    struct LearnTimingMap {
        std::map<cloud::Guid, std::uint32_t> byGuid;
        std::map<std::uint32_t, cloud::Guid> byMaster;
    };

    // Loads the page of the show's page array with that item index onto the
    // console; filled by the page layer.
    using PageLoader = void (*)(HConsole const& console, unsigned int pageIndex);
    // The control page's activity capture of the console's current page;
    // filled by the page layer.
    using PageActivityCapture = void (*)(HPage const& page);

    // True when the id is one this class routes (a functional message only
    // for function ids 385 to 441).
    static bool Handle(Gut::Message const& message);
    static void HandleFunctional(FunctionalMessage const& message);
    static void HandleFPlayMsg(FunctionalMessage const& message, HPlayback& playback);
    static int Control(FunctionalMessage const& message, MasterState& state, HPlayback& playback);
    static MasterState& FindOrCreateMaster(unsigned int id);
    static void Go(cloud::HObject<CPositionalPlayback> const& playback, MasterState const* state, unsigned int first,
                   bool flag);
    static void SetVMIntensity(cloud::HObject<CPlayback> const& playback, unsigned int masterId);
    // The learned-timing value of the playback's master, or 0xFFFFFFFF.
    static std::uint32_t LearnedTime(HPlayback const& playback);

    // FID_PLAYBACK_SETPAGE: a second data word below 0xFFFF is the item index
    // of the page for this node's console; true when it was handed on.
    static bool HandleSetPage(FunctionalMessage const& message);
    static void HandleNextPage();
    static void HandlePrevPage();
    static void HandleChoose(FunctionalMessage const& message);
    static void HandleChooseDown(FunctionalMessage const& message, MasterState& state, HPlayback const& playback);
    static void HandleChooseUp(FunctionalMessage const& message, MasterState& state, HPlayback const& playback);
    // A choose up of a master without playback.
    static void HandleChooseUp(FunctionalMessage const& message);
    static void HandleChooseGo(FunctionalMessage const& message, MasterState& state, HPlayback const& playback);
    static void HandleGoAll();
    static void HandleHaltAll();
    static void HandleReleaseAll();
    static void HandleReleaseAllList();
    static void HandleReleaseAllScene();
    static void HandleResetList(FunctionalMessage const& message, HPlayback const& playback);
    static void HandleGmDown(FunctionalMessage const& message);
    static void HandleGmUp(FunctionalMessage const& message);
    static void HandleGmDbo();
    static void HandleLearnTiming(Gut::Message const& message);
    static void HandleDeskLocked(Gut::Message const& message);
    // MID_CAPTURE_PAGE_ACTIVITY: the current page captures its activity when
    // it is a control page; true when it was handed on.
    static bool HandleCapturePageActivity();

    // Thrusters, controllers and wings.
    static void HandleThrusterFunctionalMessage(FunctionalMessage const& message);
    static void HandleThrusterMode();
    // Codes and ids outside the gates' table are dropped with a Warning.
    static void HandleCController(Gut::Message const& message);
    static void DispatchFaderPositions(HSurface const& surface);
    static void DispatchFaderPositions();
    static void HandleWingMessage(Gut::Message const& message);
    static void HandleThrusterWheel(HPlayback const& playback, int mode, unsigned int value);
    static void HandleThrusterStore(HPlayback const& playback, int mode);
    static void HandleThrusterRestore(HPlayback const& playback, int mode);
    // The wheel's raw step: the low 8 bits signed, 1/400 a step, scaled by
    // the cached sensitivity.
    static std::int32_t ThrustStep(unsigned int value);
    static void ThrustRate(cloud::HObject<CPositionalPlayback> const& playback, unsigned int value);
    static void ThrustFxRate(cloud::HObject<CPositionalPlayback> const& playback, unsigned int value);
    static bool IsChase(cloud::HObject<CPositionalPlayback> const& playback);

    // Lets go of the surfaces the master states hold, which must not
    // outlive the playback cloud; the states themselves stay.
    static void Finalize();

    // The loader in use before.
    static PageLoader SetPageLoader(PageLoader loader);
    // The capture in use before.
    static PageActivityCapture SetPageActivityCapture(PageActivityCapture capture);

    static std::map<std::uint32_t, MasterState> s_mmap;
    static LearnTimingMap s_ltMap;
    // Built once by the message cache's start, kept to the end.
    static std::unique_ptr<RateSensitivityTransponder> s_rateTransponder;
};

// The hook of the playback state: true at once off a console; under
// GlobalCS, false until the console is ready, then what Handle says.
bool GutHandleMessage(Gut::Message const& message);

// "GutMessageDispatch" under "PB", and its child "Post".
Os::Log::Context const& DispatchLogContext();
Os::Log::Context const& DispatchPostLogContext();

} // namespace pb
