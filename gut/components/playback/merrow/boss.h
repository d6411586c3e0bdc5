#pragma once

#include "playback/merrow/VirtualEngineManager.h"
#include "playback/merrow/fxtimerdata.h"
#include "playback/merrow/highlight_queue.h"

#include "cloud/cloud_event.h"
#include "cloud/cloud_guid.h"
#include "lightinglayer/lumadex/programming/lumadex_fx_timer_sync.h"
#include "playback/playback/feedback/FBCompressor.h"
#include "playback/playback/feedback/feedback_data.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/os/oscriticalsection.h"
#include "system/os/oslog.h"
#include "system/os/osrwlock.h"
#include "system/os/osthread.h"
#include "system/os/ostime.h"
#include "system/qorlib/counted_ref.h"
#include "system/qorlib/text.h"
#include "zubnet/udpstream/zubnet_udpstream.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

class PlayBack;
class PlayDevice;
class PlaybackTransponder;
class PlayMessage;
class PlayPipe;

namespace Lumadex {
class ConvTable;
class PatchRecord;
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

// A map whose values a frame walks, with a flat copy of the set ones in key
// order: stepping through thousands of tree nodes a frame costs more than
// the work at each. The copy is made again at the first walk after a
// change; the entries are read-only, so that every change comes through
// here. The work of a walk does not change the map.
template <class Key, class Value, class Compare = std::less<Key>>
class FrameWalkMap {
public:
    using Map = std::map<Key, Value, Compare>;
    using const_iterator = typename Map::const_iterator;
    // What the walk hands out: the pointer a value is or holds.
    using Item = decltype(&*std::declval<Value const&>());

    const_iterator begin() const { return m_map.begin(); }
    const_iterator end() const { return m_map.end(); }
    const_iterator find(Key const& key) const { return m_map.find(key); }
    std::size_t count(Key const& key) const { return m_map.count(key); }
    std::size_t size() const { return m_map.size(); }
    bool empty() const { return m_map.empty(); }

    Value& operator[](Key const& key)
    {
        m_stale = true;
        return m_map[key];
    }
    std::pair<const_iterator, bool> emplace(Key const& key, Value const& value)
    {
        m_stale = true;
        return m_map.emplace(key, value);
    }
    std::size_t erase(Key const& key)
    {
        m_stale = true;
        return m_map.erase(key);
    }
    const_iterator erase(const_iterator at)
    {
        m_stale = true;
        return m_map.erase(at);
    }
    void clear()
    {
        m_stale = true;
        m_map.clear();
    }

    // The set values in key order; allocates only when made again.
    std::vector<Item> const& Walk()
    {
        if (m_stale) {
            m_items.clear();
            m_items.reserve(m_map.size());
            for (auto const& entry : m_map)
                if (entry.second)
                    m_items.push_back(&*entry.second);
            m_stale = false;
        }
        return m_items;
    }

private:
    Map m_map;
    std::vector<Item> m_items;
    bool m_stale = false;
};

// The devices refreshed each frame, by key.
using PlayDeviceSchedule = FrameWalkMap<PlayDeviceKey, PlayDevice*, PlayDeviceKey>;
// The engine playbacks by guid.
using EnginePlaybacks = FrameWalkMap<cloud::Guid, qor::counted_ref<PlayBack>>;

// The engine's objects of one show array, by id, kept current with the show.
// Each change counts a generation: what a playel found in it stays good while
// the generation does, so a frame need not look it up again.
template <class T>
class HookVector {
public:
    using Map = std::map<unsigned int, Comm::ConstObjectRef<T>>;
    using const_iterator = typename Map::const_iterator;

    // For an assignment there and then: the change counts before it is made.
    Comm::ConstObjectRef<T>& operator[](unsigned int id)
    {
        ++m_generation;
        return m_map[id];
    }
    void clear()
    {
        ++m_generation;
        m_map.clear();
    }
    const_iterator find(unsigned int id) const { return m_map.find(id); }
    const_iterator begin() const { return m_map.begin(); }
    const_iterator end() const { return m_map.end(); }
    std::size_t count(unsigned int id) const { return m_map.count(id); }
    std::size_t size() const { return m_map.size(); }
    bool empty() const { return m_map.empty(); }
    // Never 0.
    std::uint64_t Generation() const { return m_generation; }

private:
    Map m_map;
    std::uint64_t m_generation = 1;
};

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

// A change that reached the engine from another thread, worked off on the
// output thread: an object of a watched show array (its array and id), or
// an object of the replicated playback class (its guid).
struct PlaybackEvent {
    static constexpr std::int32_t ShowData = 0;
    static constexpr std::int32_t PlaybackObject = 1;

