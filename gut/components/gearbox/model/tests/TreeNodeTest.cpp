/*
 * Covers the tree node on its own: how paths split and resolve, which path a node remembers, how
 * values and their types are stored, the stream form, and what is freed or unlinked when nodes
 * move. Most tests build a small tree by resolving paths with creation on, act on it, and read it
 * back through Find. The stream tests put records together by hand, or write a tree and read it
 * into a node that already has content, so that merging and refusal can both be seen.
 */
#include "gearbox/model/tree_node.h"
#include "gearbox/model/tree_node_list.h"

#include "gearbox/model/tests/TreeStreams.h"

#include "system/qorlib/memory_stream.h"
#include "system/qorlib/text.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using GearBox::TreeNode;
using gearboxtest::Bytes;
using gearboxtest::Put32;
using gearboxtest::PutText;
using gearboxtest::Written;

namespace {

TreeNode::Ptr Root()
{
    return std::make_shared<TreeNode>();
}

// Lists the direct children in the order the node keeps them, which the tests expect to be key
// order.
std::vector<std::string> Keys(TreeNode const& node)
{
    std::vector<std::string> keys;
    for (auto const& [key, child] : node.GetChildren())
        keys.push_back(key);
    return keys;
}

TEST(TreeNodeTest, PathsSplitIntoTokensByTheirRules)
{
    struct Case {
        char const* path;
        std::vector<std::string> tokens;
    };
    // A "//" inside a path restarts it, so "a//b" loses its "a". An escaped separator stays in its
    // token together with the backslash. A leading ".." is split off even from "..x", whereas ".x"
    // remains one key.
    Case const cases[] = {
        {"//Product/Name", {"//", "Product", "/", "Name"}},
        {"Status", {"Status"}},
        {"/a/b", {"/", "a", "/", "b"}},
        {"a/b/", {"a", "/", "b", "/"}},
        {"../Name", {"..", "/", "Name"}},
        {"a/../b", {"a", "/", "..", "/", "b"}},
        {"a//b", {"//", "b"}},
        {"a\\/b/c", {"a\\/b", "/", "c"}},
        {"x", {"x"}},
        {"..x", {"..", "x"}},
        {".x", {".x"}},
        {"//.", {"//", "."}},
        {"", {}},
    };
    for (Case const& c : cases) {
        std::vector<std::string> tokens;
        for (qor::cstring const& token : TreeNode::Tokens(c.path))
            tokens.push_back(token);
        EXPECT_EQ(tokens, c.tokens) << c.path;
    }
}

TEST(TreeNodeTest, FindWalksFromTheNodeAndTheRootMarkerFromTheTop)
{
    TreeNode::Ptr const root = Root();
    TreeNode::Ptr const b = root->ResolvePath("a/b", true);
    TreeNode::Ptr const a = root->Find("a");
    ASSERT_TRUE(b && a);
    EXPECT_EQ(b->Find("//"), b) << "trailing separators go first, so \"//\" is the node itself";
    EXPECT_EQ(b->ResolvePath("//", false), b);
    // The final dot keeps the marker from being stripped as a trailing separator, which makes this
    // the way to name the top from below.
    EXPECT_EQ(b->Find("//."), root);
    EXPECT_EQ(b->Find("//a/b"), b);
    EXPECT_EQ(b->Find(".."), a);
    EXPECT_EQ(b->Find("../.."), root);
    EXPECT_EQ(root->Find(".."), nullptr) << "the root has no parent";
    EXPECT_EQ(root->Find("a/b/"), b);
    EXPECT_EQ(root->Find("a/c"), nullptr);
    EXPECT_EQ(root->Find(""), root);
    EXPECT_TRUE(root->Exists("a/b"));
    EXPECT_FALSE(root->Exists("b"));
}

// A path of the root marker and plain keys is found by its keys; each case
// names the same node as a form that takes the token walk.
TEST(TreeNodeTest, PlainPathsFromTheTopFindWhatTheWalkFinds)
{
    TreeNode::Ptr const root = Root();
    TreeNode::Ptr const deep = root->ResolvePath("//Product/10.0.0.20:4811/.h/x", true);
    ASSERT_TRUE(deep);
    struct Case {
        char const* plain;
        char const* walked;
    } const cases[] = {
        {"//Product/10.0.0.20:4811", "//Product/./10.0.0.20:4811"},
        {"//Product/10.0.0.20:4811/.h/x/", "//Product/10.0.0.20:4811/.h/x/../x"},
        {"//Product", "//Product/10.0.0.20:4811/.."},
        {"//Product/missing", "//Product/./missing"},
        {"//Product/10.0.0.20:4811/x", "//Product/10.0.0.20:4811/./x"},
    };
    // Every pair is looked up from the deepest node as well as from the top, because a path that
    // begins with the root marker must not depend on where the search starts.
    for (Case const& c : cases) {
        EXPECT_EQ(deep->Find(c.plain), deep->Find(c.walked)) << c.plain;
        EXPECT_EQ(deep->Find(c.plain), root->Find(c.walked)) << c.plain << " from the top";
        // Starts as false, so a true seen below was set by the call. Creation is off, so the
        // missing paths stay missing and resolve to null.
        bool existed = false;
        TreeNode::Ptr const resolved = deep->ResolvePath(c.plain, false, existed);
        EXPECT_EQ(resolved, root->Find(c.walked)) << c.plain;
        EXPECT_EQ(existed, resolved != nullptr) << c.plain;
    }
    EXPECT_EQ(root->Find("//Product/10.0.0.20:4811/.h/x"), deep);
}

TEST(TreeNodeTest, ResolvePathMakesTheMissingNodesWithTheirTraceAsPath)
{
    TreeNode::Ptr const root = Root();
    // Set before any child exists; the nodes made below are expected to take the id over.
    root->SetFixtureGuid(cloud::Guid(Gut::DeviceId(), 7));
    TreeNode::Ptr const b = root->ResolvePath("a/b", true);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->GetAbsolutePath(), "a/b") << "the stored trace is kept";
    EXPECT_EQ(b->GetFixtureGuid().Serial(), 7u);
    TreeNode::Ptr const a = root->Find("a");
    EXPECT_EQ(a->GetValueType(), GearBox::Tree);
    EXPECT_EQ(a->GetValueAsCString(), "");
    EXPECT_EQ(a->GetAbsolutePath(), "a");

