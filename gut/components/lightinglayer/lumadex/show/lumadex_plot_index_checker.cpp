#include "lightinglayer/lumadex/show/lumadex_plot_index_checker.h"

#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/library/lumadex_patch_record.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_object_ref.h"
#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_body.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_plot_ref_index.h"
#include "lightinglayer/lumadex/programming/lumadex_palette.h"
#include "lightinglayer/lumadex/programming/lumadex_palette_body.h"
#include "lightinglayer/lumadex/programming/lumadex_palette_plot_ref_index.h"
#include "lightinglayer/lumadex/programming/lumadex_plot.h"
#include "lightinglayer/lumadex/programming/lumadex_scene.h"
#include "lightinglayer/lumadex/programming/lumadex_scene_body.h"
#include "lightinglayer/lumadex/programming/lumadex_scene_plot_ref_index.h"
#include "lightinglayer/lumadex/show/lumadex_maintenance_report.h"
#include "system/comm/database/comm_database.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/os/osthread.h"

#include <set>
#include <vector>

namespace Lumadex {

namespace {

constexpr unsigned int patched_fixture_array = 13;

Os::Log::Context const& CheckerLog()
{
    return PlotIndexCheckerLogContext();
}

void CheckerText(Task::Progress& progress, char const* text,
                 Task::Progress::Severity severity = Task::Progress::Information)
{
    progress.AddString(MaintenanceText(text), severity);
}

std::uint64_t IdCount(unsigned int array)
{
    Comm::ArrayRef const objects = Database::Get()->GetArray(array);
    if (!objects)
        return 0;
    std::set<unsigned int> ids;
    objects->GetObjectIds(ids);
    return ids.size();
}

// Present: an object of the class, out of the attic.
template <class T>
bool Present(Comm::ObjectRef<Comm::Object> const& object)
{
    auto const* item = dynamic_cast<T const*>(object.GetObject());
    return item && !item->IsInAttic();
}

bool PlotPresent(Comm::EditSession& session, unsigned int plot)
{
    return Present<Plot>(session.GetObject(Plot::ArrayId, plot, throw_off));
}

// What the three kinds of index checks differ in.
struct CueKind {
    using Head = Cue;
    using Body = CueBody;
    using Index = CuePlotRefIndex;
    static constexpr unsigned int HeadArray = 3, BodyArray = 23;
    static constexpr char const* Prefix = "CueIndexCheck: ";
    static constexpr char const* Word = "cue";
    static constexpr char const* HeadWord = "Cue";
    static constexpr char const* CorrectedFor = " invalid lkels corrected  for cueid=";
    static constexpr char const* NotFound = "Plot index object for cues not found";
    static constexpr char const* First = "Checking Plot Index for cues";
    static constexpr char const* Second = "Checking cues for plot references";
    static constexpr char const* Third = "Updating plot index for cues";
    static constexpr Os::Log::Severity BodyInvalid = Os::Log::Debug;
    static constexpr bool LookRemovalFirst = true;
    static bool Remove(Index& index, unsigned int id) { return index.RemoveCue(id); }
};

struct SceneKind {
    using Head = Scene;
    using Body = SceneBody;
    using Index = ScenePlotRefIndex;
    static constexpr unsigned int HeadArray = 5, BodyArray = 25;
    static constexpr char const* Prefix = "SceneIndexCheck: ";
    static constexpr char const* Word = "scene";
    static constexpr char const* HeadWord = "Scene";
    static constexpr char const* CorrectedFor = " invalid lkels corrected  for scene id=";
    static constexpr char const* NotFound = "Plot index object for scenes not found";
    static constexpr char const* First = "Checking Plot Index for scenes";
    static constexpr char const* Second = "Checking scenes for plot references";
    static constexpr char const* Third = "Updating plot index for scenes";
    static constexpr Os::Log::Severity BodyInvalid = Os::Log::Warning;
    static constexpr bool LookRemovalFirst = false;
    static bool Remove(Index& index, unsigned int id) { return index.RemoveScene(id); }
};

struct PaletteKind {
    using Head = Palette;
    using Body = PaletteBody;
    using Index = PalettePlotRefIndex;
    static constexpr unsigned int HeadArray = 4, BodyArray = 24;
    static constexpr char const* Prefix = "PaletteIndexCheck: ";
    static constexpr char const* Word = "palette";
    static constexpr char const* HeadWord = "Palette";
    static constexpr char const* CorrectedFor = " invalid lkels corrected  for palette id=";
    static constexpr char const* NotFound = "Plot index object for palettes not found";
    static constexpr char const* First = "Checking Plot Index for palettes";
    static constexpr char const* Second = "Checking palettes for plot references";
    static constexpr char const* Third = "Updating plot index for palettes";
    static constexpr Os::Log::Severity BodyInvalid = Os::Log::Warning;
    static constexpr bool LookRemovalFirst = false;
    static bool Remove(Index& index, unsigned int id) { return index.RemovePalette(id); }
};

template <class K>
void RemoveFromIndex(typename K::Index& index, unsigned int id, bool& indexChanged)
{
    if (!K::Remove(index, id))
        return;
    OS_LOG(CheckerLog(), Os::Log::Warning,
           K::Prefix << "Found and removed dangling plot refs from index for " << K::Word << " id=" << id);
    indexChanged = true;
}

template <class K>
void CheckBody(Comm::EditSession& session, unsigned int id, typename K::Body& body, typename K::Index& index,
               bool& bodyChanged, bool& indexChanged)
{
    Look& look = body.look;
    if (unsigned int const corrected = look.CheckLkelMapData()) {
        OS_LOG(CheckerLog(), Os::Log::Warning, K::Prefix << corrected << K::CorrectedFor << id);
        bodyChanged = true;
    }
    PlotIdSet plots;
    look.GetAllPlots(plots);
    if (plots.empty()) {
        RemoveFromIndex<K>(index, id, indexChanged);
        return;
    }
    for (PlotId const plot : plots) {
        unsigned int const plotId = plot.id;
        if (!PlotPresent(session, plotId)) {
            OS_LOG(CheckerLog(), Os::Log::Warning,
                   K::Prefix << "Deleted/invalid plot id=" << plotId << " is referenced by " << K::Word
                             << " id=" << id);
            auto const fromIndex = [&] {
                if (!index.RemovePlot(plot))
                    return;
                OS_LOG(CheckerLog(), Os::Log::Warning,
                       K::Prefix << "Found and removed dangling plot id=" << plotId << " refs from index for "
                                 << K::Word << " id=" << id);
                indexChanged = true;
            };
            auto const fromLook = [&] {
                Look scratch;
                if (!look.RemovePlotRef(plotId, scratch))
                    return;
                OS_LOG(CheckerLog(), Os::Log::Warning,
                       K::Prefix << "Found and removed dangling plot id=" << plotId << " refs from " << K::Word
                                 << " id=" << id);
                bodyChanged = true;
            };
            if (K::LookRemovalFirst) {
                fromLook();
                fromIndex();
            } else {
                fromIndex();
                fromLook();
            }
            continue;
        }
        unsigned int const paired = index.Pair(id, plot);
        if (paired & PAIR_ITEM_SIDE_ADDED) {
            OS_LOG(CheckerLog(), Os::Log::Warning,
                   K::Prefix << "Missing plot id=" << plotId << " reference is inserted for " << K::Word
                             << " id=" << id);
            indexChanged = true;
        }
        if (paired & PAIR_PLOT_SIDE_ADDED) {
            OS_LOG(CheckerLog(), Os::Log::Warning,
                   K::Prefix << "Missing " << K::Word << " id=" << id
                             << " reference is inserted for plot id=" << plotId);
            indexChanged = true;
        }
    }
}

// One body of the walk: its head first, then the body itself, written back
// when its look changed.
template <class K>
void WalkBody(Comm::EditSession& session, unsigned int id, Comm::ObjectRef<Comm::Object> const& found,
              typename K::Index& index, bool& indexChanged)
{
    if (!Present<typename K::Head>(session.GetObject(K::HeadArray, id, throw_off))) {
        OS_LOG(CheckerLog(), Os::Log::Debug, K::Prefix << K::HeadWord << " id=" << id << " is invalid/deleted");
        RemoveFromIndex<K>(index, id, indexChanged);
        return;
    }
    Comm::ObjectRef<typename K::Body> body = As<typename K::Body>(found);
    if (!body) {
        OS_LOG(CheckerLog(), K::BodyInvalid,
               K::Prefix << K::HeadWord << " body with for id=" << id
                         << " invalid or may have been deleted in this session");
        RemoveFromIndex<K>(index, id, indexChanged);
        return;
    }
    body.clone();
    bool bodyChanged = false;
    CheckBody<K>(session, id, *body, index, bodyChanged, indexChanged);
    if (bodyChanged)
        session.UpdateObject(K::BodyArray, id, Comm::ObjectRef<Comm::Object>(body.get()), throw_off);
}

// Scenes and palettes: every body fetched at once.
template <class K>
bool WalkAll(Comm::EditSession& session, typename K::Index& index, Task::Progress& progress)
{
    Comm::ObjectMap bodies;
    session.GetObjects(K::BodyArray, bodies, throw_off);
    bool indexChanged = false;
    for (auto const& [id, found] : bodies) {
        progress.MoveCurrent(1);
        WalkBody<K>(session, id, found, index, indexChanged);
    }
    return indexChanged;
}

template <class K, class Walk>
void CheckKind(Comm::EditSession& session, Task::Progress& progress, Walk walk)
{
    Comm::ObjectRef<typename K::Index> index =
        As<typename K::Index>(session.GetObject(K::HeadArray, K::Index::IndexObject, throw_off));
    if (!index) {
        OS_LOG(CheckerLog(), Os::Log::Error, K::Prefix << "Plot reference index object not found");
        CheckerText(progress, K::NotFound, Task::Progress::Error);
        return;
    }
    index.clone();
    CheckerText(progress, K::First);
    bool const repaired = index->CheckIndex(&session);
    CheckerText(progress, K::Second);
    bool const walked = walk(index.operator->());
    if (!repaired && !walked)
        return;
    session.UpdateObject(K::HeadArray, K::Index::IndexObject, Comm::ObjectRef<Comm::Object>(index.get()), throw_off);
    CheckerText(progress, K::Third);
}

} // namespace

std::uint64_t PatchRecordChecker::GetSteps()
{
    return IdCount(patched_fixture_array);
}

void PatchRecordChecker::Check(Comm::EditSession* session, Task::Progress& progress)
{
    Comm::ObjectMap fixtures;
    if (!session->GetObjects(patched_fixture_array, fixtures, throw_off))
        OS_LOG(CheckerLog(), Os::Log::Error, "PatchRecordCheck: Unable to load fixtures from session");
    if (fixtures.empty()) {
        OS_LOG(CheckerLog(), Os::Log::Warning, "PatchRecordCheck: No fixtures to check");
        return;
    }
    for (auto const& [id, found] : fixtures) {
        progress.MoveCurrent(1);
        Comm::ObjectRef<Fixture> fixture = As<Fixture>(found);
        if (!fixture) {
            OS_LOG(CheckerLog(), Os::Log::Debug, "Invalid/deleted fixture received from session");
            continue;
        }
        // Found on the shared object, so that a fixture with nothing to
        // repair is not copied.
        std::vector<unsigned int> dangling;
        unsigned int position = 0;
        for (PatchRecord const& record : fixture.get()->patchRecords) {
            auto const* source = dynamic_cast<PixelSourceRecord const*>(&record);
            if (source && !PlotPresent(*session, source->m_plotId.id)) {
                OS_LOG(CheckerLog(), Os::Log::Warning,
                       "Found a dangling patch record referring plot id=" << source->m_plotId.id
                                                                          << ", removing patch record");
                dangling.push_back(position);
            }
            ++position;
        }
        if (dangling.empty())
            continue;
        PatchRecords& records = fixture->patchRecords;
        position = 0;
        auto next = dangling.begin();
        for (auto at = records.begin(); at != records.end() && next != dangling.end(); ++position)
            if (position == *next) {
                at = records.erase(at);
                ++next;
            } else {
                ++at;
            }
        session->UpdateObject(patched_fixture_array, id, Comm::ObjectRef<Comm::Object>(fixture.get()), throw_off);
    }
}

CueIndexChecker::CueIndexChecker() : m_pause([](unsigned int ms) { Os::Thread::Sleep(ms); }) {}

std::uint64_t CueIndexChecker::GetSteps()
{
    return IdCount(CueKind::BodyArray);
}

void CueIndexChecker::Check(Comm::EditSession* session, Task::Progress& progress)
{
    CheckKind<CueKind>(*session, progress, [&](CuePlotRefIndex* index) { return CheckCues(session, index, progress); });
}

bool CueIndexChecker::CheckCues(Comm::EditSession* session, CuePlotRefIndex* index, Task::Progress& progress)
{
    m_pause(PauseMs);
    CheckerText(progress, "Loading cue bodies");
    std::set<unsigned int> ids;
    if (!session->GetObjectIds(CueKind::BodyArray, ids, throw_off))
        OS_LOG(CheckerLog(), Os::Log::Error, "Unable to load cue bodies from session");
    CheckerText(progress, "Checking cue bodies");
    if (ids.empty()) {
        OS_LOG(CheckerLog(), Os::Log::Warning, "CueIndexCheck: No cue bodies to check");
        return false;
    }
    bool indexChanged = false;
    for (unsigned int const id : ids) {
        progress.MoveCurrent(1);
        WalkBody<CueKind>(*session, id, session->GetObject(CueKind::BodyArray, id, throw_off), *index, indexChanged);
    }
    return indexChanged;
}

void CueIndexChecker::Check(Comm::EditSession* session, Comm::ObjectId id, CueBody* body, CuePlotRefIndex* index,
                            bool& bodyChanged, bool& indexChanged)
{
    CheckBody<CueKind>(*session, id, *body, *index, bodyChanged, indexChanged);
}

std::uint64_t SceneIndexChecker::GetSteps()
{
    return IdCount(SceneKind::BodyArray);
}

void SceneIndexChecker::Check(Comm::EditSession* session, Task::Progress& progress)
{
    CheckKind<SceneKind>(*session, progress,
                         [&](ScenePlotRefIndex* index) { return CheckScenes(session, index, progress); });
}

bool SceneIndexChecker::CheckScenes(Comm::EditSession* session, ScenePlotRefIndex* index, Task::Progress& progress)
{
    return WalkAll<SceneKind>(*session, *index, progress);
}

void SceneIndexChecker::Check(Comm::EditSession* session, Comm::ObjectId id, SceneBody* body, ScenePlotRefIndex* index,
                              bool& bodyChanged, bool& indexChanged)
{
    CheckBody<SceneKind>(*session, id, *body, *index, bodyChanged, indexChanged);
}

std::uint64_t PaletteIndexChecker::GetSteps()
{
    return IdCount(PaletteKind::BodyArray);
}

void PaletteIndexChecker::Check(Comm::EditSession* session, Task::Progress& progress)
{
    CheckKind<PaletteKind>(*session, progress,
                           [&](PalettePlotRefIndex* index) { return CheckPalettes(session, index, progress); });
}

bool PaletteIndexChecker::CheckPalettes(Comm::EditSession* session, PalettePlotRefIndex* index,
                                        Task::Progress& progress)
{
    return WalkAll<PaletteKind>(*session, *index, progress);
}

void PaletteIndexChecker::Check(Comm::EditSession* session, Comm::ObjectId id, PaletteBody* body,
                                PalettePlotRefIndex* index, bool& bodyChanged, bool& indexChanged)
{
    CheckBody<PaletteKind>(*session, id, *body, *index, bodyChanged, indexChanged);
}

std::uint64_t PlotIndexChecker::GetSteps()
{
    return PatchRecordChecker::GetSteps() + CueIndexChecker::GetSteps() + SceneIndexChecker::GetSteps() +
           PaletteIndexChecker::GetSteps();
}

void PlotIndexChecker::Check(Comm::EditSession* session, Task::Progress& progress)
{
    CheckerText(progress, "Checking patch records");
    m_patchRecords.Check(session, progress);
    CheckerText(progress, "Checking cues");
    m_cues.Check(session, progress);
    CheckerText(progress, "Checking scenes");
    m_scenes.Check(session, progress);
    CheckerText(progress, "Checking palettes");
    m_palettes.Check(session, progress);
}

Os::Log::Context const& PlotIndexCheckerLogContext()
{
    static Os::Log::Context const context("PlotIndexChecker", *LumadexLogContext(), Os::Log::All);
    return context;
}

} // namespace Lumadex
