/*
 * Feeds built MSEX messages to the readers of library lists, media, effects, generic elements and
 * library updates, and checks the parsed entries, the validity and the log text. The minor version
 * picks the layout: a library id is one number in 1.0 and four in 1.1 and 1.2, and the lists of
 * 1.2 gain serial numbers and 16-bit counts. Validity and content are separate results, so a
 * message can be invalid and still hold parsed fields. The samples come from testsupport or are
 * built inline by MessageBuilder, whose calls append fields in order.
 */
#include "parlo/messages/citp_msex_eein.h"
#include "parlo/messages/citp_msex_elin.h"
#include "parlo/messages/citp_msex_elup.h"
#include "parlo/messages/citp_msex_glei.h"
#include "parlo/messages/citp_msex_mein.h"

#include "testsupport/parlo/CitpSamples.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace CITP;
using testsupport::citp::MessageBuilder;

TEST(CitpMsexLibraryTest, LibraryInformationPerVersion)
{
    Msg_MSEX_ELIN const ten(testsupport::citp::Libraries(0).Bytes());
    EXPECT_TRUE(ten.IsValid());
    EXPECT_EQ(ten.GetLibraryType(), 1);
    ASSERT_EQ(ten.GetLibraries().size(), 1u);
    Msg_MSEX_ELIN::ElementLibraryInformation const& clips = ten.GetLibraries()[0];
    EXPECT_EQ(clips.LibraryId, "3");
    EXPECT_EQ(clips.DMXRangeMin, 0);
    EXPECT_EQ(clips.DMXRangeMax, 255);
    EXPECT_EQ(clips.Name, "Clips");
    EXPECT_EQ(clips.ElementCount, 12);
    // 1.0 carries neither a sub-library count nor a serial number; both stay 0 and the text leaves
    // them out.
    EXPECT_EQ(clips.SubLibraryCount, 0);
    EXPECT_EQ(clips.SerialNumber, 0u);
    QString text;
    text >> ten;
    EXPECT_TRUE(text.endsWith(" ) LibraryType=1 LibraryCount=1\n LIBID=3 DMXRangeMin=0 DMXRangeMax=255 Name=Clips "
                              "ElementCount=12"))
        << text.toStdString();

    // 1.1: the sub-library count comes before the element count.
    Msg_MSEX_ELIN const eleven(testsupport::citp::Libraries(1).Bytes());
    ASSERT_EQ(eleven.GetLibraries().size(), 1u);
    EXPECT_EQ(eleven.GetLibraries()[0].LibraryId, "1,2,0,0");
    EXPECT_EQ(eleven.GetLibraries()[0].SubLibraryCount, 2);
    EXPECT_EQ(eleven.GetLibraries()[0].ElementCount, 5);

    // 1.2: 16-bit counts, the serial number after the id.
    QByteArray const twelve = testsupport::citp::Libraries(2).Bytes();
    Msg_MSEX_ELIN const read(twelve);
    ASSERT_EQ(read.GetLibraries().size(), 1u);
    EXPECT_EQ(read.GetLibraries()[0].SerialNumber, 77u);
    // 300 and 1000 do not fit in a byte; an 8-bit read would give 44 and 232.
    EXPECT_EQ(read.GetLibraries()[0].SubLibraryCount, 300);
    EXPECT_EQ(read.GetLibraries()[0].ElementCount, 1000);
    text.clear();
    text >> read;
    EXPECT_NE(text.indexOf("LIBID=1,0,2,0 SerialNumber=77 DMXRangeMin=1 DMXRangeMax=2 Name=Clips SubLibraryCount=300 "
                           "ElementCount=1000"),
              -1);
}

