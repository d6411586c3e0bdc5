/*
 * Checks the built-in table of composite types against figures held here, then the lookup over it,
 * the shared single entries and the CompositeType value itself. The table test compares its rows
 * with rowShapes by position, so a row added, moved or given another name count has to be changed
 * in both places. The lookup test holds Find() to the answer of a plain walk with HasTypeName(),
 * so the two ways of asking cannot drift apart.
 */
#include "gearbox/linking/composite_type.h"
#include "gearbox/linking/composite_type_factory.h"
#include "gearbox/linking/composite_type_table.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using GearBox::CompositeType;
using GearBox::CompositeTypeFactory;
using GearBox::CompositeTypeTable;
using GearBox::FixtureEntity;

// Each row's manufacturer and number of names, rows 1 to 49.
struct RowShape {
    char const* manufacturer;
    // This column adds up to the 245 names that the table test counts.
    std::size_t names;
};
constexpr std::array<RowShape, 49> rowShapes = {{
    {"Tal Vane", 4},
    {"Tal Vane", 4},
    {"Tal Vane", 5},
    {"Tal Vane", 9},
    {"Tal Vane", 7},
    {"Coolux", 2},
    {"Coolux", 4},
    {"Coolux", 4},
    {"Coolux", 4},
    {"Coolux", 3},
    {"Coolux", 3},
    {"Coolux", 3},
    {"Coolux", 13},
    {"Green Hippo", 5},
    {"Green Hippo", 4},
    {"Green Hippo", 4},
    {"Green Hippo", 4},
    {"Green Hippo", 6},
    {"Arkaos", 2},
    {"Arkaos", 6},
    {"Arkaos", 4},
    {"Arkaos", 1},
    {"Arkaos", 1},
    {"Kestrine", 1},
    {"Kestrine", 14},
    {"PRG", 3},
    {"PRG", 7},
    {"PRG", 7},
    {"PRG", 7},
    {"PRG", 4},
    {"PRG", 6},
    {"PRG", 8},
    {"PRG", 8},
    {"PRG", 5},
    {"PRG", 8},
    {"PRG", 5},
    {"PRG", 8},
    {"PRG", 5},
    {"PRG", 8},
    {"PRG", 5},
    {"PRG", 8},
    {"PRG", 4},
    {"PRG", 3},
    {"PRG", 4},
    {"Renewed Vision", 2},
    {"Barco", 1},
    {"Elation", 2},
    {"Vosk", 1},
    {"d3 Technologies", 9},
}};

TEST(CompositeTypeTableTest, RowsStandInOrderWithTheirNamesAndProtocols)
{
    std::vector<CompositeType> const table = CompositeTypeFactory::Table();
    // Fatal on a mismatch, because the loop below uses one index for both lists.
    ASSERT_EQ(table.size(), CompositeTypeFactory::RowCount);
    std::size_t names = 0;
    // Rows are kept here 1-based and as a set, so a name repeated inside one row would count once
    // and upset the sums below.
    std::map<std::string, std::set<std::size_t>> rowsOfName;
    for (std::size_t row = 0; row < table.size(); ++row) {
        SCOPED_TRACE("row " + std::to_string(row + 1));
        EXPECT_EQ(table[row].manufacturer, rowShapes[row].manufacturer);
        EXPECT_EQ(table[row].typeNames.size(), rowShapes[row].names);
        EXPECT_TRUE(table[row].valid);
        EXPECT_TRUE(table[row].GetParts().empty());
        // Zero-based, so these are rows 24 and 25, the two Kestrine entries of rowShapes.
        bool const kestrine = row == 23 || row == 24;
        EXPECT_EQ(table[row].protocol, kestrine ? FixtureEntity::Kestrine : FixtureEntity::Citp);
        names += table[row].typeNames.size();
        for (qor::cstring const& name : table[row].typeNames)
            rowsOfName[name].insert(row + 1);
    }
    EXPECT_EQ(names, 245u);
    // The four names lost from 245 are repeats across rows: "QLV Motion" stands in three rows and
    // so repeats twice, and the two "QL v2" names repeat once each. No row therefore holds a name
    // twice.
    EXPECT_EQ(rowsOfName.size(), 241u);
    std::map<std::string, std::set<std::size_t>> shared;
    for (auto const& [name, rows] : rowsOfName)
        if (rows.size() > 1)
            shared.emplace(name, rows);
    std::map<std::string, std::set<std::size_t>> const expected = {
        {"QLV Motion", {1, 2, 3}}, {"QL v2 Global", {3, 4}}, {"QL v2 Layer", {3, 4}}};
    EXPECT_EQ(shared, expected);

    // Ties the accessors to positions: GetQL2() has the names of the first row and GetD3() those
    // of the last.
    EXPECT_EQ(table.front().typeNames, CompositeTypeFactory::GetQL2().typeNames);
    EXPECT_EQ(table.back().typeNames, CompositeTypeFactory::GetD3().typeNames);
    EXPECT_EQ(table[23].typeNames, std::vector<qor::cstring>{"Kestrine v3"});
}

