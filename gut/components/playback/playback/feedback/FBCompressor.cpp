/*
 * Turns feedback records into bit-packed datagrams, sending a record as its difference from one
 * stored earlier in the same datagram where there is one. The writer keeps devices sorted by type
 * and number and walks them parameter by parameter; the stream state looks for the cheapest stored
 * record, predicts the exact size, flushes if that does not fit, then writes and checks the
 * prediction. The slots, their stamps and keys and the last search are shared by these steps and
 * restart with each datagram, so no difference reaches back into an earlier one. Searching, slot
 * taking, size prediction and writing have to agree bit for bit.
 */
#include "playback/playback/feedback/FBCompressor.h"

#include "playback/playback/feedback/pb_log.h"
#include "system/qorlib/bit_stream.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/stream.h"
#include "zubnet/server/zubnet_message.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace pb::fb {

using namespace live;

namespace {

// Clamps the record's own count, so that the loops over effects, the costs and the count written
// to the stream share one upper bound.
unsigned int EffectCount(ParamFeedbackData const& record)
{
    return std::min<unsigned int>(record.numEffects, MaxEffects);
}

// The comparisons and costs the writer makes of every record against every
// slot in use; of internal linkage, so that they inline into the search.
using Delta = LiveStreamOutState::Delta;

// Set bits of a field mask (at most 6 bits), from a table: a popcount is a
// library call on the baseline target, and bit by bit a dozen instructions
// on the search's path.
constexpr auto OnesTable = [] {
    std::array<std::uint8_t, 64> ones{};
    // Ascending order matters: the entry for mask >> 1 is smaller and already filled in. For mask
    // 5 (binary 101) it takes ones[2], which is 1, and adds the low bit, giving 2.
    for (unsigned int mask = 1; mask < ones.size(); ++mask)
        ones[mask] = static_cast<std::uint8_t>(ones[mask >> 1] + (mask & 1));
    return ones;
}();

constexpr int Ones(unsigned int mask)
{
    // The mask keeps the index inside the 64 entries; bits above the sixth are not counted.
    return OnesTable[mask & 63];
}

// Bit 0 is the guid, bits 1 and 2 the two 16-bit ids, bits 3 to 5 the flags and the timer. The
// record's Emit tests the same bits, so the order here is part of the stream format.
unsigned int EffectDelta(EffectFeedbackData const& effect, EffectFeedbackData const& base)
{
    return (!SameGuid(effect.playSetId, base.playSetId) ? 1u : 0u) | (effect.itemId != base.itemId ? 2u : 0u) |
           (effect.paletteId != base.paletteId ? 4u : 0u) | (effect.bounce != base.bounce ? 8u : 0u) |
           (effect.reverse != base.reverse ? 16u : 0u) | (effect.timer != base.timer ? 32u : 0u);
}

int EffectCost(EffectFeedbackData const& effect, EffectFeedbackData const& base)
{
    unsigned int const changed = EffectDelta(effect, base);
    if (changed == 0)
        return 0;
    // The flat 6 stands for both flags and the timer, which Emit writes together even if none of
    // them changed. A new itemId alone thus costs 16 + EffectMaskBits + 6. The bit telling changed
    // from unchanged is not in here; EffectsCost counts it.
    return (changed & 1 ? GuidBits : 0) + (changed & 2 ? 16 : 0) + (changed & 4 ? 16 : 0) + EffectMaskBits + 6;
}

// The effect group's bits of a difference; 0 when the effects agree.
int EffectsCost(ParamFeedbackData const& record, ParamFeedbackData const& base)
{
    if (record.numEffects == 0 && base.numEffects == 0)
        return 0;
    unsigned int const count = EffectCount(record);
    bool effects = count != EffectCount(base);
    for (unsigned int i = 0; !effects && i < count; ++i)
        effects = EffectDelta(record.effects[i], base.effects[i]) != 0;
    if (!effects)
        return 0;
    // Once one effect differs the whole group is sent: the count, then one changed bit for each
    // effect, which is the `count` added here.
    int bits = EffectCountBits + static_cast<int>(count);
    // An effect past the end of the base's list has nothing to differ from and goes in full; the 1
    // taken off is its changed bit, already counted above.
    for (unsigned int i = 0; i < count; ++i)
        bits += i < base.numEffects ? EffectCost(record.effects[i], base.effects[i]) : FullEffectBits - 1;
    return bits;
}

// Where each group's words lie in a record's key.
using ParamKey = LiveStreamOutState::ParamKey;
// A key is 23 words: main fields at 0 to 5, source at 6 to 10, autoupdate at 11 and 12, the
// playset guid at 13 to 17 and the autoupdate guid at 18 to 22. KeyOf fills them in by position,
// so a change here needs the same change there.
constexpr unsigned int MainWords = 6;
constexpr unsigned int SourceAt = MainWords;
constexpr unsigned int SourceWords = 5;
constexpr unsigned int AutoupdateAt = SourceAt + SourceWords;
constexpr unsigned int AutoupdateWords = 2;
constexpr unsigned int GuidWords = 5;
constexpr unsigned int PlaysetAt = AutoupdateAt + AutoupdateWords;
constexpr unsigned int AutoupdateGuidAt = PlaysetAt + GuidWords;
static_assert(AutoupdateGuidAt + GuidWords == LiveStreamOutState::KeyWords);

using SlotKeys = std::uint16_t[LiveStreamOutState::KeyWords][RefSlots];

// Eight slots' 16-bit costs or stamps in one vector, so that the search
// ranks every slot at once on any target.
constexpr unsigned int LaneCount = 8;
using Lanes = std::int16_t __attribute__((vector_size(2 * LaneCount)));
// RefSlots is 16, so two vectors cover the slots. Several places below pack exactly two halves
// into one 16-bit mask and rely on it.
constexpr unsigned int SlotHalves = RefSlots / LaneCount;
static_assert(SlotHalves * LaneCount == RefSlots);
// Above any cost or stamp.
constexpr std::int16_t FreeRank = 0x7FFF;

template <class Word>
Lanes LoadLanes(Word const (&words)[RefSlots], unsigned int half)
{
    // Stamps are unsigned and costs signed; the copy keeps the bits as they are, so an unsigned
    // constant has to be cast to int16_t before it is compared with these lanes.
    static_assert(sizeof(Word) == sizeof(std::int16_t));
    Lanes lanes;
    std::memcpy(&lanes, words + half * LaneCount, sizeof lanes);
    return lanes;
}

Lanes Min(Lanes a, Lanes b)
{
    return a < b ? a : b;
}

// Exchanges lanes whose numbers differ in one bit: with Distance 4, lanes 0 to 7 receive lanes 4,
// 5, 6, 7, 0, 1, 2, 3.
template <int Distance, std::size_t... Lane>
Lanes Swap(Lanes lanes, std::index_sequence<Lane...>)
{
    return __builtin_shufflevector(lanes, lanes, (Lane ^ Distance)...);
}

// Halves the candidates three times. After the first step a lane holds the least of itself and the
// lane 4 away, after the second of four lanes, after the third of all eight, so lane 0 can be read
// as the result.
std::int16_t LeastLane(Lanes lanes)
{
    constexpr auto all = std::make_index_sequence<LaneCount>{};
    lanes = Min(lanes, Swap<4>(lanes, all));
    lanes = Min(lanes, Swap<2>(lanes, all));
    lanes = Min(lanes, Swap<1>(lanes, all));
    return lanes[0];
}

// All ones where a count is not 0: as a vector compare gives it.
Lanes AnyOf(Lanes count)
{
    return count != 0;
}

// The scalar twin gives -1 rather than 1, so that `& Mask1Bits` yields either the whole constant
// or 0 and the cost formulas below work unchanged for a number and for a vector.
constexpr int AnyOf(int count)
{
    return count != 0 ? -1 : 0;
}

// A group's bits from its words that differ (and for a group with a guid,
// the guid's words that differ), for one slot or eight slots at once.
template <class Count>
constexpr Count MainCost(Count main)
{
    // The field mask is paid for only if the group is sent: no differing words cost 0, two cost 32
    // + Mask1Bits.
    return 16 * main + (AnyOf(main) & Mask1Bits);
}

// A guid is sent whole, so one differing guid word costs as much as five. The mask is counted once
// whether the words, the guid or both differ.
template <int MaskBits, class Count>
constexpr Count GuidGroupCost(Count words, Count guid)
{
    return 16 * words + (AnyOf(guid) & GuidBits) + ((AnyOf(words) | AnyOf(guid)) & MaskBits);
}

// A difference's size, less its group mask and its effects, from the words
// that differ in each group: as ParamDelta's masks count it.
constexpr int GroupsCost(int main, int source, int playset, int autoupdate, int autoupdateGuid)
{
    return MainCost(main) + GuidGroupCost<Mask2Bits>(source, playset) +
           GuidGroupCost<Mask3Bits>(autoupdate, autoupdateGuid);
}

// A guid's five key words as one number: the node's bytes (none for a
// "none" guid) and the serial above them.
unsigned __int128 GuidWordsOf(cloud::Guid const& guid)
{
    // The node fills the low 48 bits and the serial the next 32, which makes five 16-bit words. A
    // guid that is not valid keeps node 0, so two such guids with the same serial compare equal
    // whatever their node bytes are.
    std::uint64_t node = 0;
    if (guid.IsValid())
        std::memcpy(&node, guid.Node().Bytes().data(), Gut::DeviceId::Length);
    return node | static_cast<unsigned __int128>(guid.Serial()) << (8 * Gut::DeviceId::Length);
}

// The difference of two records: the fields from the key words that
// differ (bit w for word w), the effects from the records.
Delta KeyDelta(std::uint32_t differing, ParamFeedbackData const& record, ParamFeedbackData const& baseRecord)
{
    // Cuts one group's bits out of the whole-key mask and moves them to bit 0, so that
    // words(SourceAt, SourceWords) has bit 0 set when key word 6 differs.
    auto const words = [&](unsigned int at, unsigned int count) { return differing >> at & ((1u << count) - 1); };
    Delta d;
    d.mask1 = words(0, MainWords);
    // The guid takes bit 0 and the fields follow from bit 1; Emit tests bit 0 and hands the mask
    // shifted right by one to PutWords.
    d.mask2 = (words(PlaysetAt, GuidWords) != 0 ? 1u : 0u) | words(SourceAt, SourceWords) << 1;
    d.mask3 = (words(AutoupdateGuidAt, GuidWords) != 0 ? 1u : 0u) | words(AutoupdateAt, AutoupdateWords) << 1;
    d.groups = (d.mask1 ? GroupMain : 0u) | (d.mask2 ? GroupSource : 0u) | (d.mask3 ? GroupAutoupdate : 0u);
    // Effects are not part of the key and have to be compared field by field. The search for a
    // difference stops at the first one, as the group is sent whole.
    unsigned int const count = EffectCount(record);
    bool effects = count != EffectCount(baseRecord);
    for (unsigned int i = 0; !effects && i < count; ++i)
        effects = EffectDelta(record.effects[i], baseRecord.effects[i]) != 0;
    if (effects)
        d.groups |= GroupEffects;
    return d;
}

// The guids' word counts are cut down to 0 or 1, which the cost formula accepts because it asks
// only whether a guid differs at all.
int KeyCost(ParamKey const& key, ParamKey const& base)
{
    auto const differ = [&](unsigned int at, unsigned int words) {
        int count = 0;
        for (unsigned int i = at; i < at + words; ++i)
            count += key[i] != base[i] ? 1 : 0;
        return count;
    };
    return GroupsCost(differ(0, MainWords), differ(SourceAt, SourceWords), differ(PlaysetAt, GuidWords) != 0,
                      differ(AutoupdateAt, AutoupdateWords), differ(AutoupdateGuidAt, GuidWords) != 0);
}

// A slot's key word by word beside the other slots' (for the search) and
// as a row of vectors (for the difference): a stored record writes both.
template <std::size_t... Word>
void StoreKey(SlotKeys& keys, unsigned int slot, ParamKey const& key, std::index_sequence<Word...>)
{
    ((keys[Word][slot] = key[Word]), ...);
}

// A row has one word more than the key, to fill three whole vectors. KeyOf leaves that last word
// 0, so it compares equal between any two keys.
constexpr unsigned int RowVectors = LiveStreamOutState::KeyRowWords / LaneCount;
static_assert(RowVectors * LaneCount == LiveStreamOutState::KeyRowWords);
static_assert(LiveStreamOutState::KeyRowWords > LiveStreamOutState::KeyWords);

// Bit w set where word w of the two keys differs: each word's compare
// packed to a byte and those bytes' top bits gathered (SSE2 is part of
// every x86-64).
std::uint32_t DifferingWords(ParamKey const& key, ParamKey const& base)
{
    // Words 0 to 15 come from the first two vectors and 16 to 23 from the third, whose partner is
    // zero. Those zero bytes turn into ones under the complement and are cut off by the 24-bit
    // mask.
    static_assert(RowVectors == 3);
    auto const equal = [&](unsigned int v) {
        auto const* const a = reinterpret_cast<__m128i const*>(key.data() + v * LaneCount);
        auto const* const b = reinterpret_cast<__m128i const*>(base.data() + v * LaneCount);
        return _mm_cmpeq_epi16(_mm_loadu_si128(a), _mm_loadu_si128(b));
    };
    auto const low = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(equal(0), equal(1))));
    auto const high = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(equal(2), _mm_setzero_si128())));
    return ~(low | high << 16) & ((1u << LiveStreamOutState::KeyRowWords) - 1);
}

