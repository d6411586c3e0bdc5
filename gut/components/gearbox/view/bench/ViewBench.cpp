// The completeness walk of a media server of 2,000 elements beside a plain
// recursive walk of the same tree of std::maps doing the same job; and a
// repaint of the CITP servers' table, 50 rows of 13 columns, beside the same
// values read straight from the trees.

#include "gearbox/view/fixture_data_set.h"
#include "gearbox/view/metadata_statistic.h"

#include "gearbox/view/tests/TestShow.h"

#include "system/xtti/xtti.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// 20 libraries of 100 elements make the 2,000 that the benchmark names state. The names are plain
// text, so a change here or to Rows must be carried over to them by hand.
constexpr int Libraries = 20;
constexpr int ElementsPerLibrary = 100;
constexpr int Rows = 50;

char const* const ElementLeaves[] = {"Number", "Name", "DmxRangeMin", "DmxRangeMax", "Width", "Height", "Url", "Fps"};

// '//Libraries/1/<l>/' with its counts and its elements, each of eight leaves.
template <class Set>
void FillServer(Set set)
{
    // The caller's setter decides which kind of tree is filled, so both walks get the same data:
    // 20 * (3 + 100 * 8) = 16,060 values.
    for (int library = 0; library < Libraries; ++library) {
        std::string const path = "//Libraries/1/" + std::to_string(library) + "/";
        set(path + "LibraryCount", std::string("0"));
        set(path + "ElementCount", std::to_string(ElementsPerLibrary));
        set(path + "Name", std::string("Library"));
        // As many elements are made as ElementCount declares, and none has counts of its own. The
        // reference walk therefore finds every library complete and writes no record: what is
        // timed is the walk, not the reporting.
        for (int element = 0; element < ElementsPerLibrary; ++element)
            for (char const* leaf : ElementLeaves)
                set(path + std::to_string(element) + "/" + leaf, std::string("7"));
    }
}

void CompletenessWalkGut(benchmark::State& state)
{
    // The tree is built and its branch looked up before the loop, so neither is part of the
    // measured time.
    auto const root = std::make_shared<GearBox::TreeNode>();
    FillServer([&](std::string const& path, std::string const& value) {
        root->SetValue(qor::cstring(path), qor::cstring(value), true);
    });
    GearBox::TreeNode::Ptr const branch = root->Find(GearBox::Schema::Libraries::Path());
    for (auto _ : state) {
        // Made anew in each pass, so that results do not pile up from one iteration to the next.
        GearBox::MetadataStatistics statistics;
        GearBox::GetBranchLibraries(branch, statistics, GearBox::LibraryWalker::MonitorLibraries);
        benchmark::DoNotOptimize(statistics.data());
    }
    // An item is one element, so the reported rate is elements per second and can be set beside
    // the reference's.
    state.SetItemsProcessed(state.iterations() * Libraries * ElementsPerLibrary);
}

// One type for branches and leaves: a node without children counts as a leaf, and only a leaf's
// value is filled here.
struct PlainNode {
    std::string value;
    std::map<std::string, std::shared_ptr<PlainNode>> children;
};

// The counts are, in order, declared libraries, declared elements, found libraries and found
// elements. A found count stays 0 where it agrees with the declared one or was not compared.
struct PlainRecord {
    std::string key;
    std::uint32_t counts[4];
};

