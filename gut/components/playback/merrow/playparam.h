#pragma once

#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/library/lumadex_parameter.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/os/oslog.h"

#include <cstdint>
#include <memory>
#include <vector>

class PlayBack;
class PlayDevice;
class Playel;

// What the engine keeps of one feature of a parameter: its unit, limits and
// default, and how it behaves.
struct PlayParamFeature {
    // flags
    static constexpr std::uint32_t Ranged = 0x01;
    static constexpr std::uint32_t Discrete = 0x02;
    static constexpr std::uint32_t Wraps = 0x04;
    static constexpr std::uint32_t ScalesWithIntensity = 0x08;
    // Cyan, magenta and yellow, which scale towards white.
    static constexpr std::uint32_t Subtractive = 0x10;

    void Init(unsigned int funcId, Lumadex::ParamFeature const& feature);

    std::uint32_t m_unitId = 0xFFFFFFFF;
    std::uint32_t m_min = 0;
    std::uint32_t m_max = 0;
    std::uint32_t m_default = 0;
    std::uint32_t m_flags = 0;
};

// One parameter's scratch record of one frame: what the playels claimed
// and wrote. Cleared before the playels run, so a claim lasts one frame.
struct ParamState {
    // m_status
    static constexpr std::uint8_t Claimed = 0x01;
    static constexpr std::uint8_t Unavailable = 0x02;
    static constexpr std::uint8_t Locked = 0x04;
    static constexpr std::uint8_t Written = 0x08;
    static constexpr std::uint8_t LtpTaken = 0x10;
    static constexpr std::uint8_t LtpModifierPresent = 0x20;
    static constexpr std::uint8_t HtpContributed = 0x40;
    static constexpr std::uint8_t HtpModifierPresent = 0x80;
    // m_override
    static constexpr std::uint8_t OverrideRegistered = 0x01;
    static constexpr std::uint8_t OverrideTaken = 0x02;
    static constexpr std::uint8_t EffectCountMask = 0x1C;
    static constexpr unsigned int EffectCountShift = 2;
    static constexpr std::uint8_t AssertRegistered = 0x20;
    static constexpr std::uint8_t AutoUpdateMark = 0x40;
    static constexpr std::uint8_t AbstractDriven = 0x80;
    // m_map
    static constexpr std::uint8_t MapSourced = 0x01;

    bool Has(std::uint8_t bits) const { return (m_status & bits) != 0; }
    unsigned int EffectCount() const { return (m_override & EffectCountMask) >> EffectCountShift; }

    std::uint8_t m_status = 0;
    std::uint8_t m_override = 0;
    std::uint8_t m_map = 0;
    std::int32_t m_offset = 0;
    std::int32_t m_unscaledOffset = 0;
};

// Three (feature, value) pairs: a conversion routine's channels in and out.
struct LSetting {
    std::uint32_t feature = 0;
    std::uint32_t value = 0;
};

// What of a parameter is read at the configuration, and in a frame only
// at a mark, a slot, a match, an assert or a feedback send. It lies apart
// from the parameters' array: lines of the array a frame never reads cost
// it nearly as much as the lines it reads.
struct PlayParamConfig {
    static constexpr std::uint16_t NoId = 0xFFFF;

    Comm::ConstObjectRef<Lumadex::Parameter> m_param;
    std::vector<PlayParamFeature> m_features;
    // One entry per parameter index of the device: the parameters this one
    // takes over when in use. Empty when it excludes none.
    std::vector<std::uint8_t> m_dependencyMask;
    PlayBack* m_assertingPlayback = nullptr;
    // Set while a playback waits to mark the parameter.
    PlayBack* m_markingPlayback = nullptr;
    std::uint32_t m_fixtureId = 0xFFFFFFFF;
    std::uint32_t m_markLevel = 0;
    std::uint32_t m_mapLevel = 0;
    // What an output device (a video router) reports the parameter holds,
    // and whether that differs from what was commanded.
    std::uint32_t m_externalVal = 0;
    std::int32_t m_intensityScale = 0x10000;
    std::uint16_t m_funcId = NoId;
    std::uint16_t m_paramIdx = NoId;
    std::uint16_t m_attribute = 0;
    std::uint8_t m_slotCount = 0;
    std::uint8_t m_offsetMode = 0;
    bool m_external = false;
};

