#pragma once

#include "system/comm/object/comm_types.h"
#include "system/os/oslog.h"
#include "task/progress/Progress.h"

#include <cstdint>
#include <functional>

namespace Comm {
class EditSession;
}

namespace Lumadex {

class CueBody;
class CuePlotRefIndex;
class PaletteBody;
class PalettePlotRefIndex;
class SceneBody;
class ScenePlotRefIndex;

// The checks of every reference the show holds to its plots, each inside
// the edit session it is handed, which it never commits: a reference to a
// plot that is gone or in the attic is removed, an index pairing the bodies
// do not bear out is removed, one they bear out but the index lacks is
// inserted. Each step is one MoveCurrent(1); the step counts read the
// current show.

// The pixel-source patch records of the fixtures.
class PatchRecordChecker {
public:
    // The fixtures.
    static std::uint64_t GetSteps();
    void Check(Comm::EditSession* session, Task::Progress& progress);
};

// The cues' index and the plot-map elements of the cue bodies.
class CueIndexChecker {
public:
    // Waits the given milliseconds before the cue bodies are walked.
    using Pause = std::function<void(unsigned int ms)>;
    static constexpr unsigned int PauseMs = 200;

    CueIndexChecker();
    explicit CueIndexChecker(Pause pause) : m_pause(std::move(pause)) {}

    // The cue bodies.
    static std::uint64_t GetSteps();
    void Check(Comm::EditSession* session, Task::Progress& progress);
    // The walk over every cue body; true when the index changed.
    bool CheckCues(Comm::EditSession* session, CuePlotRefIndex* index, Task::Progress& progress);
    // One body, a writable copy: sets the flags (never clears them) when the
    // body's look or the index changed.
    void Check(Comm::EditSession* session, Comm::ObjectId id, CueBody* body, CuePlotRefIndex* index, bool& bodyChanged,
               bool& indexChanged);

private:
    Pause m_pause;
};

// The scenes' index and the plot-map elements of the scene bodies.
class SceneIndexChecker {
public:
    // The scene bodies.
    static std::uint64_t GetSteps();
    void Check(Comm::EditSession* session, Task::Progress& progress);
    bool CheckScenes(Comm::EditSession* session, ScenePlotRefIndex* index, Task::Progress& progress);
    void Check(Comm::EditSession* session, Comm::ObjectId id, SceneBody* body, ScenePlotRefIndex* index,
               bool& bodyChanged, bool& indexChanged);
};

// The palettes' index and the plot-map elements of the palette bodies.
class PaletteIndexChecker {
public:
    // The palette bodies.
    static std::uint64_t GetSteps();
    void Check(Comm::EditSession* session, Task::Progress& progress);
    bool CheckPalettes(Comm::EditSession* session, PalettePlotRefIndex* index, Task::Progress& progress);
    void Check(Comm::EditSession* session, Comm::ObjectId id, PaletteBody* body, PalettePlotRefIndex* index,
               bool& bodyChanged, bool& indexChanged);
};

// The four checks in order: patch records, cues, scenes, palettes.
class PlotIndexChecker {
public:
    PlotIndexChecker() = default;
    explicit PlotIndexChecker(CueIndexChecker::Pause pause) : m_cues(std::move(pause)) {}

    static std::uint64_t GetSteps();
    void Check(Comm::EditSession* session, Task::Progress& progress);

private:
    PatchRecordChecker m_patchRecords;
    CueIndexChecker m_cues;
    SceneIndexChecker m_scenes;
    PaletteIndexChecker m_palettes;
};

// "PlotIndexChecker" below "Lumadex", every severity on.
Os::Log::Context const& PlotIndexCheckerLogContext();

} // namespace Lumadex
