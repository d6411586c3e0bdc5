// A go of a cue of 20,000 elements (2,500 fixtures of eight parameters) and
// a jump that replays the tracked state of the second of two such cues,
// beside a plain loop that makes the same fade playels from the same look,
// resolved beforehand, onto the same devices.

#include "playback/merrow/device.h"
#include "playback/merrow/playbacklist.h"
#include "playback/merrow/playels/ltpfadeplayel.h"
#include "playback/merrow/tests/EngineFixture.h"
#include "playback/merrow/tests/EngineShow.h"

#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_body.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_plot_ref_index.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_state.h"
#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"
#include "lightinglayer/lumadex/programming/lumadex_res_look.h"
#include "playback/ferrel/playmessage.h"
#include "system/xtti/xtti.h"
#include "testsupport/lumadex/LookElements.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr unsigned Fixtures = 2500;
constexpr unsigned ParamsEach = 8;
constexpr unsigned CuelistNumber = 3;
// The order gives each parameter's index p in the cue elements. Each id here must also be in the
// fixture type that GoRig declares.
constexpr unsigned Functions[ParamsEach] = {1, 172, 2, 3, 9, 10, 11, 12};

// Cue 1 sets every parameter of every fixture, fading in 3 s; cue 2 the
// same to other values.
class GoRig {
public:
    // The order matters: types, fixtures and stored objects go in before the show opens, the
    // static arrays are set from the show after that, and the devices and playbacks come last.
    GoRig() : show({1, Lumadex::CUELIST_ID_SPACE, Lumadex::CUE_ID_SPACE, Lumadex::CueBody::ArrayId})
    {
        if (!xtti::is_initialised())
            xtti::initialise();
        using merrowtest::DegreesUnit;
        using merrowtest::PercentUnit;
        using merrowtest::WholeFeature;
        // Declares the same eight functions as the table above. The reference loop searches a
        // device's parameters for a function with no end check, so one missing here would send it
        // past the last parameter.
        show.AddType(60, {{1, {WholeFeature(PercentUnit)}},
                          {172, {WholeFeature(PercentUnit)}},
                          {2, {WholeFeature(DegreesUnit)}},
                          {3, {WholeFeature(DegreesUnit)}},
                          {9, {WholeFeature(PercentUnit)}},
                          {10, {WholeFeature(PercentUnit)}},
                          {11, {WholeFeature(PercentUnit)}},
                          {12, {WholeFeature(PercentUnit)}}});
        for (unsigned f = 1; f <= Fixtures; ++f)
            show.AddFixture(f, 60);
        testsupport::CurrentShow& s = show.Show();
        s.Store(Lumadex::CUE_ID_SPACE, Lumadex::CuePlotRefIndex::IndexObject, new Lumadex::CuePlotRefIndex);
        auto* list = new Lumadex::Cuelist;
        list->kindUsageI = 1;
        list->options.flags = 0;
        for (unsigned id = 1; id <= 2; ++id) {
            auto* cue = new Lumadex::Cue;
            cue->number = decimal(static_cast<std::uint16_t>(id), 0);
            cue->cuelistId = CuelistNumber;
            cue->timing.totalTimeIn = Lumadex::Time(3000);
            cue->timing.totalTimeOut = Lumadex::Time(3000);
            s.Store(Lumadex::CUE_ID_SPACE, id, cue);
            std::vector<Lumadex::Lkel> elements;
            elements.reserve(Fixtures * ParamsEach);
            // For fixture 1 and parameter 0 the value is 0x3007 in cue 1 and 0x6007 in cue 2. The
            // largest, 42167, is below 0xFFFF, so the mask cuts nothing and the two cues differ by
            // 0x3000 on each parameter.
            for (unsigned f = 1; f <= Fixtures; ++f)
                for (unsigned p = 0; p < ParamsEach; ++p)
                    elements.push_back(testsupport::TimedElement(
                        testsupport::ValueElement(f, Functions[p], 0, (id * 0x3000 + f * 7 + p * 13) & 0xFFFF), 3000));
            auto* body = new Lumadex::CueBody;
            testsupport::BuildPack(body->look.progPack, elements);
            s.Store(Lumadex::CueBody::ArrayId, id, body);
            list->cues.m_list.push_back(Lumadex::ShowItemId(Lumadex::CUE_ID_SPACE, id));
        }
        s.Store(Lumadex::CUELIST_ID_SPACE, CuelistNumber, list);
        show.Open();
        // These pointers are static, so they serve the whole process; the reference benchmark
        // reads cue 1's body through one of them and needs the rig made first.
        Lumadex::Cue::parray = s.Array(Lumadex::CUE_ID_SPACE);
        Lumadex::CueBody::parray = s.Array(Lumadex::CueBody::ArrayId);
        Lumadex::Cuelist::parray = s.Array(Lumadex::CUELIST_ID_SPACE);
        Lumadex::CueState::Initialise();
        for (unsigned f = 1; f <= Fixtures; ++f) {
            // The device leaves its unique pointer here, and the destructor deletes it. Both maps
            // hold the same pointer, so it must be deleted through one of them only.
            PlayDevice* const device = show.Device(f).release();
            device->m_deviceFlags = PlayDevice::Configured;
            boss.boss.m_devices[PlayDeviceKey{PlayDeviceKey::Ordinary, f}] = device;
            boss.boss.m_schedule[PlayDeviceKey{PlayDeviceKey::Ordinary, f}] = device;
        }
        boss.boss.m_now = 50000;
        // list_ is a plain pointer for calling the cuelist's own methods; the counted reference in
        // playback is what keeps the object alive.
        list_ = new PlayBackList(merrowtest::Replicated(Lumadex::PlayBackType_List, 7, 2, CuelistNumber));
        playback = list_;
        // The reference's playels and timers go to a playback of their own, apart from those of
        // the cuelist.
        plain = new PlayBack(merrowtest::Replicated(Lumadex::PlayBackType_List, 8, 2, 4));
    }
    ~GoRig()
    {
        // Deleting through m_devices leaves dangling pointers in m_schedule too, so both maps are
        // cleared before the boss goes.
        for (auto& [key, device] : boss.boss.m_devices)
            delete device;
        boss.boss.m_devices.clear();
        boss.boss.m_schedule.clear();
        Lumadex::CueState::Cleanup();
    }
    GoRig(GoRig const&) = delete;
    GoRig& operator=(GoRig const&) = delete;