    TreeNode::Ptr const other = Root();
    TreeNode::Ptr const deep = other->ResolvePath("//a/b", true);
    EXPECT_EQ(deep->GetAbsolutePath(), "//a/b");
    EXPECT_EQ(other->Find("a")->GetAbsolutePath(), "//a");
    EXPECT_EQ(other->ResolvePath("x//c", true)->GetAbsolutePath(), "//c") << "the text before \"//\" is dropped";
    // The trace is the text walked, not a normalized path, so the "." step remains in it.
    EXPECT_EQ(other->ResolvePath("a/./d", true)->GetAbsolutePath(), "a/./d");
    EXPECT_EQ(root->ResolvePath("a/x\\/y", true)->GetKey(), "x\\/y") << "the escape character stays in the key";
    EXPECT_TRUE(root->Exists("a/x\\/y"));
}

TEST(TreeNodeTest, AbsolutePathOfANodeNeverGivenOneIsBuiltFromTheKeys)
{
    TreeNode::Ptr const root = Root();
    auto const a = std::make_shared<TreeNode>("a");
    auto const b = std::make_shared<TreeNode>("b");
    root->AddChild(a);
    a->AddChild(b);
    // ToString shows the stored path without building it. It stays empty until GetAbsolutePath has
    // been called, which both builds and stores the text.
    EXPECT_EQ(b->ToString(), "\"TreeNode\": {\"key\": b, \"path\": , \"value\": 0}");
    EXPECT_EQ(b->GetAbsolutePath(), "//a/b");
    EXPECT_EQ(b->ToString(), "\"TreeNode\": {\"key\": b, \"path\": //a/b, \"value\": 0}");
    EXPECT_EQ(root->GetAbsolutePath(), "//");
}

