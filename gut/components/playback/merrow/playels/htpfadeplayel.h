#pragma once

#include "playback/merrow/playels/fadeplayel.h"

// A highest-takes-precedence fade of an intensity: every playback
// contributes and the highest level wins. Released with a time, it fades
// out as the HTP level, or bends a lower contribution as the parameter's
// HTP modifier.
class HtpFadePlayel : public FadePlayel {
public:
    // FadePlayel's, after an Error for a parameter that is no intensity.
    void Init(PlayDevice& device, unsigned paramIdx, unsigned short funcId, PartTimer* timer,
              Lumadex::Lkel const& element, bool backwards, unsigned ms, unsigned cueId, bool fixedTime, bool isMap);

    void Refresh(PlayBack& playback, PlayDevice& device) override;
    unsigned Modify(unsigned a, unsigned b, unsigned unitId, Playel* asker, PlayParam& param, ParamState& state,
                    PlayBack* back) override;
    bool IsHtpFade() const override { return true; }

    void DoReleasingRefresh(PlayParam& param, ParamState& state, PlayBack& back, PlayDevice& device);
};