    // Takes its time from the boss's clock and a sequence number one higher than the last. The
    // count belongs to the rig, so it goes on rising from one benchmark to the next.
    GoCue_PlayMessage Message(std::uint32_t command, unsigned cue, unsigned prev)
    {
        GoCue_PlayMessage go(list_->m_guid);
        go.command = command;
        go.xtime = boss.boss.m_now;
        go.sequence_number = ++sequence;
        go.prevCueId = prev;
        go.cueId = cue;
        go.flags = 0x20;
        return go;
    }
    // One frame with every device, so that the playels made start.
    void Frame()
    {
        // A step of 23 ms is under a hundredth of the 3 s fade, so the next go meets fades that
        // have barely begun. Both playbacks' timers move to the new time before the devices are
        // refreshed.
        boss.boss.m_now = boss.boss.m_now + 23;
        list_->RefreshTimers(boss.boss.m_now);
        plain->RefreshTimers(boss.boss.m_now);
        PlayDevice::RefreshLoop1(boss.boss.m_schedule.begin(), boss.boss.m_schedule.end());
    }

    // Members are destroyed in reverse order, so the playbacks let go of their references while
    // the boss, the show and the clocks still exist.
    merrowtest::EngineClocks clocks;
    merrowtest::EngineShow show;
    merrowtest::ScopedBoss boss;
    qor::counted_ref<PlayBack> playback;
    qor::counted_ref<PlayBack> plain;
    PlayBackList* list_ = nullptr;
    std::uint32_t sequence = 0;
};

