// A running show of 1,000 universes at 44 Hz: 64,000 fixtures of eight
// parameters, eight channels each, 64 to a universe of this node, built by
// the engine from the show (BuildSchedule), every universe going out as
// sACN on the benchmark's own loopback, and one look fading all of them in
// over a minute. Each frame is the host's: the coordinator's refresh (part
// timers, devices, patch, outputs and their Transmit) and the idle time's
// work (events, highlights, commands), without its sleep. One steady frame
// also counts the mutexes it takes, and names each mutex's first takers.
// Beside it a hand-written loop over the same targets in plain arrays: the
// fade, the merge with the parameters' defaults, the patch into 8-bit
// universes laid out as the packets' slots, and one sendmmsg of those
// packets on the same loopback.

#include "playback/merrow/boss.h"
#include "playback/merrow/device.h"
#include "playback/merrow/dmx/DmxOutputAcn.h"
#include "playback/merrow/dmx/bench/BenchLoopback.h"
#include "playback/merrow/dmx/dmx_protocol.h"
#include "playback/merrow/dmx/dmx_virtual_engine.h"
#include "playback/merrow/parttimer.h"
#include "playback/merrow/playback.h"
#include "playback/merrow/tests/EngineFixture.h"
#include "playback/merrow/tests/EngineShow.h"

#include "lightinglayer/lumadex/library/lumadex_drivers.h"
#include "lightinglayer/lumadex/library/lumadex_patch_record.h"
#include "lightinglayer/lumadex/network/lumadex_device_id_views.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_show_nodes.h"
#include "lightinglayer/lumadex/programming/lumadex_res_look.h"
#include "system/xtti/xtti.h"
#include "testsupport/lumadex/LookElements.h"
#include "testsupport/system/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

GUT_TESTSUPPORT_COUNTING_NEW

namespace {

// The mutexes a frame's thread takes: every lock of the project's wrappers (and of
// std::mutex) ends in pthread_mutex_lock, which this program takes over
// while a census runs, keeping each mutex once with the calls that took it
// first. Fixed tables: the census allocates nothing.
class LockCensus {
public:
    static constexpr std::size_t Slots = 64;
    static constexpr int Depth = 8;
    struct Mutex {
        void const* mutex = nullptr;
        std::size_t takes = 0;
        std::array<void*, Depth> callers{};
        int depth = 0;
    };

    LockCensus()
    {
        // backtrace loads its unwinder on first use: not inside a census.
        std::array<void*, Depth> warm{};
        backtrace(warm.data(), Depth);
        s_running = this;
    }
    ~LockCensus() { s_running = nullptr; }
    LockCensus(LockCensus const&) = delete;
    LockCensus& operator=(LockCensus const&) = delete;

    static void Taken(void const* mutex)
    {
        LockCensus* const census = s_running;
        if (!census || census->m_inside)
            return;
        census->m_inside = true;
        census->Count(mutex);
        census->m_inside = false;
    }

    std::size_t Takes() const
    {
        std::size_t n = 0;
        for (std::size_t i = 0; i < m_used; ++i)
            n += m_mutexes[i].takes;
        return n;
    }
    std::size_t Distinct() const { return m_used; }
    bool Overflowed() const { return m_overflow; }

    // One line a mutex: how often, and the calls that took it first.
    void Print(std::FILE* to) const
    {
        for (std::size_t i = 0; i < m_used; ++i) {
            Mutex const& m = m_mutexes[i];
            std::fprintf(to, "mutex %p taken %zu times, first by:", m.mutex, m.takes);
            for (int d = 2; d < m.depth; ++d) {
                Dl_info info{};
                if (!dladdr(m.callers[std::size_t(d)], &info) || !info.dli_sname)
                    continue;
                int status = 0;
                char* const name = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
                std::fprintf(to, "\n    %s", status == 0 ? name : info.dli_sname);
                std::free(name);
            }
            std::fprintf(to, "\n");
        }
    }

private:
    void Count(void const* mutex)
    {
        for (std::size_t i = 0; i < m_used; ++i)
            if (m_mutexes[i].mutex == mutex) {
                ++m_mutexes[i].takes;
                return;
            }
        if (m_used == Slots) {
            m_overflow = true;
            return;
        }
        Mutex& m = m_mutexes[m_used++];
        m.mutex = mutex;
        m.takes = 1;
        m.depth = backtrace(m.callers.data(), Depth);
    }

