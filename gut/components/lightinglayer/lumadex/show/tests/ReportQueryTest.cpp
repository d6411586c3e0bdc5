// The report queries: the objects, and the directory the server makes,
// binds and refreshes at each start.

#include "lightinglayer/lumadex/show/lumadex_report_query.h"

#include "lightinglayer/lumadex/basics/lumadex_directory.h"
#include "lightinglayer/lumadex/show/lumadex_report_query_array.h"
#include "lightinglayer/lumadex/show/lumadex_zone.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/comm/server/comm_server.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/lumadex/ShowServer.h"
#include "testsupport/system/ArchiveRoundTrip.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

namespace {

using Lumadex::ReportQuery;
using Lumadex::ReportQueryArray;
using Lumadex::ReportQueryDirectory;

// Reads object 17 of array 1 afresh on each call, so a test sees what the last start left there
// and not what an earlier reference held.
Comm::ConstObjectRef<ReportQueryDirectory> DirectoryIn(testsupport::ShowServer const& show)
{
    return Comm::ConstObjectRef<ReportQueryDirectory>(show.Array(1)->GetObject(17, throw_off));
}

TEST(ReportQueryTest, AQueryKeepsItsTextsAndFilesUnderDirectorySeventeen)
{
    ReportQuery const query(L"Dimmers", L"type = dimmer");
    EXPECT_EQ(query.query_name, L"Dimmers");
    EXPECT_EQ(query.query_string, L"type = dimmer");
    // The item's own name is apart from query_name: the constructor fills the two query texts and
    // leaves name empty, the number at 0 and the zones unset.
    EXPECT_EQ(query.name, L"");
    EXPECT_EQ(query.number.whole, 0u);
    EXPECT_TRUE(query.zoneset.none());
    EXPECT_EQ(query.GetArrayId(), 48u);
    EXPECT_EQ(query.GetDirectoryId(), Lumadex::DirectoryId(1, 17));
    EXPECT_EQ(query.GetTypeCode_private(), 1466u);

    testsupport::TempDir dir;
    // The number is no constructor argument, so it is set by hand; 4.0 must come back with whole
    // part 4.
    ReportQuery numbered(L"Movers", L"kind = spot");
    numbered.number = decimal(4, 0);
    for (bool text : {false, true}) {
        std::unique_ptr<ReportQuery> const back = testsupport::ArchiveRoundTrip(dir, numbered, text);
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(back->query_name, L"Movers");
        EXPECT_EQ(back->query_string, L"kind = spot");
        EXPECT_EQ(back->number.whole, 4u);
    }
}

// The first start makes the directory; the next one finds it, adds nothing
// and files the queries stored since.
TEST(ReportQueryTest, TheDirectoryIsMadeOnceAndRefreshedAtEachStart)
{
    // Array 1 holds the directories and array 48 the queries. Open alone makes the directory, as
    // no Initialize is called before the first look.
    testsupport::ShowServer show{{Lumadex::Directory::GetSchema(), ReportQueryArray::GetSchema()}};
    ASSERT_TRUE(show.Open());
    Comm::ConstObjectRef<ReportQueryDirectory> const made = DirectoryIn(show);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->directory.GetTextName(), L"ReportQuery");
    EXPECT_EQ(made->directory.GetContentArray(), 48u);
    EXPECT_TRUE(made->directory.GetPContentArray());
    // The size counts objects, not ids: one object under id 17 gives 1.
    EXPECT_EQ(show.Array(1)->GetSize(), 1u);

    auto* query = new ReportQuery(L"Movers", L"kind = spot");
    query->number = decimal(3, 0);
    // Left at its default, the reference takes the id the array picks, here 1 as the first query.
    Comm::object_reference at;
    ASSERT_TRUE(show.Array(48)->AddObject(at, Comm::ObjectRef<Comm::Object>(query), throw_off));
    EXPECT_EQ(at.id, 1u);
    // Adding a query does not file it: number 3.0 still leads to the empty id until Initialize
    // runs again.
    EXPECT_EQ(DirectoryIn(show)->directory.Number2ShowItemId(decimal(3, 0)), Lumadex::ShowItemId());

    // Calling Initialize by hand plays the next start. The size stays 1 since the directory is
    // found, and 3.0 now leads to array 48, object 1.
    ASSERT_TRUE(ReportQueryArray::GetSchema()->Initialize(show.Server()));
    EXPECT_EQ(show.Array(1)->GetSize(), 1u);
    EXPECT_EQ(DirectoryIn(show)->directory.Number2ShowItemId(decimal(3, 0)), Lumadex::ShowItemId(48, 1));
}

TEST(ReportQueryTest, MissingArraysAreCriticalAndTouchNothing)
{
    // The recorder outlives both servers, so the lines can be counted after each is gone.
    testsupport::ScopedLogRecorder log;
    {
        testsupport::ShowServer show{{Lumadex::Directory::GetSchema()}};
        // Switched off before Open, so that the one line counted below comes from the explicit
        // Initialize.
        show.Server().SetInitializeSchema(false);
        ASSERT_TRUE(show.Open());
        EXPECT_FALSE(ReportQueryArray::GetSchema()->Initialize(show.Server()));
        // The failure leaves array 1 empty: no directory is made for a content array that is not
        // there.
        EXPECT_EQ(show.Array(1)->GetSize(), 0u);
    }
    EXPECT_EQ(log->Count(Os::Log::Critical, "REPORT_QUERY_ID_SPACE array not found"), 1u);
    {
        testsupport::ShowServer show{{ReportQueryArray::GetSchema()}};
        show.Server().SetInitializeSchema(false);
        ASSERT_TRUE(show.Open());
        EXPECT_FALSE(ReportQueryArray::GetSchema()->Initialize(show.Server()));
    }
    // The two spaces belong to the expected text.
    EXPECT_EQ(log->Count(Os::Log::Critical, "SHOWITEM_DIRECTORY_SPACE  array not found"), 1u);
}

// An object 17 of another class is never taken for the directory.
TEST(ReportQueryTest, AnObjectSeventeenThatIsNoDirectoryFailsTheStart)
{
    testsupport::ScopedLogRecorder log;
    testsupport::ShowServer show{{Lumadex::Directory::GetSchema(), ReportQueryArray::GetSchema()}};
    show.Server().SetInitializeSchema(false);
    ASSERT_TRUE(show.Open());
    Comm::object_reference at;
    // A preset id asks for that very place, so the zone sits where Initialize will look for its
    // directory.
    at.id = 17;
    ASSERT_TRUE(show.Array(1)->AddObject(at, Comm::ObjectRef<Comm::Object>(new Lumadex::Zone), throw_off));
    EXPECT_FALSE(ReportQueryArray::GetSchema()->Initialize(show.Server()));
    EXPECT_EQ(log->Count(Os::Log::Error, "Report directory is not a directory"), 1u);
}

TEST(ReportQueryTest, TheArrayIsTheCurrentShowsArrayFortyEight)
{
    {
        testsupport::CurrentShow show{{}, {ReportQueryArray::GetSchema()}};
        show.Open();
        ASSERT_TRUE(ReportQueryArray::Get());
        EXPECT_EQ(ReportQueryArray::Get()->GetSchema()->GetName(), L"report_query");
    }
    // The first show has ended with its scope; this one has array 47 but no 48, so Get gives an
    // empty reference.
    testsupport::CurrentShow without({47});
    without.Open();
    EXPECT_FALSE(ReportQueryArray::Get());
}

} // namespace
