/*
 * Writes the MSEX requests to bytes and compares their bodies with expected hex for each protocol
 * version. Body serializes one request, checks the size field and the version bytes, and strips
 * both headers, so the table shows just what the constructor arguments become. From 1.1 a library
 * id takes four bytes instead of one, and 1.2 widens the counts to 16 bits. GETH also checks its
 * id text and writes nothing when that is refused.
 */
#include "parlo/messages/citp_msex_requests.h"

#include "testsupport/parlo/CitpMessageBuilder.h"

#include <gtest/gtest.h>

namespace {

using namespace CITP;
using testsupport::citp::HexArray;

// The bytes after both headers, once the size is checked against the length.
template <typename Request>
QByteArray Body(Request const& request)
{
    QByteArray bytes;
    bytes >> request;
    EXPECT_EQ(Msg_Header::messageSize(bytes), static_cast<unsigned int>(bytes.size()));
    // The MSEX version sits at 20 and 21: major 1, then the minor that the request itself reports.
    EXPECT_EQ(bytes.mid(20, 2), HexArray(QString("01 0%1").arg(request.GetMsexVersionMinor()).toStdString()));
    return bytes.mid(Msg_MSEX::MIN_MSEX_LENGTH);
}

TEST(CitpMsexRequestsTest, EachRequestsBodyPerVersion)
{
    std::vector<unsigned char> const none;
    std::vector<QString> const twoLibraries{QStringLiteral("1,0,0,0"), QStringLiteral("2,0,0,0")};
    // In the thumbnail requests the height argument comes before the width, yet the width is
    // written first: 180, 320 becomes 40 01 B4 00. The format name turns into a four-character
    // code, png padded with a space and raw sent as RGB8. GELI 1.0 leaves its library id out, and
    // the 1.0 library number of GEIn keeps its low byte, 300 becoming 2C.
    struct Case {
        char const* what;
        QByteArray body;
        char const* expected;
    } const cases[] = {
        {"GEIn 1.0", Body(Msg_MSEX_GEIN(0, 1, QStringLiteral("3"), none)), "01 03 00"},
        {"GEIn 1.0, 300", Body(Msg_MSEX_GEIN(0, 1, QStringLiteral("300"), {7})), "01 2C 01 07"},
        {"GEIn 1.1", Body(Msg_MSEX_GEIN(1, 1, QStringLiteral("1,0,2,0"), {4})), "01 01 00 02 00 01 04"},
        {"GEIn 1.2", Body(Msg_MSEX_GEIN(2, 2, QStringLiteral("1,0,2,0"), {4, 5})), "02 01 00 02 00 02 00 04 05"},
        {"GELI 1.0", Body(Msg_MSEX_GELI(0, 1, QStringLiteral("0,0,0,0"), none)), "01 00"},
        {"GELI 1.0, two", Body(Msg_MSEX_GELI(0, 1, QStringLiteral("0,0,0,0"), {3, 7})), "01 02 03 07"},
        {"GELI 1.1", Body(Msg_MSEX_GELI(1, 1, QStringLiteral("0,0,0,0"), none)), "01 00 00 00 00 00"},
        {"GELI 1.2", Body(Msg_MSEX_GELI(2, 3, QStringLiteral("1,2,0,0"), {3, 7})), "03 01 02 00 00 02 00 03 07"},
        {"GELT 1.2", Body(Msg_MSEX_GELT(2, 1, twoLibraries, 180, 320, QStringLiteral("png"))),
         "50 4E 47 20 40 01 B4 00 01 01 02 00 01 00 00 00 02 00 00 00"},
        {"GELT 1.1", Body(Msg_MSEX_GELT(1, 1, twoLibraries, 180, 320, QStringLiteral("jpeg"))),
         "4A 50 45 47 40 01 B4 00 01 01 02 01 00 00 00 02 00 00 00"},
        {"GELT 1.0",
         Body(Msg_MSEX_GELT(0, 2, {QStringLiteral("4"), QStringLiteral("9")}, 48, 64, QStringLiteral("raw"))),
         "52 47 42 38 40 00 30 00 01 02 02 04 09"},
        {"GETh 1.0", Body(Msg_MSEX_GETH(0, 1, QStringLiteral("5"), 48, 64, QStringLiteral("png"), {1, 2})),
         "50 4E 47 20 40 00 30 00 01 01 05 02 01 02"},
        {"GETh 1.1", Body(Msg_MSEX_GETH(1, 1, QStringLiteral("5,0,0,0"), 48, 64, QStringLiteral("png"), {1})),
         "50 4E 47 20 40 00 30 00 01 01 05 00 00 00 01 01"},
        {"GETh 1.2", Body(Msg_MSEX_GETH(2, 1, QStringLiteral("5,0,0,0"), 48, 64, QStringLiteral("png"), {1})),
         "50 4E 47 20 40 00 30 00 01 01 05 00 00 00 01 00 01"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(c.body.toHex(' ').toUpper(), QByteArray(c.expected)) << c.what;

    QByteArray whole;
    whole >> Msg_MSEX_GEIN(0, 1, QStringLiteral("3"), none);
    EXPECT_EQ(whole.size(), 29);
    whole >> Msg_MSEX_GEIN(2, 2, QStringLiteral("1,0,2,0"), {4, 5});
    EXPECT_EQ(whole.size(), 35);
    // The buffer shrinks from 35 bytes to 26 + 6 = 32, so nothing of the longer request is left
    // behind.
    whole >> Msg_MSEX_GELI(1, 1, QStringLiteral("0,0,0,0"), none);
    EXPECT_EQ(whole.size(), 32);
    EXPECT_EQ(Msg_MSEX::GetCookie(whole), "GELI");
}

TEST(CitpMsexRequestsTest, AThumbnailRequestWithoutALibraryIdIsRefused)
{
    Msg_MSEX_GETH const shortText(1, 1, QStringLiteral("5"), 48, 64, QStringLiteral("png"), {1});
    EXPECT_FALSE(shortText.IsValid());
    QByteArray untouched("kept");
    untouched >> shortText;
    EXPECT_EQ(untouched, "kept");
    // The text has three commas, but the part after the last one is empty, and that is refused
    // too.
    EXPECT_FALSE(Msg_MSEX_GETH(2, 1, QStringLiteral("5,0,0,"), 48, 64, QStringLiteral("png"), {1}).IsValid());
    EXPECT_TRUE(Msg_MSEX_GETH(2, 1, QStringLiteral("5,0,0,0"), 48, 64, QStringLiteral("png"), {1}).IsValid());
    EXPECT_TRUE(Msg_MSEX_GETH(0, 1, QStringLiteral("5"), 48, 64, QStringLiteral("png"), {1}).IsValid());
}

TEST(CitpMsexRequestsTest, CountsWrapAtTheirWidth)
{
    std::vector<unsigned char> const many(257, 1);
    QByteArray const body = Body(Msg_MSEX_GEIN(1, 1, QStringLiteral("1,0,0,0"), many));
    EXPECT_EQ(body.size(), 1 + 4 + 1 + 257);
    // 257 is 0x101, so its low byte 1 is stored after the type and the four id bytes, while all
    // 257 elements still follow.
    EXPECT_EQ(static_cast<unsigned char>(body[5]), 1);
}

} // namespace