Delta ParamDelta(ParamFeedbackData const& record, ParamFeedbackData const& base)
{
    return KeyDelta(DifferingWords(LiveStreamOutState::KeyOf(record), LiveStreamOutState::KeyOf(base)), record, base);
}

// Adds to each slot's lane one for every word of `words` (bit w for word
// w) in which the slot differs from the key (a true vector compare is -1).
void CountDiffering(ParamKey const& key, SlotKeys const& stored, std::uint32_t words, Lanes (&counts)[SlotHalves])
{
    // Takes the lowest set bit each turn and clears it, so the work grows with the number of words
    // asked for and not with the length of the key.
    for (; words != 0; words &= words - 1) {
        unsigned int const w = static_cast<unsigned int>(std::countr_zero(words));
        Lanes const word = Lanes{} + static_cast<std::int16_t>(key[w]);
        for (unsigned int h = 0; h < SlotHalves; ++h)
            counts[h] -= LoadLanes(stored[w], h) != word;
    }
}

// KeyCost of the key against every slot in use at once, eight slots a
// vector. The slots agree with `common` in every word but the `varying`
// ones: only those are compared slot by slot, and a group without one costs
// the same against every slot.
void SlotCosts(ParamKey const& key, SlotKeys const& stored, ParamKey const& common, std::uint32_t varying,
               Lanes (&costs)[SlotHalves])
{
    // A word that does not vary is the same in the slots in use, so one compare with `common`
    // settles it for them. If the key differs from `common` in words 2 and 7 and only 7 varies,
    // word 2 is counted here and word 7 is compared slot by slot.
    std::uint32_t const differFromAll = DifferingWords(key, common) & ~varying;
    auto const field = [](std::uint32_t words, unsigned int at, unsigned int count) {
        return words >> at & ((1u << count) - 1);
    };
    auto const same = [&](unsigned int at, unsigned int count) { return Ones(field(differFromAll, at, count)); };
    auto const varies = [&](unsigned int at, unsigned int count) { return field(varying, at, count) != 0; };
    // Starts the lanes at the count shared by the slots, then adds the varying words' results; the
    // mask is shifted back by `at` because CountDiffering numbers words by the whole key.
    auto const differing = [&](unsigned int at, unsigned int count, Lanes(&counts)[SlotHalves]) {
        for (Lanes& lanes : counts)
            lanes = Lanes{} + static_cast<std::int16_t>(same(at, count));
        CountDiffering(key, stored, field(varying, at, count) << at, counts);
    };
    int fixed = 0;
    Lanes varied[SlotHalves] = {};
    // A group is costed as a whole, since its field mask is paid once however many words differ.
    // One varying word is therefore enough to move the entire group into the vector path.
    if (varies(0, MainWords)) {
        Lanes main[SlotHalves];
        differing(0, MainWords, main);
        for (unsigned int h = 0; h < SlotHalves; ++h)
            varied[h] += MainCost(main[h]);
    } else {
        fixed += MainCost(same(0, MainWords));
    }
    // The fields and their guid share one mask, so they have to take the same path even if only
    // one of the two varies.
    auto const guidGroup = [&]<int MaskBits>(unsigned int at, unsigned int count, unsigned int guidAt) {
        if (varies(at, count) || varies(guidAt, GuidWords)) {
            Lanes words[SlotHalves];
            Lanes guid[SlotHalves];
            differing(at, count, words);
            differing(guidAt, GuidWords, guid);
            for (unsigned int h = 0; h < SlotHalves; ++h)
                varied[h] += GuidGroupCost<MaskBits>(words[h], guid[h]);
        } else {
            fixed += GuidGroupCost<MaskBits>(same(at, count), same(guidAt, GuidWords));
        }
    };
    guidGroup.operator()<Mask2Bits>(SourceAt, SourceWords, PlaysetAt);
    guidGroup.operator()<Mask3Bits>(AutoupdateAt, AutoupdateWords, AutoupdateGuidAt);
    // Lanes of slots not in use receive numbers too, worked out from whatever their keys hold.
    // They mean nothing, and BestRef ranks those slots as free by their stamps.
    for (unsigned int h = 0; h < SlotHalves; ++h)
        costs[h] = varied[h] + static_cast<std::int16_t>(fixed);
}

