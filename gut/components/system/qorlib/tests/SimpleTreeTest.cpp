/*
 * Exercises a tree of named values whose nodes are reached, and created on demand, through
 * separator-delimited paths. The tests build small trees with operator[], then check node
 * identity, child order, parent links, copying and swapping. The binary tests pass trees through
 * an in-memory ByteStream, comparing exact bytes or reading them back with StreamIn, and also feed
 * it damaged or overly deep input. The last tests compare the indented text that TextOut produces.
 */
#include "system/qorlib/simple_tree.h"

#include "testsupport/system/ByteStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using LogTree = qor::simple_tree<unsigned short, (char)46>;
using Bytes = std::vector<std::uint8_t>;

// Lists direct children in iteration order, so comparing the result checks the tree's ordering as
// well as its contents.
std::vector<std::string> ChildNames(LogTree const& node)
{
    std::vector<std::string> names;
    for (LogTree const& c : node)
        names.push_back(c.name());
    return names;
}

// Gives the serialized bytes of a tree. Several tests compare these instead of walking two trees
// node by node.
Bytes WrittenTree(LogTree const& tree)
{
    testsupport::ByteStream s;
    s << tree;
    return s.Bytes();
}

// The tree {a = 0 {b = 7}} of a root with value 0.
Bytes const ab7 = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x01, // root: value, one child
    0x00, 0x00, 0x00, 0x01, 'a',        // name "a"
    0x00, 0x00, 0x00, 0x00, 0x00, 0x01, // a: value 0, one child
    0x00, 0x00, 0x00, 0x01, 'b',        // name "b"
    0x00, 0x07, 0x00, 0x00, 0x00, 0x00, // b: value 7, no children
};

TEST(SimpleTreeTest, PathCreatesMissingNodesWithDefaultValues)
{
    LogTree root;
    // Creates both nodes in one step. The assignment reaches b alone, which leaves the
    // intermediate node a at the default value 0.
    root["a.b"] = 7;
    ASSERT_EQ(root.size(), 1u);
    LogTree const& a = *root.begin();
    EXPECT_EQ(a.name(), "a");
    EXPECT_EQ(a.value(), 0);
    EXPECT_EQ(a.parent(), &root);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a.begin()->name(), "b");
    EXPECT_EQ(a.begin()->value(), 7);
    EXPECT_EQ(a.begin()->parent(), &a);
    EXPECT_EQ(root.parent(), nullptr);
}

TEST(SimpleTreeTest, EmptyPiecesAreDropped)
{
    LogTree root;
    LogTree& node = root["a.b"];
    // Comparing addresses shows that each spelling finds the existing node; comparing values would
    // not tell it from a newly created one.
    for (char const* path : {"a..b", ".a.b.", "a.b", "..a...b"})
        EXPECT_EQ(&root[path], &node) << path;
    // A path with no names left after dropping empty pieces designates the node it is applied to.
    EXPECT_EQ(&root[""], &root);
    EXPECT_EQ(&root["..."], &root);
    EXPECT_EQ(&root["a"]["b"], &node);
    EXPECT_EQ(root.size(), 1u);
}

TEST(SimpleTreeTest, ChildrenAreOrderedByteByByteWithPrefixesFirst)
{
    LogTree root;
    // The byte 0xE9 is negative where char is signed, so its place at the end shows that names
    // compare as unsigned bytes. Uppercase B (0x42) sorts before lowercase a (0x61).
    for (char const* name : {"b", "ab", "a", "B", "\xE9", "abc"})
        root[name];
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"B", "a", "ab", "abc", "b", "\xE9"}));
}

TEST(SimpleTreeTest, OtherSeparatorsNameOtherPaths)
{
    qor::simple_tree<unsigned short, '!'> root;
    root["Hardware!Sensors"] = 3;
    // With '!' as separator the dot is an ordinary character, so this adds one child named "a.b"
    // and not a nested pair.
    root["a.b"] = 4;
    EXPECT_EQ(root.size(), 2u);
    EXPECT_EQ(root["!Hardware!!Sensors!"].value(), 3);
    EXPECT_EQ(root.begin()->name(), "Hardware");
    EXPECT_EQ(std::next(root.begin())->name(), "a.b");
}

