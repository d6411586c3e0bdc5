/*
 * Turns a fixture's parameters and the frame clock into the picture that fetches sample.
 * Refresh(params) decodes the values and, when the mode, speed, range or file has changed,
 * restarts the clock, rebuilds the frame list or requests media. Refresh() takes finished media at
 * the frame boundary, publishes the state and periodically adopts the reference node's timing.
 * CalculateAnimationFrame turns the time since m_startTime into a position in m_frames, and
 * readFrame decodes the frame found there. SetPicture renews the cached bits and size, so a change
 * of picture has to pass through it.
 */
#include "playback/merrow/pixelsource/pixel_source_engine.h"

#include "playback/merrow/pixelsource/pixel_source_log.h"
#include "playback/merrow/pixelsource/pixel_source_manager.h"

#include "playback/merrow/boss.h"
#include "playback/merrow/playparam.h"
#include "playback/merrow/refresh_period.h"

#include "lightinglayer/lumadex/library/lumadex_func_value.h"
#include "lightinglayer/lumadex/library/lumadex_unit.h"
#include "playback/playback/pb_pse_state.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud.h"
#include "system/qorlib/text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace pb::PixelSource {

namespace {

// A rotation or scroll axis whose parameter arrives in this unit runs; in another unit it holds a
// set value.
constexpr unsigned short ContinuousUnit = 6;

// The percent form of a total: -400 to about +400.
double PercentOf(PlayParam const& param)
{
    // 32768 is the zero point and 8192 steps make 100 percent: a total of 40960 gives 100, and 0
    // gives -400.
    return (static_cast<double>(param.m_totalVal) - 32768.0) / 8192.0 * 100.0;
}

// The actual value of a total in the parameter's unit; 0 for a unit that is
// not there or not continuous.
std::int32_t ActValOf(PlayParam const& param)
{
    auto const unit = _hUnit.find(param.m_unit);
    if (unit == _hUnit.end() || !unit->second || !unit->second->IsCont())
        return 0;
    return unit->second->UnitVal2ActVal(param.m_totalVal);
}

std::int32_t WholeOf(std::int32_t actVal)
{
    // Actual values carry 14 fraction bits. The shift rounds down, not toward zero: 24576 (1.5)
    // gives 1, and -24576 gives -2.
    return actVal >> 14;
}

// The number at the start of the value's display text, as the consoles show it.
double DisplayNumberOf(PlayParam const& param)
{
    Lumadex::FuncValue const value(param.Config().m_funcId, param.m_unit == 0, param.m_feature, param.m_totalVal);
    qor::text_base<wchar_t> text(128, 0);
    value.ToDisplayText(text);
    char ascii[128] = {};
    // At most 127 characters are copied, so the zero-filled array stays terminated for strtod.
    unsigned int const n = std::min(text.length(), 127u);
    for (unsigned int i = 0; i < n; ++i)
        ascii[i] = text.c_str()[i] < 128 ? static_cast<char>(text.c_str()[i]) : '?';
    // strtod stops at the first character that can't belong to a number, so a unit sign after the
    // digits, turned into '?' above, does no harm. Text without a leading number gives 0.
    return std::strtod(ascii, nullptr);
}

char const* RemarkOf(int remark)
{
    // Indexed by the remark numbers set in CalculateAnimationFrame, 0 to 7. There is no range
    // check, so a new remark needs its text added at the matching place.
    static char const* const remarks[] = {"",
                                          " (calculated frame)",
                                          " (playback complete)",
                                          " (no valid frames)",
                                          " (play speed zero)",
                                          " (scrub inframe)",
                                          " (scrub outframe)",
                                          " (paused)"};
    return remarks[remark];
}

// The modes whose frame follows the clock; scrubbing and pause pick theirs without it. The list
// has to match the timed cases in CalculateAnimationFrame.
bool IsTimedMode(std::int32_t mode)
{
    switch (mode) {
    case Engine::OnceForward:
    case Engine::OnceReverse:
    case Engine::LoopForward:
    case Engine::LoopReverse:
    case Engine::ForwardBounce:
    case Engine::ReverseBounce:
        return true;
    default:
        return false;
    }
}

} // namespace

std::int32_t byteToPercent(int v)
{
    // The result has 14 fraction bits: 128 gives 822412, about 50.2 percent. The 64-bit product
    // keeps an int above the byte range from overflowing before the division.
    return static_cast<std::int32_t>(static_cast<std::int64_t>(v) * 16384 * 100 / 255);
}