// Leaves out the group mask, which PredictSize adds.
int ParamCost(ParamFeedbackData const& record, ParamFeedbackData const& base)
{
    return KeyCost(LiveStreamOutState::KeyOf(record), LiveStreamOutState::KeyOf(base)) + EffectsCost(record, base);
}

// As floats: a NaN always differs, 0 equals -0.
unsigned int MetricsDelta(EffectMetrics const& metrics, EffectMetrics const& base)
{
    return (metrics.tableId != base.tableId ? 1u : 0u) | (metrics.size != base.size ? 2u : 0u) |
           (metrics.period != base.period ? 4u : 0u) | (metrics.active != base.active ? 8u : 0u) |
           (metrics.offset != base.offset ? 16u : 0u) | (metrics.nShots != base.nShots ? 32u : 0u);
}

int MetricsCost(EffectMetrics const& metrics, EffectMetrics const& base)
{
    unsigned int const changed = MetricsDelta(metrics, base);
    // 0x1E covers the four 32-bit fields, bits 1 to 4; tableId takes 16 bits and nShots 8. With
    // tableId and period changed the mask is 5, 5 & 0x1E has one bit set, and the cost is 16 + 32
    // = 48. The field mask itself is added by PredictSize.
    return (changed & 1 ? 16 : 0) + 32 * Ones(changed & 0x1E) + (changed & 32 ? 8 : 0);
}

} // namespace

LiveStreamOutState::ParamKey LiveStreamOutState::KeyOf(ParamFeedbackData const& record)
{
    // Put together in 64-bit parts and stored a vector at a time, so that
    // the search's vector loads of the key are forwarded from its stores.
    using Quads = std::uint64_t __attribute__((vector_size(16)));
    // The first word goes into the low 16 bits, so that after the copy on a little-endian target
    // it is also the first word of the key.
    auto const words = [](std::uint64_t w0, std::uint64_t w1, std::uint64_t w2, std::uint64_t w3) {
        return w0 | w1 << 16 | w2 << 32 | w3 << 48;
    };
    unsigned __int128 const playset = GuidWordsOf(record.playsetId);
    unsigned __int128 const autoupdate = GuidWordsOf(record.autoupdatePlaysetId);
    static_assert(PlaysetAt == 13 && AutoupdateGuidAt == 18 && KeyRowWords == 24);
    // The order has to follow the word positions defined above. The playset guid straddles two
    // parts, 48 bits in the second and the other 32 in the third, with the autoupdate guid
    // starting right behind it.
    Quads const parts[] = {
        {words(record.funcId, record.feature, record.value, record.totalVal),
         words(record.unitId, record.dataFlags, record.itemId, record.paletteId)},
        {words(record.plotId, record.colorChannel, record.fadeType, record.autoupdateItemId),
         record.autoupdatePaletteId | static_cast<std::uint64_t>(playset) << 16},
        {static_cast<std::uint64_t>(playset >> 48) | static_cast<std::uint64_t>(autoupdate) << 32,
         static_cast<std::uint64_t>(autoupdate >> 32)},
    };
    ParamKey key;
    static_assert(sizeof key == sizeof parts);
    std::memcpy(key.data(), parts, sizeof key);
    return key;
}

Os::Log::Context const& LivePacketStreamWriterLogContext()
{
    // Built on first use, so that the parent context is asked for then and not during static
    // initialisation.
    static Os::Log::Context const context("LivePacketStreamWriter", PBFeedbackLogContext(), Os::Log::AllButDebug);
    return context;
}

// Shared by the states of the whole process and 8 bits wide, so 255 is followed by 0. It moves on
// only after a commit; a datagram that could not be sent leaves its number to the next one.
std::atomic<std::uint8_t> LiveStreamOutState::M_packetId{0};

// Keeps references to the stream and the four counters, so they must outlive the state. A message
// is already begun on the stream when the constructor returns.
LiveStreamOutState::LiveStreamOutState(qor::ostream& stream, int& numParams, int& paramSize, int& totalSize,
                                       int& numPackets)
    : m_stream(stream), m_numParams(numParams), m_paramSize(paramSize), m_totalSize(totalSize), m_numPackets(numPackets)
{
    // Ties each ref to its storage once. PrepPacket later relinks the refs but relies on these
    // pointers and slot numbers staying as they are.
    for (unsigned int i = 0; i < RefSlots; ++i) {
        m_paramRefs[i].record = &m_paramSlots[i];
        m_paramRefs[i].slot = i;
        m_effectRefs[i].metrics = &m_metricsSlots[i];
        m_effectRefs[i].slot = i;
    }
    PrepPacket();
}

LiveStreamOutState::~LiveStreamOutState()
{
    // The last datagram goes out here, so the caller's counters are final only once the state is
    // destroyed. If no bits were written nothing is sent.
    Flush();
}

void LiveStreamOutState::PrepPacket()
{
    m_blockStart = true;
    m_slotCount = 0;
    m_sentCount = 0;
    m_datagramParams = 0;
    m_datagramParamSize = 0;
    m_packetNumber = M_packetId.load(std::memory_order_relaxed);
    m_stream.oflush();
    m_stream.BeginMessage();
    m_stream << ZubNet::Message::Header(MessageType);
    m_stream << BitPackedFormat << m_packetNumber;
    // Measured after the message header, the format and the packet number, so that Space can take
    // them off the datagram's limit.
    m_headBytes = m_stream.osize();
    m_bits.Reset();
    // Every slot returns to the free lists in index order. The parameter list needs only next
    // links because slots leave it at the head; effect slots can be taken from the middle and need
    // prev as well.
    for (unsigned int i = 0; i < RefSlots; ++i) {
        m_paramRefs[i].next = i + 1 < RefSlots ? &m_paramRefs[i + 1] : nullptr;
        m_effectRefs[i].prev = nullptr;
        m_effectRefs[i].next = i + 1 < RefSlots ? &m_effectRefs[i + 1] : nullptr;
    }
    m_paramFree = &m_paramRefs[0];
    // Marking the stamps is enough to empty the slots: their old keys stay in place, but the
    // search passes over slots with this stamp.
    std::fill(std::begin(m_slotStamps), std::end(m_slotStamps), NotInUse);
    m_nextStamp = 0;
    m_varyingWords = 0;
    // The kept search points at a slot that has just been freed, and its plan names that slot's
    // number in bits ready to send.
    m_lastSearch.ref = nullptr;
    m_paramHead = m_paramTail = nullptr;
    m_effectFree = &m_effectRefs[0];
    m_effectHead = m_effectTail = nullptr;
    OS_LOG(LivePacketStreamWriterLogContext(), Os::Log::Debug,
           "Beginning encode of packet ID " << unsigned(m_packetNumber));
}

