/*
 * Runs a Lumadex directory, an ordered list of item ids whose numbers live in the items, against a
 * small test show. A typical test stores items, opens the show and fills the list by hand, so that
 * list and items can disagree on purpose. A link changes the list at once, while the item's new
 * number stays in the edit session until commit. A refresh goes the other way and builds the list
 * from the stored items.
 */
#include "lightinglayer/lumadex/basics/lumadex_directory.h"

#include "lightinglayer/lumadex/basics/lumadex_public_directory.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/object/comm_exception.h"
#include "system/qorlib/exception.h"
#include "system/xtti/archive.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/lumadex/ShowItems.h"
#include "testsupport/system/ArchiveRoundTrip.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace Lumadex;
using testsupport::TestDirectory;
using testsupport::TestItem;

constexpr unsigned int Items = 2;

// The fraction counts ten-thousandths: N(4, 5000) is 4.5 and N(7, 5) is 7.0005. The cast to 16
// bits still holds 32768, which a test needs as a number just too high to link.
decimal N(unsigned int whole, unsigned int fraction = 0)
{
    return decimal(static_cast<std::uint16_t>(whole), static_cast<std::uint16_t>(fraction));
}

// Numbers as text, "4.5".
std::string DirectoryText(decimal d)
{
    // Adding 10000 and cutting off the leading 1 pads the fraction to four digits: 5 becomes
    // 10005, then 0005. A zero fraction prints no point.
    return std::to_string(d.whole) + (d.fraction ? "." + std::to_string(d.fraction + 10000).substr(1) : "");
}

// A show with the list directory (object 0 of array 1) over the items of
// array 2, which the test stores by id and number; the directory under test
// is a copy bound to the show.
class DirectoryTest : public ::testing::Test {
protected:
    void Open(std::initializer_list<std::pair<unsigned int, decimal>> items)
    {
        // Holder and items go in before the show opens, and the directory is bound last. Nothing
        // is filed here: the list of m_directory stays empty until File or a link adds to it.
        m_show.Store(1, 0, new TestDirectory(Items, 0, L"List"));
        for (auto const& [id, number] : items)
            m_show.Store(Items, id, new TestItem(Items, DirectoryId(1, 0), number));
        m_show.Open();
        m_directory.SetDatabaseContext(m_show.Database());
    }
    // The directory filing the items in this order.
    void File(std::initializer_list<unsigned int> ids)
    {
        // Entries are appended without a look at the items, so a test can list an id twice, out of
        // number order or without a stored item.
        for (unsigned int id : ids)
            m_directory.m_list.push_back(ShowItemId(Items, id));
    }
    std::vector<unsigned int> Listed(Directory const& directory) const
    {
        std::vector<unsigned int> ids;
        for (ShowItemId const& entry : directory.m_list) {
            EXPECT_EQ(entry.GetArrayId(), Items);
            ids.push_back(entry.GetObjectId());
        }
        return ids;
    }
    std::vector<unsigned int> Listed() const { return Listed(m_directory); }
    // The number the session gives the item.
    std::string NumberIn(Comm::EditSession& session, unsigned int id) const
    {
        // Asking the session rather than the array shows numbers that a link has changed but not
        // yet committed.
        Comm::ConstObjectRef<TestItem> const item(session.GetObject(Items, id, throw_on));
        return DirectoryText(item->number);
    }

    testsupport::CurrentShow m_show{{1, Items}};
    Directory m_directory{Items, DirectoryId(1, 0), L"List"};
};

TEST_F(DirectoryTest, LinkingFilesAfterTheItemsOfTheSameNumber)
{
    Open({{1, N(1)}, {2, N(3)}, {3, N(5)}, {4, N(9)}, {5, N(0)}});
    Comm::EditControl edit(m_show.Database());
    EXPECT_TRUE(m_directory.LinkObject(2, N(3), &edit));
    EXPECT_EQ(Listed(), std::vector<unsigned int>{2});
    EXPECT_EQ(NumberIn(edit, 2), "3");

    // Clearing the list leaves the items alone, so those filed next still carry 1, 3 and 5. Item 4
    // linked at 3 goes behind item 2, its equal, and ahead of item 3.
    m_directory.m_list.clear();
    File({1, 2, 3});
    EXPECT_TRUE(m_directory.LinkObject(4, N(3), &edit));
    EXPECT_EQ(Listed(), (std::vector<unsigned int>{1, 2, 4, 3}));
    EXPECT_EQ(NumberIn(edit, 4), "3");
    EXPECT_TRUE(m_directory.LinkObject(5, N(100), &edit));
    EXPECT_EQ(Listed(), (std::vector<unsigned int>{1, 2, 4, 3, 5}));

    // The stored items change only when the session commits.
    ASSERT_TRUE(edit.Commit(throw_on, Task::NullProgress));
    Comm::ConstObjectRef<TestItem> const stored(m_show.Array(Items)->GetObject(4, throw_on));
    EXPECT_EQ(DirectoryText(stored->number), "3");
}

