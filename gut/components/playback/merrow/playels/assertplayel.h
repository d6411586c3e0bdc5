#pragma once

#include "playback/merrow/playels/fadeplayel.h"

// The assert of a playback on one parameter: a linear crossfade, over the
// assert time, from the level the parameter had when the assert began to
// the level the playback's own playels give it. It is the parameter's LTP
// modifier and override while it lasts.
class AssertPlayel : public FadePlayel {
public:
    // Holds the timer (one use) and fades over `assertMs`, with no delay,
    // no function and no cue.
    AssertPlayel(PartTimer& timer, unsigned paramIdx, unsigned assertMs);

    void Refresh(PlayBack& playback, PlayDevice& device) override;
    unsigned Modify(unsigned a, unsigned b, unsigned unitId, Playel* asker, PlayParam& param, ParamState& state,
                    PlayBack* back) override;
    bool CheckDoScan() const override { return false; }
    void Scan(Playel*) override {}
    Playel* Release(PartTimer* timer, unsigned fadeMs, unsigned delayMs) override;
    bool Complete() override;
    bool IsAssert() const override { return true; }
};
