#pragma once

#include "playback/merrow/playels/playel.h"
#include "playback/merrow/playparam.h"
#include "playback/merrow/protocol.h"

#include "lightinglayer/lumadex/library/lumadex_patch_record.h"
#include "lightinglayer/lumadex/library/lumadex_type_body.h"
#include "playback/playback/feedback/feedback_data.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/os/ostime.h"
#include "system/qorlib/dlist.h"
#include "system/qorlib/exception.h"

#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <vector>

class PartTimer;
class PlayBack;
struct PlayDeviceKey;

// One playback's share of a device: its playels there, newest first.
class PlayelTier : public qor::dlist_node<PlayelTier> {
public:
    explicit PlayelTier(PlayBack& playback) : m_playback(&playback) {}
    // Removes the playels still linked.
    ~PlayelTier();
    PlayelTier(PlayelTier const&) = delete;
    PlayelTier& operator=(PlayelTier const&) = delete;

    PlayelChain m_playels;
    PlayBack* m_playback;
};

// What a device's configuration could not find: a "runtime exception"
// with the id that was missing.
class fixture_error : public qor::runtime {
public:
    explicit fixture_error(std::uint32_t id) : qor::runtime(L"runtime exception"), m_id(id) {}
    std::uint32_t m_id;
};
class typebody_error : public qor::runtime {
public:
    explicit typebody_error(std::uint32_t id) : qor::runtime(L"runtime exception"), m_id(id) {}
    std::uint32_t m_id;
};
class parameter_error : public qor::runtime {
public:
    explicit parameter_error(std::uint32_t id) : qor::runtime(L"runtime exception"), m_id(id) {}
    std::uint32_t m_id;
};

// The engine's side of one fixture: its play parameters with their frame
// states, the playel tiers of the playbacks that play it, highest playback
// priority first (so group masters, of negative priority, come last), and
// the protocols that output it.
class PlayDevice {
public:
    using TierIterator = qor::owner_dlist<PlayelTier>::iterator;
    using FixtureMap = std::map<unsigned int, std::set<unsigned int>>;

    // m_deviceFlags
    static constexpr std::uint32_t Configured = 0x1;
    static constexpr std::uint32_t ConfigPending = 0x2;
    static constexpr std::uint32_t PixelMapped = 0x4;

    explicit PlayDevice(std::uint32_t fixture);
    virtual ~PlayDevice();
    PlayDevice(PlayDevice const&) = delete;
    PlayDevice& operator=(PlayDevice const&) = delete;

    // Configures and patches the device from its fixture when a patch
    // record of it is output here or is a pixel map; otherwise unpatches it
    // and drops its playels. Whether the device is active here. Throws as
    // Configure does, and fixture_error for a fixture the show lost, whose
    // patch and playels go first.
    bool InitConfigAndPatch(FixtureMap& typeMap, FixtureMap& paramMap);
    // The fixture and its type body fetched again and its parameters and
    // states anew from the body, the maps of type bodies and parameters to
    // their fixtures kept current. A change of the type or of its number of
    // parameters drops the playels, which name parameters by index. Throws
    // fixture_error, typebody_error or parameter_error.
    void Configure(FixtureMap& typeMap, FixtureMap& paramMap);
    // The fixture's local records patched through the type body's drivers,
    // unpatching first when asked (and always when the protocols were made
    // from another body's drivers); the patch copies are then the fixture's
    // records.
    void Patch(bool unpatchFirst);
    // Whether the protocols were made from a type body other than the one
    // configured, so that a patch must follow the configuration.
    bool PatchIsStale() const;
    // Every protocol unpatches every patch copy; then both are dropped.
    void Unpatch();
    // Whether a patch record of the fixture is output here; whether one is
    // a pixel map.
    bool PatchIsLocal() const;
    bool PatchHasMap() const;
    // The first protocol of the record's kind patches it, else a new one
    // from the factory.
    void DoProtocolPatch(Lumadex::PatchRecord const& record, Lumadex::Drivers const& drivers);

    // The playback's tier, or a null iterator.
    TierIterator FindPlayelTier(PlayBack const& playback);
    // A new tier for the playback, after every tier of its priority.
    TierIterator AddPlayelTier(PlayBack& playback);
    // The tier a new playel of the playback joins: its own tier when one
    // comes before the first tier of lower priority, else a new one before
    // every tier of its priority.
    TierIterator TierForPlayel(PlayBack& playback);
    // Moves the tier in front of the others of its priority; false when it
    // is there already.
    bool AssertPlayelTier(TierIterator tier);
    TierIterator TieredListBegin() { return m_tiers.begin(); }
    TierIterator TieredListEnd() { return m_tiers.end(); }