// Ends the datagram and begins the next. The result tells whether a fresh one was begun, not
// whether the old one was sent: it is true after a failed commit too, since the slots are gone
// either way.
bool LiveStreamOutState::Flush()
{
    if (!NeedFlush())
        return false;
    Put(EndItem, PreambleBits);
    m_bits.Finish();
    m_stream.write(m_bits.Data(), static_cast<unsigned int>(m_bits.Bytes()));
    m_stream.EndMessage();
    int const size = m_stream.osize();
    OS_LOG(LivePacketStreamWriterLogContext(), Os::Log::Debug,
           "Packet ID " << unsigned(m_packetNumber) << " encode complete");
    // The caller's totals grow only for a committed datagram. Otherwise the datagram's own counts
    // are simply dropped when PrepPacket sets them to 0.
    if (m_stream.ocommit()) {
        m_totalSize += size;
        m_numPackets += 1;
        m_numParams += m_datagramParams;
        m_paramSize += m_datagramParamSize;
        M_packetId.fetch_add(1, std::memory_order_relaxed);
    } else {
        // The records go out again with the next send.
        for (unsigned int i = 0; i < m_sentCount; ++i)
            m_sent[i].record->changeFlags =
                static_cast<std::uint16_t>(m_sent[i].record->changeFlags | m_sent[i].changeFlags);
        OS_LOG(LivePacketStreamWriterLogContext(), Os::Log::Debug,
               "Packet ID " << unsigned(m_packetNumber) << " not sent");
    }
    PrepPacket();
    return true;
}

int LiveStreamOutState::SpaceBits() const
{
    return static_cast<int>(DatagramSpaceBits - BitsWritten());
}

// True only if it really flushed. With nothing written yet it returns false even when the space is
// too small, so false does not promise that the bits fit.
bool LiveStreamOutState::CheckFlushBits(int bits)
{
    return SpaceBits() < bits && Flush();
}

bool LiveStreamOutState::NeedFlush() const
{
    return m_bits.Bits() > 0;
}

int LiveStreamOutState::Space() const
{
    return static_cast<int>(MaxDatagramBytes) - m_headBytes - static_cast<int>(m_bits.Bytes());
}

bool LiveStreamOutState::CheckFlush(int bytes)
{
    return Space() < bytes && Flush();
}

// To be called before a parameter's records are emitted: Preamble puts paramsLeft into the block
// header and counts its encoded length when checking for room.
void LiveStreamOutState::ParamBlock(unsigned int param, unsigned int paramsLeft)
{
    m_param = param;
    m_paramsLeft = paramsLeft;
}

void LiveStreamOutState::PutGuid(cloud::Guid const& guid)
{
    // The node bytes in order are, least significant first, one 32-bit and
    // one 16-bit field.
    static_assert(Gut::DeviceId::Length == 6);
    std::uint8_t const* node = guid.Node().Bytes().data();
    // Bytes 1, 2, 3, 4, 5, 6 give 0x04030201 and then 0x0605. node[3] is widened to unsigned
    // first, because a byte of 0x80 or more shifted by 24 would reach the sign bit of an int.
    Put(static_cast<std::uint32_t>(node[0] | node[1] << 8 | node[2] << 16) | std::uint32_t{node[3]} << 24, 32);
    Put(static_cast<std::uint32_t>(node[4] | node[5] << 8), 16);
    Put(guid.Serial(), 32);
}

template <std::size_t Count>
void LiveStreamOutState::PutWords(std::uint16_t const (&words)[Count], unsigned int mask)
{
    // Two 16-bit fields in a row are one 32-bit field, the first in its low
    // half: half the writes for the same bits.
    static_assert(Count < 32);
    // Mask bits beyond the array are ignored, which lets a caller pass a mask with further flags
    // above the words. With mask 1011, words 0 and 1 go as one 32-bit write and word 3 follows in
    // 16 bits.
    for (unsigned int left = mask & ((1u << Count) - 1); left != 0;) {
        std::uint32_t pair = words[std::countr_zero(left)];
        left &= left - 1;
        if (left == 0) {
            Put(pair, 16);
            return;
        }
        pair |= std::uint32_t{words[std::countr_zero(left)]} << 16;
        left &= left - 1;
        Put(pair, 32);
    }
}

// devicesLeft must be at least 1: it is stored less one, so that a single device is written as 0
// and the full range fits its field.
void LiveStreamOutState::WriteHeader(unsigned int numParams, unsigned int device, unsigned int devicesLeft)
{
    Put(BlockHeader, PreambleBits);
    m_bits.enc_uwrite(numParams);
    Put(device, DeviceBits);
    Put(devicesLeft - 1, DevicesBits);
    OS_LOG(LivePacketStreamWriterLogContext(), Os::Log::Debug,
           "Writing header of packet ID " << unsigned(m_packetNumber) << ": " << numParams << " params, "
                                          << "current device is " << device);
}

// Makes room for `bits`, writes a block header if one is due and then the slot's preamble. A true
// result means that a new datagram was begun and that anything the caller planned against the old
// slots no longer holds.
bool LiveStreamOutState::Preamble(unsigned int device, unsigned int devicesLeft, int bits)
{
    // The header and the slot preamble after it, less the c7 field.
    constexpr int HeaderBits = PreambleBits + DeviceBits + DevicesBits + PreambleBits;
    bool started;
    if (m_blockStart) {
        started = CheckFlushBits(bits + qor::bit_ostream::enc_unumbits(m_paramsLeft, C7GroupSize) + HeaderBits);
        // Cleared after the space check, not before: a flush in there runs PrepPacket, which sets
        // the flag again and would cause a second header at the next slot.
        m_blockStart = false;
        WriteHeader(m_paramsLeft, device, devicesLeft);
    } else {
        // Inside a block no header is expected. If the record does not fit, the new datagram
        // starts in the middle of a device run, so a header for the remaining devices and just
        // this one parameter is written.
        started = CheckFlushBits(bits + PreambleBits);
        if (started) {
            OS_LOG(LivePacketStreamWriterLogContext(), Os::Log::Debug,
                   "Flushing packet ID " << unsigned(m_packetNumber) << " inside device loop at index " << m_slotCount);
            int const size = bits + qor::bit_ostream::enc_unumbits(1, C7GroupSize) + HeaderBits;
            // A record that does not fit even into an empty datagram could never be sent by
            // flushing again, so the program stops here.
            if (SpaceBits() < size)
                _FatalError("Trap: 'CheckFlushBits(size)' is TRUE", __LINE__, GUT_SOURCE_FILE);
            m_blockStart = false;
            WriteHeader(1, device, devicesLeft);
        }
    }
    Put(ParamSlot, PreambleBits);
    return started;
}

// A block header names its first device and how many follow, and the slots carry no device number.
// A device with nothing to send therefore still takes its place, with a single 0 bit after the
// preamble.
bool LiveStreamOutState::EmitNullParam(unsigned int device, unsigned int devicesLeft)
{
    bool const started = Preamble(device, devicesLeft, 1);
    Put(0, 1);
    ++m_datagramParams;
    ++m_slotCount;
    return started;
}

