/*
 * Checks how data trees, path nodes, paths and variant lists are stored and read back in three
 * forms: plain stream, binary archive file and text archive file. The tests either write a value,
 * load it and compare, or build the stored bytes or text by hand and load those. A node stores
 * codes, not pointers, so loading has to look up its type, offset and calculated-field functions
 * again; much of the file covers how that lookup succeeds or is refused. Failures surface in two
 * ways: a plain stream turns bad and keeps a message, while an archive file read throws
 * qor::archive_failure. Depth limits and the text dump are covered too.
 */
#include "system/xtti/data_tree.h"

#include "system/os/oslogwriter.h"
#include "system/qorlib/text.h"
#include "system/xtti/archive.h"
#include "system/xtti/archive_text.h"
#include "system/xtti/builtin.h"
#include "system/xtti/data_path.h"
#include "system/xtti/data_tree_iterator.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "system/xtti/tests/DataTreeTestTypes.h"
#include "system/xtti/variant_list.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

using namespace trees_test;
using testing::HasSubstr;
using xtti_test::Bytes;

namespace {

constexpr unsigned none = DataElement::no_index;
constexpr xtti::type_code tree_code = 1205;

// Declared ahead because the two comparisons call each other: a tree compares its nodes, and a
// node compares its subtree.
void ExpectSameTree(DataTree const& a, DataTree const& b);

void ExpectSameNode(DataTreeNode const& a, DataTreeNode const& b)
{
    // The traces stack up during recursion, so a failure deep in a tree lists the data codes on
    // the way down to it.
    SCOPED_TRACE(a.dataCode);
    EXPECT_EQ(a.dataCode, b.dataCode);
    EXPECT_EQ(a.index, b.index);
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.contextTypeCode, b.contextTypeCode);
    // The offset, getter and setter have no place in the stored form, so on a loaded tree these
    // checks show that the lookup by context found the same member.
    EXPECT_EQ(a.offset, b.offset);
    EXPECT_EQ(a.getter, b.getter);
    EXPECT_EQ(a.setter, b.setter);
    EXPECT_EQ(a.mode, b.mode);
    // A fatal check, because the next step follows both pointers once a.subtree is set.
    ASSERT_EQ(a.subtree == nullptr, b.subtree == nullptr);
    if (a.subtree)
        ExpectSameTree(*a.subtree, *b.subtree);
}

void ExpectSameTree(DataTree const& a, DataTree const& b)
{
    // Fatal as well: the loop runs over a's size and indexes b with it.
    ASSERT_EQ(a.size(), b.size());
    for (unsigned i = 0; i < a.size(); ++i)
        ExpectSameNode(a[i], b[i]);
}

// Nodes of every mode: members, calculated members, whole values, indexed
// and nested ones, a calculated node with a subtree and a nested bit
// without a subtree.
DataTree SampleTree()
{
    DataTree tree;
    tree.AddAvailableFields(OuterCode, DataTree::keep_aggregates);
    // Borrows the functions of the last field that the line above added. They go into the
    // hand-made Twice node further down, and must be the ones a load finds for Twice, or the round
    // trip comparison would fail.
    calculated_get_fn const get = tree.back().getter;
    calculated_set_fn const set = tree.back().setter;
    tree.AddLeaf(B, 4, InnerCode);
    qor::ptr<DataTree> sub(new DataTree);
    sub->AddLeaf(A, InnerCode);
    sub->NestAvailableFields(InnerCode, 1, DataTree::keep_aggregates);
    tree.AddNest(InnerMember, OuterCode, sub);
    // Passed on as a raw pointer that becomes the node's subtree, so nothing here deletes it.
    DataTree* calcSub = new DataTree;
    calcSub->AddLeaf(Id, OuterCode);
    tree.push_back(DataTreeNode());
    tree.back().SetField(Twice, 2, xtti::TypeReg(21), OuterCode, 0, get, set, calcSub);
    // Claims a subtree without having one. Such a node is stored with a null object in the
    // subtree's place, and must come back with the bit set and the pointer null.
    tree.AddType(22, none).mode |= DataTreeNode::nested;
    tree.Add(SingleCode, none, false); // data code 0 in a context with members
    tree.AddLeaf(77, 0);
    return tree;
}

// A chain of nested nodes `levels` deep, the root level counted.
DataTree Chain(unsigned levels)
{
    DataTree root;
    DataTree* tree = &root;
    // Starts at 1 because the root is already the first level: levels = 3 adds two nested trees,
    // and levels = 1 adds none.
    for (unsigned level = 1; level < levels; ++level)
        tree = tree->AddType(22, none).AddTree(new DataTree);
    // Puts a plain node into the deepest tree, so the last level is not empty.
    tree->AddType(22, none);
    return root;
}

// Turns the untyped result of a load into an owning pointer. The cast relies on the object having
// been asked for as tree_code, and the stored type is compared to confirm it. Null is passed
// through, so the caller must check for it.
std::unique_ptr<DataTree> DataTreeArchiveLoaded(void* object, xtti::type_reg const* stored)
{
    if (object) {
        EXPECT_EQ(&xtti::TypeReg(tree_code), stored);
    }
    return std::unique_ptr<DataTree>(static_cast<DataTree*>(object));
}

class DataTreeArchiveTest : public testing::Test {
protected:
    // Returns the path of the written file, ready to be given to Read with the same text flag; a
    // file written in one form must be read in that form.
    std::string Write(std::string const& name, DataTree const& tree, bool text)
    {
        xtti_test::WriteArchive(
            dir, name,
            [&](xtti::xtti_file_ostream& out) {
                if (text)
                    xtti::save_object_text(out, &tree, tree_code, tree_code);
                else
                    xtti::save_object(out, &tree, tree_code, tree_code);
            },
            text);
        return dir / name;
    }

    // A refused file does not give null here: the qor::archive_failure thrown while reading passes
    // through to the caller, and the refusal tests catch it.
    std::unique_ptr<DataTree> Read(std::string const& path, bool text)
    {
        void* object = nullptr;
        xtti::type_reg const* stored = nullptr;
        xtti_test::ReadArchive(path, [&](xtti::xtti_file_istream& in) {
            object = text ? xtti::load_object_text(in, tree_code, &stored) : xtti::load_object(in, tree_code, &stored);
        });
        return DataTreeArchiveLoaded(object, stored);
    }

