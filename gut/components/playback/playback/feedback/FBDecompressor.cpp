/*
 * Rebuilds the parameter records of one feedback datagram and appends them to the caller's list.
 * DecodePacket takes the number byte, then has IncrementalRead take one item after another until
 * the end item or the first failure. A block header sets the device range and restarts the slot
 * count, and the parameter slots after it take their device number from their position. Records
 * and effect metrics are sent whole or as differences from reference slots, which both kinds of
 * item share for the length of one datagram, so their order matters. Bit fields are checked
 * against the bits left before they are read, and a shortage travels up as a failure that ends the
 * datagram.
 */
#include "playback/playback/feedback/FBDecompressor.h"

#include "playback/playback/feedback/pb_log.h"
#include "system/qorlib/bit_stream.h"
#include "system/qorlib/stream.h"

#include <algorithm>

namespace pb::fb {

using namespace live;

Os::Log::Context const& LivePacketStreamReaderLogContext()
{
    // Built on the first call and kept for the life of the process, so the parent context is asked
    // for only when a log line first needs this one.
    static Os::Log::Context const context("LivePacketStreamReader", PBFeedbackLogContext(), Os::Log::AllButDebug);
    return context;
}

// The one place where a shortage is logged; callers just return false, so it is reported once,
// with the width that was wanted.
bool LivePacketStreamReader::Have(qor::bit_istream& bits, int width) const
{
    std::int64_t const left = bits.isizebits();
    if (left >= width)
        return true;
    OS_LOG(LivePacketStreamReaderLogContext(), Os::Log::Error,
           "Error reading packet ID " << m_packetId << ": bitstream underflow, expecting a minimum of " << width
                                      << " bits, bitstream contains " << static_cast<long>(left) << " bits");
    return false;
}

// On failure `value` keeps what it held. Callers that start a mask at zero rely on this when the
// field is not sent at all.
bool LivePacketStreamReader::Field(qor::bit_istream& bits, int width, unsigned int& value) const
{
    if (!Have(bits, width))
        return false;
    value = bits.uread(width);
    return true;
}

// Goes through a full unsigned int because Field needs one; the cast then fits the value to
// whatever 16-bit type the record's member has.
template <class T>
bool LivePacketStreamReader::Field16(qor::bit_istream& bits, T& value) const
{
    unsigned int v = 0;
    if (!Field(bits, 16, v))
        return false;
    value = static_cast<T>(v);
    return true;
}

// Checks the whole guid's width first, since the stream operator reads it in one go and reports no
// shortage here.
bool LivePacketStreamReader::GuidField(qor::bit_istream& bits, cloud::Guid& guid) const
{
    if (!Have(bits, GuidBits))
        return false;
    bits >> guid;
    return true;
}

// Reads a number of variable length, lowest digits first: the top bit of each group says that
// another follows. With six digit bits per group, 100 arrives as 36 with the top bit set, then 1,
// and 36 + (1 << 6) gives 100 again. Digits beyond bit 31, or a last allowed group that still
// announces another, end in the error below.
bool LivePacketStreamReader::C7Field(qor::bit_istream& bits, unsigned int& value) const
{
    constexpr int GroupBits = C7GroupSize - 1;
    value = 0;
    for (int group = 0; group < C7MaxGroups; ++group) {
        unsigned int part = 0;
        if (!Field(bits, C7GroupSize, part))
            return false;
        unsigned int const digits = part & ((1u << GroupBits) - 1);
        int const shift = GroupBits * group;
        // The sixth group holds bits 30 and 31 only.
        if (shift + GroupBits > 32 && (digits >> (32 - shift)) != 0)
            break;
        value |= digits << shift;
        if (!(part >> GroupBits))
            return true;
    }
    OS_LOG(LivePacketStreamReaderLogContext(), Os::Log::Error,
           "Error reading packet ID " << m_packetId << ": numParams exceeds 32 bits");
    return false;
}

// Returns true only when the end item was reached. Records decoded before a failure stay in `out`,
// so a caller that wants all or nothing must drop them itself.
bool LivePacketStreamReader::DecodePacket(qor::istream& stream, std::vector<ParamFeedbackDataHolder>& out)
{
    // Local on purpose in effect: references start afresh for each datagram, so a lost one cannot
    // spoil the records of the next.
    LiveStreamInState refs;
    std::uint8_t id = 0;
    stream >> id;
    m_packetId = id;
    qor::bit_istream bits(stream);
    Os::Log::Context const& log = LivePacketStreamReaderLogContext();
    OS_LOG(log, Os::Log::Debug, "Beginning decode of packet ID " << m_packetId);
    // Every item takes at least its preamble, so this ends.
    for (;;) {
        // Running dry between two items is a failure too, as a complete datagram closes with an
        // end item.
        if (bits.isizebits() == 0) {
            OS_LOG(log, Os::Log::Error, "Packet ID " << m_packetId << " not successfully decoded, error code " << 0);
            return false;
        }
        ReadStatus const status = IncrementalRead(bits, out, refs);
        if (status == ReadItem)
            continue;
        if (status == ReadEnd) {
            std::int64_t const left = bits.isizebits();
            // The items need not fill the last byte, so up to seven bits may be left over. With 64
            // bits of which 61 were used, the 3 left are accepted; a whole byte or more means data
            // that was not understood.
            if (left < 8) {
                OS_LOG(log, Os::Log::Debug, "Packet ID " << m_packetId << " decode complete");
                return true;
            }
            OS_LOG(log, Os::Log::Error,
                   "Packet ID " << m_packetId << " not completely decoded, " << static_cast<long>(left)
                                << " bits remaining");
            return false;
        }
        OS_LOG(log, Os::Log::Error,
               "Packet ID " << m_packetId << " not successfully decoded, error code " << static_cast<int>(status));
        return false;
    }
}

LivePacketStreamReader::ReadStatus LivePacketStreamReader::IncrementalRead(qor::bit_istream& bits,
                                                                           std::vector<ParamFeedbackDataHolder>& out,
                                                                           LiveStreamInState& refs)
{
    unsigned int preamble = 0;
    if (!Field(bits, PreambleBits, preamble))
        return ReadUnderflow;
    switch (preamble) {
    case BlockHeader:
        return ReadHeader(bits, out, refs);
    case ParamSlot:
        return ReadBody(bits, out, refs);
    case EndItem:
        return ReadEnd;
    default:
        OS_LOG(LivePacketStreamReaderLogContext(), Os::Log::Error,
               "Error reading packet ID " << m_packetId << ": invalid preamble " << preamble);
        return ReadInvalid;
    }
}

// Opens a block: the slots that follow belong to these devices until the next header. The members
// are set only once all three fields have been read, so a cut-off header leaves the previous
// block's values.
LivePacketStreamReader::ReadStatus LivePacketStreamReader::ReadHeader(qor::bit_istream& bits,
                                                                      std::vector<ParamFeedbackDataHolder>& out,
                                                                      LiveStreamInState&)
{
    // The least a header can take, with a one-group parameter count. Longer counts are covered by
    // the checks in the single fields.
    if (!Have(bits, C7GroupSize + DeviceBits + DevicesBits))
        return ReadUnderflow;
    unsigned int numParams = 0;
    if (!C7Field(bits, numParams))
        return bits.isizebits() < C7GroupSize ? ReadUnderflow : ReadInvalid;
    unsigned int first = 0;
    unsigned int devices = 0;
    if (!Field(bits, DeviceBits, first) || !Field(bits, DevicesBits, devices))
        return ReadUnderflow;
    m_numParams = numParams;
    m_firstDevice = first;
    // The stream carries the number of devices less one, so 0 stands for one device and the count
    // is at least 1 here.
    m_devices = devices + 1;
    // Multiplied in 64 bits and then capped: 2147483648 params on 3 devices would wrap to
    // 2147483648 in 32 bits, but gives 4294967295 here.
    m_expected =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t(m_numParams) * m_devices, 0xFFFFFFFFu));
    m_slots = 0;
    // A hint only, and never beyond what one datagram can carry.
    std::size_t const wanted = out.size() + std::min<std::size_t>(m_expected, MaxSlotsPerDatagram);
    // Grows at least to double, so many small blocks added to one list do not each cause a
    // reallocation. At capacity 100 with 110 wanted, 200 are reserved.
    if (wanted > out.capacity())
        out.reserve(std::max(wanted, 2 * out.capacity()));
    OS_LOG(LivePacketStreamReaderLogContext(), Os::Log::Debug,
           "Header successfully read for packet ID " << m_packetId << ": " << m_numParams << " params, " << m_devices
                                                     << " devices, "
                                                     << "current device is " << m_firstDevice);
    return ReadItem;
}