// A 16-bit count is checked against what the entries could at least take; an
// 8-bit one stays bounded and reads short entries as zeros.
TEST(CitpMsexLibraryTest, CountsBeyondTheMessageGiveNoPhantomEntries)
{
    struct Case {
        char const* what;
        QByteArray bytes;
        // Returns the number of entries and puts the validity in the second argument, so one loop
        // can drive four unrelated message types.
        std::function<std::size_t(QByteArray const&, bool&)> read;
        bool valid;
        std::size_t entries;
    };
    auto elin = [](QByteArray const& b, bool& valid) {
        Msg_MSEX_ELIN const m(b);
        valid = m.IsValid();
        return m.GetLibraries().size();
    };
    auto mein = [](QByteArray const& b, bool& valid) {
        Msg_MSEX_MEIN const m(b);
        valid = m.IsValid();
        return m.GetMediaInformation().size();
    };
    auto eein = [](QByteArray const& b, bool& valid) {
        Msg_MSEX_EEIN const m(b);
        valid = m.IsValid();
        return m.GetEffectInformation().size();
    };
    auto glei = [](QByteArray const& b, bool& valid) {
        Msg_MSEX_GLEI const m(b);
        valid = m.IsValid();
        return m.GetGenericInformation().size();
    };
    // Sixteen zero bytes make one smallest 1.2 ELIn entry: id 4, serial number 4, range 2, empty
    // name 2 and two counts of 2. A count of 1 is therefore accepted, while 2 needs 32 bytes and
    // gives no entries, not one. By the same sum the smallest 1.2 entry is 26 bytes for MEIn and
    // 17 for GLEI.
    std::string const sixteen(16, '\0');
    Case const cases[] = {
        {"ELIn 1.2, 65535 announced", MessageBuilder::Msex(2, "ELIn").U8(1).U16(65535).Raw(sixteen).Bytes(), elin,
         false, 0},
        {"ELIn 1.2, one that fits", MessageBuilder::Msex(2, "ELIn").U8(1).U16(1).Raw(sixteen).Bytes(), elin, true, 1},
        {"ELIn 1.2, two of one's bytes", MessageBuilder::Msex(2, "ELIn").U8(1).U16(2).Raw(sixteen).Bytes(), elin, false,
         0},
        {"ELIn 1.1, 255 announced", MessageBuilder::Msex(1, "ELIn").U8(1).U8(255).Bytes(), elin, true, 255},
        {"MEIn 1.2", MessageBuilder::Msex(2, "MEIn").Library(1).U16(2).Raw(std::string(26, '\0')).Bytes(), mein, false,
         0},
        {"MEIn 1.2 fits", MessageBuilder::Msex(2, "MEIn").Library(1).U16(1).Raw(std::string(26, '\0')).Bytes(), mein,
         true, 1},
        {"MEIn 1.0, 200 announced", MessageBuilder::Msex(0, "MEIn").U8(1).U8(200).Bytes(), mein, true, 200},
        {"EEIn 1.2", MessageBuilder::Msex(2, "EEIn").Library(1).U16(40000).Raw(sixteen).Bytes(), eein, false, 0},
        {"GLEI 1.2", MessageBuilder::Msex(2, "GLEI").U8(5).Library(1).U16(2).Raw(std::string(17, '\0')).Bytes(), glei,
         false, 0},
        {"GLEI 1.2 fits", MessageBuilder::Msex(2, "GLEI").U8(5).Library(1).U16(1).Raw(std::string(17, '\0')).Bytes(),
         glei, true, 1},
    };
    for (Case const& c : cases) {
        bool valid = false;
        // The read has to come first, because it fills in valid for the check after it.
        EXPECT_EQ(c.read(c.bytes, valid), c.entries) << c.what;
        EXPECT_EQ(valid, c.valid) << c.what;
    }
}