    testsupport::TempDir dir;
    Os::Log::Writer::Guard quiet{qor::string<char>("SysLog")};
};

} // namespace

TEST_F(DataTreeArchiveTest, TreeRoundTripsInEveryForm)
{
    DataTree const tree = SampleTree();
    for (bool text : {false, true}) {
        SCOPED_TRACE(text ? "text file" : "binary file");
        std::unique_ptr<DataTree> back = Read(Write(text ? "tree.txt" : "tree.bin", tree, text), text);
        ASSERT_NE(nullptr, back);
        ExpectSameTree(tree, *back);
    }
    SCOPED_TRACE("plain stream");
    // Not an archive file stream, so the same save and load calls use the shorter layout without
    // member tags and lengths.
    testsupport::ByteStream plain;
    xtti::save_object(plain, &tree, tree_code, tree_code);
    xtti::type_reg const* stored = nullptr;
    void* object = xtti::load_object(plain, tree_code, &stored);
    std::unique_ptr<DataTree> back = DataTreeArchiveLoaded(object, stored);
    ASSERT_NE(nullptr, back);
    EXPECT_TRUE(plain.igood());
    // The load must use up exactly what the save wrote; leftover bytes would mean that the two
    // disagree about the layout.
    EXPECT_TRUE(plain.Rest().empty());
    ExpectSameTree(tree, *back);
}

TEST_F(DataTreeArchiveTest, TextFormOfANode)
{
    DataTree tree;
    tree.AddLeaf(B, 4, InnerCode);
    std::string const content = testsupport::TempDir::ReadFile(Write("node.txt", tree, true));
    std::wstring text;
    // Starts after the file's first two bytes and joins each low byte with the high byte after it,
    // so 3C 00 becomes the character '<'.
    for (std::size_t i = 2; i + 1 < content.size(); i += 2)
        text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(content[i]) |
                                            (static_cast<unsigned char>(content[i + 1]) << 8)));
    // Mode 4 comes from the index given to AddLeaf; a node without an index, as in the dump test
    // below, has mode 0.
    EXPECT_THAT(text, HasSubstr(L"<DataTreeNode type=\"1203\" mode=\"4\" type_code=\"22\" contextTypeCode=\"60600\">"));
    EXPECT_THAT(text, HasSubstr(L"<DataElement type=\"88\">"));
    EXPECT_THAT(text, HasSubstr(L"</DataTreeNode>"));
}

// The binary layout inside a plain stream, and back.
TEST_F(DataTreeArchiveTest, NodeBytes)
{
    DataTreeNode node;
    node.dataCode = 35;
    node.SetTypeOnly(22, 2);
    node.contextTypeCode = 88;
    // The order is data code, index, a 16-bit mode, type code and context code. The index 2 also
    // sets bit 4 of the mode.
    Bytes const expected = Bytes().u32(35).u32(2).u16(4).u32(22).u32(88);
    testsupport::ByteStream s;
    node.save(s);
    EXPECT_EQ(expected.vec(), s.Bytes());

    // The nested bit without a subtree stores the null object.
    node.mode |= DataTreeNode::nested;
    testsupport::ByteStream n;
    node.save(n);
    // Mode 4 plus the nested bit 2 gives 6, and the null object follows the context: the object
    // tag and then type code 0.
    EXPECT_EQ(Bytes().u32(35).u32(2).u16(6).u32(22).u32(88).u16(0xD731).u16(0).vec(), n.Bytes());

    DataPathNode path;
    path.dataCode = 9;
    path.index = 1;
    testsupport::ByteStream p;
    path.save(p);
    // The layout is that of a tree node, with zeros for mode, type and context. This shared layout
    // is what lets a stored tree node be read as a path node.
    EXPECT_EQ(Bytes().u32(9).u32(1).u16(0).u32(0).u32(0).vec(), p.Bytes());
}

TEST_F(DataTreeArchiveTest, StoredTreeNodeReadsAsPathNode)
{
    // Without a subtree, from a plain stream.
    DataTreeNode node;
    node.Set(B, &xtti::TypeReg(InnerCode), 5u);
    testsupport::ByteStream s;
    node.save(s);
    DataPathNode path;
    path.load(s);
    EXPECT_TRUE(s.igood());
    // The mode, type and context that a path node has no use for must be consumed too, or they
    // would be taken for the next value.
    EXPECT_TRUE(s.Rest().empty());
    EXPECT_EQ(static_cast<unsigned>(B), path.dataCode);
    EXPECT_EQ(5u, path.index);

    // With a subtree, from a file: the subtree is passed over.
    node.AddTree(new DataTree)->AddLeaf(A, InnerCode);
    xtti::type_reg const& nodeType = xtti::TypeReg(1203);
    xtti::type_reg const& pathType = xtti::TypeReg(69);
    xtti::type_reg const& uint = xtti::TypeReg(22);
    // A marker stored right behind the node. If the path node read stopped inside the subtree or
    // ran past it, the value read back would differ.
    unsigned const after = 0xABCD1234;
    xtti_test::WriteArchive(dir, "node.bin", [&](xtti::xtti_file_ostream& out) {
        nodeType.save(out, &node, nodeType);
        uint.save(out, &after, uint);
    });
    DataPathNode read;
    unsigned following = 0;
    xtti_test::ReadArchive(dir / "node.bin", [&](xtti::xtti_file_istream& in) {
        pathType.load(in, &read, pathType);
        uint.load(in, &following, uint);
        EXPECT_TRUE(in.igood());
    });
    // Of all that was stored, the path node takes over just the data code and the index.
    EXPECT_EQ(static_cast<unsigned>(B), read.dataCode);
    EXPECT_EQ(5u, read.index);
    EXPECT_EQ(after, following);
}