Engine::Engine(std::uint32_t id) : m_id(id)
{
    // Without a running cloud m_state stays empty, and publishState then returns at once; playback
    // itself doesn't depend on it.
    if (!pb::IsInitialized())
        return;
    m_state = cloud::HObject<pb::PSE_State>(pb::Cloud()->Push(new pb::PSE_State(id), 0, true, false));
}

Engine::~Engine()
{
    // The loader shares ownership of the load, so it can outlive the engine; the flag tells the
    // loader that nobody will take the result.
    if (m_pending)
        m_pending->cancelled.store(true, std::memory_order_release);
    if (m_state.IsValid() && pb::IsInitialized())
        pb::Cloud()->Delete(m_state.Get(), true, true);
    m_state.Reset();
}

Os::TimeMs Engine::Now() const
{
    return Boss::s_pBoss ? Boss::s_pBoss->m_now : Os::TimeMs();
}

bool Engine::Syncing() const
{
    // While this holds, the start time and axis positions come from the reference node, so the
    // callers avoid restarting the clock or zeroing the axes.
    return m_fresh && Manager::IsInitialized() && Manager::Get().InitialSyncWindow();
}

std::uint8_t Engine::GetDMXFromPercent(double percent)
{
    // The two offsets make both ends fit a byte: -100 gives 0, 0 gives 128 and 100 gives 255. The
    // fraction is cut off, so 50 gives 191.
    double const value = percent <= 0 ? percent * 1.28 + 128 : percent * 1.28 + 127;
    return static_cast<std::uint8_t>(static_cast<std::uint16_t>(static_cast<std::int32_t>(value)));
}

std::uint16_t Engine::getModValue(unsigned short unitId, int actVal)
{
    // Unit 0 is a percentage and is scaled to a byte: 100 percent gives 255, 50 gives 127. With
    // another unit the whole part is passed on as it is.
    if (unitId != 0)
        return static_cast<std::uint16_t>(static_cast<std::uint32_t>(actVal) >> 14);
    return static_cast<std::uint16_t>(static_cast<std::int32_t>(WholeOf(actVal) / 100.0 * 255));
}

void Engine::roundToNearestRefresh(Os::TimeMs& time)
{
    std::uint32_t const period = g_refreshPeriodms.load(std::memory_order_relaxed);
    if (period == 0)
        return;
    std::uint32_t const t = time;
    std::uint32_t const r = t % period;
    if (r == 0)
        return;
    // Times below half a period go down, the rest up. With a period of 25, 110 becomes 100 and 112
    // becomes 125, since the half is cut to 12.
    time = r < (period >> 1) ? t - r : t + period - r;
}

QString Engine::stringFromEnum(std::int32_t mode)
{
    switch (mode) {
    case OnceForward:
        return QStringLiteral("Once Forward");
    case OnceReverse:
        return QStringLiteral("Once Reverse");
    case LoopForward:
        return QStringLiteral("Loop Forward");
    case LoopReverse:
        return QStringLiteral("Loop Reverse");
    case ScrubInframe:
        return QStringLiteral("Scrub Inframe");
    case ScrubOutframe:
        return QStringLiteral("Scrub Outframe");
    case Pause:
        return QStringLiteral("Pause");
    case ForwardBounce:
        return QStringLiteral("Forward Bounce");
    case ReverseBounce:
        return QStringLiteral("Reverse Bounce");
    default:
        return QStringLiteral("?");
    }
}