TEST(SimpleTreeTest, CopyIsDeepAndHasNoParent)
{
    LogTree root;
    root["x.y.z"] = 5;
    root["x.w"] = 2;
    LogTree& x = root["x"];
    // The source is an inner node, which makes the lost parent visible: x has root as its parent,
    // while the copy keeps the name x but stands alone.
    LogTree copy(x);
    EXPECT_EQ(copy.name(), "x");
    EXPECT_EQ(copy.parent(), nullptr);
    EXPECT_EQ(copy["y.z"].value(), 5);
    EXPECT_EQ(copy["y"].parent(), &copy);
    EXPECT_EQ(copy["y.z"].parent(), &copy["y"]);
    copy["y.z"] = 9;
    EXPECT_EQ(root["x.y.z"].value(), 5);
}

TEST(SimpleTreeTest, SwapExchangesChildrenAndValuesOnly)
{
    LogTree root;
    root["p"] = 1;
    root["p.c1"] = 11;
    root["q"] = 2;
    root["q.c2"] = 22;
    LogTree& p = root["p"];
    LogTree& q = root["q"];
    // The nodes stay in place under root, since their names are their keys there. The moved
    // children must be pointed at their new parent, which the parent checks below confirm.
    p.swap(q);
    EXPECT_EQ(p.name(), "p");
    EXPECT_EQ(q.name(), "q");
    EXPECT_EQ(p.value(), 2);
    EXPECT_EQ(q.value(), 1);
    EXPECT_EQ(ChildNames(p), std::vector<std::string>{"c2"});
    EXPECT_EQ(p.begin()->parent(), &p);
    EXPECT_EQ(q.begin()->parent(), &q);
    EXPECT_EQ(p.parent(), &root);
}

