/*
 * Tests the diagnostics tree and the Manager that fills it. A provider registers a Functor under a
 * path with "!" between its pieces; collecting calls the provider with an empty tree and puts the
 * answer at that path. Registration ties functor and manager together, so several tests end one
 * before the other or unregister during a collection. The rest covers the tree itself: path
 * lookup, the binary form with its depth limit, and the indented text form.
 */
#include "system/os/osdiagnostics.h"

#include "testsupport/system/ByteStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Os::Diagnostics::Element;
using Os::Diagnostics::Func;
using Os::Diagnostics::Functor;
using Os::Diagnostics::Manager;
using Os::Diagnostics::Tree;
using testsupport::ByteStream;

namespace {

// A provider that records its calls and answers as told.
class FakeProvider {
public:
    FakeProvider(std::string leaf, std::string value, bool answer = true)
        : m_func(this, &FakeProvider::GetDiagnostics), m_leaf(std::move(leaf)), m_value(std::move(value)),
          m_answer(answer)
    {}

    bool GetDiagnostics(Tree& tree)
    {
        ++m_calls;
        // The provider starts from an empty tree even when its path already holds nodes in the
        // caller's tree.
        EXPECT_TRUE(tree.empty());
        tree[m_leaf].value().value = m_value;
        tree.value().value = "own";
        return m_answer;
    }

    // The registration belongs to this object: when it is destroyed, the manager must stop calling
    // the provider.
    Functor<FakeProvider> m_func;
    std::string m_leaf;
    std::string m_value;
    bool m_answer;
    int m_calls = 0;
};

std::vector<std::string> ChildNames(Tree const& node)
{
    std::vector<std::string> names;
    for (Tree const& c : node)
        names.push_back(c.name());
    return names;
}

std::string OsDiagnosticsText(Tree const& tree)
{
    qor::text_base<char> text(1000, 0);
    qor::TextOut(text, tree, 0);
    return text.c_str();
}

} // namespace

TEST(OsDiagnosticsTest, CollectsProvidersUnderTheirPathsInNameOrder)
{
    Manager manager;
    FakeProvider memory("RAM free", "1500 MB");
    FakeProvider sensors("CPU", "40 C");
    ASSERT_TRUE(manager.Register(memory.m_func, "Memory"));
    ASSERT_TRUE(manager.Register(sensors.m_func, "!Hardware!!Sensors!"));

    Tree tree;
    EXPECT_TRUE(manager.GetDiagnostics(tree));
    // The names are compared before the lookups below, because operator[] creates missing nodes
    // and could hide a provider that was not collected.
    EXPECT_EQ(ChildNames(tree), (std::vector<std::string>{"Hardware", "Memory"}));
    Tree& s = tree["Hardware!Sensors"];
    EXPECT_EQ(s.value().value, "own");
    EXPECT_EQ(s["CPU"].value().value, "40 C");
    // The answer was filled in as a separate tree, so its parent link must be set when it is put
    // in place.
    EXPECT_EQ(s.parent(), &tree["Hardware"]);
    EXPECT_EQ(tree["Memory!RAM free"].value().value, "1500 MB");
    EXPECT_EQ(tree["Memory!RAM free"].value().status, 1);
    EXPECT_EQ(memory.m_calls, 1);
    EXPECT_EQ(sensors.m_calls, 1);
}

TEST(OsDiagnosticsTest, FailingProviderIsLeftOutAndTheOthersStay)
{
    Manager manager;
    FakeProvider good("a", "1");
    FakeProvider bad("b", "2", false);
    ASSERT_TRUE(manager.Register(good.m_func, "Good"));
    ASSERT_TRUE(manager.Register(bad.m_func, "Bad"));

    Tree tree;
    // The bad provider had already filled its tree when it returned false. That answer is dropped
    // whole and the overall result turns false, but the good provider is still collected.
    EXPECT_FALSE(manager.GetDiagnostics(tree));
    EXPECT_EQ(ChildNames(tree), (std::vector<std::string>{"Good"}));
    EXPECT_EQ(bad.m_calls, 1);
}