    std::int32_t kind = ShowData;
    std::uint32_t array = 0;
    std::uint32_t objectId = 0;
    cloud::Guid guid;
};

// A Warning of one kind at most once a second on the engine's local clock;
// those passed over are counted into the next.
class SpacedWarning {
public:
    static constexpr std::uint32_t SpacingMs = 1000;
    void Log(qor::text_base<char> const& text);

private:
    bool m_logged = false;
    Os::TimeMs m_last;
    std::uint32_t m_passed = 0;
};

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
class Boss : public cloud::EventHandler {
public:
    // The show arrays whose changes reach the engine as events.
    enum ShowArray : std::uint32_t {
        CuelistArray = 2,
        SceneArray = 5,
        FunctionArray = 11,
        FixtureArray = 13,
        UnitArray = 14,
        ParameterArray = 15,
        ConvTableArray = 18,
        CrossfadeTableArray = 20,
        EffectTableArray = 22,
        CueBodyArray = 23,
        PaletteBodyArray = 24,
        SceneBodyArray = 25,
        GroupBodyArray = 26,
        TypeBodyArray = 36,
        UserKindArray = 43,
    };

    // A console's request to every engine for its full live feedback.
    static constexpr std::uint32_t LiveDataRefreshCommand = 25;
    // Bounds of the messages kept for a playback that did not take them yet.
    static constexpr std::size_t MaxRetainedCommands = 1000;
    static constexpr std::uint32_t RetainedCommandLifeMs = 10000;
    // How deep groups that use groups are followed.
    static constexpr unsigned int MaxGroupDepth = 64;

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

    // What the playback-control library, above the engine, does with the
    // replicated playbacks: whether an object is one of its control
    // playbacks, and its handling of a play message addressed to one. It
    // fills this when it loads; unfilled, no object is a control playback
    // and the control side handles nothing.
    // A positional control playback's masters of rate, effect rate and
    // effect size (value, modifier, scale) answer for its options' rates.
    struct RateMaster {
        std::int32_t value = 0;
        std::int32_t modifier = 0;
        float scale = 1.0f;
    };
    struct PositionalRates {
        RateMaster rate;
        RateMaster fxRate;
        RateMaster fxSize;
    };
    struct ControlHooks {
        bool (*isControlPlayback)(cloud::Object const& object) = nullptr;
        void (*processPlayMsg)(cloud::Object& object, PlayMessage const& message) = nullptr;
        // False for an object that is no positional playback.
        bool (*positionalRates)(cloud::Object const& object, PositionalRates& rates) = nullptr;
    };
    // Returns the hooks it replaces.
    static ControlHooks SetControlHooks(ControlHooks const& hooks);
    static bool GetPositionalRates(cloud::Object const& object, PositionalRates& rates);

    static Boss* s_pBoss;

    // On the host's main thread: the engine made and initialised on first use.
    static Boss& Get();
    static bool Valid() { return s_pBoss != nullptr; }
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
    pb::VirtualEngineManager& GetEngines() { return m_engines; }
    void Sync(std::uint32_t logicalNode);
    void Shutdown(std::uint32_t logicalNode);
    bool GetVisualizerMode() const;
    void SetVisualizerMode(bool on);
    static void Interrupt();

    // Any thread: queues a copy for the next frame.
    void PostEvent(PlaybackEvent const& event);
    // Every event on the replicated playback class posts a playback event.
    void HandleEvent(cloud::Event const& event) override;
    // Output thread, each frame: the events queued since the last, in
    // arrival order, then the marks, then one playback check if any event
    // asked for it. An event that throws is logged and the rest go on.
    void ProcessEvents();
    // Output thread, each frame: the kept messages first, to their engine
    // playbacks only, then those that came through the pipe since the last
    // frame, to the control side once and then to the engine playback; a
    // message no engine playback takes is kept, in arrival order.
    void ProcessCommands();
    // Output thread, each frame: the highlights of the output engines whose
    // highlights changed, once for each change.
    void ProcessHighlights();