LivePacketStreamReader::ReadStatus LivePacketStreamReader::ReadBody(qor::bit_istream& bits,
                                                                    std::vector<ParamFeedbackDataHolder>& out,
                                                                    LiveStreamInState& refs)
{
    // The modulo below divides by m_devices, so it must not be zero.
    if (m_devices == 0) {
        OS_LOG(LivePacketStreamReaderLogContext(), Os::Log::Error,
               "Error reading packet ID " << m_packetId << ": parameter slot before any block header");
        return ReadInvalid;
    }
    unsigned int present = 0;
    if (!Field(bits, 1, present))
        return ReadUnderflow;
    if (present) {
        ParamFeedbackDataHolder holder;
        // Devices run fastest: with first device 10 and 3 devices, slots 0 to 3 go to devices 10,
        // 11, 12 and 10 again, the last one being the next parameter.
        holder.device = static_cast<std::uint16_t>(m_firstDevice + m_slots % m_devices);
        if (!Read(bits, holder.data, refs))
            return ReadInvalid;
        // The change flags are not sent, so every field of a received record counts as changed.
        holder.data.changeFlags = ParamFeedbackData::AllChanged;
        out.push_back(holder);
    }
    // An absent slot yields no record but is counted all the same; otherwise the later slots would
    // land on the wrong devices.
    ++m_slots;
    return ReadItem;
}

