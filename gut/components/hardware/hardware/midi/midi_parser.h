#pragma once

#include "hardware/hardware/midi/midi_message.h"
#include "system/os/oslog.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Hardware::Midi {

// Bytes of a message by its status byte 0x80-0xFF (at index status - 0x80),
// in one table a parser reads directly.
// Hidden, so that each library reads its own copy directly.
[[gnu::visibility("hidden")]] inline constexpr std::array<unsigned char, 128> statusMessageLength = [] {
    std::array<unsigned char, 128> lengths{};
    for (unsigned int status = 0x80; status <= 0xFF; ++status)
        lengths[status - 0x80] = static_cast<unsigned char>(status >= 0xF0 ? systemMessageLength[status & 0x0F]
                                                                           : noteMessageLength[status >> 4]);
    return lengths;
}();

// Turns received MIDI bytes, one at a time, into packed short messages
// (status in bits 0-7, data bytes above) and system-exclusive messages from
// 0xF0 to 0xF7. A channel status stays in force for the data bytes that
// follow (running status). Real-time bytes pass through at once, leaving a
// message in progress as it was. A system-exclusive message of more than 127
// data bytes is dropped whole; stray data bytes are ignored.
class Parser {
public:
    // Called on the feeding thread; it may reset the parser, not feed it.
    class Sink {
    public:
        virtual void ShortMessage(std::uint32_t message) = 0;
        // The bytes are the parser's own and valid during the call only.
        virtual void SysExMessage(unsigned char const* bytes, std::uint32_t count) = 0;
        // A read whose Debug lines are off, parsed into this sink. A sink of a
        // final class overrides it with `parser.ParseInto(bytes, count, *this)`,
        // so that its messages reach it by direct calls the compiler can inline.
        virtual void Parse(Parser& parser, unsigned char const* bytes, std::size_t count);

    protected:
        ~Sink() = default;
    };

    // The longest system-exclusive message delivered: start, 127 data bytes, end.
    static constexpr std::uint32_t MaxSysEx = 129;

    explicit Parser(Sink& sink);

    void Feed(unsigned char byte);
    // The bytes in order, as that many single feeds.
    void Feed(unsigned char const* bytes, std::size_t count);
    // The same, the messages of these bytes told to another sink.
    void Feed(unsigned char const* bytes, std::size_t count, Sink& sink);
    // Forgets a message in progress and the running status.
    void Reset();
    // The bytes parsed into the sink, taking each message whose bytes are all
    // in the read at once; writes no Debug line. For a sink's Parse only.
    template <class S>
    void ParseInto(unsigned char const* bytes, std::size_t size, S& sink);

private:
    enum State {
        Idle = 0,
        InSysEx = 1,
        InShortMessage = 2
    };

    // The Debug lines are asked for once a feed, not once a byte: the
    // question is most of a byte's cost.
    bool Logs() const;
    // Drops a message in progress and the running status.
    void Forget();
    // Byte by byte, each byte's Debug line written.
    void RunLogged(unsigned char const* bytes, std::size_t size, Sink& sink);

    static std::uint32_t LengthOf(std::uint32_t status) { return statusMessageLength[status & 0x7F]; }

    Sink& m_sink;
    Os::Log::Context const& m_log;
    unsigned char m_buffer[MaxSysEx] = {};
    // The short message in progress, packed; its status gives its length.
    std::uint32_t m_message = 0;
    std::uint32_t m_count = 0;
    State m_state = Idle;
    // Set by each Reset and cleared by a feed, so that a feed sees a sink's
    // reset on its return without holding a value of its own across the call.
    bool m_resetSeen = false;
};

template <class S>
void Parser::ParseInto(unsigned char const* bytes, std::size_t size, S& sink)
{
    // The state stays in registers from byte to byte and is stored at the
    // end. Across a delivery only the cursor, the end and the status are
    // held; a sink's reset is seen in its flag when the delivery returns.
    m_resetSeen = false;
    unsigned char const* p = bytes;
    unsigned char const* const end = bytes + size;
    State state = m_state;
    std::uint32_t count = m_count;
    std::uint32_t message = m_message;
    // A message of this status whose data bytes are all in the read, from
    // `p` on, taken at once; false, nothing taken, when a byte is missing or
    // is a status byte.
    auto const takeWhole = [&](std::uint32_t expected) {
        if (static_cast<std::size_t>(end - p) < expected - 1)
            return false;
        std::uint32_t const first = p[0];
        std::uint32_t const second = expected == 3 ? p[1] : 0;
        if ((first | second) & 0x80)
            return false;
        p += expected - 1;
        sink.ShortMessage(message | first << 8 | second << 16);
        // Running status: the next data bytes form a message with the same status.
        if (m_resetSeen) {
            m_resetSeen = false;
            state = Idle;
            count = 0;
        } else {
            state = InShortMessage;
            count = 1;
        }
        return true;
    };
    while (p < end) {
        std::uint32_t const byte = *p;
        if (byte < 0x80) {
            if (state == InShortMessage) {
                std::uint32_t const expected = LengthOf(message);
                if (count == 1 && takeWhole(expected))
                    continue;
                ++p;
                message |= byte << (8 * count++);
                if (count == expected) {
                    sink.ShortMessage(message);
                    if (m_resetSeen) {
                        m_resetSeen = false;
                        state = Idle;
                        count = 0;
                    } else {
                        message &= 0xFF;
                        count = 1;
                    }
                }
            } else if (state == InSysEx) {
                // Room is kept for the end byte: more than 127 data bytes drop the message.
                std::size_t const room = MaxSysEx - 1 - count;
                unsigned char const* const stop = static_cast<std::size_t>(end - p) < room ? end : p + room;
                // Eight bytes at a time while none is a status byte.
                for (std::uint64_t word; stop - p >= 8; p += 8, count += 8) {
                    std::memcpy(&word, p, sizeof word);
                    if (word & 0x8080808080808080u)
                        break;
                    std::memcpy(m_buffer + count, &word, sizeof word);
                }
                while (p < stop && !(*p & 0x80))
                    m_buffer[count++] = *p++;
                if (p < end && !(*p & 0x80)) {
                    state = Idle;
                    count = 0;
                }
            }
            // Stray data bytes, and those of a dropped message, are skipped.
            if (state == Idle)
                while (p < end && !(*p & 0x80))
                    ++p;
            continue;
        }
        ++p;
        std::uint32_t const length = LengthOf(byte);
        if (length - 2 < 2) {
            message = byte;
            // Each length taken with its own constant.
            if (!(length == 2 ? takeWhole(2) : takeWhole(3))) {
                count = 1;
                state = InShortMessage;
            }
            continue;
        }
        if (byte >= FirstRealTime) {
            // Neither running status nor a system-exclusive message in progress is abandoned.
            sink.ShortMessage(byte);
            if (m_resetSeen) {
                m_resetSeen = false;
                state = Idle;
                count = 0;
            }
            continue;
        }
        if (byte == SysExStart) {
            m_buffer[0] = SysExStart;
            count = 1;
            state = InSysEx;
            continue;
        }
        if (byte == SysExEnd) {
            if (state == InSysEx) {
                m_buffer[count++] = SysExEnd;
                sink.SysExMessage(m_buffer, count);
                m_resetSeen = false;
            }
        } else {
            sink.ShortMessage(byte);
            m_resetSeen = false;
        }
        state = Idle;
        count = 0;
    }
    m_state = state;
    m_count = count;
    m_message = message;
}

} // namespace Hardware::Midi
