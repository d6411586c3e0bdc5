#include "hardware/hardware/midi/midi_parser.h"

#include "hardware/hardware/midi/midi_log.h"
#include "hardware/hardware/midi/midi_message.h"

#include <array>
#include <cstring>

namespace Hardware::Midi {

namespace {

// The bytes of a message by its status byte, 0x80 to 0xFF, in one table the
// loop reads directly.
constexpr std::array<unsigned char, 128> StatusLengths()
{
    std::array<unsigned char, 128> lengths{};
    for (unsigned int status = 0x80; status <= 0xFF; ++status)
        lengths[status - 0x80] = static_cast<unsigned char>(status >= 0xF0 ? systemMessageLength[status & 0x0F]
                                                                           : noteMessageLength[status >> 4]);
    return lengths;
}

constexpr std::array<unsigned char, 128> statusLengths = StatusLengths();

inline std::uint32_t LengthOf(std::uint32_t status)
{
    return statusLengths[(status & 0x7F)];
}

} // namespace

#define PARSER_LOG(message) OS_LOG(m_log, Os::Log::Debug, message)

Parser::Parser(Sink& sink) : m_sink(sink), m_log(MidiLogContext()) {}

bool Parser::Logs() const
{
    return m_log.IsEnabled(Os::Log::Debug);
}

void Parser::Forget()
{
    m_state = Idle;
    m_count = 0;
}

void Parser::Reset()
{
    m_resetSeen = true;
    Forget();
}

void Parser::RunLogged(unsigned char const* bytes, std::size_t size, Sink& sink)
{
    m_resetSeen = false;
    for (std::size_t i = 0; i < size; ++i) {
        unsigned char const byte = bytes[i];
        if (!(byte & 0x80)) {
            PARSER_LOG("Received midi data byte: " << static_cast<unsigned int>(byte));
            if (m_state == InShortMessage) {
                m_message |= static_cast<std::uint32_t>(byte) << (8 * m_count++);
                if (m_count == LengthOf(m_message)) {
                    sink.ShortMessage(m_message);
                    // Running status: the next data bytes form a message with the same status.
                    if (!m_resetSeen) {
                        m_message &= 0xFF;
                        m_count = 1;
                    }
                    m_resetSeen = false;
                }
            } else if (m_state == InSysEx) {
                // Room is kept for the end byte: more than 127 data bytes drop the message.
                if (m_count >= MaxSysEx - 1)
                    Forget();
                else
                    m_buffer[m_count++] = byte;
            }
            continue;
        }
        PARSER_LOG("Received midi status byte: " << static_cast<unsigned int>(byte));
        if (byte >= FirstRealTime) {
            // MIDI 1.0 lets these interleave with any message: neither running
            // status nor a system-exclusive message in progress is abandoned.
            PARSER_LOG("Midi System message - expected size: " << systemMessageLength[byte & 0x0F]);
            sink.ShortMessage(byte);
            m_resetSeen = false;
            continue;
        }
        if (byte == SysExStart) {
            PARSER_LOG("Start of sysEx message");
            m_buffer[0] = byte;
            m_count = 1;
            m_state = InSysEx;
            continue;
        }
        if (byte == SysExEnd) {
            PARSER_LOG("End of sysEx message");
            if (m_state == InSysEx) {
                m_buffer[m_count++] = byte;
                sink.SysExMessage(m_buffer, m_count);
            }
            Forget();
            m_resetSeen = false;
            continue;
        }
        std::uint32_t const expected = LengthOf(byte);
        if (byte > SysExStart)
            PARSER_LOG("Midi System message - expected size: " << expected);
        else
            PARSER_LOG("Midi Note - expected size: " << expected);
        if (expected > 1) {
            m_message = byte;
            m_count = 1;
            m_state = InShortMessage;
        } else {
            sink.ShortMessage(byte);
            Forget();
            m_resetSeen = false;
        }
    }
}

void Parser::RunQuiet(unsigned char const* bytes, std::size_t size, Sink& sink)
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
            if (!takeWhole(length)) {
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
        RunLogged(bytes, count, sink);
    else
        RunQuiet(bytes, count, sink);
}

} // namespace Hardware::Midi