    // Resolves the palette again, then every palette that uses it, each
    // once a change.
    void CheckPaletteChanged(unsigned int palette);
    // Resolves the group again and tells every playback, then the same for
    // the groups (each once a change, at most 64 deep) and palettes that use
    // it; true when the group has users.
    bool CheckGroupChanged(unsigned int group);

    // The engine's devices from the show: one for every fixture of the
    // fixture array, made when missing, each configured and patched again,
    // and scheduled when it outputs here (fixtures with a pixel-map patch
    // under 400, before the others under 500); then every engine playback
    // is told the fixtures changed. The host calls it once the show is open
    // and this node's engines are made (after Get, CheckPlaybacks and Sync),
    // on its main thread before the output thread starts, and again after
    // every Init, which destroys the devices. A device whose configuration
    // throws (the library's or a standard exception) is left out of the
    // schedule, with an Error, and the others go on.
    void BuildSchedule();
    // Configures and patches the device, then files it in the schedule
    // under its kind, or takes it out when it outputs nothing here; under
    // one kind only, whichever it had before.
    void InitDevice(PlayDevice& device);
    // Takes the key out of the schedule; the device stays.
    void Erase(PlayDeviceKey const& key);
    // Whether this node outputs the record: a pixel-source record always, a
    // video record on a console or a DMX-processor node out of visualiser
    // mode when it names this node, anything else when an engine here
    // serves it.
    bool PatchRecordIsLocal(Lumadex::PatchRecord const& record) const;

    // One engine playback for every control playback of the cloud, each
    // handed its replicated state; none is removed here.
    void CheckPlaybacks();
    // False when the object is not a control playback.
    bool CreatePlayBack(cloud::HObject<cloud::Object> const& object, EnginePlaybacks::const_iterator& created);
    // Releases what the playback holds and drops it.
    void DestroyPlayBack(EnginePlaybacks::const_iterator which);
    // The first engine playback's name with that serial; empty without one.
    qor::text_base<wchar_t> PlaybackName(unsigned int serial) const;

    // The end of every frame, in this order: the playbacks' state and
    // running fades (0xA003 to the LAN's base group + 3), the effect-timer
    // starts (0xA00E, + 14) and the changed live parameter records (0xA002,
    // + 2). Each goes at most once in 100 ms, the first after a random phase
    // of up to 0.7 s, 1.5 s and 0.1 s; live data at most every fourth frame.
    // A send that fails is logged and dropped.
    void SendPlaybackData();
    void SendFxTimerData();
    void SendLiveData();

    void PostMark(cloud::Guid const& guid, unsigned int mark, unsigned int fixture);
    void CheckMarks();

    // Effect time: ticks of 1/192 s of a millisecond count that runs on
    // across the wrap of the 32-bit frame time, so that an effect's phase
    // does not jump there; the tick count itself wraps at 32 bits.
    static std::uint32_t EffectTicks(std::uint32_t ms);
    std::uint32_t EffectTicksAt(Os::TimeMs time);
    // Every effect of a frame asks: the frame's ticks are kept from the
    // first time until the frame time moves.
    std::uint32_t EffectTicksNow()
    {
        return m_wideNowStarted && static_cast<std::uint32_t>(m_now) == m_wideNowFrom ? m_wideNowTicks
                                                                                      : EffectTicksAt(m_now);
    }

    void AddFxTimer(FxTimerKey const& key, FxTimerPayload const& payload);
    void EraseTimerStart(FxTimerKey const& key);
    bool FindTimerStart(cloud::Guid const& playset, unsigned int& start) const;
    bool FindTimerStart(unsigned short function, unsigned int& start) const;
    bool FindTimerStart(Lumadex::FxTimerSync sync, unsigned int& start) const;
    bool FindTimerStart(cloud::Guid const& playset, unsigned short function, unsigned int& start) const;

