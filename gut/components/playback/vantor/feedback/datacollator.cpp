/*
 * Gathers playback feedback datagrams from the nodes of the network into a working set and
 * publishes it into a table that readers copy from. HandleMessage parses with Read outside the
 * lock, asks NoteSet under the write lock whether the active nodes have finished their sets, and
 * if so has PublishLocked update the table. Empty then keeps the set's nodes for the next parse.
 * The lock guards the table and the active list; the working set and the parse buffers have none,
 * so only one thread at a time may parse into a collator. The table holds just the play sets added
 * to it, and records for others are dropped at the publish.
 */
#include "playback/vantor/feedback/datacollator.h"

#include "playback/playback/feedback/pb_log.h"
#include "system/net/address.h"
#include "system/qorlib/byte_order.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/text.h"
#include "system/xtti/archive_log.h"
#include "zubnet/framework/zubnet.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <span>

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

// The byte in front of each item of a body. DatagramEnd closes a datagram whose set goes on in
// another one, while SetEnd closes the sender's whole set. A body that runs out before either is
// reported as a bad record.
enum Marker : std::uint8_t {
    Record = 0,
    DatagramEnd = 1,
    SetEnd = 2,
};

// After the marker: guid, flags, cues, value and the fade count.
constexpr unsigned int RecordBytes = 26;
// Two 16-bit fields and two 32-bit ones.
constexpr unsigned int FadeBytes = 12;
// Fades taken from the stream at a time.
constexpr std::uint32_t FadeChunk = 32;
// The most fades one UDP datagram can carry, for a stream that cannot tell
// what is left.
constexpr std::uint32_t MaxDatagramFades = 65536 / FadeBytes;

qor::text_base<char>& AppendPlayset(qor::text_base<char>& text, cloud::Guid const& playset)
{
    for (std::uint8_t byte : playset.Node().Bytes())
        text.add_hex(byte, 2);
    return text << ":" << playset.Serial();
}

// The most bytes of a body kept for the next: what one datagram carries.
constexpr std::size_t KeptBodyBytes = 65536;

// A message body as the parser takes it: from a stream that tells its size,
// read whole in one call; from one that cannot, piece by piece, so that no
// read goes past the records.
class BodyReader {
public:
    // The buffer belongs to the caller and must outlive the reader. A negative size means the
    // stream cannot tell what it holds.
    BodyReader(qor::istream& stream, std::vector<std::uint8_t>& buffer) : m_stream(stream), m_buffer(buffer)
    {
        std::int32_t const left = stream.isize();
        if (left < 0)
            return;
        // Set before the read, so that a failed read leaves both pointers null: the body then
        // counts as empty, and Take returns null instead of going on piece by piece.
        m_whole = true;
        auto const size = static_cast<std::uint32_t>(left);
        // Grown and kept, so that a steady stream of datagrams allocates
        // nothing; the bytes are those the stream already holds.
        if (m_buffer.size() < size)
            m_buffer.resize(size);
        if (size > 0)
            stream.get_bytes(m_buffer.data(), size);
        if (stream.igood()) {
            m_at = m_buffer.data();
            m_end = m_at + size;
        }
    }
    ~BodyReader()
    {
        // Swapping with an empty vector releases the memory, which clear would not. After a body
        // of 70,000 bytes the buffer is dropped; one of 1,400 stays for the next datagram.
        if (m_buffer.capacity() > KeptBodyBytes)
            std::vector<std::uint8_t>().swap(m_buffer);
    }
    BodyReader(BodyReader const&) = delete;
    BodyReader& operator=(BodyReader const&) = delete;