void Engine::Refresh(std::vector<PlayParam>& params)
{
    // Axes, effects, mode and media are gathered in copies and compared with the members after the
    // loop. Speed and the in and out frames are written directly, so their old values are saved
    // here for the same comparison.
    std::array<PixelAxis, AxisCount> axes = m_axes;
    std::array<PixelEffect, 3> effects = m_effects;
    std::int32_t folder = m_mediaFolder, file = m_mediaFile;
    std::int32_t const inFrame = m_inFrame, outFrame = m_outFrame, speed = m_playSpeed;
    std::int32_t mode = m_playMode;

    // An axis that stops running loses its accumulated position, so a value set by hand isn't
    // offset by earlier movement.
    auto setRunning = [](PixelAxis& axis, PlayParam const& param) {
        axis.m_running = param.m_unit == ContinuousUnit;
        if (!axis.m_running)
            axis.m_position = 0;
    };
    for (PlayParam const& param : params) {
        switch (param.Config().m_funcId) {
        case 1:
            m_intensity = static_cast<float>(PercentOf(param) / 100);
            break;
        case 9:
            m_cyan = WholeOf(ActValOf(param));
            break;
        case 10:
            m_magenta = WholeOf(ActValOf(param));
            break;
        case 11:
            m_yellow = WholeOf(ActValOf(param));
            break;
        case 110:
            axes[RotateX].m_offset = WholeOf(ActValOf(param));
            break;
        case 111:
            axes[RotateY].m_offset = WholeOf(ActValOf(param));
            break;
        case 112:
        case 113:
        case 114: {
            // Functions 112 to 114 index the axes directly, 113 giving RotateY, so the three
            // rotations must stay first and in this order in the Axis enum.
            PixelAxis& axis = axes[param.Config().m_funcId - 112];
            axis.m_value = WholeOf(ActValOf(param));
            setRunning(axis, param);
            break;
        }
        case 135:
            mode = param.m_feature;
            break;
        case 136:
            m_playSpeed = WholeOf(ActValOf(param));
            break;
        case 137:
            m_inFrame = WholeOf(ActValOf(param));
            break;
        case 138:
            m_outFrame = WholeOf(ActValOf(param));
            break;
        case 261:
            axes[RotateX].m_scale = DisplayNumberOf(param);
            break;
        case 262:
            axes[RotateY].m_scale = DisplayNumberOf(param);
            break;
        case 265:
            m_brightness = GetDMXFromPercent(PercentOf(param));
            break;
        case 266:
            m_contrast = GetDMXFromPercent(PercentOf(param));
            break;
        case 795:
            m_gamma = GetDMXFromPercent(PercentOf(param));
            break;
        case 286:
            effects[0].m_mode = WholeOf(ActValOf(param));
            break;
        case 288:
            effects[1].m_mode = WholeOf(ActValOf(param));
            break;
        case 592:
            effects[2].m_mode = WholeOf(ActValOf(param));
            break;
        case 296:
            effects[0].m_value1 = static_cast<std::uint8_t>(getModValue(param.m_unit, ActValOf(param)));
            break;
        case 297:
            effects[0].m_value2 = static_cast<std::uint8_t>(getModValue(param.m_unit, ActValOf(param)));
            break;
        case 298:
            effects[0].m_value3 = static_cast<std::uint8_t>(getModValue(param.m_unit, ActValOf(param)));
            break;
        case 271:
            effects[1].m_value1 = static_cast<std::uint8_t>(getModValue(param.m_unit, ActValOf(param)));
            break;
        case 272:
            effects[1].m_value2 = static_cast<std::uint8_t>(getModValue(param.m_unit, ActValOf(param)));
            break;
        case 273:
            effects[1].m_value3 = static_cast<std::uint8_t>(getModValue(param.m_unit, ActValOf(param)));
            break;
        case 595:
            effects[2].m_value1 = static_cast<std::uint8_t>(getModValue(param.m_unit, ActValOf(param)));
            break;
        case 596:
            effects[2].m_value2 = static_cast<std::uint8_t>(getModValue(param.m_unit, ActValOf(param)));
            break;
        case 597:
            effects[2].m_value3 = static_cast<std::uint8_t>(getModValue(param.m_unit, ActValOf(param)));
            break;
        case 299:
            // Folder and file keep their fraction bits, unlike most values here, so a change in
            // the fraction alone also counts as a new media choice.
            folder = ActValOf(param);
            break;
        case 300:
            file = ActValOf(param);
            break;
        case 1010:
        case 1011: {
            PixelAxis& axis = axes[param.Config().m_funcId == 1010 ? ScrollX : ScrollY];
            // Scroll takes the percent form, cut toward zero, where the rotations take the actual
            // value.
            axis.m_value = static_cast<std::int32_t>(PercentOf(param));
            setRunning(axis, param);
            break;
        }
        default:
            break;
        }
    }

    if (mode != m_playMode) {
        m_complete = false;
        // With -1 the next position can't be below the last one, so the first frame after the
        // change isn't mistaken for the end of a pass.
        m_lastListPosition = -1;
        // The clock ran on during the pause. Moving the start time makes the elapsed time match
        // the held frame number again instead of including the time spent paused.
        if (m_playMode == Pause)
            doStartTime(m_frameIndex);
        OS_LOG(EngineLogContext(), Os::Log::Information,
               "[" << m_id << "] Play mode changed to " << stringFromEnum(mode).toLatin1().constData());
        m_playMode = mode;
        // The new mode has to be stored first, because the rebuild reads it to decide whether to
        // reverse the list. The rebuild also discards a direction left over from bouncing.
        buildVideoFramePlaybackOrder();
        if (mode == Pause && !Syncing())
            publishState();
    }
    if (m_playSpeed != speed) {
        OS_LOG(EngineLogContext(), Os::Log::Debug, "[" << m_id << "] Play speed changed to " << m_playSpeed);
        // Elapsed time is divided by the new frame length, so an unchanged start would make the
        // position jump. At 25 frames a second, frame 50 lies 2000 ms back at speed 100 but 4000
        // ms back at speed 50.
        if (HasClip() && !Syncing())
            doStartTime(m_frameIndex);
    }
    if (folder != m_mediaFolder || file != m_mediaFile) {
        m_complete = false;
        m_mediaFolder = folder;
        m_mediaFile = file;
        m_lastListPosition = -1;
        changeMedia();
    }
    if (m_inFrame != inFrame || m_outFrame != outFrame)
        buildVideoFramePlaybackOrder();
    for (unsigned int i = 0; i < AxisCount; ++i)
        if (axes[i] != m_axes[i])
            m_axes[i] = axes[i];
    for (unsigned int i = 0; i < effects.size(); ++i)
        if (effects[i] != m_effects[i])
            m_effects[i] = effects[i];
    // Runs last because the cached flags are derived from the axes and effects stored just above.
    CacheFlags();
}

