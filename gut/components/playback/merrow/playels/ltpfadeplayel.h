#pragma once

#include "playback/merrow/playels/fadeplayel.h"

// A latest-takes-precedence fade: the first playel to reach the parameter
// in a frame owns it. Released with a time, it stays as the parameter's
// LTP modifier and fades the released level into what comes next.
class LtpFadePlayel : public FadePlayel {
public:
    void Refresh(PlayBack& playback, PlayDevice& device) override;
    unsigned Modify(unsigned a, unsigned b, unsigned unitId, Playel* asker, PlayParam& param, ParamState& state,
                    PlayBack* back) override;
    bool IsLtpFade() const override { return true; }
    virtual void DoUnusedRefresh(PlayParam& param, ParamState& state, PlayBack& back, PlayDevice& device);

    virtual void DoAlreadyUsedRefresh(PlayParam& param, ParamState& state, PlayBack& back, PlayDevice& device);
    virtual void DoReleasingRefresh(PlayParam& param, ParamState& state, PlayBack& back, PlayDevice& device);
    void DoCheckEditorMasking(PlayParam& param, ParamState& state, PlayBack& back, PlayDevice& device)
    {
        CheckEditorMaskingAt(m_paramIdx, param, state, back, device);
    }

protected:
    // The editor masking of the parameter at `index`, which a slot fade
    // runs for its offset parameter too.
    void CheckEditorMaskingAt(unsigned index, PlayParam& param, ParamState& state, PlayBack& back, PlayDevice& device);
};
