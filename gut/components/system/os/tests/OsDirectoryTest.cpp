/*
 * Exercises creating, copying and deleting directories and the name clash check against a
 * temporary tree, together with what they tell the user. The fixture replaces feedback hooks with
 * lambdas that append each call to the Feedback record behind g_feedback and, where a result is
 * needed, give back a scripted answer. A test builds its tree, sets the answers, runs the
 * operation, then compares the files on disk and the recorded calls. Expected messages are built
 * from the string table, with the placeholders replaced by paths.
 */
#include "system/os/osfilesystem.h"

#include "system/os/osfeedback.h"
#include "system/qorlib/globals.h"
#include "testsupport/system/FeedbackHooks.h"
#include "testsupport/system/TempDir.h"
#include "testsupport/system/TestApplication.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

qor::string<wchar_t> DirectoryWide(std::string const& s)
{
    return qor::string<wchar_t>(s.c_str());
}

std::wstring OsDirectoryText(wchar_t const* s)
{
    // Constructing a std::wstring from null is undefined, and the marker also keeps null apart
    // from an empty text.
    return s ? s : L"(null)";
}

std::wstring LanguageText(unsigned id)
{
    return OsDirectoryText(id < _string_table_size ? _string_table[id] : nullptr);
}

// What the feedback hooks were asked, in order.
struct Feedback {
    struct ProgressCall {
        unsigned position, end;
        std::wstring text;
        unsigned handle;
        std::wstring heading;
        bool cancellable;
    };
    struct DialogueCall {
        std::wstring message, caption;
        int icon, defaultButton, escapeButton;
        std::wstring button0, button1;
    };
    std::vector<ProgressCall> progress;
    std::vector<std::wstring> errors; // message | caption
    std::vector<std::wstring> alerts; // message | caption
    std::vector<DialogueCall> dialogues;
    // Answer of the progress hook while nothing is cancelled; nonzero, and different from the
    // handles 3 and 9 the tests pass in, so its origin shows.
    unsigned progressHandle = 7;
    int cancelAfter = -1; // progress calls answered before one answers 0
    int answer = 0;
};

// The hooks are plain function pointers, so their lambdas cannot capture the fixture and reach the
// record through this pointer. It is set from the constructor to the destructor of a test.
Feedback* g_feedback = nullptr;

class OsDirectoryTest : public ::testing::Test {
protected:
    OsDirectoryTest()
    {
        g_feedback = &m_feedback;
        Os::Progress = [](unsigned position, unsigned end, wchar_t const* text, unsigned handle, wchar_t const* heading,
                          bool cancellable) -> unsigned {
            g_feedback->progress.push_back(
                {position, end, OsDirectoryText(text), handle, OsDirectoryText(heading), cancellable});
            // The call is recorded first and counts itself: with cancelAfter 1 the first call
            // compares 1 > 1 and gets the handle, the second compares 2 > 1 and gets 0.
            if (g_feedback->cancelAfter >= 0 && int(g_feedback->progress.size()) > g_feedback->cancelAfter)
                return 0;
            return g_feedback->progressHandle;
        };
        Os::Error = [](wchar_t const* message, wchar_t const* caption) {
            g_feedback->errors.push_back(OsDirectoryText(message) + L"|" + OsDirectoryText(caption));
            return 0;
        };
        Os::Alert = [](wchar_t const* message, wchar_t const* caption, unsigned*) {
            g_feedback->alerts.push_back(OsDirectoryText(message) + L"|" + OsDirectoryText(caption));
        };
        Os::Dialogue = [](wchar_t const* message, wchar_t const* caption, Os::Icon icon, int def, int esc,
                          wchar_t const* b0, wchar_t const* b1, wchar_t const*, wchar_t const*, bool, bool*, void*) {
            g_feedback->dialogues.push_back({OsDirectoryText(message), OsDirectoryText(caption), int(icon), def, esc,
                                             OsDirectoryText(b0), OsDirectoryText(b1)});
            return g_feedback->answer;
        };
    }
    ~OsDirectoryTest() override { g_feedback = nullptr; }

    std::string Path(std::string const& name) const { return m_dir / name; }
    qor::string<wchar_t> WPath(std::string const& name) const { return DirectoryWide(Path(name)); }
    std::string Read(std::string const& name) const { return testsupport::TempDir::ReadFile(Path(name)); }
    void MakeDir(std::string const& name) const { fs::create_directories(Path(name)); }

