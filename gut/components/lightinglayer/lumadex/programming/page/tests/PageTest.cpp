/*
 * Tests pages first as plain values, then as the contents of a served show. The value tests build
 * pages with Entry, Macro and TwoEntries and check defaults, equality, copying, macro order and
 * both archive forms. The PageSchemaTest cases mostly open a server with its own initialisation
 * switched off and call the schema's Initialize by hand, so that they can prepare the arrays first
 * and then read the result, the stored objects and the recorded log lines. Several expected values
 * are those set in the helpers, so a change there reaches many tests.
 */
#include "lightinglayer/lumadex/programming/page/lumadex_page.h"

#include "lightinglayer/lumadex/basics/lumadex_directory.h"
#include "lightinglayer/lumadex/library/lumadex_library.h"
#include "lightinglayer/lumadex/misc/lumadex_language.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "lightinglayer/lumadex/programming/masterdesc/lumadex_master_descriptor.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/lumadex/ShowItems.h"
#include "testsupport/lumadex/ShowServer.h"
#include "testsupport/system/ArchiveRoundTrip.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Lumadex;

// The pages' zone sets name zones, which the store maps.
constexpr unsigned int zoneArray = 10;

// Returns a new entry that the caller must hand to an owner, either a page's entry list or a
// unique_ptr. The priority is set directly instead of through Init, so a test can give a type any
// priority it likes.
PageEntry* Entry(PlayBackType type, std::uint32_t item, int priority, SurfaceType surface, unsigned int number,
                 unsigned int master, unsigned int descriptor = 2, unsigned int mapping = 0)
{
    auto* entry = new PageEntry;
    entry->playbackDescriptor.type = type;
    entry->playbackDescriptor.item = ShowItemId::FromValue(item);
    entry->playbackDescriptor.priority.data = priority;
    entry->surfaceType = surface;
    entry->surfaceNumber = number;
    entry->masterIndex = master;
    entry->masterDescriptorId = descriptor;
    entry->currentMappingId = mapping;
    return entry;
}

// The time serves the tests as a tag: TriggerMacro's order does not look at it, so two macros that
// are equal to the sort can still be told apart by their times.
TriggerMacro Macro(TriggerMacroType type, int target = -1, std::uint32_t time = 0xFFFFFFFF)
{
    TriggerMacro macro(type);
    // A negative target adds no item, which is what the release-all macros use; 0 would be added
    // as target number 0.
    if (target >= 0)
        macro.AddTargetItem(*new MacroTargetItem(decimal(static_cast<std::uint16_t>(target), 0)));
    macro.time = time;
    return macro;
}

// A page named "Show" with a list on the console's master 1 and a scene
// on wing 2's master 5.
Page TwoEntries()
{
    // Later tests read these values back: page number 3, master 1 on the first entry, and the wing
    // and template 3 on the last.
    Page page(DirectoryItemInit{.name = L"Show", .whole = 3, .zone = Page::DefaultZone});
    page.pageEntries.push_back(Entry(PlayBackType_List, 0x00020001, 100, SurfaceType_Console, 0, 1));
    page.pageEntries.push_back(Entry(PlayBackType_Scene, 0x00050004, 100, SurfaceType_Wing, 2, 5, 3));
    return page;
}

// The codes and ids are written as plain numbers and not through the constants of Page, so that
// changing a constant fails here. Stored shows depend on them.
TEST(PageTest, ANewPageIsAnEmptyPageOfZoneNineInThePageDirectory)
{
    Page const page;
    EXPECT_EQ(page.GetTypeCode_private(), 471u);
    EXPECT_EQ(page.GetArrayId(), 8u);
    EXPECT_EQ(page.GetDefaultZoneId(), 9u);
    EXPECT_EQ(page.GetDirectoryId(), DirectoryId(1, 10));
    // Count and test together prove that zone 9 is the only one set.
    EXPECT_EQ(page.zoneset.count(), 1u);
    EXPECT_TRUE(page.zoneset.test(9));
    EXPECT_TRUE(page.pageEntries.empty());
    EXPECT_TRUE(page.pageActivityMacros.empty());
    EXPECT_FALSE(page.restoreActivity);

    PageEntry const entry;
    EXPECT_EQ(entry.surfaceNumber, 0xFFFFu);
    EXPECT_EQ(entry.masterIndex, 0xFFFFu);
    // The template's unset value is all 32 bits, unlike the 0xFFFF of the surface number and
    // master index.
    EXPECT_EQ(static_cast<unsigned int>(entry.masterDescriptorId), 0xFFFFFFFFu);
    EXPECT_EQ(entry.currentMappingId, 0u);

    PageDirectory const directory;
    EXPECT_EQ(directory.GetTypeCode_private(), 472u);
    EXPECT_EQ(directory.directory.GetContentArray(), 8u);
    EXPECT_EQ(directory.directory.GetDirectoryId(), DirectoryId(1, 10));
    EXPECT_EQ(directory.directory.GetTextName(), LanguageString(952));
}

