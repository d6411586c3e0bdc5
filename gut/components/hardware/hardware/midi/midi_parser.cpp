#include "hardware/hardware/midi/midi_parser.h"

#include "hardware/hardware/midi/midi_log.h"
#include "hardware/hardware/midi/midi_message.h"

namespace Hardware::Midi {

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

void Parser::Sink::Parse(Parser& parser, unsigned char const* bytes, std::size_t count)
{
    parser.ParseInto(bytes, count, *this);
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
        sink.Parse(*this, bytes, count);
}

} // namespace Hardware::Midi
