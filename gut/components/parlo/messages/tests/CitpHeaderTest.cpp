/*
 * Pins the 20-byte CITP header in three roles: written for sending, read with its checks, and
 * peeked at through static functions on raw bytes. Writing takes two steps, since the header first
 * claims its own 20 bytes and setSize later stores the length of the finished buffer. A refused
 * header is logged and marked invalid, yet its text still shows the fields when 20 bytes are
 * there.
 */
#include "parlo/messages/citp_header.h"

#include "testsupport/parlo/CitpMessageBuilder.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using CITP::Msg_Header;
using testsupport::citp::HexArray;
using testsupport::citp::MessageBuilder;

TEST(CitpHeaderTest, AHeaderForSendingIsTwentyBytesUntilTheBodySetsItsSize)
{
    QByteArray bytes("stale");
    bytes >> Msg_Header(5, QStringLiteral("FPTC"));
    EXPECT_EQ(bytes, HexArray("43 49 54 50 01 00 05 00 14 00 00 00 01 00 00 00 46 50 54 43"));

    bytes.append(8, '\0');
    // setSize takes the length from the buffer, so it must run after the body is appended: 20 + 8
    // = 28, stored as 1C at offset 8.
    Msg_Header::setSize(bytes);
    EXPECT_EQ(bytes.size(), 28);
    EXPECT_EQ(bytes.mid(8, 4), HexArray("1C 00 00 00"));
    EXPECT_EQ(Msg_Header::messageSize(bytes), 28u);
    EXPECT_EQ(Msg_Header::contentType(bytes), "FPTC");
}

TEST(CitpHeaderTest, ASoundHeaderReadsItsFields)
{
    Msg_Header const header(MessageBuilder("PINF", 7).Bytes());
    EXPECT_TRUE(header.IsValid());
    EXPECT_EQ(header.GetRequestIndex(), 7);
    EXPECT_EQ(header.GetMessageSize(), 20u);
    EXPECT_EQ(header.GetPartCount(), 1);
    EXPECT_EQ(header.GetPartIndex(), 0);
    EXPECT_EQ(header.GetContentType(), "PINF");
    EXPECT_EQ(header.GetCitpCookie(), "CITP");
}

// Each refusal is logged once, at Error on "CITP.Message", with the first
// check that failed.
TEST(CitpHeaderTest, RefusalsAreLoggedWithTheFirstFailedCheck)
{
    auto header = [](char const* cookie, std::uint8_t major, std::uint8_t minor) {
        MessageBuilder message("PINF");
        QByteArray bytes = message.Bytes();
        // Only bytes 0 to 5 change, so the size field still matches and the two version cases fail
        // on nothing else.
        bytes.replace(0, 4, QByteArray(cookie, 4));
        bytes[4] = static_cast<char>(major);
        bytes[5] = static_cast<char>(minor);
        return bytes;
    };
    // 30 bytes are built, but 28 is put in the size field.
    QByteArray thirty = MessageBuilder("PINF").Raw(std::string(10, 'x')).Bytes(28);
    QByteArray badEverything = header("CITQ", 2, 1);
    badEverything[8] = 99;
    struct Case {
        char const* what;
        QByteArray bytes;
        char const* reason;
    } const cases[] = {
        {"19 bytes", MessageBuilder("PINF").Bytes().left(19), "too short for a CITP message"},
        {"bad cookie, version and size", badEverything, "header is not CITP"},
        {"1.1", header("CITP", 1, 1), "wrong CITP minor"},
        {"2.0", header("CITP", 2, 0), "wrong CITP major"},
        {"size 28 of 30", thirty, "header size != datagram size"},
    };
    testsupport::ScopedNoFloodControl flood;
    for (Case const& c : cases) {
        // A fresh recorder for each case keeps earlier refusals out of the count of one record.
        testsupport::ScopedLogRecorder log("CitpHeaderTest");
        ASSERT_TRUE(log.IsRegistered());
        Msg_Header const read(c.bytes);
        EXPECT_FALSE(read.IsValid()) << c.what;
        std::vector<testsupport::LogRecord> const records = log->Records();
        ASSERT_EQ(records.size(), 1u) << c.what;
        EXPECT_EQ(records[0].context, "CITP.Message");
        EXPECT_EQ(records[0].severity, Os::Log::Error);
        EXPECT_EQ(records[0].text, std::string("error reading CITP header: ") + c.reason) << c.what;
    }
}

TEST(CitpHeaderTest, AShortBufferIsReadAsNothing)
{
    // The index at 6 and 7 and the size at 8 to 11 are present in these 19 bytes, yet both read as
    // 0.
    QByteArray const nineteen = MessageBuilder("PINF", 3).Bytes().left(19);
    Msg_Header const header(nineteen);
    EXPECT_EQ(header.GetContentType(), "");
    EXPECT_EQ(header.GetCitpCookie(), "");
    EXPECT_EQ(header.GetRequestIndex(), 0);
    EXPECT_EQ(Msg_Header::messageSize(nineteen), 0u);
    EXPECT_EQ(Msg_Header::contentType(nineteen), "");
    // setSize leaves a buffer too short for the field alone.
    QByteArray eleven(11, 'x');
    Msg_Header::setSize(eleven);
    EXPECT_EQ(eleven, QByteArray(11, 'x'));
}

TEST(CitpHeaderTest, TheTextShowsTheIndexOfASoundHeaderAndTheVersionOfARefusedOne)
{
    QString valid;
    valid >> Msg_Header(MessageBuilder("PINF", 3).U32(0).Bytes());
    EXPECT_EQ(valid, "( rindex=3 size=24 content=PINF ) ");

    QByteArray bytes = MessageBuilder("MSEX").Bytes(21);
    bytes[5] = 1;
    // The prefix survives, so text is appended, unlike a byte buffer, which is replaced.
    QString refused = QStringLiteral("> ");
    refused >> Msg_Header(bytes);
    EXPECT_EQ(refused, "> ( top=CITP CitpMajor=1 CitpMinor=1 size=21 content=MSEX ) ");
}

} // namespace