TEST(PageTest, EntriesOnOneMasterSlotMatchWhateverTheyPlay)
{
    // The two entries share only wing 2 and master 5; type, item, priority, template and mapping
    // all differ.
    std::unique_ptr<PageEntry> const a(Entry(PlayBackType_List, 1, 100, SurfaceType_Wing, 2, 5, 2, 0));
    std::unique_ptr<PageEntry> const b(Entry(PlayBackType_Group, 9, -1, SurfaceType_Wing, 2, 5, 1, 3));
    EXPECT_TRUE(a->MatchMaster(*b));
    // The plus turns each lambda into a plain function pointer. Without it the three would have
    // different types and could not form one initialiser list.
    for (auto change : {+[](PageEntry& e) { e.surfaceType = SurfaceType_Screen; },
                        +[](PageEntry& e) { e.surfaceNumber = 3; }, +[](PageEntry& e) { e.masterIndex = 4; }}) {
        // A fresh copy for each change, so that exactly one of the three compared fields differs
        // at a time.
        PageEntry other = *b;
        change(other);
        EXPECT_FALSE(a->MatchMaster(other));
    }
}

TEST(PageTest, PagesAreEqualByNameFlagAndEntriesInOrder)
{
    struct Case {
        char const* what;
        void (*change)(Page&);
        bool equal;
    } const cases[] = {
        {"a copy", [](Page&) {}, true},
        {"other priorities and flags of non-editors",
         [](Page& p) {
             // Both entries are changed, a list and a scene, and Match looks at neither priority
             // nor flags for these types.
             for (PageEntry& e : p.pageEntries) {
                 e.playbackDescriptor.priority.data = 7;
                 e.playbackDescriptor.flags = 0x10;
             }
         },
         true},
        {"macros, comment, number, colour and zones",
         [](Page& p) {
             // Everything a page holds that its equality passes over, changed in one go.
             p.SetActivityMacros({Macro(TriggerMacroType_ReleaseAll)});
             p.comment = L"note";
             p.number = decimal(8, 0);
             p.zoneset = ZoneSet();
         },
         true},
        {"the entries in another order",
         [](Page& p) { p.pageEntries.push_back(p.pageEntries.unlink(&p.pageEntries.front())); }, false},
        {"another name", [](Page& p) { p.name = L"Shows"; }, false},
        {"another restore flag", [](Page& p) { p.restoreActivity = true; }, false},
        {"one entry fewer", [](Page& p) { p.pageEntries.erase(p.pageEntries.begin()); }, false},
        {"another mapping", [](Page& p) { p.pageEntries.back().currentMappingId = 1; }, false},
        {"another template", [](Page& p) { p.pageEntries.back().masterDescriptorId = 7; }, false},
        {"another master", [](Page& p) { p.pageEntries.back().masterIndex = 6; }, false},
        {"another item", [](Page& p) { p.pageEntries.front().playbackDescriptor.item = ShowItemId(2, 9); }, false},
        {"an editor's other priority",
         [](Page& p) {
             p.pageEntries.front().playbackDescriptor.type = PlayBackType_Editor;
             p.pageEntries.front().playbackDescriptor.priority.data = 200;
         },
         false},
    };
    Page const page = TwoEntries();
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts again from an untouched copy, so the changes do not add up.
        Page other = page;
        c.change(other);
        EXPECT_EQ(page == other, c.equal);
        // Asked both ways round, since the comparison must give the same answer whichever page is
        // on the left.
        EXPECT_EQ(other == page, c.equal);
    }
    // The page number does not count, so a page without a number equals one with number 2. A name
    // that is only the beginning of the other, "A" and "AB", is a different name.
    EXPECT_TRUE(Page(DirectoryItemInit{.name = L"A"}) == Page(DirectoryItemInit{.name = L"A", .whole = 2}));
    EXPECT_FALSE(Page(DirectoryItemInit{.name = L"A"}) == Page(DirectoryItemInit{.name = L"AB"}));
}

