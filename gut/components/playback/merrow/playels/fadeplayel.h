#pragma once

#include "playback/merrow/playels/playel.h"

#include "lightinglayer/lumadex/resources/lumadex_crossfade_table.h"
#include "system/os/oslog.h"

#include <cstdint>

class PlayParam;
struct ParamState;

namespace Lumadex {
class Lkel;
}

// The base of every fade: the timing of a fade of one parameter from its
// start to a programmed value (or a pixel map's level), its crossfade
// path, the start taken from what the parameter shows (through the colour
// equivalents of another model), the wrap crossfade of rotating features,
// and the life of a fade: update, release, completion and replacement.
class FadePlayel : public Playel {
public:
    static constexpr std::uint32_t NoId = 0xFFFFFFFF;
    static constexpr std::uint16_t LinearPath = 2;
    static constexpr std::uint16_t NoPath = 0xFFFF;
    // A fade created later than this into its cue still shows as a fade.
    static constexpr std::uint32_t LateFadeMs = 500;

    // The colour of a pixel map at a fixture, and one channel of a colour,
    // from the pixel-source layer above the engine core, which fills them
    // when it loads. Unfilled, a map shows opaque black and every channel
    // of it is 0.
    struct MapHooks {
        std::uint32_t (*composite)(std::uint32_t plot, std::uint32_t fixture) = nullptr;
        std::int32_t (*channelValue)(std::uint32_t colour, std::int32_t channel) = nullptr;
    };
    static void SetMapHooks(MapHooks const& hooks);
    static constexpr std::uint32_t OpaqueBlack = 0xFF000000;

    FadePlayel() = default;
    ~FadePlayel() override;

    // Right after construction: `ms` is the fade time when `fixedTime`,
    // else how long the part timer has run already (a playel made into a
    // running cue).
    void Init(PlayDevice& device, unsigned paramIdx, unsigned short funcId, PartTimer* timer,
              Lumadex::Lkel const& element, bool backwards, unsigned ms, unsigned cueId, bool fixedTime, bool isMap);

    void ResolveCompound(PlayBack&, PlayDevice&) override {}
    void Remove() override;
    bool CheckDoScan() const override { return true; }
    void Scan(Playel* other) override;
    Playel* Release(PartTimer* timer, unsigned fadeMs, unsigned delayMs) override;
    bool Complete() override;
    void Update(Lumadex::Lkel const& element, PartTimer* timer, unsigned timeMs, PlayDevice& device) override;
    unsigned GetCueId() const override { return m_cueId; }
    virtual void SetupPathId(PlayDevice& device, unsigned short pathId, bool backwards, Lumadex::Lkel const& element);

    void SetupStartVal(PlayParam& param, PlayBack& back, PlayDevice& device);
    bool TransformStartVal(PlayDevice& device, unsigned short funcId, unsigned short& out);
    void SetupWrapXFadeFlag(PlayParam& param, unsigned start, unsigned end);
    unsigned CalculateWrapXFadeVal(unsigned start, unsigned end, PlayParam& param, unsigned progress);
    void CalculateValues(unsigned& current, unsigned& scaled, PlayParam& param, ParamState& state, PlayBack& back,
                         unsigned& progress);
    // The value of the common fade (timed, without a delay, linear, no wrap
    // and no map fade held) inside its time or on a persisting timer: the
    // steps of the general path that it needs only. False for any other,
    // which takes the general path. Complete() is FadePlayel's for every
    // fade whose values this works out, and false here with nothing done.
    bool DirectValue(unsigned& current, unsigned& progress, PlayBack& back);
    void CalculateCurrentHtpState(PlayParam& param, ParamState& state, PlayBack& back, PlayDevice& device);
    unsigned CalculateCurrentMapVal(unsigned& progress);
    void ApplyLtpModifier(PlayParam& param, ParamState& state, PlayBack& back);

    // The fade's progress, 0 to 0x10000 inclusive; a fade of no time is
    // complete.
    unsigned Fraction() const;
    // Whether the timer has not reached the end of the delay.
    bool InDelay() const;
    // `start` to `end` along a path: linear for 0, 2 and none (inline, as
    // most fades of a frame take it), else the path's table, linear too when
    // the table is missing or invalid.
    static unsigned Crossfade(unsigned path, unsigned start, unsigned end, unsigned progress)
    {
        if (path != 0 && path != LinearPath && path != NoPath)
            return CrossfadeByTable(path, start, end, progress);
        return Lumadex::CrossfadeTable::CrossfadeLinear(start, end, progress) & 0xFFFF;
    }
    // The fader's scaling of an intensity level, as the fade shows it.
    static unsigned ScaleByFader(unsigned current, PlayParam const& param, PlayBack const& back);
    // Whether the unit must not be crossfaded.
    static bool UnitHolds(unsigned unitId);

    std::uint16_t m_pathId = LinearPath;
    std::uint16_t m_unitId = 0;
    std::uint16_t m_endVal = 0;
    std::uint16_t m_startVal = 0;
    // The bytes together: the playel then takes a heap block 16 bytes
    // smaller.
    std::uint8_t m_featureIdx = 0;
    bool m_isMap = false;
    std::uint8_t m_channel = 0;
    std::uint32_t m_paletteId = NoId;
    std::uint32_t m_cueId = NoId;
    std::uint32_t m_plotId = NoId;
    std::uint32_t m_fixId = NoId;
    // A pixel-map fade this one took over: its level is this one's start.
    Playel* m_heldPlayel = nullptr;

protected:
    // The playel's parameter and its frame state on the device.
    static PlayParam& ParamOf(PlayDevice& device, unsigned index);
    static ParamState& StateOf(PlayDevice& device, unsigned index);
    void GiveTimerBack();
    void TakeTimer(PartTimer* timer);
    // The playback takes overrides: the parameter's override registered.
    void RegisterOverride(ParamState& state, PlayParam& param, PlayBack& back);
    // Every parameter the parameter excludes, unless locked, claimed for
    // the playback.
    static void ClaimPartners(PlayDevice& device, PlayParam const& param, PlayBack& back);

    // CalculateValues's work (in fadeplayel_inline.h), inline in the
    // refreshes that take it every frame.
    void ValuesNow(unsigned& current, unsigned& scaled, PlayParam& param, PlayBack& back, unsigned& progress);

private:
    void DropHeld();
    // CalculateValues's current value and progress for every fade that
    // DirectValue does not serve.
    void GeneralValue(unsigned& current, unsigned& progress, PlayParam& param, PlayBack& back);
    // Fraction's work, which the direct path of the common fade inlines.
    static unsigned FractionAt(PartTimer* timer, std::uint32_t delay, std::uint32_t fadeTime);
    static unsigned CrossfadeByTable(unsigned path, unsigned start, unsigned end, unsigned progress);
};

// "FadePlayel", "LtpFade" and "HtpFade" below the playback libraries' root.
Os::Log::Context const& FadePlayelLogContext();
Os::Log::Context const& LtpFadeLogContext();
Os::Log::Context const& HtpFadeLogContext();
