// Chase steps: the crossfade speed of the step just started, the pick of
// the next step up, down, at random or bouncing, the end modes after the
// passes, and the step timer.

#include "playback/merrow/playbacklist.h"
#include "playback/merrow/playbacklist_reads.h"

#include "playback/ferrel/playmessage.h"

#include <algorithm>
#include <limits>
#include <random>

using namespace listreads;

namespace {

// 5.2083 in 16.16: 96 units make a step of 500 ms at rate 1.
constexpr std::uint64_t StepUnitScale = 341333;
constexpr std::uint32_t EndStopNow = 0x200;
constexpr std::uint32_t EndFinishRelease = 0x400;
constexpr std::uint32_t EndFinish = 0x800;
// A draw of 31 bits gives 0 to 15 steps ahead.
constexpr unsigned RandomShift = 27;

std::minstd_rand& ChaseGenerator()
{
    static std::minstd_rand generator{std::random_device{}()};
    return generator;
}

std::uint32_t StepUnitsMs(std::uint64_t units)
{
    return static_cast<std::uint32_t>(units * StepUnitScale >> 16);
}

enum class ChaseEnd {
    None,
    StopNow,
    Finish,
    FinishWithRelease,
};

// The end mode of the flags at a wrap or turn: at the end of the list
// 0x200 stops and 0x800 finishes, at its start the other way round; 0x400
// finishes with a release at either. Up and down test 0x400 last, a
// bounce before 0x800.
ChaseEnd EndAt(std::uint32_t flags, bool atEnd, bool bounce)
{
    ChaseEnd const on200 = atEnd ? ChaseEnd::StopNow : ChaseEnd::Finish;
    ChaseEnd const on800 = atEnd ? ChaseEnd::Finish : ChaseEnd::StopNow;
    if (flags & EndStopNow)
        return on200;
    if (bounce && (flags & EndFinishRelease))
        return ChaseEnd::FinishWithRelease;
    if (flags & EndFinish)
        return on800;
    if (flags & EndFinishRelease)
        return ChaseEnd::FinishWithRelease;
    return ChaseEnd::None;
}

} // namespace

void PlayBackList::SeedChaseRandom(std::uint32_t seed)
{
    ChaseGenerator().seed(seed);
}

std::int32_t PlayBackList::ChaseFadeRate() const
{
    std::uint64_t const units = std::uint64_t{m_chaseStepLength} * m_chaseCrossfade >> 16;
    std::uint64_t const crossfadeMs = units ? std::max<std::uint64_t>(StepUnitsMs(units), 1) : 1;
    std::uint64_t const rate = (std::uint64_t{m_chaseReferenceTime} << 16) / crossfadeMs;
    return static_cast<std::int32_t>(std::min<std::uint64_t>(rate, std::numeric_limits<std::int32_t>::max()));
}

std::uint32_t PlayBackList::ChaseStepMs() const
{
    return StepUnitsMs(m_chaseStepLength);
}

void PlayBackList::ReleaseChase(Os::TimeMs time)
{
    std::uint32_t const release = _GetReleaseTime();
    PartTimerKey const timer(NewPartTimer(time, m_cueId, FADE_RELEASE, release));
    _DoExplicitRelease(*timer.get(), release);
    m_automaticArmed = false;
}

void PlayBackList::_PrepareNextChaseStep(Os::TimeMs time, PartTimer& in, PartTimer& out, PartTimer* third)
{
    if (m_chaseFinishing) {
        m_chaseFinishing = false;
        m_chasePasses = 0;
        if (m_automaticArmed || (m_flags & FlagChaseReleasesOnStop))
            ReleaseChase(time);
        return;
    }
    // Fades made for the reference cue time run in the crossfade time.
    std::int32_t const rate = ChaseFadeRate();
    in.ChangeRate(time, rate);
    out.ChangeRate(time, rate);
    if (third)
        third->ChangeRate(time, rate);

    std::vector<unsigned> const cues = GetCurrentListCueMap();
    if (cues.empty()) {
        ClearMarkData();
        return;
    }
    std::size_t const count = cues.size();
    auto const found = std::find(cues.begin(), cues.end(), m_cueId);
    bool const listed = found != cues.end();
    std::size_t const at = listed ? std::size_t(found - cues.begin()) : 0;
    unsigned step = NoCue;
    ChaseEnd end = ChaseEnd::None;
    auto const wrapped = [&](bool atEnd, bool bounce) {
        ++m_chasePasses;
        if ((bounce || m_chaseLoops != 0) && m_chasePasses >= m_chaseLoops)
            end = EndAt(m_flags, atEnd, bounce);
    };
    switch (m_chaseDirection) {
    case Lumadex::ChaseDirection_Down:
        if (!listed) {
            step = cues.back();
        } else if (at == 0) {
            step = cues.back();
            wrapped(false, false);
        } else {
            step = cues[at - 1];
        }
        break;
    case Lumadex::ChaseDirection_Random: {
        unsigned const wanted = (ChaseGenerator()() >> RandomShift) + 1;
        step = cues[at];
        if (count > 1) {
            unsigned met = 0;
            for (std::size_t k = 1; k <= count * wanted; ++k) {
                unsigned const cue = cues[(at + k) % count];
                if (cue != m_cueId && ++met == wanted) {
                    step = cue;
                    break;
                }
            }
        }
        break;
    }
    case Lumadex::ChaseDirection_Bounce:
        // One cue has nowhere to turn to: the chase stands on it.
        if (count < 2) {
            ClearMarkData();
            return;
        }
        if (!listed) {
            step = cues.front();
        } else if (m_chasePasses % 2 == 1) {
            if (at + 1 == count) {
                step = cues[count - 2];
                wrapped(true, true);
            } else {
                step = cues[at + 1];
            }
        } else if (at == 0) {
            step = cues[1];
            wrapped(false, true);
        } else {
            step = cues[at - 1];
        }
        break;
    default:
        if (!listed) {
            step = cues.front();
        } else if (at + 1 == count) {
            step = cues.front();
            wrapped(true, false);
        } else {
            step = cues[at + 1];
        }
        break;
    }

    if (end == ChaseEnd::StopNow) {
        m_chasePasses = 0;
        m_chaseFinishing = false;
        ClearMarkData();
        if (m_flags & FlagChaseReleasesOnStop)
            ReleaseChase(time);
        return;
    }
    Comm::ConstObjectRef<Lumadex::Cue> const next = CueOf(step);
    if (!next) {
        ClearMarkData();
        return;
    }
    if (end != ChaseEnd::None)
        m_chaseFinishing = true;
    if (next->isMarked && step != m_cueId)
        SetupMarkDataOnCue(m_cueId, step);
    else
        ClearMarkData();
    // The step timer runs at the chase rate, its master rate.
    _SetupAutomaticCueTimer(time, step, ChaseStepMs());
    m_automaticArmed = end == ChaseEnd::FinishWithRelease;
}

bool PlayBackList::ChaseXfadeCom(Rate_PlayMessage const& message)
{
    m_chaseCrossfade = static_cast<std::uint32_t>(message.newRate);
    return true;
}
