#pragma once

// Playels on devices of the engine's own test show, driven frame by frame
// with part timers the test moves.

#include "playback/merrow/device.h"
#include "playback/merrow/parttimer.h"
#include "playback/merrow/playback.h"
#include "playback/merrow/playels/fadeplayel.h"
#include "playback/merrow/tests/EngineFixture.h"
#include "playback/merrow/tests/EngineShow.h"

#include "lightinglayer/lumadex/resources/lumadex_effect_table.h"
#include "testsupport/lumadex/LookElements.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace merrowtest {

// A ramp under the effect-table id: the value is the size times the phase.
inline void AddRampTable(unsigned int id)
{
    auto* ramp = new Lumadex::EffectTable(8);
    for (unsigned int i = 0; i < 256; ++i)
        (*ramp)[i] = static_cast<short>(i * 128);
    (*ramp)[256] = 32767;
    _hEffectTable[id] = Comm::ConstObjectRef<Lumadex::EffectTable>(ramp);
}

class PlayelFixture : public ::testing::Test {
protected:
    PlayBack& Playback(std::int32_t priority)
    {
        playbacks.emplace_back(new PlayBack(
            Replicated(Lumadex::PlayBackType_List, 100 + std::uint32_t(playbacks.size()), 2, 3, priority)));
        return *playbacks.back();
    }
    // A timer of the playback at position 0.
    static PartTimer& Timer(PlayBack& playback, FadeType type = FADE_IN, unsigned length = 0)
    {
        return *playback.NewPartTimer(Os::TimeMs(0), PartTimer::NoItem, type, length);
    }
    // A fade of the parameter to the element's value, made and added as the
    // playback makes its playels.
    template <class Fade>
    static Fade& Add(PlayDevice& device, PlayBack& playback, unsigned int index, Lumadex::Lkel const& element,
                     PartTimer* timer, unsigned int elapsed = 0)
    {
        auto* fade = new Fade;
        fade->Init(device, index, device.m_params[index].Config().m_funcId, timer, element, false, elapsed, 1, false,
                   false);
        device.AddPlayel(*fade, playback);
        return *fade;
    }
    static Lumadex::Lkel Value(PlayDevice const& device, unsigned int index, unsigned int value, unsigned int fade = 0,
                               unsigned int delay = 0)
    {
        Lumadex::Lkel const element =
            testsupport::ValueElement(device.m_fixture, device.m_params[index].Config().m_funcId, 0, value);
        return fade || delay ? testsupport::TimedElement(element, fade, delay) : element;
    }

    EngineClocks clocks;
    EngineShow show;
    std::vector<qor::counted_ref<PlayBack>> playbacks;
};

} // namespace merrowtest
