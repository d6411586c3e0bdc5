/*
 * Checks Comm::Object as a base class: what happens to its sequence, version and count on copy,
 * assignment and clone, how it is stored through the xtti registry, and the texts of the Comm
 * exceptions. Most tests use Fixture, a derived class with an integer level, often through a base
 * reference or type code, so that the registration of the dynamic type has to be found. Stored
 * forms are compared with bytes built by hand, by FixtureTagged and ArchiveOf for the tagged
 * archives. A change of the stored format therefore fails here even if writer and reader still
 * agree with each other.
 */
#include "system/comm/object/comm_exception.h"
#include "system/comm/object/comm_object.h"
#include "system/comm/object/tests/CommTestObjects.h"

#include "lang/lang_english.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/text.h"
#include "system/xtti/archive.h"
#include "system/xtti/archive_file.h"
#include "system/xtti/archive_text.h"
#include "system/xtti/data_tree.h"
#include "system/xtti/member_plan.h"
#include "system/xtti/row_access.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/FatalErrorCapture.h"
#include "testsupport/system/FeedbackHooks.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace commtest {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ObjectTest, NewAndCopiedObjectsStartAfreshAndAssignmentKeepsTheTargetsBookkeeping)
{
    Fixture fresh(4);
    EXPECT_EQ(fresh.GetSequence(), 3u);
    EXPECT_EQ(static_cast<std::uint32_t>(fresh.GetVersion()), 0u);
    EXPECT_EQ(fresh.GetRefCount(), 0u);
    EXPECT_EQ(fresh.GetTypeCode_private(), FixtureCode);
    EXPECT_EQ(get_type_code<Comm::Object>(&fresh), FixtureCode);
    // Without an object to ask, the code is that of the static type, Comm::Object.
    EXPECT_EQ(get_type_code<Comm::Object>(nullptr), 54u);

    fresh.SetSequence(17);
    fresh.SetVersion(5);
    // With 17, 5 and a count of 1 the source differs from a new object in every piece of
    // bookkeeping, so the copy's 3, 0 and 0 can't have come from it.
    fresh.IncRefCount();
    Fixture copy(fresh);
    EXPECT_EQ(copy.level, 4);
    EXPECT_EQ(copy.GetSequence(), 3u);
    EXPECT_EQ(static_cast<std::uint32_t>(copy.GetVersion()), 0u);
    EXPECT_EQ(copy.GetRefCount(), 0u);

    Fixture target(1);
    target.SetSequence(9);
    target.SetVersion(2);
    target = fresh;
    EXPECT_EQ(target.level, 4);
    EXPECT_EQ(target.GetSequence(), 9u);
    EXPECT_EQ(static_cast<std::uint32_t>(target.GetVersion()), 2u);
    // The count has to return to zero before fresh leaves its scope, since destroying a counted
    // object is fatal.
    EXPECT_EQ(fresh.DecRefCount(), 0u);
}

TEST(ObjectTest, TheVersionWrapsAndComparesAcrossTheWrap)
{
    Fixture f;
    f.SetVersion(0xFFFFFFFF);
    Comm::version_num const before = f.GetVersion();
    f.IncVersion();
    EXPECT_EQ(static_cast<std::uint32_t>(f.GetVersion()), 0u);
    // 0 follows 0xFFFFFFFF and so counts as newer, where a plain unsigned comparison would call it
    // older.
    EXPECT_TRUE(f.GetVersion() > before);
}

TEST(ObjectTest, CloneMakesTheSameDynamicTypeWithTheSameStamp)
{
    // Unlike the copy constructor, Clone carries over the sequence and the version. The count
    // still starts at 0, which lets the unique_ptr destroy the clone.
    std::unique_ptr<Fixture> source(Stamped(8, 17, 5));
    std::unique_ptr<Comm::Object> clone(source->Clone());
    ASSERT_NE(dynamic_cast<Fixture*>(clone.get()), nullptr);
    EXPECT_EQ(static_cast<Fixture&>(*clone).level, 8);
    EXPECT_EQ(clone->GetSequence(), 17u);
    EXPECT_EQ(static_cast<std::uint32_t>(clone->GetVersion()), 5u);
    EXPECT_EQ(clone->GetRefCount(), 0u);
}

