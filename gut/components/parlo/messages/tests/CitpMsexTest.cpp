/*
 * Covers the MSEX layer header and three messages on top of it: the client information that is
 * written, and the server information and layer status that are read. The layer adds a version
 * pair and a four-character cookie to the CITP header, 26 bytes together, and the version selects
 * the body's layout. Unknown versions give an invalid message with empty fields, while a body cut
 * short can still be read, with zeros or empty texts for what is missing.
 */
#include "parlo/messages/citp_msex_cinf.h"
#include "parlo/messages/citp_msex_lsta.h"
#include "parlo/messages/citp_msex_sinf.h"

#include "testsupport/parlo/CitpSamples.h"

#include <gtest/gtest.h>

namespace {

using namespace CITP;
using testsupport::citp::HexArray;
using testsupport::citp::MessageBuilder;
using testsupport::citp::ServerInformation;

TEST(CitpMsexTest, TheClientInformationListsVersionsOneZeroToOneTwo)
{
    QByteArray bytes;
    bytes >> Msg_MSEX_CInf(2);
    // 0x21 is 33: 26 header bytes, a count of 3 and three versions of two bytes each, minor first,
    // as 0x0100 is sent low byte first.
    EXPECT_EQ(bytes, HexArray("43 49 54 50 01 00 00 00 21 00 00 00 01 00 00 00 4D 53 45 58 01 02 43 49 6E 66 03 00 "
                              "01 01 01 02 01"));
    QString text;
    text >> Msg_MSEX_CInf(2);
    // The text gives size 20, not 33: the object itself carries just the length of the CITP
    // header, and the full length appears in the written bytes.
    EXPECT_EQ(text, "( rindex=0 size=20 content=MSEX ) ( MsexVersionMajor=1 MsexVersionMinor=2 Cookie=CInf ) ");
}

TEST(CitpMsexTest, TheCookiePeekAndTheLayerHeaderNeedTwentySixBytes)
{
    QByteArray const bytes = MessageBuilder::Msex(2, "SInf").Bytes();
    ASSERT_EQ(bytes.size(), 26);
    EXPECT_EQ(Msg_MSEX::GetCookie(bytes), "SInf");
    EXPECT_EQ(Msg_MSEX::GetCookie(bytes.left(25)), "");
    // At 25 bytes both version bytes are present, but the layer is taken whole or not at all, so
    // they read as 0.
    Msg_MSEX const cut(MessageBuilder("MSEX").U8(1).U8(2).Code("SIn").Bytes());
    EXPECT_EQ(cut.GetMsexContentType(), "");
    EXPECT_EQ(cut.GetMsexVersionMajor(), 0);
    EXPECT_EQ(cut.GetMsexVersionMinor(), 0);
}

TEST(CitpMsexTest, ServerInformationOfOneZeroAndOneOne)
{
    for (std::uint8_t minor : {0, 1}) {
        Msg_MSEX_SINF const sinf(ServerInformation(minor).Bytes());
        EXPECT_TRUE(sinf.IsValid());
        EXPECT_EQ(sinf.GetHighestMsexVersion(), minor);
        EXPECT_EQ(sinf.GetProductName(), "Srv");
        EXPECT_EQ(sinf.GetProductVersionMajor(), 3);
        EXPECT_EQ(sinf.GetProductVersionMinor(), 2);
        EXPECT_EQ(sinf.GetLayerInformations(), (std::vector<QString>{"a", "b"}));
        // What only 1.2 carries stays empty.
        EXPECT_EQ(sinf.GetUUID(), "");
        EXPECT_TRUE(sinf.GetSupportedMSEXVersions().empty());
        EXPECT_EQ(sinf.GetSupportedLibraryTypes(), 0);
        EXPECT_EQ(sinf.GetProductVersionBugfix(), 0);
    }
    // Three layers announced, one sent: the others are there, empty.
    Msg_MSEX_SINF const short_(MessageBuilder::Msex(0, "SInf").Ucs2(u"Srv").U8(3).U8(2).U8(3).Latin1("a").Bytes());
    EXPECT_EQ(short_.GetLayerInformations(), (std::vector<QString>{"a", "", ""}));
    QString text;
    text >> Msg_MSEX_SINF(ServerInformation(1).Bytes());
    EXPECT_EQ(text, " GetHighestMsexVersion=1 ProductName=Srv ProductVersionMajor=3 ProductVersionMinor=2 DMXSource=a "
                    "DMXSource=b");
}

TEST(CitpMsexTest, ServerInformationOfOneTwo)
{
    std::string const uuid = testsupport::citp::sample_uuid;
    QByteArray const bytes = testsupport::citp::ServerInformation12().Bytes();
    Msg_MSEX_SINF const sinf(bytes);
    EXPECT_TRUE(sinf.IsValid());
    EXPECT_EQ(sinf.GetHighestMsexVersion(), 2);
    EXPECT_EQ(sinf.GetUUID(), QString::fromStdString(uuid));
    EXPECT_EQ(sinf.GetProductName(), "Srv");
    EXPECT_EQ(sinf.GetProductVersionBugfix(), 9);
    EXPECT_EQ(sinf.GetSupportedMSEXVersions(), (std::vector<unsigned short>{0x0100, 0x0101, 0x0102}));
    unsigned short const types = sinf.GetSupportedLibraryTypes();
    // Type n is bit n - 1: types 1 to 3 give 1 + 2 + 4 = 7, the number in the text below.
    for (int type = 1; type <= 9; ++type)
        EXPECT_EQ((types >> (type - 1)) & 1, type <= 3 ? 1 : 0) << type;
    EXPECT_EQ(sinf.GetThumbnailFormats().size(), 2u);
    // The four characters are read as a little-endian number, R in the lowest byte, so the
    // expected value is the same on any host.
    EXPECT_EQ(sinf.GetStreamFormats(), (std::vector<unsigned int>{qFromLittleEndian<quint32>("RGB8")}));
    EXPECT_EQ(sinf.GetLayerInformations(), (std::vector<QString>{"ArtNet/0/1/17/PersonalityID/7"}));
    QString text;
    text >> sinf;
    // The versions appear in decimal: 0x0100 is 256, 0x0101 is 257 and 0x0102 is 258. The fields
    // of 1.2 come after those shared with 1.0 and 1.1.
    EXPECT_EQ(text, " GetHighestMsexVersion=2 ProductName=Srv ProductVersionMajor=3 ProductVersionMinor=2 "
                    "DMXSource=ArtNet/0/1/17/PersonalityID/7 UUID=" +
                        QString::fromStdString(uuid) +
                        " bugfix=9 MSEXVersion=256 MSEXVersion=257 MSEXVersion=258 SupportedLibraryTypes=7 "
                        "thumbnailformat=JPEG thumbnailformat=PNG  streamformat=RGB8");

    // A UUID cut by the end of the message is still 36 characters.
    Msg_MSEX_SINF const cut(MessageBuilder::Msex(2, "SInf").Raw("0f1e").Bytes());
    // The four characters sent are followed by 32 null characters, so the length alone cannot tell
    // a cut UUID from a whole one.
    EXPECT_EQ(cut.GetUUID(), QString::fromLatin1("0f1e") + QString(32, QChar(0)));
    EXPECT_TRUE(cut.GetLayerInformations().empty());
}

TEST(CitpMsexTest, ServerInformationOfAnUnknownVersionIsInvalidAndEmpty)
{
    // {2, 0} has a known minor under an unknown major and {1, 3} the reverse, so both numbers must
    // be checked.
    struct Case {
        std::uint8_t major;
        std::uint8_t minor;
    } const cases[] = {{2, 0}, {1, 3}, {0, 0}};
    for (Case const& c : cases) {
        // Offset 20 is the MSEX major, the first byte after the CITP header. One byte replaces
        // one, so the size field still matches and the version alone causes the refusal.
        Msg_MSEX_SINF const sinf(ServerInformation(c.minor).Bytes().replace(20, 1, QByteArray(1, char(c.major))));
        EXPECT_FALSE(sinf.IsValid()) << int(c.major) << "." << int(c.minor);
        EXPECT_EQ(sinf.GetProductName(), "");
        EXPECT_EQ(sinf.GetProductVersionMajor(), 0);
        EXPECT_EQ(sinf.GetHighestMsexVersion(), 0);
        EXPECT_TRUE(sinf.GetLayerInformations().empty());
    }
    // With no bytes read the object is valid, unlike one that met an unknown version, so IsValid
    // does not show that something was read.
    Msg_MSEX_SINF const unread;
    EXPECT_TRUE(unread.IsValid());
    EXPECT_EQ(unread.GetSupportedLibraryTypes(), 0);
    EXPECT_EQ(unread.GetProductVersionBugfix(), 0);
}

TEST(CitpMsexTest, LayerStatusPerVersion)
{
    QByteArray const one = testsupport::citp::LayerStatus(0).Bytes();
    Msg_MSEX_LSTA const first(one);
    EXPECT_TRUE(first.IsValid());
    ASSERT_EQ(first.GetLayerStatus().size(), 1u);
    Msg_MSEX_LSTA::LayerStatus const& layer = first.GetLayerStatus()[0];
    EXPECT_EQ(layer.LayerNumber, 4);
    EXPECT_EQ(layer.PhysicalOutput, 1);
    EXPECT_EQ(layer.MediaLibraryId, "7");
    // 1.0 has no library type in its layers, so the field is 0 and the text omits it.
    EXPECT_EQ(layer.MediaLibraryType, 0);
    EXPECT_EQ(layer.MediaNumber, 12);
    EXPECT_EQ(layer.MediaName, "Clip");
    EXPECT_EQ(layer.MediaPosition, 100u);
    EXPECT_EQ(layer.MediaLength, 900u);
    EXPECT_EQ(layer.MediaFPS, 25);
    EXPECT_EQ(layer.LayerStatusFlags, 0x11u);
    QString text;
    text >> first;
    EXPECT_TRUE(text.endsWith(" )  LayerCount=1\n\t#=4 PhysicalOutput=1 LibraryID=7 MediaNumber=12 MediaName=Clip "
                              "MediaPosition=100 MediaLength=900 MediaFPS=25 LayerStatusFlags=17"))
        << text.toStdString();

    QByteArray const two = testsupport::citp::LayerStatus(2, 2).Bytes();
    Msg_MSEX_LSTA const second(two);
    ASSERT_EQ(second.GetLayerStatus().size(), 2u);
    EXPECT_EQ(second.GetLayerStatus()[0].MediaLibraryType, 1);
    EXPECT_EQ(second.GetLayerStatus()[0].MediaLibraryId, "1,0,2,0");
    EXPECT_EQ(second.GetLayerStatus()[0].MediaName, "Clip");
    // The second entry lies past the end: zeros, and nothing of the first.
    EXPECT_EQ(second.GetLayerStatus()[1].MediaLibraryId, "0,0,0,0");
    EXPECT_EQ(second.GetLayerStatus()[1].MediaName, "");
    EXPECT_EQ(second.GetLayerStatus()[1].LayerStatusFlags, 0u);
    text.clear();
    text >> second;
    EXPECT_NE(text.indexOf("PhysicalOutput=1 LibraryType=1 LibraryID=1,0,2,0"), -1);

    // 1.1 has no layer status: invalid, even in 1.0's layout.
    Msg_MSEX_LSTA const eleven(one.left(21) + char(1) + one.mid(22));
    EXPECT_FALSE(eleven.IsValid());
    EXPECT_TRUE(eleven.GetLayerStatus().empty());
    EXPECT_FALSE(Msg_MSEX_LSTA(MessageBuilder::Msex(3, "LSta").U8(0).Bytes()).IsValid());
}

} // namespace
