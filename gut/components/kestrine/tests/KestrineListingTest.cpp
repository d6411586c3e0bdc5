/*
 * Runs the listing parser over bodies held in a table and compares both of its results: the files
 * stored in the response and the report of what was added or left out. The bodies cover
 * duplicates, numbers out of range, cut-off elements and stray bytes. A second test checks the
 * order of the report, which differs from the order of the response.
 */
#include "EnumerationContents.h"

#include "kestrine/kestrine_listing.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

using namespace KESTRINE;
using kestrinetest::Contents;

namespace {

using Row = kestrinetest::Listed;

// The files are in the order Contents reads them, by folder, not in the order of the body: folder
// 0 is listed first though it comes last in the text. A duplicate counts in none of the three
// numbers; folder 300 and file 400 each add one to outOfRange.
struct ListingCase {
    char const* name;
    std::string body;
    std::vector<Row> files;
    unsigned added;
    unsigned outOfRange;
    // Counts an element whose text ends before its name begins. One that ends inside the name is
    // still added, with the name as far as it goes.
    unsigned truncated;
};

// Must stay above the table, whose bodies are built from it: globals of one file are initialised
// from top to bottom.
std::string const element1 = "<MovieInfo folder=001 file=002 name=\"Sunrise\" />\n";

// clang-format off
ListingCase const listingCases[] = {
    {"one element", element1, {Row{1, 2, "Sunrise"}}, 1, 0, 0},
    {"a duplicate and a folder 300",
     "<html><body>\n" + element1 +
         "<MovieInfo folder=001 file=002 name=\"Again\" />\n"
         "<MovieInfo folder=300 file=001 name=\"Wraps\" />\n"
         "<MovieInfo folder=044 file=001 name=\"Forty-four\" />\n"
         "<MovieInfo folder=001 file=400 name=\"Too far\" />\n"
         "<MovieInfo folder=000 file=009 name=\"Zero\" />\n"
         "</body></html>\n",
     {Row{0, 9, "Zero"}, Row{1, 2, "Sunrise"}, Row{44, 1, "Forty-four"}}, 3, 2, 0},
    {"empty body", "", {}, 0, 0, 0},
    {"no marker", "<html>no clips</html>", {}, 0, 0, 0},
    {"marker at the very end", element1 + "<MovieInfo folder=", {Row{1, 2, "Sunrise"}}, 1, 0, 1},
    {"cut inside the fixed fields", "<MovieInfo folder=003 file=00", {}, 0, 0, 1},
    {"name without its quote", "<MovieInfo folder=003 file=004 name=\"Open end", {Row{3, 4, "Open end"}}, 1, 0, 0},
    {"empty name at the end", "<MovieInfo folder=003 file=004 name=\"", {Row{3, 4, ""}}, 1, 0, 0},
    {"numbers that do not read", "<MovieInfo folder=x1y file=0-2 name=\"Junk\"", {Row{0, 0, "Junk"}}, 1, 0, 0},
    {"text ends at a zero byte", element1 + std::string(1, '\0') + "<MovieInfo folder=002 file=002 name=\"Hidden\"",
     {Row{1, 2, "Sunrise"}}, 1, 0, 0},
    {"8-bit name", "<MovieInfo folder=005 file=006 name=\"Caf\xe9\"", {Row{5, 6, QString::fromLatin1("Caf\xe9")}}, 1, 0, 0},
    {"markers back to back", "<MovieInfo folder=<MovieInfo folder=007 file=008 name=\"Inner\"",
     {Row{0, 0, "07 file=008 name="}, Row{7, 8, "Inner"}}, 2, 0, 0},
};
// clang-format on

TEST(KestrineListingTest, ReadsEachBodyAsTheTableSays)
{
    for (ListingCase const& c : listingCases) {
        SCOPED_TRACE(c.name);
        Msg_Enumeration_Response response;
        // The size is passed along because one body holds a zero byte, at which a plain char
        // pointer would end; the parser has to meet that byte itself.
        ListingReport const report =
            ReadListing(QByteArray(c.body.data(), static_cast<qsizetype>(c.body.size())), response);
        EXPECT_EQ(Contents(response), c.files);
        EXPECT_EQ(report.added.size(), c.added);
        EXPECT_EQ(report.outOfRange, c.outOfRange);
        EXPECT_EQ(report.truncated, c.truncated);
    }
}

TEST(KestrineListingTest, ReportsTheFilesAddedInTheOrderRead)
{
    Msg_Enumeration_Response response;
    ListingReport const report = ReadListing("<MovieInfo folder=009 file=001 name=\"b\""
                                             "<MovieInfo folder=002 file=003 name=\"a\""
                                             "<MovieInfo folder=009 file=001 name=\"b again\"",
                                             response);
    // The second "b" is a duplicate, so two files are reported. Folder 9 stays ahead of folder 2
    // because it was read first, and it keeps its first name.
    ASSERT_EQ(report.added.size(), 2u);
    EXPECT_EQ(report.added[0].folder, 9u);
    EXPECT_EQ(report.added[0].name, "b");
    EXPECT_EQ(report.added[1].folder, 2u);
    EXPECT_EQ(report.added[1].file, 3u);
}

} // namespace