TEST(ObjectTest, CloneOfATypeTheRegistryCannotCopyThrowsAndChangesNothing)
{
    Unregistered unregistered;
    EXPECT_THROW(unregistered.Clone(), xtti::unknown);

    NoCopy noCopy;
    // Taken once both objects exist, so a difference later could only be a half-made clone left
    // behind by the failed call.
    int const before = Fixture::live;
    try {
        noCopy.Clone();
        ADD_FAILURE() << "no exception";
    } catch (qor::invalid const& e) {
        EXPECT_EQ(Narrow(e.gwhat()), "Can't clone type commtest::NoCopy since we are missing CpyCtor func");
    }
    EXPECT_EQ(Fixture::live, before);
}

TEST(ObjectTest, DestroyingAReferencedObjectIsFatal)
{
    // The statement runs in a child process, so neither the capture nor the trap touches the other
    // tests. The object reaches the end of its scope with a count of 1, and its destructor raises
    // the trap.
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            Fixture f;
            f.IncRefCount();
        },
        "Trap: 'm_refCount' is TRUE");
}

TEST(ObjectTest, ArchiveErrorTellsTheUserThroughTheErrorHook)
{
    testsupport::SavedFeedbackHooks saved;
    // Static, so that the lambda can reach both strings without a capture.
    static std::wstring message;
    static std::wstring caption;
    Os::Error = [](wchar_t const* m, wchar_t const* c) {
        message = m ? m : L"";
        caption = c ? c : L"(none)";
        return 0;
    };
    // The array id comes first and the object id second, the reverse of their order in the
    // message.
    Fixture().ArchiveError(12, 345);
    EXPECT_EQ(Narrow(message), "Failed to load object 345 in array 12\n");
    EXPECT_EQ(caption, std::wstring(lang_english[74]));
}

// The members of an object travel without a type code: those of its own
// type, then its base's version.
TEST(ObjectTest, MembersStreamThroughTheRegistrationOfTheDynamicType)
{
    // The bytes of level and version all differ from their neighbours, so the expected eight bytes
    // also fix the order: the most significant byte first, the level before the version.
    std::unique_ptr<Fixture> f(Stamped(0x0A0B, 17, 0x01020304));
    Comm::Object const& object = *f;
    testsupport::ByteStream out;
    out << object;
    EXPECT_EQ(out.Bytes(), (Bytes{0x00, 0x00, 0x0A, 0x0B, 0x01, 0x02, 0x03, 0x04}));

    Fixture back;
    Comm::Object& into = back;
    testsupport::ByteStream in(out.Bytes());
    in >> into;
    EXPECT_TRUE(in.igood());
    EXPECT_EQ(back.level, 0x0A0B);
    EXPECT_EQ(static_cast<std::uint32_t>(back.GetVersion()), 0x01020304u);
    // The sequence is not among the stored members: back keeps the 3 it was made with and does not
    // take the 17.
    EXPECT_EQ(back.GetSequence(), 3u);

    Unregistered unregistered;
    // The static type Comm::Object is registered, yet the write throws, because the lookup goes by
    // the dynamic type.
    EXPECT_THROW(out << static_cast<Comm::Object const&>(unregistered), xtti::unknown);
}

// The tagged form of a Fixture of the level and version: the version is
// a member as 32-bit scalars are, under the base's codes; the base under
// `base_data` and, with `base_first`, ahead of the level, as no writer of
// the class stores it.
xtti_test::Bytes FixtureTagged(std::uint32_t level, std::uint32_t version, std::uint32_t base_data = 2,
                               bool base_first = false)
{
    xtti_test::Bytes b;
    if (base_first)
        b.member(54, base_data, xtti_test::Bytes().u32(version));
    // The level is stored under type code 21 and data code 1; the base goes under 54, the code of
    // Comm::Object, and normally data code 2.
    b.member(21, 1, xtti_test::Bytes().u32(level));
    if (!base_first)
        b.member(54, base_data, xtti_test::Bytes().u32(version));
    return b.delimit();
}

// Puts the header of three 16-bit words, the last of them the archive version, ahead of the body,
// so that a whole file can be compared or written as one string.
std::string ArchiveOf(xtti_test::Bytes const& body, int version = 18)
{
    return xtti_test::Bytes().u16(0).u16(0xD730).u16(version).str() + body.str();
}

