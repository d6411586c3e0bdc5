#pragma once

// Header-only: what the archive tests share. A show directory on disk with
// its ident file, the application whose temporary directory the archiving
// runs use, and reading back what a run left.

#include "lightinglayer/lumadex/network/lumadex_show_identifier.h"
#include "system/os/osfeedback.h"
#include "task/queue/TaskBase.h"
#include "testsupport/system/FeedbackHooks.h"
#include "testsupport/system/PeerProgram.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/TempDir.h"
#include "testsupport/system/TestApplication.h"
#include "testsupport/task/RecordingProgress.h"

#include <QDir>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace archivetest {

inline std::wstring Wide(std::string const& text)
{
    return std::wstring(text.begin(), text.end());
}

inline std::string Narrow(std::wstring const& text)
{
    std::string narrow;
    for (wchar_t c : text)
        narrow.push_back(static_cast<char>(c));
    return narrow;
}

inline bool Exists(std::string const& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Runs an installed peer (GNU tar, gzip, bsdtar, cmp, Python) from /usr/bin.
inline int RunPeer(std::string const& program, std::vector<std::string> const& arguments, std::string* output = nullptr)
{
    std::string ignored;
    return testsupport::RunPeerProgram("/usr/bin/" + program, arguments, output ? *output : ignored);
}

// The names in a directory, sorted; "." and ".." left out.
inline std::vector<std::string> Names(std::string const& directory, QString const& pattern = QStringLiteral("*"))
{
    QStringList const names =
        QDir(QString::fromStdString(directory))
            .entryList({pattern}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    std::vector<std::string> entries;
    for (QString const& name : names)
        entries.push_back(name.toStdString());
    return entries;
}

// The texts a recording progress was given, without their severities.
inline std::vector<std::string> Texts(testsupport::RecordingProgress const& progress)
{
    std::vector<std::string> texts;
    for (std::string const& call : progress.Calls())
        if (call.rfind("text ", 0) == 0)
            texts.push_back(call.substr(7));
    return texts;
}

// Attaches the watcher, leaving out what the task replays to a new one.
inline void Watch(Task::TaskBase& task, testsupport::RecordingProgress& progress)
{
    task.AddWatcher(&progress);
    progress.Clear();
}

// Cancels once it is given the text.
class CancelAfter : public testsupport::RecordingProgress {
public:
    explicit CancelAfter(std::string text) : m_text(std::move(text)) {}
    using RecordingProgress::AddString;
    void AddString(std::wstring const& text, Severity severity) override
    {
        RecordingProgress::AddString(text, severity);
        if (Narrow(text) == m_text)
            SetCancelled(true);
    }

private:
    std::string m_text;
};

// A show directory "show" in a fresh directory, with the application whose
// temporary directory the runs use. The show holds files in subfolders, an
// empty folder and an ident file below its top, which is not the show's.
class ShowArchiveFixture : public ::testing::Test {
protected:
    ShowArchiveFixture()
    {
        // Reports to the user say nothing in a test; the log has them.
        Os::Error = [](wchar_t const*, wchar_t const*) { return 0; };
        QDir().mkpath(QString::fromStdWString(TempDirectory()));
        ::mkdir(Show().c_str(), 0755);
    }

    std::string Show() const { return m_dir / "show"; }
    std::wstring WideShow() const { return Wide(Show()); }
    std::wstring TempDirectory() const { return m_application.GetTempDirectory().c_str(); }
    // The ident directories that archiving runs leave in the temporary directory.
    std::vector<std::string> IdentDirectories() const
    {
        return Names(Narrow(TempDirectory()), QStringLiteral("ident_*"));
    }

    Lumadex::ShowIdentifier MakeShow(wchar_t const* description = L"Stored") const
    {
        Lumadex::ShowIdentifier const stored(Lumadex::ShowType_SHOW, description, Lumadex::ShowVersion(1, 2, 3));
        EXPECT_TRUE(Lumadex::ShowIdentifier::Set(WideShow().c_str(), stored));
        for (char const* folder : {"cues", "cues/deep", "empty", "media"})
            ::mkdir((Show() + "/" + folder).c_str(), 0755);
        m_dir.WriteFile("show/0.z3", std::string(3000, 'a'));
        m_dir.WriteFile("show/cues/00000001.z3", "one");
        m_dir.WriteFile("show/cues/deep/00000002.z3", std::string(70000, 'b'));
        m_dir.WriteFile("show/cues/~zub3_ident", "stray");
        std::string binary;
        for (int i = 0; i < 20000; ++i)
            binary.push_back(static_cast<char>(i * 131 % 251));
        m_dir.WriteFile("show/media/clip.bin", binary);
        return stored;
    }
    // The members MakeShow's show is archived as, the ident copy first and
    // the rest in any order.
    static std::vector<std::string> ShowFiles()
    {
        return {"0.z3", "cues/00000001.z3", "cues/deep/00000002.z3", "media/clip.bin"};
    }

    testsupport::SavedFeedbackHooks m_hooks;
    testsupport::TestApplication m_application{L"archive"};
    testsupport::TempDir m_dir;
    testsupport::ScopedLogRecorder m_log;
};

} // namespace archivetest
