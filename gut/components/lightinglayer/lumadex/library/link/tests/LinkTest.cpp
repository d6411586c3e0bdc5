/*
 * Checks how a link picks and keeps its command, that it survives both archive forms, and how its
 * array and directory come up with a server. The first tests work on links alone and need no show.
 * The schema tests share a fixture that gives a server the link array and the directories array,
 * while one test leaves the directories out to see the start fail. Log recorders are set up ahead
 * of the actions they watch, since missing or surplus error lines are part of what is checked.
 */
#include "lightinglayer/lumadex/library/link/lumadex_link.h"

#include "lightinglayer/lumadex/basics/lumadex_directory.h"
#include "lightinglayer/lumadex/library/link/lumadex_link_array.h"
#include "system/comm/store/comm_datastore_file.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/lumadex/MediaServers.h"
#include "testsupport/lumadex/ShowServer.h"
#include "testsupport/system/ArchiveRoundTrip.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Lumadex;
using LinkCommands = std::vector<CommandType>;

// The command of a new link is just the member's initial value. Asking for the default would give
// CommandType_None, as no array has the id 0xFFFFFFFF here.
TEST(LinkTest, ANewLinkPointsNowhere)
{
    Link const link;
    EXPECT_EQ(link.target.id, 0xFFFFFFFFu);
    EXPECT_EQ(link.cmd.type, 0xFFFFFFFFu);
    EXPECT_EQ(link.cmd.cmdId, CommandType_GotoCmdline);
    EXPECT_EQ(link.GetArrayId(), 44u);
    EXPECT_EQ(link.GetDirectoryId(), DirectoryId(1, 16));
    EXPECT_EQ(LinkDirectory::GetUserName(), qor::gstring(L"Links"));
}

// Each target array gives its default and its allowed commands; any other
// array none, with an Error line.
TEST(LinkTest, TheTargetsArrayChoosesTheCommands)
{
    // The lists are compared as vectors, so the order of the commands counts as well.
    LinkCommands const plays{CommandType_Go, CommandType_Pause, CommandType_Back, CommandType_Flash};
    LinkCommands const selects{CommandType_Select};
    struct Case {
        unsigned int array;
        CommandType command;
        LinkCommands allowed;
    } const cases[] = {
        {2, CommandType_Go, plays},        {5, CommandType_Go, plays},        {51, CommandType_Go, plays},
        {4, CommandType_Select, selects},  {6, CommandType_Select, selects},  {7, CommandType_Select, selects},
        {8, CommandType_Select, selects},  {38, CommandType_Select, selects}, {42, CommandType_Select, selects},
        {49, CommandType_Select, selects},
    };
    testsupport::ScopedLogRecorder log;
    for (Case const& c : cases) {
        Link link;
        // Object 3 and directory 9 differ from each other and from every array id in the table, so
        // a mix-up of the three numbers shows.
        link.SetTarget(TargetDirId(TargetId(c.array, 3), 9));
        EXPECT_EQ(link.target.arrayId, c.array);
        EXPECT_EQ(link.target.id, 3u);
        EXPECT_EQ(link.target.dirId, 9u);
        EXPECT_EQ(link.cmd.type, c.array);
        EXPECT_EQ(link.cmd.cmdId, c.command) << c.array;
        EXPECT_EQ(link.cmd.GetSupportedCommands(), c.allowed) << c.array;
    }
    EXPECT_TRUE(testsupport::ErrorTexts(*log).empty());

    Link fixture;
    // Array 13 is in neither group, so the default is logged as an error.
    fixture.SetTarget(TargetDirId(TargetId(13, 1), 0));
    EXPECT_EQ(fixture.cmd.type, 13u);
    EXPECT_EQ(fixture.cmd.cmdId, CommandType_None);
    EXPECT_TRUE(fixture.cmd.GetSupportedCommands().empty());
    EXPECT_EQ(testsupport::ErrorTexts(*log), (std::vector<std::string>{"type was 13"}));
    // Still one record after GetSupportedCommands has run on the same link, so only the default
    // logs.
    ASSERT_EQ(log->Records().size(), 1u);
    EXPECT_EQ(log->Records()[0].context, "Lumadex.Link");
}

TEST(LinkTest, SetCmdTakesOnlyACommandTheTargetAllows)
{
    // Goes through the Replace without a command, so each link starts with its array's default: Go
    // for 5 and 2, Select for 6.
    auto const to = [](unsigned int array) {
        Link link;
        link.Replace(1, array, 0);
        return link;
    };
    Command pause;
    pause.cmdId = CommandType_Pause;
    // The given command's own array is not consulted.
    pause.type = 6;
    Link scene = to(5);
    scene.SetCmd(pause);
    EXPECT_EQ(scene.cmd.cmdId, CommandType_Pause);
    Link group = to(6);
    group.SetCmd(pause);
    EXPECT_EQ(group.cmd.cmdId, CommandType_Select);
    Command select;
    select.cmdId = CommandType_Select;
    // The refusal works the other way round too: Select is not in the list of a playing array, so
    // Go stays.
    Link cuelist = to(2);
    cuelist.SetCmd(select);
    EXPECT_EQ(cuelist.cmd.cmdId, CommandType_Go);
}