    EnginePlaybacks m_playbacks;
    std::map<PlayDeviceKey, PlayDevice*, PlayDeviceKey> m_devices;
    PlayDeviceSchedule m_schedule;
    std::map<unsigned int, std::set<unsigned int>> m_typeBodyFixtures;
    std::map<unsigned int, std::set<unsigned int>> m_parameterFixtures;
    pb::VirtualEngineManager m_engines;
    Os::TimeMs m_now;
    Os::TimeMs m_refreshStarted;
    // A message that no engine playback took yet, and when it was kept on
    // the local clock.
    struct RetainedCommand {
        std::unique_ptr<PlayMessage> message;
        Os::TimeMs retainedAt;
    };
    std::list<RetainedCommand> m_pendingCommands;
    std::unique_ptr<PlayPipe> m_pipe;
    Os::CriticalSection m_eventLock;
    std::vector<PlaybackEvent> m_events;
    // Raised under m_eventLock with each post and lowered there with the
    // take: a frame with nothing posted does not lock.
    std::atomic<bool> m_eventsPosted{false};
    HighlightUpdateQueue m_highlights;
    // The cloud whose playback group this Boss hears the events of, while bound.
    cloud::Cloud* m_playbackEvents = nullptr;
    // On the watched arrays of the current show, from Init to DeInitialize.
    std::vector<std::unique_ptr<PlaybackTransponder>> m_transponders;
    std::int32_t m_feedbackGeneration = 0;
    std::map<MarkId, std::set<unsigned int>> m_marks;
    // The frame time widened to 64 bits, as last read.
    std::uint64_t m_wideNow = 0;
    std::uint32_t m_wideNowFrom = 0;
    // The ticks of m_wideNow.
    std::uint32_t m_wideNowTicks = 0;
    bool m_wideNowStarted = false;
    Os::RwLock m_fxTimerLock{10};
    std::map<FxTimerKey, FxTimerPayload> m_fxTimers;

private:
    void DestroyDevices();
    void MakeTransponders();
    void UnbindPlaybackEvents();
    void HandleOne(PlaybackEvent const& event, bool& checkPlaybacks);
    // The fixture's device, made when it has none.
    PlayDevice& DeviceOf(std::uint32_t fixture);
    // Each fixture's device configured again from a copy of the set: one
    // whose configuration fails leaves the schedule until its next
    // initialisation.
    void Reconfigure(std::set<unsigned int> fixtures);
    void TellFixturesChanged();
    void OfferToControl(PlayMessage const& message);
    bool OfferToEngine(PlayMessage const& message);
    void Retain(PlayMessage const& message);

    // When one kind of feedback last went, on the local clock; its first
    // send is phased from the first call.
    struct FeedbackPacing {
        bool started = false;
        Os::TimeMs last;
    };
    // The LAN's stream, made at the first send, addressed to the group of
    // one kind of feedback.
    ZubNet::UdpStream& FeedbackStream(unsigned int groupOffset);
    bool FeedbackLanUp() const;
    // Closes the datagram with `marker` and sends it, logging a failure.
    void CommitFeedback(char const* what, std::uint8_t marker);
    void BeginFeedback(std::uint16_t type);

    FeedbackPacing m_playbackDataPacing;
    FeedbackPacing m_fxTimerPacing;
    FeedbackPacing m_liveDataPacing;
    unsigned int m_liveDataCalls = 0;
    std::minstd_rand m_feedbackRandom;
    std::optional<ZubNet::UdpStream> m_feedbackStream;
    // Kept from send to send with their capacity.
    pb::fb::ActiveFades m_sendFades;
    pb::fb::ActiveFxTimers m_sendFxTimers;
    pb::fb::LivePacketStreamWriter m_liveWriter;

    SpacedWarning m_expiredWarning;
    SpacedWarning m_orphanWarning;
    SpacedWarning m_retainedFullWarning;
    // The events being worked off; kept between frames with its capacity,
    // so that a frame swaps buffers rather than allocating.
    std::vector<PlaybackEvent> m_handling;
    std::vector<pb::Highlight::Subject> m_highlighting;
    // One change's walk over the palettes and groups that use each other.
    std::set<unsigned int> m_visitedPalettes;
    std::set<unsigned int> m_visitedGroups;
    unsigned int m_paletteDepth = 0;
    unsigned int m_groupDepth = 0;

    static std::atomic<Os::ThreadId> s_outputThread;
};

// "Boss" under the playback libraries' root and "Timing" below it, both
// without Debug until enabled.
Os::Log::Context const& BossLogContext();
Os::Log::Context const& TimingLogContext();
