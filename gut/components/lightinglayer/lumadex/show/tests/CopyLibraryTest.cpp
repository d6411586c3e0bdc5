// Copying a fixture library: the destination appears whole or not at all,
// and nothing that was there before is removed.

#include "lightinglayer/lumadex/show/lumadex_startup.h"

#include "testsupport/system/TempDir.h"
#include "testsupport/system/TestApplication.h"

#include <QDir>
#include <QString>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

namespace {

// Widens byte by byte, which is right only for ASCII, so the test paths must be ASCII.
std::wstring Wide(std::string const& text)
{
    return std::wstring(text.begin(), text.end());
}

class CopyLibraryTest : public ::testing::Test {
protected:
    // mkdir makes one level at a time, so source has to exist before source/types, and both before
    // the files go in.
    CopyLibraryTest()
    {
        ::mkdir((m_dir / "source").c_str(), 0755);
        ::mkdir((m_dir / "source/types").c_str(), 0755);
        m_dir.WriteFile("source/~zub3_ident", "ident");
        m_dir.WriteFile("source/types/00000001.z3", "type");
    }
    // The names in the directory, hidden ones included.
    QStringList Entries(std::string const& path) const
    {
        // entryList sorts by name unless told otherwise, so the lists can be compared in a fixed
        // order.
        return QDir(QString::fromStdString(path)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    testsupport::TestApplication m_application{L"copy"};
    testsupport::TempDir m_dir;
};

TEST_F(CopyLibraryTest, AWholeCopyTakesTheDestinationsName)
{
    ASSERT_TRUE(Lumadex::CopyLibrary(Wide(m_dir / "copy").c_str(), Wide(m_dir / "source").c_str()));
    EXPECT_EQ(testsupport::TempDir::ReadFile(m_dir / "copy/types/00000001.z3"), "type");
    EXPECT_EQ(testsupport::TempDir::ReadFile(m_dir / "copy/~zub3_ident"), "ident");
    // No working directory may be left beside the copy, not even a hidden one.
    EXPECT_EQ(Entries(m_dir.Path()), (QStringList{"copy", "source"}));
    struct stat info {};
    ASSERT_EQ(::stat((m_dir / "copy").c_str(), &info), 0);
    // The copy has its own mode, not the 0755 that the source was made with; the mask removes the
    // file type bits.
    EXPECT_EQ(info.st_mode & 0777, 0770u);
}

TEST_F(CopyLibraryTest, AFailedCopyLeavesNothingBehindAndRemovesNothing)
{
    EXPECT_FALSE(Lumadex::CopyLibrary(Wide(m_dir / "copy").c_str(), Wide(m_dir / "missing").c_str()));
    EXPECT_EQ(Entries(m_dir.Path()), (QStringList{"source"}));

    // A library already there stays as it was.
    ::mkdir((m_dir / "copy").c_str(), 0755);
    m_dir.WriteFile("copy/mine", "kept");
    // The call fails instead of merging: neither types nor ~zub3_ident turns up next to mine.
    EXPECT_FALSE(Lumadex::CopyLibrary(Wide(m_dir / "copy").c_str(), Wide(m_dir / "source").c_str()));
    EXPECT_EQ(Entries(m_dir / "copy"), (QStringList{"mine"}));
    EXPECT_EQ(Entries(m_dir.Path()), (QStringList{"copy", "source"}));
}

} // namespace