// Linking an item that is listed already moves its entry.
TEST_F(DirectoryTest, RelinkingMovesTheEntry)
{
    Open({{1, N(1)}, {2, N(2)}, {3, N(3)}});
    // Item 2 is listed twice on purpose: the link at 7 must drop both entries and file one, or a
    // stale 2 would remain.
    File({1, 2, 3, 2});
    Comm::EditControl edit(m_show.Database());
    EXPECT_TRUE(m_directory.LinkObject(2, N(7), &edit));
    EXPECT_EQ(Listed(), (std::vector<unsigned int>{1, 3, 2}));
    EXPECT_TRUE(m_directory.LinkObject(2, N(1), &edit));
    EXPECT_EQ(Listed(), (std::vector<unsigned int>{1, 2, 3}));
    EXPECT_EQ(NumberIn(edit, 2), "1");

    // Unlinking takes out the entry only; the item keeps the number 1 from its last link.
    EXPECT_TRUE(m_directory.UnlinkObject(2, throw_on));
    EXPECT_EQ(Listed(), (std::vector<unsigned int>{1, 3}));
    EXPECT_EQ(NumberIn(edit, 2), "1");
}

TEST_F(DirectoryTest, LinksThatCannotBeMadeChangeNothing)
{
    Open({{1, N(1)}, {2, N(2)}});
    File({1});
    testsupport::ScopedLogRecorder log("DirectoryTest");
    testsupport::ScopedNoFloodControl const noFlood;
    Comm::EditControl edit(m_show.Database());
    EXPECT_FALSE(m_directory.LinkObject(Comm::invalid_object_id, N(2), &edit));
    // 32768 is one above the highest whole number filed, 32767. A try block stands in for
    // EXPECT_THROW so that the message can be compared as well.
    for (decimal const position : {N(32768), decimal::invalid}) {
        try {
            m_directory.LinkObject(2, position, &edit);
            ADD_FAILURE() << "linked at " << DirectoryText(position);
        } catch (qor::runtime const& e) {
            EXPECT_EQ(e.message(), L"Invalid Position");
        }
    }
    EXPECT_THROW(m_directory.LinkObject(9, N(2), &edit), Comm::not_ready);
    // Item 2 exists, but entry 8 has no item and so no number to compare with, and the link
    // throws. Taking off the last entry restores the list only if the failed link inserted
    // nothing, which the next check confirms.
    m_directory.m_list.push_back(ShowItemId(Items, 8));
    EXPECT_THROW(m_directory.LinkObject(2, N(2), &edit), Comm::not_ready);
    m_directory.m_list.pop_back();
    EXPECT_EQ(Listed(), std::vector<unsigned int>{1});
    EXPECT_EQ(NumberIn(edit, 2), "2");

    EXPECT_FALSE(m_directory.UnlinkObject(9, throw_on));
    std::vector<std::string> const texts = log->Texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Cannot link Comm::invalid_object_id"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Did not find object 9"), texts.end());
}

