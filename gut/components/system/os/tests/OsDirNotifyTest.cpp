/*
 * Watches temporary directories and checks when Os::directory_is_changed reports a change. A
 * notice arrives asynchronously and marks the handle; asking reads the mark and clears it, so a
 * second question answers false until something else happens. ChangedWithin therefore polls for
 * expected changes, and for unexpected ones it uses up its whole limit before answering false. The
 * suite calls directory_notify_init once before the first watch is opened.
 */
#include "system/os/osdirnotify.h"

#include "system/qorlib/string.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The notice arrives as a signal shortly after the change: poll for it, bounded.
bool ChangedWithin(Os::notify_handle h, std::chrono::milliseconds limit)
{
    // Checks at least once, even with a limit of zero, and a true result has consumed the mark.
    auto const deadline = std::chrono::steady_clock::now() + limit;
    do {
        if (Os::directory_is_changed(h))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

class OsDirNotifyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(directory_notify_init()); }

    testsupport::TempDir m_dir;
};

TEST_F(OsDirNotifyTest, ReportsCreationDeletionAndRenameOnce)
{
    Os::notify_handle h = Os::directory_notify_open(qor::string<wchar_t>(m_dir.Path().c_str()).c_str());
    ASSERT_NE(h, Os::notify_invalid_handle);
    EXPECT_FALSE(Os::directory_is_changed(h));

    m_dir.WriteFile("new", "x");
    EXPECT_TRUE(ChangedWithin(h, std::chrono::seconds(2)));
    EXPECT_FALSE(Os::directory_is_changed(h)); // the test cleared the mark

    // Each change is awaited before the next is made; otherwise one mark could stand for several
    // of them.
    fs::rename(m_dir / "new", m_dir / "renamed");
    EXPECT_TRUE(ChangedWithin(h, std::chrono::seconds(2)));
    fs::remove(m_dir / "renamed");
    EXPECT_TRUE(ChangedWithin(h, std::chrono::seconds(2)));
    Os::directory_notify_close(h);
}

TEST_F(OsDirNotifyTest, IgnoresContentChangesAndSubDirectories)
{
    // These entries exist before the watch opens, so their creation cannot count as a change.
    m_dir.WriteFile("file", "x");
    fs::create_directory(m_dir / "sub");
    Os::notify_handle h = Os::directory_notify_open((m_dir.Path()).c_str());
    ASSERT_NE(h, Os::notify_invalid_handle);
    {
        std::ofstream out(m_dir / "file", std::ios::app);
        out << "more";
    }
    // Creates an entry one level down: the watch covers the direct entries of its directory, not
    // those of sub.
    m_dir.WriteFile("sub/inner", "y");
    EXPECT_FALSE(ChangedWithin(h, std::chrono::milliseconds(200)));
    Os::directory_notify_close(h);
}

TEST_F(OsDirNotifyTest, UnwatchedHandlesNeverChange)
{
    EXPECT_FALSE(Os::directory_is_changed(Os::notify_invalid_handle));
    EXPECT_FALSE(Os::directory_is_changed(4000000)); // a handle never watched
    EXPECT_FALSE(Os::directory_is_changed(1 << 30));
    // Opening fails with the invalid handle for a missing path and for null, and closing that
    // handle is accepted.
    EXPECT_EQ(Os::directory_notify_open((m_dir / "missing").c_str()), Os::notify_invalid_handle);
    EXPECT_EQ(Os::directory_notify_open(static_cast<wchar_t const*>(nullptr)), Os::notify_invalid_handle);
    Os::directory_notify_close(Os::notify_invalid_handle);
}

TEST_F(OsDirNotifyTest, WatchesOpenedWhileSignalsArriveStaySound)
{
    // One thread keeps one directory busy while another opens many watches,
    // so that new parts of the changed set appear while the handler runs.
    fs::create_directory(m_dir / "busy");
    Os::notify_handle busy = Os::directory_notify_open((m_dir / "busy").c_str());
    ASSERT_NE(busy, Os::notify_invalid_handle);
    std::atomic<bool> stop{false};
    std::atomic<bool> started{false};
    std::thread churn([&] {
        for (int i = 0; i < 2000 && !stop; ++i) {
            std::ofstream(m_dir / "busy/f").put('x');
            fs::remove(m_dir / "busy/f");
            // Set after the first create and remove, so seeing it true means that at least one
            // change has been made.
            started = true;
        }
    });
    // The watches are opened only once the notices flow: on a loaded machine
    // the thread may otherwise not have run before they are all open.
    for (int i = 0; i < 5000 && !started; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::vector<Os::notify_handle> handles;
    for (int i = 0; i < 200; ++i) {
        std::string const name = std::string("d").append(std::to_string(i));
        fs::create_directory(m_dir / name);
        Os::notify_handle h = Os::directory_notify_open((m_dir / name).c_str());
        ASSERT_NE(h, Os::notify_invalid_handle);
        handles.push_back(h);
    }
    stop = true;
    churn.join();
    // The churn left a mark on its own directory, and none of the 200 other handles may have
    // picked it up.
    EXPECT_TRUE(ChangedWithin(busy, std::chrono::seconds(2)));
    for (Os::notify_handle h : handles) {
        EXPECT_FALSE(Os::directory_is_changed(h));
        Os::directory_notify_close(h);
    }
    Os::directory_notify_close(busy);
}

} // namespace
