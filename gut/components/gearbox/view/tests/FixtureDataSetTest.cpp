/*
 * Checks the table that shows one row per CITP server: its columns, the type and value of each
 * cell, and when its rows change. CellText turns a cell into a string that names its type, so one
 * comparison covers both type and value. Cell values are read from the server's tree at each call,
 * while the set of rows stays fixed until OnSourceChanged rebuilds it and tells the listeners. The
 * tests built on the fixture class have a show; the last one runs without, to see which columns
 * depend on it.
 */
#include "gearbox/view/fixture_data_set.h"

#include "gearbox/view/tests/TestShow.h"

#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "system/qorlib/text.h"
#include "system/xtti/x_classes.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace {

using GearBox::FixtureDataSet;
using gearboxviewtest::TestServers;
using gearboxviewtest::TestShow;
using gearboxviewtest::ViewStore;
namespace Schema = GearBox::Schema;

// A cell as text: its type and value, or "-" when empty.
std::string CellText(FixtureDataSet const& table, unsigned row, unsigned key)
{
    variant cell;
    // A leftover code is put in first, so the check below fails if GetCellValue does not set the
    // status itself.
    cell.status().code = 7;
    table.GetCellValue(row, key, cell, 3);
    // A key beyond the last column must give this nonzero word, while a known column gives 0 even
    // when its cell is empty.
    EXPECT_EQ(cell.status().word(), key < FixtureDataSet::ColumnCount ? 0u : 0x00120000u) << row << "/" << key;
    if (cell.empty())
        return "-";
    // get returns null when the cell holds another type, so the types are tried in turn. An empty
    // string gives "text ", which differs from the "-" of an empty cell.
    if (auto const* text = cell.get<qor::cstring>())
        return "text " + *text;
    if (auto const* number = cell.get<unsigned int>())
        return "unsigned " + std::to_string(*number);
    if (auto const* node = cell.get<Lumadex::LogicalNodeId>())
        return "node " + std::to_string(node->id);
    if (auto const* user = cell.get<Lumadex::UserIdentifier>())
        return "user " + std::to_string(user->userNum) + " " +
               std::string(user->userName.begin(), user->userName.end());
    if (auto const* ip = cell.get<Lumadex::HostIP>())
        return "ip " + std::to_string(ip->ip);
    return "?";
}

// The row of each server, by the name column.
std::map<std::string, unsigned> RowsByName(FixtureDataSet const& table)
{
    // Tests look rows up by name because they do not assume an order. The keys carry the type
    // prefix, as in "text Alpha", and two rows of the same name would fall together into one
    // entry.
    std::map<std::string, unsigned> rows;
    for (unsigned row = 0; row < table.GetNumRows(); ++row)
        rows[CellText(table, row, FixtureDataSet::Name)] = row;
    return rows;
}

// Writes each callback under the listener's name into a vector shared by all listeners, so the
// order between them can be checked. The vector must outlive the listener.
class Listener : public DataListener {
public:
    Listener(std::vector<std::string>& calls, std::string name) : m_calls(calls), m_name(std::move(name)) {}
    void onCellsChanged(CellRanges const&) override { m_calls.push_back(m_name + " cells"); }
    void onExtraChanged(ExtraInfo const*) override { m_calls.push_back(m_name + " extra"); }
    void onAllChanged() override { m_calls.push_back(m_name + " all"); }
    void onDeleted() override { m_calls.push_back(m_name + " deleted"); }

private:
    std::vector<std::string>& m_calls;
    std::string m_name;
};

class FixtureDataSetTest : public ::testing::Test {
protected:
    // Declared before the store, so the show exists before any server is made and until after the
    // store is gone.
    TestShow show;
    ViewStore store;
};

