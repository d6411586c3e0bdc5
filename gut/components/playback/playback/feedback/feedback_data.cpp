/*
 * Moves feedback records, fades and effect timers to and from a byte stream, prints records for
 * the log, and merges two lists of fades or timers. A record's changeFlags go first on the stream
 * and decide which field groups follow; writer, reader and log printer test the same conditions in
 * the same order, so a change to one has to be made in all three. Writing a record clears its
 * flags, while reading fills only the groups present and leaves the other fields as they were.
 * Readers report trouble through the stream's state, which callers have to check.
 */
#include "playback/playback/feedback/feedback_data.h"

#include "system/qorlib/stream.h"
#include "system/qorlib/text.h"

#include <cstdio>
#include <cwchar>

namespace pb::fb {

namespace {

void ReadGuid(qor::istream& stream, cloud::Guid& guid)
{
    stream >> guid;
}

// One byte as a character of a log line: printable ASCII as it stands,
// anything else as \x and two hex digits, so that a peer's byte cannot
// break or forge a line.
void AppendByte(qor::text_base<char>& text, std::uint8_t byte)
{
    // Space is kept; the range stops short of 0x7F because that is the DEL control character.
    if (byte >= 0x20 && byte < 0x7F)
        text << static_cast<char>(byte);
    else
        text << "\\x" << qor::text_base<char>().add_hex(byte, 2);
}

void AppendFloat(qor::text_base<char>& text, float value)
{
    // Ample for "%f": the largest float takes 39 digits, a point and six decimals, 48 characters
    // with sign and terminator.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(value));
    text << buffer;
}

// Guards the fixed effects array: the reader calls this before it stores or uses a count. A count
// equal to MaxEffects passes; a larger one puts the stream into failure.
bool CheckEffectCount(qor::istream& stream, std::uint16_t count)
{
    if (count <= MaxEffects)
        return true;
    wchar_t message[64];
    // swprintf wants the size in wide characters, not bytes, hence the division.
    std::swprintf(message, sizeof message / sizeof *message, L"Effects count of %u exceeds maximum of %u",
                  unsigned(count), unsigned(MaxEffects));
    stream.setifail(message);
    return false;
}

// Merges `other` into `list`, which must already be in descending key order and stays so. Each
// element is searched from the front, so `other` may come in any order, and a key it repeats is
// resolved against the copy just inserted. With keys 9, 5 in the list, a 7 stops at the 5 and goes
// in before it, giving 9, 7, 5. Restarting at begin() also matters because insert() invalidates
// iterators.
template <class List, class Key, class Resolve>
void MergeDescending(List& list, List const& other, Key key, Resolve resolve)
{
    for (auto const& x : other) {
        auto y = list.begin();
        while (y != list.end() && key(*y) > key(x))
            ++y;
        if (y != list.end() && key(*y) == key(x))
            resolve(*y, x);
        else
            list.insert(y, x);
    }
}

} // namespace

// Copies field by field so that the metrics of the effects here keep their values; a plain
// assignment would overwrite them. A field added to the record has to be added here by hand.
// Effect entries past other.numEffects are left alone.
void ParamFeedbackData::CopyExcludeEffectMetrics(ParamFeedbackData const& other)
{
    changeFlags = other.changeFlags;
    funcId = other.funcId;
    feature = other.feature;
    value = other.value;
    totalVal = other.totalVal;
    unitId = other.unitId;
    dataFlags = other.dataFlags;
    playsetId = other.playsetId;
    itemId = other.itemId;
    paletteId = other.paletteId;
    plotId = other.plotId;
    colorChannel = other.colorChannel;
    fadeType = other.fadeType;
    autoupdatePlaysetId = other.autoupdatePlaysetId;
    autoupdateItemId = other.autoupdateItemId;
    autoupdatePaletteId = other.autoupdatePaletteId;
    numEffects = other.numEffects;
    for (unsigned int i = 0; i < other.numEffects && i < MaxEffects; ++i) {
        EffectFeedbackData& mine = effects[i];
        EffectFeedbackData const& theirs = other.effects[i];
        mine.playSetId = theirs.playSetId;
        mine.itemId = theirs.itemId;
        mine.paletteId = theirs.paletteId;
        mine.bounce = theirs.bounce;
        mine.reverse = theirs.reverse;
        mine.timer = theirs.timer;
    }
}

void ActiveFades::Merge(ActiveFades const& other)
{
    // Sorted by id first, then kind: id 2 with kind 3 has key 0x20003.
    MergeDescending(
        *this, other, [](ActiveFadeData const& f) { return (std::uint32_t(f.id) << 16) | f.kind; },
        [](ActiveFadeData& y, ActiveFadeData const& x) {
            // The fade that is further along wins, and total moves with elapsed so that the pair
            // stays from one source: 3 of 10 merged with 5 of 8 becomes 5 of 8. On a tie the entry
            // already here stays.
            if (x.elapsed > y.elapsed) {
                y.elapsed = x.elapsed;
                y.total = x.total;
            }
        });
}

void ActiveFxTimers::Merge(ActiveFxTimers const& other)
{
    MergeDescending(
        *this, other, [](ActiveFxTimerData const& t) { return (std::uint64_t(t.id) << 16) | t.index; },
        [](ActiveFxTimerData& y, ActiveFxTimerData const& x) {
            // Only a different status replaces the entry, and then as a whole; with equal status
            // the value already here stays, even if the other differs.
            if (y.status != x.status)
                y = x;
        });
}

qor::ostream& operator<<(qor::ostream& stream, EffectMetrics const& metrics)
{
    return stream << metrics.tableId << metrics.size << metrics.period << metrics.active << metrics.offset
                  << metrics.nShots;
}

qor::istream& operator>>(qor::istream& stream, EffectMetrics& metrics)
{
    return stream >> metrics.tableId >> metrics.size >> metrics.period >> metrics.active >> metrics.offset >>
           metrics.nShots;
}

qor::istream& operator>>(qor::istream& stream, EffectFeedbackData& effect)
{
    // On the stream paletteId comes before itemId, the reverse of their order in the live
    // datagram.
    ReadGuid(stream, effect.playSetId);
    return stream >> effect.paletteId >> effect.itemId >> effect.bounce >> effect.reverse >> effect.timer >>
           effect.metrics;
}

// Takes the record by non-const reference because it clears changeFlags. An unchanged record
// writes nothing at all, not even a zero word, so the caller cannot count on one entry per record.
qor::ostream& operator<<(qor::ostream& stream, ParamFeedbackData& record)
{
    std::uint16_t const flags = record.changeFlags;
    if (flags == 0)
        return stream;
    stream << flags << record.funcId;
    // True when any bit above the lowest is set; flags of 1 send just funcId and the effects. The
    // test for 8 below likewise means any bit from the fourth up.
    if (flags >= 2)
        stream << record.value << record.totalVal << record.dataFlags;
    if (flags >= 8) {
        if (flags & ParamFeedbackData::FeatureGroup)
            stream << record.feature << record.unitId;
        if (flags & ParamFeedbackData::SourceGroup)
            stream << record.playsetId << record.itemId << record.paletteId << record.plotId << record.colorChannel
                   << record.fadeType;
    }
    if (flags & ParamFeedbackData::AutoupdateGroup)
        stream << record.autoupdatePlaysetId << record.autoupdateItemId << record.autoupdatePaletteId;
    // Clamped so that the count matches the entries written and passes CheckEffectCount() on
    // reading.
    std::uint16_t const count = record.numEffects <= MaxEffects ? record.numEffects : MaxEffects;
    stream << count;
    for (unsigned int i = 0; i < count; ++i) {
        EffectFeedbackData const& effect = record.effects[i];
        stream << effect.playSetId << effect.paletteId << effect.itemId << effect.bounce << effect.reverse
               << effect.timer << record.MetricsOf(i);
    }
    // Marks the changes as written: a second write emits nothing until flags are set again.
    record.changeFlags = 0;
    return stream;
}

qor::istream& operator>>(qor::istream& stream, ParamFeedbackData& record)
{
    // Read into a local first, so a failed read leaves the record untouched.
    std::uint16_t flags = 0;
    stream >> flags;
    if (!stream.igood())
        return stream;
    record.changeFlags = flags;
    // A zero word is a complete record: it clears changeFlags and nothing else follows.
    if (flags == 0)
        return stream;
    stream >> record.funcId;
    if (flags >= 2)
        stream >> record.value >> record.totalVal >> record.dataFlags;
    if (flags >= 8) {
        if (flags & ParamFeedbackData::FeatureGroup)
            stream >> record.feature >> record.unitId;
        if (flags & ParamFeedbackData::SourceGroup) {
            ReadGuid(stream, record.playsetId);
            stream >> record.itemId >> record.paletteId >> record.plotId >> record.colorChannel >> record.fadeType;
        }
    }
    if (flags & ParamFeedbackData::AutoupdateGroup) {
        ReadGuid(stream, record.autoupdatePlaysetId);
        stream >> record.autoupdateItemId >> record.autoupdatePaletteId;
    }
    // Kept local until checked, so a refused count does not reach numEffects. The loop below can
    // still stop early on a failure, with numEffects already set.
    std::uint16_t count = 0;
    stream >> count;
    if (!stream.igood() || !CheckEffectCount(stream, count))
        return stream;
    record.numEffects = count;
    for (unsigned int i = 0; i < count && stream.igood(); ++i)
        stream >> record.effects[i];
    return stream;
}

qor::ostream& operator<<(qor::ostream& stream, ActiveFades const& fades)
{
    stream << static_cast<std::uint32_t>(fades.size());
    for (ActiveFadeData const& f : fades)
        stream << f.id << f.kind << f.elapsed << f.total;
    return stream;
}

qor::istream& operator>>(qor::istream& stream, ActiveFades& fades)
{
    std::uint32_t count = 0;
    stream >> count;
    // Tested before reserve(), so a refused count causes no allocation.
    if (!stream.igood() || !stream.check_count(count, 12))
        return stream;
    // Entries are appended to what the list holds and are not sorted; Merge() needs the result in
    // descending order.
    fades.reserve(fades.size() + count);
    for (std::uint32_t i = 0; i < count && stream.igood(); ++i) {
        ActiveFadeData f;
        stream >> f.id >> f.kind >> f.elapsed >> f.total;
        // An entry cut off by a failure is dropped, so the list gets only complete ones.
        if (stream.igood())
            fades.push_back(f);
    }
    return stream;
}

qor::ostream& operator<<(qor::ostream& stream, ActiveFxTimers const& timers)
{
    stream << static_cast<std::uint32_t>(timers.size());
    for (ActiveFxTimerData const& t : timers)
        stream << t.id << t.index << t.status << t.value;
    return stream;
}

qor::istream& operator>>(qor::istream& stream, ActiveFxTimers& timers)
{
    std::uint32_t count = 0;
    stream >> count;
    // As with the fades, the count must pass before memory is reserved for it.
    if (!stream.igood() || !stream.check_count(count, 12))
        return stream;
    timers.reserve(timers.size() + count);
    for (std::uint32_t i = 0; i < count && stream.igood(); ++i) {
        ActiveFxTimerData t;
        stream >> t.id >> t.index >> t.status >> t.value;
        if (stream.igood())
            timers.push_back(t);
    }
    return stream;
}

qor::text_base<char>& operator<<(qor::text_base<char>& text, EffectMetrics const& metrics)
{
    text << "tableId=" << metrics.tableId << ", size=" << metrics.size << ", period=" << metrics.period << ", active=";
    AppendFloat(text, metrics.active);
    text << ", offset=";
    AppendFloat(text, metrics.offset);
    text << ", nShots=";
    // Printed as a character, not a number: 65 appears as A and 5 as \x05.
    AppendByte(text, metrics.nShots);
    return text;
}

qor::text_base<char>& operator<<(qor::text_base<char>& text, ParamFeedbackData const& record)
{
    std::uint16_t const flags = record.changeFlags;
    if (flags == 0)
        return text << "[ null feedback ]";
    text << "[changeFlags=";
    text.add_hex(flags);
    text << ", funcId=" << record.funcId;
    if (flags >= 2)
        text << ", value=" << record.value << ", totalVal=" << record.totalVal << ", dataFlags=" << record.dataFlags;
    if (flags >= 8) {
        if (flags & ParamFeedbackData::FeatureGroup)
            text << ", feature=" << record.feature << ", unitId=" << record.unitId;
        if (flags & ParamFeedbackData::SourceGroup)
            text << ", playsetId=" << record.playsetId << ", itemId=" << record.itemId
                 << ", paletteId=" << record.paletteId << ", plotId=" << record.plotId
                 << ", colorChannel=" << record.colorChannel << ", fadeType=" << record.fadeType;
    }
    if (flags & ParamFeedbackData::AutoupdateGroup)
        text << ", autoupdatePlaysetId=" << record.autoupdatePlaysetId
             << ", autoupdateItemId=" << record.autoupdateItemId
             << ", autoupdatePaletteId=" << record.autoupdatePaletteId;
    // The raw count is printed while the loop below is clamped, so an excessive value shows in the
    // log without reading past the array.
    text << ", numEffects=" << record.numEffects;
    unsigned int const count = record.numEffects <= MaxEffects ? record.numEffects : MaxEffects;
    if (count > 0) {
        text << ", Effects: ";
        for (unsigned int i = 0; i < count; ++i) {
            EffectFeedbackData const& effect = record.effects[i];
            text << "(playSetId=" << effect.playSetId << ", paletteId=" << effect.paletteId
                 << ", itemId=" << effect.itemId << ", bounce=" << effect.bounce << ", reverse=" << effect.reverse
                 << ", timer=";
            AppendByte(text, effect.timer);
            text << ", metrics=" << record.MetricsOf(i) << ") ";
        }
    }
    return text << "]";
}

} // namespace pb::fb
