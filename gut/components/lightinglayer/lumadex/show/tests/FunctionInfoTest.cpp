/*
 * Checks where a FunctionInfo finds the function for an id: in the current show's array first,
 * then in the library on disk, or nowhere. The test class publishes a show's functions through the
 * static Function::parray, while UseLibrary writes a library and points FixtureLibrary at it. Both
 * settings are global, so each test sets its library before its first lookup and the destructor
 * clears the array.
 */
#include "lightinglayer/lumadex/show/lumadex_function_info.h"

#include "lightinglayer/lumadex/basics/lumadex_kind.h"
#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/show/lumadex_fixture_library.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/lumadex/LibraryOnDisk.h"
#include "testsupport/system/QtCore.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace function_info_test {

using namespace Lumadex;

Function* Named(wchar_t const* name)
{
    return new Function(name, Kind::Beam, 0, 0);
}

// Writes a library holding functions of those ids, each named "library",
// and makes it the current one.
void UseLibrary(std::string const& path, std::initializer_list<unsigned int> ids)
{
    std::wstring const wide(path.begin(), path.end());
    // ASSERT_TRUE leaves only this helper, so after a failed write the path is not switched. An
    // empty id list skips the loop and gives a library without functions.
    ASSERT_TRUE(testsupport::WriteLibrary(wide, [&](Comm::EditSession& session) {
        for (unsigned int id : ids)
            if (!testsupport::AddUnder(session, Function::ArrayId, id, Named(L"library")))
                return false;
        return true;
    }));
    FixtureLibrary::SetPath(wide.c_str());
}

// A current show whose functions array holds 40 and the reserved 1023.
class FunctionInfoTest : public ::testing::Test {
protected:
    FunctionInfoTest()
    {
        // The library's server runs its black box on a Qt thread.
        testsupport::EnsureQtCore();
        m_show.Store(Function::ArrayId, 40, Named(L"show"));
        m_show.Store(Function::ArrayId, FuncId::BLANK, Named(L"blank"));
        m_show.Open();
        Function::parray = m_show.Array(Function::ArrayId);
    }
    // The body runs before the members are destroyed, so the static lets go of the array while
    // m_show still exists.
    ~FunctionInfoTest() override { Function::parray = Comm::ArrayRef(); }

    testsupport::TempDir m_dir;
    testsupport::CurrentShow m_show{Function::ArrayId};
};

TEST_F(FunctionInfoTest, TheShowComesBeforeTheLibrary)
{
    // 40 is in both sources, 41 in the library only and 42 in neither. BLANK is in both and must
    // still not be found.
    UseLibrary(m_dir / "first", {40, 41, FuncId::BLANK});
    struct Case {
        unsigned int id;
        std::int32_t source;
        wchar_t const* name;
    } const cases[] = {
        {40, FunctionInfo::Show, L"show"},
        {41, FunctionInfo::Library, L"library"},
        {42, FunctionInfo::NotFound, nullptr},
        {FuncId::BLANK, FunctionInfo::NotFound, nullptr},
        {0xFFFFFFFF, FunctionInfo::NotFound, nullptr},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.id);
        FunctionInfo const info{FuncId(c.id)};
        EXPECT_EQ(static_cast<unsigned int>(info.funcId), c.id);
        EXPECT_EQ(info.source, c.source);
        ASSERT_EQ(bool(info.function), c.name != nullptr);
        if (c.name) {
            EXPECT_EQ(info.function->name, c.name);
        }
    }

    // Without a show, the library alone.
    Function::parray = Comm::ArrayRef();
    EXPECT_EQ(FunctionInfo(FuncId(40)).source, FunctionInfo::Library);
}

TEST_F(FunctionInfoTest, AReplacedLibraryIsLookedUpNext)
{
    UseLibrary(m_dir / "first", {41});
    EXPECT_EQ(FunctionInfo(FuncId(41)).source, FunctionInfo::Library);
    UseLibrary(m_dir / "second", {43});
    // 41 was found just before, so this shows that the first library's answer is not reused after
    // the path changes.
    EXPECT_EQ(FunctionInfo(FuncId(41)).source, FunctionInfo::NotFound);
    FunctionInfo const info{FuncId(43)};
    EXPECT_EQ(info.source, FunctionInfo::Library);
    // A snapshot: the library's object, held after the library moved on.
    UseLibrary(m_dir / "third", {});
    EXPECT_EQ(FunctionInfo(FuncId(43)).source, FunctionInfo::NotFound);
    EXPECT_EQ(info.function->name, L"library");
}

} // namespace function_info_test