// Hands out a free slot first, then the earliest stored one. If that is the very record the
// difference is taken from, it returns null and the record is sent without being stored, since
// overwriting it would destroy the base.
LiveStreamOutState::ParamRef* LiveStreamOutState::TakeParamSlot(ParamRef const* base)
{
    ParamRef* store = m_paramFree;
    if (store) {
        m_paramFree = store->next;
    } else {
        if (m_paramHead == base)
            return nullptr;
        store = m_paramHead;
        m_paramHead = store->next;
        // Taking the last slot in use leaves the list empty; with the tail cleared, MoveToEnd
        // makes the slot head and tail again instead of linking it behind itself.
        if (!m_paramHead)
            m_paramTail = nullptr;
    }
    MoveToEnd(store);
    // The slot is about to hold another record, so costs found against its old contents no longer
    // apply.
    m_lastSearch.ref = nullptr;
    // A datagram stores fewer records than the stamps count.
    static_assert(MaxRecordsPerDatagram < NotInUse);
    m_slotStamps[store->slot] = m_nextStamp++;
    return store;
}

// The ref must already be out of whichever list it was in, with that list's head moved on, because
// its next link is overwritten here.
void LiveStreamOutState::MoveToEnd(ParamRef* ref)
{
    ref->next = nullptr;
    if (m_paramTail)
        m_paramTail->next = ref;
    else
        m_paramHead = ref;
    m_paramTail = ref;
}

// `avoid` lists the bases chosen so far for the same record. Their metrics are read again when the
// differences are written, after all its slots were taken, so none of them may be reused before
// that.
LiveStreamOutState::EffectRef* LiveStreamOutState::TakeEffectSlot(EffectRef const* const* avoid,
                                                                  unsigned int avoidCount)
{
    EffectRef* store = m_effectFree;
    if (store) {
        m_effectFree = store->next;
        MoveToEnd(store);
        return store;
    }
    // Runs from the earliest stored slot, so the oldest one that is not a base is replaced. If the
    // loop runs out, the metrics go unstored.
    for (store = m_effectHead; store; store = store->next)
        if (std::find(avoid, avoid + avoidCount, store) == avoid + avoidCount)
            break;
    if (!store)
        return nullptr;
    if (store->prev)
        store->prev->next = store->next;
    else
        m_effectHead = store->next;
    if (store->next)
        store->next->prev = store->prev;
    else
        m_effectTail = store->prev;
    MoveToEnd(store);
    return store;
}

void LiveStreamOutState::MoveToEnd(EffectRef* ref)
{
    ref->next = nullptr;
    ref->prev = m_effectTail;
    if (m_effectTail)
        m_effectTail->next = ref;
    else
        m_effectHead = ref;
    m_effectTail = ref;
}

// Sends one device's record for the current parameter and returns whether a new datagram was
// begun. A repeated plan is tried first; otherwise it chooses bases and slots, has Preamble make
// room, and only then writes. Clearing of the change flags happens on writing.
bool LiveStreamOutState::EmitParam(ParamFeedbackData& record, unsigned int device, unsigned int devicesLeft)
{
    if (record.changeFlags == 0)
        return EmitNullParam(device, devicesLeft);
    // A planned write never flushes, so the answer is false. If it declines, it has written
    // nothing and the full path below starts from an unchanged state.
    if (m_reusePlans && PlanHolds(record) && EmitPlanned(record))
        return false;
    unsigned int const count = EffectCount(record);
    ParamRef const* base = nullptr;
    ParamRef* store = nullptr;
    int cost = 0;
    EffectRef const* metricsBase[MaxEffects] = {};
    EffectRef* metricsStore[MaxEffects] = {};
    int metricsCost[MaxEffects] = {};
    int size = 0;
    bool started = false;
    ParamKey const key = KeyOf(record);
    // Runs at most twice. If Preamble flushed on the first pass, the bases and slots belong to the
    // finished datagram and are chosen anew; the second pass leaves before Preamble, whose bits
    // are already written, and keeps `started` true.
    for (bool first = true;; first = false) {
        base = FindRef(record, key, cost);
        // At cost 0 an identical record is already stored, so a second copy would only push out
        // another one.
        store = cost != 0 ? TakeParamSlot(base) : nullptr;
        size = PredictSize(record, base, store, cost);
        for (unsigned int i = 0; i < count; ++i) {
            EffectMetrics const& metrics = record.MetricsOf(i);
            metricsBase[i] = BestRef(metrics, metricsCost[i]);
            metricsStore[i] = metricsCost[i] != 0 ? TakeEffectSlot(metricsBase, i + 1) : nullptr;
            // Filled in while still planning, so that the record's next effect can be coded as a
            // difference from this one.
            if (metricsStore[i])
                *metricsStore[i]->metrics = metrics;
            size += PredictSize(metrics, metricsBase[i], metricsStore[i], metricsCost[i]);
        }
        // A new datagram frees every slot: plan once more against none.
        if (!first || !(started = Preamble(device, devicesLeft, size + 1)))
            break;
    }
    auto const bytes = [this] { return static_cast<int>(m_bits.Bytes()); };
    int const bytesBefore = bytes();
    std::int64_t const bitsBefore = m_bits.Bits();
    // The present bit, which is the 1 added to `size` both for the space check and for the
    // verification below.
    Put(1, 1);
    Emit(record, key, base, store, cost);
    for (unsigned int i = 0; i < count; ++i)
        Emit(record.MetricsOf(i), metricsBase[i], metricsStore[i], metricsCost[i]);
    // A datagram fills to within a record only while every prediction is exact.
    Verify(m_bits.Bits() - bitsBefore == size + 1);
    ++m_datagramParams;
    ++m_slotCount;
    m_datagramParamSize += bytes() - bytesBefore;
    return started;
}

// Tells whether the last planned bits fit this record too. All fields but value and total must
// equal those of the record last sent by the plan, which is read through its pointer and so has to
// be unchanged still. Value and total may move as long as no stored slot matches them.
bool LiveStreamOutState::PlanHolds(ParamFeedbackData const& record) const
{
    Search const& plan = m_lastSearch;
    if (!plan.ref || !plan.planned || record.numEffects != 0)
        return false;
    ParamFeedbackData const& last = *plan.record;
    // Byte for byte, so that a guid the key tells apart is never taken for
    // the same; a "none" guid of other node bytes only takes the search.
    auto const sameGuid = [](cloud::Guid const& a, cloud::Guid const& b) {
        return a.Serial() == b.Serial() &&
               std::memcmp(a.Node().Bytes().data(), b.Node().Bytes().data(), Gut::DeviceId::Length) == 0;
    };
    bool const same =
        ((record.funcId ^ last.funcId) | (record.feature ^ last.feature) | (record.unitId ^ last.unitId) |
         (record.dataFlags ^ last.dataFlags) | (record.itemId ^ last.itemId) | (record.paletteId ^ last.paletteId) |
         (record.plotId ^ last.plotId) | (record.colorChannel ^ last.colorChannel) | (record.fadeType ^ last.fadeType) |
         (record.autoupdateItemId ^ last.autoupdateItemId) | (record.autoupdatePaletteId ^ last.autoupdatePaletteId)) ==
            0 &&
        sameGuid(record.playsetId, last.playsetId) && sameGuid(record.autoupdatePlaysetId, last.autoupdatePlaysetId);
    static_assert(MainWords > 3, "value and total are key words 2 and 3");
    return same && NoSlotHolds(2, record.value) && NoSlotHolds(3, record.totalVal);
}