    // Declared first, so it is constructed before the constructor body assigns the hooks and
    // destroyed after the members below.
    testsupport::SavedFeedbackHooks m_hooks;
    testsupport::TempDir m_dir;
    Feedback m_feedback;
};

TEST_F(OsDirectoryTest, MakeCreatesMissingParents)
{
    EXPECT_TRUE(Os::directory_make(WPath("a/b/c").c_str(), true, false));
    EXPECT_TRUE(fs::is_directory(Path("a/b/c")));
    EXPECT_TRUE(Os::directory_make(WPath("a/b/c").c_str(), true, false));
    // An empty or null path counts as made, even though an existing directory is not accepted with
    // these flags.
    EXPECT_TRUE(Os::directory_make(L"", true, true));
    EXPECT_TRUE(Os::directory_make(nullptr, true, true));
    EXPECT_TRUE(m_feedback.errors.empty());
}

TEST_F(OsDirectoryTest, MakeExclusiveOfAnExistingDirectoryFailsAndReports)
{
    MakeDir("there");
    // The second argument decides whether the failure reaches the Error hook, the third makes an
    // existing directory a failure.
    EXPECT_FALSE(Os::directory_make(WPath("there").c_str(), false, true));
    EXPECT_TRUE(m_feedback.errors.empty());
    EXPECT_FALSE(Os::directory_make(WPath("there").c_str(), true, true));
    qor::string<wchar_t> expected = LanguageText(1057);
    expected.replace(expected.find(L"%1"), 2, WPath("there"));
    ASSERT_EQ(m_feedback.errors.size(), 1u);
    EXPECT_EQ(m_feedback.errors[0], expected + L"|(null)");
}

TEST_F(OsDirectoryTest, ForbiddenCharactersOnlyStopTheTopmostComponent)
{
    // The name c: has to be a relative path of one component, hence the change of directory. The
    // working directory belongs to the whole process, so the test leaves the temporary directory
    // again at its end.
    ASSERT_EQ(::chdir(m_dir.Path().c_str()), 0);
    EXPECT_FALSE(Os::directory_make(L"c:", true, false));
    EXPECT_FALSE(fs::exists(Path("c:")));
    EXPECT_TRUE(m_feedback.errors.empty()); // refused without a report
    // As part of a longer path the character | is accepted, and the missing parent x is made on
    // the way.
    EXPECT_TRUE(Os::directory_make(WPath("x/a|b").c_str(), true, false));
    EXPECT_TRUE(fs::is_directory(Path("x/a|b")));
    ASSERT_EQ(::chdir("/"), 0);
}

TEST_F(OsDirectoryTest, CopyReportsProgressOfItsOwnDisplay)
{
    MakeDir("src/sub/inner");
    m_dir.WriteFile("src/one", "1");
    m_dir.WriteFile("src/two", "2");
    m_dir.WriteFile("src/sub/inner/three", "3");
    EXPECT_TRUE(Os::directory_copy(WPath("dst").c_str(), WPath("src").c_str(), true, true, nullptr, nullptr, nullptr));
    EXPECT_EQ(Read("dst/one"), "1");
    EXPECT_EQ(Read("dst/two"), "2");
    EXPECT_EQ(Read("dst/sub/inner/three"), "3");

    // 2 files and 1 sub-directory: 2 + 100.
    auto const& p = m_feedback.progress;
    ASSERT_EQ(p.size(), 5u);
    qor::string<wchar_t> heading = LanguageText(1128);
    heading.replace(heading.find(L"%1"), 2, WPath("src"));
    EXPECT_EQ(p[0].position, 0u);
    EXPECT_EQ(p[0].end, 102u);
    EXPECT_EQ(p[0].text, WPath("src"));
    EXPECT_EQ(p[0].handle, 0u);
    EXPECT_EQ(p[0].heading, heading);
    EXPECT_TRUE(p[0].cancellable);
    unsigned last = 0;
    // Leaves out the opening call and the completion, which are checked on their own. Positions
    // must grow strictly, and the steps carry the handle 7 that answered the opening call.
    for (size_t i = 1; i + 1 < p.size(); ++i) {
        EXPECT_EQ(p[i].handle, 7u);
        EXPECT_FALSE(p[i].cancellable);
        EXPECT_GT(p[i].position, last);
        last = p[i].position;
        if (p[i].text != L"(null)") {
            EXPECT_EQ(p[i].text, L"Copying " + WPath("src/sub"));
        }
    }
    EXPECT_EQ(p.back().position, 102u);
    EXPECT_EQ(p.back().end, 102u);
    EXPECT_EQ(p.back().handle, 7u);
}