// Names as the fixture libraries spell them: one letter's case, a dot or a
// space makes another type.
TEST(CompositeTypeTableTest, NamesAreComparedByteForByte)
{
    struct Case {
        char const* name;
        // The lowest such row where several share the name: "QLV Motion" is in rows 1, 2 and 3 and
        // expects 1.
        std::size_t row; // 1-based; 0 for none
    };
    // Row 43 itself mixes "mini" and "Mini" between its names, so a lookup that folded case would
    // wrongly find the second entry.
    Case const cases[] = {
        {"Mbox mini v4.0 output master", 43},
        {"Mbox Mini v4.0 output master", 0},
        {"Mbox Mini v4.0 layer", 43},
        {"Pandoras Box v2 cam se", 6},
        {"Pandoras Box v2 cam", 0},
        {"QLV Motion", 1},
        {"QL v2 Global", 3},
        {"QL.HD Global", 4},
        {"QL HD Global", 4},
        {"QL.HD Global ", 0},
        {"ql.hd global", 0},
        {"Hippotizer v3 pan sub-master", 15},
        {"Kestrine v4 RS422", 25},
        {"d3 Video v16", 49},
        {"", 0},
    };
    CompositeTypeTable const table;
    std::vector<CompositeType> const rows = CompositeTypeFactory::Table();
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Stays 0 until a row matches, which also ends the loop, so the first match wins.
        std::size_t byWalk = 0;
        for (std::size_t row = 0; row < rows.size() && byWalk == 0; ++row)
            if (rows[row].HasTypeName(c.name))
                byWalk = row + 1;
        EXPECT_EQ(byWalk, c.row);
        CompositeTypeTable::Rows const found = table.Find(c.name);
        // Find() counts rows from zero, so the case's row 43 is 42 here, and a name in no row
        // gives NoRow.
        EXPECT_EQ(found.first, c.row == 0 ? CompositeTypeTable::NoRow : c.row - 1);
        // Asks about all rows and not just the first, so "QL v2 Global" must be reported for
        // indexes 2 and 3 alike.
        for (std::size_t row = 0; row < rows.size(); ++row)
            EXPECT_EQ(found.Has(row), rows[row].HasTypeName(c.name)) << "row " << row + 1;
    }
}

TEST(CompositeTypeTableTest, AnEntryIsMadeOnceAndReturnedUntouched)
{
    CompositeType const& first = CompositeTypeFactory::GetPyloHD();
    CompositeType const& again = CompositeTypeFactory::GetPyloHD();
    EXPECT_EQ(&first, &again);
    EXPECT_EQ(again.typeNames.size(), 7u);

    // The first calls race here: each thread sees the one entry, whole.
    constexpr int threadCount = 8;
    // Each thread writes only the slot of its own index, so the two arrays need no lock.
    std::array<CompositeType const*, threadCount> seen{};
    std::array<std::size_t, threadCount> sizes{};
    {
        // A jthread joins when destroyed, so leaving this block waits for all eight threads before
        // the arrays are read.
        std::vector<std::jthread> threads;
        for (int i = 0; i < threadCount; ++i)
            threads.emplace_back([&seen, &sizes, i] {
                CompositeType const& d3 = CompositeTypeFactory::GetD3();
                seen[i] = &d3;
                sizes[i] = d3.typeNames.size();
            });
    }
    for (int i = 0; i < threadCount; ++i) {
        EXPECT_EQ(seen[i], &CompositeTypeFactory::GetD3());
        EXPECT_EQ(sizes[i], 9u);
    }
}

TEST(CompositeTypeTest, ATypeOfAManufacturerAloneStartsEmptyAndCollectsParts)
{
    CompositeType composite(qor::cstring("Tal Vane"));
    EXPECT_EQ(composite.manufacturer, "Tal Vane");
    EXPECT_EQ(composite.protocol, FixtureEntity::None);
    EXPECT_FALSE(composite.valid);
    EXPECT_TRUE(composite.typeNames.empty());
    EXPECT_TRUE(composite.GetParts().empty());
    // With no names held, even the empty name is not found.
    EXPECT_FALSE(composite.HasTypeName(""));

    composite.AddPart(CompositeType::Part(12, "Pylo HD Layer", 7, 300, 2, 1));
    // Takes the ids to the top of their ranges; the 0xFFFF product id is read back below to show
    // that it is not cut.
    composite.AddPart(CompositeType::Part(0xFFFFFFFF, "", 100, 0xFFFF, 255, 0));
    ASSERT_EQ(composite.GetParts().size(), 2u);
    CompositeType::Part const& part = composite.GetParts().front();
    EXPECT_EQ(part.GetTypeId(), 12u);
    EXPECT_EQ(part.GetTypeName(), "Pylo HD Layer");
    EXPECT_EQ(part.GetManufacturerId(), 7u);
    EXPECT_EQ(part.GetProductId(), 300u);
    EXPECT_EQ(part.GetConfigId(), 2u);
    EXPECT_EQ(part.GetRevisionId(), 1u);
    EXPECT_EQ(composite.GetParts().back().GetProductId(), 0xFFFFu);

    CompositeType const copy = composite;
    EXPECT_EQ(copy.GetParts().size(), 2u);
    EXPECT_EQ(copy.manufacturer, "Tal Vane");

    CompositeType const none;
    EXPECT_FALSE(none.valid);
    EXPECT_TRUE(none.manufacturer.empty());
}

TEST(CompositeTypeTest, NarrowingKeepsTheLowByteOfEachCharacter)
{
    // U+0161 keeps its low byte 0x61, which is "a", so the result reads "Layer".
    EXPECT_EQ(GearBox::NarrowTypeName(L"Pylo HD L\u0161yer"), "Pylo HD Layer");
    EXPECT_EQ(GearBox::NarrowTypeName(L"Caf\u00e9"), "Caf\xe9");
    // Starts longer than the result, so text left over from the old value would show after
    // "x-Agora".
    qor::cstring kept("a much longer text than the name");
    GearBox::NarrowTypeName(L"x-Agora", kept);
    EXPECT_EQ(kept, "x-Agora");
}

} // namespace