// Items 1, 2, 2 and 0, one of another holder numbered 3 and one in the attic.
TEST_F(DirectoryTest, ARefreshFilesEachNumberOnceAndSaysWhatItLeftOut)
{
    m_show.Store(1, 0, new TestDirectory(Items, 0, L"List"));
    m_show.Store(Items, 1, new TestItem(Items, DirectoryId(1, 0), N(1)));
    m_show.Store(Items, 2, new TestItem(Items, DirectoryId(1, 0), N(2)));
    m_show.Store(Items, 3, new TestItem(Items, DirectoryId(1, 0), N(2)));
    m_show.Store(Items, 4, new TestItem(Items, DirectoryId(1, 0), N(0)));
    m_show.Store(Items, 5, new TestItem(Items, DirectoryId(1, 6), N(3)));
    auto* attic = new TestItem(Items, DirectoryId(1, 0), N(4));
    attic->Attic();
    m_show.Store(Items, 6, attic);
    m_show.Store(Items, 7, new TestItem(Items, DirectoryId(1, 0), decimal::invalid));
    m_show.Open();
    testsupport::ScopedLogRecorder log("DirectoryRefresh");
    {
        // The scope ends the session before the holder is read. The test never commits and no
        // edits may be pending, so the refreshed list must already be in the stored holder.
        Comm::EditControl edit(m_show.Database());
        Directory::refresh(&edit, DirectoryId(1, 0));
        EXPECT_FALSE(edit.HasOutstandingEdits());
    }
    Comm::ConstObjectRef<PublicDirectory> const holder(m_show.Array(1)->GetObject(0, throw_on));
    EXPECT_EQ(Listed(holder->directory), (std::vector<unsigned int>{1, 3}));
    auto const summaries = [&] {
        std::vector<testsupport::LogRecord> found;
        for (testsupport::LogRecord const& r : log->Records())
            if (r.context == "Lumadex.Directory")
                found.push_back(r);
        return found;
    };
    std::vector<testsupport::LogRecord> const records = summaries();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].context, "Lumadex.Directory");
    EXPECT_EQ(records[0].severity, Os::Log::Information);
    // The counts add up to the seven stored items: 1 and 3 listed, 6 in the attic, 5 with another
    // holder, 4 and 7 with unusable numbers, and 2 dropped because item 3 has the same number.
    EXPECT_EQ(records[0].text, "load summary: (List) size=2 attic=1 orphan=1 badnum=2 dup=1");
    // Nothing that was left out changed.
    Comm::ConstObjectRef<TestItem> const orphan(m_show.Array(Items)->GetObject(5, throw_on));
    EXPECT_EQ(orphan->holder, DirectoryId(1, 6));
    EXPECT_EQ(DirectoryText(orphan->number), "3");

    // A holder without a directory is left alone.
    Comm::EditControl edit(m_show.Database());
    Directory::refresh(&edit, DirectoryId(Items, 1));
    Directory::refresh(&edit, DirectoryId(9, 9));
    EXPECT_EQ(summaries().size(), 1u);
}

TEST_F(DirectoryTest, LookupsTakeTheFirstEntryAndPassOverMissingItems)
{
    // Items 9 and 4 are listed but not stored. Entry 9 stands ahead of item 5, so finding 4.5000
    // shows that a search carries on past a missing item.
    Open({{1, N(1)}, {2, N(2)}, {3, N(2)}, {5, N(4, 5000)}});
    File({1, 2, 3, 9, 5, 4});
    EXPECT_EQ(m_directory.Number2ShowItemId(N(2)), ShowItemId(Items, 2));
    EXPECT_EQ(m_directory.Number2ShowItemId(N(4, 5000)), ShowItemId(Items, 5));
    EXPECT_EQ(m_directory.Number2ShowItemId(N(3)).Value(), 0xFFFFFFFFu);
    EXPECT_EQ(DirectoryText(m_directory.Id2Number(3)), "2");
    EXPECT_EQ(DirectoryText(m_directory.Id2Number(5)), "4.5000");
    EXPECT_EQ(NumberKey(m_directory.Id2Number(4)), NumberKey(decimal::invalid));
    EXPECT_EQ(NumberKey(m_directory.Id2Number(7)), NumberKey(decimal::invalid));
    // The vector's size says how many numbers are wanted, so an empty one asks for none and stays
    // empty.
    qor::vector<decimal> none;
    m_directory.GenerateNumbers(N(2), none, false);
    EXPECT_EQ(none.size(), 0u);
    Directory const unbound(Items, DirectoryId(1, 0), L"List");
    EXPECT_EQ(unbound.Number2ShowItemId(N(1)).Value(), 0xFFFFFFFFu);
}