// The path a node was made with is the text it showed then, whatever
// happens above it later.
TEST(TreeNodeTest, ANodeKeepsThePathItWasMadeWithWhereverItsTreeChanges)
{
    // Reads a single record without children into the node, which changes its key in place. The
    // lambda returns nothing because ASSERT_TRUE needs a void function.
    auto const readKey = [](TreeNode::Ptr const& node, char const* key) {
        Bytes record;
        PutText(record, key);
        Put32(record, GearBox::Tree);
        PutText(record, "");
        Put32(record, 0);
        testsupport::ByteStream in(record);
        ASSERT_TRUE(node->Read(in));
    };
    struct Case {
        char const* change;
        std::function<void(TreeNode::Ptr& root, TreeNode::Ptr& a)> apply;
    };
    // The handles are passed by reference so that a case can drop them as well as change the tree.
    // That separates nodes that are merely unlinked from nodes that are really freed.
    std::vector<Case> const cases = {
        {"nothing", [](TreeNode::Ptr&, TreeNode::Ptr&) {}},
        {"moved into another tree",
         [](TreeNode::Ptr&, TreeNode::Ptr& a) {
             TreeNode::Ptr const other = Root();
             other->ResolvePath("//x", true)->AddChild(a);
             a.reset();
         }},
        {"taken out with the nodes below", [](TreeNode::Ptr& root, TreeNode::Ptr&) { root->Remove("//a"); }},
        {"taken out and dropped", [](TreeNode::Ptr& root, TreeNode::Ptr& a) { root->Remove("//a"), a.reset(); }},
        {"taken out alone", [](TreeNode::Ptr&, TreeNode::Ptr& a) { a->RemoveFromParent(false); }},
        {"the top freed", [](TreeNode::Ptr& root, TreeNode::Ptr&) { root.reset(); }},
        {"the top and the middle freed", [](TreeNode::Ptr& root, TreeNode::Ptr& a) { root.reset(), a.reset(); }},
        {"replaced by another of its key",
         [](TreeNode::Ptr& root, TreeNode::Ptr& a) { root->AddChild(std::make_shared<TreeNode>("a")), a.reset(); }},
        {"replaced while only its place holds it",
         [](TreeNode::Ptr& root, TreeNode::Ptr& a) { a.reset(), root->AddChild(std::make_shared<TreeNode>("a")); }},
        {"the top read under a key", [&](TreeNode::Ptr& root, TreeNode::Ptr&) { readKey(root, "k"); }},
        {"the middle read under a key", [&](TreeNode::Ptr&, TreeNode::Ptr& a) { readKey(a, "q"); }},
        {"the middle assigned", [](TreeNode::Ptr&, TreeNode::Ptr& a) { *a = TreeNode("z"); }},
    };
    for (Case const& c : cases) {
        TreeNode::Ptr root = Root();
        TreeNode::Ptr const b = root->ResolvePath("//a/b", true);
        TreeNode::Ptr a = root->Find("a");
        // Made before the change but not asked for its path until afterwards, like b.
        TreeNode::Ptr const c2 = root->ResolvePath("//a/b/c", true);
        c.apply(root, a);
        // ToString comes first, since GetAbsolutePath may store a path and would then hide that
        // one had been lost.
        EXPECT_EQ(b->ToString(), "\"TreeNode\": {\"key\": b, \"path\": //a/b, \"value\": }") << c.change;
        EXPECT_EQ(c2->GetAbsolutePath(), "//a/b/c") << c.change;
        EXPECT_EQ(b->GetAbsolutePath(), "//a/b") << c.change;
        // Some cases give up the middle node, and then there is nothing left to ask.
        if (a) {
            EXPECT_EQ(a->GetAbsolutePath(), "//a") << c.change;
        }
    }

    // A copy's children still link to the original: a node made under them
    // through the copy keeps the text it was reached by.
    TreeNode::Ptr const root = Root();
    TreeNode::Ptr const p = root->ResolvePath("//p", true);
    root->ResolvePath("//p/q", true);
    TreeNode::Ptr const other = Root();
    // The copy shares the child q, whose parent is still p. When p then moves under "//m", the new
    // node is reached through the copy as "//p/q/new" but is also found in the first tree as
    // "//m/p/q/new".
    other->AddChild(std::make_shared<TreeNode>(*p));
    root->ResolvePath("//m", true)->AddChild(p);
    TreeNode::Ptr const made = other->ResolvePath("//p/q/new", true);
    EXPECT_EQ(made->GetAbsolutePath(), "//p/q/new");
    EXPECT_EQ(root->Find("//m/p/q/new"), made);
}