// A class of scalars on the object takes its version in its compiled form,
// in one piece: the same bytes, plain and tagged, as its member writer
// gives, and the same values read back.
TEST(ObjectTest, AClassOfScalarsWritesItsVersionInOnePieceAsMemberByMember)
{
    xtti::type_reg const& reg = xtti::TypeReg(FixtureCode);
    ASSERT_NE(reg.plan, nullptr);
    // Without a compiled form both writes below would go member by member, and comparing them
    // would prove nothing.
    EXPECT_NE(reg.plan->codec(), nullptr);
    std::unique_ptr<Fixture> f(Stamped(0x0A0B, 17, 0x01020304));
    Bytes const plain{0x00, 0x00, 0x0A, 0x0B, 0x01, 0x02, 0x03, 0x04};

    // The choice of stream decides the path: this one lets save_class write the object in one
    // piece, while the ByteStream below takes it member by member.
    xtti_test::MemoryStream whole;
    xtti::save_class(whole.stream, f.get(), reg);
    EXPECT_EQ(whole.Bytes(), plain);
    testsupport::ByteStream members;
    xtti::save_class(members, f.get(), reg);
    EXPECT_EQ(members.Bytes(), plain);

    Fixture back;
    whole.Rewind();
    xtti::load_class(whole.stream, &back, reg);
    EXPECT_TRUE(whole.stream.igood());
    EXPECT_EQ(back.level, 0x0A0B);
    EXPECT_EQ(static_cast<std::uint32_t>(back.GetVersion()), 0x01020304u);
    EXPECT_EQ(back.GetSequence(), 3u);

    // The current version in one piece, an older one member by member.
    testsupport::TempDir dir;
    // Both paths must give the same body, so the two files may differ only in the version word of
    // the header.
    for (int version : {18, 17}) {
        SCOPED_TRACE(version);
        std::string const written = xtti_test::WriteArchive(
            dir, "fixture.z3", [&](xtti::xtti_file_ostream& out) { xtti::save_class(out, f.get(), reg); }, false,
            version);
        EXPECT_EQ(written, ArchiveOf(FixtureTagged(0x0A0B, 0x01020304), version));
    }
}

// A tagged form the class's writer does not give goes to the member reader:
// a base under another data code is passed over and the object keeps its
// version; the base ahead of the level is read all the same; a version cut
// short fails the load and leaves the old one.
TEST(ObjectTest, AnObjectStoredInAnotherShapeReadsMemberByMember)
{
    struct Case {
        char const* name;
        std::string stored;
        bool good;
        std::uint32_t version;
    };
    // The base is stored after the level, so cutting the end of the file damages the version and
    // leaves the level readable. That is why the same level is expected in every case.
    std::string const cut = ArchiveOf(FixtureTagged(0x0A0B, 0x01020304));
    Case const cases[] = {
        {"as written", ArchiveOf(FixtureTagged(0x0A0B, 0x01020304)), true, 0x01020304},
        {"the base under another data code", ArchiveOf(FixtureTagged(0x0A0B, 0x01020304, 9)), true, 5},
        {"the base first", ArchiveOf(FixtureTagged(0x0A0B, 0x01020304, 2, true)), true, 0x01020304},
        {"the version cut short", cut.substr(0, cut.size() - 4), false, 5},
    };
    xtti::type_reg const& reg = xtti::TypeReg(FixtureCode);
    testsupport::TempDir dir;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const path = dir.WriteFile("stored.z3", c.stored);
        xtti_test::ReadArchive(path, [&](xtti::xtti_file_istream& in) {
            // With no exceptions set, the failed load is seen through igood and the object can
            // still be examined afterwards.
            in.set_exceptions(0);
            Fixture back;
            // A version that no stored form holds: finding 5 afterwards means it was kept, finding
            // 0x01020304 means it was read.
            back.SetVersion(5);
            xtti::load_class(in, &back, reg);
            EXPECT_EQ(in.igood(), c.good);
            EXPECT_EQ(back.level, 0x0A0B);
            EXPECT_EQ(static_cast<std::uint32_t>(back.GetVersion()), c.version);
        });
    }
}

// A row of the class's level and its base copies the level and leaves the
// object's bookkeeping alone both ways, as assigning objects does: the
// version is no cell of the row.
TEST(ObjectTest, ARowOfTheClassAndItsBaseCopiesNoVersion)
{
    DataTree tree;
    tree.AddLeaf(1, FixtureCode);
    tree.AddLeaf(2, FixtureCode);
    RowBuffer row(tree);
    std::unique_ptr<Fixture> f(Stamped(40, 17, 9));
    for (int pass = 0; pass < 2; ++pass) {
        DataTreeIterator get(tree);
        xtti::do_get_row(f.get(), get, row, xtti::TypeReg(FixtureCode));
    }
    ASSERT_NE(row.cells[0].get<int>(), nullptr);
    EXPECT_EQ(*row.cells[0].get<int>(), 40);

    // A level that f never had, so the 41 found in the target must have come through the row.
    row.cells[0] = 41;
    Fixture into;
    into.SetVersion(4);
    for (int pass = 0; pass < 2; ++pass) {
        DataTreeIterator set(tree);
        xtti::do_set_row(&into, set, row, xtti::TypeReg(FixtureCode));
    }
    EXPECT_EQ(into.level, 41);
    // The target keeps its own 4; it neither takes the 9 of the object the row was filled from nor
    // falls back to 0.
    EXPECT_EQ(into.GetVersion(), 4u);
    EXPECT_EQ(f->GetVersion(), 9u);
}

