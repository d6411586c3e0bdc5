/*
 * Sends three kinds of feedback by multicast: playback state with running fades, effect timers and
 * live parameter levels. Each sender paces itself against m_refreshStarted, then points one shared
 * stream at its own group, so FeedbackStream has to run before BeginFeedback or CommitFeedback
 * uses that stream. The two record senders walk m_playbacks and open a further datagram when the
 * current one runs short of room. Collating also changes the playbacks: it frees finished part
 * timers and empties the effect-timer queue, even while the LAN is down.
 */
#include "playback/merrow/boss_feedback.h"

#include "playback/merrow/boss.h"
#include "playback/merrow/device.h"
#include "playback/merrow/playback.h"

#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "playback/playback/feedback/pb_log.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/server/zubnet_message.h"

#include <cstdint>
#include <iterator>

namespace {

constexpr std::uint16_t PlaybackDataType = 0xA003;
constexpr std::uint16_t FxTimerDataType = 0xA00E;
constexpr unsigned int PlaybackDataGroup = 3;
constexpr unsigned int FxTimerDataGroup = 14;
constexpr unsigned int LiveDataGroup = 2;

// The bytes that introduce a record and close a datagram.
constexpr std::uint8_t RecordMarker = 0;
constexpr std::uint8_t MoreFollows = 1;
constexpr std::uint8_t LastDatagram = 2;

constexpr std::size_t ListHeadBytes = 16;
constexpr std::size_t ListEntryBytes = 12;
// A playback record without its list, and with the room one entry needs.
constexpr std::size_t PlaybackRecordRoom = 36;
constexpr std::size_t FxTimerRecordRoom = 26;
// Each room is its reserve plus one 12-byte entry: 24 + 12 = 36 and 14 + 12 = 26. Once a sender's
// room check passes, more than 12 bytes of budget remain, so the unsigned `budget - size` cannot
// wrap.
constexpr std::size_t PlaybackRecordReserve = 24;
constexpr std::size_t FxTimerRecordReserve = 14;

// PaceFeedback holds back at 99 ms or less and live data below 100 ms, so both let a send through
// from 100 ms on.
constexpr std::int32_t SendSpacingMs = 99;
constexpr std::int32_t LiveSpacingMs = 100;
constexpr unsigned int LiveFrameDivider = 3;
// The playback's status bit that mirrors its fading feedback flag.
constexpr std::uint32_t StatusFading = 0x8;
constexpr std::uint32_t FeedbackFading = 0x1;

// Wrap-aware: how far `a` is past `b`, negative when before it.
std::int32_t Since(Os::TimeMs a, Os::TimeMs b)
{
    // Subtracting unsigned and then reading the result as signed survives a clock wrap: a = 5 and
    // b = 0xFFFFFFFB give 10. It holds while the two times are less than 2^31 ms apart.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

// Whether this kind of feedback goes now: over 99 ms since the last, the
// first after `phaseMs`.
bool PaceFeedback(bool& started, Os::TimeMs& last, Os::TimeMs now, std::uint32_t phaseMs)
{
    if (!started) {
        started = true;
        // The first call only sets a start in the future and sends nothing. With now = 1000 and a
        // phase of 300, `last` becomes 1300 and the first send is due at 1400.
        last = now + phaseMs;
    }
    if (Since(now, last) <= SendSpacingMs)
        return false;
    last = now;
    return true;
}

void WritePlayset(qor::ostream& stream, cloud::Guid const& guid)
{
    auto const bytes = guid.Node().Bytes();
    stream.write(bytes.data(), static_cast<unsigned int>(bytes.size()));
    stream << guid.Serial();
}

} // namespace

PartTimer* CollateActiveFades(pb::fb::ActiveFades& fades, PlayBack& playback, PartTimer* from, std::size_t budget)
{
    fades.clear();
    PartTimerList& timers = playback.m_timers;
    for (auto at = from ? PartTimerList::iterator(from) : timers.begin(); at != timers.end();) {
        // A budget of 40 admits two entries, since 16 and 28 are below it and 40 is not. A budget
        // of 16 or less reads no timer and returns the starting one, so the caller writes an empty
        // list and resumes there in its next record.
        if (ListHeadBytes + ListEntryBytes * fades.size() >= budget)
            return &*at;
        PartTimer const& timer = *at;
        // A timer without length is left out of the list but can still be freed below. A negative
        // position goes as 0, because the cast would turn -250 into 4294967046.
        if (timer.m_length)
            fades.push_back({static_cast<std::uint16_t>(timer.m_itemId), static_cast<std::uint16_t>(timer.m_fadeType),
                             static_cast<std::uint32_t>(timer.m_position < 0 ? 0 : timer.m_position), timer.m_length});
        if (timer.m_useCount == 0)
            at = timers.erase(at);
        else
            ++at;
    }
    return nullptr;
}

void CollateActiveFxTimers(pb::fb::ActiveFxTimers& timers, PlayBack& playback, std::size_t budget)
{
    timers.clear();
    auto& queue = playback.m_fxTimerFeedback;
    for (auto at = queue.begin(); at != queue.end() && ListHeadBytes + ListEntryBytes * timers.size() < budget;) {
        FxTimerKey const key{playback.m_guid, at->id, at->index};
        FxTimerPayload const payload{at->value, at->status};
        // One search serves both cases: it finds an equal key using only `<`, and on a miss its
        // position is the hint for the insertion. Of two equal queue entries the second is
        // dropped; if its payload differs, it replaces the stored one and is sent too.
        auto const found = playback.m_fxTimers.lower_bound(key);
        if (found != playback.m_fxTimers.end() && !(key < found->first)) {
            if (found->second.syncMode == payload.syncMode && found->second.start == payload.start) {
                at = playback.EraseFxTimerFeedback(at);
                continue;
            }
            found->second = payload;
        } else {
            playback.m_fxTimers.emplace_hint(found, key, payload);
        }
        timers.push_back(*at);
        at = playback.EraseFxTimerFeedback(at);
    }
}

ZubNet::UdpStream& Boss::FeedbackStream(unsigned int groupOffset)
{
    if (!m_feedbackStream)
        m_feedbackStream.emplace();
    ZubNet::Framework const& lan = m_feedbackStream->GetFramework();
    // The senders share this stream, so the address is set again on each call; the playback group,
    // for example, is the multicast base + 3.
    m_feedbackStream->SetAddress(Net::Address(lan.GetMulticastBase() + groupOffset, lan.GetPort()));
    return *m_feedbackStream;
}

bool Boss::FeedbackLanUp() const
{
    return m_feedbackStream && m_feedbackStream->GetFramework().IsInitialized();
}

void Boss::BeginFeedback(std::uint16_t type)
{
    ZubNet::UdpStream& stream = *m_feedbackStream;
    stream.oflush();
    stream.BeginMessage();
    stream << ZubNet::Message::Header(type);
}

void Boss::CommitFeedback(char const* what, std::uint8_t marker)
{
    ZubNet::UdpStream& stream = *m_feedbackStream;
    stream << marker;
    stream.EndMessage();
    // Without a LAN the records are still collated (which frees finished
    // timers), but nothing goes.
    if (!FeedbackLanUp() || stream.ocommit())
        return;
    // Nothing is retried: the timers freed and the queue entries taken while filling this datagram
    // are not put back.
    OS_LOG(FeedbackErrorLogContext(), Os::Log::Warning,
           "Error sending " << what << " feedback packet, good = " << stream.ogood() << ", capacity = "
                            << stream.ocapacity() << ", size = " << stream.osize() << ", bad = " << stream.obad()
                            << ", timeout = " << stream.otimeout() << ", eof = " << stream.oeof()
                            << ", fail = " << stream.ofail() << ", " << stream.GetSocket().GetErrorString().c_str());
}

namespace {

// The room the stream's message framing takes after the body.
std::size_t MeasureTrailer(qor::ostream& stream)
{
    stream.oflush();
    stream.BeginMessage();
    // This byte has the size of the marker that CommitFeedback writes before EndMessage. The trial
    // message is not committed.
    stream << std::uint8_t(0);
    stream.EndMessage();
    auto const trailer = static_cast<std::size_t>(stream.osize());
    stream.oflush();
    return trailer;
}

} // namespace

void Boss::SendPlaybackData()
{
    // The phase is drawn on each call but used only on the first, giving 0 to 700 ms.
    if (!PaceFeedback(m_playbackDataPacing.started, m_playbackDataPacing.last, m_refreshStarted,
                      (m_feedbackRandom() & 7) * 100))
        return;
    ZubNet::UdpStream& stream = FeedbackStream(PlaybackDataGroup);
    auto const capacity = static_cast<std::size_t>(stream.ocapacity());
    std::size_t const trailer = MeasureTrailer(stream);
    std::size_t const recordBudget = capacity - trailer - PlaybackRecordReserve;
    BeginFeedback(PlaybackDataType);
    for (auto& entry : m_playbacks) {
        qor::counted_ref<PlayBack> const hold = entry.second;
        PlayBack& playback = *hold;
        playback.RefreshFeedback();
        PartTimer* from = nullptr;
        // Each playback gets at least one record, even without fades. When its fades need several,
        // the flags, cues and fader level are repeated in each.
        do {
            auto size = static_cast<std::size_t>(stream.osize());
            // With a capacity of 1400 and a trailer of 20, a record may start at size 1343 but not
            // at 1344, as 20 + 1344 + 36 reaches 1400. The size is read again after the new
            // header.
            if (trailer + size + PlaybackRecordRoom >= capacity) {
                CommitFeedback("ActiveFades", MoreFollows);
                BeginFeedback(PlaybackDataType);
                size = static_cast<std::size_t>(stream.osize());
            }
            from = CollateActiveFades(m_sendFades, playback, from, recordBudget - size);
            stream << RecordMarker;
            WritePlayset(stream, playback.m_guid);
            stream << playback.m_feedbackFlags << static_cast<std::uint16_t>(playback.m_currentCue)
                   << static_cast<std::uint16_t>(playback.m_nextCue) << playback.m_faderLevel << m_sendFades;
        } while (from);
        // The flags are copied into the status before ResetFeedback runs, and after the records
        // carrying them are written.
        if (playback.m_feedbackFlags & FeedbackFading)
            playback.m_status |= StatusFading;
        else
            playback.m_status &= ~StatusFading;
        playback.ResetFeedback();
    }
    // This closing datagram goes out even when there are no playbacks.
    CommitFeedback("ActiveFades", LastDatagram);
}

void Boss::SendFxTimerData()
{
    if (!PaceFeedback(m_fxTimerPacing.started, m_fxTimerPacing.last, m_refreshStarted,
                      ((m_feedbackRandom() >> 8) & 0xF) * 100))
        return;
    ZubNet::UdpStream& stream = FeedbackStream(FxTimerDataGroup);
    auto const capacity = static_cast<std::size_t>(stream.ocapacity());
    std::size_t const trailer = MeasureTrailer(stream);
    std::size_t const budget = capacity - trailer - FxTimerRecordReserve;
    BeginFeedback(FxTimerDataType);
    for (auto& entry : m_playbacks) {
        qor::counted_ref<PlayBack> const hold = entry.second;
        PlayBack& playback = *hold;
        auto size = static_cast<std::size_t>(stream.osize());
        // Unlike the fades, a playback gets one record per pass here; entries beyond the budget
        // stay queued for the next send.
        if (trailer + size + FxTimerRecordRoom >= capacity) {
            CommitFeedback("ActiveFxTimer", MoreFollows);
            BeginFeedback(FxTimerDataType);
            size = static_cast<std::size_t>(stream.osize());
        }
        CollateActiveFxTimers(m_sendFxTimers, playback, budget - size);
        ++playback.m_fxTimerSends;
        stream << RecordMarker;
        WritePlayset(stream, playback.m_guid);
        stream << m_sendFxTimers;
        // Clearing the map limits the duplicate check to entries collated for one record, so an
        // unchanged timer queued later is sent again.
        playback.m_fxTimers.clear();
    }
    CommitFeedback("ActiveFxTimer", LastDatagram);
}

void Boss::SendLiveData()
{
    Os::TimeMs const now = m_refreshStarted;
    if (!m_liveDataPacing.started) {
        m_liveDataPacing.started = true;
        // Scales 16 random bits to 0 to 99 ms: 0x8000 * 100 / 0x10000 is 50.
        m_liveDataPacing.last = now + (m_feedbackRandom() & 0xFFFF) * LiveSpacingMs / 0x10000;
    }
    // Both the call count and the time must pass, so a send comes on the fourth counted call at
    // the earliest. Calls with an empty schedule are not counted.
    if (m_schedule.empty() || ++m_liveDataCalls <= LiveFrameDivider ||
        Since(now, m_liveDataPacing.last) < LiveSpacingMs)
        return;
    m_liveDataPacing.last = now;
    m_liveDataCalls = 0;
    // The range runs from the first device with something to send to just past the last, including
    // quiet ones between: if devices 1 and 4 report, 1 to 4 go. The loop has no early exit because
    // ProcessLiveFeedback must run on each device.
    auto first = m_schedule.end();
    auto last = m_schedule.end();
    for (auto at = m_schedule.begin(); at != m_schedule.end(); ++at)
        if (at->second->ProcessLiveFeedback(now, m_feedbackGeneration)) {
            if (first == m_schedule.end())
                first = at;
            last = std::next(at);
        }
    // This comes before the LAN test because it creates the stream, without which FeedbackLanUp
    // returns false.
    ZubNet::UdpStream& stream = FeedbackStream(LiveDataGroup);
    if (first == m_schedule.end() || !FeedbackLanUp())
        return;
    m_liveWriter.Reset();
    for (auto at = first; at != last; ++at) {
        PlayDevice& device = *at->second;
        // A device without a fixture is still added, under a default type, so the run keeps its
        // place for it.
        Lumadex::TypeId const type = device.m_fixtureRef ? device.m_fixtureRef->typeId : Lumadex::TypeId();
        m_liveWriter.AddDevice(type, device.m_feedback);
    }
    int numParams = 0;
    int paramSize = 0;
    int totalSize = 0;
    int numPackets = 0;
    m_liveWriter.Emit(stream, numParams, paramSize, totalSize, numPackets);
    OS_LOG(FeedbackMetricsLogContext(), Os::Log::Debug,
           "FeedbackMetrics (send): numDevices=" << static_cast<unsigned int>(std::distance(first, last))
                                                 << ", numParams=" << numParams << ", paramSize=" << paramSize
                                                 << ", totalSize=" << totalSize << ", numPackets=" << numPackets);
}

Os::Log::Context const& FeedbackMetricsLogContext()
{
    // A function-local static is built on first use, so callers don't depend on the initialization
    // order of other source files.
    static Os::Log::Context const context("Metrics", pb::fb::PBFeedbackLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& FeedbackErrorLogContext()
{
    static Os::Log::Context const context("Error", pb::fb::PBFeedbackLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& PlayDeviceLogContext()
{
    static Os::Log::Context const context("PlayDevice", pb::PBLogContext(), Os::Log::AllButDebug);
    return context;
}