// Kept to the process's end: destroyed at exit, after statics of the
// engine that its show stops went before it, the program would abort.
GoRig& TheGoRig()
{
    // Made at the first call, before the timed loop, and shared by the three benchmarks, so each
    // starts with the playels and clock the one before left.
    static GoRig* const rig = new GoRig;
    return *rig;
}

void CuelistGoGut(benchmark::State& state)
{
    GoRig& rig = TheGoRig();
    unsigned cue = 1;
    for (auto _ : state) {
        // The message is built inside the timing, but that is small beside 20,000 elements. The
        // previous cue is read from the list, so it is right even when an earlier run left the
        // list on another cue.
        GoCue_PlayMessage const go = rig.Message(2, cue, rig.list_->m_cueId);
        benchmark::DoNotOptimize(rig.list_->GoCom(go));
        state.PauseTiming();
        // Alternates 1 and 2, as 3 - 1 is 2 and 3 - 2 is 1, so successive goes give every
        // parameter a new value.
        cue = 3 - cue;
        rig.Frame();
        state.ResumeTiming();
    }
    state.counters["elements"] = Fixtures * ParamsEach;
}
BENCHMARK(CuelistGoGut)->Name("CuelistGo/gut")->Unit(benchmark::kMillisecond);

void CuelistJumpGut(benchmark::State& state)
{
    GoRig& rig = TheGoRig();
    for (auto _ : state) {
        // Each jump names cue 2, whatever cue the list stands on, so the iterations ask for the
        // same state.
        GoCue_PlayMessage const jump = rig.Message(3, 2, rig.list_->m_cueId);
        benchmark::DoNotOptimize(rig.list_->JumpGoCom(jump));
        state.PauseTiming();
        rig.Frame();
        state.ResumeTiming();
    }
    // Cue 2 sets every parameter cue 1 sets: its tracked state is its own
    // 20,000 elements.
    state.counters["elements"] = Fixtures * ParamsEach;
}
BENCHMARK(CuelistJumpGut)->Name("CuelistJump/gut")->Unit(benchmark::kMillisecond);

// The reference: the cue's look resolved once, outside the timing, then for
// each element its device from a table and its fade playel made and added,
// nothing else.
void CuelistGoReference(benchmark::State& state)
{
    GoRig& rig = TheGoRig();
    Comm::ConstObjectRef<Lumadex::CueBody> const body(Lumadex::CueBody::parray->GetObject(1, throw_off));
    // Indexed by fixture number, which runs from 1 to 2,500; the extra slot 0 stays null and is
    // not used.
    std::vector<PlayDevice*> devices(Fixtures + 1, nullptr);
    for (auto& [key, device] : rig.boss.boss.m_devices)
        devices[key.fixture] = device;
    Lumadex::ResLook look;
    look.ResolveAll(body->look.progPack, true, {}, Lumadex::MaskingMode(2), {});
    for (auto _ : state) {
        // One timer of 3000, the cue's own fade time, serves all the playels of a pass, and each
        // pass makes a new one at the current time.
        PartTimerKey const in(rig.plain->NewPartTimer(rig.boss.boss.m_now, 1, FADE_IN, 3000));
        for (Lumadex::Lkel const& element : look.pack) {
            PlayDevice& device = *devices[element.Header().GetFgtId()];
            unsigned const function = element.Header().GetFuncId();
            unsigned index = 0;
            // Stops at the parameter with the element's function, after seven steps at most, since
            // the fixture type has all eight functions.
            while (device.m_params[index].Config().m_funcId != function)
                ++index;
            auto* const fade = new LtpFadePlayel;
            fade->Init(device, index, static_cast<unsigned short>(function), in.get(), element, false, 0, 1, false,
                       false);
            // The playel is handed over by reference and nothing here deletes it.
            device.AddPlayel(*fade, *rig.plain);
        }
        // The frame is left out of the timing, as in the other two benchmarks, so just the making
        // and adding of playels is compared.
        state.PauseTiming();
        rig.Frame();
        state.ResumeTiming();
    }
    state.counters["elements"] = Fixtures * ParamsEach;
}
BENCHMARK(CuelistGoReference)->Name("CuelistGo/reference")->Unit(benchmark::kMillisecond);

} // namespace
