#include "system/os/ospath.h"

#include <gtest/gtest.h>

namespace {

TEST(OsPathTest, PathnameIsThePartBeforeTheLastSeparator)
{
    struct Case {
        wchar_t const* path;
        bool ignore_trailing;
        wchar_t const* expected;
    } const cases[] = {
        {L"a/b/c", false, L"a/b"}, {L"a\\b\\c", false, L"a\\b"}, {L"a/b\\c", false, L"a/b"}, {L"a/b/", true, L"a"},
        {L"a/b/", false, L"a/b"},  {L"/a", false, L""}, // the root is never returned
        {L"//a", false, L""},      {L"/a/b", false, L"/a"},      {L"name", false, L""},      {L"", false, L""},
        {L"/", true, L""},         {nullptr, false, L""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.path ? c.path : L"(null)");
        EXPECT_EQ(Os::get_pathname(c.path, c.ignore_trailing), c.expected);
    }
}

TEST(OsPathTest, FilenameIsThePartAfterTheLastSeparator)
{
    struct Case {
        wchar_t const* path;
        bool strip_trailing;
        wchar_t const* expected;
    } const cases[] = {
        {L"a/b", false, L"b"},       {L"a\\b", false, L"b"},       {L"a/b/", true, L"b"}, {L"a/b/", false, L""},
        {L"plain", false, L"plain"}, {L"/x.txt", false, L"x.txt"}, {L"", true, L""},      {nullptr, true, L""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.path ? c.path : L"(null)");
        EXPECT_EQ(Os::get_filename(c.path, c.strip_trailing), c.expected);
    }
}

TEST(OsPathTest, MakePathJoinsWithOneSlash)
{
    struct Case {
        wchar_t const* directory;
        wchar_t const* name;
        wchar_t const* expected;
    } const cases[] = {
        {nullptr, L"x", L"x"},   {L"", L"x", L"x"},      {L"/d", L"x", L"/d/x"},  {L"/d/", L"x", L"/d/x"},
        {L"d\\", L"x", L"d\\x"}, {L"d", nullptr, L"d/"}, {nullptr, nullptr, L""},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Os::make_path(c.directory, c.name), c.expected);
}

TEST(OsPathTest, SplitFiletypeCutsAtTheLastDot)
{
    struct Case {
        wchar_t const* path;
        wchar_t const* name;
        wchar_t const* type;
    } const cases[] = {
        {L"archive.tar.gz", L"archive.tar", L"gz"},
        {L"/x.d/file", L"/x", L"d/file"}, // a dot in a directory part counts
        {L".hidden", L"", L"hidden"},
        {L"name.", L"name", L""},
        {L"noext", L"noext", L""},
        {L"", L"", L""},
        {nullptr, L"", L""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.path ? c.path : L"(null)");
        qor::string<wchar_t> name = L"old", type = L"old";
        Os::split_filetype(c.path, name, type);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(type, c.type);
    }
}

} // namespace
