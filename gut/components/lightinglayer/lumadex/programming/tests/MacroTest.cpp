/*
 * Checks how the macro schema's Initialize finds, creates and binds the macro directory of a
 * served show, and how a macro keeps its steps in a directory of its own. The fixture serves a
 * show from four schemas and records the log, so the tests can tell from the "Lumadex.Macro" lines
 * what an initialisation had to put right. Opening a show runs the initialisation, so a test opens
 * it before it reaches into the arrays. Array 1 holds the directories, 42 the macros and 41 their
 * steps.
 */
#include "lightinglayer/lumadex/programming/lumadex_macro.h"

#include "lightinglayer/lumadex/basics/lumadex_directory.h"
#include "lightinglayer/lumadex/basics/lumadex_public_directory.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "lightinglayer/lumadex/programming/lumadex_macro_step.h"
#include "testsupport/lumadex/ShowServer.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Lumadex;
using Ref = Comm::ObjectRef<Comm::Object>;

// Shared by GetTypeCode_private and the registration below, so that an instance reports the very
// code its type is registered under.
constexpr xtti::type_code OtherCode = 60732;
// The items' zone sets name zones, which the store maps.
constexpr unsigned int macroZones = 10;

// An object of array 1 that is no directory.
struct NotADirectory : ShowItem {
    xtti::type_code GetTypeCode_private() const override { return OtherCode; }
    static xtti::member_map const member_list;
};

} // namespace

// Lists the base alone, since the type adds no members of its own.
xtti::member_map const NotADirectory::member_list =
    XTTI_MEMBERS(NotADirectory, XTTI_BASE(Lumadex::ShowItem, 5, 1, L"ShowItem"));
XTTI_CLASS(lumadex_test_NotADirectory, NotADirectory, OtherCode, "lumadex_test::NotADirectory",
           NotADirectory::member_list, lifecycle);

namespace {

// A served show with the macro arrays, Debug lines of "Macro" recorded.
class MacroTest : public ::testing::Test {
protected:
    // Keeps the order of logging, so a test can compare the whole vector and thereby the sequence
    // of steps. An empty result means that nothing was logged at this severity since the last
    // Clear.
    std::vector<std::string> MacroLines(Os::Log::Severity severity) const
    {
        std::vector<std::string> lines;
        for (testsupport::LogRecord const& r : m_log->Records())
            if (r.context == "Lumadex.Macro" && r.severity == severity)
                lines.push_back(r.text);
        return lines;
    }
    // The cast gives null when object 1 is of another type, so callers assert the result before
    // using it. The pointer holds no reference of its own and is good only while the show keeps
    // the object.
    MacroDirectory const* Directory1() const
    {
        Comm::ArrayRef const directories = m_show.Array(1);
        return dynamic_cast<MacroDirectory const*>(directories->GetObject(1, throw_off).GetObject());
    }