TEST_F(OsDirectoryTest, NestedCopyReplacesTheCallersEstimate)
{
    MakeDir("src");
    m_dir.WriteFile("src/f", "f");
    // The caller's total of 300 already holds an estimate of 100 for this directory. The copy puts
    // its real count of one file in its place, 300 + 1 - 100 = 201, and moves the position from 40
    // to 41.
    unsigned position = 40, total = 300, handle = 9;
    EXPECT_TRUE(
        Os::directory_copy(WPath("dst").c_str(), WPath("src").c_str(), true, false, &position, &total, &handle));
    EXPECT_EQ(total, 300u + 1 - 100);
    EXPECT_EQ(position, 41u);
    ASSERT_EQ(m_feedback.progress.size(), 2u);
    EXPECT_EQ(m_feedback.progress[0].position, 40u);
    EXPECT_EQ(m_feedback.progress[0].end, 201u);
    // The handle passed in is used at once, so no call opens a second display with handle 0 and a
    // heading.
    EXPECT_EQ(m_feedback.progress[0].handle, 9u);
    EXPECT_EQ(m_feedback.progress[0].heading, L"(null)");
    EXPECT_EQ(m_feedback.progress[1].position, 41u); // and no completion of the caller's display
}

TEST_F(OsDirectoryTest, CopyIntoAnExistingTreeMergesSubDirectories)
{
    MakeDir("src/sub");
    m_dir.WriteFile("src/sub/new", "n");
    MakeDir("dst/sub");
    m_dir.WriteFile("dst/sub/old", "o");
    EXPECT_TRUE(Os::directory_copy(WPath("dst").c_str(), WPath("src").c_str(), true, false, nullptr, nullptr, nullptr));
    EXPECT_EQ(Read("dst/sub/new"), "n");
    EXPECT_EQ(Read("dst/sub/old"), "o");
    // Would exist if sub had been copied into the existing dst/sub instead of merged with it.
    EXPECT_FALSE(fs::exists(Path("dst/sub/sub")));
}

TEST_F(OsDirectoryTest, CopyWithoutRecursionSkipsSubDirectories)
{
    MakeDir("src/sub");
    m_dir.WriteFile("src/f", "f");
    EXPECT_TRUE(Os::directory_copy(WPath("dst").c_str(), WPath("src").c_str(), false, true, nullptr, nullptr, nullptr));
    EXPECT_EQ(Read("dst/f"), "f");
    EXPECT_FALSE(fs::exists(Path("dst/sub")));
    EXPECT_TRUE(m_feedback.errors.empty());
}

TEST_F(OsDirectoryTest, CopyFromAMissingSourceCreatesTheDestination)
{
    EXPECT_TRUE(
        Os::directory_copy(WPath("dst").c_str(), WPath("missing").c_str(), true, true, nullptr, nullptr, nullptr));
    EXPECT_TRUE(fs::is_directory(Path("dst")));
}

TEST_F(OsDirectoryTest, AFailedFileCopyIsReported)
{
    MakeDir("src");
    m_dir.WriteFile("src/f", "f");
    MakeDir("dst/f"); // a directory where the file must go
    EXPECT_FALSE(Os::directory_copy(WPath("dst").c_str(), WPath("src").c_str(), true, true, nullptr, nullptr, nullptr));
    qor::string<wchar_t> expected = LanguageText(1058);
    expected.replace(expected.find(L"%1"), 2, WPath("src/f"));
    expected.replace(expected.find(L"%2"), 2, WPath("dst/f"));
    ASSERT_EQ(m_feedback.errors.size(), 1u);
    EXPECT_EQ(m_feedback.errors[0], expected + L"|(null)");
    EXPECT_EQ(m_feedback.progress.back().position, m_feedback.progress.back().end); // display completed
}