// The stream form is the same whether a record goes into a window of the
// stream whole or field by field.
TEST(TreeNodeTest, AWriteIntoMemoryGivesTheBytesOfAWriteFieldByField)
{
    TreeNode::Ptr const root = Root();
    // One key of 300 characters and one value of 20000 stand among thousands of short records, so
    // that record sizes differ widely within one stream.
    std::string const longKey(300, 'k');
    std::string const longValue(20000, 'v');
    root->SetValue("//Product/Name", qor::cstring("Srv"), true);
    root->SetValue(qor::cstring("//" + longKey + "/Empty"), qor::cstring(""), true);
    root->SetValue(qor::cstring("//" + longKey + "/Long"), qor::cstring(longValue), true);
    for (int i = 0; i < 2000; ++i)
        root->SetValue(qor::cstring("//Libraries/" + std::to_string(i) + "/Value"), static_cast<unsigned int>(i), true);
    for (unsigned int const limit : {0u, 1u, 2u}) {
        qor::memory_buffer buffer;
        {
            // The stream lives in its own block, so it is destroyed before the buffer's bytes are
            // looked at.
            qor::memory_stream out(buffer);
            root->Write(out, 0, limit);
        }
        Bytes const windowed(buffer.m_data, buffer.m_data + buffer.m_size);
        // The bytes have been copied by now, and the test frees the buffer's memory itself.
        delete[] buffer.m_data;
        EXPECT_EQ(windowed, Written(*root, limit)) << "limit " << limit;
    }
}

TEST(TreeNodeTest, SetValueKeepsTheTypeCodesAndTheirNames)
{
    TreeNode node;
    // A signed number is stored as text under the type named "wstring", not "int".
    node.SetValue(-12);
    EXPECT_EQ(node.GetValueAsCString(), "-12");
    EXPECT_EQ(TreeNode::GetTypeString(node.GetValueType()), "wstring");
    node.SetValue(12u);
    EXPECT_EQ(node.GetValueAsCString(), "12");
    EXPECT_EQ(node.GetValueType(), GearBox::UnsignedInt);
    // The first call stores "5" as an unsigned int. The second brings the same text with another
    // type and is ignored as a whole, type included.
    node.SetValue(qor::cstring("5"), GearBox::UnsignedInt);
    node.SetValue(qor::cstring("5"), GearBox::CString);
    EXPECT_EQ(node.GetValueType(), GearBox::UnsignedInt) << "the same text changes nothing";
    node.SetValue(18446744073709551615ull);
    EXPECT_EQ(node.GetValueAsCString(), "18446744073709551615");
    EXPECT_EQ(node.GetValueType(), GearBox::UnsignedInt64);
    // U+0142 has the low byte 0x42, which is "B", so the text becomes "AB".
    node.SetValue(qor::gstring(L"A\u0142"));
    EXPECT_EQ(node.GetValueAsCString(), "AB") << "each character keeps its low byte";
    EXPECT_EQ(node.GetValueType(), GearBox::WString);

    char const* const names[] = {"undefined",        "float",  "int",     "unsigned int",
                                 "unsigned __int64", "dobule", "__int64", "cstring",
                                 "wstring",          "tree",   "error"};
    // Code 10 lies past the named types and gives "error", as does the negative code below.
    for (int code = 0; code <= 10; ++code)
        EXPECT_EQ(TreeNode::GetTypeString(static_cast<GearBox::ValueTypes>(code)), names[code]) << code;
    EXPECT_EQ(TreeNode::GetTypeString(static_cast<GearBox::ValueTypes>(-1)), "error");
}

TEST(TreeNodeTest, SetValueByPathCreatesOnlyWhenAsked)
{
    TreeNode::Ptr const root = Root();
    // A refused write leaves nothing behind: the missing parent "a" is not made either.
    EXPECT_FALSE(root->SetValue("a/b", qor::cstring("x"), false));
    EXPECT_FALSE(root->HasChildren());
    EXPECT_TRUE(root->SetValue("a/b", qor::cstring("x"), true));
    EXPECT_EQ(root->Find("a/b")->GetValueType(), GearBox::CString);
    EXPECT_TRUE(root->SetValue("a/c", 3u, true));
    EXPECT_TRUE(root->SetValue("a/d", 4ull, true));
    EXPECT_TRUE(root->SetValue("a/e", qor::gstring(L"w"), true));
    EXPECT_EQ(root->Find("a/e")->GetValueType(), GearBox::WString);
    root->SetValue("a/f", 5);
    EXPECT_FALSE(root->Exists("a/f")) << "the int form never creates";
    // On a path that exists, the int form does replace the value.
    root->SetValue("a/c", -5);
    EXPECT_EQ(root->Find("a/c")->GetValueAsCString(), "-5");
}