    // Links the playel at the head of its playback's tier, then lets it
    // scan the older playels of the tier (the replacement rule).
    void AddPlayel(Playel& playel, PlayBack& playback);
    // The tier's first playel of the parameter and layer that is no assert.
    Playel* FindPlayel(TierIterator tier, unsigned int paramIndex, unsigned int layerId);
    // The tier moved in front of its priority's others; when it moved, its
    // unfinished fades brought to its head, one per parameter.
    void Assert(TierIterator tier, PartTimer& timer, unsigned int fadeMs, Playel* from, bool force);
    void Release(TierIterator tier, PartTimer* timer, unsigned int fadeMs, PartTimer* keep1, PartTimer* keep2);
    void ReleaseNotUpdated(TierIterator tier, PartTimer* timer);
    void CleanAllPlayels();
    bool HasPlayelsAffectingLook() const;
    bool IsIntensityDown(unsigned int level) const;

    // The frame's steps for one device.
    void RefreshPlayels();
    bool ResolveCompoundPlayels();
    void RefreshParams();
    void RefreshModifierPlayels();
    bool CalculateParamTotalVals();
    void RefreshOutputs();
    // All of them, in order.
    virtual void Refresh();

    // The feedback records brought up to date at a live-data send at `now`:
    // in full every 10 s, and within (fixture × 10 mod 2000) + 1 ms of a
    // rise of the engine's feedback `generation`, as deltas between. Notes
    // the range of records changed; whether any changed.
    bool ProcessLiveFeedback(Os::TimeMs now, int generation);
    // The claim of the last frame into the record: 1 when the record is to
    // be sent as it is (claimed), 0 when there is nothing to send, 2 when
    // the parameter is not claimed and the record is to be filled.
    int HandleMutexed(pb::fb::ParamFeedbackData& record, PlayParam const& param, ParamState const& state,
                      bool full) const;
    // Every field of the record from the parameter, each marked changed;
    // or only the fields that differ from what the record holds.
    void FeedbackFullSend(pb::fb::ParamFeedbackData& record, PlayParam const& param, ParamState const& state) const;
    void FeedbackDeltaSend(pb::fb::ParamFeedbackData& record, PlayParam const& param, ParamState const& state) const;

    // Every device of the range, in schedule order. A device that throws is
    // passed over for the frame with an Error, at most one a second, and
    // the others refresh.
    // The loop waits on memory far more than it computes, so the memory a
    // device's refresh reads is asked for ahead: the device four ahead; its
    // parameters, states, playels and first tier three ahead and again one
    // ahead, with its first playel and second tier; for a device that changed,
    // its first protocol three ahead and that protocol's own memory one ahead
    // (one miss after another a device otherwise). Asked for once, at either
    // distance alone, the frame of many devices took a quarter longer.
    // The next devices are looked up before the refresh only to prefetch;
    // the walk itself steps on after it, as the range may be a schedule's
    // tree.
    // The range is of devices or of (key, device) entries.
    template <class Iterator>
    static void RefreshLoop1(Iterator first, Iterator last)
    {
        for (; first != last; ++first) {
            if (Iterator const next = std::next(first); next != last) {
                PlayDevice const& soon = DeviceOf(*next);
                soon.PrefetchParams();
                soon.PrefetchFirstPlayel();
                soon.PrefetchOutputs();
                if (Iterator const second = std::next(next); second != last)
                    if (Iterator const third = std::next(second); third != last) {
                        DeviceOf(*third).PrefetchParams();
                        if (Iterator const fourth = std::next(third); fourth != last)
                            DeviceOf(*fourth).PrefetchDevice();
                    }
            }
            PlayDevice& device = DeviceOf(*first);
            try {
                device.Refresh();
            } catch (...) {
                ReportRefreshFailure(device.m_fixture);
            }
        }
    }
    static PlayDevice& DeviceOf(PlayDevice* device) { return *device; }
    template <class Entry>
    static PlayDevice& DeviceOf(Entry const& entry)
    {
        return *entry.second;
    }
    // Hints only: they change nothing. Always inlined: gcc takes a function
    // that only hints for one without effect and drops a call of it.
    [[gnu::always_inline]] void PrefetchDevice() const { PrefetchBytes(this, HotDeviceBytes); }
    // The parameters, their states, the first tier and the span of memory
    // the playels took at the last frame's walk: the walk follows their
    // links one by one, and only addresses known ahead can be asked for
    // ahead. The tiers stay out of the span: made at other times, they often
    // lie far from the playels and would widen it past what is asked for.
    [[gnu::always_inline]] void PrefetchParams() const
    {
        PrefetchBytes(m_params.data(), m_params.size() * sizeof(PlayParam));
        PrefetchBytes(m_states.get(), m_params.size() * sizeof(ParamState));
        if (!m_tiers.empty())
            __builtin_prefetch(&m_tiers.front());
        if (m_changed && !m_protocols.empty())
            __builtin_prefetch(&m_protocols.front());
        // A span wider than the device's playels could fill (they lie apart
        // among other memory) is not asked for: it would push out what the
        // next devices need.
        std::uintptr_t const span = m_playelSpanHigh - m_playelSpanLow;
        if (m_playelSpanLow && span <= MaxPlayelSpan)
            PrefetchBytes(reinterpret_cast<void const*>(m_playelSpanLow), span + 2 * CacheLine);
    }
    // The first tier, asked for a device earlier, now names the second.
    [[gnu::always_inline]] void PrefetchFirstPlayel() const
    {
        if (m_tiers.empty())
            return;
        PrefetchPlayel(m_tiers.front().m_playels.front());
        if (auto const second = std::next(m_tiers.begin()); second != m_tiers.end())
            __builtin_prefetch(&*second);
    }
    // The outputs refresh only after a change, and a device that changed at
    // the last frame mostly changes again: its first protocol, asked for a
    // device earlier, now names its own memory.
    [[gnu::always_inline]] void PrefetchOutputs() const
    {
        if (m_changed && !m_protocols.empty())
            m_protocols.front().PrefetchRefresh();
    }
    [[gnu::always_inline]] static void PrefetchPlayel(Playel const* playel)
    {
        if (playel)
            PrefetchBytes(playel, 2 * CacheLine);
    }
    static constexpr std::size_t CacheLine = 64;
    // What a frame reads of the device itself: its first members, two lines'
    // worth, which span three lines where the heap starts the device within
    // a line.
    static constexpr std::size_t HotDeviceBytes = 3 * CacheLine;
    // Sixteen fades of a device of eight parameters under two playbacks,
    // with room to spare.
    static constexpr std::uintptr_t MaxPlayelSpan = 4096;
    // Addresses as numbers: a hint may reach past the object.
    [[gnu::always_inline]] static void PrefetchBytes(void const* from, std::size_t bytes)
    {
        if (!from)
            return;
        auto const first = reinterpret_cast<std::uintptr_t>(from);
        for (std::size_t at = 0; at < bytes; at += CacheLine)
            __builtin_prefetch(reinterpret_cast<void const*>(first + at));
    }