TEST_F(OsDirectoryTest, ACancelledCopyStops)
{
    MakeDir("src");
    m_dir.WriteFile("src/a", "a");
    m_dir.WriteFile("src/b", "b");
    m_feedback.cancelAfter = 1; // the opening call answers, the first step cancels
    EXPECT_FALSE(Os::directory_copy(WPath("dst").c_str(), WPath("src").c_str(), true, true, nullptr, nullptr, nullptr));
    EXPECT_EQ(m_feedback.progress.size(), 2u); // no completion after a cancel
}

TEST_F(OsDirectoryTest, CopyStopsWhenTheApplicationQuits)
{
    MakeDir("src");
    m_dir.WriteFile("src/a", "a");
    testsupport::TestApplication app(L"test");
    // The application is told to quit before the copy begins, so the copy must notice it on its
    // own and leave by exception before the first file is written.
    app.Quit(0);
    EXPECT_THROW(Os::directory_copy(WPath("dst").c_str(), WPath("src").c_str(), true, true, nullptr, nullptr, nullptr),
                 qor::quit_now);
    EXPECT_FALSE(fs::exists(Path("dst/a")));
}

TEST_F(OsDirectoryTest, DeleteRemovesTheWholeTreeButNotWhatLinksPointAt)
{
    MakeDir("tree/a/b");
    m_dir.WriteFile("tree/a/b/f", "f");
    m_dir.WriteFile("tree/readonly", "r");
    // Removing a file needs write permission on its directory rather than on the file, so a
    // read-only file must not stop the deletion.
    fs::permissions(Path("tree/readonly"), fs::perms::owner_read);
    MakeDir("outside");
    m_dir.WriteFile("outside/keep", "k");
    // The link sits inside the tree and leads out of it: following it would delete outside/keep.
    fs::create_directory_symlink(Path("outside"), Path("tree/a/link"));
    EXPECT_TRUE(Os::directory_delete(WPath("tree").c_str(), true, throw_on));
    EXPECT_FALSE(fs::exists(Path("tree")));
    EXPECT_EQ(Read("outside/keep"), "k");
    // Two calls cover the whole tree, as they do for a missing one: the opening with an end of 100
    // and Done at position 100.
    ASSERT_EQ(m_feedback.progress.size(), 2u);
    EXPECT_EQ(m_feedback.progress[0].heading, L"Deleting " + WPath("tree") + L"...");
    EXPECT_EQ(m_feedback.progress[0].end, 100u);
    EXPECT_EQ(m_feedback.progress[1].text, L"Done");
    EXPECT_EQ(m_feedback.progress[1].position, 100u);
}

TEST_F(OsDirectoryTest, DeleteOfAMissingTreeSucceeds)
{
    EXPECT_TRUE(Os::directory_delete(WPath("missing").c_str(), true, throw_on));
    ASSERT_EQ(m_feedback.progress.size(), 2u);
    EXPECT_EQ(m_feedback.progress[1].text, L"Done");
}

TEST_F(OsDirectoryTest, DeleteOfALinkRemovesTheLinkOnly)
{
    MakeDir("target");
    m_dir.WriteFile("target/keep", "k");
    fs::create_directory_symlink(Path("target"), Path("link"));
    EXPECT_TRUE(Os::directory_delete(WPath("link").c_str(), true, throw_on));
    // symlink_status looks at the link itself; plain exists would follow it and answer for the
    // target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(Path("link"))));
    EXPECT_EQ(Read("target/keep"), "k");
}

TEST_F(OsDirectoryTest, NonRecursiveDeleteIsRefused)
{
    MakeDir("tree");
    try {
        // The same refusal takes three forms: throw_on raises qor::runtime, throw_off_report calls
        // the Error hook and returns false, throw_off just returns false, which is why the error
        // count stays at one.
        Os::directory_delete(WPath("tree").c_str(), false, throw_on);
        FAIL() << "no exception";
    } catch (qor::runtime const& e) {
        EXPECT_EQ(e.gwhat(), L"Non recursive directory delete not supported");
    }
    EXPECT_FALSE(Os::directory_delete(WPath("tree").c_str(), false, throw_off_report));
    ASSERT_EQ(m_feedback.errors.size(), 1u);
    EXPECT_EQ(m_feedback.errors[0], L"Non recursive directory delete not supported|" + LanguageText(165));
    EXPECT_FALSE(Os::directory_delete(WPath("tree").c_str(), false, throw_off));
    EXPECT_EQ(m_feedback.errors.size(), 1u);
    EXPECT_TRUE(fs::is_directory(Path("tree")));
}