TEST(PageTest, ACopyOwnsCopiesOfTheEntriesAndMacros)
{
    Page page = TwoEntries();
    page.SetActivityMacros({Macro(TriggerMacroType_GoCuelist, 4)});
    Page const copy = page;
    // The original is changed after copying, at two depths: an entry, and a target item inside a
    // macro. If the copy shared either object, the new values 9 and 5 would show up in it.
    page.pageEntries.front().masterIndex = 9;
    page.pageActivityMacros.front().targetItems.front().number = decimal(5, 0);
    EXPECT_EQ(copy.pageEntries.front().masterIndex, 1u);
    EXPECT_EQ(copy.pageActivityMacros.front().targetItems.front().number.whole, 4);
    EXPECT_NE(&copy.pageEntries.front(), &page.pageEntries.front());

    Page assigned;
    assigned = copy;
    EXPECT_TRUE(assigned == copy);
    // Equality says nothing about macros and number, so both are checked on their own.
    EXPECT_EQ(assigned.pageActivityMacros.size(), 1u);
    EXPECT_EQ(assigned.number.whole, 3);
}

// The stored macros in order, reduced to what identifies them in the tables: the type and the time
// that tags them.
std::vector<std::pair<TriggerMacroType, std::uint32_t>> TypesAndTimes(Page const& page)
{
    std::vector<std::pair<TriggerMacroType, std::uint32_t>> seen;
    for (TriggerMacro const& macro : page.pageActivityMacros)
        seen.emplace_back(macro.type, macro.time);
    return seen;
}

TEST(PageTest, SetActivityMacrosSortsCopiesAndPutsEqualNeighboursInReverse)
{
    using Seen = std::vector<std::pair<TriggerMacroType, std::uint32_t>>;
    // In the descending case the first pass moves release all to the end, leaving release cuelist,
    // go cuelist, release all; the second exchanges the first two. In the last case target 3 goes
    // before target 9, yet the scene with target 1 stays last, because the type is compared before
    // the target.
    struct Case {
        char const* what;
        std::list<TriggerMacro> given;
        Seen stored;
    } const cases[] = {
        {"none", {}, {}},
        {"descending",
         {Macro(TriggerMacroType_ReleaseAll, -1, 1), Macro(TriggerMacroType_ReleaseCuelist, 2, 2),
          Macro(TriggerMacroType_GoCuelist, 2, 3)},
         {{TriggerMacroType_GoCuelist, 3}, {TriggerMacroType_ReleaseCuelist, 2}, {TriggerMacroType_ReleaseAll, 1}}},
        {"two equal go cuelists",
         {Macro(TriggerMacroType_GoCuelist, 4, 1), Macro(TriggerMacroType_GoCuelist, 4, 2)},
         {{TriggerMacroType_GoCuelist, 2}, {TriggerMacroType_GoCuelist, 1}}},
        {"two release alls",
         {Macro(TriggerMacroType_ReleaseAll, -1, 1), Macro(TriggerMacroType_ReleaseAll, -1, 2)},
         {{TriggerMacroType_ReleaseAll, 2}, {TriggerMacroType_ReleaseAll, 1}}},
        {"by target within a type",
         {Macro(TriggerMacroType_GoCuelist, 9, 1), Macro(TriggerMacroType_GoCuelist, 3, 2),
          Macro(TriggerMacroType_GoScene, 1, 3)},
         {{TriggerMacroType_GoCuelist, 2}, {TriggerMacroType_GoCuelist, 1}, {TriggerMacroType_GoScene, 3}}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Page page;
        // A macro is stored beforehand so that each case also shows that setting replaces what was
        // there; the empty case must leave an empty list.
        page.SetActivityMacros({Macro(TriggerMacroType_HaltScene, 1)});
        page.SetActivityMacros(c.given);
        EXPECT_EQ(TypesAndTimes(page), c.stored);
    }

    Page page;
    page.SetActivityMacros({Macro(TriggerMacroType_GoScene, 1, 5), Macro(TriggerMacroType_GoCuelist, 2, 6)});
    // Three macros go in and two are expected back, so appending to the list or writing over its
    // first elements would both fail.
    std::list<TriggerMacro> got = {Macro(TriggerMacroType_ReleaseAll), Macro(TriggerMacroType_ReleaseAll),
                                   Macro(TriggerMacroType_ReleaseAll)};
    page.GetActivityMacros(got);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got.front().type, TriggerMacroType_GoCuelist);
    EXPECT_EQ(got.back().type, TriggerMacroType_GoScene);
    // The scene was given first and is stored second; its time 5 shows that the whole macro moved
    // and not just its type.
    EXPECT_EQ(got.back().time, 5u);
}

