/*
 * Checks the walk that compares the counts a library node states with the children it holds, and
 * collects a MetadataStatistic for each node that does not match. Library builds a tree with
 * chosen counts and contents, GetLibraries walks it and adds its findings to the list passed in.
 * An empty list therefore means complete, or not a library at all. The first test covers the
 * comparison at one node, the second how far down the walk goes.
 */
#include "gearbox/view/metadata_statistic.h"

#include "gearbox/model/schema.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using GearBox::GetLibraries;
using GearBox::LibraryWalker;
using GearBox::MetadataStatistic;
using GearBox::MetadataStatistics;
using GearBox::TreeNode;
namespace Schema = GearBox::Schema;

// A library node "7" with its two counts, `libraries` sub-libraries (each
// a library node of its own, complete) and `elements` elements.
TreeNode::Ptr Library(char const* libraryCount, char const* elementCount, unsigned libraries, unsigned elements)
{
    auto root = std::make_shared<TreeNode>();
    TreeNode::Ptr const node = root->ResolvePath("//Libraries/1/7", true);
    // A null count leaves the leaf out, which makes the node no library node. That differs from a
    // text such as "x", where the leaf exists but is no number.
    if (libraryCount)
        node->SetValue(Schema::Schema::LibraryCount(), qor::cstring(libraryCount), true);
    if (elementCount)
        node->SetValue(Schema::Schema::ElementCount(), qor::cstring(elementCount), true);
    // The name is a plain leaf that must not count as an element. Its text also differs from the
    // key "7", which shows that a record carries the node's key and not its name.
    node->SetValue(Schema::Schema::Name(), qor::cstring("seven"), true);
    for (unsigned i = 0; i < libraries; ++i) {
        qor::cstring const sub = qor::cstring("L") + std::to_string(i) + "/";
        // Both counts are 0, so a sub-library is recognized as a library but never adds a record
        // of its own.
        node->SetValue(sub + "LibraryCount", qor::cstring("0"), true);
        node->SetValue(sub + "ElementCount", qor::cstring("0"), true);
    }
    // An element is a child node without counts; its name leaf brings it into being.
    for (unsigned i = 0; i < elements; ++i)
        node->SetValue(qor::cstring("E") + std::to_string(i) + "/Name", qor::cstring("clip"), true);
    return node;
}

TEST(MetadataStatisticTest, LibrariesCountAgainstLibraryCountAndElementsAgainstElementCount)
{
    struct Case {
        char const* libraryCount;
        char const* elementCount;
        unsigned libraries;
        unsigned elements;
        // Holds the key, the two stated counts, then the libraries and elements found. Too many is
        // a mismatch just as too few: 3 libraries against 2 are recorded. That record shows 0
        // elements although 3 are there, whereas the case with no libraries at all records its 2
        // elements.
        std::optional<MetadataStatistic> record;
    } const cases[] = {
        {"0", "3", 0, 3, std::nullopt},
        {"0", "3", 0, 2, MetadataStatistic{"7", 0, 3, 0, 2}},
        // A library holding both completes.
        {"2", "3", 2, 3, std::nullopt},
        {"2", "3", 0, 2, MetadataStatistic{"7", 2, 3, 0, 2}},
        {"2", "3", 3, 3, MetadataStatistic{"7", 2, 3, 3, 0}},
        {"2", "0", 1, 5, MetadataStatistic{"7", 2, 0, 1, 0}},
        {"0", "0", 4, 4, std::nullopt},
        // A count that is no number reads 0, and is not checked.
        {"x", "3", 5, 3, std::nullopt},
        // Not a library node.
        {"2", nullptr, 0, 0, std::nullopt},
        {nullptr, "2", 0, 0, std::nullopt},
    };
    for (Case const& c : cases) {
        // A fresh list for each case, because the walk reports by adding to it.
        MetadataStatistics statistics;
        GetLibraries(Library(c.libraryCount, c.elementCount, c.libraries, c.elements), statistics,
                     LibraryWalker::MonitorLibraries);
        std::string const name = std::string(c.libraryCount ? c.libraryCount : "-") + "/" +
                                 (c.elementCount ? c.elementCount : "-") + " with " + std::to_string(c.libraries) +
                                 "+" + std::to_string(c.elements);
        if (!c.record) {
            EXPECT_TRUE(statistics.empty()) << name;
            continue;
        }
        // Must stop the test on failure, as the next line reads the first record.
        ASSERT_EQ(statistics.size(), 1u) << name;
        EXPECT_EQ(statistics[0], *c.record) << name;
    }
}

TEST(MetadataStatisticTest, TheWalkGoesIntoLibraryNodesOnly)
{
    // A sub-library short of an element is found below a complete library;
    // below a node that is no library node nothing is looked at.
    TreeNode::Ptr const outer = Library("1", "0", 0, 0);
    outer->SetValue("Inner/LibraryCount", qor::cstring("0"), true);
    outer->SetValue("Inner/ElementCount", qor::cstring("2"), true);
    outer->SetValue("Inner/E0/Name", qor::cstring("clip"), true);
    MetadataStatistics found;
    // The outer node states 1 library and holds Inner, so it adds nothing itself. Inner states 2
    // elements and holds E0 alone, which gives the one record with 2 expected and 1 found.
    GetLibraries(outer, found, LibraryWalker::Content);
    EXPECT_EQ(found, (MetadataStatistics{{"Inner", 0, 2, 0, 1}}));

    // Without counts this node ends the walk, so the shortage written below it stays unseen.
    TreeNode::Ptr const plain = Library(nullptr, nullptr, 0, 0);
    plain->SetValue("Inner/LibraryCount", qor::cstring("0"), true);
    plain->SetValue("Inner/ElementCount", qor::cstring("2"), true);
    MetadataStatistics none;
    GetLibraries(plain, none, LibraryWalker::Content);
    // A null node is accepted and adds nothing. The list is shared with the call before, so one
    // check covers both.
    GetLibraries(nullptr, none, LibraryWalker::Content);
    EXPECT_TRUE(none.empty());
}

} // namespace
