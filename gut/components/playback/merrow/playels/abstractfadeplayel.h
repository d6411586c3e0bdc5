#pragma once

#include "playback/merrow/playels/ltpfadeplayel.h"

#include "playback/merrow/playparam.h"

// A fade of a fixture's abstract hue or saturation that drives the real
// cyan, magenta and yellow through a conversion: they show as locked to
// lower tiers while it runs.
class AbstractFadePlayel : public LtpFadePlayel {
public:
    static constexpr unsigned int Channels = 3;
    // m_cmyFlags
    static constexpr std::uint16_t ChannelStarted = 0x1;
    static constexpr std::uint16_t ChannelDriven = 0x2;
    static constexpr std::uint16_t ChannelFading = 0x8;

    // A conversion of the abstract parameters into the driven channels and
    // the units of those.
    struct Definition {
        void (*routine)(PlayDevice&, unsigned char, unsigned char, LSetting*) = nullptr;
        unsigned int unitIds[4] = {};
    };

    AbstractFadePlayel() { m_compound = true; }

    // FadePlayel's; for hue or saturation, the channels and the definition.
    void Init(PlayDevice& device, unsigned paramIdx, unsigned short funcId, PartTimer* timer,
              Lumadex::Lkel const& element, bool backwards, unsigned ms, unsigned cueId, bool fixedTime, bool isMap);

    void Refresh(PlayBack& playback, PlayDevice& device) override;
    void ResolveCompound(PlayBack& playback, PlayDevice& device) override;
    unsigned Modify(unsigned a, unsigned b, unsigned unitId, Playel* asker, PlayParam& param, ParamState& state,
                    PlayBack* back) override;
    Playel* Release(PartTimer* timer, unsigned fadeMs, unsigned delayMs) override;
    bool IsAbstractFade() const override { return true; }

    std::uint8_t m_cmyParamIdx[Channels] = {NoParam, NoParam, NoParam};
    std::uint16_t m_cmyStartVals[4] = {};
    std::uint16_t m_cmyFlags[4] = {};
    std::uint8_t m_definitionIdx = 0;
    std::uint8_t m_hueParamIdx = NoParam;
    std::uint8_t m_satParamIdx = NoParam;

private:
    // The number of driven channels: up to the first missing one.
    unsigned int ChannelCount() const;
};
