/*
 * Checks the schema of the plot array and what its Initialize does to a show: it puts a plot
 * directory into array 1, binds it to the plot array 49 and files the numbered plots in it. The
 * fixture serves a show with both arrays and records the log. Tests that need to control the
 * moment of initialization switch it off before Open and then call Initialize themselves. The
 * failure cases expect Initialize to return false and to log one specific error.
 */
#include "lightinglayer/lumadex/programming/lumadex_plot_array.h"

#include "lightinglayer/lumadex/basics/lumadex_directory.h"
#include "lightinglayer/lumadex/programming/lumadex_plot.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/store/comm_datastore_file.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/lumadex/MediaServers.h"
#include "testsupport/lumadex/ShowItems.h"
#include "testsupport/lumadex/ShowServer.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

namespace {

using namespace Lumadex;

TEST(PlotArraySchemaTest, OneSchemaServesEveryCall)
{
    Comm::SchemaRef const schema = PlotArray::GetSchema();
    // The same pointer must come back, not just an equal schema.
    EXPECT_EQ(schema.get(), PlotArray::GetSchema().get());
    EXPECT_EQ(schema->GetId(), 49u);
    EXPECT_EQ(schema->GetIdMapperType(), Comm::Schema::SimpleIdMapper);
    EXPECT_EQ(schema->GetFirstDynamicId(), 1u);
    EXPECT_EQ(schema->GetName(), qor::gstring(L"plot_array"));
    EXPECT_EQ(schema->GetArchiveSize(), 0xFFFFu);
    EXPECT_EQ(PlotDirectory::GetUserName(), qor::gstring(L"Plots"));
    // Comparing addresses shows that the name is returned by reference to one lasting object.
    EXPECT_EQ(&PlotDirectory::GetUserName(), &PlotDirectory::GetUserName());
}

TEST(PlotArraySchemaTest, GetAnswersTheCurrentShowsArray)
{
    testsupport::CurrentShow show{{}, {PlotArray::GetSchema()}};
    show.Open();
    Comm::ArrayRef const plots = PlotArray::Get();
    ASSERT_TRUE(plots);
    EXPECT_EQ(plots.get(), show.Array(49).get());
    // The array has to be created as a PlotArray and not as a plain array under the same id.
    EXPECT_NE(dynamic_cast<PlotArray*>(plots.get()), nullptr);
}

class PlotDirectoryTest : public ::testing::Test {
protected:
    // Looked up anew at each call, so tests do not hold on to a directory across Initialize or
    // ServeAgain.
    PlotDirectory const* Directory() const { return m_show.As<PlotDirectory>(1, Plot::DirectoryObject); }
    std::size_t Errors(std::string const& text) const { return m_log->Count(Os::Log::Error, text); }

    // Declared before the show, so it records while the show is set up and is destroyed after it.
    testsupport::ScopedLogRecorder m_log;
    // The directory lives in another array than the plots, so both schemas are needed for
    // Initialize to succeed.
    testsupport::ShowServer m_show{{PlotArray::GetSchema(), Lumadex::Directory::GetSchema()}};
};

TEST_F(PlotDirectoryTest, ANewShowGetsItsDirectoryBoundAndRefreshed)
{
    ASSERT_TRUE(m_show.Open());
    PlotDirectory const* directory = Directory();
    ASSERT_NE(directory, nullptr);
    EXPECT_EQ(directory->directory.GetContentArray(), 49u);
    EXPECT_TRUE(directory->directory.GetPContentArray());
    EXPECT_NE(dynamic_cast<Comm::DatastoreFile*>(m_show.Server().GetDatastoreManager().GetDatastore(49).get()),
              nullptr);

    // A numbered plot is filed once the directory is refreshed again.
    auto* plot = new Plot;
    // The plot's number 3 differs from its object id 1, so the lookup below cannot succeed by
    // mixing up the two.
    plot->number = decimal(3, 0);
    ASSERT_TRUE(m_show.Add(49, 1, plot));
    ASSERT_TRUE(PlotArray::GetSchema()->Initialize(m_show.Server()));
    EXPECT_EQ(Directory(), m_show.As<PlotDirectory>(1, Plot::DirectoryObject));
    EXPECT_EQ(Directory()->directory.Number2ShowItemId(decimal(3, 0)), ShowItemId(49, 1));
    EXPECT_TRUE(testsupport::ErrorTexts(*m_log).empty());
}

// A show read back keeps its directory, bound to the new server.
TEST_F(PlotDirectoryTest, AShowReadBackIsBoundAgainWithoutANewDirectory)
{
    ASSERT_TRUE(m_show.Open());
    auto* plot = new Plot;
    plot->number = decimal(2, 0);
    ASSERT_TRUE(m_show.Add(49, 1, plot));
    m_show.ServeAgain();
    // Must come before Open. With initialization off, the directory found next can only be the one
    // that was read back.
    m_show.Server().SetInitializeSchema(false);
    ASSERT_TRUE(m_show.Open());
    ASSERT_NE(Directory(), nullptr);
    ASSERT_TRUE(PlotArray::GetSchema()->Initialize(m_show.Server()));
    EXPECT_TRUE(Directory()->directory.GetPContentArray());
    // Still one object in the directory array: Initialize bound the existing directory again and
    // added no second one.
    EXPECT_EQ(m_show.Array(1)->GetSize(), 1u);
    EXPECT_EQ(Directory()->directory.Number2ShowItemId(decimal(2, 0)), ShowItemId(49, 1));
    EXPECT_NE(m_show.As<Plot>(49, 1), nullptr);
}

TEST_F(PlotDirectoryTest, AStrangerInPlaceOfTheDirectoryFailsTheStart)
{
    // Leaves the directory's place empty, so that an item of another type can be put there before
    // Initialize runs.
    m_show.Server().SetInitializeSchema(false);
    ASSERT_TRUE(m_show.Open());
    ASSERT_TRUE(m_show.Add(1, Plot::DirectoryObject,
                           new testsupport::TestItem(5, DirectoryId(1, Plot::DirectoryObject), decimal(1, 0))));
    EXPECT_FALSE(PlotArray::GetSchema()->Initialize(m_show.Server()));
    EXPECT_EQ(Errors("Plot directory object is not a directory"), 1u);
}

TEST(PlotDirectoryWithoutArrayTest, AShowWithoutTheDirectoriesFailsTheStart)
{
    testsupport::ScopedLogRecorder log;
    // Only the plot schema is served, so there is no array to hold the directory.
    testsupport::ShowServer show{{PlotArray::GetSchema()}};
    show.Server().SetInitializeSchema(false);
    ASSERT_TRUE(show.Open());
    EXPECT_FALSE(PlotArray::GetSchema()->Initialize(show.Server()));
    ASSERT_EQ(log->Count(Os::Log::Error, "Directory array not found"), 1u);
    // Count does not look at the context, so the records are searched for the message and its
    // context is compared separately.
    for (testsupport::LogRecord const& r : log->Records()) {
        if (r.text == "Directory array not found") {
            EXPECT_EQ(r.context, "Lumadex.Plot");
        }
    }
}

} // namespace