void Engine::changeMedia()
{
    // The frame shows the old media until the new is decoded: a later change
    // supersedes a load not yet taken.
    if (m_pending)
        m_pending->cancelled.store(true, std::memory_order_release);
    // The request only queues the work; TakeMedia picks the result up in a later frame, and
    // replacing m_pending drops the engine's hold on the older load.
    m_pending = MediaLoader::Get().Request(m_id, m_mediaFolder, m_mediaFile);
}

void Engine::TakeMedia()
{
    // The acquire load lets this thread read the media that the loader wrote before it set done.
    if (!m_pending || !m_pending->done.load(std::memory_order_acquire))
        return;
    // The load leaves m_pending before its media are shown, so MediaLoading is already false while
    // ShowMedia runs.
    std::shared_ptr<MediaLoad> const load = std::move(m_pending);
    m_pending.reset();
    // Its values are the ones asked for last: a superseded load is cancelled
    // and never left pending.
    ShowMedia(std::move(load->media));
}

void Engine::ShowMedia(Media media)
{
    m_media = std::move(media);
    // A clip arrives with its first frame decoded, so it stands at frame 0. The value -1 marks
    // that no clip frame is shown, which makes a later target of 0 count as a change and be read.
    m_frameIndex = HasClip() && !m_media.picture.isNull() ? 0 : -1;
    SetPicture(m_media.picture);
    // During the initial sync the reference's axis positions and start time are adopted; otherwise
    // new media start with the axes at zero.
    if (Syncing())
        SyncWithCloud();
    else
        for (PixelAxis& axis : m_axes)
            axis.m_position = 0;
    buildVideoFramePlaybackOrder();
    if (Syncing()) {
        // A paused clip gets no frame from the clock, so the reference's pause frame has to be
        // read here for this node to show the same picture.
        if (HasClip() && m_playMode == Pause)
            readFrame(m_syncedPauseFrame);
    } else if (HasClip() && IsTimedMode(m_playMode)) {
        doStartTime(getFrameIndexFromDmx(m_inFrame));
    }
}

void Engine::SetPicture(QImage const& image)
{
    // The fetches read the bits as 32-bit pixels, so other formats are converted once here rather
    // than at each sample.
    if (!image.isNull() && image.format() != QImage::Format_ARGB32 && image.format() != QImage::Format_RGB32)
        m_media.picture = image.convertToFormat(QImage::Format_ARGB32);
    else if (&image != &m_media.picture)
        m_media.picture = image;
    QImage const& picture = m_media.picture;
    m_width = picture.isNull() ? 0 : picture.width();
    m_height = picture.isNull() ? 0 : picture.height();
    // The pointer belongs to m_media.picture and goes stale if that image is replaced without
    // coming through here. constBits is used because it doesn't detach shared image data.
    m_bits = picture.isNull() ? nullptr : reinterpret_cast<QRgb const*>(picture.constBits());
    // The stride counts pixels, not bytes; both accepted formats use four bytes a pixel.
    m_stride = picture.isNull() ? 0 : static_cast<int>(picture.bytesPerLine() / 4);
}