TEST_F(DataTreeArchiveTest, PathsRoundTrip)
{
    DataPath path;
    DataPathNode step;
    step.dataCode = 3;
    // The first step goes in with its default index, the second with 7, so the path holds one step
    // with and one without an index.
    path.push_back(step);
    step.dataCode = 4;
    step.index = 7;
    path.push_back(step);
    for (bool text : {false, true}) {
        SCOPED_TRACE(text);
        std::string const name = text ? "path.txt" : "path.bin";
        xtti_test::WriteArchive(
            dir, name,
            [&](xtti::xtti_file_ostream& out) {
                if (text)
                    xtti::save_object_text(out, &path, 93, 93);
                else
                    xtti::save_object(out, &path, 93, 93);
            },
            text);
        void* object = nullptr;
        xtti::type_reg const* stored = nullptr;
        // The lambda assigns to locals declared outside it, because the archive is open only while
        // ReadArchive runs.
        xtti_test::ReadArchive(dir / name, [&](xtti::xtti_file_istream& in) {
            object = text ? xtti::load_object_text(in, 93, &stored) : xtti::load_object(in, 93, &stored);
        });
        std::unique_ptr<DataPath> back(static_cast<DataPath*>(object));
        ASSERT_NE(nullptr, back);
        // Fatal, since the checks below index both elements.
        ASSERT_EQ(2u, back->size());
        EXPECT_EQ(3u, (*back)[0].dataCode);
        EXPECT_EQ(none, (*back)[0].index);
        EXPECT_EQ(4u, (*back)[1].dataCode);
        EXPECT_EQ(7u, (*back)[1].index);
    }
}