// Rebuilds a record from its mode and slot number. The effects' metrics have slots of their own
// and follow the record's other fields, so they are left out of the copies and read last, when
// numEffects is known.
bool LivePacketStreamReader::Read(qor::bit_istream& bits, ParamFeedbackData& record, LiveStreamInState& refs)
{
    unsigned int mode = 0;
    unsigned int from = 0;
    if (!Field(bits, ModeBits, mode) || !Field(bits, SlotBits, from))
        return false;
    ParamFeedbackData* target = nullptr;
    switch (mode) {
    case ModeFull:
        // A full record is read into the slot itself and copied out, so later records can refer to
        // it. No masks are sent for it.
        if (!Read(bits, refs.params[from], AllGroups, AllMask1, AllMask2, AllMask3))
            return false;
        record.CopyExcludeEffectMetrics(refs.params[from]);
        break;
    case ModeSame:
        record.CopyExcludeEffectMetrics(refs.params[from]);
        break;
    case ModeDiff:
        // Patched in the record alone, which leaves the reference slot as it was for later
        // records.
        target = &record;
        break;
    default: {
        unsigned int store = 0;
        if (!Field(bits, SlotBits, store))
            return false;
        // The patched result is kept in a second slot, which may be the base slot itself.
        target = &refs.params[store];
        break;
    }
    }
    if (target) {
        if (target != &refs.params[from])
            *target = refs.params[from];
        unsigned int groups = 0;
        unsigned int mask1 = 0;
        unsigned int mask2 = 0;
        unsigned int mask3 = 0;
        if (!Field(bits, GroupMaskBits, groups))
            return false;
        // A mask is sent only for a group that is present, and all masks come before the first
        // field. An absent group's mask stays zero.
        if ((groups & GroupMain) && !Field(bits, Mask1Bits, mask1))
            return false;
        if ((groups & GroupSource) && !Field(bits, Mask2Bits, mask2))
            return false;
        if ((groups & GroupAutoupdate) && !Field(bits, Mask3Bits, mask3))
            return false;
        if (!Read(bits, *target, groups, mask1, mask2, mask3))
            return false;
        if (target != &record)
            record.CopyExcludeEffectMetrics(*target);
    }
    return ReadMetrics(bits, record, refs);
}

// Overwrites just the fields whose bits are set, in a fixed order that must match the sender's,
// since nothing in the stream names them. A failure can leave the target half patched; decoding
// stops there, so a slot in that state is not used again.
bool LivePacketStreamReader::Read(qor::bit_istream& bits, ParamFeedbackData& target, unsigned int groups,
                                  unsigned int mask1, unsigned int mask2, unsigned int mask3)
{
    if (!(groups & GroupMain))
        mask1 = 0;
    if (!(groups & GroupSource))
        mask2 = 0;
    if (!(groups & GroupAutoupdate))
        mask3 = 0;
    std::uint16_t* const main[] = {&target.funcId,   &target.feature, &target.value,
                                   &target.totalVal, &target.unitId,  &target.dataFlags};
    // Bit i selects entry i of the table: a mask of 12 reads value and then totalVal, 32 bits in
    // all.
    for (unsigned int i = 0; i < 6; ++i)
        if ((mask1 & (1u << i)) && !Field16(bits, *main[i]))
            return false;
    if ((mask2 & 1) && !GuidField(bits, target.playsetId))
        return false;
    std::uint16_t* const source[] = {&target.itemId, &target.paletteId, &target.plotId, &target.colorChannel,
                                     &target.fadeType};
    // Bit 0 belongs to the guid above, so entry i is tested with bit i + 1: itemId with 2,
    // fadeType with 32.
    for (unsigned int i = 0; i < 5; ++i)
        if ((mask2 & (2u << i)) && !Field16(bits, *source[i]))
            return false;
    if ((mask3 & 1) && !GuidField(bits, target.autoupdatePlaysetId))
        return false;
    if ((mask3 & 2) && !Field16(bits, target.autoupdateItemId))
        return false;
    if ((mask3 & 4) && !Field16(bits, target.autoupdatePaletteId))
        return false;
    if (!(groups & GroupEffects))
        return true;
    unsigned int count = 0;
    if (!Field(bits, EffectCountBits, count))
        return false;
    // Checked before the loop, as the count indexes the fixed effects array.
    if (count > MaxEffects) {
        OS_LOG(LivePacketStreamReaderLogContext(), Os::Log::Error,
               "Effects count of " << count << " exceeds maximum of " << unsigned(MaxEffects));
        target.numEffects = 0;
        return false;
    }
    target.numEffects = static_cast<std::uint16_t>(count);
    for (unsigned int i = 0; i < count; ++i) {
        EffectFeedbackData& effect = target.effects[i];
        unsigned int changed = 0;
        if (!Field(bits, 1, changed))
            return false;
        // An unmarked effect costs one bit and keeps what the target already held.
        if (!changed)
            continue;
        unsigned int mask = 0;
        unsigned int bounce = 0;
        unsigned int reverse = 0;
        unsigned int timer = 0;
        if (!Field(bits, EffectMaskBits, mask))
            return false;
        if ((mask & 1) && !GuidField(bits, effect.playSetId))
            return false;
        if ((mask & 2) && !Field16(bits, effect.itemId))
            return false;
        if ((mask & 4) && !Field16(bits, effect.paletteId))
            return false;
        // These three have no mask bits and come with every marked effect, so a mask of 0 is
        // valid, for instance when only the timer moved.
        if (!Field(bits, 1, bounce) || !Field(bits, 1, reverse) || !Field(bits, TimerBits, timer))
            return false;
        effect.bounce = bounce != 0;
        effect.reverse = reverse != 0;
        effect.timer = static_cast<std::uint8_t>(timer);
    }
    return true;
}

