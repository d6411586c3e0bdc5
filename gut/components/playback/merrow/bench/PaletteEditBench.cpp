// A palette used by the 200 cues of 50 running cuelists is edited: the time
// from the edit's commit to the updated output (the engine's palette event,
// every playback's update in place, one frame), beside the same 50 cuelists
// playing the same tracked looks cold (a jump of each from nothing, one
// frame) in the same run.

#include "playback/merrow/boss.h"
#include "playback/merrow/device.h"
#include "playback/merrow/playbacklist.h"
#include "playback/merrow/tests/EngineFixture.h"
#include "playback/merrow/tests/EngineShow.h"

#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_body.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_plot_ref_index.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_state.h"
#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"
#include "lightinglayer/lumadex/programming/lumadex_palette.h"
#include "lightinglayer/lumadex/programming/lumadex_palette_body.h"
#include "lightinglayer/lumadex/programming/lumadex_res_body.h"
#include "playback/ferrel/playmessage.h"
#include "system/xtti/xtti.h"
#include "testsupport/lumadex/LookElements.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr unsigned Lists = 50;
constexpr unsigned CuesEach = 4;
constexpr unsigned FixturesEach = 10;
// 50 lists of 10 fixtures give 500 fixtures, and 50 lists of 4 cues give cue ids 1 to 200.
constexpr unsigned Fixtures = Lists * FixturesEach;
constexpr unsigned PaletteId = 1;
// These serve as function ids in the fixture type, and their order there fixes the parameter index
// that PanOf reads.
constexpr unsigned Dimmer = 1, Pan = 2, Tilt = 3;

// The element carries no value of its own: the palette id sits in the second of the three palette
// places and the other two hold NoPalette.
Lumadex::Lkel PanOfPalette(unsigned fixture)
{
    using Basic = Lumadex::LkelBasicData;
    return testsupport::WithPalettes(testsupport::SettingElement(Basic::EMBEDDING_REF, fixture, Pan), Basic::NoPalette,
                                     PaletteId, Basic::NoPalette);
}

