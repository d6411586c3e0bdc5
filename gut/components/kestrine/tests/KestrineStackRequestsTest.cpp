/*
 * Sends listing and thumbnail requests to a fake HTTP server and follows each answer to the
 * signals and log lines it causes. sendMsg only tells whether a request was accepted; the outcome
 * comes later, so a test sets the fake's answer for a path first, sends, and then waits for a log
 * line, a signal or an event of the fake before it counts anything. A listing that fails or holds
 * no file gives no signal, while a thumbnail request gives one even when it fails.
 */
#include "KestrineFixture.h"

#include <QCryptographicHash>

using namespace kestrinetest;
using KESTRINE::Msg_Enumeration_Request;
using KESTRINE::Msg_Thumbnail_Request;

namespace {

constexpr char const* ListingPath = "/kesws/files.html";

using KestrineStackRequestsTest = KestrineStackFixture;

// Of the six entries three survive: 1/2, 1/7 and 44/1. The second 1/2 repeats a pair, and folder
// 300 and file 900 do not fit a byte. Folder 44 is here because 300 modulo 256 is 44: were the
// number cut to a byte, "Wraps" would take the pair 44/1 first and "Forty-four" would be refused
// as its repeat.
QByteArray const exampleListing = "<html><body>\n"
                                  "<MovieInfo folder=001 file=002 name=\"Sunrise\" />\n"
                                  "<MovieInfo folder=001 file=002 name=\"Sunrise again\" />\n"
                                  "<MovieInfo folder=300 file=001 name=\"Wraps\" />\n"
                                  "<MovieInfo folder=001 file=007 name=\"Dusk\" />\n"
                                  "<MovieInfo folder=044 file=001 name=\"Forty-four\" />\n"
                                  "<MovieInfo folder=002 file=900 name=\"Too far\" />\n"
                                  "</body></html>\n";

TEST_F(KestrineStackRequestsTest, AListingArrivesAsOneEnumeration)
{
    kestrine_stack& stack = MakeStack();
    FakeKestrine fake;
    ASSERT_TRUE(fake.Started());
    ASSERT_TRUE(fake.AnswerStatus(ListingPath, 200, exampleListing));
    std::string const server = "server at " + fake.Key().toStdString();

    // Listings go to any key given, in the table or not, enabled or not.
    ASSERT_TRUE(stack.sendMsg(fake.Key(), Msg_Enumeration_Request()));
    // This is the one line waited for. The checks below look once, so they depend on the client
    // having logged the files and sent the signal before it writes this summary.
    ASSERT_TRUE(AwaitLine(Os::Log::Information, server + " enumerated 3 files across 2 folders"));
    // The two are folder 300 and file 900; the repeated pair is not counted among them.
    EXPECT_EQ(CountLines(Os::Log::Warning, server + " listed 2 files numbered above 255: left out"), 1u);
    EXPECT_EQ(CountLines(Os::Log::Debug, server + " has folder=1 file=2 name=Sunrise"), 1u);
    EXPECT_EQ(CountLines(Os::Log::Debug, server + " has folder=44 file=1 name=Forty-four"), 1u);
    EXPECT_EQ(CountLines(Os::Log::Debug, Response(fake.Url(ListingPath), "none")), 1u);
    EXPECT_EQ(Signals().Events(), std::vector<std::string>{"enumeration " + fake.Key().toStdString()});
    auto const enumerations = Signals().Enumerations();
    ASSERT_EQ(enumerations.size(), 1u);
    KESTRINE::Msg_Enumeration_Response const& listing = enumerations[0];
    // Folder 2 is missing because its only file was left out: a folder exists only through the
    // files added to it.
    EXPECT_EQ(listing.getFolders(), (std::vector<uint8_t>{1, 44}));
    ASSERT_EQ(listing.getNumFilesInFolder(1), 2u);
    EXPECT_EQ(listing.getFileNumber(1, 1), 7);
    EXPECT_EQ(listing.getFileName(1, 1), "Dusk");
    // Folder 300 is not taken for 300 modulo 256.
    ASSERT_EQ(listing.getNumFilesInFolder(44), 1u);
    EXPECT_EQ(listing.getFileName(44, 0), "Forty-four");
}

TEST_F(KestrineStackRequestsTest, AListingWithoutFilesOrThatFailedSignalsNothing)
{
    // A null line marks the case whose request fails, so that no listing line is to be expected;
    // its severity is then not used.
    struct ListingCase {
        char const* name;
        int status;
        QByteArray body;
        Os::Log::Severity severity;
        char const* line;
    };
    // clang-format off
    ListingCase const cases[] = {
        {"empty body",  200, "",                            Os::Log::Information, " enumerated 0 files across 0 folders"},
        {"no marker",   200, "<html>nothing</html>",        Os::Log::Information, " enumerated 0 files across 0 folders"},
        {"marker last", 200, "<html><MovieInfo folder=",    Os::Log::Warning,     " sent a listing that ends inside a file: file left out"},
        {"404",         404, "<MovieInfo folder=001 file=001 name=\"x\"", Os::Log::Error, nullptr},
    };
    // clang-format on
    kestrine_stack& stack = MakeStack();
    // One client serves all the cases, so the check for no events after the loop covers every one
    // of them.
    for (ListingCase const& c : cases) {
        SCOPED_TRACE(c.name);
        FakeKestrine fake;
        ASSERT_TRUE(fake.Started());
        ASSERT_TRUE(fake.AnswerStatus(ListingPath, c.status, c.body));
        ASSERT_TRUE(stack.sendMsg(fake.Key(), Msg_Enumeration_Request()));
        if (c.line) {
            EXPECT_TRUE(AwaitLine(c.severity, "server at " + fake.Key().toStdString() + c.line));
        } else {
            // The body of the 404 starts a file entry too, but an error answer must not be read as
            // a listing. The error logged for the response is what shows that the request has
            // ended.
            EXPECT_TRUE(AwaitResponses(fake, ListingPath, "ContentNotFoundError"));
        }
    }
    // The last line of each listing comes after its signal would have.
    EXPECT_TRUE(Signals().Events().empty());
}

TEST_F(KestrineStackRequestsTest, AThumbnailCarriesTheImageAndItsDigest)
{
    kestrine_stack& stack = MakeStack();
    FakeKestrine fake;
    ASSERT_TRUE(fake.Started());
    QByteArray image;
    // 70000 bytes is more than 64 KiB, and as 7 and 256 have no common factor the pattern runs
    // through all 256 byte values, starting 0, 7, 14. An image cut at a zero byte or handled as
    // text would not compare equal.
    for (int i = 0; i < 70000; ++i)
        image.append(static_cast<char>(i * 7 % 256));
    // Folder and file are each padded to three digits: 3 and 12 give 003_012.
    QString const path = "/kesws/Images/003_012.jpg";
    ASSERT_TRUE(fake.AnswerStatus(path, 200, image, {{"Content-Type", "image/jpeg"}}));
    Msg_Thumbnail_Request request;
    request.m_folder = 3;
    request.m_file = 12;
    ASSERT_TRUE(stack.sendMsg(fake.Key(), request));
    ASSERT_TRUE(testsupport::Eventually([&] { return !Signals().Thumbnails().empty(); }, 20000, 10));
    auto const thumbnail = Signals().Thumbnails().front();
    // The signal can be seen before the fake's own report has been read, so the report is awaited
    // separately; the digest below is taken from it.
    ASSERT_TRUE(fake.AwaitEvents("answered", path, 1));
    EXPECT_EQ(fake.Requests(path), 1u);
    EXPECT_EQ(thumbnail.m_folder, 3);
    EXPECT_EQ(thumbnail.m_file, 12);
    EXPECT_EQ(thumbnail.m_image, image);
    // Stops the test before the index below could reach into an empty list.
    ASSERT_EQ(fake.Events("answered", path).size(), 1u);
    EXPECT_EQ(thumbnail.m_hash.toStdString(), fake.Events("answered", path)[0]["sha1"].toString().toStdString());
    EXPECT_EQ(Signals().Events(), std::vector<std::string>{"thumbnail " + fake.Key().toStdString()});
}

// Covers two ways to fail: an HTTP error, as the fake was given no answer for this path and says
// 404, and a connection that is refused outright. Each must still give one signal, or a receiver
// that counts on one per request would wait for ever.
TEST_F(KestrineStackRequestsTest, AFailedThumbnailStillSignalsEmpty)
{
    kestrine_stack& stack = MakeStack();
    FakeKestrine fake;
    ASSERT_TRUE(fake.Started());
    Msg_Thumbnail_Request request;
    request.m_folder = 255;
    request.m_file = 0;
    ASSERT_TRUE(stack.sendMsg(fake.Key(), request));
    QString const refused = QStringLiteral("127.0.0.1:%1").arg(RefusingPort());
    ASSERT_TRUE(stack.sendMsg(refused, request));
    ASSERT_TRUE(testsupport::Eventually([&] { return Signals().Thumbnails().size() == 2; }, 20000, 10));
    EXPECT_TRUE(AwaitResponses(fake, "/kesws/Images/255_000.jpg", "ContentNotFoundError"));
    // The signals may come in either order, so both are held to the same values. Folder and file
    // are kept on failure, which lets a receiver tell which request the empty image belongs to.
    for (auto const& thumbnail : Signals().Thumbnails()) {
        EXPECT_EQ(thumbnail.m_folder, 255);
        EXPECT_EQ(thumbnail.m_file, 0);
        EXPECT_TRUE(thumbnail.m_image.isEmpty());
        EXPECT_TRUE(thumbnail.m_hash.isEmpty());
    }
}

TEST_F(KestrineStackRequestsTest, ABodyThatNeverEndsIsDroppedAtItsCap)
{
    kestrine_stack& stack = MakeStack();
    // Without this the empty server list at the end would prove nothing, since a disabled client
    // lists no server whatever its check finds.
    stack.setEnabled(true);
    FakeKestrine fake;
    ASSERT_TRUE(fake.Started());
    QString const image = "/kesws/Images/001_001.jpg";
    for (QString const& path : {QString(ListingPath), image, QString("/checkAlive")})
        ASSERT_TRUE(fake.AnswerWith(path, "stream"));
    Msg_Thumbnail_Request request;
    request.m_folder = 1;
    request.m_file = 1;
    ASSERT_TRUE(stack.sendMsg(fake.Key(), Msg_Enumeration_Request()));
    ASSERT_TRUE(stack.sendMsg(fake.Key(), request));
    // Listing the server is what sends the alive check, the third of the endless bodies.
    SetList({fake.Key()});

    // Each ends as failed once past its cap, and the fake's sending stops:
    // what it got out is the cap, what the client reads ahead and what the
    // sockets between hold, never the gigabytes it would send in the time.
    qulonglong const slack = 32ull << 20;
    struct Capped {
        QString path;
        qint64 cap;
    };
    // The alive check is held to the listing's cap, not to one of its own.
    for (Capped const& c : {Capped{ListingPath, kestrine_stack::ListingCap}, Capped{image, kestrine_stack::ImageCap},
                            Capped{"/checkAlive", kestrine_stack::ListingCap}}) {
        SCOPED_TRACE(c.path.toStdString());
        // Code 5 is Qt's OperationCanceledError: the client broke the transfer off itself, and the
        // fake did not end it.
        EXPECT_TRUE(AwaitResponses(fake, c.path, "QNetworkReply code=5"));
        ASSERT_TRUE(fake.AwaitEvents("stream-ended", c.path, 1));
        qulonglong const sent = fake.Events("stream-ended", c.path)[0]["sent"].toULongLong();
        // More than the cap must have gone out, or the transfer ended for some other reason before
        // the cap was reached. The bound below allows 32 MiB on top of it.
        EXPECT_GT(sent, static_cast<qulonglong>(c.cap));
        EXPECT_LT(sent, static_cast<qulonglong>(c.cap) + slack);
    }
    ASSERT_EQ(Signals().Thumbnails().size(), 1u);
    EXPECT_TRUE(Signals().Thumbnails()[0].m_image.isEmpty());
    // Of the three failures only the thumbnail's is signalled. The cut-off check gives no "up",
    // and no "down" either, as the server was never up.
    EXPECT_EQ(Signals().Events(), std::vector<std::string>{"thumbnail " + fake.Key().toStdString()});
    EXPECT_TRUE(stack.getServers().isEmpty());
}

} // namespace