TEST_F(FixtureDataSetTest, ThirteenFieldsKeyedByTheirIndexWithTheirHeaders)
{
    FixtureDataSet const table;
    wchar_t const* const headers[] = {L"Gearbox ID",
                                      L"Device",
                                      L"RX",
                                      L"RX",
                                      L"IP Address",
                                      L"Status",
                                      L"Product",
                                      L"Name",
                                      L"DMX Source",
                                      L"Unique ID",
                                      L"Autopatch Info",
                                      L"Product Major Version",
                                      L"Product Minor Version"};
    ASSERT_EQ(table.GetNumFields(), 13u);
    EXPECT_EQ(table.GetNumRows(), 0u) << "no objects, no rows";
    for (unsigned field = 0; field < 13; ++field) {
        qor::text_base<wchar_t> text(64, 0);
        ASSERT_TRUE(table.GetFieldText(field, text, 0));
        EXPECT_EQ(qor::gstring(text.c_str()), qor::gstring(headers[field])) << field;
        // Starts at a value that is no column key, so a call that returns true without setting it
        // is caught.
        unsigned key = 99;
        EXPECT_TRUE(table.FieldIdxToColKey(field, key));
        EXPECT_EQ(key, field);
    }
    unsigned field = 0;
    // Keys run from 0 to 12, so 13 is the first one that must be refused.
    EXPECT_FALSE(table.ColKeyToFieldIdx(13, field));
}

TEST_F(FixtureDataSetTest, EachCitpServerIsARowOfItsProductValues)
{
    TestServers const servers(store);
    FixtureDataSet const table;
    // Stops the test here on a wrong count, because the lookups below and the cases for row 3 rely
    // on exactly three rows.
    ASSERT_EQ(table.GetNumRows(), 3u) << "the HTTP server and the protocol object are no rows";
    std::map<std::string, unsigned> const rows = RowsByName(table);
    unsigned const alpha = rows.at("text Alpha");
    unsigned const beta = rows.at("text Beta");
    unsigned const gamma = rows.at("text Gamma");
    // The id column holds the absolute path of the server's root node.
    std::string const path = "text " + servers.alpha->GetRootNode()->GetAbsolutePath();

    struct Case {
        unsigned row;
        unsigned key;
        std::string expected;
    } const cases[] = {
        {alpha, FixtureDataSet::GearBoxId, path},
        {alpha, FixtureDataSet::Device, "unsigned 242"},
        {alpha, FixtureDataSet::RxId, "node 1"},
        {alpha, FixtureDataSet::RxUser, "user 1 Stage left"},
        {alpha, FixtureDataSet::IpAddress, "ip " + std::to_string(0x0A000007u)},
        {alpha, FixtureDataSet::Status, "-"},
        {alpha, FixtureDataSet::ProductName, "text Mbox"},
        {alpha, FixtureDataSet::DmxSource, "-"},
        {alpha, FixtureDataSet::UniqueId, "text uuid-a"},
        {alpha, FixtureDataSet::AutopatchInfo, "text { }"},
        {alpha, FixtureDataSet::MajorVersion, "text 3"},
        {alpha, FixtureDataSet::MinorVersion, "text 9"},
        {alpha, 13, "-"},
        {alpha, 0xFFFFFFFF, "-"},
        // A node the show does not know.
        {beta, FixtureDataSet::RxId, "node " + std::to_string(0xFFFFFFFFu)},
        {beta, FixtureDataSet::RxUser, "-"},
        {beta, FixtureDataSet::UniqueId, "text "},
        {beta, FixtureDataSet::Device, "unsigned 242"},
        // No node named at all.
        {gamma, FixtureDataSet::RxId, "-"},
        {gamma, FixtureDataSet::RxUser, "-"},
        {gamma, FixtureDataSet::ProductName, "-"},
        {gamma, FixtureDataSet::IpAddress, "ip " + std::to_string(0x0A000009u)},
        // A row equal to the count, and beyond.
        {3, FixtureDataSet::Name, "-"},
        {3, 13, "-"},
        {0xFFFFFFFF, FixtureDataSet::Name, "-"},
    };
    for (Case const& c : cases) {
        // CellText expects the nonzero status word for any unknown key, but when the row is
        // unknown as well the word stays 0. Of the cases above only row 3 with key 13 comes here.
        if (c.row >= 3 && c.key >= FixtureDataSet::ColumnCount) {
            // Out of range first: state 0, no flags.
            variant cell;
            table.GetCellValue(c.row, c.key, cell, 0);
            EXPECT_TRUE(cell.empty());
            EXPECT_EQ(cell.status().word(), 0u);
            continue;
        }
        EXPECT_EQ(CellText(table, c.row, c.key), c.expected) << c.row << "/" << c.key;
    }
}

