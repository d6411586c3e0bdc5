#include "hardware/hardware/midi/midi_parser.h"

#include "hardware/hardware/midi/midi_log.h"
#include "hardware/hardware/midi/midi_message.h"

#include <array>

namespace Hardware::Midi {

// Written only by a feed that found the Debug lines let through.
#define PARSER_LOG(message)                                                                                            \
    do {                                                                                                               \
        if constexpr (Logged)                                                                                          \
            OS_LOG(m_log, Os::Log::Debug, message);                                                                    \
    } while (0)

Parser::Parser(Sink& sink) : m_sink(sink), m_log(MidiLogContext()) {}

bool Parser::Logs() const
{
    return m_log.IsEnabled(Os::Log::Debug);
}

void Parser::Reset()
{
    ++m_resets;
    m_state = Idle;
    m_count = 0;
    m_expected = 0;
}

template <bool Logged>
void Parser::Run(unsigned char const* bytes, std::size_t size, Sink& sink)
{
    // The state stays in registers from byte to byte and is stored at the
    // end; a sink that resets the parser moves the reset count, and the
    // reset state is taken up when its delivery returns.
    State state = m_state;
    std::uint32_t count = m_count;
    std::uint32_t expected = m_expected;
    std::uint32_t message = m_message;
    auto const save = [&] {
        m_state = state;
        m_count = count;
        m_expected = expected;
        m_message = message;
    };
    std::uint32_t resets = m_resets;
    auto const resetDuringDelivery = [&] {
        if (m_resets == resets)
            return false;
        resets = m_resets;
        state = m_state;
        count = m_count;
        expected = m_expected;
        return true;
    };
    // Copies the loop reads directly, not through the exported tables.
    static constexpr auto systemLength = std::to_array(systemMessageLength);
    static constexpr auto noteLength = std::to_array(noteMessageLength);
    auto const reset = [&] {
        state = Idle;
        count = 0;
        expected = 0;
    };
    std::size_t i = 0;
    // A message whose data bytes are all in this read is taken in one pass
    // of the loop: from its status alone (count 1), the data from `at` on.
    // False, nothing taken, when a byte is missing or is a status byte.
    auto const takeWhole = [&](std::size_t at) {
        std::size_t const data = expected - 1;
        if (size - at < data)
            return false;
        std::uint32_t const first = bytes[at];
        std::uint32_t const second = data == 2 ? bytes[at + 1] : 0;
        if ((first | second) & 0x80)
            return false;
        message |= first << 8 | second << 16;
        i = at + data - 1;
        sink.ShortMessage(message);
        if (!resetDuringDelivery()) {
            message &= 0xFF;
            count = 1;
        }
        return true;
    };
    for (; i < size; ++i) {
        unsigned char const byte = bytes[i];
        if (!(byte & 0x80)) {
            PARSER_LOG("Received midi data byte: " << static_cast<unsigned int>(byte));
            if (state == InShortMessage) {
                if constexpr (!Logged)
                    if (count == 1 && takeWhole(i))
                        continue;
                // Packed as it comes: a byte stored and read back at once as
                // part of a wider load would stall the loop.
                message |= static_cast<std::uint32_t>(byte) << (8 * count++);
                if (count == expected) {
                    sink.ShortMessage(message);
                    // Running status: the next data bytes form a message with the same status.
                    if (!resetDuringDelivery()) {
                        message &= 0xFF;
                        count = 1;
                    }
                }
            } else if (state == InSysEx) {
                // Room is kept for the end byte: more than 127 data bytes drop the message.
                if constexpr (Logged) {
                    if (count >= MaxSysEx - 1)
                        reset();
                    else
                        m_buffer[count++] = byte;
                } else {
                    // The data bytes up to the next status byte at once.
                    std::size_t at = i;
                    while (at < size && !(bytes[at] & 0x80) && count < MaxSysEx - 1)
                        m_buffer[count++] = bytes[at++];
                    if (at < size && !(bytes[at] & 0x80)) {
                        reset();
                        while (at < size && !(bytes[at] & 0x80))
                            ++at;
                    }
                    i = at - 1;
                }
            }
            continue;
        }
        PARSER_LOG("Received midi status byte: " << static_cast<unsigned int>(byte));
        if (byte >= FirstRealTime) {
            // MIDI 1.0 lets these interleave with any message: neither running
            // status nor a system-exclusive message in progress is abandoned.
            PARSER_LOG("Midi System message - expected size: " << systemMessageLength[byte & 0x0F]);
            sink.ShortMessage(byte);
            resetDuringDelivery();
            continue;
        }
        if (byte == SysExStart) {
            PARSER_LOG("Start of sysEx message");
            m_buffer[0] = byte;
            count = 1;
            state = InSysEx;
            continue;
        }
        if (byte == SysExEnd) {
            PARSER_LOG("End of sysEx message");
            if (state == InSysEx) {
                m_buffer[count++] = byte;
                sink.SysExMessage(m_buffer, count);
                resets = m_resets;
            }
            reset();
            continue;
        }
        if (byte > SysExStart) {
            expected = systemLength[byte & 0x0F];
            PARSER_LOG("Midi System message - expected size: " << expected);
        } else {
            expected = noteLength[byte >> 4];
            PARSER_LOG("Midi Note - expected size: " << expected);
        }
        if (expected > 1) {
            message = byte;
            count = 1;
            state = InShortMessage;
            if constexpr (!Logged)
                takeWhole(i + 1);
        } else {
            sink.ShortMessage(byte);
            resets = m_resets;
            reset();
        }
    }
    save();
}

void Parser::Feed(unsigned char byte)
{
    Feed(&byte, 1);
}

void Parser::Feed(unsigned char const* bytes, std::size_t count)
{
    Feed(bytes, count, m_sink);
}

void Parser::Feed(unsigned char const* bytes, std::size_t count, Sink& sink)
{
    if (Logs())
        Run<true>(bytes, count, sink);
    else
        Run<false>(bytes, count, sink);
}

} // namespace Hardware::Midi