TEST(CitpMsexLibraryTest, VersionsTheReadersDoNotKnow)
{
    // The explicit length keeps the zero byte inside the body; without it the string would end
    // after three bytes.
    std::string const body("\x04\x01\x03\x00\xFF", 5);
    auto message = [&](std::uint8_t minor, char const* cookie) {
        return MessageBuilder::Msex(minor, cookie).Raw(body).Bytes();
    };
    // The readers treat an unknown minor differently: ELIn and MEIn stay valid with no entries,
    // while EEIn, GLEI and ELUp become invalid.
    Msg_MSEX_ELIN const elin(message(3, "ELIn"));
    EXPECT_TRUE(elin.IsValid());
    EXPECT_EQ(elin.GetLibraryType(), 4);
    EXPECT_TRUE(elin.GetLibraries().empty());
    Msg_MSEX_MEIN const mein(message(3, "MEIn"));
    EXPECT_TRUE(mein.IsValid());
    EXPECT_TRUE(mein.GetMediaInformation().empty());
    EXPECT_EQ(mein.GetLibraryId(), "");
    EXPECT_FALSE(Msg_MSEX_EEIN(message(3, "EEIn")).IsValid());
    EXPECT_FALSE(Msg_MSEX_GLEI(message(0, "GLEI")).IsValid());
    EXPECT_FALSE(Msg_MSEX_GLEI(message(3, "GLEI")).IsValid());
    Msg_MSEX_ELUP const elup(message(3, "ELUp"));
    EXPECT_FALSE(elup.IsValid());
    // The leading type byte is kept even though the version is refused; the id after it stays
    // empty.
    EXPECT_EQ(elup.GetLibraryType(), 4);
    EXPECT_EQ(elup.GetLibraryId(), "");

    // Only ELIn looks at its CITP header before its body.
    QByteArray refused = MessageBuilder::Msex(0, "ELIn").U8(1).U8(1).U8(3).U8(0).U8(255).Ucs2(u"C").U8(1).Bytes();
    // Byte 5 is the CITP minor, not the MSEX one at offset 21, so the header is refused while the
    // body's layout stays 1.0.
    refused[5] = 1;
    Msg_MSEX_ELIN const unread(refused);
    EXPECT_FALSE(unread.IsValid());
    EXPECT_TRUE(unread.GetLibraries().empty());
    EXPECT_EQ(unread.GetLibraryType(), 0);
    QByteArray media = MessageBuilder::Msex(0, "MEIn").U8(3).U8(1).U8(9).Bytes();
    media[5] = 1;
    Msg_MSEX_MEIN const parsed(media);
    EXPECT_FALSE(parsed.IsValid());
    // MEIn parses the body all the same: library 3, count 1, number 9, with the rest of the entry
    // past the end. Callers have to ask IsValid, as the presence of entries does not prove a sound
    // header.
    ASSERT_EQ(parsed.GetMediaInformation().size(), 1u);
    EXPECT_EQ(parsed.GetMediaInformation()[0].Number, 9);
}

TEST(CitpMsexLibraryTest, MediaInformationPerVersion)
{
    MessageBuilder const ten = testsupport::citp::Media(0);
    MessageBuilder const twelve = testsupport::citp::Media(2);
    // 1920 is 0x0780 and 1080 is 0x0438, so the width comes first, low byte first, with the height
    // right behind it.
    EXPECT_NE(twelve.Bytes().indexOf(QByteArray("\x80\x07\x38\x04", 4)), -1);
    for (QByteArray const& bytes : {ten.Bytes(), twelve.Bytes()}) {
        Msg_MSEX_MEIN const mein(bytes);
        bool const serial = mein.GetMsexVersionMinor() == 2;
        ASSERT_EQ(mein.GetMediaInformation().size(), 1u);
        Msg_MSEX_MEIN::MediaInformation const& media = mein.GetMediaInformation()[0];
        EXPECT_EQ(mein.GetLibraryId(), serial ? "1,0,2,0" : "3");
        EXPECT_EQ(media.Number, 4);
        EXPECT_EQ(media.SerialNumber, serial ? 0xABCDEF01u : 0u);
        EXPECT_EQ(media.DMXRangeMin, 10);
        EXPECT_EQ(media.DMXRangeMax, 20);
        EXPECT_EQ(media.MediaName, "Intro");
        EXPECT_EQ(media.MediaVersionTimestamp, 0x1122334455667788ull);
        EXPECT_EQ(media.MediaWidth, 1920);
        EXPECT_EQ(media.MediaHeight, 1080);
        EXPECT_EQ(media.MediaLength, 5000u);
        EXPECT_EQ(media.MediaFPS, 30);
        QString text;
        text >> mein;
        // The two texts go in through one arg call, which leaves %3 as the lowest marker for the
        // number. That number is the low 32 bits of the timestamp, which is what the text shows of
        // it; 2882400001 is 0xABCDEF01 in decimal.
        QString const expected = QString(" LibraryId=%1\nNumber=4%2 DMXRangeMin=10 DMXRangMax=20 Name=Intro "
                                         "Timestamp=%3 MediaWidth=1920 MediaHeight=1080 Length=5000 FPS=30\n")
                                     .arg(mein.GetLibraryId(), serial ? " SerialNumber=2882400001" : "")
                                     .arg(0x55667788u);
        EXPECT_TRUE(text.endsWith(expected)) << text.toStdString();
    }
}