TEST_F(DirectoryTest, AnIteratorWalksBothWaysAndStopsAtMissingItems)
{
    Open({{1, N(1)}, {2, N(2)}, {3, N(3)}});
    File({1, 2, 9, 3});
    DirectoryIterator<DirectoryItem> it = m_directory.begin<DirectoryItem>();
    EXPECT_FALSE(it.Positioned());
    std::vector<std::string> walk;
    // The step returns whether the item loaded, Positioned whether the iterator is on an entry.
    // Looping on the return value would end the walk at the missing item 9; this way it becomes a
    // dash and the walk reaches 3.
    for (bool loaded = it.next(); it.Positioned(); loaded = it.next())
        walk.push_back(loaded ? DirectoryText(it->number) : "-");
    EXPECT_EQ(walk, (std::vector<std::string>{"1", "2", "-", "3"}));
    walk.clear();
    for (bool loaded = it.back(); it.Positioned(); loaded = it.back())
        walk.push_back(loaded ? DirectoryText(it->number) : "-");
    EXPECT_EQ(walk, (std::vector<std::string>{"3", "-", "2", "1"}));

    // The argument 2 puts the iterator on item 2. The copy then steps onto the missing 9 without
    // moving the original, which still goes back to 1.
    DirectoryIterator<DirectoryItem> at(m_directory.GetPContentArray(), m_directory.m_list, 2);
    ASSERT_TRUE(at);
    EXPECT_EQ(DirectoryText(at->number), "2");
    DirectoryIterator<DirectoryItem> copy(at);
    EXPECT_TRUE(copy.next() == false && copy.Positioned());
    EXPECT_TRUE(at.back());
    EXPECT_EQ(DirectoryText(at->number), "1");
    EXPECT_FALSE(DirectoryIterator<DirectoryItem>(m_directory.GetPContentArray(), m_directory.m_list, 7).Positioned());
}

TEST_F(DirectoryTest, FindAnyEntryStopsOnTheFirstEntryOfAtLeastTheNumber)
{
    Open({{1, N(1)}, {2, N(3)}, {3, N(3)}, {4, N(3)}, {5, N(6)}});
    File({1, 2, 3, 4, 5});
    struct Case {
        decimal number;
        unsigned int startAfter;
        bool exact;
        unsigned int at;
    } const cases[] = {
        {N(3), 0, true, 2}, {N(3), 5, true, 2},     {N(3), 4, true, 2},  {N(2), 0, false, 2},
        {N(6), 1, true, 5}, {N(0, 5), 5, false, 1}, {N(7), 0, false, 0}, {N(7), 2, false, 0},
    };
    // The starting place must not matter. From item 4 a search for 3 goes back over its equals to
    // item 2. A search for 2 finds no match and also ends on item 2, the first number not below
    // it; 7 exceeds the last number and leaves no entry.
    for (Case const& c : cases) {
        DirectoryIterator<DirectoryItem> it = m_directory.begin<DirectoryItem>();
        for (unsigned int i = 0; i < c.startAfter; ++i)
            it.next();
        EXPECT_EQ(m_directory.FindAnyEntry(c.number, it), c.exact)
            << DirectoryText(c.number) << " from " << c.startAfter;
        EXPECT_EQ(it.Positioned() ? it.GetId() : 0u, c.at) << DirectoryText(c.number) << " from " << c.startAfter;
    }
}

struct NumbersCase {
    char const* what;
    std::vector<decimal> filed;
    // A start that is taken puts the new numbers below it; decimal::invalid asks for numbers after
    // the last entry.
    decimal start;
    std::vector<decimal> numbers;
    bool spread;
    // Empty means that the call has to throw.
    std::vector<std::string> proposed;
};

void PrintTo(NumbersCase const& c, std::ostream* os)
{
    *os << c.what;
}

class GenerateNumbersTest : public DirectoryTest, public ::testing::WithParamInterface<NumbersCase> {};

TEST_P(GenerateNumbersTest, ProposesNumbersTheDirectoryFiles)
{
    NumbersCase const& c = GetParam();
    // The case's items must be stored before Open, which opens the show and still adds the holder.
    for (unsigned int i = 0; i < c.filed.size(); ++i)
        m_show.Store(Items, i + 1, new TestItem(Items, DirectoryId(1, 0), c.filed[i]));
    Open({});
    for (unsigned int i = 0; i < c.filed.size(); ++i)
        File({i + 1});
    qor::vector<decimal> numbers;
    for (decimal d : c.numbers)
        numbers.push_back(d);
    if (c.proposed.empty()) {
        try {
            m_directory.GenerateNumbers(c.start, numbers, c.spread);
            ADD_FAILURE() << "numbers proposed";
        } catch (qor::runtime const& e) {
            EXPECT_EQ(e.message(), L"Invalid computation in directory size.");
        }
        // A refused request must leave the caller's numbers as they were.
        for (unsigned int i = 0; i < numbers.size(); ++i)
            EXPECT_EQ(DirectoryText(numbers[i]), DirectoryText(c.numbers[i]));
        return;
    }
    m_directory.GenerateNumbers(c.start, numbers, c.spread);
    std::vector<std::string> got;
    for (unsigned int i = 0; i < numbers.size(); ++i)
        got.push_back(DirectoryText(numbers[i]));
    EXPECT_EQ(got, c.proposed);
}

