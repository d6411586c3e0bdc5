#pragma once

#include "system/os/oslog.h"

#include <cstddef>
#include <cstdint>

namespace Hardware::Midi {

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
    // A message whose bytes are all in the read taken at once.
    void RunQuiet(unsigned char const* bytes, std::size_t size, Sink& sink);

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

} // namespace Hardware::Midi