// Repeats the last record's head bits and puts in only the new field values, without searching. It
// returns false before touching anything if a block header is due or the space is short, as both
// need Preamble.
bool LiveStreamOutState::EmitPlanned(ParamFeedbackData& record)
{
    Search& plan = m_lastSearch;
    // The slot preamble, the present bit and the head in one write.
    constexpr int LeadBits = PreambleBits + 1;
    static_assert(LeadBits + ModeBits + SlotBits + GroupMaskBits + Mask1Bits + Mask2Bits + Mask3Bits <= 32);
    if (m_blockStart || SpaceBits() < plan.size + LeadBits)
        return false;
    std::int64_t const bitsBefore = m_bits.Bits();
    // A record's bytes are counted from after its preamble.
    auto const bytesBefore = static_cast<int>((bitsBefore + PreambleBits + 7) / 8);
    Verify(m_sentCount < m_sent.size());
    // Saves the flags before they are cleared, so that Flush can put them back if the datagram is
    // not sent.
    m_sent[m_sentCount++] = {&record, record.changeFlags};
    record.changeFlags = 0;
    // From the low bits up: the slot preamble, the present bit, then the head exactly as Emit
    // built it, slot numbers and masks included.
    Put(ParamSlot | (1 | plan.head << 1) << PreambleBits, LeadBits + plan.headBits);
    if (plan.mainOnly) {
        // As PutWords pairs them.
        std::array<std::uint16_t, 8> words = plan.mainWords;
        // If value or total is not among the changed words, its index points to one of the two
        // spare entries behind the main words. The write then lands where mainCount ends before
        // it, and no branch is needed.
        words[plan.valueAt] = record.value;
        words[plan.totalAt] = record.totalVal;
        unsigned int i = 0;
        for (; i + 1 < plan.mainCount; i += 2)
            Put(words[i] | std::uint32_t{words[i + 1]} << 16, 32);
        if (i < plan.mainCount)
            Put(words[i], 16);
    } else if (plan.cost != 0)
        Emit(record, plan.ref->record, plan.delta.groups, plan.delta.mask1, plan.delta.mask2, plan.delta.mask3);
    Verify(m_bits.Bits() - bitsBefore == plan.size + LeadBits);
    plan.record = &record;
    ++m_datagramParams;
    ++m_slotCount;
    m_datagramParamSize += static_cast<int>(m_bits.Bytes()) - bytesBefore;
    return true;
}

// Keeps what Emit has just worked out for EmitPlanned to repeat. The bits stay usable only while
// the search they rest on is kept, so storing a record or starting a datagram ends them.
void LiveStreamOutState::Plan(ParamFeedbackData const& record, std::uint32_t head, int headBits, Delta const& delta,
                              int size)
{
    m_lastSearch.planned = true;
    m_lastSearch.head = head;
    m_lastSearch.headBits = headBits;
    m_lastSearch.delta = delta;
    m_lastSearch.size = size;
    m_lastSearch.record = &record;
    m_lastSearch.mainOnly = delta.groups == GroupMain;
    if (!m_lastSearch.mainOnly)
        return;
    std::uint16_t const fields[] = {record.funcId,   record.feature, record.value,
                                    record.totalVal, record.unitId,  record.dataFlags};
    static_assert(std::size(fields) == MainWords && MainWords + 2 == std::tuple_size_v<decltype(Search::mainWords)>);
    unsigned int count = 0;
    // With mask1 001100, value ends up at 0, total at 1 and the count is 2, which makes one 32-bit
    // write. With 000100 only value is moved to 0, and total stays at the spare index 7.
    m_lastSearch.valueAt = MainWords;
    m_lastSearch.totalAt = MainWords + 1;
    for (unsigned int w = 0; w < MainWords; ++w) {
        if (!(delta.mask1 >> w & 1))
            continue;
        if (w == 2)
            m_lastSearch.valueAt = count;
        if (w == 3)
            m_lastSearch.totalAt = count;
        m_lastSearch.mainWords[count++] = fields[w];
    }
    m_lastSearch.mainCount = count;
}

void LiveStreamOutState::Emit(ParamFeedbackData& record, ParamKey const& key, ParamRef const* base,
                              ParamRef const* store, int cost)
{
    Verify(m_sentCount < m_sent.size());
    m_sent[m_sentCount++] = {&record, record.changeFlags};
    record.changeFlags = 0;
    unsigned int mode;
    if (store) {
        mode = base ? ModeDiffStored : ModeFull;
        // The key holds the rest.
        ParamFeedbackData& stored = *store->record;
        // Only the count and the effects are copied into the slot's record; the other fields are
        // compared through the key and are not kept up to date there.
        stored.numEffects = record.numEffects;
        for (unsigned int i = 0; i < EffectCount(record); ++i)
            stored.effects[i] = record.effects[i];
        StoreKey(m_slotKeys, store->slot, key, std::make_index_sequence<KeyWords>{});
        // The row serves the exact difference, the columns written above serve the search. Bits in
        // m_varyingWords are only added until the next datagram: when a slot is replaced its bits
        // remain, which costs some compares but does not change a result.
        m_slotRows[store->slot] = key;
        // The datagram's first stored record took stamp 0.
        if (m_nextStamp == 1)
            m_commonKey = key;
        else
            m_varyingWords |= DifferingWords(key, m_commonKey);
        m_slotEffects[store->slot] = record.numEffects;
    } else {
        mode = cost == 0 ? ModeSame : ModeDiff;
    }
    if (!base) {
        // Without a base no slot is in use, so a free one was available. The record is then sent
        // whole, without masks, as there is nothing to leave out.
        Verify(store != nullptr);
        Put(mode | store->slot << ModeBits, ModeBits + SlotBits);
        Emit(record, nullptr, AllGroups, AllMask1, AllMask2, AllMask3);
        return;
    }
    // The mode, the slots and the masks in as few writes as they fit.
    std::uint32_t head = mode | base->slot << ModeBits;
    int headBits = ModeBits + SlotBits;
    if (store) {
        head |= store->slot << headBits;
        headBits += SlotBits;
    }
    // Only a search of a record without effects is kept.
    bool const plan = !store && base == m_lastSearch.ref;
    if (cost == 0) {
        Put(head, headBits);
        if (plan)
            Plan(record, head, headBits, {}, PredictSize(record, base, nullptr, cost));
        return;
    }
    // The base's row is intact even if this record was stored a moment ago, since TakeParamSlot
    // does not give out the base's slot.
    Delta const delta = KeyDelta(DifferingWords(key, m_slotRows[base->slot]), record, *base->record);
    auto const add = [&](unsigned int value, int bits) {
        head |= value << headBits;
        headBits += bits;
    };
    // The group mask comes first and a field mask follows only for a group that is present, which
    // is the way the cost formulas count them.
    add(delta.groups, GroupMaskBits);
    if (delta.groups & GroupMain)
        add(delta.mask1, Mask1Bits);
    if (delta.groups & GroupSource)
        add(delta.mask2, Mask2Bits);
    if (delta.groups & GroupAutoupdate)
        add(delta.mask3, Mask3Bits);
    static_assert(ModeBits + 2 * SlotBits + GroupMaskBits + Mask1Bits + Mask2Bits + Mask3Bits <= 32);
    Put(head, headBits);
    if (plan)
        Plan(record, head, headBits, delta, PredictSize(record, base, nullptr, cost));
    // The fields follow the head in the order of the groups. The base is passed on only for its
    // effects; the other groups are settled by the masks.
    Emit(record, base->record, delta.groups, delta.mask1, delta.mask2, delta.mask3);
}

void LiveStreamOutState::Emit(ParamFeedbackData const& record, ParamFeedbackData const* base, unsigned int groups,
                              unsigned int mask1, unsigned int mask2, unsigned int mask3)
{
    if (groups & GroupMain) {
        std::uint16_t const fields[] = {record.funcId,   record.feature, record.value,
                                        record.totalVal, record.unitId,  record.dataFlags};
        PutWords(fields, mask1);
    }
    if (groups & GroupSource) {
        if (mask2 & 1)
            PutGuid(record.playsetId);
        std::uint16_t const fields[] = {record.itemId, record.paletteId, record.plotId, record.colorChannel,
                                        record.fadeType};
        PutWords(fields, mask2 >> 1);
    }
    if (groups & GroupAutoupdate) {
        if (mask3 & 1)
            PutGuid(record.autoupdatePlaysetId);
        std::uint16_t const fields[] = {record.autoupdateItemId, record.autoupdatePaletteId};
        PutWords(fields, mask3 >> 1);
    }
    if (groups & GroupEffects) {
        unsigned int const count = EffectCount(record);
        Put(count, EffectCountBits);
        for (unsigned int i = 0; i < count; ++i) {
            EffectFeedbackData const& effect = record.effects[i];
            unsigned int mask = AllEffectFields;
            // Without a base, or past the end of its list, the mask stays full. An effect equal to
            // its counterpart shrinks to a single 0 bit.
            if (base && i < base->numEffects) {
                unsigned int const changed = EffectDelta(effect, base->effects[i]);
                if (changed == 0) {
                    Put(0, 1);
                    continue;
                }
                mask = changed & AllEffectFields;
            }
            Put(1 | mask << 1, 1 + EffectMaskBits);
            if (mask & 1)
                PutGuid(effect.playSetId);
            std::uint16_t const fields[] = {effect.itemId, effect.paletteId};
            PutWords(fields, mask >> 1);
            // Flags and timer are sent for each changed effect, whichever field changed: bounce in
            // bit 0, reverse in bit 1 and the timer's low four bits above them.
            Put((effect.bounce ? 1u : 0u) | (effect.reverse ? 2u : 0u) | (effect.timer & 0xFu) << 2, 2 + TimerBits);
        }
    }
}