void Engine::buildVideoFramePlaybackOrder()
{
    m_frames.clear();
    if (!HasClip())
        return;
    int const a = getFrameIndexFromDmx(m_inFrame);
    int const b = getFrameIndexFromDmx(m_outFrame);
    int const count = m_media.clip->FrameCount();
    // Both ends are included. An in frame after the out frame wraps through the end of the clip:
    // with 10 frames, in 8 and out 2 give 8, 9, 0, 1, 2.
    if (a <= b) {
        for (int i = a; i <= b; ++i)
            m_frames.push_back(i);
    } else {
        for (int i = a; i < count; ++i)
            m_frames.push_back(i);
        for (int i = 0; i <= b; ++i)
            m_frames.push_back(i);
    }
    if (m_playMode == OnceReverse || m_playMode == LoopReverse || m_playMode == ReverseBounce)
        reverseFrameOrder();
}

void Engine::reverseFrameOrder()
{
    std::vector<std::int32_t> reversed(m_frames.rbegin(), m_frames.rend());
    m_frames.swap(reversed);
}

int Engine::getFrameIndexFromDmx(int position) const
{
    if (!HasClip())
        return 0;
    int const count = m_media.clip->FrameCount();
    // Positions are fractions of 65536, so 32768 in a 10-frame clip gives frame 5. The full 65536
    // would give 10, one past the end, and is clamped to 9.
    int const index = static_cast<int>(static_cast<double>(position) / 65536 * count);
    return std::max(std::min(index, count - 1), 0);
}

// Moves the start time back by the length of the given number of frames, so that
// CalculateAnimationFrame arrives at that number as its list position. A failed seek or a zero
// rate leaves the clock as it was, and nothing is published.
void Engine::doStartTime(int frame)
{
    if (!HasClip() || !m_media.clip->SeekToFrameIndex(frame))
        return;
    // Speed is a percentage of the clip's own rate: 50 on a 25-frame clip gives 12.5 frames a
    // second.
    float const rate = static_cast<float>(m_playSpeed) * m_media.clip->FramesPerSecond() / 100;
    if (rate == 0)
        return;
    auto const back = static_cast<std::int64_t>(frame * (1000 / rate));
    m_startTime = static_cast<std::uint32_t>(Now()) - static_cast<std::uint32_t>(back);
    roundToNearestRefresh(m_startTime);
    OS_LOG(EngineLogContext(), Os::Log::Debug, "[" << m_id << "] push frame index " << frame);
    publishState();
}

void Engine::CalculateAnimationFrame()
{
    Os::TimeMs const now = Now();
    // Further calls at the same frame time return here, so the list position and bounce direction
    // advance at most once a frame.
    if (!HasClip() || !m_media.clip->Valid() || static_cast<std::uint32_t>(now) == m_lastAnimation)
        return;
    m_lastAnimation = now;
    // Unsigned subtraction keeps the elapsed time right when the millisecond counter wraps between
    // start and now.
    std::uint32_t const elapsed = static_cast<std::uint32_t>(now) - static_cast<std::uint32_t>(m_startTime);
    // Branches that choose no frame leave the target equal to the current one, so nothing is read
    // and the picture stays.
    int target = m_frameIndex;
    int remark = 0;
    switch (m_playMode) {
    case OnceForward:
    case OnceReverse:
    case LoopForward:
    case LoopReverse:
    case ForwardBounce:
    case ReverseBounce: {
        float const rate = static_cast<float>(m_playSpeed) * m_media.clip->FramesPerSecond() / 100;
        if (rate == 0) {
            remark = 4;
            break;
        }
        if (m_frames.empty()) {
            remark = 3;
            break;
        }
        // Elapsed time over the frame length, wrapped to the list: 2000 ms at 25 frames a second
        // is 50, which in a list of 40 gives position 10.
        auto const position = static_cast<std::int32_t>(
            static_cast<std::uint32_t>(static_cast<std::int64_t>(elapsed / (1000 / rate))) % m_frames.size());
        // A position lower than the last one means the list has started over. The once modes then
        // hold their frame until the mode or media change, the bounces turn round, and the loops
        // just carry on.
        if (position < m_lastListPosition) {
            if (m_playMode == OnceForward || m_playMode == OnceReverse) {
                m_complete = true;
            } else if (m_playMode == ForwardBounce || m_playMode == ReverseBounce) {
                reverseFrameOrder();
                // Makes the comparison at the end differ, so the frame is read again even if the
                // turned list gives the same one.
                m_frameIndex = -1;
            }
        }
        if (m_complete) {
            remark = 2;
            break;
        }
        m_lastListPosition = position;
        target = m_frames[static_cast<std::size_t>(position)];
        remark = 1;
        break;
    }
    case ScrubInframe:
        target = getFrameIndexFromDmx(m_inFrame);
        remark = 5;
        break;
    case ScrubOutframe:
        target = getFrameIndexFromDmx(m_outFrame);
        remark = 6;
        break;
    case Pause:
        target = m_frameIndex;
        remark = 7;
        break;
    default:
        break;
    }
    OS_LOG(EngineLogContext(), Os::Log::Debug,
           "[" << m_id << "] frame: " << target << " elapsed: " << elapsed
               << " refresh: " << static_cast<std::uint32_t>(now)
               << " start: " << static_cast<std::uint32_t>(m_startTime) << RemarkOf(remark));
    if (target != m_frameIndex)
        readFrame(target);
}