TEST(OsDiagnosticsTest, AnswerReplacesWhatThePathHeld)
{
    Manager manager;
    FakeProvider p("new", "x");
    ASSERT_TRUE(manager.Register(p.m_func, "A!B"));
    Tree tree;
    // The old leaf has another name than the new one, so a merge would leave both; only replacing
    // the whole node gives the single child "new".
    tree["A!B!old"].value().value = "stale";
    EXPECT_TRUE(manager.GetDiagnostics(tree));
    EXPECT_EQ(ChildNames(tree["A!B"]), (std::vector<std::string>{"new"}));
}

TEST(OsDiagnosticsTest, RegisterTwiceAndUnregister)
{
    Manager manager;
    Manager other;
    FakeProvider p("x", "1");
    EXPECT_TRUE(manager.Register(p.m_func, "P"));
    // A functor has one registration at a time. A second path in the same manager and a second
    // manager are both refused, and the first registration stays as it was.
    EXPECT_FALSE(manager.Register(p.m_func, "Q"));
    EXPECT_FALSE(other.Register(p.m_func, "P"));
    EXPECT_FALSE(other.Unregister(p.m_func));

    Tree tree;
    manager.GetDiagnostics(tree);
    EXPECT_EQ(ChildNames(tree), (std::vector<std::string>{"P"}));
    EXPECT_EQ(p.m_calls, 1);

    EXPECT_TRUE(manager.Unregister(p.m_func));
    EXPECT_FALSE(manager.Unregister(p.m_func));
    Tree after;
    EXPECT_TRUE(manager.GetDiagnostics(after));
    EXPECT_TRUE(after.empty());
    EXPECT_EQ(p.m_calls, 1);
    // Free again: another manager takes it.
    EXPECT_TRUE(other.Register(p.m_func, "P"));
}

// Providers that leave the manager while they answer, themselves and one
// of them another as well: the collection goes on with those still there.
TEST(OsDiagnosticsTest, ProvidersMayUnregisterWhileTheyAnswer)
{
    struct Leaving {
        Leaving(Manager& manager, char const* name) : m_manager(manager), m_name(name) {}
        bool GetDiagnostics(Tree& tree)
        {
            ++m_calls;
            tree.value().value = m_name;
            // This takes the provider off the manager's list in the middle of its walk over that
            // list, so the walk must not depend on the entry it is calling.
            m_manager.Unregister(m_func);
            if (m_other)
                m_manager.Unregister(*m_other);
            return true;
        }
        Manager& m_manager;
        char const* m_name;
        Func* m_other = nullptr;
        int m_calls = 0;
        Functor<Leaving> m_func{this, &Leaving::GetDiagnostics};
    };
    Manager manager;
    // Each provider is held by pointer so that it stays put while the vector grows: its functor
    // was built with the provider's own address.
    std::vector<std::unique_ptr<Leaving>> providers;
    for (char const* name : {"A", "B", "C", "D"}) {
        providers.push_back(std::make_unique<Leaving>(manager, name));
        ASSERT_TRUE(manager.Register(providers.back()->m_func, name));
    }
    // B also removes D. If B answers first, D is never called and there are 3 calls; if D answers
    // first, there are 4.
    providers[1]->m_other = &providers[3]->m_func;

    Tree tree;
    EXPECT_TRUE(manager.GetDiagnostics(tree));
    std::size_t calls = 0;
    for (auto const& p : providers) {
        EXPECT_LE(p->m_calls, 1) << p->m_name;
        calls += static_cast<std::size_t>(p->m_calls);
    }
    // D is left out only when B removed it first.
    EXPECT_GE(calls, 3u);
    // A provider that was called keeps its place in the result, although it had unregistered
    // before it returned.
    EXPECT_EQ(calls, ChildNames(tree).size());

    Tree after;
    EXPECT_TRUE(manager.GetDiagnostics(after));
    EXPECT_TRUE(after.empty());
}

TEST(OsDiagnosticsTest, DestroyedProviderIsNeverCalledAgain)
{
    Manager manager;
    {
        FakeProvider p("x", "1");
        ASSERT_TRUE(manager.Register(p.m_func, "Gone"));
    }
    Tree tree;
    EXPECT_TRUE(manager.GetDiagnostics(tree));
    EXPECT_TRUE(tree.empty());
}