// With 4 and 7.0005 filed and no start, numbering goes on at 8, and the spacing of 1 and 2 gives 8
// and 9. Start 5 is taken, so three numbers go between 4 and 5: an even split would be 0.25, the
// expected step is 0.2. The spacing 1, 2, 4 from 10 would need 11, which is filed, so the numbers
// spread by 0.2 instead. Between 4.9999 and 5 nothing fits. Test names use the index because
// GoogleTest names cannot hold the blanks in the descriptions.
INSTANTIATE_TEST_SUITE_P(
    DirectoryTest, GenerateNumbersTest,
    ::testing::Values(
        NumbersCase{"after the last, spread", {}, decimal::invalid, {N(0), N(0), N(0)}, true, {"1", "2", "3"}},
        NumbersCase{"after the last entry", {N(4), N(7, 5)}, decimal::invalid, {N(1), N(2)}, false, {"8", "9"}},
        NumbersCase{"one below a taken start", {N(4), N(5)}, N(5), {N(9)}, true, {"4.5000"}},
        NumbersCase{
            "three below a taken start", {N(4), N(5)}, N(5), {N(1), N(2), N(3)}, true, {"4.4000", "4.6000", "4.8000"}},
        NumbersCase{"the spacing kept", {N(2)}, N(1, 5000), {N(1, 5000), N(1, 7000)}, false, {"1.5000", "1.7000"}},
        NumbersCase{"spread before the next", {N(2)}, N(1, 5000), {N(1, 5000), N(1, 7000)}, true, {"1.5000", "1.7000"}},
        NumbersCase{"a taken number spreads", {N(11)}, N(10), {N(1), N(2), N(4)}, false, {"10", "10.2000", "10.4000"}},
        NumbersCase{"shifted down", {N(1)}, N(3), {N(5), N(6)}, false, {"3", "4"}},
        NumbersCase{"no room below", {N(4, 9999), N(5)}, N(5), {N(1), N(2)}, true, {}},
        // The spacing would leave the numbers the directory files: spread instead.
        NumbersCase{"the spacing would reach zero", {N(5)}, N(1), {N(2), N(1)}, false, {"1", "2"}},
        NumbersCase{"the spacing would pass the top",
                    {},
                    N(32767),
                    {N(1), N(2), N(3)},
                    false,
                    {"32767", "32767.2000", "32767.4000"}},
        NumbersCase{"the top spreads below it", {}, N(32767), {N(1), N(2)}, true, {"32767", "32767.5000"}}),
    [](::testing::TestParamInfo<NumbersCase> const& info) { return "Case" + std::to_string(info.index); });

TEST_F(DirectoryTest, StoredFormsKeepTheListAndBindTheDirectory)
{
    // The list runs against the number order, so a load that sorted or refiled the entries would
    // be noticed.
    Open({{1, N(1)}, {2, N(2)}});
    testsupport::TestDirectory holder(Items, 0, L"List");
    holder.directory.m_list = {ShowItemId(Items, 2), ShowItemId(Items, 1)};
    testsupport::TempDir dir;
    for (bool text : {false, true}) {
        std::unique_ptr<TestDirectory> const back = testsupport::ArchiveRoundTrip(dir, holder, text);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(Listed(back->directory), (std::vector<unsigned int>{2, 1})) << text;
        // Bound to the current show, the stream having no database.
        EXPECT_EQ(back->directory.GetPContentArray().get(), m_show.Array(Items).get());
        EXPECT_EQ(back->directory.Number2ShowItemId(N(1)), ShowItemId(Items, 1));
    }
}

TEST(DirectorySchemaTest, OneSchemaForTheDirectoriesArray)
{
    Comm::SchemaRef const schema = Directory::GetSchema();
    EXPECT_EQ(Directory::GetSchema().get(), schema.get());
    EXPECT_EQ(schema->GetId(), 1u);
    EXPECT_EQ(schema->GetName(), L"directories");
    EXPECT_EQ(schema->GetArchiveSize(), 0xFFFFFFFBu);
    EXPECT_EQ(schema->GetIdMapperType(), Comm::Schema::NoIdMapper);
    EXPECT_EQ(xtti::TypeReg(183).ctor, nullptr);
    EXPECT_EQ(xtti::TypeReg(184).ctor, nullptr);
    EXPECT_STREQ(xtti::TypeReg(184).name, "PublicDirectory");
}

} // namespace