// Cuelist n plays fixtures 10(n - 1) + 1 to 10n; each of its four cues sets
// their intensity and tilt and takes their pan from the palette.
class PaletteRig {
public:
    // The steps depend on each other: the show is filled before it is opened, the class arrays are
    // pointed at it after that, and devices must be in the engine before the first Go builds a
    // look on them.
    PaletteRig()
        : show({1, Lumadex::CUELIST_ID_SPACE, Lumadex::CUE_ID_SPACE, Lumadex::CueBody::ArrayId,
                Lumadex::Palette::ArrayId, Lumadex::PaletteBody::ArrayId})
    {
        if (!xtti::is_initialised())
            xtti::initialise();
        using merrowtest::DegreesUnit;
        using merrowtest::PercentUnit;
        using merrowtest::WholeFeature;
        show.AddType(60, {{Dimmer, {WholeFeature(PercentUnit)}},
                          {Pan, {WholeFeature(DegreesUnit)}},
                          {Tilt, {WholeFeature(DegreesUnit)}}});
        for (unsigned f = 1; f <= Fixtures; ++f)
            show.AddFixture(f, 60);
        testsupport::CurrentShow& s = show.Show();
        s.Store(Lumadex::CUE_ID_SPACE, Lumadex::CuePlotRefIndex::IndexObject, new Lumadex::CuePlotRefIndex);
        s.Store(Lumadex::Palette::ArrayId, PaletteId, new Lumadex::Palette);
        // The starting pan differs from both values that PaletteEditGut commits, 0x2000 and
        // 0x3000.
        s.Store(Lumadex::PaletteBody::ArrayId, PaletteId, PaletteOf(0x1000));
        for (unsigned n = 1; n <= Lists; ++n) {
            auto* list = new Lumadex::Cuelist;
            list->kindUsageI = 1;
            for (unsigned k = 1; k <= CuesEach; ++k) {
                // Cue ids run on across the lists: cue 2 of list 3 is (3 - 1) * 4 + 2 = 10. The
                // calls to Message use the same formula, so the two must change together.
                unsigned const id = (n - 1) * CuesEach + k;
                auto* cue = new Lumadex::Cue;
                cue->number = decimal(static_cast<std::uint16_t>(k), 0);
                cue->cuelistId = n;
                s.Store(Lumadex::CUE_ID_SPACE, id, cue);
                std::vector<Lumadex::Lkel> elements;
                for (unsigned f = (n - 1) * FixturesEach + 1; f <= n * FixturesEach; ++f) {
                    // The subtraction keeps the fourth cue within 16 bits: 0x4000 * 4 - 1 =
                    // 0xFFFF. The first cue gives 0x3FFF.
                    elements.push_back(testsupport::ValueElement(f, Dimmer, 0, 0x4000 * k - 1));
                    elements.push_back(PanOfPalette(f));
                    elements.push_back(testsupport::ValueElement(f, Tilt, 0, 0x1000 * k));
                }
                auto* body = new Lumadex::CueBody;
                testsupport::BuildPack(body->look.progPack, elements);
                s.Store(Lumadex::CueBody::ArrayId, id, body);
                list->cues.m_list.push_back(Lumadex::ShowItemId(Lumadex::CUE_ID_SPACE, id));
            }
            s.Store(Lumadex::CUELIST_ID_SPACE, n, list);
        }
        show.Open();
        // The engine finds show objects through these static pointers. With Palette's left null,
        // for example, CheckPaletteChanged would find no palette and so none of its users.
        Lumadex::Cue::parray = s.Array(Lumadex::CUE_ID_SPACE);
        Lumadex::CueBody::parray = s.Array(Lumadex::CueBody::ArrayId);
        Lumadex::Cuelist::parray = s.Array(Lumadex::CUELIST_ID_SPACE);
        Lumadex::Palette::parray = s.Array(Lumadex::Palette::ArrayId);
        Lumadex::PaletteBody::parray = s.Array(Lumadex::PaletteBody::ArrayId);
        Lumadex::CueState::Initialise();
        for (unsigned f = 1; f <= Fixtures; ++f) {
            // Ownership passes to the raw pointer in m_devices, which the destructor deletes. The
            // schedule holds the same pointer for Frame to walk.
            PlayDevice* const device = show.Device(f).release();
            device->m_deviceFlags = PlayDevice::Configured;
            boss.boss.m_devices[PlayDeviceKey{PlayDeviceKey::Ordinary, f}] = device;
            boss.boss.m_schedule[PlayDeviceKey{PlayDeviceKey::Ordinary, f}] = device;
        }
        // Set before the first message, because Message stamps each one with the engine's current
        // time.
        boss.boss.m_now = 50000;
        for (unsigned n = 1; n <= Lists; ++n) {
            auto* list = new PlayBackList(merrowtest::Replicated(Lumadex::PlayBackType_List, 100 + n, 2, n));
            boss.boss.m_playbacks[list->m_guid] = list;
            lists.push_back(list);
            // Every list plays through all of its cues, so it ends on its fourth with what the
            // earlier ones left tracked.
            for (unsigned k = 1; k <= CuesEach; ++k)
                list->GoCom(Message(*list, 2, (n - 1) * CuesEach + k));
        }
        Frame();
    }
    ~PaletteRig()
    {
        boss.boss.m_playbacks.clear();
        // Devices are deleted through this map alone, since the schedule holds the same pointers
        // and a second delete would free them twice.
        for (auto& [key, device] : boss.boss.m_devices)
            delete device;
        // Left in the map, the freed devices would be deleted again by DestroyDevices when the
        // engine itself is torn down.
        boss.boss.m_devices.clear();
        boss.boss.m_schedule.clear();
        Lumadex::CueState::Cleanup();
        Lumadex::ResPaletteBodyArray::Cleanup();
    }
    PaletteRig(PaletteRig const&) = delete;
    PaletteRig& operator=(PaletteRig const&) = delete;

    // Builds a body with one pan value for all 500 fixtures. The caller gets a plain pointer and
    // hands it on to the show.
    static Lumadex::PaletteBody* PaletteOf(unsigned pan)
    {
        std::vector<Lumadex::Lkel> elements;
        for (unsigned f = 1; f <= Fixtures; ++f)
            elements.push_back(testsupport::ValueElement(f, Pan, 0, pan));
        auto* body = new Lumadex::PaletteBody;
        testsupport::BuildPack(body->look.progPack, elements);
        return body;
    }