// The stored forms carry the entries and the macros: binary and text
// archives read back equal, and the text is well-formed XML.
TEST(PageTest, APageWithEntriesAndMacrosSurvivesBothArchives)
{
    testsupport::TempDir const dir;
    Page page = TwoEntries();
    page.restoreActivity = true;
    page.SetActivityMacros({Macro(TriggerMacroType_GoCuelist, 4, 2000), Macro(TriggerMacroType_ReleaseAll)});
    // The binary form runs first and the text form second, with the same checks on both.
    for (bool text : {false, true}) {
        SCOPED_TRACE(text);
        std::unique_ptr<Page> const back = testsupport::ArchiveRoundTrip(dir, page, text);
        ASSERT_TRUE(back);
        EXPECT_TRUE(*back == page);
        EXPECT_TRUE(back->restoreActivity);
        // Page equality passes over the macros, so a reader that lost them would still get past
        // the comparison above.
        EXPECT_EQ(TypesAndTimes(*back), TypesAndTimes(page));
        EXPECT_EQ(back->pageEntries.back().surfaceType, SurfaceType_Wing);
        EXPECT_EQ(static_cast<unsigned int>(back->pageEntries.back().masterDescriptorId), 3u);
        EXPECT_EQ(back->number.whole, 3);
        // Compares through the type registration as well, which is a different way from calling
        // the operator; 0 means equal.
        xtti::type_reg const& reg = xtti::TypeReg(Page::TypeCode);
        EXPECT_EQ(reg.compare(&page, back.get(), reg), 0);
    }
    // Looks at the text file the second pass wrote, so it has to come after the loop and while the
    // temporary directory still exists.
    EXPECT_TRUE(testsupport::XmlLintAccepts(dir / "round_trip.xml"));
}

// A served show with the library objects, the directories and the pages,
// the "Page" lines recorded.
class PageSchemaTest : public ::testing::Test {
protected:
    // Lines of other contexts, such as those of the library and the directories, are left out, so
    // the tests can compare the complete list of what the page unit logged.
    std::vector<std::pair<Os::Log::Severity, std::string>> PageLines() const
    {
        std::vector<std::pair<Os::Log::Severity, std::string>> lines;
        for (testsupport::LogRecord const& r : m_log->Records())
            if (r.context == "Lumadex.Page")
                lines.emplace_back(r.severity, r.text);
        return lines;
    }
    // Null when the array has no page under the id, which the tests use to check for absence.
    Page const* PageAt(unsigned int id) const { return m_show.As<Page>(Page::ArrayId, id); }

    // Members are built from the top down and destroyed in reverse. The page context therefore
    // exists before the recorder, and the recorder is in place before the server is made and
    // outlives it.
    Os::Log::Context const& m_context = PageLogContext();
    testsupport::ScopedLogRecorder m_log;
    testsupport::ScopedNoFloodControl const m_flood;
    testsupport::ShowServer m_show{{Library::GetSchema(), Directory::GetSchema(), Page::GetSchema(),
                                    MasterDescriptor::GetSchema(), MakeShowSchema(zoneArray)}};
};

