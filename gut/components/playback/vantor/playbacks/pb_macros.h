#pragma once

#include "playback/vantor/playbacks/pb_cplayback.h"

#include "cloud/cloud_handles.h"
#include "lightinglayer/lumadex/programming/trigger/lumadex_trigger_macro.h"
#include "system/os/osclock.h"
#include "system/os/oslog.h"

#include <QDateTime>

#include <cstdint>
#include <string>

namespace pb {

using HCPlayback = cloud::HObject<CPlayback>;

// "Manager" under the playback library's context: every trigger macro and
// clock trigger logs there.
Os::Log::Context const& MacroPostsLogContext();

// The trigger macros of cues, scenes and pages, and the clock triggers:
// which node runs which kind, and what each kind does. The handlers keep no
// state but the reset times of the nodes they reset.
class Macros {
public:
    // One node is reset at most this often, whatever the show asks.
    static constexpr Os::ClockMs ResetIntervalMs = 10000;
    // A target carries at most this many MIDI bytes.
    static constexpr unsigned int MaxMidiBytes = 8;
    static constexpr std::uint32_t NoValue = 0xFFFFFFFF;

    using WallClock = QDateTime (*)();

    static void ProcessMaster(Lumadex::TriggerMacro const& macro, HCPlayback const& self);
    static void ProcessCuelist(Lumadex::TriggerMacro const& macro, HCPlayback const& self);
    static void ProcessScene(Lumadex::TriggerMacro const& macro, HCPlayback const& self);
    static void ProcessBatch(Lumadex::TriggerMacro const& macro, HCPlayback const& self);
    static void ProcessMacro(Lumadex::TriggerMacro const& macro, HCPlayback const& self);
    static void ProcessChangePage(Lumadex::TriggerMacro const& macro, HCPlayback const& self);
    static void ProcessRecallView(Lumadex::TriggerMacro const& macro, HCPlayback const& self);
    static void ProcessTimeCodeClock(Lumadex::TriggerMacro const& macro, HCPlayback const& self);
    static void ProcessOpenTimeCodeToolBar(Lumadex::TriggerMacro const& macro, HCPlayback const& self);
    static void ProcessHardResetNode(Lumadex::TriggerMacro const& macro, HCPlayback const& self);
    static void ProcessOutputMidiString(Lumadex::TriggerMacro const& macro, HCPlayback const& self);
    static void ProcessReleaseAll(Lumadex::TriggerMacro const& macro, HCPlayback const& self);
    static void ProcessReleaseAllOther(Lumadex::TriggerMacro const& macro, HCPlayback const& self);
    static void ProcessMidiNote(Lumadex::TriggerMacro const& macro);

    // One go, halt, assert, release, goto or fade of the kind on `target`.
    static void FireTrigger(Lumadex::TriggerMacroType kind, unsigned int value, unsigned int time,
                            HCPlayback const& self, HCPlayback const& target);
    // The host's clock trigger of a cue: the cuelist goes to it when its
    // options allow clock triggers.
    static void FireClockTrigger(unsigned int listId, unsigned int cueId);

    // "(h:mm:ssAP on d MMM yyyy)" in the C locale, from the wall clock.
    static std::string Stamp();
    // The clocks of the stamp and of the reset interval; the process's own
    // unless a test gives others.
    static void SetWallClock(WallClock clock);
    static void SetClock(Os::MillisecondSource const& clock);
    // Forgets when each node was reset.
    static void ClearResets();

    // The master id of a master number counting from 0; the grand master
    // for 65533.
    static std::uint32_t MasterIdOf(std::uint32_t number);
    static std::uint32_t MasterNumberOf(std::uint32_t id);
};

// Runs one macro on behalf of `self` (which may be empty): with
// `authorityOnly` the authority's kinds run only on the task list's
// authority; the node kinds run only on the macro's execution node.
void ProcessTriggerMacro(HCPlayback const& self, Lumadex::TriggerMacro const& macro, bool authorityOnly);
void ProcessTriggerMacros(HCPlayback const& self, Lumadex::TriggerMacros const& macros, bool authorityOnly);
void FireTriggerMacro(Lumadex::TriggerMacroType kind, unsigned int value, unsigned int time, HCPlayback const& self,
                      HCPlayback const& target);
void FireClockTrigger(unsigned int listId, unsigned int cueId);

} // namespace pb