    // The next n bytes, or null when the body holds fewer.
    std::uint8_t const* Take(std::size_t n)
    {
        if (m_whole) {
            if (static_cast<std::size_t>(m_end - m_at) < n)
                return nullptr;
            std::uint8_t const* const taken = m_at;
            m_at += n;
            return taken;
        }
        // Piece by piece, each call overwrites the bytes of the one before, so a caller must be
        // done with a pointer before it takes again.
        if (m_buffer.size() < n)
            m_buffer.resize(n);
        m_stream.get_bytes(m_buffer.data(), static_cast<unsigned int>(n));
        return m_stream.igood() ? m_buffer.data() : nullptr;
    }
    // Whether what is left can hold that many fades.
    bool Holds(std::uint32_t fades) const
    {
        // Dividing keeps a false count from wrapping: 0x15555556 fades times 12 is 8 in 32 bits
        // and would pass as a fit. A stream of unknown size is held to 65536 / 12 = 5461 fades.
        return m_whole ? fades <= static_cast<std::size_t>(m_end - m_at) / FadeBytes : fades <= MaxDatagramFades;
    }
    // How many of the fades still to come to take at once.
    std::uint32_t FadesAtATime(std::uint32_t left) const { return m_whole ? left : std::min(left, FadeChunk); }

private:
    qor::istream& m_stream;
    std::vector<std::uint8_t>& m_buffer;
    bool m_whole = false;
    std::uint8_t const* m_at = nullptr;
    std::uint8_t const* m_end = nullptr;
};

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
    // Here, while the active list and its lock stand, so that no node event
    // finds them gone.
    if (EventHandler::IsRegistered())
        ZubNet::Get()->GetAttributesManager().Unregister(*this);
}

// Dropping the node stops it from holding back the others in NoteSet. Nothing is published here;
// the next message makes that decision, and what the node already sent stays in the working set
// until then.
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

// The caller must hold the write lock. Returns true when no active node is still owed: with nodes
// A and B, A's end of set gives false while B is incomplete, then B's gives true and both start
// again as incomplete.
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
    // Only a finished set renews the time, so a node that keeps sending parts without an end still
    // grows stale.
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
    // Done in this destructor because HandleMessage belongs to this class: once it has run, the
    // object is only a DataCollator and can take no more messages.
    if (Lumadex::Pipe::IsRegistered())
        Unregister();
}

