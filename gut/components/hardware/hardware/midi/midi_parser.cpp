#include "hardware/hardware/midi/midi_parser.h"

#include "hardware/hardware/midi/midi_log.h"
#include "hardware/hardware/midi/midi_message.h"

namespace Hardware::Midi {

#define PARSER_LOG(message) OS_LOG(MidiLogContext(), Os::Log::Debug, message)

void Parser::Reset()
{
    m_state = Idle;
    m_count = 0;
    m_expected = 0;
}

void Parser::Feed(unsigned char byte)
{
    if (byte & 0x80)
        Status(byte);
    else
        Data(byte);
}

void Parser::Status(unsigned char byte)
{
    PARSER_LOG("Received midi status byte: " << static_cast<unsigned int>(byte));
    if (byte >= FirstRealTime) {
        // MIDI 1.0 lets these interleave with any message: neither running
        // status nor a system-exclusive message in progress is abandoned.
        PARSER_LOG("Midi System message - expected size: " << systemMessageLength[byte & 0x0F]);
        m_sink.ShortMessage(byte);
        return;
    }
    if (byte == SysExStart) {
        PARSER_LOG("Start of sysEx message");
        m_buffer[0] = byte;
        m_count = 1;
        m_state = InSysEx;
        return;
    }
    if (byte == SysExEnd) {
        PARSER_LOG("End of sysEx message");
        if (m_state == InSysEx) {
            m_buffer[m_count++] = byte;
            m_sink.SysExMessage(m_buffer, m_count);
        }
        Reset();
        return;
    }
    if (byte > SysExStart) {
        m_expected = systemMessageLength[byte & 0x0F];
        PARSER_LOG("Midi System message - expected size: " << m_expected);
    } else {
        m_expected = noteMessageLength[byte >> 4];
        PARSER_LOG("Midi Note - expected size: " << m_expected);
    }
    if (m_expected > 1) {
        m_buffer[0] = byte;
        m_count = 1;
        m_state = InShortMessage;
    } else {
        m_sink.ShortMessage(byte);
        Reset();
    }
}

void Parser::Data(unsigned char byte)
{
    PARSER_LOG("Received midi data byte: " << static_cast<unsigned int>(byte));
    switch (m_state) {
    case InSysEx:
        // Room is kept for the end byte: more than 127 data bytes drop the message.
        if (m_count >= MaxSysEx - 1) {
            Reset();
            return;
        }
        m_buffer[m_count++] = byte;
        return;
    case InShortMessage:
        m_buffer[m_count++] = byte;
        if (m_count == m_expected) {
            std::uint32_t message = m_buffer[0] | static_cast<std::uint32_t>(m_buffer[1]) << 8;
            if (m_count > 2)
                message |= static_cast<std::uint32_t>(m_buffer[2]) << 16;
            m_sink.ShortMessage(message);
            // Running status: the next data bytes form a message with the same status.
            m_count = 1;
        }
        return;
    case Idle:
        return;
    }
}

} // namespace Hardware::Midi
