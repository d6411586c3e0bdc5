// Marks of a cuelist: the fixtures dark in the current cue are armed on
// their intensities, report when their output has gone out, and are moved
// dark to the marked cue's look together.

#include "playback/merrow/boss.h"
#include "playback/merrow/device.h"
#include "playback/merrow/playbacklist.h"
#include "playback/merrow/playbacklist_reads.h"

#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_body.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_state.h"
#include "lightinglayer/lumadex/programming/lumadex_res_look.h"

using namespace listreads;

namespace {

// Two different tests: the first is a mask on the status of a function id and so can match several
// functions, the second is one function id, used where a fixture's default is needed.
constexpr std::uint16_t MarkIntensityClass = 0x1;
constexpr std::uint32_t MarkIntensityFunction = 1;

// The single fixture an element names, or -1.
std::int64_t MarkedFixtureOf(Lumadex::Lkel const& element)
{
    // The number is in the low 26 bits: 0x12 gives 18, while 0x4000012 and 0x3FFFFFF both give -1.
    // The signed 64-bit result keeps -1 apart from each possible number.
    std::uint32_t const fgt = element.Header().GetFgtId();
    if ((fgt & 0x4000000) || (fgt & 0x3FFFFFF) == 0x3FFFFFF)
        return -1;
    return fgt & 0x3FFFFFF;
}

bool IsValueElement(Lumadex::Lkel const& element)
{
    unsigned const type = element.Header().GetLkelType();
    return type == 4 || type == 8 || type == 12;
}

// The fixture's device in the schedule: its pixel-mapped one first.
PlayDevice* ScheduledDevice(unsigned fixture)
{
    if (!Boss::s_pBoss)
        return nullptr;
    auto const& schedule = Boss::s_pBoss->m_schedule;
    for (std::int32_t const kind : {PlayDeviceKey::Ordinary, PlayDeviceKey::PixelMapped}) {
        auto const found = schedule.find(PlayDeviceKey{kind, fixture});
        if (found != schedule.end())
            return found->second;
    }
    return nullptr;
}

// The position of the device's first parameter of the function, or -1.
int DeviceParamOf(PlayDevice const& device, std::uint32_t function)
{
    for (std::size_t i = 0; i < device.m_params.size(); ++i)
        if (device.m_params[i].Config().m_funcId == function)
            return static_cast<int>(i);
    return -1;
}

// Gives an empty reference when the fixture array does not exist, so callers test the result
// before they use it.
Comm::ConstObjectRef<Lumadex::Fixture> FixtureObject(unsigned fixture)
{
    if (!Lumadex::Fixture::parray)
        return {};
    return Comm::ConstObjectRef<Lumadex::Fixture>(Lumadex::Fixture::parray->GetObject(fixture, throw_off));
}

std::uint32_t DefaultIntensity(Lumadex::Fixture const& fixture)
{
    unsigned feature = 0;
    Lumadex::UnitValue value;
    fixture.GetParamDefaultValue(MarkIntensityFunction, feature, value);
    return value.data;
}

} // namespace

// Forgets this list's own records only. The flags and levels that SetupMarkDataOnCue wrote to
// device parameters are not touched.
void PlayBackList::ClearMarkData()
{
    m_markData.clear();
    m_markCueId = NoCue;
}