    // The frame's thread alone: the adapter monitor locks on its own.
    static inline thread_local LockCensus* s_running = nullptr;
    std::array<Mutex, Slots> m_mutexes{};
    std::size_t m_used = 0;
    bool m_overflow = false;
    bool m_inside = false;
};

using MutexLock = int (*)(pthread_mutex_t*);

} // namespace

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    // Found at the first call: libraries lock before this file's statics
    // are made.
    static std::atomic<MutexLock> s_lock{nullptr};
    MutexLock lock = s_lock.load(std::memory_order_acquire);
    if (!lock) {
        lock = reinterpret_cast<MutexLock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
        s_lock.store(lock, std::memory_order_release);
    }
    LockCensus::Taken(mutex);
    return lock(mutex);
}

namespace {

using dmxbench::rig;

constexpr unsigned Universes = 1000;
constexpr unsigned ParamsEach = 8;
constexpr unsigned PerUniverse = 512 / ParamsEach;
constexpr unsigned Fixtures = Universes * PerUniverse;
constexpr unsigned Type = 80;
constexpr std::uint32_t Node = 4;
constexpr std::uint32_t FadeMs = 60000;
constexpr std::uint32_t Start = 50000;
// 44 Hz on the millisecond clock: 22 and 23 ms in turn.
constexpr int Frames = 880;
constexpr double BudgetMs = 1000.0 / 44;
// HTP intensities first, then LTP parameters.
constexpr unsigned Funcs[ParamsEach] = {1, 172, 173, 174, 2, 3, 9, 10};
constexpr unsigned Intensities = 4;

std::uint16_t Target(unsigned fixture, unsigned param)
{
    return static_cast<std::uint16_t>(0x4000 + ((fixture * 7 + param * 13) & 0x7FFF));
}

Lumadex::DmxDriver Driver(unsigned outVal)
{
    Lumadex::DmxGenerator generator;
    generator.dmxRange = 255;
    Lumadex::DmxDriver driver;
    driver.dmxDriverType = pb::Dmx::Protocol::SingleDriver;
    driver.dmxDriverOutputs.push_back(Lumadex::DmxDriverOutput{outVal});
    driver.dmxGenerators.push_back(generator);
    return driver;
}

// The frame times' percentile, in ms.
double Percentile(std::vector<double> times, double fraction)
{
    std::sort(times.begin(), times.end());
    return times[std::min(times.size() - 1, static_cast<std::size_t>(fraction * double(times.size())))];
}

void Report(benchmark::State& state, std::vector<double> const& times)
{
    state.counters["p50_ms"] = Percentile(times, 0.5);
    state.counters["p99_ms"] = Percentile(times, 0.99);
    state.counters["max_ms"] = *std::max_element(times.begin(), times.end());
    state.counters["budget_ms"] = BudgetMs;
}

double Ms(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// The show, this node's engines and devices, and the look playing.
class Show {
public:
    Show()
    {
        if (!xtti::is_initialised())
            xtti::initialise();
        std::vector<merrowtest::ParamSpec> params;
        for (unsigned p = 0; p < ParamsEach; ++p)
            params.push_back({Funcs[p], {merrowtest::WholeFeature(merrowtest::PercentUnit)}, {}, true, p});
        Lumadex::DmxDrivers& drivers = show.AddType(Type, params).drivers.dmxDrivers;
        for (unsigned p = 0; p < ParamsEach; ++p) {
            Lumadex::DmxOutRec rec;
            rec.dmxChannelOffsets.push_back(p);
            drivers.dmxOutRecs.push_back(rec);
            drivers.dmxDriverVec.push_back(Driver(p));
        }
        for (unsigned f = 0; f < Fixtures; ++f)
            show.AddFixture(f + 1, Type)
                .patchRecords.push_back(
                    new Lumadex::DMXRecord(Node, 1 + f / PerUniverse, (f % PerUniverse) * ParamsEach));
        testsupport::CurrentShow& current = show.Show();
        current.Register(Lumadex::LogicalNodeArray::GetSchema());
        auto* box = new Lumadex::OutputBox5200(2);
        for (unsigned u = 1; u <= Universes; ++u)
            box->GetDeviceIdMap().Map(
                VirtualDevice::Id(VirtualDevice::DMX, std::uint16_t(u)),
                PhysicalDevice::DmxAcnId(Acn::Address(rig, Acn::UniverseAddress(std::uint16_t(u)))));
        current.Store(Lumadex::LogicalNodeArray::ArrayId, Node, box);
        show.Open();

        boss.Sync(Node);
        boss.BuildSchedule();
        playback = new PlayBack(merrowtest::Replicated(Lumadex::PlayBackType_List, 1));
        boss.m_playbacks[playback->m_guid] = playback;
        PartTimer* const in = playback->NewPartTimer(Start, 5, FADE_IN, FadeMs);
        std::vector<Lumadex::Lkel> elements;
        elements.reserve(std::size_t{Fixtures} * ParamsEach);
        for (unsigned f = 0; f < Fixtures; ++f)
            for (unsigned p = 0; p < ParamsEach; ++p)
                elements.push_back(
                    testsupport::TimedElement(testsupport::ValueElement(f + 1, Funcs[p], 0, Target(f, p)), FadeMs));
        Lumadex::Pack<Lumadex::Lkel> pack;
        testsupport::BuildPack(pack, elements);
        Lumadex::ResLook look;
        playback->ResolveWithMasking(look, pack);
        playback->GoLook(look, Start, in, in, in, 5, false, 0, false, false);
    }
    ~Show()
    {
        // The devices' playels hold the look's timers, which live in its
        // playback: DeInitialize drops the devices before the playbacks.
        boss.DeInitialize();
        boss.GetEngines().ShutdownEngines();
    }
    Show(Show const&) = delete;
    Show& operator=(Show const&) = delete;

    // The host's frame at the show's time (the pixel and video managers,
    // which the host also refreshes, hold nothing here).
    void Frame(std::uint32_t now)
    {
        clocks.network.Set(now);
        Os::TimeMs const deadline = static_cast<std::uint32_t>(clocks.local.Now()) + 23;
        Boss::EnterFrame();
        boss.Refresh(now, deadline);
        boss.ProcessEvents();
        boss.ProcessHighlights();
        boss.ProcessCommands();
    }

    // The level a universe sends on a channel.
    std::uint8_t Level(unsigned universe, unsigned channel)
    {
        std::uint8_t level = 0;
        boss.GetEngines().WithEngine(
            Node, VirtualDevice::Id(VirtualDevice::DMX, std::uint16_t(universe)), [&](pb::VirtualEngine& engine) {
                level = dynamic_cast<pb::Dmx::VirtualEngine&>(engine).GetBuffer().OutputLevel(channel);
            });
        return level;
    }
    bool AllTransmitting()
    {
        bool all = true;
        for (unsigned u = 1; u <= Universes; ++u)
            boss.GetEngines().WithEngine(Node, VirtualDevice::Id(VirtualDevice::DMX, std::uint16_t(u)),
                                         [&](pb::VirtualEngine& engine) { all = all && engine.IsTransmitting(); });
        return all;
    }

    merrowtest::EngineClocks clocks{1000, Start};
    merrowtest::EngineShow show;
    merrowtest::ScopedBoss scoped;
    Boss& boss = scoped.boss;
    PlayBack* playback = nullptr;
};

void RunningShowOurs(benchmark::State& state)
{
    if (!dmxbench::OnLoopback([&] {
            Show show;
            if (show.boss.m_schedule.size() != Fixtures || pb::Dmx::OutputAcn::M_instanceCount.load() != Universes) {
                state.SkipWithError("the show did not build");
                return;
            }
            // The first frames join, fetch the socket and make the log contexts.
            std::uint32_t now = Start;
            for (int i = 0; i < 20; ++i)
                show.Frame(now += 23 - i % 2);
            std::uint8_t const before = show.Level(Universes / 2, 5);
            show.clocks.sleeps.reserve(std::size_t(Frames) * 4);
            std::vector<double> times;
            times.reserve(Frames);
            std::size_t allocations = 0;
            int frame = 0;
            for (auto _ : state) {
                now += 23 - frame++ % 2;
                testsupport::AllocationCounter counter;
                auto const t0 = std::chrono::steady_clock::now();
                show.Frame(now);
                auto const t1 = std::chrono::steady_clock::now();
                allocations += counter.Count();
                times.push_back(Ms(t0, t1));
            }
            std::uint8_t const after = show.Level(Universes / 2, 5);
            if (!(after > before) || now - Start + 100 * 23 >= FadeMs)
                state.SkipWithError("the look was not fading through the frames");
            if (!show.AllTransmitting())
                state.SkipWithError("a universe stopped transmitting");
            Report(state, times);
            // The mutexes of one steady frame.
            {
                now += 23 - frame++ % 2;
                LockCensus census;
                show.Frame(now);
                state.counters["locks/frame"] = double(census.Takes());
                state.counters["mutexes/frame"] = double(census.Distinct());
                if (census.Overflowed())
                    state.SkipWithError("the lock census ran out of slots");
                census.Print(stderr);
            }
            // Where the frame goes: the same steps timed one by one over more
            // frames of the fade. The snapshot of each universe is timed
            // again on its own, into copies of the same age, to part it from
            // the packets' queueing and sending: staged right after a read of
            // the universe as an output's, as the frame stages it, and, into
            // copies of their own, unstaged, following the pointers at the
            // take.
            std::vector<pb::Dmx::Buffer*> buffers;
            for (unsigned u = 1; u <= Universes; ++u)
                show.boss.GetEngines().WithEngine(
                    Node, VirtualDevice::Id(VirtualDevice::DMX, std::uint16_t(u)), [&](pb::VirtualEngine& engine) {
                        // Kept past the lock: this thread alone runs frames here.
                        buffers.push_back(&dynamic_cast<pb::Dmx::VirtualEngine&>(engine).GetBuffer());
                    });
            std::vector<pb::Dmx::SentState> copies(buffers.size()), unstaged(buffers.size());
            for (std::size_t b = 0; b < buffers.size(); ++b) {
                copies[b].Take(*buffers[b]);
                unstaged[b].Take(*buffers[b]);
            }
            std::vector<double> timers, devices, engines, transmits, snapshots, unstagedSnapshots;
            for (int i = 0; i < 100; ++i) {
                now += 23 - frame++ % 2;
                show.clocks.network.Set(now);
                Boss::EnterFrame();
                show.boss.m_now = now;
                auto const t0 = std::chrono::steady_clock::now();
                PlayBack::RefreshAllTimers(show.boss.m_now, show.boss.m_playbacks.Walk());
                auto const t1 = std::chrono::steady_clock::now();
                std::vector<PlayDevice*> const& scheduled = show.boss.m_schedule.Walk();
                PlayDevice::RefreshLoop1(scheduled.begin(), scheduled.end());
                auto const t2 = std::chrono::steady_clock::now();
                show.boss.GetEngines().Refresh();
                auto const t3 = std::chrono::steady_clock::now();
                show.boss.GetEngines().Transmit();
                auto const t4 = std::chrono::steady_clock::now();
                for (std::size_t b = 0; b < buffers.size(); ++b)
                    unstaged[b].Take(*buffers[b]);
                auto const t5 = std::chrono::steady_clock::now();
                double snapshot = 0;
                for (std::size_t b = 0; b < buffers.size(); ++b) {
                    std::uint8_t read = 0;
                    for (std::uint32_t c = 0; c < buffers[b]->UsedLength(); ++c)
                        read ^= buffers[b]->OutputLevel(c);
                    benchmark::DoNotOptimize(read);
                    auto const s0 = std::chrono::steady_clock::now();
                    copies[b].Stage(*buffers[b]);
                    copies[b].Take(*buffers[b]);
                    snapshot += Ms(s0, std::chrono::steady_clock::now());
                }
                timers.push_back(Ms(t0, t1));
                devices.push_back(Ms(t1, t2));
                engines.push_back(Ms(t2, t3));
                transmits.push_back(Ms(t3, t4));
                snapshots.push_back(snapshot);
                unstagedSnapshots.push_back(Ms(t4, t5));
            }
            state.counters["timers_p50_ms"] = Percentile(timers, 0.5);
            state.counters["devices_p50_ms"] = Percentile(devices, 0.5);
            // The engines' refresh once more, every other frame with each
            // buffer marked changed first, so that the outputs read all 512
            // channels of each universe as at a change: the steady read
            // beside the whole one, frame by frame in the same run.
            std::vector<double> steady, whole;
            for (int i = 0; i < 100; ++i) {
                now += 23 - frame++ % 2;
                show.clocks.network.Set(now);
                Boss::EnterFrame();
                show.boss.m_now = now;
                PlayBack::RefreshAllTimers(show.boss.m_now, show.boss.m_playbacks.Walk());
                std::vector<PlayDevice*> const& scheduled = show.boss.m_schedule.Walk();
                PlayDevice::RefreshLoop1(scheduled.begin(), scheduled.end());
                bool const changed = i % 2;
                if (changed)
                    for (pb::Dmx::Buffer* b : buffers)
                        b->Changed();
                auto const t0 = std::chrono::steady_clock::now();
                show.boss.GetEngines().Refresh();
                (changed ? whole : steady).push_back(Ms(t0, std::chrono::steady_clock::now()));
                show.boss.GetEngines().Transmit();
            }
            state.counters["engines_p50_ms"] = Percentile(engines, 0.5);
            state.counters["engines_steady_p50_ms"] = Percentile(steady, 0.5);
            state.counters["engines_whole_p50_ms"] = Percentile(whole, 0.5);
            state.counters["transmit_p50_ms"] = Percentile(transmits, 0.5);
            state.counters["snapshot_p50_ms"] = Percentile(snapshots, 0.5);
            state.counters["unstaged_p50_ms"] = Percentile(unstagedSnapshots, 0.5);
            state.counters["allocs/frame"] = double(allocations) / double(std::max(frame, 1));
            state.counters["level_from"] = before;
            state.counters["level_to"] = after;
        }))
        state.SkipWithError("needs a network namespace (root)");
}

// The same job written for it: per parameter its target, the fade's
// progress, HTP intensities merged with their default 0 by the higher, LTP
// parameters taking the look's; the 16-bit total into its universe's slot
// as the 0-255 generator does, straight into packets of the outputs' size;
// one sendmmsg of them all.
void RunningShowReference(benchmark::State& state)
{
    if (!dmxbench::OnLoopback([&] {
            std::size_t const n = std::size_t{Fixtures} * ParamsEach;
            std::vector<std::uint16_t> targets(n), defaults(n, 0), totals(n);
            std::vector<std::uint32_t> slot(n);
            for (unsigned f = 0; f < Fixtures; ++f)
                for (unsigned p = 0; p < ParamsEach; ++p) {
                    targets[std::size_t{f} * ParamsEach + p] = Target(f, p);
                    // universe-major: the packet, then its slot
                    slot[std::size_t{f} * ParamsEach + p] =
                        (f / PerUniverse) * (512 + 126) + 126 + (f % PerUniverse) * ParamsEach + p;
                }
            std::vector<std::uint8_t> packets(std::size_t{Universes} * (512 + 126), 0);
            std::vector<iovec> io(Universes);
            std::vector<mmsghdr> messages(Universes);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = htonl(rig);
            to.sin_port = htons(5568);
            for (unsigned u = 0; u < Universes; ++u) {
                io[u] = {&packets[std::size_t{u} * (512 + 126)], 512 + 126};
                messages[u] = {};
                messages[u].msg_hdr.msg_name = &to;
                messages[u].msg_hdr.msg_namelen = sizeof to;
                messages[u].msg_hdr.msg_iov = &io[u];
                messages[u].msg_hdr.msg_iovlen = 1;
            }
            int const fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            int big = 8 << 20;
            ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
            std::uint32_t now = Start + 20 * 23;
            std::vector<double> times, merges;
            times.reserve(Frames);
            merges.reserve(Frames);
            std::int64_t unsent = 0;
            int frame = 0;
            for (auto _ : state) {
                now += 23 - frame++ % 2;
                auto const t0 = std::chrono::steady_clock::now();
                std::uint32_t const progress = std::min<std::uint32_t>(((now - Start) << 16) / FadeMs, 0x10000);
                for (std::size_t i = 0; i < n; ++i) {
                    std::uint32_t const from = defaults[i];
                    std::uint32_t const v = from + ((std::int64_t(targets[i]) - from) * progress >> 16);
                    std::uint32_t const total = i % ParamsEach < Intensities ? std::max(v, from) : v;
                    totals[i] = static_cast<std::uint16_t>(total);
                    packets[slot[i]] = static_cast<std::uint8_t>((total * 255 + 0x7FFF) / 0xFFFF);
                }
                for (unsigned u = 0; u < Universes; ++u)
                    ++packets[std::size_t{u} * (512 + 126) + 111];
                auto const t1 = std::chrono::steady_clock::now();
                std::size_t sent = 0;
                while (sent < messages.size()) {
                    int const k =
                        ::sendmmsg(fd, messages.data() + sent, unsigned(messages.size() - sent), MSG_DONTWAIT);
                    if (k <= 0)
                        break;
                    sent += std::size_t(k);
                }
                unsent += std::int64_t(messages.size() - sent);
                auto const t2 = std::chrono::steady_clock::now();
                merges.push_back(Ms(t0, t1));
                times.push_back(Ms(t0, t2));
                benchmark::DoNotOptimize(totals.data());
            }
            ::close(fd);
            Report(state, times);
            state.counters["merge_p50_ms"] = Percentile(merges, 0.5);
            state.counters["unsent"] = double(unsent);
        }))
        state.SkipWithError("needs a network namespace (root)");
}

} // namespace

BENCHMARK(RunningShowOurs)->Name("RunningShow/gut")->Iterations(Frames)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RunningShowReference)
    ->Name("RunningShow/reference")
    ->Iterations(Frames)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
