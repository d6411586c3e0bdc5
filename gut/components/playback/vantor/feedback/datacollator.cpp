#include "playback/vantor/feedback/datacollator.h"

#include "playback/playback/feedback/pb_log.h"
#include "system/net/address.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/text.h"
#include "system/xtti/archive_log.h"
#include "zubnet/framework/zubnet.h"

#include <exception>

Os::Log::Context const& DataCollatorLogContext()
{
    static Os::Log::Context const context("DataCollator", pb::fb::PBFeedbackLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& PlaybackDataCollatorLogContext()
{
    static Os::Log::Context const context("PlaybackDataCollator", pb::fb::PBFeedbackLogContext(), Os::Log::AllButDebug);
    return context;
}

namespace {

enum Marker : std::uint8_t {
    Record = 0,
    DatagramEnd = 1,
    SetEnd = 2,
};

// Marker, guid, flags, cues, value and the fade count.
constexpr unsigned int FadeBytes = 12;
// The most fades one UDP datagram can carry, for a stream that cannot tell
// what is left.
constexpr std::uint32_t MaxDatagramFades = 65536 / FadeBytes;

qor::text_base<char>& AppendPlayset(qor::text_base<char>& text, cloud::Guid const& playset)
{
    for (std::uint8_t byte : playset.Node().Bytes())
        text.add_hex(byte, 2);
    return text << ":" << playset.Serial();
}

void WarnBadRecord()
{
    OS_LOG(PlaybackDataCollatorLogContext(), Os::Log::Warning, "PlaybackDataCollator Playset marker missing ");
}

} // namespace

DataCollator::DataCollator(unsigned short type, Os::MillisecondSource const& monotonic)
    : Lumadex::Pipe(type), m_lock(10), m_monotonic(monotonic)
{}

DataCollator::~DataCollator()
{
    if (ZubNet::Framework* lan = ZubNet::Get(); lan && EventHandler::IsRegistered())
        lan->GetAttributesManager().Unregister(*this);
}

void DataCollator::HandleEvent(unsigned int events, ZubNet::Node::Attributes const& /*previous*/,
                               ZubNet::Node::Attributes const& current)
{
    if (!(events & ZubNet::Node::NodeDown))
        return;
    Os::WriteKey const hold(m_lock);
    auto const node = m_active.find(current.GetGuid());
    if (node == m_active.end())
        return;
    OS_LOG(DataCollatorLogContext(), Os::Log::Debug,
           "Node " << current.GetGuid().GetTextName(true).c_str() << " removed from active list");
    m_active.erase(node);
}

bool DataCollator::NoteSet(Gut::Guid const& sender, bool complete)
{
    Os::ClockMs const now = m_monotonic.Now();
    auto [node, added] = m_active.try_emplace(sender);
    if (added) {
        node->second.since = now;
        OS_LOG(PlaybackDataCollatorLogContext(), Os::Log::Debug,
               "Node " << sender.GetTextName(true).c_str() << " added to active list");
    }
    node->second.complete = complete;
    if (complete)
        node->second.since = now;
    OS_LOG(PlaybackDataCollatorLogContext(), Os::Log::Debug,
           "Node " << sender.GetTextName(true).c_str() << " data received "
                   << (complete ? qor::text_base<char>::true_literal : qor::text_base<char>::false_literal));
    // A node that has not completed a set for a while (an engine stopped
    // without going down) no longer holds the others back.
    for (auto const& [guid, state] : m_active)
        if (!state.complete && now - state.since <= StaleMs)
            return false;
    for (auto& [guid, state] : m_active)
        state.complete = false;
    return true;
}

PlaybackDataCollator& PlaybackDataCollator::Get()
{
    static PlaybackDataCollator collator;
    return collator;
}

PlaybackDataCollator::PlaybackDataCollator(Os::MillisecondSource const& monotonic, Os::MillisecondSource const& wall)
    : DataCollator(MessageType, monotonic), m_wall(wall)
{}

PlaybackDataCollator::~PlaybackDataCollator()
{
    if (Lumadex::Pipe::IsRegistered())
        Unregister();
}

void PlaybackDataCollator::Initialize()
{
    ZubNet::Framework& lan = *ZubNet::Get();
    if (!Register(Net::Address(lan.GetMulticastBase() + GroupOffset, lan.GetPort())))
        OS_LOG(PlaybackDataCollatorLogContext(), Os::Log::Error, "Playback feedback pipe not registered");
    lan.GetAttributesManager().Register(*this, ZubNet::Node::NodeDown);
    OS_LOG(PlaybackDataCollatorLogContext(), Os::Log::Information, "PlaybackDataCollator::Initialize( ) ");
}

void PlaybackDataCollator::Finalize()
{
    Unregister();
    OS_LOG(PlaybackDataCollatorLogContext(), Os::Log::Information, "PlaybackDataCollator::Finalize( ) ");
}

void PlaybackDataCollator::AddPlaySet(cloud::Guid const& playset)
{
    Os::WriteKey const hold(m_lock);
    if (!m_table.try_emplace(playset, playset).second)
        return;
    if (PlaybackDataCollatorLogContext().IsEnabled(Os::Log::Information)) {
        qor::text_base<char> text(Os::Log::TextCapacity, 0);
        AppendPlayset(text << "Playback collator add ", playset);
        OS_LOG_TEXT(PlaybackDataCollatorLogContext(), Os::Log::Information, text);
    }
}

void PlaybackDataCollator::RemovePlaySet(cloud::Guid const& playset)
{
    Os::WriteKey const hold(m_lock);
    if (m_table.erase(playset) == 0)
        return;
    if (PlaybackDataCollatorLogContext().IsEnabled(Os::Log::Information)) {
        qor::text_base<char> text(Os::Log::TextCapacity, 0);
        AppendPlayset(text << "Playback collator remove ", playset);
        OS_LOG_TEXT(PlaybackDataCollatorLogContext(), Os::Log::Information, text);
    }
}

bool PlaybackDataCollator::GetPlaybackData(cloud::Guid const& playset, PlaybackDataElement& element) const
{
    Os::ReadKey const hold(m_lock);
    auto const found = m_table.find(playset);
    if (found == m_table.end())
        return false;
    element = found->second;
    return true;
}

bool PlaybackDataCollator::GetPlaybackData(cloud::Guid const& playset, pb::fb::PlaybackData& data) const
{
    Os::ReadKey const hold(m_lock);
    auto const found = m_table.find(playset);
    if (found == m_table.end())
        return false;
    data = found->second.data;
    return true;
}

pb::fb::ActiveFades PlaybackDataCollator::GetActiveFades(cloud::Guid const& playset) const
{
    Os::ReadKey const hold(m_lock);
    auto const found = m_table.find(playset);
    return found == m_table.end() ? pb::fb::ActiveFades() : found->second.fades;
}

bool PlaybackDataCollator::Read(qor::istream& stream, PlaybackDataMap& set) const
{
    bool warnedFull = false;
    pb::fb::ActiveFades fades;
    for (;;) {
        std::uint8_t marker = 0xFF;
        stream >> marker;
        if (!stream.igood()) {
            WarnBadRecord();
            return false;
        }
        if (marker == SetEnd)
            return true;
        if (marker == DatagramEnd)
            return false;
        if (marker != Record) {
            WarnBadRecord();
            return false;
        }
        // The whole record is read before any of it is kept, so that a cut
        // or lying record leaves the set as it was.
        std::uint8_t node[Gut::DeviceId::Length];
        std::uint32_t serial = 0;
        pb::fb::PlaybackData read;
        std::uint32_t count = 0;
        stream.read(node, sizeof node);
        stream >> serial >> read.flags >> read.cue >> read.markCue >> read.reportedValue >> count;
        std::int64_t const left = stream.isize();
        bool const fits = left >= 0 ? count <= static_cast<std::uint64_t>(left) / FadeBytes : count <= MaxDatagramFades;
        if (!stream.igood() || !fits) {
            WarnBadRecord();
            return false;
        }
        fades.clear();
        fades.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            pb::fb::ActiveFadeData fade;
            stream >> fade.id >> fade.kind >> fade.elapsed >> fade.total;
            fades.push_back(fade);
        }
        if (!stream.igood()) {
            WarnBadRecord();
            return false;
        }
        cloud::Guid playset;
        for (unsigned int i = 0; i < Gut::DeviceId::Length; ++i)
            playset.Node()[i] = node[i];
        playset.SetSerial(serial);
        auto found = set.find(playset);
        if (found == set.end()) {
            if (set.size() >= MaxWorkingSet) {
                if (!warnedFull)
                    OS_LOG(PlaybackDataCollatorLogContext(), Os::Log::Warning,
                           "Playback feedback for more than " << MaxWorkingSet << " playbacks dropped");
                warnedFull = true;
                continue;
            }
            auto const inserted = set.try_emplace(playset, playset);
            Trap( inserted.second == false );
            found = inserted.first;
        }
        pb::fb::PlaybackData& data = found->second.data;
        data.flags = ((data.flags | read.flags) & ~pb::fb::PlaybackData::Replaced) |
                     (read.flags & pb::fb::PlaybackData::Replaced);
        data.cue = read.cue;
        if (read.markCue != pb::fb::PlaybackData::NoCue || data.markCue == pb::fb::PlaybackData::NoCue)
            data.markCue = read.markCue;
        data.reportedValue = read.reportedValue;
        found->second.fades.Merge(fades);
        found->second.updated = m_wall.Stamp();
    }
}

bool PlaybackDataCollator::HandleMessage(Net::Stream& stream, Gut::Guid const& sender)
{
    bool complete = false;
    try {
        complete = Read(stream, m_working);
    } catch (...) {
        qor::text_base<char> text(Os::Log::TextCapacity, 0);
        text << "PlaybackDataCollator Playset marker missing ";
        xtti::append_exception(text, std::current_exception());
        OS_LOG_TEXT(PlaybackDataCollatorLogContext(), Os::Log::Warning, text);
    }
    bool published = false;
    {
        Os::WriteKey const hold(m_lock);
        if (NoteSet(sender, complete)) {
            OS_LOG(PlaybackDataCollatorLogContext(), Os::Log::Debug, "Publishing working set");
            PublishLocked(m_working);
            published = true;
        }
    }
    if (published)
        m_working.clear();
    return true;
}

void PlaybackDataCollator::Publish(PlaybackDataMap& set)
{
    Os::WriteKey const hold(m_lock);
    PublishLocked(set);
}

void PlaybackDataCollator::PublishLocked(PlaybackDataMap const& set)
{
    using pb::fb::PlaybackData;
    Os::TimeMs const now = m_wall.Stamp();
    for (auto& [playset, element] : m_table) {
        PlaybackData& data = element.data;
        auto const found = set.find(playset);
        if (found == set.end()) {
            data.cue = data.markCue = data.feedbackCue = PlaybackData::NoCue;
            data.flags = PlaybackData::Missing | PlaybackData::NoFades;
            element.fades.clear();
            element.updated = now;
            continue;
        }
        PlaybackDataElement const& record = found->second;
        bool const hadNoFades = (data.flags & PlaybackData::NoFades) != 0;
        data.flags = record.data.flags | (hadNoFades ? PlaybackData::NoFades : 0);
        data.cue = record.data.cue;
        data.markCue = record.data.markCue;
        data.reportedValue = record.data.reportedValue;
        if (record.fades.empty()) {
            element.fades.clear();
            if (!hadNoFades) {
                data.flags |= PlaybackData::NoFades;
                element.updated = now;
            }
        } else {
            data.flags &= ~PlaybackData::NoFades;
            element.updated = now;
            element.fades.assign(record.fades.begin(), record.fades.end());
        }
    }
}
