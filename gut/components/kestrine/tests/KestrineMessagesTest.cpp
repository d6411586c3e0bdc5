/*
 * Checks the message types as plain values, with no client or server running. Listings are built
 * through addElement and read back through the getters or, as a whole, through Contents, which
 * gives one row of folder, number and name for each file. The other messages are checked for what
 * a copy shares and for the text of the server keys.
 */
#include "EnumerationContents.h"

#include "kestrine/kestrine_messages.h"
#include "testsupport/system/FatalErrorCapture.h"

#include <QHostAddress>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace KESTRINE;
using kestrinetest::Contents;

namespace {

TEST(KestrineMessagesTest, AddElementKeepsEachPairOnceInTheOrderAdded)
{
    Msg_Enumeration_Response response;
    EXPECT_TRUE(response.addElement(1, 2, "first"));
    EXPECT_FALSE(response.addElement(1, 2, "again"));
    EXPECT_TRUE(response.addElement(9, 7, "nine"));
    EXPECT_TRUE(response.addElement(1, 5, "five"));
    EXPECT_TRUE(response.addElement(1, 3, "three"));
    EXPECT_TRUE(response.addElement(2, 2, "two"));
    EXPECT_TRUE(response.addElement(0, 0, ""));
    EXPECT_TRUE(response.addElement(255, 255, "last"));

    // Folders come back in ascending order, whatever the order of adding: 9 went in before 2 and
    // 0. Inside a folder the order of adding stays, so in folder 1 file 5 comes before file 3.
    EXPECT_EQ(response.getFolders(), (std::vector<uint8_t>{0, 1, 2, 9, 255}));
    using Row = kestrinetest::Listed;
    EXPECT_EQ(Contents(response),
              (std::vector<Row>{Row{0, 0, ""}, Row{1, 2, "first"}, Row{1, 5, "five"}, Row{1, 3, "three"},
                                Row{2, 2, "two"}, Row{9, 7, "nine"}, Row{255, 255, "last"}}));
}

TEST(KestrineMessagesTest, AnAbsentFolderHasNoFiles)
{
    Msg_Enumeration_Response response;
    EXPECT_TRUE(response.getFolders().empty());
    response.addElement(4, 1, "clip");
    // An absent folder is no error. The number 0 alone does not tell it from a real file, since
    // (0, 0) is a pair addElement takes; the count does.
    EXPECT_EQ(response.getNumFilesInFolder(5), 0u);
    EXPECT_EQ(response.getFileNumber(5, 0), 0);
    EXPECT_EQ(response.getFileName(5, 0), QString());
}

TEST(KestrineMessagesDeathTest, APositionPastTheFolderIsFatal)
{
    Msg_Enumeration_Response response;
    response.addElement(4, 1, "clip");
    // Folder 4 holds one file, so position 0 is its last and 1 already equals the size. The
    // expected text is a regular expression, hence the escaped parentheses.
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            response.getFileName(4, 1);
        },
        "Verify: 'position < found->second.size\\(\\)' is FALSE");
}

TEST(KestrineMessagesTest, ACopyOutlivesItsSource)
{
    auto source = std::make_unique<Msg_Enumeration_Response>();
    source->addElement(3, 8, "eight");
    source->addElement(3, 1, "one");
    source->addElement(1, 4, "four");
    Msg_Enumeration_Response const copy(*source);
    // Read before the reset, as the source is gone afterwards.
    auto const expected = Contents(*source);
    source.reset();
    EXPECT_EQ(Contents(copy), expected);

    // The copy takes its own additions and refuses the pairs it holds.
    Msg_Enumeration_Response grown(copy);
    EXPECT_FALSE(grown.addElement(3, 1, "one"));
    EXPECT_TRUE(grown.addElement(3, 2, "two"));
    EXPECT_EQ(copy.getNumFilesInFolder(3), 2u);
    EXPECT_EQ(grown.getNumFilesInFolder(3), 3u);
}

TEST(KestrineMessagesTest, ThumbnailResponsesShareTheirBytes)
{
    Msg_Thumbnail_Response response;
    response.m_image = QByteArray(4096, 'x');
    response.m_hash = "ab";
    Msg_Thumbnail_Response const copy = response;
    // Equal pointers mean one shared buffer, not merely equal bytes. constData() is needed here:
    // data() on the non-const message would detach it and give it a buffer of its own.
    EXPECT_EQ(copy.m_image.constData(), response.m_image.constData());
    EXPECT_EQ(copy.m_hash.constData(), response.m_hash.constData());
}

TEST(KestrineMessagesTest, AddServerAppendsKeysInOrder)
{
    Msg_ServerList list;
    list.addServer(QHostAddress("192.168.1.20"), 80);
    list.addServer(QHostAddress("::ffff:10.0.0.7"), 8080);
    list.addServer(QHostAddress("192.168.1.20"), 80);
    // Unlike a listing, the server list keeps a repeated entry, and an IPv4 address mapped into
    // IPv6 is written in its dotted form.
    EXPECT_EQ(list.m_servers, (QList<QString>{"192.168.1.20:80", "10.0.0.7:8080", "192.168.1.20:80"}));
}

} // namespace