// The engine's state of one parameter of one fixture: the claims of the
// frame's playels merged (HTP or LTP, asserts, marks, dependent
// parameters), the effect offset added and held within the feature, and
// the total the output protocols turn into levels.
class PlayParam {
public:
    static constexpr std::uint16_t NoId = 0xFFFF;
    static constexpr std::int16_t NoFadeType = -1;

    // m_kindFlags
    static constexpr std::uint8_t KindIntensity = 0x01;
    static constexpr std::uint8_t KindRangedIntensity = 0x02;
    static constexpr std::uint8_t KindSlot = 0x04;
    static constexpr std::uint8_t KindOffset = 0x08;
    static constexpr std::uint8_t KindAbstract = 0x10;
    static constexpr std::uint8_t KindReleasable = 0x20;
    static constexpr std::uint8_t KindInverted = 0x40;
    static constexpr std::uint8_t KindScaledOutput = 0x80;
    // m_sourceFlags
    static constexpr std::uint8_t SourceMarkTimer = 0x01;
    static constexpr std::uint8_t SourcePixelMap = 0x02;
    // m_statusFlags
    static constexpr std::uint8_t StatusFresh = 0x02;
    static constexpr std::uint8_t StatusChanged = 0x04;
    static constexpr std::uint8_t StatusChangedFeedback = 0x08;
    static constexpr std::uint8_t StatusClaimedLastFrame = 0x10;
    static constexpr std::uint8_t StatusMarkPending = 0x20;
    static constexpr std::uint8_t StatusReportMapLevel = 0x40;

    // Where a total falls among the current feature's ranges.
    struct MatchRes {
        std::uint32_t fraction = 0;
        std::uint32_t rangeId = 0;
        bool noMatch = false;
    };

    PlayParam() = default;

    // From the fixture's parameter at `index`; false when its parameter or
    // its slot partner cannot be fetched. `paramCount` is the device's
    // number of parameters, which bounds the dependency mask.
    bool Init(unsigned int index, Comm::ConstObjectRef<Lumadex::Fixture>& fixture, unsigned int fixtureId,
              unsigned int paramCount);
    void Refresh(PlayDevice& device, ParamState& state);
    void DoIntensityRefresh(PlayDevice& device, ParamState& state);
    void DoNonIntensityRefresh(PlayDevice& device, ParamState& state);
    void CalculateTotalVal(PlayDevice& device, ParamState& state);
    void SetLtpToDefault(ParamState& state);
    void Match(MatchRes& res) const;
    void Clean();

    bool IsIntensity() const { return (m_kindFlags & KindIntensity) != 0; }
    bool IsReleasable() const { return (m_kindFlags & KindReleasable) != 0; }
    // The feature by index; null past the parameter's features.
    PlayParamFeature const* Feature(unsigned int index) const
    {
        std::vector<PlayParamFeature> const& features = Config().m_features;
        return index < features.size() ? &features[index] : nullptr;
    }
    // The flags of the shown feature (m_feature); 0 without one.
    std::uint32_t ShownFlags() const
    {
        SyncShownFeature();
        return m_shownFlags;
    }
    // The fixture library's feature by index; null without one.
    Lumadex::ParamFeature const* LibraryFeature(unsigned int index) const;
    // The limit rule of Refresh on an offset: within the current feature,
    // wrapping round or held at its ends.
    void ApplyLimits(ParamState& state) const;

    PlayParamConfig& Config() { return *m_config.get(); }
    PlayParamConfig const& Config() const { return *m_config.get(); }
    // Whether the parameter takes over others when in use: the frame asks
    // without reaching the configuration.
    bool HasDependents() const { return m_hasDependents; }
    // The dependency mask, read from the configuration only when there is one.
    std::vector<std::uint8_t> const& Dependents() const
    {
        return m_hasDependents ? Config().m_dependencyMask : s_noDependents;
    }

    // What a frame reads and writes; the configuration lies apart.

    // The LTP stage.
    PlayBack* m_ltpOwner = nullptr;
    Playel* m_ltpModifier = nullptr;
    PlayBack* m_ltpModifierPlayback = nullptr;
    std::uint32_t m_ltpVal = 0;
    std::uint32_t m_heldLtpLevel = 0;
    std::uint32_t m_mapProgress = 0;
    std::uint16_t m_ltpFeature = 0;
    std::uint16_t m_ltpPaletteId = NoId;
    std::uint16_t m_ltpCueId = NoId;
    std::int16_t m_ltpFadeType = NoFadeType;