TEST(LinkTest, ReplaceStoresAnyCommandUntilTheTargetIsSetAgain)
{
    Link link;
    // Assert is in neither list, so finding it stored shows that this Replace does not ask what is
    // allowed.
    link.Replace(4, 5, 7, CommandType_Assert);
    EXPECT_EQ(link.cmd.type, 5u);
    EXPECT_EQ(link.cmd.cmdId, CommandType_Assert);
    EXPECT_EQ(link.target.dirId, 7u);
    // The argument is the link's own member. The target stays the same, but the command goes back
    // to the default of array 5.
    link.SetTarget(link.target);
    EXPECT_EQ(link.cmd.cmdId, CommandType_Go);

    Link other;
    // Name and number are set first, so that a Replace copying the whole link would overwrite them
    // and fail the checks below.
    other.SetName(L"Mine");
    other.number = decimal(12, 0);
    other.Replace(link);
    EXPECT_EQ(other.target.id, 4u);
    EXPECT_EQ(other.target.arrayId, 5u);
    EXPECT_EQ(other.target.dirId, 7u);
    EXPECT_EQ(other.cmd.cmdId, CommandType_Go);
    EXPECT_EQ(other.name, qor::gstring(L"Mine"));
    EXPECT_EQ(other.number.whole, 12u);
}

TEST(LinkTest, ALinkRoundTripsInBothArchives)
{
    testsupport::TempDir const dir;
    Link link;
    link.SetName(L"Go one");
    // Back is not the default of array 2. A load that worked the command out again from the target
    // would come back with Go.
    link.Replace(4, 2, 7, CommandType_Back);
    xtti::type_reg const& reg = xtti::TypeReg(Link::TypeCode);
    for (bool text : {false, true}) {
        std::unique_ptr<Link> const back = testsupport::ArchiveRoundTrip(dir, link, text);
        ASSERT_TRUE(back) << text;
        // Compares through the registration, which knows only registered members; the next two
        // checks look at the command and the directory directly.
        EXPECT_EQ(reg.compare(back.get(), &link, reg), 0) << text;
        EXPECT_EQ(back->cmd.cmdId, CommandType_Back) << text;
        EXPECT_EQ(back->target.dirId, 7u) << text;
    }
    EXPECT_TRUE(testsupport::XmlLintAccepts(dir / "round_trip.xml"));
    // The text form holds the command by its registered name, not as the number 10.
    EXPECT_NE(xtti_test::Utf16Text(testsupport::TempDir::ReadFile(dir / "round_trip.xml")).find(L"Back"),
              std::wstring::npos);
}

class LinkSchemaTest : public ::testing::Test {
protected:
    LinkDirectory const* Directory() const { return m_show.As<LinkDirectory>(1, Link::DirectoryObject); }

    // Declared before the server, so it already records while the server is built and still does
    // while it is torn down.
    testsupport::ScopedLogRecorder m_log;
    // The directories array has to be there as well, because initialising the link schema looks
    // for the link directory in it.
    testsupport::ShowServer m_show{{LinkArray::GetSchema(), Lumadex::Directory::GetSchema()}};
};

TEST_F(LinkSchemaTest, AStartAddsTheDirectoryOnceAndKeepsTheLinksInOneFile)
{
    Comm::SchemaRef const schema = LinkArray::GetSchema();
    EXPECT_EQ(schema.get(), LinkArray::GetSchema().get());
    EXPECT_EQ(schema->GetId(), 44u);
    EXPECT_EQ(schema->GetName(), qor::gstring(L"link_array"));
    EXPECT_EQ(schema->GetArchiveSize(), 0xFFFFu);
    EXPECT_EQ(schema->GetFirstDynamicId(), 1u);

    ASSERT_TRUE(m_show.Open());
    ASSERT_NE(Directory(), nullptr);
    EXPECT_EQ(Directory()->directory.GetContentArray(), 44u);
    EXPECT_TRUE(Directory()->directory.GetPContentArray());
    EXPECT_NE(dynamic_cast<LinkArray*>(m_show.Array(44).get()), nullptr);
    EXPECT_NE(dynamic_cast<Comm::DatastoreFile*>(m_show.Server().GetDatastoreManager().GetDatastore(44).get()),
              nullptr);
    auto* link = new Link;
    link->number = decimal(1, 0);
    ASSERT_TRUE(m_show.Add(44, 1, link));
    // Opening has already run this once. The second run must find the directory, so array 1 still
    // holds a single object.
    ASSERT_TRUE(LinkArray::GetSchema()->Initialize(m_show.Server()));
    EXPECT_EQ(m_show.Array(1)->GetSize(), 1u);
    // The directory finds a link added after the start by its number: 1 leads to object 1 of array
    // 44.
    EXPECT_EQ(Directory()->directory.Number2ShowItemId(decimal(1, 0)), ShowItemId(44, 1));
    EXPECT_TRUE(testsupport::ErrorTexts(*m_log).empty());
}

TEST(LinkSchemaWithoutArrayTest, AShowWithoutTheDirectoriesFailsTheStart)
{
    testsupport::ScopedLogRecorder log;
    testsupport::ShowServer show{{LinkArray::GetSchema()}};
    // Keeps the opening from running the schema's own start, which would fail without the
    // directories; the call below then shows that failure by itself.
    show.Server().SetInitializeSchema(false);
    ASSERT_TRUE(show.Open());
    EXPECT_FALSE(LinkArray::GetSchema()->Initialize(show.Server()));
    EXPECT_EQ(log->Count(Os::Log::Error, "Directory array not found"), 1u);
}

TEST(LinkArrayTest, GetAnswersTheCurrentShowsArray)
{
    testsupport::CurrentShow show{{}, {LinkArray::GetSchema()}};
    show.Open();
    EXPECT_EQ(LinkArray::Get().get(), show.Array(44).get());
}

} // namespace