void PlaybackDataCollator::Initialize()
{
    ZubNet::Framework& lan = *ZubNet::Get();
    // A failed registration is only logged, and the node events are still registered.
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
    // Adding a play set twice keeps the existing element and its data. Additions are not counted,
    // so a single RemovePlaySet takes it out.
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
    // Copied under the lock, so that a publish cannot change the element halfway. When the play
    // set is unknown, the caller's element is left as it was.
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

// Each element names its play set on entry and is overwritten only if held reports 1 for it. One
// lock spans the loop, so the copies all stem from the same publish.
void PlaybackDataCollator::GetPlaybackData(std::span<PlaybackDataElement> elements, std::span<std::uint8_t> held) const
{
    Verify(held.size() == elements.size());
    Os::ReadKey const hold(m_lock);
    for (std::size_t i = 0; i < elements.size(); ++i) {
        auto const found = m_table.find(elements[i].playset);
        held[i] = found != m_table.end() ? 1 : 0;
        if (held[i])
            elements[i] = found->second;
    }
}

pb::fb::ActiveFades PlaybackDataCollator::GetActiveFades(cloud::Guid const& playset) const
{
    Os::ReadKey const hold(m_lock);
    auto const found = m_table.find(playset);
    // An unknown play set and a known one without fades both give an empty result here;
    // GetPlaybackData tells them apart.
    return found == m_table.end() ? pb::fb::ActiveFades() : found->second.fades;
}

// Returns true only on the set-end marker. On a bad record it returns false, and the records
// merged before it stay in the set. Although const, it writes the collator's fade buffer, body
// buffer and spare nodes, so calls must not overlap.
bool PlaybackDataCollator::Read(qor::istream& stream, PlaybackDataMap& set) const
{
    bool warnedFull = false;
    // One time for the records of one datagram.
    Os::TimeMs const now = m_wall.Stamp();
    pb::fb::ActiveFades& fades = m_fades;
    PlaysetLess const less;
    BodyReader body(stream, m_body);
    for (;;) {
        std::uint8_t const* const marker = body.Take(1);
        if (marker == nullptr) {
            WarnBadRecord();
            return false;
        }
        if (*marker == SetEnd)
            return true;
        if (*marker == DatagramEnd)
            return false;
        if (*marker != Record) {
            WarnBadRecord();
            return false;
        }
        // The whole record is taken before any of it is kept, so that a cut
        // or lying record leaves the set as it was.
        std::uint8_t const* const taken = body.Take(RecordBytes);
        if (taken == nullptr) {
            WarnBadRecord();
            return false;
        }
        // The head's layout: 6 bytes of node, the serial at 6, flags at 10, the two cues at 14 and
        // 16, the value at 18 and the fade count at 22, ending at 26. All of it is copied out
        // before the fades are taken, since that may overwrite these bytes.
        std::span<std::uint8_t const, RecordBytes> const head(taken, RecordBytes);
        std::uint32_t const count = qor::get_be32(head, 22);
        // Checked before the reserve below, which would otherwise allocate for whatever count the
        // record claims.
        if (!body.Holds(count)) {
            WarnBadRecord();
            return false;
        }
        cloud::Guid playset;
        for (unsigned int i = 0; i < Gut::DeviceId::Length; ++i)
            playset.Node()[i] = head[i];
        playset.SetSerial(qor::get_be32(head, 6));
        std::uint32_t const flags = qor::get_be32(head, 10);
        std::uint16_t const cue = qor::get_be16(head, 14);
        std::uint16_t const markCue = qor::get_be16(head, 16);
        std::int32_t const value = static_cast<std::int32_t>(qor::get_be32(head, 18));
        fades.clear();
        fades.reserve(count);
        for (std::uint32_t done = 0; done < count;) {
            // With a stream of unknown size, 70 fades come as 32, 32 and 6; a body read whole
            // gives them in one piece.
            std::uint32_t const n = body.FadesAtATime(count - done);
            std::uint8_t const* const chunk = body.Take(std::size_t{n} * FadeBytes);
            if (chunk == nullptr) {
                WarnBadRecord();
                return false;
            }
            for (std::uint32_t i = 0; i < n; ++i) {
                std::span<std::uint8_t const, FadeBytes> const f(chunk + i * FadeBytes, FadeBytes);
                fades.push_back({qor::get_be16(f, 0), qor::get_be16(f, 2), qor::get_be32(f, 4), qor::get_be32(f, 8)});
            }
            done += n;
        }
        // Engines send their play sets in order, so a new one mostly goes
        // last: tried before a search.
        auto found = set.end();
        // With serials 1, 2 and 5 of one node in the set, 7 goes to the end without a search. For
        // 3 the search finds 5, and the new record goes in front of it; for 2 it finds 2 itself,
        // and the record is merged.
        if (!set.empty() && !less(std::prev(found)->first, playset))
            found = set.lower_bound(playset);
        if (found == set.end() || less(playset, found->first)) {
            // A full set still merges records for the playbacks it holds; only new ones are
            // dropped. The fades are already consumed at this point, so the loop goes on at the
            // next marker. The warning comes once per datagram.
            if (set.size() >= MaxWorkingSet) {
                if (!warnedFull)
                    OS_LOG(PlaybackDataCollatorLogContext(), Os::Log::Warning,
                           "Playback feedback for more than " << MaxWorkingSet << " playbacks dropped");
                warnedFull = true;
                continue;
            }
            if (m_spares.empty()) {
                found = set.try_emplace(found, playset, playset);
            } else {
                // The key may be changed only while the node is outside a map. The element still
                // carries its last use, so its fields are reset one by one; old flags left in
                // place would be merged into the new record's.
                PlaybackDataMap::node_type node = std::move(m_spares.back());
                m_spares.pop_back();
                node.key() = playset;
                PlaybackDataElement& fresh = node.mapped();
                fresh.playset = playset;
                fresh.data = pb::fb::PlaybackData();
                fresh.fades.clear();
                fresh.fades.value = 0xFFFFFFFF;
                fresh.updated = 0;
                found = set.insert(found, std::move(node));
            }
        }
        pb::fb::PlaybackData& data = found->second.data;
        // Flags add up over the records of a working set, except Replaced, which follows the
        // latest record alone.
        data.flags =
            ((data.flags | flags) & ~pb::fb::PlaybackData::Replaced) | (flags & pb::fb::PlaybackData::Replaced);
        data.cue = cue;
        // A record without a mark cue does not erase one reported earlier in the same working set.
        if (markCue != pb::fb::PlaybackData::NoCue || data.markCue == pb::fb::PlaybackData::NoCue)
            data.markCue = markCue;
        data.reportedValue = value;
        found->second.fades.Merge(fades);
        found->second.updated = now;
    }
}

bool PlaybackDataCollator::HandleMessage(Net::Stream& stream, Gut::Guid const& sender)
{
    bool complete = false;
    // An exception counts as an incomplete datagram: it is logged, and the sender is still noted
    // as active.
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
    // Outside the lock, since readers do not touch the working set and need not wait for it to be
    // emptied.
    if (published)
        Empty(m_working);
    return true;
}

void PlaybackDataCollator::Empty(PlaybackDataMap& set) const
{
    // Keeps up to MaxWorkingSet nodes for Read to reuse; the clear frees what is left over.
    while (!set.empty() && m_spares.size() < MaxWorkingSet)
        m_spares.push_back(set.extract(set.begin()));
    set.clear();
}

void PlaybackDataCollator::Publish(PlaybackDataMap& set)
{
    Os::WriteKey const hold(m_lock);
    PublishLocked(set);
}

// The caller must hold the write lock. With 1, 3 and 5 in the table and 2, 3 and 4 in the set, 1
// is marked missing, 2 is skipped, 3 is copied, 4 is skipped and 5 is marked missing. One pass is
// enough only because both maps sort alike.
void PlaybackDataCollator::PublishLocked(PlaybackDataMap const& set)
{
    using pb::fb::PlaybackData;
    Os::TimeMs const now = m_wall.Stamp();
    PlaysetLess const less;
    // Both maps in play-set order, walked side by side.
    auto record = set.begin();
    for (auto& [playset, element] : m_table) {
        while (record != set.end() && less(record->first, playset))
            ++record;
        PlaybackData& data = element.data;
        if (record == set.end() || less(playset, record->first)) {
            data.cue = data.markCue = data.feedbackCue = PlaybackData::NoCue;
            data.flags = PlaybackData::Missing | PlaybackData::NoFades;
            element.fades.clear();
            element.updated = now;
            continue;
        }
        PlaybackDataElement const& reported = record->second;
        // Read before the flags are overwritten, because it decides whether the fades have only
        // now ended. The time is stamped on the first publish without fades and left alone on
        // those that follow.
        bool const hadNoFades = (data.flags & PlaybackData::NoFades) != 0;
        data.flags = reported.data.flags | (hadNoFades ? PlaybackData::NoFades : 0);
        data.cue = reported.data.cue;
        data.markCue = reported.data.markCue;
        data.reportedValue = reported.data.reportedValue;
        if (reported.fades.empty()) {
            element.fades.clear();
            if (!hadNoFades) {
                data.flags |= PlaybackData::NoFades;
                element.updated = now;
            }
        } else {
            data.flags &= ~PlaybackData::NoFades;
            element.updated = now;
            element.fades.assign(reported.fades.begin(), reported.fades.end());
        }
    }
}
