// Show archives as the show model packs and reads them: the ident file
// first, stamped and described for the archive, then every file of the show
// under its relative name; and new show directories with their ident file.

#include "lightinglayer/lumadex/show/lumadex_show_archive.h"

#include "system/os/osarchive.h"
#include "testsupport/system/TempDir.h"
#include "testsupport/system/TestApplication.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Lumadex::ShowArchive;
using Lumadex::ShowIdentifier;
using Lumadex::ShowType;
using Lumadex::ShowVersion;

std::wstring Wide(std::string const& text)
{
    return std::wstring(text.begin(), text.end());
}

std::string Narrow(qor::gstring const& text)
{
    return std::string(text.begin(), text.end());
}

TEST(ShowArchiveNameTest, TheNameAloneTellsTheKind)
{
    struct Case {
        wchar_t const* name;
        bool zip;
        std::optional<ShowType> type;
        bool prefs = false;
    };
    Case const cases[] = {
        {L"a.zub4show", true, Lumadex::ShowType_SHOW},
        {L"a.zub3.tar.gz", true, Lumadex::ShowType_SHOW},
        {L"a.zub3.shw", true, Lumadex::ShowType_SHOW},
        {L"a.zub4lib", true, Lumadex::ShowType_LIBRARY},
        {L"a.zub3lib.tar.gz", true, Lumadex::ShowType_LIBRARY},
        {L"a.zub3libpatch.tar.gz", true, Lumadex::ShowType_LIBRARY_PATCH},
        // A name that is the ending itself ends in it; ".zub4lib" is shorter
        // than the older library ending and has a length test of its own.
        {L".zub4lib", true, Lumadex::ShowType_LIBRARY},
        {L".zub4show", true, Lumadex::ShowType_SHOW},
        {L".zub3libpatch.tar.gz", true, Lumadex::ShowType_LIBRARY_PATCH},
        // Archives without a type.
        {L"a.gz", true, std::nullopt},
        {L"a.tar.gz", true, std::nullopt},
        {L"a.shw", true, std::nullopt},
        {L".gz", true, std::nullopt},
        {L"a.ZUB3.tar.gz", true, std::nullopt},
        // Not archives: another letter case, a near miss, a preferences file.
        {L"a.ZUB4SHOW", false, std::nullopt},
        {L"a.Zub4lib", false, std::nullopt},
        {L"a.GZ", false, std::nullopt},
        {L"a.zub4showx", false, std::nullopt},
        {L"zub4show", false, std::nullopt},
        {L"a.zub3prefs", false, std::nullopt, true},
        {L".zub3prefs", false, std::nullopt, true},
        {L"", false, std::nullopt},
        {nullptr, false, std::nullopt},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name ? Narrow(c.name) : std::string("(null)"));
        EXPECT_EQ(ShowArchive::IsZip(c.name), c.zip);
        EXPECT_EQ(ShowArchive::IsPrefsFile(c.name), c.prefs);
        // The files are not there: a name-typed archive is never opened.
        ShowType type = static_cast<ShowType>(77);
        if (c.zip && c.type) {
            EXPECT_TRUE(ShowArchive::GetType(c.name, type));
            EXPECT_EQ(type, *c.type);
            EXPECT_TRUE(ShowArchive::IsType(c.name, *c.type));
        } else {
            EXPECT_FALSE(ShowArchive::GetType(c.name, type));
            EXPECT_EQ(type, static_cast<ShowType>(77));
            EXPECT_FALSE(ShowArchive::IsType(c.name, Lumadex::ShowType_SHOW));
        }
    }
    EXPECT_TRUE(ShowArchive::IsShowV1Zip(L"x.zub3.tar.gz"));
    EXPECT_FALSE(ShowArchive::IsShowV1Zip(L"x.zub3lib.tar.gz"));
    EXPECT_TRUE(ShowArchive::IsShowV2Zip(L"x.zub3.shw"));
    EXPECT_TRUE(ShowArchive::IsShowV3Zip(L"x.zub4show"));
    EXPECT_TRUE(ShowArchive::IsPatchZip(L"x.zub3libpatch.tar.gz"));
    EXPECT_FALSE(ShowArchive::IsLibZip(L"x.zub3libpatch.tar.gz"));
    EXPECT_EQ(std::wstring(ShowArchive::Zub2ShowCat), L"_ZCAT.DAT");
}

class ShowArchiveTest : public ::testing::Test {
protected:
    ShowArchiveTest() { ::mkdir((m_dir / "show").c_str(), 0755); }

    // The members in their order, extracted below the directory.
    std::vector<std::string> Members(std::wstring const& archive, std::string const& into) const
    {
        ::mkdir(into.c_str(), 0755);
        Os::Archive file(archive.c_str());
        EXPECT_TRUE(file.Open());
        std::vector<std::string> names;
        qor::gstring name;
        while (file.ExtractNext(Wide(into).c_str(), name) == Os::Archive::Next::Entry)
            names.push_back(Narrow(name));
        file.Close();
        return names;
    }