// Collects the intensities of the current cue, adds fixtures that only the mark cue uses, keeps
// those that are dark and arms their parameters. DoItemUpdate passes m_markCueId itself; as
// markCue is a copy, clearing the member first does not lose it.
void PlayBackList::SetupMarkDataOnCue(unsigned current, unsigned markCue)
{
    ClearMarkData();
    if (current == markCue)
        return;
    Lumadex::CueStateRef const state = Lumadex::CueState::GetState(current, false);
    if (!state)
        return;
    std::uint32_t const zero = static_cast<std::uint32_t>(PlaybackFader::zeroPercent);
    // Stores one intensity of a fixture under its function, not ready yet. A later value for the
    // same function replaces the earlier one. The entry is created only once the parameter index
    // is known, so no fixture is recorded with an empty parameter list.
    auto const record = [&](unsigned fixture, std::uint32_t function, std::uint32_t level) {
        Comm::ConstObjectRef<Lumadex::Fixture> const object = FixtureObject(fixture);
        int const index = object ? object->FuncId2ParamIndex(function) : -1;
        if (index < 0)
            return;
        MarkFixture& entry = m_markData[fixture];
        entry.m_fixture = fixture;
        entry.m_markCue = markCue;
        entry.m_params[function] = MarkFixture::MarkData{function, std::uint32_t(index), zero, level, false};
    };
    // The fixture's intensity as the marking playback's, at its default.
    auto const markDefault = [&](unsigned fixture, PlayDevice& device) {
        // Returns false if the device has no such parameter, and the fixture is then not
        // remembered by the loop below.
        int const param = DeviceParamOf(device, MarkIntensityFunction);
        if (param < 0)
            return false;
        if (Comm::ConstObjectRef<Lumadex::Fixture> const object = FixtureObject(fixture))
            record(fixture, MarkIntensityFunction, DefaultIntensity(*object));
        device.m_params[std::size_t(param)].Config().m_markingPlayback = this;
        return true;
    };

    for (Lumadex::CueStateEntry const& part : state->entries) {
        Lumadex::ResLook look;
        ResolveWithMasking(look, part.look);
        // The last fixture of this part whose intensity is settled. If fixture 7 has an intensity
        // element followed by a colour element, the first records the level and the second is
        // skipped, so the default does not replace it. With the colour first, the default is
        // recorded and the intensity element then overwrites it.
        std::int64_t remembered = -1;
        for (Lumadex::Lkel const& element : look.pack) {
            std::int64_t const fixture = MarkedFixtureOf(element);
            if (fixture < 0)
                continue;
            PlayDevice* const device = ScheduledDevice(unsigned(fixture));
            std::uint32_t const function = element.Header().GetFuncId();
            if (Lumadex::FuncId(function).GetStatus() & MarkIntensityClass) {
                if (device && IsValueElement(element)) {
                    record(unsigned(fixture), function, element.GetSetting(Lumadex::Lkel::Value::Data));
                    remembered = fixture;
                }
            } else if (fixture != remembered && device && markDefault(unsigned(fixture), *device)) {
                remembered = fixture;
            }
        }
    }

    // A fixture found in the mark cue but not in the current cue's records is taken to stand at
    // its default intensity. The count test protects levels already recorded from the current cue.
    if (Lumadex::CueBody::parray)
        if (Comm::ConstObjectRef<Lumadex::CueBody> const body(Lumadex::CueBody::parray->GetObject(markCue, throw_off));
            body)
            for (Lumadex::Lkel const& element : body->look.progPack) {
                std::int64_t const fixture = MarkedFixtureOf(element);
                if (fixture < 0 || m_markData.count(unsigned(fixture)))
                    continue;
                if (PlayDevice* const device = ScheduledDevice(unsigned(fixture)))
                    markDefault(unsigned(fixture), *device);
            }

    // Only dark fixtures mark; theirs are armed to report at zero.
    std::erase_if(m_markData, [](auto const& entry) {
        // One lit intensity rules out the whole fixture: with two functions, one at zero and one
        // at half, it is dropped. A default above zero drops it as well.
        for (auto const& [function, data] : entry.second.m_params)
            if (data.m_level != data.m_zeroLevel)
                return true;
        return false;
    });
    for (auto& [fixture, entry] : m_markData) {
        PlayDevice* const device = ScheduledDevice(fixture);
        if (!device)
            continue;
        for (auto& [function, data] : entry.m_params) {
            // The index came from the fixture object, not from this device, so it is checked
            // against the parameters the device really has.
            if (data.m_paramIndex >= device->m_params.size())
                continue;
            PlayParam& param = device->m_params[data.m_paramIndex];
            // Marks the parameter as waiting and sets the zero level as the one to report at;
            // SetMark takes the report for a fixture and function.
            param.m_statusFlags |= PlayParam::StatusMarkPending;
            param.Config().m_markLevel = data.m_zeroLevel;
        }
    }
    // Set last, so the early returns above leave no mark cue together with the empty records.
    m_markCueId = markCue;
}

// Reports for a fixture or function without a record are ignored. The ready mark stays until the
// records are cleared or built anew.
void PlayBackList::SetMark(unsigned fixture, unsigned funcId)
{
    auto const entry = m_markData.find(fixture);
    if (entry == m_markData.end())
        return;
    auto const data = entry->second.m_params.find(funcId);
    if (data != entry->second.m_params.end())
        data->second.m_ready = true;
}

// A fixture may move only when its recorded intensities are all out: with two of them and one
// report, the answer is still false. The mark cue is written for a recorded fixture even then, and
// left alone for an unknown one.
bool PlayBackList::CanFixtureMarkBegin(unsigned fixture, unsigned& markCue)
{
    auto const entry = m_markData.find(fixture);
    if (entry == m_markData.end())
        return false;
    markCue = entry->second.m_markCue;
    for (auto const& [function, data] : entry->second.m_params)
        if (!data.m_ready)
            return false;
    return true;
}

// Moves the given fixtures together into the mark cue's look. The look is cut down in a copy, so
// the stored cue body keeps its full content.
void PlayBackList::GoMark(std::set<unsigned> const& fixtures, unsigned markCue)
{
    if (markCue == NoCue || !Lumadex::CueBody::parray)
        return;
    Comm::ConstObjectRef<Lumadex::Cue> const cue = CueOf(markCue);
    Comm::ConstObjectRef<Lumadex::CueBody> const body(Lumadex::CueBody::parray->GetObject(markCue, throw_off));
    if (!cue || !body)
        return;
    std::int32_t const markTime = cue->mark.markTime.Millisecs();
    // A mark time of 2000 under the Time type gives a fade of 2000 ms. With -1, or with another
    // mark type, the fade is 0 and the length comes from the look's own timing instead.
    bool const timed = cue->mark.type == Lumadex::MarkType_Time && markTime != -1;
    unsigned const fade = timed ? unsigned(markTime) : 0;
    Os::TimeMs const now = ListNow();
    PartTimerKey const mark(NewPartTimer(now, markCue, FADE_MARK, 0));
    PartTimerKey const release(NewPartTimer(now, NoItem, FADE_RELEASE, _GetReleaseTime()));
    Lumadex::Look moved = body->look;
    moved.StripFixturesAndIntensity(fixtures);
    Lumadex::ResLook look;
    ResolveWithMasking(look, moved.progPack);
    // Nothing is left to move, so the next cue is not changed and no look is played.
    if (look.pack.begin() == look.pack.end())
        return;
    m_nextCue = static_cast<std::int16_t>(markCue);
    if (timed) {
        // The timer was made with length 0 and needs its real length before GoLook, which gets it
        // for both the in and the out fades.
        mark->CheckExtendLength(fade);
    } else {
        Lumadex::TimeCache timing;
        moved.GetCachedTiming(timing);
        mark->CheckExtendLength(TimeOf(timing.totalTimeIn));
    }
    PlayBack::GoLook(look, now, mark.get(), mark.get(), release.get(), markCue, timed, fade, false, false);
}