    // The context is made before its mask is set.
    Os::Log::Context const& m_context = MacroLogContext();
    // Members are built in the order declared, so the recorder and the mask are in place before
    // the server exists, and they outlast it on the way down.
    testsupport::ScopedLogRecorder m_log;
    testsupport::ScopedNoFloodControl const m_flood;
    testsupport::ScopedLogMask const m_debug{"Lumadex.Macro", 31};
    testsupport::ShowServer m_show{
        {MacroStep::GetSchema(), Macro::GetSchema(), Directory::GetSchema(), MakeShowSchema(macroZones)}};
};

TEST_F(MacroTest, ANewShowGetsItsMacroDirectoryBoundAndRefreshed)
{
    ASSERT_TRUE(m_show.Open());
    // The exact list also fixes the order: first the directory is missed, then the new one is seen
    // to lack its database context.
    EXPECT_EQ(MacroLines(Os::Log::Debug),
              (std::vector<std::string>{"Macro directory not found", "Macro directory database context not set"}));
    MacroDirectory const* directory = Directory1();
    ASSERT_TRUE(directory);
    EXPECT_EQ(directory->directory.GetTextName(), L"Macro");
    EXPECT_EQ(directory->directory.GetContentArray(), 42u);
    // This id names object 1 of array 1, the place Directory1 reads from.
    EXPECT_EQ(directory->directory.GetDirectoryId(), DirectoryId(1, 1));
    EXPECT_TRUE(directory->directory.GetPContentArray());

    // A second initialisation in this process finds it bound: nothing to say.
    m_log->Clear();
    EXPECT_TRUE(Macro::GetSchema()->Initialize(m_show.Server()));
    EXPECT_TRUE(MacroLines(Os::Log::Debug).empty());
}

// Reading a directory binds it to the database that reads it, so a show
// read from storage has nothing to repair.
TEST_F(MacroTest, AStoredDirectoryIsBoundWhenTheShowIsRead)
{
    ASSERT_TRUE(m_show.Open());
    // Left at its default, the reference lets the array choose the id and receives it. The first
    // free id differs: 1 for the macro, as the new show has a macro directory in array 1 but no
    // macro yet, and 0 for the step.
    Comm::object_reference at;
    auto* macro = new Macro(m_show.Server(), DirectoryItemInit{L"Intro", 3, 0, ShowItem::DefaultZone});
    ASSERT_TRUE(m_show.Array(42)->AddObject(at, Ref(macro), throw_off));
    EXPECT_EQ(at.id, 1u);
    Comm::object_reference stepAt;
    ASSERT_TRUE(m_show.Array(41)->AddObject(stepAt, Ref(new MacroStep), throw_off));
    EXPECT_EQ(stepAt.id, 0u);

    m_show.ServeAgain();
    // Cleared after the restart, so that only lines of the second Open count; the first Open logs
    // the repairs of a new show.
    m_log->Clear();
    ASSERT_TRUE(m_show.Open());
    EXPECT_TRUE(MacroLines(Os::Log::Debug).empty());
    MacroDirectory const* directory = Directory1();
    ASSERT_TRUE(directory);
    EXPECT_TRUE(directory->directory.GetPContentArray());
    // The refresh filed the numbered macro.
    ASSERT_EQ(directory->directory.m_list.size(), 1u);
    // The list holds object ids: this 1 is the id the array gave the macro, not its number 3.
    EXPECT_EQ(directory->directory.m_list.front().GetObjectId(), 1u);
}

// Covers three failures: no macro arrays, no directory array, and an object of another type where
// the directory belongs. The first two leave no Debug line, so they end before a missing directory
// is reported.
TEST_F(MacroTest, InitializeFailsWithoutItsArraysOrWithAStrangerInPlace)
{
    testsupport::ShowServer noMacros{{Directory::GetSchema()}};
    ASSERT_TRUE(noMacros.Open());
    EXPECT_FALSE(Macro::GetSchema()->Initialize(noMacros.Server()));
    // The server's open runs the initialisation, which fails it.
    testsupport::ShowServer noDirectories{{Macro::GetSchema()}};
    EXPECT_FALSE(noDirectories.Open());
    EXPECT_TRUE(MacroLines(Os::Log::Debug).empty());

    ASSERT_TRUE(m_show.Open());
    ASSERT_TRUE(m_show.Array(1)->RemoveObject(1, throw_off));
    Comm::object_reference at;
    // A preset id asks for that exact place, which the removal above has just emptied.
    at.id = 1;
    ASSERT_TRUE(m_show.Array(1)->AddObject(at, Ref(new NotADirectory), throw_off));
    m_log->Clear();
    EXPECT_FALSE(Macro::GetSchema()->Initialize(m_show.Server()));
    EXPECT_EQ(MacroLines(Os::Log::Error), (std::vector<std::string>{"Macro directory object is not a directory"}));
}

TEST(MacroItemTest, AMacroFilesItsStepsInItsOwnDirectory)
{
    // Built without a server, a macro knows the numbers of its arrays but has no content array
    // bound.
    Macro const plain;
    EXPECT_EQ(plain.GetArrayId(), 42u);
    EXPECT_EQ(plain.GetDirectoryId(), DirectoryId(1, 1));
    EXPECT_FALSE(plain.macroSteps.GetPContentArray());
    EXPECT_EQ(plain.macroSteps.GetContentArray(), 41u);
    // The step directory is a member of the macro and not an object in array 1, so its id has all
    // bits set.
    EXPECT_EQ(plain.macroSteps.GetDirectoryId().Value(), 0xFFFFFFFFu);
    EXPECT_EQ(plain.macroSteps.GetTextName(), L"Steps");
    // The pointer leads into the macro itself and lives no longer than it does.
    EXPECT_EQ(plain.GetItemDirectory(), &plain.macroSteps);

    testsupport::ShowServer show{
        {MacroStep::GetSchema(), Macro::GetSchema(), Directory::GetSchema(), MakeShowSchema(macroZones)}};
    ASSERT_TRUE(show.Open());
    // Given the server, the constructor binds array 41 at once; no later call is needed.
    Macro const bound(show.Server());
    EXPECT_TRUE(bound.macroSteps.GetPContentArray());
    Macro numbered(show.Server(), DirectoryItemInit{L"Walk-in", 12, 5, ShowItem::NoZone});
    EXPECT_TRUE(numbered.macroSteps.GetPContentArray());
    EXPECT_EQ(numbered.name, L"Walk-in");
    EXPECT_EQ(numbered.number.whole, 12u);
    EXPECT_EQ(numbered.GetDirectoryId(), DirectoryId(1, 1));

    // A copy keeps the list of step ids; the steps are objects of their own.
    numbered.macroSteps.m_list.push_back(ShowItemId(41, 3));
    // No step was added to this show, so id 3 of array 41 has no object behind it; copying needs
    // just the ids. The registration's copy comes back untyped and belongs to the caller, hence
    // the cast and the unique_ptr.
    xtti::type_reg const& reg = xtti::TypeReg(Macro::TypeCode);
    std::unique_ptr<Macro> const copy(static_cast<Macro*>(reg.cpyctor(&numbered, reg)));
    EXPECT_EQ(copy->macroSteps.m_list, numbered.macroSteps.m_list);
    EXPECT_EQ(copy->name, L"Walk-in");
}

} // namespace
