#pragma once

#include "playback/merrow/playels/playel.h"

// Marks a playback active on a device without look data of its own, and
// scales the intensities and effect offsets of the device's first
// parameters by the playback's fader: how group masters and the grand
// master act on what the parameters have computed.
class ActivePlayel : public Playel {
public:
    // The fader's share of the first parameters.
    static constexpr unsigned ScaledParams = 4;
    // LTP owners of this priority or more keep their base level.
    static constexpr std::int32_t UnscaledPriority = 300;

    void Refresh(PlayBack& playback, PlayDevice& device) override;
    void ResolveCompound(PlayBack&, PlayDevice&) override {}
    unsigned Modify(unsigned, unsigned, unsigned, Playel*, PlayParam&, ParamState&, PlayBack*) override { return 0; }
    void Remove() override;
    bool CheckDoScan() const override { return true; }
    // Every older playel of the playback on the device goes.
    void Scan(Playel* other) override;
    Playel* Release(PartTimer* timer, unsigned fadeMs, unsigned delayMs) override;
    bool Complete() override { return true; }
    bool IsActive() const override { return true; }

    void Apply(PlayBack& playback, PlayDevice& device);
};