TEST(OsDiagnosticsTest, ProviderOutlivingItsManagerDoesNotReachBack)
{
    // The provider is declared outside the block, so the manager dies first. It must release the
    // functor as it goes, or the next manager would refuse it as still registered.
    FakeProvider p("x", "1");
    {
        Manager manager;
        ASSERT_TRUE(manager.Register(p.m_func, "P"));
    }
    Manager next;
    EXPECT_TRUE(next.Register(p.m_func, "P"));
}

TEST(OsDiagnosticsTest, ProcessWideManagerHoldsTheLayerProviders)
{
    Tree tree;
    EXPECT_TRUE(Manager::Get().GetDiagnostics(tree));
    // The lookup would create a missing node, so only a value that is not empty shows that a
    // provider filled it.
    EXPECT_FALSE(tree["Memory!RAM total"].value().value.empty());
    EXPECT_EQ(&Manager::Get(), &Manager::Get());
}

TEST(OsDiagnosticsTest, PathOperatorDropsEmptyPieces)
{
    Tree tree;
    Tree& ab = tree["a!b"];
    // Comparing addresses shows that these spellings find the existing node and do not create a
    // second one beside it.
    EXPECT_EQ(&tree["a!!b"], &ab);
    EXPECT_EQ(&tree["!a!b!"], &ab);
    EXPECT_EQ(&tree[""], &tree);
    EXPECT_EQ(&tree["!!"], &tree);
    EXPECT_EQ(ab.name(), "b");
    EXPECT_EQ(ab.value().status, 1);
    EXPECT_TRUE(ab.value().value.empty());
}

TEST(OsDiagnosticsTest, BinaryRoundTripKeepsNamesValuesStatusesAndOrder)
{
    Tree tree;
    // CPU is added before Board, yet both trees list Board first: children are kept by name, not
    // by insertion.
    tree["Hardware!Sensors!CPU"].value() = Element{"80 C", 2};
    tree["Hardware!Sensors!Board"].value().value = "35 C";
    tree["Memory"].value().value = "";
    tree.value().value = "root";

    ByteStream out;
    out << tree;
    ByteStream in(out.Bytes());
    Tree back;
    qor::StreamIn(in, back);
    EXPECT_TRUE(in.igood());

    EXPECT_EQ(back.value().value, "root");
    EXPECT_EQ(ChildNames(back), (std::vector<std::string>{"Hardware", "Memory"}));
    EXPECT_EQ(ChildNames(back["Hardware!Sensors"]), (std::vector<std::string>{"Board", "CPU"}));
    EXPECT_EQ(back["Hardware!Sensors!CPU"].value().value, "80 C");
    EXPECT_EQ(back["Hardware!Sensors!CPU"].value().status, 2);
    EXPECT_EQ(back["Hardware!Sensors!Board"].value().status, 1);
    // Comparing the text forms also covers the nodes that have no check of their own above.
    EXPECT_EQ(OsDiagnosticsText(back), OsDiagnosticsText(tree));
}

TEST(OsDiagnosticsTest, LeafElementIsValueThenStatusAndChildCountBigEndian)
{
    Tree leaf;
    // Two different bytes in the status make its byte order visible.
    leaf.value() = Element{"", 0x0102};
    ByteStream out;
    out << leaf;
    std::vector<uint8_t> const& b = out.Bytes();
    ASSERT_GE(b.size(), 6u);
    // The last six bytes are the status in two and the child count in four. The size check before
    // this keeps end() - 6 inside the vector.
    std::vector<uint8_t> const tail(b.end() - 6, b.end());
    EXPECT_EQ(tail, (std::vector<uint8_t>{0x01, 0x02, 0, 0, 0, 0}));
}

TEST(OsDiagnosticsTest, TruncatedStreamStopsWithFailure)
{
    Tree tree;
    tree["a!b"].value().value = "v";
    ByteStream out;
    out << tree;
    std::vector<uint8_t> bytes = out.Bytes();
    // The stream ends with the four-byte child count of leaf b. Cutting three bytes leaves one, so
    // reading fails inside the very last field.
    bytes.resize(bytes.size() - 3);
    ByteStream in(bytes);
    Tree back;
    qor::StreamIn(in, back);
    EXPECT_FALSE(in.igood());
}