    // The members a steady frame reads and writes come first, within what
    // PrefetchDevice asks for; the others after.
    std::vector<PlayParam> m_params;
    std::unique_ptr<ParamState[]> m_states;
    qor::owner_dlist<PlayelTier> m_tiers;
    qor::owner_dlist<Protocol> m_protocols;

private:
    // The first tier of negative priority, where the modifiers start.
    TierIterator m_tierCursor;
    // The lowest and the highest address of a playel at the last walk;
    // empty before the first.
    std::uintptr_t m_playelSpanLow = 0;
    std::uintptr_t m_playelSpanHigh = 0;

public:
    std::uint32_t m_firstChanged = 0;
    std::uint32_t m_lastChanged = 0;
    bool m_changed = false;
    // An effect counted itself into a feedback record since the last frame's
    // start: only then are the records' counts cleared, sparing the frame a
    // write to each record of every device.
    bool m_effectsCounted = false;
    bool m_feedbackChanged = false;

private:
    // A playel that resolves a compound was among those the last walk
    // refreshed: only then does the frame resolve them.
    bool m_compoundWalked = false;

public:
    std::uint32_t m_deviceFlags = ConfigPending;
    std::int32_t m_feedbackGeneration = 0;
    std::uint32_t m_fixture;
    Comm::ConstObjectRef<Lumadex::Fixture> m_fixtureRef;
    qor::owner_dlist<Lumadex::PatchRecord> m_patchCopies;
    Comm::ConstObjectRef<Lumadex::TypeBody> m_typeBody;
    std::uint32_t m_typeBodyId = 0xFFFFFFFF;
    pb::fb::DeviceFeedbackData m_feedback;
    std::uint16_t m_feedbackFixture = 0;
    Os::TimeMs m_nextFullFeedback;

private:
    static void ReportRefreshFailure(std::uint32_t fixture);
    // The first tier whose priority is below `priority` (or at most it).
    TierIterator FirstBelow(std::int32_t priority, bool orEqual);
    // The addresses a walk passed, lowest and highest; empty while the
    // lowest is above the highest, which spares each step a test of it.
    struct PlayelSpan {
        std::uintptr_t low = UINTPTR_MAX;
        std::uintptr_t high = 0;
        bool compound = false;
        void Add(void const* at)
        {
            auto const a = reinterpret_cast<std::uintptr_t>(at);
            low = low < a ? low : a;
            high = high > a ? high : a;
        }
        // The lowest address as the device keeps it: 0 for none.
        std::uintptr_t KeptLow() const { return low <= high ? low : 0; }
    };
    // Refreshes the tiers from `from` while their priority is not negative
    // (or, for the modifiers, to the end), noting the playels walked in
    // `span` and whether one resolves a compound; the first tier
    // not walked.
    TierIterator RefreshTiers(TierIterator from, bool modifiers, PlayelSpan& span);
    void NoteTotalsChanged(PlayParam& param, ParamState& state);

    // The fixture's current object, or an empty reference.
    Comm::ConstObjectRef<Lumadex::Fixture> FetchFixture() const;

    // The body whose drivers the protocols read: they hold on to it.
    Comm::ConstObjectRef<Lumadex::TypeBody> m_patchedTypeBody;
    // One mark per parameter for Assert, sized with the parameters.
    std::vector<bool> m_assertMarks;
    // The parameter id each slot of m_params was configured from.
    std::vector<std::uint32_t> m_paramIds;
};
