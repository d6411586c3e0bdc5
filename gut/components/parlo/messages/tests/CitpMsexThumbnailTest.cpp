/*
 * Reads sample MSEX thumbnail replies, for libraries and for elements, and checks what the two
 * message classes make of them. The sample builders take the minor MSEX version, the image size
 * the message declares and the image itself, so a test can let the declared size and the bytes
 * present disagree. Beyond the plain fields, the tests pin down when a reply counts as valid, that
 * its image is a view into the message's bytes where those are owned, and that a reply survives a
 * trip through QVariant.
 */
#include "parlo/messages/citp_msex_thumbnail.h"

#include "testsupport/parlo/CitpSamples.h"
#include "testsupport/system/AllocationCounter.h"

#include <gtest/gtest.h>

#include <QVariant>

namespace {

using namespace CITP;
using testsupport::citp::ElementThumbnail;
using testsupport::citp::LibraryThumbnail;

TEST(CitpMsexThumbnailTest, ALibraryThumbnailTakesExactlyItsDeclaredBytes)
{
    std::string const image(1000, 'i');
    Msg_MSEX_ELTH const whole(LibraryThumbnail(1, 1000, image).Bytes());
    EXPECT_TRUE(whole.IsValid());
    EXPECT_EQ(whole.GetLibraryType(), 1);
    EXPECT_EQ(whole.GetLibraryId(), "1,0,0,0");
    EXPECT_EQ(whole.GetThumbnailWidth(), 64);
    EXPECT_EQ(whole.GetThumbnailHeight(), 48);
    EXPECT_EQ(whole.GetThumbnailFormat(), "JPEG");
    EXPECT_EQ(whole.GetThumbnailBuffer(), QByteArray::fromStdString(image));
    QString text;
    text >> whole;
    // The height is written before the width, so 48 comes ahead of 64.
    EXPECT_TRUE(text.endsWith(" ) LibraryType=1 LibraryId=1,0,0,0 ThumbnailHeight=48 GetThumbnailWidth=64 "
                              "ThumbnailFormat=JPEG size=1000"))
        << text.toStdString();

    // The image may end before the message does, but not after it: 999 declared of 1000 leaves one
    // byte unread, 1001 refuses the reply. A refused reply has an empty buffer, so only IsValid
    // tells it from a real zero-length image.
    struct Case {
        char const* what;
        QByteArray bytes;
        bool valid;
        qsizetype size;
    } const cases[] = {
        {"bytes after the image", LibraryThumbnail(2, 999, image).Bytes(), true, 999},
        {"one byte more than left", LibraryThumbnail(2, 1001, image).Bytes(), false, 0},
        {"a zero-length image", LibraryThumbnail(2, 0, "").Bytes(), true, 0},
        {"ends before its size", LibraryThumbnail(2, 0, "").Bytes().chopped(1), false, 0},
        {"1.0 library number", LibraryThumbnail(0, 3, "abc").Bytes(), true, 3},
        {"version 1.3", LibraryThumbnail(3, 3, "abc").Bytes(), false, 0},
    };
    for (Case const& c : cases) {
        Msg_MSEX_ELTH const read(c.bytes);
        EXPECT_EQ(read.IsValid(), c.valid) << c.what;
        EXPECT_EQ(read.GetThumbnailBuffer().size(), c.size) << c.what;
    }
    // At 1.0 a library is a single number instead of four levels, so it reads as a plain "3".
    EXPECT_EQ(Msg_MSEX_ELTH(LibraryThumbnail(0, 3, "abc").Bytes()).GetLibraryId(), "3");

    // Not read at all behind a refused CITP header.
    QByteArray refused = LibraryThumbnail(1, 3, "abc").Bytes();
    // Byte 4 holds the major version of the CITP header, here raised from 1 to 2.
    refused[4] = 2;
    Msg_MSEX_ELTH const unread(refused);
    EXPECT_FALSE(unread.IsValid());
    EXPECT_EQ(unread.GetLibraryType(), 0);
    EXPECT_EQ(unread.GetThumbnailFormat(), "");
}

TEST(CitpMsexThumbnailTest, AnElementThumbnailCarriesItsElementNumber)
{
    Msg_MSEX_ETHN const read(ElementThumbnail(2, 4, "abcd").Bytes());
    EXPECT_TRUE(read.IsValid());
    EXPECT_EQ(read.GetLibraryType(), 2);
    EXPECT_EQ(read.GetLibraryId(), "1,0,2,0");
    EXPECT_EQ(read.GetElementNumber(), 9);
    // The format keeps all four characters, so PNG ends in a space, which shows again as the
    // double space in the text below.
    EXPECT_EQ(read.GetThumbnailFormat(), "PNG ");
    EXPECT_EQ(read.GetThumbnailWidth(), 32);
    EXPECT_EQ(read.GetThumbnailHeight(), 24);
    EXPECT_EQ(read.GetThumbnailBuffer(), "abcd");
    QString text;
    text >> read;
    EXPECT_TRUE(text.endsWith("ThumbnailFormat=PNG  size=4 ElementNumber=9")) << text.toStdString();

    // Above 1.2 only the library type is read, and the reply is not delivered.
    Msg_MSEX_ETHN const later(ElementThumbnail(3, 4, "abcd").Bytes());
    EXPECT_FALSE(later.IsValid());
    EXPECT_EQ(later.GetLibraryType(), 2);
    EXPECT_EQ(later.GetLibraryId(), "");
    EXPECT_TRUE(later.GetThumbnailBuffer().isEmpty());
    // One byte declared beyond the four present refuses an element's reply as well.
    EXPECT_FALSE(Msg_MSEX_ETHN(ElementThumbnail(2, 5, "abcd").Bytes()).IsValid());
}

TEST(CitpMsexThumbnailTest, TheImageSharesTheMessagesBytes)
{
    // 65472 bytes still fit the 16-bit size field and are far more than the 4096 allowed below, so
    // a single copy of the image would show.
    std::string const image(64 * 1024 - 64, 'p');
    QByteArray bytes = LibraryThumbnail(2, static_cast<std::uint16_t>(image.size()), image).Bytes();
    char const* const start = bytes.constData();
    QByteArray buffer;
    {
        testsupport::AllocationCounter counter;
        Msg_MSEX_ELTH const read(bytes);
        buffer = read.GetThumbnailBuffer();
        if (testsupport::AllocationCounter::IsInstalled()) {
            EXPECT_LT(counter.PeakBytes(), 4096u);
        }
    }
    // The image is the last field, so a shared one starts its own length before the end of the
    // message.
    EXPECT_EQ(buffer.constData(), start + (bytes.size() - static_cast<qsizetype>(image.size())));
    // The view outlives the message and its first owner.
    bytes = QByteArray();
    EXPECT_EQ(buffer, QByteArray::fromStdString(image));
    // Bytes lent without their ownership are copied instead.
    QByteArray const owned = LibraryThumbnail(2, 3, "abc").Bytes();
    Msg_MSEX_ELTH const lent(QByteArray::fromRawData(owned.constData(), owned.size()));
    EXPECT_NE(lent.GetThumbnailBuffer().constData(), owned.constData() + owned.size() - 3);
    EXPECT_EQ(lent.GetThumbnailBuffer(), "abc");
}

TEST(CitpMsexThumbnailTest, RepliesTravelAsMetaTypes)
{
    Msg_MSEX_ETHN const read(ElementThumbnail(2, 4, "abcd").Bytes());
    QVariant const carried = QVariant::fromValue(read);
    Msg_MSEX_ETHN const copy = carried.value<Msg_MSEX_ETHN>();
    EXPECT_TRUE(copy.IsValid());
    EXPECT_EQ(copy.GetElementNumber(), 9);
    EXPECT_EQ(copy.GetThumbnailBuffer(), "abcd");
    EXPECT_EQ(copy.GetMessageSize(), read.GetMessageSize());
    // A reply made from no bytes is valid with its numbers at zero, so IsValid alone does not tell
    // that anything was read.
    Msg_MSEX_ELTH const empty;
    EXPECT_TRUE(empty.IsValid());
    EXPECT_EQ(empty.GetLibraryType(), 0);
    EXPECT_EQ(empty.GetThumbnailWidth(), 0);
}

} // namespace