TEST(CitpMsexLibraryTest, EffectsKeepTheirOwnParameterLists)
{
    QByteArray const bytes = testsupport::citp::Effects(1).Bytes();
    Msg_MSEX_EEIN const eein(bytes);
    EXPECT_TRUE(eein.IsValid());
    EXPECT_EQ(eein.GetLibraryId(), "2,0,0,0");
    ASSERT_EQ(eein.GetEffectInformation().size(), 2u);
    EXPECT_EQ(eein.GetEffectInformation()[0].EffectParameterNames, (std::vector<QString>{"Size", "Angle"}));
    EXPECT_EQ(eein.GetEffectInformation()[1].EffectName, "Flat");
    // An effect that follows one with two parameters must start with an empty list, or Size and
    // Angle would carry over to Flat.
    EXPECT_TRUE(eein.GetEffectInformation()[1].EffectParameterNames.empty());
    QString text;
    text >> eein;
    EXPECT_TRUE(text.endsWith(" )  LibraryID=2,0,0,0 ELementCount=2\n\t#=1 DMXRangeMin=0 DMXRangeMax=9 EffectName=Blur "
                              "#params=2\n\t\tname=Size\n\t\tname=Angle\n\n\t#=2 DMXRangeMin=10 DMXRangeMax=19 "
                              "EffectName=Flat #params=0"))
        << text.toStdString();

    Msg_MSEX_EEIN const twelve(testsupport::citp::Effects(2).Bytes());
    ASSERT_EQ(twelve.GetEffectInformation().size(), 1u);
    EXPECT_EQ(twelve.GetEffectInformation()[0].SerialNumber, 5u);
    text.clear();
    text >> twelve;
    EXPECT_NE(text.indexOf("\t#=1 Serial#=5 DMXRangeMin=0"), -1);
}

TEST(CitpMsexLibraryTest, GenericElementsOfOneOneAndOneTwo)
{
    Msg_MSEX_GLEI const eleven(testsupport::citp::Generic(1).Bytes());
    EXPECT_TRUE(eleven.IsValid());
    // 1.1 sends no library type, so it stays 0; 1.2 puts it before the id, 6 in the sample below.
    EXPECT_EQ(eleven.GetLibraryType(), 0);
    EXPECT_EQ(eleven.GetLibraryId(), "3,0,0,0");
    ASSERT_EQ(eleven.GetGenericInformation().size(), 1u);
    EXPECT_EQ(eleven.GetGenericInformation()[0].Name, "Mask");
    // The value needs more than 32 bits: 0x100000002 is read whole here, and the text gives its
    // low half, 2.
    EXPECT_EQ(eleven.GetGenericInformation()[0].VersionTimestamp, 0x100000002ull);
    QString text;
    text >> eleven;
    EXPECT_TRUE(text.endsWith(" )  LibraryID=3,0,0,0 ELementCount=1\n\t elem  #=7 serial#=0 DMXRangeMin=0 "
                              "DMXRangeMax=5 Name=Mask Time=2\n"))
        << text.toStdString();

    Msg_MSEX_GLEI const twelve(testsupport::citp::Generic(2).Bytes());
    EXPECT_EQ(twelve.GetLibraryType(), 6);
    ASSERT_EQ(twelve.GetGenericInformation().size(), 1u);
    EXPECT_EQ(twelve.GetGenericInformation()[0].SerialNumber, 44u);
    text.clear();
    text >> Msg_MSEX_GLEI(MessageBuilder::Msex(1, "GLEI").Library(3).U8(0).Bytes());
    EXPECT_TRUE(text.endsWith("LibraryID=3,0,0,0 ELementCount=0"));
}

