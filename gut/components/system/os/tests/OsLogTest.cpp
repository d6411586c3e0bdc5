/*
 * Tests severity masks, log contexts and the manager that holds contexts by their dotted full
 * names. A mask is a set of bits: Debug 1, Information 2, Warning 4, Error 8 and Critical 16, so
 * All is 31 and AllButDebug is 30. Contexts link to a parent and register under their full name; a
 * context tree taken from the manager carries their masks out, and setting a tree writes masks
 * back. The last tests send messages through OS_LOG and read them from a recording writer. The
 * manager is shared, so the tests rely on local contexts leaving it when they are destroyed.
 */
#include "system/os/oslog.h"
#include "system/os/oslogmanager.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Os::Log::Context;
using Os::Log::Manager;
using Os::Log::Severity;

// Names run from the lowest bit up: 9 is 1 + 8, hence "Debug,Error". Bit 32 has no name, so 32
// alone gives an empty text and not "None", and 63, which differs from 31, lists the five names
// and drops the extra bit.
TEST(LogSeverityTest, ToStringNamesTheBitsInOrder)
{
    struct Case {
        Severity mask;
        char const* text;
    } const cases[] = {
        {0, "None"},
        {31, "All"},
        {9, "Debug,Error"},
        {32, ""},
        {63, "Debug,Information,Warning,Error,Critical"},
        {20, "Warning,Critical"},
        {30, "Information,Warning,Error,Critical"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Os::Log::toString(c.mask), c.text) << "mask " << c.mask;
}

// The text is searched for each name, case included, and not split at commas: "Errors only"
// contains "Error" and gives 8, while "debug" gives 0. "None" in front of another name adds no bit
// and cancels none, so "NoneDebug" is 1.
TEST(LogSeverityTest, FromStringFindsNamesAnywhere)
{
    struct Case {
        char const* text;
        Severity mask;
    } const cases[] = {
        {"All", 31},        {"Warning,Critical", 20}, {"None", 0},  {"all", 0},
        {"Debug,Error", 9}, {"Errors only", 8},       {"debug", 0}, {"", 0},
        {"NoneDebug", 1},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Os::Log::fromString(c.text), c.mask) << "text '" << c.text << "'";
}

// A level passes when its mask and the severity share a bit, and leaf, middle and root must all
// pass. For severity 1 | 8 = 9, root 1 and middle 8 both pass; with middle 4 the result of 4 & 9
// is 0 and the call is off.
TEST(LogContextTest, IsEnabledNeedsASharedBitAtEveryLevel)
{
    struct Case {
        Severity root, middle, leaf, severity;
        bool enabled;
    } const cases[] = {
        {31, 31, 30, Os::Log::Debug, false},
        {31, 31, 30, Os::Log::Error, true},
        {0, 31, 30, Os::Log::Error, false},
        {31, 0, 31, Os::Log::Critical, false},
        // Two bits: each level needs one of them, not the same one.
        {Os::Log::Debug, Os::Log::Error, 31, Os::Log::Debug | Os::Log::Error, true},
        {Os::Log::Debug, Os::Log::Warning, 31, Os::Log::Debug | Os::Log::Error, false},
        {31, 31, 31, 0, false},
    };
    int row = 0;
    for (Case const& c : cases) {
        std::string const name = "EnabledRoot" + std::to_string(row++);
        Context root(name.c_str(), c.root);
        Context middle("Middle", root, c.middle);
        Context leaf("Leaf", middle, c.leaf);
        // The counter has already moved on here, so a failure in the first table entry is reported
        // as row 1.
        EXPECT_EQ(leaf.IsEnabled(c.severity), c.enabled) << "row " << row;
    }
}

// A bool stands for a whole mask: true is 31, false is 0. A child keeps the mask it was given even
// where its parent has less, so childAll holds 31 below a parent of 30; the parent only counts
// when IsEnabled walks up.
TEST(LogContextTest, ConstructorsSetParentAndMask)
{
    Context all("CtorAll", true);
    Context none("CtorNone", false);
    Context masked("CtorMasked", Os::Log::AllButDebug);
    Context childAll("Child", masked, true);
    Context childNone("Child2", masked, false);
    Context childMasked("Child3", masked, Os::Log::Warning);

    EXPECT_EQ(all.GetMask(), 31);
    EXPECT_EQ(none.GetMask(), 0);
    EXPECT_EQ(masked.GetMask(), 30);
    EXPECT_EQ(all.GetParent(), nullptr);
    EXPECT_EQ(childAll.GetMask(), 31);
    EXPECT_EQ(childNone.GetMask(), 0);
    EXPECT_EQ(childMasked.GetMask(), 4);
    EXPECT_EQ(childMasked.GetParent(), &masked);
}

TEST(LogContextTest, LayerContextsAndNames)
{
    Context const& os = Os::OsLogContext();
    Context const& log = Os::LogLogContext();
    EXPECT_EQ(os.GetFullName(), "Os");
    EXPECT_EQ(os.GetMask(), Os::Log::All);
    EXPECT_EQ(log.GetFullName(), "Os.Log");
    EXPECT_EQ(log.GetParent(), &os);

    Context manager("LineageLeaf", log, Os::Log::AllButDebug);
    EXPECT_EQ(manager.GetFullName(), "Os.Log.LineageLeaf");
    std::vector<qor::string<char>> const expected{"Os", "Log", "LineageLeaf"};
    EXPECT_EQ(manager.GetLineage(), expected);
    EXPECT_EQ(Context::GetLineage(manager.GetFullName()), expected);
}

// Splitting gives one component more than there are dots: ".a." has two dots and yields three
// parts, and the empty name yields a single empty part.
TEST(LogContextTest, StaticLineageKeepsEmptyComponents)
{
    EXPECT_EQ(Context::GetLineage("a..b"), (std::vector<qor::string<char>>{"a", "", "b"}));
    EXPECT_EQ(Context::GetLineage(""), (std::vector<qor::string<char>>{""}));
    EXPECT_EQ(Context::GetLineage(".a."), (std::vector<qor::string<char>>{"", "a", ""}));
}

TEST(LogContextTest, DuplicateFullNameStaysUnregistered)
{
    Context root("DuplicateRoot", Os::Log::All);
    Context first("Same", root, Os::Log::All);
    {
        // Ends its life inside this block, so the check after it shows that destroying an
        // unregistered duplicate does not remove the first context's entry.
        Context second("Same", root, Os::Log::All);
        EXPECT_TRUE(first.IsRegistered());
        EXPECT_FALSE(second.IsRegistered());
    }
    EXPECT_TRUE(first.IsRegistered());

    // The name still reaches the first context through the tree.
    Manager::ContextTree tree;
    tree["DuplicateRoot.Same"] = Os::Log::Error;
    Manager::Get()->SetContextTree(tree);
    EXPECT_EQ(first.GetMask(), Os::Log::Error);
}

// Unregistering by name reaches back into the context and clears its flag, and a second attempt
// finds nothing and returns false. At the end, the new context is destroyed before root, which by
// then no longer counts as registered.
TEST(LogContextTest, UnregisterClearsTheFlagSoDestructionDoesNotCallBack)
{
    Context root("UnregisterRoot", Os::Log::All);
    EXPECT_TRUE(root.IsRegistered());
    EXPECT_TRUE(Manager::Get()->UnregisterContext("UnregisterRoot"));
    EXPECT_FALSE(root.IsRegistered());
    EXPECT_FALSE(Manager::Get()->UnregisterContext("UnregisterRoot"));
    // A new context may take the name now.
    Context again("UnregisterRoot", Os::Log::All);
    EXPECT_TRUE(again.IsRegistered());
}

// Masks of the contexts of one small tree, read back in a fixed order.
struct TreeContexts {
    // Parents must be declared before their children: members are constructed in this order, and
    // each child takes a reference to its parent.
    Context root{"TreeRoot", Os::Log::All};
    Context a{"A", root, Os::Log::AllButDebug};
    Context b{"B", a, Os::Log::Warning};
    Context c{"C", root, Os::Log::Error};

    std::vector<Severity> Masks() const { return {root.GetMask(), a.GetMask(), b.GetMask(), c.GetMask()}; }
};

TEST(LogContextTreeTest, TreeHoldsEveryRegisteredContextAtItsPath)
{
    TreeContexts contexts;
    // Makes sure that Os and Os.Log exist before the tree is taken, even when this test runs
    // alone.
    Os::LogLogContext();
    Manager::ContextTree tree = Manager::Get()->GetContextTree();
    EXPECT_TRUE(tree.name().empty());
    EXPECT_EQ(tree.value(), 0);
    EXPECT_EQ(tree["TreeRoot"].value(), Os::Log::All);
    EXPECT_EQ(tree["TreeRoot.A"].value(), Os::Log::AllButDebug);
    EXPECT_EQ(tree["TreeRoot.A.B"].value(), Os::Log::Warning);
    EXPECT_EQ(tree["TreeRoot.C"].value(), Os::Log::Error);
    EXPECT_EQ(tree["Os"].value(), Os::Log::All);
    EXPECT_EQ(tree["Os.Log"].value(), Os::Log::All);
}

TEST(LogContextTreeTest, UnchangedTreeKeepsEveryMask)
{
    TreeContexts contexts;
    Manager::ContextTree const before = Manager::Get()->GetContextTree();
    Manager::Get()->SetContextTree(before);
    EXPECT_EQ(contexts.Masks(), (std::vector<Severity>{31, 30, 4, 8}));

    // Printing both trees compares names and structure as well, including contexts outside the
    // four whose masks are checked above.
    qor::text_base<char> first(4096, 0), second(4096, 0);
    qor::TextOut(first, before, 0);
    qor::TextOut(second, Manager::Get()->GetContextTree(), 0);
    EXPECT_STREQ(first.c_str(), second.c_str());
}

TEST(LogContextTreeTest, EditedTreeSetsNamedMasksOnly)
{
    TreeContexts contexts;
    Manager::ContextTree tree = Manager::Get()->GetContextTree();
    // A goes from 30 to 31 and C from 8 to 0. The root and B keep 31 and 4 because the copied tree
    // still carries those values.
    tree["TreeRoot.A"] = Os::Log::All;
    tree["TreeRoot.C"] = Os::Log::None;
    tree["TreeRoot.Missing.Deeper"] = Os::Log::Debug; // names no context: ignored
    Manager::Get()->SetContextTree(tree);
    EXPECT_EQ(contexts.Masks(), (std::vector<Severity>{31, 31, 4, 0}));

    // A tree with only some contexts leaves the others alone; the path
    // components on the way carry a value of their own, 0 when not set.
    Manager::ContextTree partial;
    // Creates A on the way with value 0, so A drops from 31 to 0 while B becomes 16. The root
    // would become 0 too without the next line. C is not in this tree and keeps the 0 set before.
    partial["TreeRoot.A.B"] = Os::Log::Critical;
    partial["TreeRoot"] = Os::Log::All;
    Manager::Get()->SetContextTree(partial);
    EXPECT_EQ(contexts.Masks(), (std::vector<Severity>{31, 0, 16, 0}));
}

TEST(LogContextTreeTest, SubtreeNodeIsNamedByItsAncestors)
{
    TreeContexts contexts;
    Manager::ContextTree tree;
    // Also creates TreeRoot with value 0. That value is not applied, since only the node for A and
    // what lies below it are passed on, so the root keeps 31 and C keeps 8.
    tree["TreeRoot.A.B"] = Os::Log::Debug;
    tree["TreeRoot.A"] = Os::Log::Information;
    tree["TreeRoot.C"] = Os::Log::Critical;
    // Only the A subtree: TreeRoot.C is outside it.
    Manager::Get()->SetContextTree(tree["TreeRoot.A"]);
    EXPECT_EQ(contexts.Masks(), (std::vector<Severity>{31, 2, 1, 8}));
}

TEST(LogContextTreeTest, MaskAtAnAncestorSilencesTheSubtree)
{
    TreeContexts contexts;
    testsupport::ScopedLogRecorder recorder("TreeRecorder");
    Os::Log::Writer::Guard quiet(qor::string<char>("SysLog"));

    OS_LOG(contexts.b, Os::Log::Warning, "first");
    Manager::ContextTree tree;
    tree["TreeRoot"] = Os::Log::Critical;
    // B's own mask still allows Warning, but at the root 16 & 4 is 0, so "second" is dropped.
    // Putting the root back to 31 is enough for "third" to pass.
    Manager::Get()->SetContextTree(tree);
    OS_LOG(contexts.b, Os::Log::Warning, "second");
    tree["TreeRoot"] = Os::Log::All;
    Manager::Get()->SetContextTree(tree);
    OS_LOG(contexts.b, Os::Log::Warning, "third");

    EXPECT_EQ(recorder->Texts(), (std::vector<std::string>{"first", "third"}));
}

int g_built = 0;

char const* BuildText()
{
    ++g_built;
    return "built";
}

// The mask is tested before the stream expression is evaluated, so arguments with side effects or
// a high cost do not run for a disabled severity.
TEST(LogCallSiteTest, DisabledCallNeverBuildsTheText)
{
    Context quietRoot("CallSiteRoot", Os::Log::AllButDebug);
    testsupport::ScopedLogRecorder recorder("CallSiteRecorder");
    Os::Log::Writer::Guard quiet(qor::string<char>("SysLog"));

    g_built = 0;
    OS_LOG(quietRoot, Os::Log::Debug, "never " << BuildText());
    EXPECT_EQ(g_built, 0);
    EXPECT_TRUE(recorder->Records().empty());

    OS_LOG(quietRoot, Os::Log::Information, "value " << 42 << " " << BuildText());
    EXPECT_EQ(g_built, 1);
    std::vector<testsupport::LogRecord> const records = recorder->Records();
    ASSERT_EQ(records.size(), 1u);
    testsupport::LogRecord const& r = records[0];
    EXPECT_EQ(r.text, "value 42 built");
    EXPECT_EQ(r.length, r.text.size());
    EXPECT_EQ(r.context, "CallSiteRoot");
    EXPECT_EQ(r.severity, Os::Log::Information);
    EXPECT_EQ(r.file, "OsLogTest.cpp"); // the base name only
    // Searches for the test name within the function text, because the form of the surrounding
    // text depends on the compiler.
    EXPECT_NE(r.function.find("DisabledCallNeverBuildsTheText"), std::string::npos) << r.function;
    EXPECT_EQ(r.threadId, Os::Thread::GetId());
}

} // namespace