TEST_F(OsDirectoryTest, RemovingFilesLeavesTheDirectories)
{
    MakeDir("tree/sub/deeper");
    m_dir.WriteFile("tree/f", "f");
    m_dir.WriteFile("tree/sub/g", "g");
    m_dir.WriteFile("outside", "o");
    fs::create_symlink(Path("outside"), Path("tree/link"));
    // Unlike directory_delete, this walks the tree and removes regular files, leaving directories
    // and links in place; the last argument is the progress handle.
    EXPECT_TRUE(do_directory_delete(WPath("tree").c_str(), true, throw_on, 0));
    EXPECT_FALSE(fs::exists(Path("tree/f")));
    EXPECT_FALSE(fs::exists(Path("tree/sub/g")));
    EXPECT_TRUE(fs::is_directory(Path("tree/sub/deeper")));
    EXPECT_TRUE(fs::is_symlink(Path("tree/link"))); // other entries stay
    EXPECT_TRUE(m_feedback.progress.empty());       // handle 0: no progress
    EXPECT_TRUE(do_directory_delete(WPath("missing").c_str(), true, throw_on, 0));
}

TEST_F(OsDirectoryTest, RemovingFilesReportsProgressWithAHandle)
{
    MakeDir("tree");
    m_dir.WriteFile("tree/f", "f");
    EXPECT_TRUE(do_directory_delete(WPath("tree").c_str(), false, throw_on, 3));
    ASSERT_EQ(m_feedback.progress.size(), 3u); // ".", ".." and f, in the listing's order
    // The position counts the entries listed, starting at one, so the . and .. entries take a step
    // each as well.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(m_feedback.progress[i].position, i + 1);
        EXPECT_EQ(m_feedback.progress[i].end, 100u);
        EXPECT_TRUE(m_feedback.progress[i].cancellable);
    }
    EXPECT_EQ(m_feedback.progress[0].handle, 3u);
    EXPECT_EQ(m_feedback.progress[1].handle, 7u); // the answer becomes the handle
}

TEST_F(OsDirectoryTest, CheckNameClash)
{
    EXPECT_FALSE(Os::check_name_clash(WPath("free").c_str(), true, nullptr));
    EXPECT_TRUE(m_feedback.dialogues.empty());

    m_dir.WriteFile("taken", "t");
    // Without permission to ask, the clash is reported through Alert and the call answers true,
    // that is, the name stays taken.
    EXPECT_TRUE(Os::check_name_clash(WPath("taken").c_str(), false, nullptr));
    ASSERT_EQ(m_feedback.alerts.size(), 1u);
    EXPECT_EQ(m_feedback.alerts[0], LanguageText(2204) + L"|(null)");

    m_feedback.answer = 0; // keep it
    // Button 0 is both the refusal and the escape button, so escaping from the question keeps the
    // file; the default button 1 is the one that replaces it.
    EXPECT_TRUE(Os::check_name_clash(WPath("taken").c_str(), true, nullptr));
    EXPECT_EQ(Read("taken"), "t");
    ASSERT_EQ(m_feedback.dialogues.size(), 1u);
    // Must not be used after the next dialogue is recorded, as growing the vector may move its
    // elements.
    auto const& d = m_feedback.dialogues[0];
    EXPECT_EQ(d.message, LanguageText(2202));
    EXPECT_EQ(d.caption, LanguageText(2203));
    EXPECT_EQ(d.icon, 2);
    EXPECT_EQ(d.defaultButton, 1);
    EXPECT_EQ(d.escapeButton, 0);
    EXPECT_EQ(d.button0, LanguageText(8));
    EXPECT_EQ(d.button1, LanguageText(7));

    m_feedback.answer = 1; // replace it
    // False now means the name is free, because the old file has been removed within the call. A
    // given caption replaces the one from the string table.
    EXPECT_FALSE(Os::check_name_clash(WPath("taken").c_str(), true, L"Save"));
    EXPECT_EQ(m_feedback.dialogues.back().caption, L"Save");
    EXPECT_FALSE(fs::exists(Path("taken")));

    MakeDir("dir/sub");
    m_dir.WriteFile("dir/sub/f", "f");
    // The answer is still 1, and a directory with contents is removed as a whole.
    EXPECT_FALSE(Os::check_name_clash(WPath("dir").c_str(), true, nullptr));
    EXPECT_FALSE(fs::exists(Path("dir")));
}

} // namespace
