/*
 * Checks the PINF messages, peer location and peer name, in both directions: written bytes are
 * compared with a message put together field by field, and bytes are read back through the
 * getters. Input that stops early or has a refused header is covered too. Reading and validity are
 * separate here: fields are filled as far as the bytes go, while IsValid tells whether the header
 * was accepted.
 */
#include "parlo/messages/citp_peer.h"

#include "testsupport/parlo/CitpSamples.h"

#include <gtest/gtest.h>

namespace {

using namespace CITP;
using testsupport::citp::HexArray;
using testsupport::citp::MessageBuilder;

TEST(CitpPeerTest, APeerLocationReadsAndWritesBackByteForByte)
{
    QByteArray const bytes = testsupport::citp::StagePloc().Bytes();
    // 20 bytes of header, 4 of cookie and 2 of port, then three strings with their closing zeros:
    // 12 + 6 + 8.
    ASSERT_EQ(bytes.size(), 52);
    // The cookie, then the port: 4660 is 0x1234 and goes out low byte first, as 34 12.
    EXPECT_EQ(bytes.mid(20, 6), HexArray("50 4C 6F 63 34 12"));
    Msg_PEER_PLOC const ploc(bytes);
    EXPECT_TRUE(ploc.IsValid());
    EXPECT_EQ(ploc.GetPinfCookie(), "PLoc");
    EXPECT_EQ(ploc.GetListeningPort(), 4660);
    EXPECT_EQ(ploc.GetType(), "MediaServer");
    EXPECT_EQ(ploc.GetName(), "Stage");
    EXPECT_EQ(ploc.GetState(), "Running");
    QString text;
    text >> ploc;
    EXPECT_EQ(text, "( rindex=0 size=52 content=PINF ) ( Cookie=PLoc) port=4660 type=MediaServer name=Stage "
                    "state=Running");

    QByteArray written;
    written >> Msg_PEER_PLOC(QStringLiteral("MediaServer"), QStringLiteral("Stage"), QStringLiteral("Running"), 4660);
    EXPECT_EQ(written, bytes);
}

TEST(CitpPeerTest, TheConsolesOwnLocationIsFiftySixBytes)
{
    QByteArray bytes;
    bytes >> Msg_PEER_PLOC(QStringLiteral("LightingConsole"), QStringLiteral("Zub 4"), QStringLiteral("Running"), 0);
    EXPECT_EQ(
        bytes,
        MessageBuilder("PINF").Code("PLoc").U16(0).Latin1("LightingConsole").Latin1("Zub 4").Latin1("Running").Bytes());
    // 26 bytes ahead of the strings, then 16 + 6 + 8 with their zeros.
    EXPECT_EQ(bytes.size(), 56);
    EXPECT_EQ(Msg_Header::messageSize(bytes), 56u);
    // Latin-1 on the wire both ways; what it cannot hold goes out as "?".
    bytes >> Msg_PEER_PLOC(QString::fromUtf16(u"B\u00FChne"), QString::fromUtf16(u"\u263A"), QString(), 1);
    // The strings start at byte 26, and the empty state is a lone zero. The 56 bytes written
    // before are gone, as writing replaces the array's content and does not add to it.
    EXPECT_EQ(bytes.mid(26), HexArray("42 FC 68 6E 65 00 3F 00 00"));
    EXPECT_EQ(Msg_PEER_PLOC(bytes).GetType(), QString::fromUtf16(u"B\u00FChne"));
}

TEST(CitpPeerTest, ALocationCutShortLeavesItsLastFieldsEmpty)
{
    // A string without its zero is kept as far as it came, but a port with one of its two bytes
    // reads as 0, not as 80.
    struct Case {
        char const* what;
        QByteArray bytes;
        unsigned short port;
        char const* type;
        char const* name;
        char const* state;
    } const cases[] = {
        {"ends after the port", MessageBuilder("PINF").Code("PLoc").U16(80).Bytes(), 80, "", "", ""},
        {"name without its zero",
         MessageBuilder("PINF").Code("PLoc").U16(80).Latin1("MediaServer").Latin1("Sta", false).Bytes(), 80,
         "MediaServer", "Sta", ""},
        {"ends in the port", MessageBuilder("PINF").Code("PLoc").U8(80).Bytes(), 0, "", "", ""},
    };
    for (Case const& c : cases) {
        Msg_PEER_PLOC const ploc(c.bytes);
        EXPECT_EQ(ploc.GetListeningPort(), c.port) << c.what;
        EXPECT_EQ(ploc.GetType(), c.type) << c.what;
        EXPECT_EQ(ploc.GetName(), c.name) << c.what;
        EXPECT_EQ(ploc.GetState(), c.state) << c.what;
    }
}

TEST(CitpPeerTest, APeerNameAndThePinfPeek)
{
    QByteArray bytes;
    bytes >> Msg_PEER_PNAM(QStringLiteral("ZubCitpLayer"));
    EXPECT_EQ(bytes, MessageBuilder("PINF").Code("PNam").Latin1("ZubCitpLayer").Bytes());
    EXPECT_EQ(bytes.size(), 37);
    EXPECT_EQ(bytes.back(), '\0');
    EXPECT_EQ(Msg_PEER_PNAM(bytes).GetName(), "ZubCitpLayer");

    QByteArray const bare = MessageBuilder("PINF").Code("PNam").Bytes();
    ASSERT_EQ(bare.size(), 24);
    EXPECT_EQ(Msg_PEER_PNAM(bare).GetName(), "");
    EXPECT_EQ(Msg_PEER::contentType(bare), "PNam");
    // The cookie ends with byte 24, and three of its four letters give an empty string, not "PNa".
    EXPECT_EQ(Msg_PEER::contentType(bare.left(23)), "");
    // A message too short for its cookie has none, and its header is refused.
    Msg_PEER const cut(bare.left(23));
    EXPECT_EQ(cut.GetPinfCookie(), "");
    EXPECT_FALSE(cut.IsValid());
}

TEST(CitpPeerTest, AMessageWithABadHeaderIsStillReadInFull)
{
    QByteArray bytes = testsupport::citp::StagePloc().Bytes();
    // Byte 5 is the header's minor version; 1.1 is refused where 1.0 is accepted.
    bytes[5] = 1;
    Msg_PEER_PLOC const ploc(bytes);
    EXPECT_FALSE(ploc.IsValid());
    EXPECT_EQ(ploc.GetListeningPort(), 4660);
    EXPECT_EQ(ploc.GetState(), "Running");
    // Starts out valid, so the assignment has to carry the refusal over along with the fields.
    Msg_PEER_PLOC copy;
    EXPECT_TRUE(copy.IsValid());
    copy = ploc;
    EXPECT_FALSE(copy.IsValid());
    EXPECT_EQ(copy.GetName(), "Stage");
}

} // namespace