bool Engine::readFrame(int index)
{
    if (!HasClip())
        return false;
    // After a failed seek the old index and picture stay, so the next calculation can try again.
    if (!m_media.clip->SeekToFrameIndex(index)) {
        OS_LOG(EngineLogContext(), Os::Log::Error, "[" << m_id << "] ERROR IN SEEK to frame index " << index);
        return false;
    }
    m_frameIndex = index;
    m_media.clip->ReadFrame();
    // The deep copy keeps the shown picture, and the cached pointer into it, independent of the
    // clip's own image.
    SetPicture(m_media.clip->Image().copy());
    return true;
}

void Engine::Refresh()
{
    // Media are taken first so that the transform is rebuilt for the new picture's size and the
    // published state carries its frame index.
    TakeMedia();
    onNewTransform();
    publishState();
    if (++m_syncCount > 7) {
        SyncWithCloud();
        m_syncCount = 0;
    }
}

void Engine::publishState()
{
    if (!m_state.IsValid() || !pb::IsInitialized())
        return;
    m_state->Update(m_startTime, Now(), m_frameIndex, m_axes[RotateX].m_position, m_axes[RotateY].m_position,
                    m_axes[RotateZ].m_position, m_axes[ScrollX].m_position, m_axes[ScrollY].m_position);
    pb::Cloud()->Push(m_state.Get(), 0, true, false);
}

void Engine::SyncWithCloud()
{
    cloud::HObject<pb::PSE_State> reference;
    // With no reference to follow, the engine keeps its own timing.
    if (!Manager::Get().GetSync(m_id, reference))
        return;
    cloud::Guid const& theirs = reference->guid;
    // The reference is this engine's own state when both identifiers are unset, or when serial and
    // node bytes agree; there is nothing to adopt then.
    bool const own = m_state.IsValid() && ((!theirs.IsValid() && !m_state->guid.IsValid()) ||
                                           (theirs.Serial() == m_state->guid.Serial() &&
                                            std::ranges::equal(theirs.Node().Bytes(), m_state->guid.Node().Bytes())));
    if (own) {
        OS_LOG(EngineLogContext(), Os::Log::Debug, "[" << m_id << "] I am the ref: " << reference);
        return;
    }
    m_syncedPauseFrame = reference->m_pauseFrame;
    // Taking over the start time is enough to align the frames of a timed mode, since the position
    // is computed from it each time; the axes accumulate, so their positions are copied too.
    m_startTime = reference->m_start;
    m_axes[RotateX].m_position = reference->m_xAccum;
    m_axes[RotateY].m_position = reference->m_yAccum;
    m_axes[RotateZ].m_position = reference->m_zAccum;
    m_axes[ScrollX].m_position = reference->m_xWrap;
    m_axes[ScrollY].m_position = reference->m_yWrap;
    OS_LOG(EngineLogContext(), Os::Log::Debug, "[" << m_id << "] sync me : " << m_state);
    OS_LOG(EngineLogContext(), Os::Log::Debug, "[" << m_id << "] sync ref: " << reference);
}

} // namespace pb::PixelSource