TEST(SimpleTreeTest, BinaryFormWritesValueCountAndNamedChildren)
{
    LogTree root;
    root["a.b"] = 7;
    EXPECT_EQ(WrittenTree(root), ab7);
    EXPECT_EQ(WrittenTree(LogTree()), (Bytes{0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
}

TEST(SimpleTreeTest, ReadingKeepsChildrenTheStreamDoesNotMention)
{
    LogTree tree;
    // The tree starts with c and a.x, neither of which is in ab7. Reading therefore has to merge:
    // b is added beside x under the existing a.
    tree["c"] = 3;
    tree["a.x"] = 8;
    testsupport::ByteStream s(ab7);
    qor::StreamIn(s, tree);
    EXPECT_TRUE(s.igood());
    EXPECT_EQ(ChildNames(tree), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(tree["a.b"].value(), 7);
    EXPECT_EQ(tree["a.x"].value(), 8);
    EXPECT_EQ(tree["c"].value(), 3);
}

TEST(SimpleTreeTest, RoundTripOfAWiderTree)
{
    LogTree tree;
    // Assigning to the tree itself sets the root's own value, which is part of the binary form
    // too.
    tree = 30;
    tree["Os.Log"] = 31;
    tree["Os.Thread"] = 2;
    tree["Net"] = 65535;
    testsupport::ByteStream s;
    s << tree;
    LogTree back;
    qor::StreamIn(s, back);
    EXPECT_TRUE(s.igood());
    // Nothing may be left unread; a leftover byte would mean that reader and writer disagree on
    // the layout.
    EXPECT_EQ(s.isize(), 0);
    EXPECT_EQ(back.value(), 30);
    EXPECT_EQ(WrittenTree(back), WrittenTree(tree));
}

// One damaged input; what labels the case in failure messages.
struct BadTreeCase {
    char const* what;
    Bytes bytes;
};

TEST(SimpleTreeTest, MalformedInputStopsAtTheFirstFailure)
{
    std::vector<BadTreeCase> const cases = {
        {"value cut short", {0x00}},
        {"count cut short", {0x00, 0x05, 0x00, 0x00}},
        {"child name missing", {0x00, 0x05, 0x00, 0x00, 0x00, 0x01}},
        {"child count beyond the data", {0x00, 0x05, 0x7F, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00}},
        {"name longer than the data", {0x00, 0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x10, 0x00, 'a'}},
    };
    for (BadTreeCase const& c : cases) {
        testsupport::ByteStream s(c.bytes);
        LogTree tree;
        // A child present before the read shows that a failure neither removes existing nodes nor
        // leaves a half-read one behind.
        tree["keep"] = 1;
        qor::StreamIn(s, tree);
        EXPECT_FALSE(s.igood()) << c.what;
        EXPECT_EQ(tree["keep"].value(), 1) << c.what;
        EXPECT_EQ(tree.size(), 1u) << c.what;
    }
}

TEST(SimpleTreeTest, ValueIsStoredOnlyWhenTheCountWasRead)
{
    // The value 5 is complete, but just two of the four count bytes follow, so the earlier value 9
    // has to survive.
    testsupport::ByteStream s(Bytes{0x00, 0x05, 0x00, 0x00});
    LogTree tree;
    tree = 9;
    qor::StreamIn(s, tree);
    EXPECT_EQ(tree.value(), 9);
}

TEST(SimpleTreeTest, ExcessiveNestingIsRefused)
{
    // Each level: value, one child, the one-byte name "n".
    Bytes level = {0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 'n'};
    Bytes bytes;
    // Ten levels beyond the limit. The data also ends abruptly after the last name, so a failed
    // stream alone would prove little; the message check shows that depth was the cause.
    for (unsigned i = 0; i < LogTree::max_stream_depth + 10; ++i)
        bytes.insert(bytes.end(), level.begin(), level.end());
    testsupport::ByteStream s(bytes);
    LogTree tree;
    qor::StreamIn(s, tree);
    EXPECT_FALSE(s.igood());
    EXPECT_EQ(s.LastMessage(), L"tree nested too deeply");

    // A tree as deep as allowed still loads.
    testsupport::ByteStream w;
    LogTree deep;
    LogTree* node = &deep;
    // Walks down while creating one child per step, giving max_stream_depth levels below the root.
    // This is the accepted side of the limit.
    for (unsigned i = 0; i < LogTree::max_stream_depth; ++i)
        node = &(*node)["n"];
    w << deep;
    LogTree back;
    qor::StreamIn(w, back);
    EXPECT_TRUE(w.igood());
}

TEST(SimpleTreeTest, TextDumpIndentsFourBlanksPerLevel)
{
    LogTree root;
    root["a.b"] = 7;
    root["c"] = 0;
    qor::ctext text;
    // Dumps the subtree a starting at level 1, so a gets four blanks and b eight. The sibling c is
    // outside the subtree and does not appear. A numeric 0 still prints as a value.
    qor::TextOut(text, root["a"], 1);
    EXPECT_STREQ(text.c_str(), "    <a=\"0\">\n"
                               "        <b=\"7\"/>\n"
                               "    </a>\n");
}

// A value type that can print as nothing, unlike the numbers used in LogTree.
struct Labelled {
    std::string text;
};

// Gives the text dump a way to print Labelled values; a default-constructed one adds no
// characters.
qor::text_base<char>& operator<<(qor::text_base<char>& t, Labelled const& v)
{
    return t << v.text.c_str();
}

TEST(SimpleTreeTest, TextDumpLeavesOutAnEmptyValue)
{
    qor::simple_tree<Labelled, '!'> root;
    root["Memory"];
    root["Hardware!Fan"].value().text = "1200 RPM";
    qor::ctext text;
    qor::TextOut(text, root, 0);
    // The root has an empty name, hence the bare tags. Hardware comes before Memory although it
    // was created later, because children are kept in name order.
    EXPECT_STREQ(text.c_str(), "<>\n"
                               "    <Hardware>\n"
                               "        <Fan=\"1200 RPM\"/>\n"
                               "    </Hardware>\n"
                               "    <Memory/>\n"
                               "</>\n");
}

} // namespace
