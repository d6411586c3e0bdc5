// Making a new show: its ident file for the running software, and no show
// left behind when its security part cannot be made.

#include "lightinglayer/lumadex/show/lumadex_startup.h"

#include "lightinglayer/lumadex/network/lumadex_show_identifier.h"
#include "testsupport/system/FeedbackHooks.h"
#include "testsupport/system/TempDir.h"
#include "testsupport/system/TestApplication.h"

#include <QDir>
#include <QString>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

namespace {

using Lumadex::ShowIdentifier;
using Lumadex::ShowVersion;

std::wstring Wide(std::string const& text)
{
    return std::wstring(text.begin(), text.end());
}

class CreateShowTest : public ::testing::Test {
protected:
    // The names in the directory, hidden ones included; "missing" when there is none.
    static QStringList Entries(std::string const& path)
    {
        QDir const dir(QString::fromStdString(path));
        if (!dir.exists())
            return {"missing"};
        return dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    testsupport::TestApplication m_application{L"host"};
    testsupport::SavedFeedbackHooks m_hooks;
    testsupport::TempDir m_dir;
};

TEST_F(CreateShowTest, AShowWithoutSecurityCarriesTheRunningSoftwaresVersion)
{
    ASSERT_TRUE(Lumadex::CreateShow(Wide(m_dir / "show").c_str(), L"Opera", false, L"", L"", true, false));
    ShowIdentifier const identifier = ShowIdentifier::Get(Wide(m_dir / "show").c_str());
    ASSERT_TRUE(identifier.IsValid());
    EXPECT_EQ(identifier.GetShowType(), Lumadex::ShowType_SHOW);
    EXPECT_EQ(identifier.GetDescription(), qor::gstring(L"Opera"));
    ShowVersion const running(GutApplication::SoftwareVersion);
    EXPECT_EQ(identifier.GetShowVersion(), running);
    EXPECT_EQ(identifier.GetLibraryVersion(), running);
    EXPECT_EQ(Entries(m_dir / "show"), (QStringList{"~zub3_ident"}));
}

TEST_F(CreateShowTest, AFailedShowLeavesNoShowAndRemovesNothingThatWasThere)
{
    // Security cannot be made yet: the show it was asked for is not left open.
    EXPECT_FALSE(Lumadex::CreateShow(Wide(m_dir / "new").c_str(), L"Opera", true, L"admin", L"secret", false, false));
    EXPECT_EQ(Entries(m_dir / "new"), (QStringList{"missing"}));

    ::mkdir((m_dir / "mine").c_str(), 0755);
    m_dir.WriteFile("mine/notes", "kept");
    EXPECT_FALSE(Lumadex::CreateShow(Wide(m_dir / "mine").c_str(), L"Opera", true, L"admin", L"secret", false, false));
    EXPECT_EQ(Entries(m_dir / "mine"), (QStringList{"notes"}));

    // A show already there keeps its ident file.
    ASSERT_TRUE(Lumadex::CreateShow(Wide(m_dir / "show").c_str(), L"First", false, L"", L"", false, false));
    EXPECT_FALSE(Lumadex::CreateShow(Wide(m_dir / "show").c_str(), L"Second", true, L"admin", L"secret", false, false));
    EXPECT_EQ(ShowIdentifier::Get(Wide(m_dir / "show").c_str()).GetDescription(), qor::gstring(L"First"));
}

} // namespace
