/*
 * Feeds byte sequences to the parser and compares the messages its sink is told, written as text.
 * The helpers make a fresh parser per call, so no running status or half-read message carries over
 * from one case to the next. The same bytes go in singly and in reads of several sizes, because
 * where a read ends must not change the result. Further tests cover the Debug log lines, the
 * content of SysEx messages, and a reset both between reads and from inside the sink.
 */
#include "hardware/hardware/midi/midi_parser.h"

#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <string>
#include <vector>

using Hardware::Midi::Parser;

namespace {

// Every message as text: a short message as its packed value in hex, a
// system-exclusive message as "sysex" and its byte count.
class Recorder : public Parser::Sink {
public:
    void ShortMessage(std::uint32_t message) override
    {
        char text[16];
        std::snprintf(text, sizeof text, "%X", message);
        m_messages.push_back(text);
    }
    // The list keeps only the byte count, F0 and F7 included; the bytes are copied aside, and each
    // SysEx replaces the one before.
    void SysExMessage(unsigned char const* bytes, std::uint32_t count) override
    {
        m_messages.push_back("sysex " + std::to_string(count));
        m_lastSysEx.assign(bytes, bytes + count);
    }

    std::vector<std::string> m_messages;
    std::vector<unsigned char> m_lastSysEx;
};

// The mask keeps every data byte below 0x80, where it cannot be taken for a status; the 129th is 0
// again. With an end byte, 127 data bytes make a message of 129.
std::vector<unsigned char> SysEx(std::size_t dataBytes, bool end)
{
    std::vector<unsigned char> bytes{0xF0};
    for (std::size_t i = 0; i < dataBytes; ++i)
        bytes.push_back(static_cast<unsigned char>(i & 0x7F));
    if (end)
        bytes.push_back(0xF7);
    return bytes;
}

// Feeds one byte at a time. A recorder passed in is not cleared, so the returned list then also
// holds messages from earlier calls.
std::vector<std::string> Parsed(std::vector<unsigned char> const& bytes, Recorder* out = nullptr)
{
    Recorder local;
    Recorder& recorder = out ? *out : local;
    Parser parser(recorder);
    for (unsigned char b : bytes)
        parser.Feed(b);
    return recorder.m_messages;
}

// The same bytes in reads of `read` bytes, as a port hands them on.
std::vector<std::string> ParsedInReads(std::vector<unsigned char> const& bytes, std::size_t read)
{
    Recorder recorder;
    Parser parser(recorder);
    // The last read is cut to what is left: 5 bytes in reads of 2 go as 2, 2 and 1.
    for (std::size_t at = 0; at < bytes.size(); at += read)
        parser.Feed(bytes.data() + at, std::min(read, bytes.size() - at));
    return recorder.m_messages;
}

std::vector<unsigned char> Join(std::vector<std::vector<unsigned char>> parts)
{
    std::vector<unsigned char> all;
    for (auto const& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

} // namespace

TEST(MidiParserTest, Vectors)
{
    struct Case {
        char const* what;
        std::vector<unsigned char> bytes;
        std::vector<std::string> messages;
    };
    // The SysEx limit is 127 data bytes: with 128 the whole message is dropped, not cut short.
    // Only real-time bytes, F8 and up, leave the message around them intact. Any other status
    // abandons it, so in F0 01 90 3C 7F F7 just the note comes out and the final F7 is a stray.
    std::vector<Case> const cases{
        {"note on", {0x90, 0x3C, 0x7F}, {"7F3C90"}},
        {"running status", {0x90, 0x3C, 0x7F, 0x3E, 0x00}, {"7F3C90", "3E90"}},
        {"two-byte running status", {0xC2, 0x05, 0x06}, {"5C2", "6C2"}},
        {"new status ends running status", {0x90, 0x3C, 0x7F, 0x80, 0x3C, 0x00, 0x11}, {"7F3C90", "3C80"}},
        {"status abandons an unfinished message", {0x90, 0x3C, 0xB0, 0x07, 0x64}, {"6407B0"}},
        {"pitch bend", {0xE1, 0x00, 0x40}, {"4000E1"}},
        {"quarter frame", {0xF1, 0x25}, {"25F1"}},
        {"song position", {0xF2, 0x10, 0x20}, {"2010F2"}},
        {"song select", {0xF3, 0x04}, {"4F3"}},
        {"tune request alone", {0xF6, 0x01}, {"F6"}},
        {"undefined system common alone", {0xF4, 0xF5}, {"F4", "F5"}},
        {"stray data and end", {0x01, 0x7F, 0xF7, 0x22}, {}},
        {"sysex", {0xF0, 0x7F, 0x01, 0xF7}, {"sysex 4"}},
        {"empty sysex", {0xF0, 0xF7}, {"sysex 2"}},
        {"longest sysex", SysEx(127, true), {"sysex 129"}},
        {"overlong sysex is dropped", SysEx(128, true), {}},
        {"overlong sysex, then a note", Join({SysEx(200, true), {0x90, 0x01, 0x02}}), {"20190"}},
        {"status ends a sysex unsent", {0xF0, 0x01, 0x90, 0x3C, 0x7F, 0xF7}, {"7F3C90"}},
        {"sysex restarts", {0xF0, 0x01, 0xF0, 0x02, 0x03, 0xF7}, {"sysex 4"}},
        // Real-time bytes pass through wherever they come, and what was in
        // progress carries on.
        {"clock inside a note", {0x90, 0x3C, 0xF8, 0x7F}, {"F8", "7F3C90"}},
        {"clock keeps running status", {0x90, 0x3C, 0x7F, 0xF8, 0x3E, 0xFE, 0x00}, {"7F3C90", "F8", "FE", "3E90"}},
        {"active sensing inside sysex", {0xF0, 0x01, 0xFE, 0x02, 0xF8, 0xF7}, {"FE", "F8", "sysex 4"}},
        // Past the first eight data bytes, and at the eighth.
        {"clock inside a long sysex",
         {0xF0, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0xF8, 0x0B, 0xF7},
         {"F8", "sysex 13"}},
        {"clock at a long sysex's eighth byte",
         {0xF0, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xF8, 0x08, 0x09, 0xF7},
         {"F8", "sysex 11"}},
        {"every real-time byte",
         {0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF},
         {"F8", "F9", "FA", "FB", "FC", "FD", "FE", "FF"}},
        {"real-time while idle leaves it idle", {0xFA, 0x3C}, {"FA"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Covers reads of one byte; the loop below takes sizes from 2 up to the whole sequence in
        // one read.
        EXPECT_EQ(Parsed(c.bytes), c.messages);
        // A message split between reads, or many in one, parses the same.
        for (std::size_t read = 2; read <= c.bytes.size(); ++read)
            EXPECT_EQ(ParsedInReads(c.bytes, read), c.messages) << "reads of " << read;
    }
}

// The Debug lines are asked for once a read but still written for each byte.
TEST(MidiParserTest, DebugLinesFollowEveryByteOfARead)
{
    // Three status bytes (90, F0, F7) and three data bytes (3C, 7F, 01), which the counts below
    // rely on.
    std::vector<unsigned char> const bytes{0x90, 0x3C, 0x7F, 0xF0, 0x01, 0xF7};
    Recorder recorder;
    Parser parser(recorder);
    {
        testsupport::ScopedLogRecorder log;
        // Debug lines are on only inside this block; the second read below has to write none.
        testsupport::ScopedLogMask debug("Hardware.Midi", Os::Log::All);
        parser.Feed(bytes.data(), bytes.size());
        std::vector<std::string> const texts = log->Texts();
        auto const count = [&texts](std::string const& start) {
            // A search from position 0 that has to match there: a test for the start of the text,
            // since the lines go on after it.
            return std::count_if(texts.begin(), texts.end(),
                                 [&start](std::string const& text) { return text.rfind(start, 0) == 0; });
        };
        EXPECT_EQ(count("Received midi status byte: "), 3);
        EXPECT_EQ(count("Received midi data byte: "), 3);
        EXPECT_EQ(count("Start of sysEx message"), 1);
        EXPECT_EQ(count("End of sysEx message"), 1);
    }
    testsupport::ScopedLogRecorder quiet;
    parser.Feed(bytes.data(), bytes.size());
    EXPECT_TRUE(quiet->Texts().empty());
    // Both reads deliver the same messages, so logging does not change the parsing.
    EXPECT_EQ(recorder.m_messages, (std::vector<std::string>{"7F3C90", "sysex 3", "7F3C90", "sysex 3"}));
}

TEST(MidiParserTest, SysExBytesAreDeliveredWhole)
{
    // FE sits inside the SysEx and must be missing from the bytes delivered.
    std::vector<unsigned char> const interrupted{0xF0, 0x7E, 0x7F, 0xFE, 0x06, 0x01, 0xF7};
    std::vector<unsigned char> const longest = SysEx(127, true);
    Recorder recorder;
    Parsed(interrupted, &recorder);
    EXPECT_EQ(recorder.m_lastSysEx, (std::vector<unsigned char>{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}));
    Parsed(longest, &recorder);
    EXPECT_EQ(recorder.m_lastSysEx, longest);
    std::vector<unsigned char> longer = SysEx(20, true);
    // Position 10 is after F0 and nine data bytes, so this real-time byte comes late in the
    // message, where the one above comes early.
    longer.insert(longer.begin() + 10, 0xFE);
    Parsed(longer, &recorder);
    EXPECT_EQ(recorder.m_lastSysEx, SysEx(20, true));
    // Read at once, and split across two reads.
    for (std::size_t split : {std::size_t{0}, std::size_t{3}, std::size_t{100}}) {
        // A split of 0 makes the first read empty. 100 is more than the 7 interrupted bytes, so
        // there the second read is empty, while the longest message splits into 100 and 29.
        SCOPED_TRACE(split);
        Recorder inReads;
        Parser parser(inReads);
        parser.Feed(interrupted.data(), std::min(split, interrupted.size()));
        parser.Feed(interrupted.data() + std::min(split, interrupted.size()),
                    interrupted.size() - std::min(split, interrupted.size()));
        EXPECT_EQ(inReads.m_lastSysEx, (std::vector<unsigned char>{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}));
        // The same parser goes on, so the message before must have left nothing behind.
        parser.Feed(longest.data(), split);
        parser.Feed(longest.data() + split, longest.size() - split);
        EXPECT_EQ(inReads.m_lastSysEx, longest);
    }
}

TEST(MidiParserTest, ResetForgetsRunningStatus)
{
    Recorder recorder;
    Parser parser(recorder);
    // Ends with 3E, the first half of a second note by running status.
    for (unsigned char b : {0x90, 0x3C, 0x7F, 0x3E})
        parser.Feed(b);
    parser.Reset();
    // Without the reset the first 00 would complete that note as "3E90". After it, all three are
    // stray data bytes and nothing is told.
    for (unsigned char b : {0x00, 0x3E, 0x00})
        parser.Feed(b);
    EXPECT_EQ(recorder.m_messages, (std::vector<std::string>{"7F3C90"}));
}

// A sink that resets the parser while a message is delivered: the rest of the
// same read is parsed from the reset state.
TEST(MidiParserTest, AResetByTheSinkHoldsForTheRestOfTheRead)
{
    // Resets the parser from within its own call to the sink, so Feed must not go on with state it
    // held from before the call.
    struct Resetting : Recorder {
        void ShortMessage(std::uint32_t message) override
        {
            Recorder::ShortMessage(message);
            // Only the chosen message resets, so the ones that follow in the read show the state
            // it left.
            if (message == resetOn)
                parser->Reset();
        }
        Parser* parser = nullptr;
        std::uint32_t resetOn = 0;
    };
    struct Case {
        char const* what;
        std::uint32_t resetOn;
        std::vector<unsigned char> bytes;
        std::vector<std::string> messages;
    };
    // In the first case 3E 00 would be a second note by running status; after the reset it is
    // stray data, and 80 3C 00 is parsed as usual. In the second, the reset at F8 drops the open
    // note, so 7F is a stray.
    std::vector<Case> const cases{
        {"running status ends", 0x7F3C90, {0x90, 0x3C, 0x7F, 0x3E, 0x00, 0x80, 0x3C, 0x00}, {"7F3C90", "3C80"}},
        {"a real-time byte ends the message around it", 0xF8, {0x90, 0x3C, 0xF8, 0x7F, 0xF1, 0x25}, {"F8", "25F1"}},
        {"a real-time byte ends a sysex", 0xFE, {0xF0, 0x01, 0xFE, 0x02, 0xF7, 0xF3, 0x04}, {"FE", "4F3"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Resetting sink;
        Parser parser(sink);
        // Parser and sink refer to each other: the parser needs the sink to be built, so the
        // pointer is set afterwards, before any byte is fed.
        sink.parser = &parser;
        sink.resetOn = c.resetOn;
        // In a single read, as state kept across the bytes of one read is what is being tested.
        parser.Feed(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(sink.m_messages, c.messages);
    }
}