TEST_F(PageSchemaTest, ANewShowGetsItsDirectoryDefaultPageFirstPageAndHeadInThatOrder)
{
    // With this off, opening the server does not run the schemas' Initialize. The test can then
    // connect its listeners first and see each object being added.
    m_show.Server().SetInitializeSchema(false);
    ASSERT_TRUE(m_show.Open());
    // Stores the library's default page, which the page schema copies further down.
    ASSERT_TRUE(Library::GetSchema()->Initialize(m_show.Server()));
    // The slots run directly on the thread that emits the signal, which need not be the test's, so
    // access to the list is locked.
    qor::checked_mutex mutex;
    std::vector<std::pair<unsigned int, unsigned int>> added;
    auto record = [&](unsigned int array) {
        return [&, array](Comm::ObjectMap const& changes) {
            qor::checked_lock lock(mutex);
            // Notes an object at its first appearance only. The directory is stored again after
            // the pages are added, and without the search it would be listed twice. Empty
            // references are passed over.
            for (auto const& [id, ref] : changes)
                if (ref && std::find(added.begin(), added.end(), std::pair{array, id}) == added.end())
                    added.emplace_back(array, id);
        };
    };
    // Declared after the mutex and the list, so it is destroyed before them, and its connections
    // end before the slots could reach dead variables.
    QObject receiver;
    QObject::connect(m_show.Array(1).get(), &Comm::Array::txObjectChange, &receiver, record(1), Qt::DirectConnection);
    QObject::connect(m_show.Array(8).get(), &Comm::Array::txObjectChange, &receiver, record(8), Qt::DirectConnection);
    ASSERT_TRUE(Page::GetSchema()->Initialize(m_show.Server()));
    {
        qor::checked_lock lock(mutex);
        // The array gave the first page id 2, and the head came last although its id is 0.
        EXPECT_EQ(added, (std::vector<std::pair<unsigned int, unsigned int>>{{1, 10}, {8, 1}, {8, 2}, {8, 0}}));
    }
    EXPECT_EQ(PageLines(), (std::vector<std::pair<Os::Log::Severity, std::string>>{
                               {Os::Log::Debug, "Page directory not found, adding"},
                               {Os::Log::Debug, "No default page found, adding"},
                               {Os::Log::Debug, "Page head not found, adding"}}));

    Page const* head = PageAt(0);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->name, LanguageString(90));
    EXPECT_EQ(head->number.whole, 0xFFFF);
    EXPECT_EQ(head->zoneset.count(), 1u);
    EXPECT_TRUE(head->zoneset.test(0));
    Page const* first = PageAt(2);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name, LanguageString(1264));
    EXPECT_EQ(first->number.whole, 1);
    EXPECT_EQ(first->number.fraction, 0);
    EXPECT_TRUE(first->zoneset.test(9));
    EXPECT_TRUE(first->pageEntries.empty());
    // The library's default page, as it holds it.
    Page const* defaultPage = PageAt(1);
    ASSERT_TRUE(defaultPage);
    EXPECT_EQ(defaultPage->name, LanguageString(1274));
    ASSERT_EQ(defaultPage->pageEntries.size(), 2u);
    // The order of the entries is part of the page: surface 1 comes first, as MakeDefaultPage adds
    // it.
    EXPECT_EQ(defaultPage->pageEntries.front().surfaceNumber, 1u);
    EXPECT_EQ(static_cast<unsigned int>(defaultPage->pageEntries.front().masterDescriptorId), 1u);
    EXPECT_EQ(defaultPage->pageEntries.back().surfaceNumber, 0u);
    EXPECT_EQ(static_cast<unsigned int>(defaultPage->pageEntries.back().masterDescriptorId), 4u);
    EXPECT_EQ(defaultPage->pageEntries.back().playbackDescriptor.type, PlayBackType_Group);
    EXPECT_EQ(defaultPage->pageEntries.back().playbackDescriptor.priority.data, -1);

    auto const* directory = m_show.As<PageDirectory>(1, 10);
    ASSERT_TRUE(directory);
    EXPECT_TRUE(directory->directory.GetPContentArray());
    // The refresh filed the numbered page only.
    ASSERT_EQ(directory->directory.m_list.size(), 1u);
    EXPECT_EQ(directory->directory.m_list.front().GetObjectId(), 2u);

    // A second start finds everything and adds nothing; it only files the
    // pages in their directory again.
    m_log->Clear();
    {
        // The lock ends with this block. If it were held during Initialize, a slot called from
        // there would wait for the same mutex.
        qor::checked_lock lock(mutex);
        added.clear();
    }
    EXPECT_TRUE(Page::GetSchema()->Initialize(m_show.Server()));
    EXPECT_TRUE(PageLines().empty());
    // The default page, the first page and the head, with no second first page.
    EXPECT_EQ(m_show.Array(8)->GetSize(), 3u);
    qor::checked_lock lock(mutex);
    // Only the page array is counted, because filing the pages may store the directory in array 1
    // again.
    EXPECT_EQ(std::count_if(added.begin(), added.end(), [](auto const& a) { return a.first == Page::ArrayId; }), 0);
}