TEST(ObjectTest, TheTextFormHoldsTheVersionInItsOwnElement)
{
    testsupport::TempDir dir;
    std::string const path = dir / "object.xml";
    std::wstring const wide(path.begin(), path.end());
    std::unique_ptr<Fixture> f(Stamped(6, 21, 77));
    try {
        xtti::xtti_file_ostream out;
        out.open(wide.c_str(), true);
        out.m_version = static_cast<std::int32_t>(xtti::current_version);
        out.WriteHeader();
        xtti::save_object_text(out, f.get(), FixtureCode, 54);
        // The root element is ended by hand, after the object and before the file is closed.
        out.save_element_end("comm_archive");
        ASSERT_TRUE(out.close());
    } catch (qor::exception const& e) {
        FAIL() << Narrow(e.gwhat());
    }
    std::string text;
    // Dropping the zero bytes turns the wide characters of the file into narrow ones, which is
    // enough to search for an element of plain ASCII text.
    for (char c : testsupport::TempDir::ReadFile(path))
        if (c != 0)
            text += c;
    // The base's element within the derived type's, with its member's data code.
    EXPECT_NE(text.find("<Comm_Object data=\"2\" type=\"54\" obj_version=\"77\"></Comm_Object>"), std::string::npos)
        << text;

    xtti::xtti_file_istream in;
    in.open(wide.c_str());
    in.ReadHeader();
    xtti::type_reg const* stored = nullptr;
    // The caller asks only for the base, type 54. The loader makes the type named in the file and
    // reports its registration through stored.
    auto* loaded = static_cast<Comm::Object*>(xtti::load_object_text(in, 54, &stored));
    ASSERT_NE(loaded, nullptr);
    // The loaded object belongs to the caller, so it is handed to an owner before the checks that
    // follow.
    std::unique_ptr<Comm::Object> owned(loaded);
    EXPECT_EQ(stored->code, FixtureCode);
    EXPECT_EQ(static_cast<Fixture&>(*loaded).level, 6);
    EXPECT_EQ(static_cast<std::uint32_t>(loaded->GetVersion()), 77u);
}

TEST(ObjectTest, TheRegistryKnowsTheObjectAndTheIdAliasesByTheirStoredCodes)
{
    struct Case {
        xtti::type_code code;
        xtti::type_code base;
    };
    // The two codes of a pair must lead to the very same registration: 62, for example, finds the
    // entry of 20. The pair of 54 with itself only shows that the code is known.
    Case const cases[] = {{54, 54}, {62, 20},     {64, 22},     {66, 22},    {67, 22},
                          {68, 22}, {1315, 1311}, {1316, 1312}, {1317, 1313}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.code);
        // Checked first, because two unknown codes would both give null and pass as equal.
        ASSERT_NE(xtti::find_type(c.code), nullptr);
        EXPECT_EQ(xtti::find_type(c.code), xtti::find_type(c.base));
    }
    EXPECT_STREQ(xtti::TypeReg(54).name, "Comm::Object");
}

TEST(ObjectTest, TheExceptionsCarryTheirTexts)
{
    struct Case {
        std::wstring text;
        std::string expected;
    };
    // An array given by number and one given by name have different wordings. A null name is taken
    // as empty text, which leaves two spaces before "array".
    Case const cases[] = {
        {Comm::Exception().gwhat(), "Comm exception"},
        {Comm::Exception(L"broken").gwhat(), "broken"},
        {Comm::call_fail().gwhat(), "Operation failed"},
        {Comm::not_ready(12u, 345u).gwhat(), "Unable to retrieve object for ID 345 from array ID 12"},
        {Comm::not_ready(L"Cues", 7u).gwhat(), "Unable to retrieve object for ID 7 from Cues array"},
        {Comm::not_ready(static_cast<wchar_t const*>(nullptr), 7u).gwhat(),
         "Unable to retrieve object for ID 7 from  array"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Narrow(c.text), c.expected);
    // The family the LAN code catches.
    EXPECT_THROW(throw Comm::not_ready(1u, 2u), Net::Exception);
}

} // namespace
} // namespace commtest
