#pragma once

#include "lightinglayer/lumadex/library/lumadex_dmx_source.h"
#include "system/os/oslog.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace qor {
class istream;
class ostream;
template <class T>
class text_base;
} // namespace qor

// The DMX output state of one universe of a node, as one node reads or
// overrides another's.
namespace pb::Dmx {

// "PB.Dmx", all severities.
Os::Log::Context const& DmxLogContext();
// "PB.Dmx.Feedback", everything but Debug: the remote state service's.
Os::Log::Context const& FeedbackLogContext();

// One channel: the source in force and a value for each of the five
// sources. Slot 0, the engine's, may live in the engine's own output byte.
class Channel {
public:
    // The sources of Lumadex::DmxSourceChannel, 0 to 4, and none.
    static constexpr std::int32_t Sources = 5;
    static constexpr std::int32_t NoSource = 6;

    Channel() = default;
    explicit Channel(Lumadex::DmxSourceChannel const& channel);
    // Source and that slot; the rest stays.
    Channel& operator=(Lumadex::DmxSourceChannel const& channel);
    // The value of the source in force, 0 without one.
    operator Lumadex::DmxSourceChannel() const;

    // Inline: every output reads every channel of its universe each frame.
    std::uint8_t GetSlot(std::int32_t slot) const
    {
        if (slot == 0 && m_engineValue)
            return *m_engineValue;
        return m_values.at(static_cast<std::size_t>(slot));
    }
    // Slot 0 also goes to the engine's byte when linked.
    void SetSlot(std::int32_t slot, std::uint8_t value)
    {
        m_values.at(static_cast<std::size_t>(slot)) = value;
        if (slot == 0 && m_engineValue)
            *m_engineValue = value;
    }
    // All five slots at once, as GetSlot and SetSlot give and take them
    // one by one: a universe's codec moves thousands of them.
    void GetSlots(std::uint8_t* into) const
    {
        std::memcpy(into, m_values.data(), Sources);
        if (m_engineValue)
            into[0] = *m_engineValue;
    }
    void SetSlots(std::uint8_t const* from)
    {
        std::memcpy(m_values.data(), from, Sources);
        if (m_engineValue)
            *m_engineValue = from[0];
    }
    // Null unlinks.
    void SetEngineValue(std::uint8_t* engineValue) { m_engineValue = engineValue; }
    // The engine's byte slot 0 follows, null when unlinked.
    std::uint8_t const* EngineValue() const { return m_engineValue; }

    std::int32_t m_source = NoSource;
    // The source a temporary override displaced; neither sent nor shown.
    std::int32_t m_savedSource = NoSource;
    // What the engine patched here, -1 for nothing.
    std::int32_t m_patchId = -1;

private:
    std::array<std::uint8_t, Sources> m_values{};
    std::uint8_t* m_engineValue = nullptr;
};

// One output universe: 512 channels and the count in use.
class Universe {
public:
    static constexpr std::uint32_t ChannelCount = 512;
    // Of the binary form.
    static constexpr std::uint32_t BinarySize = 4 + ChannelCount * 10;

    // Every channel at its defaults, copied whole from one kept universe: a
    // state request's answer starts from a fresh one, and a block copy costs
    // half of setting 512 channels' members one by one.
    Universe();
    // Back to what a fresh universe holds: every channel at its defaults,
    // engine links cut, no channel in use.
    void Reset();

    Channel& operator[](std::uint32_t index) { return m_channels.at(index); }
    Channel const& operator[](std::uint32_t index) const { return m_channels.at(index); }

    std::array<Channel, ChannelCount> m_channels;
    std::uint32_t m_active = 0;

private:
    struct MemberDefaults {};
    // The kept universe's own: each member's default.
    explicit Universe(MemberDefaults) {}
    static Universe const& Defaults();
};

// 10 bytes: the source's low byte, patch id, slots 0 to 4. A read that
// fails changes nothing of the channel.
qor::ostream& operator<<(qor::ostream& stream, Channel const& channel);
qor::istream& operator>>(qor::istream& stream, Channel& channel);
// 5,124 bytes: the count, then the channels. A count above 512, or a cut
// universe, fails the stream and leaves the universe as it was.
qor::ostream& operator<<(qor::ostream& stream, Universe const& universe);
qor::istream& operator>>(qor::istream& stream, Universe& universe);

// "E255/0/0/0/0": the source's letter, then the five slots.
qor::text_base<char>& operator<<(qor::text_base<char>& text, Channel const& channel);
// "2 active: E255/0/0/0/0 N0/0/0/0/0 ...".
qor::text_base<char>& operator<<(qor::text_base<char>& text, Universe const& universe);

} // namespace pb::Dmx