TEST_F(DataTreeArchiveTest, ReadingResolvesOrFails)
{
    // The four numbers go into the stream as they are, so a case can describe a node that the tree
    // functions might not build. Mode 0 is a plain node and mode 1 a calculated one.
    struct Case {
        char const* what;
        unsigned dataCode;
        unsigned mode;
        unsigned typeCode;
        unsigned context;
        std::wstring error; // empty: no failure
    };
    // Three cases load without error: an unregistered type code just leaves the type null, a node
    // without context has no member to look up, and data code 0 with its own type as context is
    // the whole value. The others fail because the context is not registered, or because the code
    // is missing there or is of the other kind, calculated instead of plain or the reverse.
    Case const cases[] = {
        {"unregistered type", A, 0, UnregisteredCode, InnerCode, L""},
        {"no context, no lookup", Missing, 0, 22, 0, L""},
        {"whole value", 0, 0, SingleCode, SingleCode, L""},
        {"calculated, unregistered context", Sum, 1, 0, UnregisteredCode,
         L"can't resolve calculated field 1010 since context 60699 isn't registered"},
        {"calculated, no context", Sum, 1, 0, 0,
         L"can't resolve calculated field 1010 since context 0 isn't registered"},
        {"calculated, plain member", Id, 1, 0, OuterCode,
         L"calculated field code 1020 not found in type trees_test::Outer"},
        {"unregistered context", A, 0, 21, UnregisteredCode,
         L"can't resolve field 1001 since context 60699 isn't registered"},
        {"unknown member", Missing, 0, 21, OuterCode, L"data code 4242 not found in type trees_test::Outer"},
        {"calculated member as plain", Twice, 0, 0, OuterCode, L"data code 1030 not found in type trees_test::Outer"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // A nested node: a failure must end the read before the subtree.
        testsupport::ByteStream s(Bytes()
                                      .u32(c.dataCode)
                                      .u32(none)
                                      .u16(c.mode | DataTreeNode::nested)
                                      .u32(c.typeCode)
                                      .u32(c.context)
                                      .u16(0xD731)
                                      .u16(0)
                                      .vec());
        DataTreeNode node;
        node.subtree = new DataTree; // destroyed by the read
        node.load(s);
        // The old subtree must be gone whether or not the read succeeds, so a reused node does not
        // keep children of its former content.
        EXPECT_EQ(nullptr, node.subtree);
        // Code and context are filled in before the lookup, so they are there even after a
        // failure.
        EXPECT_EQ(c.dataCode, node.dataCode);
        EXPECT_EQ(c.context, node.contextTypeCode);
        if (c.error.empty()) {
            EXPECT_TRUE(s.igood());
            EXPECT_TRUE(s.Rest().empty());
        } else {
            EXPECT_FALSE(s.igood());
            EXPECT_EQ(c.error, s.LastMessage());
            // The four bytes are the null object's two 16-bit words. They are still unread, so the
            // failure ended the read before the subtree.
            EXPECT_EQ(4u, s.Rest().size());
        }
        // The type stays null for code 0 and for a code that nobody registered; otherwise it is
        // the registration object itself, also in the cases that fail later.
        EXPECT_EQ(c.typeCode == 0 || c.typeCode == UnregisteredCode ? nullptr : &xtti::TypeReg(c.typeCode), node.type);
    }

    // What resolution finds.
    testsupport::ByteStream s(Bytes().u32(Sum).u32(none).u16(1).u32(0).u32(OuterCode).vec());
    DataTreeNode calc;
    calc.load(s);
    EXPECT_TRUE(s.igood());
    // The stream held no function and no offset, so both come from looking up the data code in the
    // stored context.
    EXPECT_NE(nullptr, calc.getter);
    // The calculated field is found in the outer type but belongs to its inner member, so the
    // offset is where that member starts.
    EXPECT_EQ(OffsetOfInner(), calc.offset);
    testsupport::ByteStream m(Bytes().u32(SingleMember).u32(none).u16(0).u32(SingleCode).u32(OuterCode).vec());
    DataTreeNode member;
    member.load(m);
    EXPECT_EQ(OffsetOfSingle(), member.offset);
}

// Loading a tree deeper than an iterator can walk is refused, in every form.
TEST_F(DataTreeArchiveTest, TooDeepTreeIsRefused)
{
    // The limit is written out as a number here while the chains are built from max_levels, so a
    // change of that constant needs this text changed as well.
    std::wstring const refusal = L"data tree nested deeper than 15 levels";
    DataTree const fits = Chain(DataTreeIterator::max_levels);
    // One level more than the chain above, so the two pin the exact edge: max_levels loads,
    // max_levels + 1 does not.
    DataTree const deep = Chain(DataTreeIterator::max_levels + 1);
    for (bool text : {false, true}) {
        SCOPED_TRACE(text ? "text file" : "binary file");
        std::unique_ptr<DataTree> back = Read(Write("fits", fits, text), text);
        ASSERT_NE(nullptr, back);
        ExpectSameTree(fits, *back);

        // Writing sets no such limit: the deep tree is saved without trouble and refused on
        // reading.
        std::string const path = Write("deep", deep, text);
        try {
            Read(path, text);
            ADD_FAILURE() << "no failure";
        } catch (qor::archive_failure const& e) {
            EXPECT_THAT(e.gwhat(), HasSubstr(refusal));
        }
    }

    testsupport::ByteStream plain;
    xtti::save_object(plain, &deep, tree_code, tree_code);
    xtti::type_reg const* stored = nullptr;
    // A plain stream does not throw. The load returns null and leaves the reason in the stream.
    EXPECT_EQ(nullptr, xtti::load_object(plain, tree_code, &stored));
    EXPECT_FALSE(plain.igood());
    EXPECT_EQ(refusal, plain.LastMessage());
    // The failure arises many levels down, and the levels above must not report it again while
    // they return.
    EXPECT_EQ(1, plain.FailCount());

    // The refusal leaves later loads on the thread unaffected.
    testsupport::ByteStream again;
    // Uses the chain with the greatest allowed depth, because a level left over from the refused
    // load would push it over the limit.
    xtti::save_object(again, &fits, tree_code, tree_code);
    void* object = xtti::load_object(again, tree_code, &stored);
    EXPECT_NE(nullptr, DataTreeArchiveLoaded(object, stored));
}

// A stored node whose type is not that of the member its context gives it
// would have row access copy the member as that type (an int read as a
// vector, past the object's end); reading refuses it in every form.
TEST_F(DataTreeArchiveTest, NodeOfAnotherTypeThanItsMemberIsRefused)
{
    xtti::type_reg const& uintVector = xtti::TypeReg(233);
    // The craft function makes a proper tree first and then swaps a node's type pointer. Context
    // and data code stay valid, so the stored type is the one thing that does not fit.
    struct Case {
        char const* what;
        std::function<void(DataTree&)> craft;
        std::wstring refusal;
    };
    Case const cases[] = {
        {"member",
         [&](DataTree& t) {
             t.AddLeaf(B, InnerCode);
             t.AddLeaf(A, InnerCode);
             // Only the second leaf is changed, so the refusal has to come from a node after one
             // that loads properly.
             t[1].type = &uintVector;
         },
         L"field 1001 is stored as qor::vector<unsigned int>, but type trees_test::Inner has it as int"},
        {"member found through a base, in a subtree",
         [&](DataTree& t) {
             qor::ptr<DataTree> sub(new DataTree);
             // The message for this case names the outer type although the member belongs to one
             // of its bases, because the outer type is the node's context.
             sub->AddLeaf(BaseValue, OuterCode);
             (*sub)[0].type = &xtti::TypeReg(InnerListCode);
             t.AddNest(InnerMember, OuterCode, sub);
         },
         L"field 1040 is stored as qor::vector<trees_test::Inner>, but type trees_test::Outer has it as int"},
        {"nested member",
         [&](DataTree& t) {
             qor::ptr<DataTree> sub(new DataTree);
             sub->AddLeaf(A, InnerCode);
             t.AddNest(SingleMember, OuterCode, sub);
             // The subtree fits the false type, so checking the subtree against its parent would
             // find nothing wrong; the parent has to be compared with its own member.
             t[0].type = &xtti::TypeReg(InnerCode);
         },
         L"field 1022 is stored as trees_test::Inner, but type trees_test::Outer has it as trees_test::Single"},
        {"whole value",
         [&](DataTree& t) {
             // Data code 0 stands for the whole context object, so the type it must match is the
             // context type itself.
             t.Add(SingleCode, 2, false);
             t[0].type = &uintVector;
         },
         L"field 0 is stored as qor::vector<unsigned int>, but type trees_test::Single has it as "
         L"trees_test::Single"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        DataTree crafted;
        c.craft(crafted);
        for (bool text : {false, true}) {
            SCOPED_TRACE(text ? "text file" : "binary file");
            std::string const path = Write("crafted", crafted, text);
            try {
                Read(path, text);
                ADD_FAILURE() << "no failure";
            } catch (qor::archive_failure const& e) {
                // A file failure carries more text around the reason, hence the substring match.
                // The plain stream below keeps the bare reason and is compared exactly.
                EXPECT_THAT(e.gwhat(), HasSubstr(c.refusal));
            }
        }
        testsupport::ByteStream plain;
        xtti::save_object(plain, &crafted, tree_code, tree_code);
        xtti::type_reg const* stored = nullptr;
        EXPECT_EQ(nullptr, xtti::load_object(plain, tree_code, &stored));
        EXPECT_EQ(c.refusal, plain.LastMessage());
    }
}

TEST_F(DataTreeArchiveTest, Dump)
{
    qor::gtext text;
    text << DataTreeNode();
    // The parts are data code, index, type name, then context and offset, then mode. A missing
    // index prints as a dash and a null type as "no type".
    EXPECT_STREQ(L"\n0  -  no type; 0 0; 0", text.c_str());

    DataTree tree;
    tree.AddLeaf(35, 88);
    qor::gtext member;
    member << tree[0];
    EXPECT_STREQ(L"\n35  -  unsigned int; 88 0; 0", member.c_str());

    qor::ptr<DataTree> sub(new DataTree);
    sub->AddLeaf(A, InnerCode);
    sub->AddLeaf(B, 2, InnerCode);
    tree.AddNest(InnerMember, OuterCode, sub);
    qor::gtext nested;
    xtti::type_reg const& nodeType = xtti::TypeReg(1203);
    nodeType.to_text(nested, &tree[1], nodeType);
    // The inner member's offset depends on how the platform lays out the class, so it is put in at
    // run time. The final 2 is the nested mode, and the subtree's nodes follow, indented, one to a
    // line.
    std::wstring const expected = L"\n1021  -  trees_test::Inner; 60603 " + std::to_wstring(OffsetOfInner()) +
                                  L"; 2\n  <qor::vector<DataTreeNode>> size 2: \n"
                                  L"    1001  -  int; 60600 0; 0 \n"
                                  L"    1002 2 unsigned int; 60600 4; 4 \n";
    EXPECT_EQ(expected, std::wstring(nested.c_str()));
    // The nested dump raises the indent while it prints and has to restore it, or text added later
    // would be shifted.
    EXPECT_EQ(0, nested.get_indent());

    DataPathNode path;
    path.dataCode = 7;
    path.index = 3;
    qor::gtext p;
    p << path;
    // A path node prints just its data code and index.
    EXPECT_STREQ(L"\n7 3 ", p.c_str());
}

TEST(DataTreeRegistrationTest, TypesOfTheTable)
{
    // An element code of 0 means that the type is not a container, and the container check below
    // is then skipped.
    struct Row {
        xtti::type_code code;
        char const* name;
        xtti::type_code element;
    };
    for (Row const& r :
         {Row{69, "DataPathNode", 0}, Row{70, "qor::vector<variant>", 29}, Row{71, "qor::vector<variant>", 29},
          Row{72, "qor::vector<variant>", 29}, Row{88, "DataElement", 0}, Row{89, "qor::vector<DataPathNode>", 69},
          Row{90, "DataPathNodeTree", 69}, Row{93, "DataPath", 69}, Row{1203, "DataTreeNode", 0},
          Row{1204, "qor::vector<DataTreeNode>", 1203}, Row{1205, "DataTree", 1203}}) {
        SCOPED_TRACE(r.code);
        xtti::type_reg const* reg = xtti::find_type(r.code);
        // Fatal because the following checks read through the pointer.
        ASSERT_NE(nullptr, reg);
        EXPECT_STREQ(r.name, reg->name);
        EXPECT_EQ(r.element, reg->element_code);
        if (r.element) {
            EXPECT_TRUE(xtti::is_container_function(reg->get_void));
        }
    }
    // Comparing addresses shows that the three codes share one registration, not three equal ones.
    EXPECT_EQ(xtti::find_type(70), xtti::find_type(71));
    EXPECT_EQ(xtti::find_type(70), xtti::find_type(72));
    xtti::type_reg const& element = xtti::TypeReg(88);
    // A DataElement is stored as a part of nodes, so it needs a save function, but the registry
    // offers no way to create or copy one by itself.
    EXPECT_EQ(nullptr, element.ctor);
    EXPECT_EQ(nullptr, element.cpyctor);
    EXPECT_NE(nullptr, element.save);

    // Nodes are not ordered nor parsed.
    DataTreeNode a;
    DataPathNode p;
    qor::gtext t(L"1");
    for (xtti::type_code code : {1203u, 69u}) {
        xtti::type_reg const& reg = xtti::TypeReg(code);
        // The registry functions take untyped pointers, so the object must be of the type the code
        // names; each code gets its own object.
        void* node = code == 1203 ? static_cast<void*>(&a) : static_cast<void*>(&p);
        EXPECT_THROW(reg.compare(node, node, reg), qor::invalid);
        EXPECT_THROW(reg.from_text(t, node, reg), qor::invalid);
    }

    // The data tree's element access comes from its vector base.
    DataTree tree;
    tree.AddType(22, none).dataCode = 4;
    xtti::type_reg const& treeType = xtti::TypeReg(1205);
    // Start values for a first access: no cursor yet and an index that matches no element.
    void* cursor = nullptr;
    unsigned cursorIndex = 0xFFFFFFFF;
    // The access function expects the address of the container part, not of the whole object, and
    // container_offset gives the distance between the two.
    void const* container = reinterpret_cast<char const*>(&tree) + treeType.container_offset;
    // Equal addresses mean that the element itself is returned and not a copy.
    EXPECT_EQ(&tree[0], treeType.get_void(0, cursor, cursorIndex, container, treeType));
}

TEST_F(DataTreeArchiveTest, VariantListRoundTrips)
{
    VariantList list;
    // Makes three empty variants. Two are filled below and the third stays empty, so an empty
    // value is stored and read back too.
    list.resize_capacity(3, variant(), 3, true);
    list[0] = 5;
    list[1] = 2.5;
    for (bool text : {false, true}) {
        SCOPED_TRACE(text);
        std::string const name = text ? "list.txt" : "list.bin";
        xtti::type_reg const& reg = xtti::TypeReg(71);
        xtti_test::WriteArchive(
            dir, name,
            [&](xtti::xtti_file_ostream& out) {
                if (text)
                    reg.save_text(out, &list, reg);
                else
                    reg.save(out, &list, reg);
            },
            text);
        // Loaded into a different class than was saved. That works through untyped pointers
        // because codes 70, 71 and 72 share one vector registration.
        DataKeyValue back;
        xtti_test::ReadArchive(dir / name, [&](xtti::xtti_file_istream& in) {
            if (text)
                reg.load_text(in, &back, reg);
            else
                reg.load(in, &back, reg);
        });
        ASSERT_EQ(3u, back.size());
        // Shows that the variant kept its type, int here and double below, and guards the access
        // on the next line.
        ASSERT_NE(nullptr, back[0].get<int>());
        EXPECT_EQ(5, *back[0].get<int>());
        ASSERT_NE(nullptr, back[1].get<double>());
        EXPECT_EQ(2.5, *back[1].get<double>());
        EXPECT_TRUE(back[2].empty());
    }
}

// Input decides how deep the readers recurse; far past any real show the
// stream fails instead of the stack.
TEST_F(DataTreeArchiveTest, DeeplyNestedInputFailsInsteadOfOverflowing)
{
    std::wstring const refusal = L"objects nested deeper than 256 levels";
    // More than twice the limit of 256, so the refusal has to come long before the input ends.
    constexpr unsigned depth = 600;
    xtti::type_reg const* stored = nullptr;

    // Path nodes whose stored mode claims a subtree, each holding the next.
    constexpr xtti::type_code pathTreeCode = 90;
    // One stored level serves as the pattern from which the deep input is put together byte by
    // byte.
    DataPathNodeTree one;
    one.resize_capacity(1, DataPathNode(), 1, true);
    one[0].dataCode = 7;
    testsupport::ByteStream level;
    xtti::save_object(level, &one, pathTreeCode, pathTreeCode);
    std::vector<uint8_t> const bytes = level.Bytes();
    std::size_t constexpr tail = 8; // the node's type and context words
    // Cuts off the last ten bytes: two for the mode and the eight named in tail. What is left runs
    // from the object's start up to the node's mode.
    std::vector<uint8_t> const head(bytes.begin(), bytes.end() - tail - 2);
    std::vector<uint8_t> nested;
    for (unsigned i = 0; i < depth; ++i) {
        nested.insert(nested.end(), head.begin(), head.end());
        // Mode 2, the nested bit, with the high byte first. It announces a subtree after the type
        // and context words, and the next round's head is then read as that subtree.
        nested.insert(nested.end(), {0x00, 0x02});
        nested.insert(nested.end(), tail, 0x00);
    }
    // The innermost level is the unchanged original, whose mode claims no subtree, so the chain
    // ends properly.
    nested.insert(nested.end(), bytes.begin(), bytes.end());
    testsupport::ByteStream paths(nested);
    EXPECT_EQ(nullptr, xtti::load_object(paths, pathTreeCode, &stored));
    EXPECT_EQ(refusal, paths.LastMessage());

    // Variant lists holding variant lists.
    VariantList list;
    // Each round wraps the list built so far into a new list of one element, which gives 600 lists
    // around the empty one.
    for (unsigned i = 0; i < depth; ++i) {
        VariantList outer;
        outer.resize_capacity(1, variant(), 1, true);
        outer[0] = list;
        list = outer;
    }
    xtti::type_reg const& listType = xtti::TypeReg(70);
    testsupport::ByteStream variants;
    listType.save(variants, &list, listType);
    VariantList back;
    listType.load(variants, &back, listType);
    // Saving had no trouble with this depth; it is the load that turned the stream bad.
    EXPECT_FALSE(variants.igood());
    EXPECT_EQ(refusal, variants.LastMessage());

    // Nesting within the bound reads back.
    VariantList shallow;
    shallow.resize_capacity(1, variant(), 1, true);
    shallow[0] = VariantList();
    testsupport::ByteStream fine;
    listType.save(fine, &shallow, listType);
    // Loads into the list that the refused read has already used, so the size check below also
    // shows that old content is replaced.
    listType.load(fine, &back, listType);
    EXPECT_TRUE(fine.igood());
    ASSERT_EQ(1u, back.size());
    EXPECT_NE(nullptr, back[0].get<VariantList>());
}

namespace {

// Stored forms built by hand: `tagged` selects the archive file form.

Bytes StoredElement(bool tagged, std::uint32_t dataCode, std::uint32_t index)
{
    if (!tagged)
        return Bytes().u32(dataCode).u32(index);
    // In the file form the two words are stored as members numbered 35 and 36, the same numbers
    // that the text form shows in its data attributes, and a delimiter closes the element.
    return Bytes().member(87, 35, Bytes().u32(dataCode)).member(22, 36, Bytes().u32(index)).delimit();
}

// A tree node without its subtree: the element, mode, type code and context.
Bytes StoredNode(bool tagged, std::uint32_t dataCode, std::uint32_t index, std::uint32_t mode, std::uint32_t type,
                 std::uint32_t context)
{
    // Mode, type and context look the same in both forms; the element in front of them is the part
    // that changes.
    return StoredElement(tagged, dataCode, index).u16(mode).u32(type).u32(context);
}

// A type-tagged value: an object, or the value of a variant.
Bytes StoredObject(bool tagged, xtti::type_code code, Bytes const& value)
{
    Bytes b = Bytes().u16(0xD731).u16(code);
    // The file form adds a length, which is the size of the value plus 4: a four-byte value gives
    // 8. It lets a reader pass over a value it has no use for.
    if (tagged)
        b.u32(4 + static_cast<std::uint32_t>(value.size()));
    return b.add(value);
}

Bytes StoredVector(bool tagged, std::initializer_list<Bytes> elements)
{
    // The element count comes first in both forms. An empty vector is thus a zero count, followed
    // by the delimiter in the file form.
    Bytes b = Bytes().u32(static_cast<std::uint32_t>(elements.size()));
    for (Bytes const& e : elements)
        b.add(e);
    if (tagged)
        b.delimit();
    return b;
}

// A class whose single entry is its vector base.
Bytes StoredVectorClass(bool tagged, xtti::type_code vectorCode, std::uint32_t data, Bytes const& vector)
{
    // The class adds nothing of its own, so in a plain stream it looks just like its vector. The
    // file form stores that base as a member under the given number.
    return tagged ? Bytes().member(vectorCode, data, vector).delimit() : vector;
}

// Used unchanged in both forms: the null object has no value and therefore no length either.
Bytes const null_object = Bytes().u16(0xD731).u16(0);

// An unsigned word after the value: reading must stop exactly at the end.
constexpr std::uint32_t after_value = 0xABCD1234;

} // namespace

// Each stored form, in a plain stream and in an archive file, written and
// read back from the hand-built bytes.
TEST_F(DataTreeArchiveTest, StoredFormsAreExact)
{
    DataTreeNode leaf;
    leaf.Set(B, &xtti::TypeReg(InnerCode), 4u);

    DataTree tree;
    qor::ptr<DataTree> sub(new DataTree);
    sub->AddLeaf(A, InnerCode);
    // The three nodes cover the three ways a tree node can end: with a subtree, with no subtree
    // claimed, and with the nested bit set but a null object stored.
    tree.AddNest(InnerMember, OuterCode, sub);
    tree.AddLeaf(Sum, OuterCode);
    tree.AddType(22, none).mode |= DataTreeNode::nested;

    DataPathNode step;
    step.dataCode = 9;
    step.index = 1;

    DataPath path;
    path.push_back(DataPathNode());
    path.back().dataCode = 3;
    path.push_back(step);

    VariantList inner;
    // The inner list holds an unsigned int while the outer one starts with a signed int. They are
    // stored under different type codes, 22 and 21, so a mix-up would show in the bytes.
    inner.resize_capacity(1, variant(), 1, true);
    inner[0] = 7u;
    VariantList list;
    // Element 2 is not assigned and stays empty; it is stored as the null object.
    list.resize_capacity(4, variant(), 4, true);
    list[0] = 5;
    list[1] = 2.5;
    list[3] = inner;

    // The expected bytes come from a function, since each case needs them in both forms. Plain
    // function pointers are enough because the lambdas capture nothing, which also means they
    // cannot use the locals above.
    struct Case {
        char const* what;
        xtti::type_code code;
        void const* value;
        Bytes (*bytes)(bool tagged);
        void (*same)(void const* value, void const* loaded);
    };
    Case const cases[] = {
        {"indexed leaf", 1203, &leaf, [](bool t) { return StoredNode(t, B, 4, 4, 22, InnerCode); },
         [](void const* a, void const* b) {
             ExpectSameNode(*static_cast<DataTreeNode const*>(a), *static_cast<DataTreeNode const*>(b));
         }},
        {"tree", tree_code, &tree,
         [](bool t) {
             Bytes const subtree =
                 StoredVectorClass(t, 1204, 2568, StoredVector(t, {StoredNode(t, A, none, 0, 21, InnerCode)}));
             // The nested node is followed directly by its subtree as a full object with tag and
             // type code, and with a length in the file form.
             Bytes const nested =
                 StoredNode(t, InnerMember, none, 2, InnerCode, OuterCode).add(StoredObject(t, tree_code, subtree));
             return StoredVectorClass(t, 1204, 2568,
                                      StoredVector(t, {nested, StoredNode(t, Sum, none, 1, 0, OuterCode),
                                                       StoredNode(t, 0, none, 2, 22, 0).add(null_object)}));
         },
         [](void const* a, void const* b) {
             ExpectSameTree(*static_cast<DataTree const*>(a), *static_cast<DataTree const*>(b));
         }},
        {"path node", 69, &step, [](bool t) { return StoredNode(t, 9, 1, 0, 0, 0); },
         [](void const* a, void const* b) {
             auto const& x = *static_cast<DataPathNode const*>(a);
             auto const& y = *static_cast<DataPathNode const*>(b);
             EXPECT_EQ(x.dataCode, y.dataCode);
             EXPECT_EQ(x.index, y.index);
         }},
        {"path", 93, &path,
         [](bool t) {
             return StoredVectorClass(t, 89, 38,
                                      StoredVector(t, {StoredNode(t, 3, none, 0, 0, 0), StoredNode(t, 9, 1, 0, 0, 0)}));
         },
         [](void const* a, void const* b) {
             auto const& x = *static_cast<DataPath const*>(a);
             auto const& y = *static_cast<DataPath const*>(b);
             ASSERT_EQ(x.size(), y.size());
             for (unsigned i = 0; i < x.size(); ++i) {
                 EXPECT_EQ(x[i].dataCode, y[i].dataCode);
                 EXPECT_EQ(x[i].index, y[i].index);
             }
         }},
        {"variant list", 70, &list,
         [](bool t) {
             // The double 2.5 is stored as two words with the high one first: 0x40040000, then 0.
             return StoredVector(t, {StoredObject(t, 21, Bytes().u32(5)),
                                     StoredObject(t, 1650, Bytes().u32(0x40040000).u32(0)), null_object,
                                     StoredObject(t, 70, StoredVector(t, {StoredObject(t, 22, Bytes().u32(7))}))});
         },
         [](void const* a, void const* b) {
             xtti::type_reg const& reg = xtti::TypeReg(70);
             EXPECT_EQ(0, reg.compare(a, b, reg));
         }},
    };

    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        xtti::type_reg const& reg = xtti::TypeReg(c.code);
        {
            SCOPED_TRACE("plain stream");
            Bytes const expected = c.bytes(false);
            testsupport::ByteStream out;
            reg.save(out, c.value, reg);
            // Compares against hand-built bytes, so a change made to saving and loading alike is
            // caught here, although a round trip would still pass.
            EXPECT_EQ(expected.vec(), out.Bytes());

            // The marker behind the value must be all that remains after the load: reading too
            // little leaves more, reading too much leaves less.
            testsupport::ByteStream in(Bytes().add(expected).u32(after_value).vec());
            // The registry makes the object, so the registry's dtor has to destroy it; the pointer
            // is untyped and cannot be deleted directly.
            void* back = reg.ctor(reg);
            reg.load(in, back, reg);
            EXPECT_TRUE(in.igood());
            EXPECT_EQ(Bytes().u32(after_value).vec(), in.Rest());
            c.same(c.value, back);
            reg.dtor(back, reg);
        }
        SCOPED_TRACE("archive file");
        Bytes const expected = c.bytes(true);
        // These six bytes stand at the front of the file, before the first value.
        Bytes const header = Bytes().u16(0).u16(0xD730).u16(18);
        std::string const written = xtti_test::WriteArchive(
            dir, "form.bin", [&](xtti::xtti_file_ostream& out) { reg.save(out, c.value, reg); });
        EXPECT_EQ(Bytes().add(header).add(expected).vec(), xtti_test::ToBytes(written));

        // A second file is made from the hand-built bytes instead of reusing the written one, so
        // reading is checked even where writing goes wrong.
        std::string const stored =
            dir.WriteFile("stored.bin", Bytes().add(header).add(expected).u32(after_value).str());
        void* back = reg.ctor(reg);
        xtti_test::ReadArchive(stored, [&](xtti::xtti_file_istream& in) {
            reg.load(in, back, reg);
            unsigned following = 0;
            in >> following;
            EXPECT_EQ(after_value, following);
            EXPECT_TRUE(in.igood());
        });
        c.same(c.value, back);
        reg.dtor(back, reg);
    }
}

namespace {

// The DataElement part in the class text form, on one line.
std::wstring ElementText(unsigned dataCode, unsigned index)
{
    // Has no line breaks or indentation, unlike what the writer produces. The reader has to accept
    // both layouts.
    return L"<DataElement type=\"88\"><unsigned_int data=\"35\" name=\"dataCode\" type=\"22\">" +
           std::to_wstring(dataCode) + L"</unsigned_int><unsigned_int data=\"36\" name=\"index\" type=\"22\">" +
           std::to_wstring(index) + L"</unsigned_int></DataElement>";
}

// What reading the text archive's first value through `load` reports: the
// failure's text, or empty.
std::wstring TextReadFailure(std::string const& path, std::function<void(xtti::xtti_file_istream&)> const& load)
{
    // Catches archive failures and nothing else, so an unexpected exception still ends the test as
    // an error.
    try {
        xtti_test::ReadArchive(path, load);
    } catch (qor::archive_failure const& e) {
        return e.gwhat();
    }
    return L"";
}

} // namespace

TEST_F(DataTreeArchiveTest, TextReadOfANodeFailsWithTheStreamTexts)
{
    // The attributes are put into the tag as they are, which lets a case leave one out. The mode
    // is a sum of bits: 3 is a calculated node with a subtree, 2 a plain one with a subtree.
    struct Case {
        char const* what;
        std::wstring attributes;
        unsigned dataCode;
        std::wstring error; // empty: the node reads
    };
    // The code of the outer type comes from its constant, while the unregistered 60699 is written
    // out, just as it appears in the messages.
    std::wstring const outer = std::to_wstring(OuterCode);
    Case const cases[] = {
        {"calculated, resolves", L" mode=\"3\" type_code=\"0\" contextTypeCode=\"" + outer + L"\"", Sum, L""},
        {"calculated, unregistered context", L" mode=\"3\" type_code=\"0\" contextTypeCode=\"60699\"", Sum,
         L"can't resolve calculated field 1010 since context 60699 isn't registered"},
        {"calculated, plain member", L" mode=\"3\" type_code=\"0\" contextTypeCode=\"" + outer + L"\"", Id,
         L"calculated field code 1020 not found in type trees_test::Outer"},
        {"unregistered context", L" mode=\"2\" type_code=\"21\" contextTypeCode=\"60699\"", A,
         L"can't resolve field 1001 since context 60699 isn't registered"},
        {"unknown member", L" mode=\"2\" type_code=\"21\" contextTypeCode=\"" + outer + L"\"", Missing,
         L"data code 4242 not found in type trees_test::Outer"},
        {"no mode", L" type_code=\"21\" contextTypeCode=\"0\"", A, L"attribute mode not found"},
        {"no type code", L" mode=\"0\" contextTypeCode=\"0\"", A, L"attribute type_code not found"},
        {"no context", L" mode=\"0\" type_code=\"21\"", A, L"attribute contextTypeCode not found"},
    };
    xtti::type_reg const& nodeType = xtti::TypeReg(1203);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Nested where the mode says so: a null subtree follows the element.
        std::wstring const node = L"<DataTreeNode type=\"1203\"" + c.attributes + L">" + ElementText(c.dataCode, none) +
                                  L"<null_element></null_element></DataTreeNode>";
        std::string const path = dir.WriteFile("node.txt", xtti_test::Utf16File(xtti_test::TextArchive(node)));
        DataTreeNode read;
        std::wstring const failure =
            TextReadFailure(path, [&](xtti::xtti_file_istream& in) { nodeType.load_text(in, &read, nodeType); });
        // Null in each case: the element that follows is a null one, and a failed read must not
        // leave a subtree behind.
        EXPECT_EQ(nullptr, read.subtree);
        if (c.error.empty()) {
            EXPECT_EQ(L"", failure);
            EXPECT_EQ(static_cast<unsigned>(c.dataCode), read.dataCode);
            // Only one case loads, the calculated field, so a getter and the inner member's offset
            // can be expected. Another successful case would have to meet these checks too.
            EXPECT_NE(nullptr, read.getter);
            EXPECT_EQ(OffsetOfInner(), read.offset);
        } else {
            // The file reader puts its own text and a colon before the reason, so only the end is
            // compared; the reason itself matches what a plain stream reports.
            EXPECT_THAT(failure, testing::EndsWith(L": " + c.error));
        }
    }
}