TEST(CitpMsexLibraryTest, LibraryUpdatesWithTheirBitSetsAndFlags)
{
    std::string elements(32, '\0');
    std::string libraries(32, '\0');
    // Bit n sits in byte n / 8 at position n % 8, counted from the lowest bit. Byte 1 with 0x02 is
    // 8 + 1 = 9, and byte 31 with 0x80 is 248 + 7 = 255, the last number 32 bytes can hold.
    elements[1] = 0x02;
    elements[31] = static_cast<char>(0x80);
    libraries[0] = 0x01;
    Msg_MSEX_ELUP const twelve(
        MessageBuilder::Msex(2, "ELUp").U8(1).Library(1, 0, 2, 0).U8(0x11).Raw(elements).Raw(libraries).Bytes());
    EXPECT_TRUE(twelve.IsValid());
    EXPECT_TRUE(twelve.GetElementChanged(9));
    // 8 shares its byte with 9, so a check of the byte alone would fail here.
    EXPECT_FALSE(twelve.GetElementChanged(8));
    EXPECT_TRUE(twelve.GetElementChanged(255));
    EXPECT_TRUE(twelve.GetSublibraryChanged(0));
    EXPECT_FALSE(twelve.GetSublibraryChanged(1));
    QString text;
    text >> twelve;
    EXPECT_TRUE(text.endsWith(" )  GetLibraryId=1,0,2,0 GetLibraryType=1\nexisting elements updated\nall elements "
                              "affected\nElements changed: 9 255\nSublibraries changed: 0"))
        << text.toStdString();

    // 0x11 sets bits 0 and 4, but the line for bit 4, all elements affected, appears with 1.2 and
    // not here. In 0x3F, bits 0 to 3 give the four lines in order and bits 4 and 5 add none; 0x0A
    // is bits 1 and 3.
    struct Case {
        std::uint8_t minor;
        std::uint8_t flags;
        char const* lines;
    } const cases[] = {
        {1, 0x11, "\nexisting elements updated"},
        {0, 0x3F,
         "\nexisting elements updated\nelements added or removed\nsub libraries updated\nsub libraries added "
         "or removed"},
        {1, 0x0A, "\nelements added or removed\nsub libraries added or removed"},
    };
    for (Case const& c : cases) {
        MessageBuilder m = MessageBuilder::Msex(c.minor, "ELUp");
        // The builder changes itself, so its calls can be split around the choice of id form.
        m.U8(2);
        if (c.minor == 0)
            m.U8(5);
        else
            m.Library(5);
        Msg_MSEX_ELUP const elup(m.U8(c.flags).Bytes());
        EXPECT_EQ(elup.GetUpdateFlags(), c.flags);
        EXPECT_EQ(elup.GetLibraryId(), c.minor == 0 ? "5" : "5,0,0,0");
        // Before 1.2 no bit sets follow the flags, and asking for an element gives false.
        EXPECT_FALSE(elup.GetElementChanged(0));
        text.clear();
        text >> elup;
        EXPECT_TRUE(text.endsWith(QString("GetLibraryType=2") + c.lines)) << text.toStdString();
    }
}

} // namespace