// Effects are read in order and share the metrics slots, so one effect can refer to metrics stored
// by the one before it, or by an earlier record.
bool LivePacketStreamReader::ReadMetrics(qor::bit_istream& bits, ParamFeedbackData& record, LiveStreamInState& refs)
{
    unsigned int const count = std::min<unsigned int>(record.numEffects, MaxEffects);
    for (unsigned int i = 0; i < count; ++i)
        if (!ReadMetric(bits, record.effects[i].metrics, refs))
            return false;
    return true;
}

// The same four modes as for records, on the metrics slots. A plain difference is patched in
// `metrics` directly and stores nothing.
bool LivePacketStreamReader::ReadMetric(qor::bit_istream& bits, EffectMetrics& metrics, LiveStreamInState& refs)
{
    unsigned int mode = 0;
    unsigned int from = 0;
    if (!Field(bits, ModeBits, mode) || !Field(bits, SlotBits, from))
        return false;
    EffectMetrics* target = &metrics;
    switch (mode) {
    case ModeFull:
        if (!ReadMetric(bits, refs.metrics[from], AllMetrics))
            return false;
        metrics = refs.metrics[from];
        return true;
    case ModeSame:
        metrics = refs.metrics[from];
        return true;
    case ModeDiffStored: {
        unsigned int store = 0;
        if (!Field(bits, SlotBits, store))
            return false;
        target = &refs.metrics[store];
        break;
    }
    default:
        break;
    }
    *target = refs.metrics[from];
    // The target now holds the base's values, so fields missing from the mask keep them; a mask of
    // 0 gives an exact copy.
    unsigned int mask = 0;
    if (!Field(bits, MetricsMaskBits, mask) || !ReadMetric(bits, *target, mask))
        return false;
    if (target != &metrics)
        metrics = *target;
    return true;
}

// With all six bits set this takes 16 + 4 * 32 + 8 = 152 bits. Size and period are read straight
// into their members, while active and offset arrive as 32-bit fixed-point numbers and are
// converted.
bool LivePacketStreamReader::ReadMetric(qor::bit_istream& bits, EffectMetrics& metrics, unsigned int mask)
{
    unsigned int v = 0;
    if (mask & 1) {
        if (!Field(bits, 16, v))
            return false;
        metrics.tableId = static_cast<std::uint16_t>(v);
    }
    if ((mask & 2) && !Field(bits, 32, metrics.size))
        return false;
    if ((mask & 4) && !Field(bits, 32, metrics.period))
        return false;
    if (mask & 8) {
        if (!Field(bits, 32, v))
            return false;
        metrics.active = FromFixed(v);
    }
    if (mask & 16) {
        if (!Field(bits, 32, v))
            return false;
        metrics.offset = FromFixed(v);
    }
    if (mask & 32) {
        if (!Field(bits, 8, v))
            return false;
        metrics.nShots = static_cast<std::uint8_t>(v);
    }
    return true;
}

} // namespace pb::fb