TEST(TreeNodeTest, NumbersParseWholeOrGiveZeroWithAWarning)
{
    testsupport::ScopedLogRecorder recorder;
    testsupport::ScopedNoFloodControl unlimited;
    struct Case {
        char const* value;
        std::int32_t asInt;
        std::uint32_t asUnsigned;
        bool intParses;
        bool unsignedParses;
    };
    // A number must use up the whole text and fit its type. 4294967295 is too large for the signed
    // form but fits the unsigned one, and 4294967296 fits neither. A leading plus is accepted, a
    // leading space is not. The smallest int is written as a subtraction because 2147483648 is not
    // an int literal.
    Case const cases[] = {
        {"42", 42, 42, true, true},
        {"+42", 42, 42, true, true},
        {"-42", -42, 0, true, false},
        {" 42", 0, 0, false, false},
        {"42x", 0, 0, false, false},
        {"", 0, 0, false, false},
        {"+", 0, 0, false, false},
        {"4294967296", 0, 0, false, false},
        {"4294967295", 0, 4294967295u, false, true},
        {"2147483647", 2147483647, 2147483647u, true, true},
        {"-2147483648", -2147483647 - 1, 0, true, false},
    };
    for (Case const& c : cases) {
        TreeNode node;
        node.SetValue(qor::cstring(c.value));
        // Cleared for each value, so the counts below belong to this value alone.
        recorder->Clear();
        EXPECT_EQ(node.GetValueAsInt(), c.asInt) << c.value;
        EXPECT_EQ(recorder->Count(Os::Log::Warning, std::string("Unable to convert value ") + c.value + " to an int"),
                  c.intParses ? 0u : 1u)
            << c.value;
        EXPECT_EQ(node.GetValueAsUnsignedInt(), c.asUnsigned) << c.value;
        EXPECT_EQ(recorder->Count(Os::Log::Warning,
                                  std::string("Unable to convert value ") + c.value + " to an unsigned int"),
                  c.unsignedParses ? 0u : 1u)
            << c.value;
    }
    recorder->Clear();
    EXPECT_EQ(TreeNode().GetValueAsInt(), 0);
    EXPECT_EQ(recorder->Records().size(), 0u) << "a new node holds \"0\"";
}

TEST(TreeNodeTest, ARootWithOneLeafWritesThirtySevenBytesAndReadsBack)
{
    TreeNode::Ptr const root = Root();
    root->SetValue("Name", qor::cstring("x"), true);
    // A record is key, type, value and child count. The two numbers and the two text lengths take
    // 16 bytes, and the characters come on top. The root has none, which gives 16; "Name" and "x"
    // add five to the leaf's 16, which gives 21; together 37.
    Bytes expected;
    PutText(expected, "");
    Put32(expected, GearBox::Tree);
    PutText(expected, "");
    Put32(expected, 1);
    PutText(expected, "Name");
    Put32(expected, GearBox::CString);
    PutText(expected, "x");
    Put32(expected, 0);
    ASSERT_EQ(expected.size(), 37u);
    EXPECT_EQ(Written(*root), expected);

    testsupport::ByteStream in(expected);
    // Starts with a different key, so the empty key seen afterwards must have come from the
    // stream.
    TreeNode::Ptr const read = std::make_shared<TreeNode>("old");
    ASSERT_TRUE(read->Read(in));
    EXPECT_EQ(read->GetKey(), "") << "the node read into takes the key written";
    EXPECT_EQ(read->GetValueType(), GearBox::Tree);
    ASSERT_TRUE(read->Find("Name"));
    EXPECT_EQ(read->Find("Name")->GetValueAsCString(), "x");
    EXPECT_EQ(read->Find("Name")->GetValueType(), GearBox::CString);
    // Nothing may be left over, since a record carries no end mark and a reader has to stop
    // exactly at its last byte.
    EXPECT_TRUE(in.Rest().empty());
}