TEST_F(PageSchemaTest, WithoutTheLibrarysPageTheShowStartsWithoutADefaultPage)
{
    // The library's array exists here, but its schema was not run, so it holds no default page.
    // That is a warning and not a failed start.
    m_show.Server().SetInitializeSchema(false);
    ASSERT_TRUE(m_show.Open());
    EXPECT_TRUE(Page::GetSchema()->Initialize(m_show.Server()));
    EXPECT_EQ(PageLines(), (std::vector<std::pair<Os::Log::Severity, std::string>>{
                               {Os::Log::Debug, "Page directory not found, adding"},
                               {Os::Log::Debug, "No default page found, adding"},
                               {Os::Log::Warning, "Default page not found in library"},
                               {Os::Log::Debug, "Page head not found, adding"}}));
    // Id 1 stays free: the first page gets 2 here just as it does when there is a default page.
    EXPECT_FALSE(PageAt(1));
    ASSERT_TRUE(PageAt(0));
    EXPECT_TRUE(PageAt(2));
}

TEST_F(PageSchemaTest, WithoutTheLibraryArrayTheStartFailsAfterTheDirectory)
{
    // A server of its own, because the fixture's always has the library array.
    testsupport::ShowServer noLibrary{
        {Directory::GetSchema(), Page::GetSchema(), MasterDescriptor::GetSchema(), MakeShowSchema(zoneArray)}};
    // The server's open runs the initialisation, which fails it.
    EXPECT_FALSE(noLibrary.Open());
    // Serves again with the initialisation off, so that the open succeeds and Initialize can be
    // called and its log read.
    noLibrary.ServeAgain();
    noLibrary.Server().SetInitializeSchema(false);
    ASSERT_TRUE(noLibrary.Open());
    m_log->Clear();
    EXPECT_FALSE(Page::GetSchema()->Initialize(noLibrary.Server()));
    EXPECT_EQ(PageLines().back(),
              (std::pair<Os::Log::Severity, std::string>{Os::Log::Error, "Library array not found"}));
    // The directory is set up before the library is asked for, and the first page and head come
    // after it, so the early return leaves only the directory.
    EXPECT_TRUE(noLibrary.As<PageDirectory>(1, 10));
    EXPECT_FALSE(noLibrary.At(8, 0));
    EXPECT_FALSE(noLibrary.At(8, 2));

    // The page array is the first thing looked up, so without it this one line is all that is
    // logged.
    testsupport::ShowServer noPages{{Directory::GetSchema()}};
    noPages.Server().SetInitializeSchema(false);
    ASSERT_TRUE(noPages.Open());
    m_log->Clear();
    EXPECT_FALSE(Page::GetSchema()->Initialize(noPages.Server()));
    EXPECT_EQ(PageLines(),
              (std::vector<std::pair<Os::Log::Severity, std::string>>{{Os::Log::Error, "Page array not found"}}));
}

// A stranger under object 10 is not the page directory: the start adds the
// pages but fails, and says why.
TEST_F(PageSchemaTest, AStrangerInThePageDirectorysPlaceFailsTheStart)
{
    m_show.Server().SetInitializeSchema(false);
    ASSERT_TRUE(m_show.Open());
    // Takes id 10 before the start, so the directory set-up finds the place occupied by an object
    // that is not a directory.
    ASSERT_TRUE(m_show.Add(1, 10, new testsupport::TestItem(2, DirectoryId(1, 0), decimal(1, 0))));
    EXPECT_FALSE(Page::GetSchema()->Initialize(m_show.Server()));
    auto const lines = PageLines();
    ASSERT_FALSE(lines.empty());
    // Only the last line is fixed: the type check comes after the pages have been added, and those
    // steps log lines of their own.
    EXPECT_EQ(lines.back(),
              (std::pair<Os::Log::Severity, std::string>{Os::Log::Error, "Page directory object is not a directory"}));
    EXPECT_TRUE(PageAt(0));
    // The stranger is still there, neither replaced nor removed by the failed start.
    EXPECT_TRUE(m_show.As<testsupport::TestItem>(1, 10));
}

} // namespace