TEST_F(DataTreeArchiveTest, TextFormOfAPathNode)
{
    DataPathNode step;
    step.dataCode = 9;
    step.index = 1;
    xtti::type_reg const& pathType = xtti::TypeReg(69);
    std::string const written = xtti_test::WriteArchive(
        dir, "step.txt", [&](xtti::xtti_file_ostream& out) { pathType.save_text(out, &step, pathType); }, true);
    // The whole body is compared, so line breaks and the four spaces for each level are part of
    // the expected form.
    std::wstring const body = L"\n    <DataPathNode type=\"69\" mode=\"0\" type_code=\"0\" contextTypeCode=\"0\">\n"
                              L"        <DataElement type=\"88\">\n"
                              L"            <unsigned_int data=\"35\" name=\"dataCode\" type=\"22\">9</unsigned_int>\n"
                              L"            <unsigned_int data=\"36\" name=\"index\" type=\"22\">1</unsigned_int>\n"
                              L"        </DataElement>\n"
                              L"    </DataPathNode>\n";
    EXPECT_EQ(xtti_test::Utf16File(xtti_test::TextArchive(body)), written);

    // The attributes' values are not looked at: a claimed subtree, type and
    // unregistered context neither fail the read nor make it read further.
    std::wstring const stored = L"<DataPathNode type=\"69\" mode=\"7\" type_code=\"22\" contextTypeCode=\"60699\">" +
                                ElementText(5, 2) + L"</DataPathNode>" +
                                L"<DataPathNode type=\"69\" mode=\"0\" type_code=\"0\" contextTypeCode=\"0\">" +
                                ElementText(6, none) + L"</DataPathNode>";
    std::string const path = dir.WriteFile("steps.txt", xtti_test::Utf16File(xtti_test::TextArchive(stored)));
    DataPathNode first;
    DataPathNode second;
    xtti_test::ReadArchive(path, [&](xtti::xtti_file_istream& in) {
        // Two nodes are read one after the other. If the first read went looking for the subtree
        // that its mode 7 claims, it would run into the second node and spoil it.
        pathType.load_text(in, &first, pathType);
        pathType.load_text(in, &second, pathType);
        EXPECT_TRUE(in.igood());
    });
    EXPECT_EQ(5u, first.dataCode);
    EXPECT_EQ(2u, first.index);
    EXPECT_EQ(6u, second.dataCode);
    // The missing index survives the text form as a number and comes back as the same marker.
    EXPECT_EQ(none, second.index);

    // They must be there, though.
    std::wstring const lacking =
        L"<DataPathNode type=\"69\" mode=\"0\" contextTypeCode=\"0\">" + ElementText(5, 2) + L"</DataPathNode>";
    std::string const bad = dir.WriteFile("lacking.txt", xtti_test::Utf16File(xtti_test::TextArchive(lacking)));
    DataPathNode read;
    // Presence is checked even though the value is ignored: without type_code the read fails and
    // names the missing attribute.
    EXPECT_THAT(TextReadFailure(bad, [&](xtti::xtti_file_istream& in) { pathType.load_text(in, &read, pathType); }),
                testing::EndsWith(L": attribute type_code not found"));
}