TEST(TreeNodeTest, ADepthLimitCutsTheChildrenBelowIt)
{
    TreeNode::Ptr const root = Root();
    root->SetValue("a/deep", qor::cstring("1"), true);
    root->SetValue("b/deep", qor::cstring("2"), true);
    // The root is level 0, so a limit of 1 keeps "a" and "b" and leaves out both "deep" nodes.
    testsupport::ByteStream in(Written(*root, 1));
    TreeNode::Ptr const read = Root();
    ASSERT_TRUE(read->Read(in));
    EXPECT_EQ(Keys(*read), (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(read->Find("a")->HasChildren());
    EXPECT_FALSE(read->Find("b")->HasChildren());
}

TEST(TreeNodeTest, AWholeTreeComesBackWithItsKeysOrderValuesAndTypes)
{
    TreeNode::Ptr const root = Root();
    root->SetValue("//Product/Name", qor::cstring("Srv"), true);
    root->SetValue("//Product/Number", 7u, true);
    root->SetValue("//Libraries/1/Name", qor::gstring(L"Clips"), true);
    root->SetValue("//Libraries/1/ElementCount", 3ull, true);
    // Text set on a node that has children is not carried by the stream, so it must be gone after
    // reading.
    root->Find("Libraries")->SetValue(qor::cstring("lost"), GearBox::CString);
    testsupport::ByteStream in(Written(*root));
    TreeNode::Ptr const read = Root();
    // Content from before the read: "Kept" has no counterpart in the stream and stays, while the
    // whole "Product" subtree gives way to the one read.
    read->SetValue("Kept", qor::cstring("k"), true);
    read->SetValue("Product/Old", qor::cstring("o"), true);
    ASSERT_TRUE(read->Read(in));
    EXPECT_EQ(Keys(*read), (std::vector<std::string>{"Kept", "Libraries", "Product"}));
    EXPECT_FALSE(read->Exists("Product/Old")) << "a child read under an existing key replaces it";
    EXPECT_EQ(read->Find("Libraries")->GetValueType(), GearBox::Tree) << "inner nodes come back as trees";
    EXPECT_EQ(read->Find("Libraries")->GetValueAsCString(), "");
    for (char const* path :
         {"//Product/Name", "//Product/Number", "//Libraries/1/Name", "//Libraries/1/ElementCount"}) {
        TreeNode::Ptr const was = root->Find(path);
        TreeNode::Ptr const now = read->Find(path);
        ASSERT_TRUE(now) << path;
        EXPECT_EQ(now->GetValueAsCString(), was->GetValueAsCString()) << path;
        EXPECT_EQ(now->GetValueType(), was->GetValueType()) << path;
    }
}

TEST(TreeNodeTest, AStreamCutAnywhereLeavesTheNodeAsItWas)
{
    TreeNode::Ptr const root = Root();
    root->SetValue("//Product/Name", qor::cstring("Srv"), true);
    root->SetValue("//Layers/0/DMXSource", qor::cstring("1/1/1"), true);
    Bytes const whole = Written(*root);
    // Tries every proper prefix, from no bytes at all to one byte short. Reading is all or
    // nothing: even when the root and several children were complete, neither the key nor the
    // children of the target may change.
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        testsupport::ByteStream in(Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
        TreeNode::Ptr const read = std::make_shared<TreeNode>("before");
        read->SetValue("Kept", qor::cstring("k"), true);
        EXPECT_FALSE(read->Read(in)) << cut;
        EXPECT_FALSE(in.igood()) << cut;
        EXPECT_EQ(read->GetKey(), "before") << cut;
        EXPECT_EQ(Keys(*read), (std::vector<std::string>{"Kept"})) << cut;
    }
}

TEST(TreeNodeTest, ReadRefusesCountsBeyondTheBytesDeepTreesAndChildrenWithoutKeys)
{
    // A count of children that the bytes left cannot hold.
    Bytes tooMany;
    PutText(tooMany, "");
    Put32(tooMany, GearBox::Tree);
    PutText(tooMany, "");
    // Two children are announced, but the one record that follows is 17 bytes long. At 16 bytes
    // for the smallest record, 17 / 16 allows one child, so the count is refused.
    Put32(tooMany, 2);
    PutText(tooMany, "a");
    Put32(tooMany, 7);
    PutText(tooMany, "");
    Put32(tooMany, 0);
    // A child without a key.
    Bytes keyless;
    PutText(keyless, "");
    Put32(keyless, GearBox::Tree);
    PutText(keyless, "");
    // The count is right here and the bytes suffice, which leaves the empty key as the reason for
    // refusal.
    Put32(keyless, 1);
    PutText(keyless, "");
    Put32(keyless, 7);
    PutText(keyless, "v");
    Put32(keyless, 0);
    // A chain one level deeper than the reader takes, and one at its bound.
    auto chain = [](unsigned int depth) {
        Bytes bytes;
        // A depth of n gives n + 1 records, because the top is level 0. Each announces one child
        // except the last, which announces none.
        for (unsigned int level = 0; level <= depth; ++level) {
            PutText(bytes, level == 0 ? "" : "k");
            Put32(bytes, GearBox::Tree);
            PutText(bytes, "");
            Put32(bytes, level == depth ? 0 : 1);
        }
        return bytes;
    };
    struct Case {
        char const* name;
        Bytes bytes;
        bool reads;
    };
    Case const cases[] = {
        {"count above the bytes left / 16", tooMany, false},
        {"child without a key", keyless, false},
        {"depth 65", chain(TreeNode::MaxReadDepth + 1), false},
        {"depth 64", chain(TreeNode::MaxReadDepth), true},
    };
    for (Case const& c : cases) {
        testsupport::ByteStream in(c.bytes);
        TreeNode::Ptr const read = Root();
        EXPECT_EQ(read->Read(in), c.reads) << c.name;
        // After a refusal the node must still be without children; the one chain that reads leaves
        // its first child.
        EXPECT_EQ(read->HasChildren(), c.reads) << c.name;
    }
}

TEST(TreeNodeTest, PrintNestsEachLevelByOneSpace)
{
    TreeNode::Ptr const root = Root();
    root->SetValue("Name", qor::cstring("x"), true);
    qor::text_base<char> text(1500, 0);
    // The two numbers are the level to start at and the depth limit; a limit of 0 still prints the
    // child. The two spaces before "Name" are the one that ends the root's text and the child's
    // own indent.
    root->Print(text, 0, 0);
    EXPECT_STREQ(text.c_str(), "(tree) =  Name(cstring) = x");
    qor::text_base<char> cut(1500, 0);
    root->Print(cut, 0, 1);
    EXPECT_STREQ(cut.c_str(), "(tree) =  Name(cstring) = x");
    qor::text_base<char> top(1500, 0);
    // Starting at level 1 with a limit of 1 prints the node itself, indented by one space, and
    // none of its children.
    root->Print(top, 1, 1);
    EXPECT_STREQ(top.c_str(), " (tree) = ");
}

TEST(TreeNodeTest, AddChildMovesANodeAndReplacesOneOfTheSameKey)
{
    TreeNode::Ptr const first = Root();
    TreeNode::Ptr const second = Root();
    auto const child = std::make_shared<TreeNode>("c");
    first->AddChild(child);
    // Adding a node that already has a parent takes it out of the old one first, so it is never a
    // child of both.
    second->AddChild(child);
    EXPECT_FALSE(first->HasChildren());
    EXPECT_EQ(child->GetParent(), second);
    auto const replacement = std::make_shared<TreeNode>("c");
    second->AddChild(replacement);
    EXPECT_EQ(second->Find("c"), replacement);
    EXPECT_EQ(second->GetChildren().size(), 1u);
}

TEST(TreeNodeTest, AttributesAreTheLeavesAsLastRebuilt)
{
    TreeNode::Ptr const root = Root();
    root->SetValue("Name", qor::cstring("x"), true);
    root->SetValue("Libraries/1", qor::cstring("y"), true);
    // Called on a non-const node, GetAttributes rebuilds the map. "Libraries" has a child and is
    // no leaf, so "Name" is the only entry.
    EXPECT_EQ(root->GetAttributes().size(), 1u);
    EXPECT_EQ(root->GetAttributes().begin()->first, "Name");
    root->SetValue("Status", qor::cstring("Ready"), true);
    // The const form returns the map as last rebuilt, without "Status". It has to be asked before
    // the non-const call, which brings the map up to date.
    EXPECT_EQ(std::as_const(*root).GetAttributes().size(), 1u);
    EXPECT_EQ(root->GetAttributes().size(), 2u);
}

TEST(TreeNodeTest, ATreeIsFreedWithItsTopNodeOrWhenReplaced)
{
    std::weak_ptr<TreeNode> leaf;
    std::weak_ptr<TreeNode> replaced;
    {
        TreeNode::Ptr const root = Root();
        leaf = root->ResolvePath("a/b/c", true);
        replaced = root->ResolvePath("x/y", true);
        // The new "x" takes the place of the old one, whose child "y" was held by nothing else.
        root->AddChild(std::make_shared<TreeNode>("x"));
        EXPECT_TRUE(replaced.expired()) << "a replaced child frees its subtree";
        EXPECT_FALSE(leaf.expired());
    }
    EXPECT_TRUE(leaf.expired()) << "the parent link does not hold the tree";
}

TEST(TreeNodeTest, RemoveTakesTheSubtreeApart)
{
    TreeNode::Ptr const root = Root();
    TreeNode::Ptr const c = root->ResolvePath("a/b/c", true);
    root->Remove("a/b");
    EXPECT_FALSE(root->Exists("a/b"));
    EXPECT_TRUE(root->Exists("a"));
    // The test still holds this node, but its parent link has to be empty once the subtree was
    // taken apart.
    EXPECT_EQ(c->GetParent(), nullptr);
    root->Remove("nowhere");
    EXPECT_TRUE(root->Exists("a"));

    // A copy shares the children, whose parent is still the original.
    TreeNode::Ptr const original = Root();
    original->ResolvePath("p/q", true);
    auto const copy = std::make_shared<TreeNode>(*original);
    // The copy sits in no parent, yet the call still takes the shared children apart. They are
    // unlinked from the original too, because that is the parent they point to.
    copy->RemoveFromParent(true);
    EXPECT_FALSE(copy->HasChildren());
    EXPECT_FALSE(original->HasChildren());
}

TEST(TreeNodeTest, GetChildrenCollectsTheInnerNodesParentsFirst)
{
    TreeNode::Ptr const root = Root();
    root->ResolvePath("a/b/c", true);
    root->ResolvePath("a/d", true);
    root->ResolvePath("e", true);
    std::vector<TreeNode::Ptr> inner;
    GearBox::GetChildren(root, inner);
    std::vector<std::string> keys;
    for (TreeNode::Ptr const& node : inner)
        keys.push_back(node->GetKey());
    // The first key is the root's own empty one. Only nodes with children are collected, so "c",
    // "d" and "e" are absent, and "a" comes before the "b" below it.
    EXPECT_EQ(keys, (std::vector<std::string>{"", "a", "b"}));
    std::vector<TreeNode::Ptr> none;
    // A leaf as the starting point adds nothing, not even itself.
    GearBox::GetChildren(root->Find("e"), none);
    EXPECT_TRUE(none.empty());
}

TEST(TreeNodeTest, SearchMatchesTheLastSegmentAsAPattern)
{
    TreeNode::Ptr const root = Root();
    for (char const* path : {"Libraries/1", "Libraries/12", "Libraries/2", "Libraries/x1"})
        root->ResolvePath(path, true);
    // The last segment is a regular expression: "1.*" takes "1" and "12" but not "x1", so a match
    // has to begin at the start of the key.
    GearBox::TreeNodeList list = root->Search("Libraries/1.*");
    std::vector<std::string> keys;
    for (GearBox::TreeNodeList::iterator it(&list, false), end(&list, true); !(it == end); ++it)
        keys.push_back((*it)->GetKey());
    EXPECT_EQ(keys, (std::vector<std::string>{"1", "12"}));
    // A lone bracket is no valid pattern. The search then returns an empty list and lets no
    // exception out.
    GearBox::TreeNodeList none = root->Search("Libraries/[");
    EXPECT_TRUE(GearBox::TreeNodeList::iterator(&none, false) == GearBox::TreeNodeList::iterator(&none, true));
}

} // namespace
