#pragma once

#include "playback/merrow/VirtualEngineManager.h"
#include "playback/merrow/fxtimerdata.h"

#include "cloud/cloud_guid.h"
#include "lightinglayer/lumadex/programming/lumadex_fx_timer_sync.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/os/oscriticalsection.h"
#include "system/os/oslog.h"
#include "system/os/osrwlock.h"
#include "system/os/osthread.h"
#include "system/os/ostime.h"
#include "system/qorlib/counted_ref.h"
#include "system/qorlib/dlist.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <tuple>

class PlayBack;
class PlayDevice;
class PlayMessage;
class PlayPipe;

namespace Lumadex {
class ConvTable;
class CrossfadeTable;
class EffectTable;
class Function;
class Unit;
} // namespace Lumadex

// A play device's key and its own order: by kind (signed), then by fixture.
// Kind 400 is a fixture with a pixel-map patch, refreshed before every
// ordinary one (500).
struct PlayDeviceKey {
    static constexpr std::int32_t PixelMapped = 400;
    static constexpr std::int32_t Ordinary = 500;

    std::int32_t kind = Ordinary;
    std::uint32_t fixture = 0xFFFFFFFF;

    bool operator()(PlayDeviceKey const& a, PlayDeviceKey const& b) const
    {
        return std::tie(a.kind, a.fixture) < std::tie(b.kind, b.fixture);
    }
};

// The engine's objects of one show array, by id, kept current with the show.
template <class T>
using HookVector = std::map<unsigned int, Comm::ConstObjectRef<T>>;

extern HookVector<Lumadex::ConvTable> _hConvTable;
extern HookVector<Lumadex::CrossfadeTable> _hCrossfadeTable;
extern HookVector<Lumadex::EffectTable> _hEffectTable;
extern HookVector<Lumadex::Function> _hFunction;
extern HookVector<Lumadex::Unit> _hUnit;

namespace PlaybackFader {
// The percent unit's values of 0 % and 100 %.
extern std::int32_t zeroPercent;
extern std::int32_t hundredPercent;
} // namespace PlaybackFader

// Times one sequence of steps against its deadline on the local clock: a
// step that takes more than half the budget is named, and the first step
// that ends past the deadline reports the overrun.
class RefreshTimer {
public:
    explicit RefreshTimer(Os::TimeMs deadline);
    void CheckTime(char const* step);

private:
    Os::TimeMs m_start;
    Os::TimeMs m_deadline;
    Os::TimeMs m_last;
    bool m_overrun = false;
};

// The engine's coordinator: its play devices, engine playbacks, output
// engines, play pipe, mark requests and effect-timer starts, and the frame
// that runs them. The host's main thread makes it and takes it down; the
// output thread runs every frame, without locks but those that other
// threads share with it.
class Boss {
public:
    // What a playback's cue marks: a playback and a cue.
    struct MarkId {
        cloud::Guid guid;
        std::uint32_t mark;
        bool operator<(MarkId const& other) const
        {
            if (int const order = guid.compare(other.guid))
                return order < 0;
            return mark < other.mark;
        }
    };

    // Steps the frame runs beside the playbacks and the outputs: the pixel
    // sources and the video routers, whose layers sit above the engine's
    // and fill this when they load.
    struct OutputHooks {
        void (*clean)() = nullptr;
    };
    static void AddOutputHooks(OutputHooks const& hooks);

    static Boss* s_pBoss;

    // On the host's main thread: the engine made and initialised on first use.
    static Boss& Get();
    // On the host's main thread, once the output thread has stopped.
    static void Clean();
    // Marks the calling thread as the output thread, on which Get may not
    // make the Boss and Clean may not run.
    static void EnterFrame();

    // An engine with nothing in it yet, not initialised: Get makes one.
    Boss();
    virtual ~Boss();
    Boss(Boss const&) = delete;
    Boss& operator=(Boss const&) = delete;

    void Refresh(Os::TimeMs const& now, Os::TimeMs const& deadline);
    void Init();
    void DeInitialize();

    pb::VirtualEngine* GetEngine(std::uint32_t logicalNode, std::uint16_t device);
    void Sync(std::uint32_t logicalNode);
    void Shutdown(std::uint32_t logicalNode);
    bool GetVisualizerMode() const;
    void SetVisualizerMode(bool on);
    static void Interrupt();

    // The idle step's work on the engine's own queues: so far the marks.
    void ProcessEvents();

    void PostMark(cloud::Guid const& guid, unsigned int mark, unsigned int fixture);
    void CheckMarks();

    void AddFxTimer(FxTimerKey const& key, FxTimerPayload const& payload);
    void EraseTimerStart(FxTimerKey const& key);
    bool FindTimerStart(cloud::Guid const& playset, unsigned int& start) const;
    bool FindTimerStart(unsigned short function, unsigned int& start) const;
    bool FindTimerStart(Lumadex::FxTimerSync sync, unsigned int& start) const;
    bool FindTimerStart(cloud::Guid const& playset, unsigned short function, unsigned int& start) const;

    std::map<cloud::Guid, qor::counted_ref<PlayBack>> m_playbacks;
    std::map<PlayDeviceKey, PlayDevice*, PlayDeviceKey> m_devices;
    std::map<PlayDeviceKey, PlayDevice*, PlayDeviceKey> m_schedule;
    std::map<unsigned int, std::set<unsigned int>> m_typeBodyFixtures;
    std::map<unsigned int, std::set<unsigned int>> m_parameterFixtures;
    pb::VirtualEngineManager m_engines;
    Os::TimeMs m_now;
    Os::TimeMs m_refreshStarted;
    qor::owner_dlist<PlayMessage> m_pendingCommands;
    std::unique_ptr<PlayPipe> m_pipe;
    Os::CriticalSection m_eventLock;
    std::int32_t m_feedbackGeneration = 0;
    std::map<MarkId, std::set<unsigned int>> m_marks;
    Os::RwLock m_fxTimerLock{10};
    std::map<FxTimerKey, FxTimerPayload> m_fxTimers;

private:
    void DestroyDevices();

    static std::atomic<Os::ThreadId> s_outputThread;
};

// "Boss" under the playback libraries' root and "Timing" below it, both
// without Debug until enabled.
Os::Log::Context const& BossLogContext();
Os::Log::Context const& TimingLogContext();