TEST_F(FixtureDataSetTest, CellsAreReadLiveAndRowsChangeOnlyWhenTheSourceChanged)
{
    TestServers servers(store);
    FixtureDataSet table;
    std::vector<std::string> calls;
    Listener first(calls, "first");
    Listener second(calls, "second");
    table.notifier.AddListener(&first);
    table.notifier.AddListener(&second);
    int emitted = 0;
    // Counts the Qt signal separately from the listeners, since a change of source must reach only
    // the latter.
    QObject::connect(&table, &DataSet::allChanged, [&] { ++emitted; });

    unsigned const alpha = RowsByName(table).at("text Alpha");
    servers.alpha->SetNodeValue(Schema::Product::ProductName(), qor::cstring("Mbox Studio"));
    // The new value shows at once, without OnSourceChanged, in a row found before the write.
    EXPECT_EQ(CellText(table, alpha, FixtureDataSet::ProductName), "text Mbox Studio");

    // A new server is not seen, a gone one keeps its row with what its tree
    // last held, until the source changes.
    cloud::HObject<GearBox::Fixture> const delta = store.Push(new GearBox::Fixture(L"Delta"));
    // Delta has the CITP protocol and so qualifies as a row; it is absent below only because the
    // rows have not been rebuilt.
    gearboxviewtest::Write(delta, {{Schema::Product::Protocol(), "CITP"}, {Schema::Product::Name(), "Delta"}});
    GearBox::Cloud()->Delete(servers.gamma.Get());
    // Gives up the test's own handle too, so the row that remains cannot depend on it.
    servers.gamma = cloud::HObject<GearBox::Fixture>();
    store.Run();
    // Still Alpha, Beta and Gamma, with no listener called.
    EXPECT_EQ(table.GetNumRows(), 3u);
    EXPECT_EQ(RowsByName(table).count("text Gamma"), 1u);
    EXPECT_TRUE(calls.empty());

    table.OnSourceChanged();
    // Each listener is called once, in the order in which they were added.
    EXPECT_EQ(calls, (std::vector<std::string>{"first all", "second all"}));
    EXPECT_EQ(emitted, 0) << "listeners only, no Qt signal";
    std::map<std::string, unsigned> const rows = RowsByName(table);
    // Again three rows, now Alpha, Beta and Delta, so the count alone would not reveal the
    // exchange.
    EXPECT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows.count("text Delta"), 1u);
    EXPECT_EQ(rows.count("text Gamma"), 0u);

    // Rebuilt quietly.
    calls.clear();
    // Recalculate must not call the listeners, which sets it apart from OnSourceChanged.
    table.Recalculate();
    EXPECT_TRUE(calls.empty());
    // The listeners are declared after the table and so destroyed before it; they are taken off
    // first so that the notifier does not keep pointers to dead objects.
    table.notifier.RemoveListener(&first);
    table.notifier.RemoveListener(&second);
}

// A plain TEST rather than one on the fixture class, whose TestShow member would supply a show.
TEST(FixtureDataSetShowlessTest, WithoutAShowTheNodeColumnsStayEmpty)
{
    ViewStore store;
    TestServers const servers(store);
    FixtureDataSet const table;
    unsigned const alpha = RowsByName(table).at("text Alpha");
    // With a show this cell reads "node 1". Here even the node id is empty, which differs from a
    // node unknown to an existing show, where a number is still given.
    EXPECT_EQ(CellText(table, alpha, FixtureDataSet::RxId), "-");
    EXPECT_EQ(CellText(table, alpha, FixtureDataSet::RxUser), "-");
    // The name comes from the server's tree, so it does not need a show.
    EXPECT_EQ(CellText(table, alpha, FixtureDataSet::Name), "text Alpha");
}

} // namespace
