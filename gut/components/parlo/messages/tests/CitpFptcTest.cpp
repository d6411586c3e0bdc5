/*
 * Checks the FPTC layer both ways: a patch message is built as bytes, read by Msg_FPTC_PTCH and
 * turned into text, and a send-patch request is written out and compared byte for byte. The
 * samples are cut at chosen offsets to pin what a short message yields. `target >> message` writes
 * into the operand on the left, and a byte buffer loses what it held before.
 */
#include "parlo/messages/citp_fptc.h"

#include "testsupport/parlo/CitpSamples.h"

#include <gtest/gtest.h>

namespace {

using namespace CITP;
using testsupport::citp::HexArray;
using testsupport::citp::MessageBuilder;
using testsupport::citp::WashLeftPatch;

TEST(CitpFptcTest, APatchReadsItsFixtureAndLogsIt)
{
    QByteArray const bytes = WashLeftPatch(0).Bytes();
    ASSERT_EQ(bytes.size(), 46);
    // After the 20 header bytes come cookie 4, hint 4, identifier 2, universe 1, one zero byte,
    // channel 2 and channel count 2, then two zero-terminated texts: 26 bytes, numbers low byte
    // first.
    EXPECT_EQ(bytes.mid(20), HexArray("50 74 63 68 00 00 00 00 05 00 02 00 0A 00 10 00 57 61 73 68 00 4C 65 66 74 00"));
    Msg_FPTC_PTCH const patch(bytes);
    EXPECT_TRUE(patch.IsValid());
    EXPECT_EQ(patch.GetFptcCookie(), "Ptch");
    EXPECT_EQ(patch.GetFixtureIdentifier(), 5);
    EXPECT_EQ(patch.GetUniverse(), 2);
    EXPECT_EQ(patch.GetChannel(), 10);
    EXPECT_EQ(patch.GetChannelCount(), 16);
    EXPECT_EQ(patch.GetFixtureMake(), "Wash");
    EXPECT_EQ(patch.GetFixtureName(), "Left");
    QString text;
    text >> patch;
    EXPECT_EQ(text, "( rindex=0 size=46 content=FPTC ) (ContentType=Ptch hint=0) FixtureIdentifier=5 Universe=2 "
                    "Channel=10 ChannelCount=16 FixtureMake=Wash FixtureName=Left");

    QString hinted;
    hinted >> Msg_FPTC_PTCH(WashLeftPatch(1).Bytes());
    EXPECT_NE(hinted.indexOf("(ContentType=Ptch hint=1)"), -1);
}

TEST(CitpFptcTest, APatchCutShortReadsZerosAndEmptyTexts)
{
    QByteArray const full = WashLeftPatch(0).Bytes();
    Msg_FPTC_PTCH const counted(full.left(36));
    EXPECT_EQ(counted.GetChannelCount(), 16);
    EXPECT_EQ(counted.GetFixtureMake(), "");
    EXPECT_EQ(counted.GetFixtureName(), "");
    // 33 bytes keep just the low half of the channel at offsets 32 and 33; the reader gives 0 and
    // not the 10 that is there.
    Msg_FPTC_PTCH const cut(full.left(33));
    EXPECT_EQ(cut.GetChannel(), 0);
    EXPECT_EQ(cut.GetUniverse(), 2);
    Msg_FPTC_PTCH const makeOnly(full.left(41));
    EXPECT_EQ(makeOnly.GetFixtureMake(), "Wash");
    EXPECT_EQ(makeOnly.GetFixtureName(), "");
    // Too short for the layer: no cookie, no hint, nothing read outside.
    Msg_FPTC_PTCH const bare(full.left(22));
    EXPECT_EQ(bare.GetFptcCookie(), "");
    EXPECT_EQ(bare.GetContentHint(), 0u);
    EXPECT_EQ(Msg_FPTC_PTCH(WashLeftPatch(7).Bytes().left(27)).GetContentHint(), 0u);
}

TEST(CitpFptcTest, TheCookiePeekNeedsTheWholeLayer)
{
    QByteArray const bytes = WashLeftPatch(0).Bytes();
    // 27 bytes hold the whole cookie at 20 to 23, but the last byte of the hint is missing, so the
    // cookie is withheld.
    EXPECT_EQ(Msg_FPTC::GetCookie(bytes.left(27)), "");
    EXPECT_EQ(Msg_FPTC::GetCookie(bytes.left(28)), "Ptch");
}

TEST(CitpFptcTest, ASendPatchListsTheFixturesAskedFor)
{
    QByteArray bytes;
    bytes >> Msg_FPTC_SPTC(nullptr);
    EXPECT_EQ(bytes,
              HexArray("43 49 54 50 01 00 00 00 1E 00 00 00 01 00 00 00 46 50 54 43 53 50 74 63 00 00 00 00 00 00"));

    // 258 is 0x0102 and goes out as 02 01, which pins the byte order.
    std::vector<unsigned short> const two{1, 258};
    bytes >> Msg_FPTC_SPTC(&two);
    EXPECT_EQ(bytes.size(), 34);
    EXPECT_EQ(Msg_Header::messageSize(bytes), 34u);
    EXPECT_TRUE(bytes.endsWith(HexArray("02 00 01 00 02 01")));

    // The count cannot say more than 65,535: the list is cut there.
    std::vector<unsigned short> const many(70000, 9);
    bytes >> Msg_FPTC_SPTC(&many);
    EXPECT_EQ(bytes.size(), 30 + 2 * 65535);
    EXPECT_EQ(bytes.mid(28, 2), HexArray("FF FF"));
}

} // namespace