    // The previous cue is read from the list when the message is built, so build it just before it
    // is given to the list. The sequence number is shared by all lists and by the releases in
    // PaletteEditCold, and starts at 1.
    GoCue_PlayMessage Message(PlayBackList& list, std::uint32_t command, unsigned cue)
    {
        GoCue_PlayMessage go(list.m_guid);
        go.command = command;
        go.xtime = boss.boss.m_now;
        go.sequence_number = ++sequence;
        go.prevCueId = list.m_cueId;
        go.cueId = cue;
        go.flags = 0x22;
        return go;
    }
    // The edit's commit: the palette body replaced in the show.
    void Commit(unsigned pan)
    {
        Comm::ArrayRef const bodies = show.Show().Array(Lumadex::PaletteBody::ArrayId);
        Comm::ConstObjectRef<Lumadex::PaletteBody> const current(bodies->GetObject(PaletteId, throw_off));
        Lumadex::PaletteBody* const changed = PaletteOf(pan);
        // A freshly built body knows nothing of the stored one, so its sequence and version are
        // copied over before it takes that one's place.
        changed->SetSequence(current->GetSequence());
        changed->SetVersion(current->GetVersion());
        bodies->UpdateObject(PaletteId, Comm::ObjectRef<Comm::Object>(changed), throw_off);
    }
    // The timers their playels let go are freed, as the active-fades
    // collation, which the engine does not have yet, is to do each frame.
    void Collate()
    {
        // A timer with a use count above zero is still held and stays. Erasing yields the next
        // iterator, so the loop advances by itself only past the timers it keeps.
        for (PlayBackList* list : lists)
            for (auto timer = list->m_timers.begin(); timer != list->m_timers.end();)
                timer = timer->m_useCount == 0 ? list->m_timers.erase(timer) : std::next(timer);
    }
    void Frame()
    {
        // Time moves first, then the timers, then the devices that merge from them, in the order
        // Boss::Refresh uses. Output and feedback are left out, so they do not enter the measured
        // time.
        boss.boss.m_now = boss.boss.m_now + 23;
        PlayBack::RefreshAllTimers(boss.boss.m_now, boss.boss.m_playbacks.Walk());
        PlayDevice::RefreshLoop1(boss.boss.m_schedule.begin(), boss.boss.m_schedule.end());
    }
    std::uint32_t PanOf(unsigned fixture)
    {
        // Index 1 is pan, the second parameter of type 60. The fixture must be one of 1 to 500, as
        // the entry found is dereferenced unchecked.
        return boss.boss.m_devices[PlayDeviceKey{PlayDeviceKey::Ordinary, fixture}]->m_params[1].m_totalVal;
    }

    // Members are destroyed from the last to the first, so the engine goes before the show and the
    // clocks it works with. Keep this order.
    merrowtest::EngineClocks clocks;
    merrowtest::EngineShow show;
    merrowtest::ScopedBoss boss;
    std::vector<PlayBackList*> lists;
    std::uint32_t sequence = 0;
};

// Kept to the process's end: destroyed at exit, after statics of the
// engine that its show stops went before it, the program would abort.
PaletteRig& ThePaletteRig()
{
    static PaletteRig* const rig = new PaletteRig;
    return *rig;
}

// Both benchmarks share the one rig, so each begins from the state the other left.
void PaletteEditGut(benchmark::State& state)
{
    PaletteRig& rig = ThePaletteRig();
    unsigned pan = 0x2000;
    for (auto _ : state) {
        state.PauseTiming();
        // Within a run, successive commits differ, so a pan left from the previous pass cannot
        // satisfy the check below.
        pan = pan == 0x2000 ? 0x3000 : 0x2000;
        rig.Collate();
        // The body is replaced with the clock stopped; timing starts at the event that tells the
        // engine of it.
        rig.Commit(pan);
        state.ResumeTiming();
        // ProcessEvents resolves the palette and its users, then has every playback update in
        // place; the frame that follows merges the result into the devices.
        rig.boss.boss.PostEvent(PlaybackEvent{PlaybackEvent::ShowData, Boss::PaletteBodyArray, PaletteId, {}});
        rig.boss.boss.ProcessEvents();
        rig.Frame();
        state.PauseTiming();
        // Fixtures 1 and 500 belong to the first and the last list. The match must be exact after
        // a single frame, so an update that faded would fail here.
        if (rig.PanOf(1) != pan || rig.PanOf(Fixtures) != pan) {
            state.SkipWithError("the edited palette did not reach the output");
            break;
        }
        // The clock must run again here, since the next pass begins by pausing it.
        state.ResumeTiming();
    }
    state.counters["cues"] = Lists * CuesEach;
}
BENCHMARK(PaletteEditGut)->Name("PaletteEdit/gut")->Unit(benchmark::kMillisecond);

// The reference: each cuelist, released beforehand, jumps to its last
// cue's tracked state from nothing, and one frame shows it.
void PaletteEditCold(benchmark::State& state)
{
    // The timed part has the same 50 lists reach their output with one frame, as in
    // PaletteEditGut, but through a jump instead of an update.
    PaletteRig& rig = ThePaletteRig();
    for (auto _ : state) {
        state.PauseTiming();
        for (PlayBackList* list : rig.lists) {
            Timed_PlayMessage release(list->m_guid);
            release.command = 7;
            release.xtime = rig.boss.boss.m_now;
            release.sequence_number = ++rig.sequence;
            list->ReleaseCom(release);
        }
        // Frames run after the release and before the collation, because Collate frees just those
        // timers whose use count has come down to zero.
        rig.Frame();
        rig.Frame();
        rig.Collate();
        state.ResumeTiming();
        unsigned n = 0;
        // Lists were added in order of their number, so the count gives each its last cue: 4 for
        // the first list, 8 for the second, 200 for the fiftieth.
        for (PlayBackList* list : rig.lists)
            list->JumpGoCom(rig.Message(*list, 3, ++n * CuesEach));
        rig.Frame();
    }
    state.counters["cues"] = Lists * CuesEach;
}
BENCHMARK(PaletteEditCold)->Name("PaletteEdit/cold")->Unit(benchmark::kMillisecond);

} // namespace