void LiveStreamOutState::Emit(EffectMetrics const& metrics, EffectRef const* base, EffectRef const* store, int cost)
{
    unsigned int mask = AllMetrics;
    if (store && !base) {
        Put(ModeFull | store->slot << ModeBits, ModeBits + SlotBits);
    } else {
        // A missing base means that no metrics were stored yet, and then a free slot was found and
        // the branch above was taken. Whatever comes here has a base to name.
        Verify(base != nullptr);
        std::uint32_t head = (store ? ModeDiffStored : cost == 0 ? ModeSame : ModeDiff) | base->slot << ModeBits;
        int headBits = ModeBits + SlotBits;
        if (store) {
            head |= store->slot << headBits;
            headBits += SlotBits;
        }
        if (!store && cost == 0) {
            Put(head, headBits);
            return;
        }
        // Compared again with the base's slot at the time of writing, so the contents have to be
        // those the cost was worked out from.
        mask = MetricsDelta(metrics, *base->metrics);
        Put(head | mask << headBits, headBits + MetricsMaskBits);
    }
    Emit(metrics, mask);
}

// Widths and mask bits have to match MetricsCost: 16 bits for the first, 32 for the next four, 8
// for the last. The two fields compared as floats are sent in fixed point.
void LiveStreamOutState::Emit(EffectMetrics const& metrics, unsigned int mask)
{
    if (mask & 1)
        Put(metrics.tableId, 16);
    if (mask & 2)
        Put(metrics.size, 32);
    if (mask & 4)
        Put(metrics.period, 32);
    if (mask & 8)
        Put(ToFixed(metrics.active), 32);
    if (mask & 16)
        Put(ToFixed(metrics.offset), 32);
    if (mask & 32)
        Put(metrics.nShots, 8);
}

LiveStreamOutState::Delta LiveStreamOutState::DeltaBits(ParamFeedbackData const& record, ParamFeedbackData const& base)
{
    return ParamDelta(record, base);
}

unsigned int LiveStreamOutState::DeltaBits(EffectFeedbackData const& effect, EffectFeedbackData const& base)
{
    return EffectDelta(effect, base);
}

unsigned int LiveStreamOutState::DeltaBits(EffectMetrics const& metrics, EffectMetrics const& base)
{
    return MetricsDelta(metrics, base);
}

// The three sizes count differently: for records and metrics the leading mask is left out and
// added by PredictSize, while an effect's size includes its field mask but not its changed bit.
int LiveStreamOutState::NumDeltaBits(ParamFeedbackData const& record, ParamFeedbackData const& base)
{
    return ParamCost(record, base);
}

int LiveStreamOutState::NumDeltaBits(EffectFeedbackData const& effect, EffectFeedbackData const& base)
{
    return EffectCost(effect, base);
}

int LiveStreamOutState::NumDeltaBits(EffectMetrics const& metrics, EffectMetrics const& base)
{
    return MetricsCost(metrics, base);
}

LiveStreamOutState::ParamRef const* LiveStreamOutState::BestRef(ParamFeedbackData const& record, int& cost) const
{
    return BestRef(record, KeyOf(record), cost);
}

LiveStreamOutState::ParamRef const* LiveStreamOutState::BestRef(ParamFeedbackData const& record, ParamKey const& key,
                                                                int& cost) const
{
    // The price of sending the record whole, which stands if nothing is stored yet. With a stored
    // record there is always a base, the cheapest one.
    cost = FullParamBits + FullEffectBits * static_cast<int>(EffectCount(record));
    if (!m_paramHead)
        return nullptr;
    Lanes costs[SlotHalves];
    SlotCosts(key, m_slotKeys, m_commonKey, m_varyingWords, costs);
    std::int16_t ranks[RefSlots];
    if (record.numEffects != 0)
        for (unsigned int s = 0; s < RefSlots; ++s)
            ranks[s] = m_slotStamps[s] == NotInUse ? 0
                                                   : static_cast<std::int16_t>(costs[s / LaneCount][s % LaneCount] +
                                                                               EffectsCost(record, m_paramSlots[s]));
    // Each slot ranked by its cost and then its age, in one number: the
    // slots in use hold the datagram's last stamps (a store takes a free
    // slot or the earliest), so a stamp less the next one's but 16 orders
    // them in 4 bits.
    constexpr int OrderBits = 4;
    static_assert(1u << OrderBits == RefSlots);
    static_assert(2 * (FullParamBits + FullEffectBits * static_cast<int>(MaxEffects)) << OrderBits < FreeRank,
                  "a difference costs less than twice a whole record");
    // With 20 records stored the stamps in use are 4 to 19 and become 0 to 15; with 3 stored they
    // are 0 to 2 and become 13 to 15. Either way the earlier record has the lower number and wins
    // between equal costs.
    auto const toOrder = static_cast<std::int16_t>(RefSlots - m_nextStamp);
    Lanes least = Lanes{} + FreeRank;
    Lanes rank[SlotHalves];
    for (unsigned int h = 0; h < SlotHalves; ++h) {
        Lanes const stamps = LoadLanes(m_slotStamps, h);
        Lanes const free = stamps == static_cast<std::int16_t>(NotInUse);
        // Against a slot with effects a record of none differs only in its
        // count: the slots' records need not be read.
        Lanes const bits = record.numEffects != 0 ? LoadLanes(ranks, h)
                                                  : costs[h] + ((LoadLanes(m_slotEffects, h) != 0) & EffectCountBits);
        // The cost sits above the four order bits: cost 48 with order 13 gives 48 * 16 + 13 = 781.
        // Free slots get a rank above any such number.
        rank[h] = free ? Lanes{} + FreeRank : bits << OrderBits | (stamps + toOrder);
        least = Min(least, rank[h]);
    }
    least = Lanes{} + LeastLane(least);
    // Ranks of slots in use are unique: exactly one holds the least, and
    // the lanes' compares packed to one bit a slot name it.
    static_assert(SlotHalves == 2);
    auto const holds = [&](unsigned int h) { return std::bit_cast<__m128i>(rank[h] == least); };
    auto const slot = static_cast<unsigned int>(
        std::countr_zero(static_cast<unsigned int>(_mm_movemask_epi8(_mm_packs_epi16(holds(0), holds(1))))));
    // Shifting out the order leaves the cost: 781 >> 4 is 48.
    cost = least[0] >> OrderBits;
    return &m_paramRefs[slot];
}

// Repeats the last search's answer if the new key must give the same costs, and searches
// otherwise. A kept answer stays valid because TakeParamSlot and PrepPacket drop it whenever the
// slots change.
LiveStreamOutState::ParamRef const* LiveStreamOutState::FindRef(ParamFeedbackData const& record, ParamKey const& key,
                                                                int& cost)
{
    // Against a record of none a slot's effects cost what their count does,
    // whatever the record's key: only such searches are kept.
    if (record.numEffects != 0) {
        // Dropping it also keeps Emit from taking this record for a planned one, as it recognises
        // those by their base being the kept ref.
        m_lastSearch.ref = nullptr;
        return BestRef(record, key, cost);
    }
    if (m_lastSearch.ref && SameAgainstSlots(key)) {
        cost = m_lastSearch.cost;
        return m_lastSearch.ref;
    }
    ParamRef const* const ref = BestRef(record, key, cost);
    m_lastSearch.ref = ref;
    // The bits of the earlier plan name another base or other masks; they become valid again only
    // when Emit has written a record from this search.
    m_lastSearch.planned = false;
    if (ref) {
        m_lastSearch.key = key;
        m_lastSearch.cost = cost;
        auto const inUse = [this](unsigned int h) {
            return std::bit_cast<__m128i>(LoadLanes(m_slotStamps, h) != static_cast<std::int16_t>(NotInUse));
        };
        m_lastSearch.inUse = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(inUse(0), inUse(1))));
    }
    return ref;
}