    // The HTP stage.
    std::uint32_t m_htpLevel = 0;
    PlayBack* m_htpOwner = nullptr;
    Playel* m_htpModifier = nullptr;
    std::uint32_t m_unscaledHtpLevel = 0;
    std::uint16_t m_htpPaletteId = NoId;
    std::uint16_t m_htpCueId = NoId;
    std::int16_t m_htpFadeType = NoFadeType;

    std::uint8_t m_kindFlags = 0;
    std::uint8_t m_statusFlags = 0;
    // The DMX driver of the type body it drives, NoId for none.
    std::uint16_t m_dmxDriver = NoId;
    std::uint16_t m_defaultFeature = 0;

    // Registered this frame.
    Playel* m_overridePlayel = nullptr;
    PlayBack* m_overridePlayback = nullptr;

    // The result, read by feedback and output.
    PlayBack* m_owner = nullptr;
    std::uint32_t m_baseLevel = 0;
    std::uint32_t m_heldLevel = 0;
    std::uint32_t m_totalVal = 0;
    std::uint16_t m_unit = NoId;
    std::uint16_t m_feature = 0;
    std::uint16_t m_plotId = NoId;
    std::uint16_t m_paletteId = NoId;
    std::uint16_t m_cueId = NoId;
    std::int16_t m_fadeType = NoFadeType;

    // As the totals last changed.
    PlayBack* m_sentOwner = nullptr;
    std::uint32_t m_sentBaseLevel = 0;
    std::int32_t m_sentOffset = 0;
    std::uint16_t m_sentFeature = NoId;
    bool m_sentClaimed = false;

    std::uint8_t m_sourceFlags = 0;
    bool m_hasDependents = false;
    std::uint16_t m_colourChannel = NoId;
    std::uint32_t m_defaultVal = 0;
    std::uint32_t m_defaultUnit = 0xFFFFFFFF;

    // Owned by the parameter; a copy of the parameter copies it.
    class ConfigBlock {
    public:
        ConfigBlock() : m_config(std::make_unique<PlayParamConfig>()) {}
        ConfigBlock(ConfigBlock const& other) : m_config(std::make_unique<PlayParamConfig>(*other.m_config)) {}
        ConfigBlock(ConfigBlock&&) noexcept = default;
        ConfigBlock& operator=(ConfigBlock const& other)
        {
            if (this != &other)
                m_config = std::make_unique<PlayParamConfig>(*other.m_config);
            return *this;
        }
        ConfigBlock& operator=(ConfigBlock&&) noexcept = default;
        ~ConfigBlock() = default;

        PlayParamConfig* get() const { return m_config.get(); }

    private:
        std::unique_ptr<PlayParamConfig> m_config;
    };
    ConfigBlock m_config;
    // The record the configuration's reference keeps, read by a frame's
    // match without reaching the configuration's block.
    Lumadex::Parameter const* m_parameter = nullptr;
    static inline std::vector<std::uint8_t> const s_noDependents;

private:
    // The limits and flags of the feature m_feature names, copied from the
    // configuration when it names another, so that a frame's limits and
    // scaling read only the record.
    void SyncShownFeature() const
    {
        if (m_shownIndex != m_feature)
            LoadShownFeature();
    }
    void LoadShownFeature() const;
    mutable std::uint32_t m_shownMin = 0;
    mutable std::uint32_t m_shownMax = 0;
    mutable std::uint16_t m_shownIndex = NoId;
    mutable std::uint8_t m_shownFlags = 0;

    void ResetToDefault();
    void TakeOverDependents(PlayDevice& device, ParamState& state);
    void TakeLtpStageResult(ParamState& state);
    void FireMark(PlayBack& playback);
    void SlotTotal(PlayDevice& device, ParamState const& state);
};

// The slot function of an offset function and back; -1 for one outside
// the pairs.
int SlotPartnerOf(unsigned int funcId, bool slotSide);

// Hue and saturation of the device converted into cyan, magenta and yellow
// settings in `out` (three entries); nothing is written when the type's
// colour matcher is of another kind.
void DoAbstract_HS2CMY(PlayDevice& device, unsigned char hueIndex, unsigned char satIndex, LSetting* out);

// "PlayParam" below the playback libraries' root, and "markparam".
Os::Log::Context const& PlayParamLogContext();
Os::Log::Context const& MarkParamLogContext();