TEST(OsDiagnosticsTest, TextFormIndentsAndQuotesValues)
{
    Tree tree;
    tree["Memory!RAM free"].value().value = "1500 MB";
    // The lookup alone creates this node, which stays without a value.
    tree["Memory!Empty"];
    tree["Memory"].value().value = "m";
    EXPECT_EQ(OsDiagnosticsText(tree["Memory!Empty"]), "<Empty/>\n");
    EXPECT_EQ(OsDiagnosticsText(tree), "<>\n"
                                       "    <Memory=\"m\">\n"
                                       "        <Empty/>\n"
                                       "        <RAM free=\"1500 MB\"/>\n"
                                       "    </Memory>\n"
                                       "</>\n");
}

namespace {

// The stored form of a chain: each node holds one child named by the next
// name; the last is a leaf. Values are empty with status 1.
std::vector<uint8_t> StoredChain(std::vector<std::string> const& names)
{
    ByteStream s;
    for (std::string const& name : names) {
        // The operand types set the stored widths: two bytes for the status, four for the child
        // count. A plain int here would not match what the reader expects.
        s << qor::string<char>() << static_cast<unsigned short>(1) << 1u;
        s << qor::string<char>(name);
    }
    s << qor::string<char>() << static_cast<unsigned short>(1) << 0u;
    return s.Bytes();
}

std::string Path(unsigned pieces)
{
    std::string path = "a";
    for (unsigned i = 1; i < pieces; ++i)
        path += "!a";
    return path;
}

unsigned Depth(Tree const& tree)
{
    unsigned depth = 0;
    // Follows first children only, which is enough for the chains used here; a tree without
    // children has depth 0.
    for (Tree const* node = &tree; !node->empty(); node = &*node->begin())
        ++depth;
    return depth;
}

} // namespace

TEST(OsDiagnosticsTest, EveryPieceOfAStoredNameIsALevelOfTheLimit)
{
    unsigned const limit = Tree::max_stream_depth;
    struct Case {
        char const* what;
        std::vector<std::string> names;
        bool loads;
    };
    // The nesting alone stays within the limit here. The last name adds 45 levels to limit - 1,
    // which goes 44 past it, so the reader has to count the pieces of a name and not just the
    // nodes.
    std::vector<std::string> deep(limit - 1, "n");
    deep.push_back(Path(45));
    std::vector<Case> const cases = {
        {"one name of 100000 pieces", {Path(100000)}, false},
        {"255 levels, then a name of 45 pieces", deep, false},
        {"a name of pieces reaching the limit", {Path(limit / 2), Path(limit / 2)}, true},
        {"one piece past the limit", {Path(limit / 2), Path(limit / 2 + 1)}, false},
        {"names without pieces, nested past the limit", std::vector<std::string>(limit + 1, "!"), false},
    };
    for (Case const& c : cases) {
        // The bytes are put together by hand because the writer refuses trees this deep. In the
        // last case the names have no pieces and would add no level to the tree, yet the nesting
        // itself is still limited.
        ByteStream in(StoredChain(c.names));
        Tree tree;
        qor::StreamIn(in, tree);
        EXPECT_EQ(in.igood(), c.loads) << c.what;
        // Also holds after a failure: what was built before the reader stopped must not exceed the
        // limit.
        EXPECT_LE(Depth(tree), limit) << c.what;
        if (!c.loads) {
            EXPECT_EQ(in.LastMessage(), L"tree nested too deeply") << c.what;
        }
    }
}

TEST(OsDiagnosticsTest, OnlyATreeTheReaderTakesIsWritten)
{
    Tree deepest;
    deepest[Path(Tree::max_stream_depth)].value().value = "leaf";
    ByteStream out;
    out << deepest;
    ASSERT_TRUE(out.ogood());
    Tree back;
    ByteStream in(out.Bytes());
    qor::StreamIn(in, back);
    EXPECT_TRUE(in.igood());
    EXPECT_EQ(Depth(back), Tree::max_stream_depth);
    EXPECT_EQ(back[Path(Tree::max_stream_depth)].value().value, "leaf");

    // One level more than the reader takes. The empty output shows that the depth is checked
    // before the first byte is written, so no half tree is left in the stream.
    Tree deeper;
    deeper[Path(Tree::max_stream_depth + 1)];
    ByteStream refused;
    refused << deeper;
    EXPECT_FALSE(refused.ogood());
    EXPECT_EQ(refused.LastMessage(), L"tree nested too deeply");
    EXPECT_TRUE(refused.Bytes().empty());
}