// from_chars leaves the value alone when it fails, so a text that does not start with a digit, or
// is too large, reads as 0. It stops at the first other character: "12a" reads as 12.
std::uint32_t PlainNumber(std::string const& text)
{
    std::uint32_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// The same test by hand: counts, sub-branches split by kind, a record
// where a count differs, then the sub-branches.
void PlainLibraries(std::string const& key, PlainNode const& node, std::vector<PlainRecord>& records)
{
    // A node without both counts is no library. This is also where the recursion ends, since an
    // element has neither.
    auto const libraries = node.children.find("LibraryCount");
    auto const elements = node.children.find("ElementCount");
    if (libraries == node.children.end() || elements == node.children.end())
        return;
    std::uint32_t const declaredLibraries = PlainNumber(libraries->second->value);
    std::uint32_t const declaredElements = PlainNumber(elements->second->value);
    std::uint32_t subLibraries = 0;
    std::uint32_t subElements = 0;
    // Children that are leaves, such as the counts and the name, are passed over. The conditional
    // yields one of the two counters itself, which is then incremented. A library of the test tree
    // ends with 0 libraries and 100 elements.
    for (auto const& [childKey, child] : node.children)
        if (!child->children.empty())
            ++(child->children.contains("LibraryCount") && child->children.contains("ElementCount") ? subLibraries
                                                                                                    : subElements);
    // A declared 0 is not compared. Declared 0 libraries and 100 elements with 99 elements found
    // gives the record {0, 100, 0, 99}, while a declared 0 with 3 found gives none.
    bool const librariesDiffer = declaredLibraries != 0 && declaredLibraries != subLibraries;
    bool const elementsDiffer = declaredElements != 0 && declaredElements != subElements;
    if (librariesDiffer || elementsDiffer)
        records.push_back({key,
                           {declaredLibraries, declaredElements, librariesDiffer ? subLibraries : 0,
                            elementsDiffer ? subElements : 0}});
    // Elements are entered as well as libraries, and return at once for want of their counts.
    for (auto const& [childKey, child] : node.children)
        if (!child->children.empty())
            PlainLibraries(childKey, *child, records);
}

void CompletenessWalkReference(benchmark::State& state)
{
    auto const root = std::make_shared<PlainNode>();
    FillServer([&](std::string const& path, std::string const& value) {
        PlainNode* node = root.get();
        // Starts at 2 to pass the leading "//", so "//Libraries/1/0/Name" gives the keys
        // "Libraries", "1", "0" and "Name". For the last key find returns npos, which min cuts to
        // the text's size; start then lies beyond it and the loop ends.
        for (std::size_t start = 2; start < path.size();) {
            std::size_t const end = std::min(path.find('/', start), path.size());
            std::shared_ptr<PlainNode>& child = node->children[path.substr(start, end - start)];
            if (!child)
                child = std::make_shared<PlainNode>();
            node = child.get();
            start = end + 1;
        }
        node->value = value;
    });
    PlainNode const& branch = *root->children.at("Libraries");
    for (auto _ : state) {
        std::vector<PlainRecord> records;
        // The node "1" below "Libraries" has no counts, so PlainLibraries would stop there. The
        // walk therefore steps over that level and starts at the 20 libraries.
        for (auto const& [kindKey, kind] : branch.children)
            for (auto const& [key, library] : kind->children)
                PlainLibraries(key, *library, records);
        benchmark::DoNotOptimize(records.data());
    }
    state.SetItemsProcessed(state.iterations() * Libraries * ElementsPerLibrary);
}

// Fifty CITP servers in the model's store beside a show of three nodes.
class TableRig {
public:
    TableRig()
    {
        for (int row = 0; row < Rows; ++row) {
            cloud::HObject<GearBox::Fixture> const server = m_store.Push(new GearBox::Fixture(L"Server"));
            using Product = GearBox::Schema::Product;
            // Each server gets its own name, UUID and address, with the last part of the address
            // running from 1 to 50. The processor alternates with the row: even rows take node 1,
            // odd rows node 2.
            gearboxviewtest::Write(server, {{Product::Protocol(), "CITP"},
                                            {Product::Name(), "Server " + std::to_string(row)},
                                            {Product::ProductName(), "Mbox"},
                                            {Product::UUID(), "uuid-" + std::to_string(row)},
                                            {Product::TcpIpAddress(), "10.0.0." + std::to_string(row + 1)},
                                            {Product::AutoPatchInfo(), "{ }"},
                                            {Product::MajorVersion(), "3"},
                                            {Product::MinorVersion(), "9"},
                                            {Product::RX5KId(), gearboxviewtest::ProcessorNode(1 + row % 2)}});
            m_servers.push_back(server);
        }
    }
    std::vector<cloud::HObject<GearBox::Fixture>> const& Servers() const { return m_servers; }

private:
    // Members are built in this order and destroyed in reverse, so the show is there before the
    // store and its servers and goes after them.
    gearboxviewtest::TestShow m_show;
    gearboxviewtest::ViewStore m_store;
    std::vector<cloud::HObject<GearBox::Fixture>> m_servers;
};

TableRig& Rig()
{
    // The cells' types are found once the registry is closed.
    if (!xtti::is_initialised())
        xtti::initialise();
    // One rig serves both repaint benchmarks, so they read the same 50 servers, and either can run
    // alone or first. It is built on the first call, after the registry is ready.
    static TableRig rig;
    return rig;
}

void RepaintGut(benchmark::State& state)
{
    // Called for its effect alone: the servers are in the store before the table is made.
    Rig();
    GearBox::FixtureDataSet const table;
    for (auto _ : state) {
        // Asked anew in each pass, so the row count is part of the timed repaint.
        unsigned const rows = table.GetNumRows();
        for (unsigned row = 0; row < rows; ++row)
            for (unsigned key = 0; key < GearBox::FixtureDataSet::ColumnCount; ++key) {
                variant cell;
                table.GetCellValue(row, key, cell, 0);
                benchmark::DoNotOptimize(cell.value());
            }
    }
    // One item is one cell, 50 * 13 = 650 a pass. This uses the constant and not the table's own
    // row count, so the rate is right only while the table lists exactly the rig's servers.
    state.SetItemsProcessed(state.iterations() * Rows * GearBox::FixtureDataSet::ColumnCount);
}

// The stored values of each row copied straight from its tree, and its node
// looked up in the show twice, without the table, its locks or its cells.
void RepaintReference(benchmark::State& state)
{
    qor::counted_ref<Lumadex::LogicalNodeArray> const nodes = Lumadex::LogicalNodeArray::GetArray();
    using Product = GearBox::Schema::Product;
    qor::cstring const paths[] = {Product::ProductName(),   Product::Name(),         Product::UUID(),
                                  Product::AutoPatchInfo(), Product::MajorVersion(), Product::MinorVersion(),
                                  Product::RX5KId(),        Product::TcpIpAddress()};
    std::vector<GearBox::TreeNode::Ptr> roots;
    // The roots are gathered before the loop, so that only reading from the trees is timed, not
    // reaching them.
    for (cloud::HObject<GearBox::Fixture> const& server : Rig().Servers())
        roots.push_back(server->GetRootNode());
    for (auto _ : state)
        for (GearBox::TreeNode::Ptr const& root : roots) {
            std::string path = root->GetAbsolutePath();
            benchmark::DoNotOptimize(path.data());
            for (qor::cstring const& leaf : paths)
                if (GearBox::TreeNode::Ptr const node = root->Find(leaf)) {
                    // Copied into a string of its own so that the cost of the copy is counted;
                    // DoNotOptimize keeps the compiler from dropping it.
                    std::string text = node->GetValueAsCString();
                    benchmark::DoNotOptimize(text.data());
                }
            // Used without a null check, unlike the leaves above, because TableRig writes this
            // value for every server.
            Gut::Guid const guid(root->Find(Product::RX5KId())->GetValueAsCString());
            for (int column = 0; column < 2; ++column) {
                Lumadex::LogicalNodeId id(Comm::invalid_object_id);
                benchmark::DoNotOptimize(nodes->GetNode(id, guid).get());
            }
        }
    // Counted as the same 650 cells as the table's repaint, though a row here is one path, eight
    // leaves and two lookups. The two rates thus compare whole repaints, not single reads.
    state.SetItemsProcessed(state.iterations() * Rows * GearBox::FixtureDataSet::ColumnCount);
}

} // namespace

// The units only set how times are printed: a walk is shown in milliseconds, a repaint in
// microseconds.
BENCHMARK(CompletenessWalkGut)->Name("CompletenessWalk2000/gut")->Unit(benchmark::kMillisecond);
BENCHMARK(CompletenessWalkReference)->Name("CompletenessWalk2000/reference")->Unit(benchmark::kMillisecond);
BENCHMARK(RepaintGut)->Name("Repaint50x13/gut")->Unit(benchmark::kMicrosecond);
BENCHMARK(RepaintReference)->Name("Repaint50x13/reference")->Unit(benchmark::kMicrosecond);
