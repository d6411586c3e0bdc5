#pragma once

// A status text on its way from the program that owns it to the one that
// hosts the OSC controller, seven characters a local message.

#include "system/messaging/message_types.h"

#include <QString>

#include <cstdint>

namespace pb {

class OscTextMessage : public Gut::Message {
public:
    enum OSC_TEXT_TYPE : std::uint32_t {
        OSC_TEXT_COMMANDLINE = 0,
        OSC_TEXT_ENCODERWHEEL1_LABEL = 1,
        OSC_TEXT_ENCODERWHEEL5_LABEL = 5,
        OSC_TEXT_ENCODERWHEEL1_VALUE = 6,
        OSC_TEXT_ENCODERWHEEL5_VALUE = 10,
        OSC_TEXT_H1_LINE1 = 11,
        OSC_TEXT_H12_LINE2 = 34,
        OSC_TEXT_CHATLINE1 = 35,
        OSC_TEXT_CHATLINE2 = 36,
        OSC_TEXT_CHATLINE3 = 37,
    };
    static constexpr int ChunkSize = 7;

    // The first seven characters; one above 255 is taken as 0, and every byte
    // that is not printable ASCII becomes a space.
    OscTextMessage(OSC_TEXT_TYPE type, QString const& text);
    explicit OscTextMessage(Gut::Message const& message) : Gut::Message(message) {}

    OSC_TEXT_TYPE GetType() const { return static_cast<OSC_TEXT_TYPE>(GetData1() & 0xFF); }
    // Up to the first 0 byte, at most seven characters.
    QString GetText() const;

    // The text in chunks of seven, at least one, each posted to Critical.
    static void SendMessages(OSC_TEXT_TYPE type, QString const& text);
};

} // namespace pb