    testsupport::TestApplication m_application{L"archive"};
    testsupport::TempDir m_dir;
};

TEST_F(ShowArchiveTest, ZipPutsTheStampedIdentFirstAndEveryOtherFileByItsRelativeName)
{
    ShowIdentifier stored(Lumadex::ShowType_SHOW, L"Stored", ShowVersion(1, 0, 0));
    ASSERT_TRUE(ShowIdentifier::Set(Wide(m_dir / "show").c_str(), stored));
    ::mkdir((m_dir / "show/cues").c_str(), 0755);
    ::mkdir((m_dir / "show/empty").c_str(), 0755);
    m_dir.WriteFile("show/cues/00000001.z3", "one");
    // An ident file further down is not the show's and is left out.
    m_dir.WriteFile("show/cues/~zub3_ident", "stray");

    std::wstring const archive = Wide(m_dir / "out.zub4show");
    ASSERT_TRUE(ShowArchive::Zip(archive.c_str(), Wide(m_dir / "show").c_str(), L"Backup"));
    std::vector<std::string> const members = Members(archive, m_dir / "x");
    ASSERT_EQ(members, (std::vector<std::string>{"~zub3_ident", "cues/00000001.z3"}));
    EXPECT_EQ(testsupport::TempDir::ReadFile(m_dir / "x/cues/00000001.z3"), "one");

    ShowIdentifier const packed = ShowIdentifier::Get(Wide(m_dir / "x").c_str());
    EXPECT_EQ(Narrow(packed.GetDescription()), "Backup");
    EXPECT_GE(packed.GetTimeStamp(), stored.GetTimeStamp());
    // The show's own file is not changed by packing.
    EXPECT_EQ(Narrow(ShowIdentifier::Get(Wide(m_dir / "show").c_str()).GetDescription()), "Stored");

    // No description, or an empty one, keeps the stored one.
    for (wchar_t const* description : {static_cast<wchar_t const*>(nullptr), L""}) {
        ASSERT_TRUE(ShowArchive::Zip(archive.c_str(), Wide(m_dir / "show").c_str(), description));
        EXPECT_EQ(Narrow(ShowIdentifier::GetFromZip(archive.c_str()).GetDescription()), "Stored");
    }
}

TEST_F(ShowArchiveTest, ZipRefusesADirectoryWithoutIdentAndLeavesNoArchive)
{
    m_dir.WriteFile("show/file", "x");
    std::string const archive = m_dir / "out.zub4show";
    EXPECT_FALSE(ShowArchive::Zip(Wide(archive).c_str(), Wide(m_dir / "show").c_str(), nullptr));
    struct stat info {};
    EXPECT_NE(::stat(archive.c_str(), &info), 0);
    ASSERT_TRUE(ShowIdentifier::Set(Wide(m_dir / "show").c_str(), ShowIdentifier(Lumadex::ShowType_SHOW, L"x", {})));
    EXPECT_FALSE(
        ShowArchive::Zip(Wide(m_dir / "no/such/dir/out.zub4show").c_str(), Wide(m_dir / "show").c_str(), nullptr));
}

TEST_F(ShowArchiveTest, CreateStartsADirectoryOnceAndUnzipFileNeedsTheMember)
{
    std::wstring const show = Wide(m_dir / "new/show");
    ASSERT_TRUE(ShowArchive::Create(show.c_str(), L"New", Lumadex::ShowType_LIBRARY, ShowVersion(2, 0, 1)));
    ShowIdentifier const made = ShowIdentifier::Get(show.c_str());
    EXPECT_EQ(made.GetShowType(), Lumadex::ShowType_LIBRARY);
    EXPECT_EQ(made.GetLibraryVersion(), ShowVersion(2, 0, 1));
    EXPECT_EQ(Narrow(made.GetDescription()), "New");
    EXPECT_FALSE(ShowArchive::Create(show.c_str(), L"Again", Lumadex::ShowType_SHOW, ShowVersion(1, 0, 0)));
    EXPECT_EQ(Narrow(ShowIdentifier::Get(show.c_str()).GetDescription()), "New");
    // An existing directory without an ident file is taken.
    EXPECT_TRUE(ShowArchive::Create(Wide(m_dir / "show").c_str(), L"", Lumadex::ShowType_SHOW, {}));

    std::wstring const archive = Wide(m_dir / "a.zub4show");
    ASSERT_TRUE(ShowArchive::Zip(archive.c_str(), show.c_str(), nullptr));
    EXPECT_TRUE(ShowArchive::UnzipFile(Wide(m_dir / "into").c_str(), archive.c_str(), L"~zub3_ident"));
    EXPECT_FALSE(ShowArchive::UnzipFile(Wide(m_dir / "into").c_str(), archive.c_str(), L"missing"));
    struct stat info {};
    EXPECT_EQ(::stat((m_dir / "into").c_str(), &info), 0);
}

} // namespace
