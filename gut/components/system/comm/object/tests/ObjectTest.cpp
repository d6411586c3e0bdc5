#include "system/comm/object/comm_exception.h"
#include "system/comm/object/comm_object.h"
#include "system/comm/object/tests/CommTestObjects.h"

#include "lang/lang_english.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/text.h"
#include "system/xtti/archive.h"
#include "system/xtti/archive_file.h"
#include "system/xtti/archive_text.h"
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
    EXPECT_EQ(get_type_code<Comm::Object>(nullptr), 54u);

    fresh.SetSequence(17);
    fresh.SetVersion(5);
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
    EXPECT_EQ(fresh.DecRefCount(), 0u);
}

TEST(ObjectTest, TheVersionWrapsAndComparesAcrossTheWrap)
{
    Fixture f;
    f.SetVersion(0xFFFFFFFF);
    Comm::version_num const before = f.GetVersion();
    f.IncVersion();
    EXPECT_EQ(static_cast<std::uint32_t>(f.GetVersion()), 0u);
    EXPECT_TRUE(f.GetVersion() > before);
}

TEST(ObjectTest, CloneMakesTheSameDynamicTypeWithTheSameStamp)
{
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
    static std::wstring message;
    static std::wstring caption;
    Os::Error = [](wchar_t const* m, wchar_t const* c) {
        message = m ? m : L"";
        caption = c ? c : L"(none)";
        return 0;
    };
    Fixture().ArchiveError(12, 345);
    EXPECT_EQ(Narrow(message), "Failed to load object 345 in array 12\n");
    EXPECT_EQ(caption, std::wstring(lang_english[74]));
}

// The members of an object travel without a type code: those of its own
// type, then its base's version.
TEST(ObjectTest, MembersStreamThroughTheRegistrationOfTheDynamicType)
{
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
    EXPECT_EQ(back.GetSequence(), 3u);

    Unregistered unregistered;
    EXPECT_THROW(out << static_cast<Comm::Object const&>(unregistered), xtti::unknown);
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
        out.save_element_end("comm_archive");
        ASSERT_TRUE(out.close());
    } catch (qor::exception const& e) {
        FAIL() << Narrow(e.gwhat());
    }
    std::string text;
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
    auto* loaded = static_cast<Comm::Object*>(xtti::load_object_text(in, 54, &stored));
    ASSERT_NE(loaded, nullptr);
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
    Case const cases[] = {{54, 54}, {62, 20},     {64, 22},     {66, 22},    {67, 22},
                          {68, 22}, {1315, 1311}, {1316, 1312}, {1317, 1313}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.code);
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