// A changed word leaves the costs alone if no slot in use holds its old or its new value, for then
// it counts as different from every slot both times. With slots holding 3 and 7, going from 10 to
// 11 changes nothing, but going to 7 would make one slot cheaper.
bool LiveStreamOutState::SameAgainstSlots(ParamKey const& key) const
{
    // Past a few words the search itself is as quick.
    constexpr int MostWords = 4;
    std::uint32_t words = DifferingWords(key, m_lastSearch.key) & ((1u << KeyWords) - 1);
    for (int n = 0; words != 0; words &= words - 1, ++n) {
        if (n == MostWords)
            return false;
        if (!NoSlotHolds(static_cast<unsigned int>(std::countr_zero(words)), key[std::countr_zero(words)]))
            return false;
    }
    return true;
}

bool LiveStreamOutState::NoSlotHolds(unsigned int word, std::uint16_t value) const
{
    if (value == m_lastSearch.key[word])
        return true;
    Lanes const now = Lanes{} + static_cast<std::int16_t>(value);
    Lanes const then = Lanes{} + static_cast<std::int16_t>(m_lastSearch.key[word]);
    auto const equal = [&](unsigned int h) {
        Lanes const stored = LoadLanes(m_slotKeys[word], h);
        return std::bit_cast<__m128i>((stored == now) | (stored == then));
    };
    // The matches are limited to the slots that were in use at the search, because the others may
    // still hold words from an earlier datagram.
    return (static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(equal(0), equal(1)))) & m_lastSearch.inUse) ==
           0;
}

// Walks from the earliest stored metrics and takes a later one only if it is strictly cheaper. An
// exact match ends the walk; with nothing stored the result is null and the cost that of a whole
// set.
LiveStreamOutState::EffectRef const* LiveStreamOutState::BestRef(EffectMetrics const& metrics, int& cost) const
{
    EffectRef const* best = nullptr;
    cost = FullMetricsBits;
    for (EffectRef const* ref = m_effectHead; ref; ref = ref->next) {
        int const bits = MetricsCost(metrics, *ref->metrics);
        if (!best || bits < cost) {
            best = ref;
            cost = bits;
            if (bits == 0)
                break;
        }
    }
    return best;
}

// Has to count precisely what Emit will write: mode and slot in any case, a second slot number if
// the record is stored, and the group mask only if something differs. EmitParam verifies the sum,
// so a change to the format needs both sides changed.
int LiveStreamOutState::PredictSize(ParamFeedbackData const& record, ParamRef const* base, ParamRef const* store,
                                    int cost)
{
    if (!base)
        return FullParamBits + FullEffectBits * static_cast<int>(EffectCount(record)) + ModeBits + SlotBits;
    if (store)
        return cost + ModeBits + 2 * SlotBits + GroupMaskBits;
    return cost + ModeBits + SlotBits + (cost != 0 ? GroupMaskBits : 0);
}

int LiveStreamOutState::PredictSize(EffectMetrics const&, EffectRef const* base, EffectRef const* store, int cost)
{
    if (!base)
        return FullMetricsBits + ModeBits + SlotBits;
    if (store)
        return cost + ModeBits + 2 * SlotBits + MetricsMaskBits;
    return cost + ModeBits + SlotBits + (cost != 0 ? MetricsMaskBits : 0);
}

// Keeps the list sorted by type and then device number, which the grouping in Emit and the runs of
// neighbouring devices depend on. Adding the same device again replaces its entry. The data is
// held by pointer and must live until Emit is done.
void LivePacketStreamWriter::AddDevice(Lumadex::TypeId type, DeviceFeedbackData& data)
{
    Device const entry{static_cast<std::uint32_t>(type), data.device, &data};
    auto const at = std::lower_bound(m_devices.begin(), m_devices.end(), entry, [](Device const& a, Device const& b) {
        return a.type != b.type ? a.type < b.type : a.device < b.device;
    });
    if (at != m_devices.end() && at->type == entry.type && at->device == entry.device)
        *at = entry;
    else
        m_devices.insert(at, entry);
}

// Cuts the sorted list into stretches of one type. They share one state, so a datagram can hold
// several types, and leaving the function destroys the state, which sends the rest and completes
// the counters.
void LivePacketStreamWriter::Emit(qor::ostream& stream, int& numParams, int& paramSize, int& totalSize, int& numPackets)
{
    LiveStreamOutState state(stream, numParams, paramSize, totalSize, numPackets);
    std::span<Device const> const all(m_devices);
    for (std::size_t i = 0; i < all.size();) {
        std::size_t j = i + 1;
        while (j < all.size() && all[j].type == all[i].type)
            ++j;
        EmitDeviceGroup(state, all.subspan(i, j - i));
        i = j;
    }
}

void LivePacketStreamWriter::EmitDeviceGroup(LiveStreamOutState& state, std::span<Device const> devices)
{
    if (devices.empty())
        return;
    // The range spans the devices' ranges taken together and starts out inverted, so it stays
    // empty if no device widens it. Devices that lack a parameter inside it send a null slot.
    std::uint32_t first = 0xFFFFFFFF;
    std::uint32_t last = 0;
    for (Device const& d : devices) {
        first = std::min(first, d.data->firstParam);
        last = std::max(last, d.data->lastParam);
    }
    if (first > last)
        return;
    for (std::size_t begin = 0; begin < devices.size();) {
        std::size_t end = begin + 1;
        // Devices 3, 4, 5 and 9 make two runs, 3 to 5 and 9 alone, since a header can describe
        // only consecutive numbers. After 65535 the sum wraps to 0, which cannot follow in a
        // sorted list, so the run ends.
        while (end < devices.size() && end - begin < MaxBlockDevices &&
               devices[end].device == static_cast<std::uint16_t>(devices[end - 1].device + 1))
            ++end;
        state.BlockStart();
        // Wider than the range's own type, so that the loop still ends if `last` is the largest
        // 32-bit number.
        for (std::uint64_t p = first; p <= last; ++p) {
            state.ParamBlock(static_cast<unsigned int>(p), static_cast<unsigned int>(last - p + 1));
            bool started = false;
            for (std::size_t k = begin; k < end; ++k) {
                DeviceFeedbackData& data = *devices[k].data;
                // The rig's records outgrow the caches and are read one
                // device apart: the next one is fetched while this is coded.
                if (k + 1 < end) {
                    DeviceFeedbackData const& next = *devices[k + 1].data;
                    // Checked before the element is addressed, as the next device may have fewer
                    // records than this one.
                    if (p < next.params.size()) {
                        ParamFeedbackData const& ahead = next.params[p];
                        __builtin_prefetch(&ahead);
                        __builtin_prefetch(reinterpret_cast<char const*>(&ahead) + 64);
                    }
                }
                unsigned int const left = static_cast<unsigned int>(end - k);
                // The range given by the device and the number of records it really has are tested
                // separately, so a range beyond the vector gives null slots and no read past its
                // end.
                if (p >= data.firstParam && p <= data.lastParam && p < data.params.size())
                    started |= state.EmitParam(data.params[p], devices[k].device, left);
                else
                    started |= state.EmitNullParam(devices[k].device, left);
            }
            // A header written in the middle of the device loop covers only the current parameter,
            // so the next one has to begin with a header of its own for the whole run.
            if (started)
                state.BlockStart();
        }
        begin = end;
    }
}

} // namespace pb::fb
