/*
 * Holds the DMX state of a universe's channels and turns it into bytes, log text and the engine's
 * own channel type, and back. A channel streams field by field, while a universe is packed into
 * one buffer of 10-byte records behind a 4-byte count. Slot values pass through the channel's slot
 * accessors, so a linked engine byte is read and written along with them. The displaced source and
 * the engine link stay out of both the bytes and the text.
 */
#include "playback/playback/transport/pb_dmx.h"

#include "playback/playback/feedback/pb_log.h"

#include "system/qorlib/byte_order.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/text.h"

namespace pb::Dmx {

Os::Log::Context const& DmxLogContext()
{
    static Os::Log::Context const context("Dmx", PBLogContext(), Os::Log::All);
    return context;
}

// Asking for the parent inside the initialiser builds it first, whichever of the two contexts is
// used first.
Os::Log::Context const& FeedbackLogContext()
{
    static Os::Log::Context const context("Feedback", DmxLogContext(), Os::Log::AllButDebug);
    return context;
}

namespace {

// Of a channel's binary form.
constexpr std::size_t ChannelSize = 1 + 4 + Channel::Sources;
static_assert(Universe::BinarySize == 4 + Universe::ChannelCount * ChannelSize);

// True for 0 to 4, the indexes that have a slot and a letter. m_source can hold other values, such
// as 6 for none, so it is tested before it is used as an index.
bool IsSource(std::int32_t source)
{
    return source >= 0 && source < Channel::Sources;
}

// Gives 'E' for 0, 'T' for 4, 'N' for 6, and '?' for a number that is neither a source nor none,
// such as 5.
char SourceLetter(std::int32_t source)
{
    static char const letters[] = {'E', 'P', 'H', 'A', 'T'};
    if (IsSource(source))
        return letters[source];
    return source == Channel::NoSource ? 'N' : '?';
}

} // namespace

Universe const& Universe::Defaults()
{
    // Built through the tagged constructor, because the default one copies from this very object
    // and would enter its initialisation again.
    static Universe const defaults{MemberDefaults{}};
    return defaults;
}

Universe::Universe() : m_channels(Defaults().m_channels) {}

void Universe::Reset()
{
    // The copy takes the null engine links too, so the links are replaced and not written through:
    // the engine's bytes keep their values.
    m_channels = Defaults().m_channels;
    m_active = 0;
}

Channel::Channel(Lumadex::DmxSourceChannel const& channel)
{
    *this = channel;
}

Channel& Channel::operator=(Lumadex::DmxSourceChannel const& channel)
{
    // Compared while still unsigned, so that a large number cannot turn negative and pass. A
    // source of 7 becomes NoSource, and then no slot is written.
    m_source = channel.GetSource() < static_cast<unsigned int>(Sources) ? static_cast<std::int32_t>(channel.GetSource())
                                                                        : NoSource;
    if (IsSource(m_source))
        SetSlot(m_source, channel.GetValue());
    return *this;
}

Channel::operator Lumadex::DmxSourceChannel() const
{
    return Lumadex::DmxSourceChannel(static_cast<unsigned int>(m_source), IsSource(m_source) ? GetSlot(m_source) : 0);
}

qor::ostream& operator<<(qor::ostream& stream, Channel const& channel)
{
    stream << static_cast<std::uint8_t>(channel.m_source) << channel.m_patchId;
    for (std::int32_t slot = 0; slot < Channel::Sources; ++slot)
        stream << channel.GetSlot(slot);
    return stream;
}

qor::istream& operator>>(qor::istream& stream, Channel& channel)
{
    std::uint8_t source = 0;
    std::int32_t patchId = 0;
    std::array<std::uint8_t, Channel::Sources> values{};
    stream >> source >> patchId;
    for (std::uint8_t& value : values)
        stream >> value;
    // Everything has gone into locals so far, so a short read leaves the channel as it was.
    if (!stream.igood())
        return stream;
    // Going through SetSlot also puts slot 0 into the engine's byte when one is linked, so reading
    // a channel can change live output.
    for (std::int32_t slot = 0; slot < Channel::Sources; ++slot)
        channel.SetSlot(slot, values[static_cast<std::size_t>(slot)]);
    channel.m_source = source;
    channel.m_patchId = patchId;
    return stream;
}

// A universe moves through the stream in one piece: field by field it
// would be thousands of small reads and writes on a LAN stream.
qor::ostream& operator<<(qor::ostream& stream, Universe const& universe)
{
    // Left without initial values because the count and the records fill it exactly: 4 + 512 * 10
    // = 5,124 bytes.
    std::array<std::uint8_t, Universe::BinarySize> bytes;
    qor::put_be32(bytes, 0, universe.m_active);
    // Every record's place is inside the array by its size alone, so the
    // loop goes by pointer without a bounds check per field; four records a
    // round leave a quarter of the loop's own counting.
    std::uint8_t* at = bytes.data() + 4;
#pragma GCC unroll 4
    for (Channel const& channel : universe.m_channels) {
        at[0] = static_cast<std::uint8_t>(channel.m_source);
        // Copied with memcpy because the patch id starts one byte into a 10-byte record and is
        // rarely aligned. Record 1, for example, starts at byte 14 and its patch id at byte 15.
        std::uint32_t const patchId = qor::wire_order(static_cast<std::uint32_t>(channel.m_patchId));
        std::memcpy(at + 1, &patchId, sizeof patchId);
        channel.GetSlots(at + 5);
        at += ChannelSize;
    }
    stream.write(bytes.data(), Universe::BinarySize);
    return stream;
}

qor::istream& operator>>(qor::istream& stream, Universe& universe)
{
    std::array<std::uint8_t, Universe::BinarySize> bytes;
    stream.read(bytes.data(), Universe::BinarySize);
    if (!stream.igood())
        return stream;
    std::uint32_t const active = qor::get_be32(bytes, 0);
    // Checked before anything is assigned, so a refused universe leaves the old one whole: 512
    // passes, 513 fails the stream.
    if (active > Universe::ChannelCount) {
        stream.setifail(L"more channels in use than a universe holds");
        return stream;
    }
    universe.m_active = active;
    std::uint8_t const* at = bytes.data() + 4;
#pragma GCC unroll 4
    for (Channel& channel : universe.m_channels) {
        channel.m_source = at[0];
        std::uint32_t patchId;
        std::memcpy(&patchId, at + 1, sizeof patchId);
        channel.m_patchId = static_cast<std::int32_t>(qor::wire_order(patchId));
        // Keeps existing engine links and writes slot 0 through them, so a universe with linked
        // channels changes the engine's output while it is being read.
        channel.SetSlots(at + 5);
        at += ChannelSize;
    }
    return stream;
}

qor::text_base<char>& operator<<(qor::text_base<char>& text, Channel const& channel)
{
    text << SourceLetter(channel.m_source);
    for (std::int32_t slot = 0; slot < Channel::Sources; ++slot) {
        if (slot)
            text << "/";
        // Widened so that the value is printed as a number and not as a character.
        text << static_cast<unsigned int>(channel.GetSlot(slot));
    }
    return text;
}

qor::text_base<char>& operator<<(qor::text_base<char>& text, Universe const& universe)
{
    text << universe.m_active << " active: ";
    // Goes through all 512 channels whatever the active count says.
    for (std::uint32_t i = 0; i < Universe::ChannelCount; ++i) {
        if (i)
            text << " ";
        text << universe.m_channels[i];
    }
    return text;
}

} // namespace pb::Dmx
