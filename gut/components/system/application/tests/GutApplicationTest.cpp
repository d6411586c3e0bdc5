/*
 * Checks the application object itself: the directories it derives from package, home and machine
 * type, its command line, its guid and device id, quitting, the run state, and the thread that
 * pumps Qt. The tests make their own TestApplication, whose sandbox directory serves as the root
 * prefix of the paths. A living application is also what GutApplication::Get and Os::Post reach,
 * so applications must not outlast their test. What a test changes outside the application, such
 * as the product type or the trace flag, it has to put back.
 */
#include "system/application/gutapplication.h"

#include "system/os/linux/platformimpl.h"
#include "system/os/osplatform.h"
#include "system/os/osquit.h"
#include "system/os/osthread.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/memory_stream.h"
#include "system/qorlib/race_detector.h"
#include "system/qorlib/text.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/NetInterfaces.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/TestApplication.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

using testing::ElementsAre;
using testing::HasSubstr;
using testsupport::SandboxOptions;
using testsupport::TestApplication;

namespace {

// Converts character by character without any encoding, which is enough for the plain ASCII texts
// compared here.
std::string Narrow(qor::string<wchar_t> const& text)
{
    return std::string(text.begin(), text.end());
}

// The texts of the application's own log lines.
std::vector<std::string> AppLines(testsupport::ScopedLogRecorder const& log)
{
    std::vector<std::string> lines;
    // Lines of other components are left out, so that a test can compare the complete list; the
    // severity plays no part.
    for (testsupport::LogRecord const& record : log->Records())
        if (record.context == "GutApplication")
            lines.push_back(record.text);
    return lines;
}

// Stands in for another kind of machine for a scope.
class ProductType {
public:
    // The type in force is read before it is replaced, and the destructor restores it, so these
    // scopes can be nested.
    explicit ProductType(Os::QorProductType type)
    {
        Os::Platform const platform;
        m_previous = platform.GetQorProductType();
        Os::Platform::M_pImpl->ResetProductType(type);
    }
    ~ProductType() { Os::Platform::M_pImpl->ResetProductType(m_previous); }

private:
    Os::QorProductType m_previous;
};

bool IsDirectory(std::string const& path)
{
    struct stat status {};
    // A path that cannot be examined counts as no directory. stat follows links, so a link to a
    // directory counts as one.
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

TEST(GutApplicationTest, ConsoleDirectoriesFollowThePackageAndHomeUnderTheRootPrefix)
{
    TestApplication app(L"console", 0, nullptr, Desktop, SandboxOptions{.package = "demo", .home = "home/op"});
    std::string const root = app.Dir().Path();
    std::string const home = root + "/home/op";
    struct Row {
        // A pointer to the getter, so that one loop can check all the directories.
        qor::string<wchar_t> const& (GutApplication::*get)() const;
        std::string expected;
        // False means more than unchecked: nothing at all may exist under that path.
        bool created;
    };
    Row const rows[] = {
        {&GutApplication::GetApplicationDirectory, root + "/usr/lib/demo/bin", false},
        {&GutApplication::GetCdDirectory, root + "/var/tmp/cdmaster", true},
        {&GutApplication::GetSettingsFilename, "client_settings.%", false},
        {&GutApplication::GetPersistentDirectory, home + "/.demo/persistent", true},
        {&GutApplication::GetShowDirectory, home + "/.demo/shows", true},
        {&GutApplication::GetReportsDirectory, home + "/.demo/reports", true},
        {&GutApplication::GetLibraryDirectory, root + "/usr/share/demo/fixturelibraries", false},
        {&GutApplication::GetPreferencesDirectory, root + "/usr/share/demo/preferences", false},
        {&GutApplication::GetHelpDirectory, root + "/usr/share/doc/demo/HTML", false},
        // Made as the CD staging directory's parent.
        {&GutApplication::GetTempDirectory, root + "/var/tmp", true},
        {&GutApplication::GetLogDirectory, root + "/var/log/demo", false},
        {&GutApplication::GetImageDirectory, root + "/usr/lib/demo/image", false},
        {&GutApplication::GetResourceDirectory, root + "/usr/share/demo/resources", false},
        {&GutApplication::GetThumbnailLibraryDirectory, root + "/usr/share/demo/resources/thumbnail_library", false},
        {&GutApplication::GetThumbnailDirectory, root + "/var/cache/demo/thumbnail", false},
        {&GutApplication::GetZubRemoteDirectory, root + "/usr/share/zub4-remote/public_html", false},
        {&GutApplication::GetExportDirectory, home + "/.demo/exports", true},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(Narrow((app.*row.get)()), row.expected);
        // The settings filename has no directory part, so its existence is looked up in the
        // working directory.
        if (row.created)
            EXPECT_TRUE(IsDirectory(row.expected));
        else
            EXPECT_FALSE(std::filesystem::exists(row.expected));
    }
}

TEST(GutApplicationTest, PackageAndHomeFallBack)
{
    {
        // An empty package word is no package word.
        TestApplication app(L"console", 0, nullptr, Desktop, SandboxOptions{.package = ""});
        // The name falls back to "gut", both in the system paths and, with a dot before it, below
        // the home directory.
        EXPECT_EQ(Narrow(app.GetLogDirectory()), app.Dir() / "var/log/gut");
        EXPECT_EQ(Narrow(app.GetPersistentDirectory()), app.Dir() / "home/.gut/persistent");
    }
    {
        // Without HOME the home directories lie under "/.gut", under the root prefix.
        TestApplication app(L"console", 0, nullptr, Desktop, SandboxOptions{.home = nullptr});
        EXPECT_EQ(Narrow(app.GetPersistentDirectory()), app.Dir() / ".gut/persistent");
        EXPECT_TRUE(IsDirectory(app.Dir() / ".gut/persistent"));
        EXPECT_EQ(Narrow(app.GetShowDirectory()), app.Dir() / ".gut/shows");
    }
}

TEST(GutApplicationTest, TheNodeSetsThreeDirectoriesAndCreatesNothing)
{
    // Stands before app, so that the type is in force while the application is constructed and
    // goes back only after the application is gone.
    ProductType const node(Os::ProductRx5200);
    TestApplication app(L"rx5k", 0, nullptr, Desktop);
    std::string const root = app.Dir().Path();
    EXPECT_EQ(Narrow(app.GetPersistentDirectory()), root + "/etc/zub3");
    EXPECT_EQ(Narrow(app.GetLogDirectory()), root + "/var/log");
    EXPECT_EQ(Narrow(app.GetTempDirectory()), root + "/tmp");
    EXPECT_EQ(Narrow(app.GetSettingsFilename()), "client_settings.%");
    // The other thirteen directories stay entirely empty; they do not even receive the root
    // prefix.
    for (auto get :
         {&GutApplication::GetApplicationDirectory, &GutApplication::GetCdDirectory, &GutApplication::GetShowDirectory,
          &GutApplication::GetReportsDirectory, &GutApplication::GetLibraryDirectory,
          &GutApplication::GetPreferencesDirectory, &GutApplication::GetHelpDirectory,
          &GutApplication::GetImageDirectory, &GutApplication::GetResourceDirectory,
          &GutApplication::GetThumbnailLibraryDirectory, &GutApplication::GetThumbnailDirectory,
          &GutApplication::GetZubRemoteDirectory, &GutApplication::GetExportDirectory})
        EXPECT_TRUE((app.*get)().empty());
    // Only what the sandbox itself holds.
    std::vector<std::string> entries;
    for (auto const& entry : std::filesystem::directory_iterator(root))
        entries.push_back(entry.path().filename().string());
    // The directory iterator promises no order, so the names are sorted before they are compared.
    std::sort(entries.begin(), entries.end());
    EXPECT_THAT(entries, ElementsAre("etc", "proc"));
    // The persistent directory is named but not made.
    EXPECT_FALSE(std::filesystem::exists(root + "/etc/zub3"));
}

TEST(GutApplicationTest, SettersLogTheirNewValueAndCreateNothing)
{
    TestApplication app;
    testsupport::ScopedNoFloodControl const floods;
    testsupport::ScopedLogRecorder log;
    struct Row {
        void (GutApplication::*set)(qor::string<wchar_t> const&);
        qor::string<wchar_t> const& (GutApplication::*get)() const;
        char const* line; // null: no line
    };
    Row const rows[] = {
        {&GutApplication::SetApplicationDirectory, &GutApplication::GetApplicationDirectory,
         "Setting application directory to "},
        {&GutApplication::SetCdDirectory, &GutApplication::GetCdDirectory, "Setting CD staging directory to "},
        {&GutApplication::SetSettingsFilename, &GutApplication::GetSettingsFilename, "Setting settings filename to "},
        {&GutApplication::SetPersistentDirectory, &GutApplication::GetPersistentDirectory,
         "Setting persistent directory to "},
        {&GutApplication::SetShowDirectory, &GutApplication::GetShowDirectory, "Setting show directory to "},
        {&GutApplication::SetReportsDirectory, &GutApplication::GetReportsDirectory, "Setting reports directory to "},
        {&GutApplication::SetLibraryDirectory, &GutApplication::GetLibraryDirectory, "Setting library directory to "},
        {&GutApplication::SetPreferencesDirectory, &GutApplication::GetPreferencesDirectory,
         "Setting preferences directory to "},
        {&GutApplication::SetHelpDirectory, &GutApplication::GetHelpDirectory, "Setting help directory to "},
        {&GutApplication::SetTempDirectory, &GutApplication::GetTempDirectory, "Setting temp directory to "},
        {&GutApplication::SetLogDirectory, &GutApplication::GetLogDirectory, "Setting log directory to "},
        {&GutApplication::SetImageDirectory, &GutApplication::GetImageDirectory,
         "Setting software image directory to "},
        {&GutApplication::SetResourceDirectory, &GutApplication::GetResourceDirectory,
         "Setting resource directory to "},
        {&GutApplication::SetThumbnailLibraryDirectory, &GutApplication::GetThumbnailLibraryDirectory, nullptr},
        {&GutApplication::SetThumbnailDirectory, &GutApplication::GetThumbnailDirectory,
         "Setting thumbnail directory to "},
        {&GutApplication::SetZubRemoteDirectory, &GutApplication::GetZubRemoteDirectory,
         "Setting zub remote directory to "},
        {&GutApplication::SetExportDirectory, &GutApplication::GetExportDirectory, "Setting export directory to "},
    };
    // The parent does not exist either, so a setter that created its directory would leave
    // "nowhere" behind.
    std::string const path = app.Dir() / "nowhere/x";
    for (Row const& row : rows) {
        SCOPED_TRACE(row.line ? row.line : "thumbnail library");
        // Emptied for each row, so that the line found belongs to this row's setter.
        log->Clear();
        (app.*row.set)(qor::string<wchar_t>(path.c_str()));
        EXPECT_EQ(Narrow((app.*row.get)()), path);
        if (row.line)
            EXPECT_THAT(AppLines(log), ElementsAre(std::string(row.line) + path));
        else
            EXPECT_THAT(AppLines(log), ElementsAre());
        // The empty case is tested first, because back() on an empty list is undefined.
        EXPECT_EQ(log->Records().empty() ? 0 : log->Records().back().severity, row.line ? Os::Log::Information : 0);
    }
    EXPECT_FALSE(std::filesystem::exists(app.Dir() / "nowhere"));
}

TEST(GutApplicationTest, ArgumentsSetTheNodeIndexAndTheTraceOutput)
{
    struct Row {
        std::vector<char const*> args;
        unsigned int index;
        bool stdoutTrace;
    };
    // Both prefixes are accepted, and a missing or non-numeric number gives index 0. The trace
    // value is compared with regard to case. In the last row the loose word joins the option
    // before it, so the value becomes "debugger extra" and no longer matches.
    Row const rows[] = {
        {{"prog", "-netnum=3"}, 3, true},
        {{"prog", "/netnum=12"}, 12, true},
        {{"prog", "-netnum=x"}, 0, true},
        {{"prog", "-netnum"}, 0, true},
        {{"prog"}, 0, true},
        {{"prog", "-trace=debugger"}, 0, false},
        {{"prog", "-trace=Debugger"}, 0, true},
        {{"prog", "-trace"}, 0, true},
        {{"prog", "-trace=debugger", "extra"}, 0, true},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.args.back());
        // Set to the opposite of the expected value, so that a row passes only if the application
        // really writes the flag.
        dtools_use_stdout = !row.stdoutTrace;
        TestApplication app(L"prog", static_cast<int>(row.args.size()), row.args.data(), Server);
        EXPECT_EQ(app.GetNodeIndex(), row.index);
        // The index from the command line has to reach the guid as well.
        EXPECT_EQ(app.GetGuid().GetNodeIndex(), row.index);
        EXPECT_EQ(dtools_use_stdout, row.stdoutTrace);
    }
    // The flag is global and outlives the test, so it is left on for those that follow.
    dtools_use_stdout = true;
}

TEST(GutApplicationTest, FindArgumentAndTheCommandLine)
{
    // "words" has no prefix and is therefore added to the value of -name, after a space; "-last"
    // begins a new option.
    char const* args[] = {"prog", "-a=1", "/flag", "-name=two", "words", "-last"};
    TestApplication app(L"prog", 6, args, Server);
    EXPECT_STREQ(app.FindArgument("a"), "1");
    // An option without a value gives an empty string, which callers can tell from the null of an
    // option that is missing.
    EXPECT_STREQ(app.FindArgument("flag"), "");
    EXPECT_STREQ(app.FindArgument("name"), "two words");
    EXPECT_EQ(app.FindArgument("missing"), nullptr);
    EXPECT_EQ(app.FindArgument(L"a"), nullptr);
    // Each argument is followed by a space, the last one included.
    EXPECT_EQ(Narrow(app.GetApplicationCommandLine()), "prog -a=1 /flag -name=two words -last ");

    char const* two[] = {"prog", "-a=1"};
    TestApplication short_app(L"prog", 2, two, Server);
    EXPECT_EQ(Narrow(short_app.GetApplicationCommandLine()), "prog -a=1 ");
    // No arguments and a null array: the array must not be read.
    TestApplication none(L"prog", 0, nullptr, Server);
    EXPECT_EQ(Narrow(none.GetApplicationCommandLine()), "");
}

TEST(GutApplicationTest, AskingForHelpPrintsTheUsageAndSkipsTheLoop)
{
    std::string const usage = "\nUseage:\n"
                              "\n"
                              "Standard:\n"
                              "  -?                 Shows this message.\n"
                              "  -trace=debugger    Use debugger for trace\n"
                              "  -debug_start       Attaches debugger at start\n"
                              "  -save_text         Forces files to text format\n"
                              "\n";
    for (char const* option : {"-?", "/?"}) {
        SCOPED_TRACE(option);
        char const* args[] = {"prog", option};
        TestApplication app(L"prog", 2, args, Server);
        testing::internal::CaptureStdout();
        // Kept and tested only after the capture has ended, because googletest prints failures to
        // stdout, where the capture would take them in.
        bool const goOn = app.CheckArguments();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), usage);
        EXPECT_FALSE(goOn);
    }
    char const* args[] = {"prog", "-x"};
    TestApplication app(L"prog", 2, args, Server);
    testing::internal::CaptureStdout();
    // An unknown option is no reason to stop: nothing is printed and the program goes on.
    EXPECT_TRUE(app.CheckArguments());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(GutApplicationTest, IdentityAndProcessWideAccess)
{
    EXPECT_FALSE(GutApplication::Is());
    EXPECT_EQ(GutApplication::Get(), nullptr);
    // Without an application each form of Post answers false, and CheckQuit does not throw.
    EXPECT_FALSE(Os::Post(Gut::Message(Gut::MID_NO_MESSAGE, 0, 0), Self));
    EXPECT_FALSE(Os::Post(Gut::MID_NO_MESSAGE, 0, 0, Self));
    EXPECT_FALSE(Os::Post(Gut::Message(Gut::MID_NO_MESSAGE, 0, 0), 1u));
    EXPECT_NO_THROW(Os::CheckQuit());
    {
        // A null name is accepted and becomes an empty one.
        TestApplication app(nullptr, 0, nullptr, Critical);
        EXPECT_TRUE(GutApplication::Is());
        EXPECT_EQ(GutApplication::Get(), &app);
        EXPECT_TRUE(app.GetName().empty());
        EXPECT_EQ(app.GetId(), Critical);
        EXPECT_EQ(app.GetGuid().GetNodeType(), static_cast<Gut::NodeType>(Critical));
        app.SetNodeIndex(4);
        EXPECT_EQ(app.GetGuid().GetNodeIndex(), 4u);
        EXPECT_TRUE(app.GetSoftwareVersion() == software_id(3, 7, 1, 1546));
        EXPECT_EQ(app.GetRunState(), Gut::Offline);

        EXPECT_TRUE(Os::Post(Gut::MID_FUNCTIONAL, 1, 2, Self));
        // Only a message for Self goes into the application's own queue. This one is kept in
        // Elsewhere together with its target, so Pending below shows just the first.
        EXPECT_TRUE(Os::Post(Gut::Message(Gut::MID_WHEEL_MOVE, 3, 4), Focus_Window));
        EXPECT_THAT(app.Pending(), ElementsAre(Gut::Message(Gut::MID_FUNCTIONAL, 1, 2)));
        ASSERT_EQ(app.Elsewhere().size(), 1u);
        EXPECT_EQ(app.Elsewhere()[0].second, Focus_Window);
    }
    EXPECT_FALSE(GutApplication::Is());
}

// The LAN threads copy the guid into every header and record while the
// node index may change: a guid once handed out never changes under its
// reader, and a reader after a change sees the new one.
TEST(GutApplicationTest, TheGuidIsReadWholeWhileTheNodeIndexChanges)
{
    TestApplication app(nullptr, 0, nullptr, Critical);
    app.SetNodeIndex(1);
    // A copy, because what the application hands out is about to change.
    Gut::Guid const one = app.GetGuid();
    // The second value is worked out on the copy, so it does not depend on the switching under
    // test.
    Gut::Guid two = one;
    two.SetNodeIndex(2);

    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
    std::thread writer([&] {
        started.store(true);
        // The number of rounds is bounded, so the thread ends even if it never sees done.
        for (unsigned int i = 0; i < 50000000 && !done.load(); ++i)
            app.SetNodeIndex(i % 2 ? 2 : 1);
        // Tells the reader that no more changes are coming, so that it does not go on reading a
        // guid at rest.
        done.store(true);
    });
    // Gives the writer up to about five seconds to start; otherwise the reader could use up its
    // 300 ms before anything changes.
    for (int i = 0; i < 5000 && !started.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    unsigned int changed = 0;
    unsigned int foreign = 0;
    auto const end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    for (unsigned int i = 0; i < 50000000 && !done.load() && std::chrono::steady_clock::now() < end; ++i) {
        // Held by reference on purpose: the two copies below read the same object while the writer
        // goes on switching.
        Gut::Guid const& held = app.GetGuid();
        Gut::Guid const first = held;
        Gut::Guid const second = held;
        // Two differing copies would mean that the object changed under its reader.
        changed += first != second;
        // A value that is neither of the two would be a mixture of both, read halfway through a
        // change.
        foreign += first != one && first != two;
    }
    // Stops the writer when the time ran out first; without it the join would wait for all the
    // remaining rounds.
    done.store(true);
    writer.join();
    EXPECT_EQ(changed, 0u);
    EXPECT_EQ(foreign, 0u);

    app.SetNodeIndex(7);
    EXPECT_EQ(app.GetGuid().GetNodeIndex(), 7u);
    EXPECT_EQ(app.GetNodeIndex(), 7u);
    EXPECT_EQ(app.GetId(), Critical);
    // Changing the index leaves the device id alone.
    EXPECT_EQ(app.GetGuid().GetDeviceId(), one.GetDeviceId());
    // Back to an index it had: the same guid as before, not another copy.
    Gut::Guid const* seven = &app.GetGuid();
    app.SetNodeIndex(1);
    EXPECT_EQ(app.GetGuid(), one);
    app.SetNodeIndex(7);
    EXPECT_EQ(&app.GetGuid(), seven);
}

// The device id is read in a network namespace of the test's own.
void InNamespace(std::function<void()> const& body)
{
    // GTEST_SKIP returns from this helper only, so a test has to make this call its last step;
    // statements after it would still run.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to create a network namespace";
    std::string const error = testsupport::RunInNetNamespace(body);
    if (!error.empty())
        GTEST_SKIP() << "no network namespace: " << error;
}

TEST(GutApplicationTest, LoopbackAloneGivesTheFixedDeviceId)
{
    InNamespace([] {
        testsupport::ScopedNoFloodControl const floods;
        // Installed before the application exists, so that lines logged during its construction
        // are caught too.
        testsupport::ScopedLogRecorder log;
        TestApplication app;
        EXPECT_EQ(app.GetGuid().GetDeviceId(), Gut::DeviceId({0x12, 0x70, 0x00, 0x00, 0x00, 0x01}));
        // Loopback alone counts as success.
        EXPECT_TRUE(app.SetDeviceId());
        EXPECT_THAT(AppLines(log), testing::Not(testing::Contains(HasSubstr("adapter"))));
    });
}

TEST(GutApplicationTest, TheFirstEthernetAdapterGivesTheDeviceId)
{
    InNamespace([] {
        Os::NetworkAdapter::HardwareAddress const first{0x02, 0x5a, 0x42, 0x07, 0x10, 0x01};
        Os::NetworkAdapter::HardwareAddress const second{0x0e, 0x11, 0x22, 0x33, 0x44, 0x55};
        // The pair supplies two Ethernet adapters, and both have their addresses before the
        // application is made.
        ASSERT_EQ(testsupport::AddVethPair("vapp0", "vapp1"), "");
        ASSERT_EQ(testsupport::SetHardwareAddress("vapp0", first), "");
        ASSERT_EQ(testsupport::SetHardwareAddress("vapp1", second), "");
        TestApplication app;
        // Loopback comes first in the list and is passed over beside the others.
        std::vector<qor::string<wchar_t>> const names = Os::NetworkAdapter::GetNameList();
        ASSERT_EQ(names.size(), 3u);
        EXPECT_EQ(names[0], L"lo");
        // The order of the two in the list is not taken for granted: whichever follows loopback
        // gives the expected address.
        Os::NetworkAdapter::HardwareAddress const& expected = names[1] == L"vapp0" ? first : second;
        EXPECT_EQ(app.GetGuid().GetDeviceId(), Gut::DeviceId(expected));
    });
}

TEST(GutApplicationTest, UnreadableAdaptersLeaveTheDeviceIdInvalidUntilOneCanBeRead)
{
    InNamespace([] {
        testsupport::ScopedNoFloodControl const floods;
        testsupport::ScopedLogRecorder log;
        // Without the kernel's tables no adapter can be read.
        TestApplication app(L"test", 0, nullptr, Desktop, SandboxOptions{.proc = false});
        EXPECT_FALSE(app.GetGuid().GetDeviceId().IsValid());
        // A superset, because further lines may be logged; these two have to be among them.
        EXPECT_THAT(AppLines(log), testing::IsSupersetOf({"Error reading adapter lo", "No valid device ID found"}));
        // A repeated try fails in the same way while the tables are missing.
        EXPECT_FALSE(app.SetDeviceId());

        app.LinkProc();
        log->Clear();
        // Asking for the guid is enough to have the adapters read again; SetDeviceId is not called
        // in between.
        EXPECT_EQ(app.GetGuid().GetDeviceId(), Gut::DeviceId({0x12, 0x70, 0x00, 0x00, 0x00, 0x01}));
        EXPECT_THAT(AppLines(log), ElementsAre());
    });
}

TEST(GutApplicationTest, QuitFromAnotherThreadEndsTheLoop)
{
    TestApplication app;
    std::promise<bool> insideRun;
    app.Post(Gut::Message(Gut::MID_FUNCTIONAL, 0, 0), Self);
    std::thread other([&] {
        // Quit(1) leaves the program running; the loop wakes and goes on.
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Quit is to meet a running loop, so the thread waits for Run to begin, at most ten
        // seconds, so that a loop that never starts cannot hang the test.
        while (!app.IsRunning() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Asked on this thread while the loop runs on the other, so IsRunThread has to say no. The
        // promise carries the result to the test's thread.
        insideRun.set_value(!app.IsRunThread());
        app.Quit(1);
        // Gives the loop time to wake up; had Quit(1) ended it, IsRunning would be false by now.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(app.IsRunning());
        app.Quit(0);
    });
    EXPECT_FALSE(app.IsRunning());
    EXPECT_EQ(app.Run(), 0);
    other.join();
    EXPECT_TRUE(insideRun.get_future().get());
    EXPECT_FALSE(app.IsRunning());
    EXPECT_EQ(app.GetExitCode(), 0);
    // The wish to quit outlasts the loop, so code that runs after it is still told to stop.
    EXPECT_THROW(Os::CheckQuit(), qor::quit_now);
}

TEST(GutApplicationTest, SystemEventZeroQuitsAndOthersAreTakenWithoutEffect)
{
    TestApplication app;
    // Data word 1 holds Launcher in its upper 16 bits and the event in its lower 16. Event 5 is
    // taken without effect, while event 0 with the same upper half ends the loop below.
    EXPECT_TRUE(app.HandleMessage(Gut::Message(Gut::MID_SYSTEM_EVENT, (Launcher << 16) | 5, 0)));
    EXPECT_FALSE(app.IsQuitting());
    EXPECT_TRUE(app.HandleMessage(Gut::Message(Gut::MID_NO_MESSAGE, 0, 0)));
    // False leaves the message to others, unlike the empty message above, which is taken.
    EXPECT_FALSE(app.HandleMessage(Gut::Message(Gut::MID_FUNCTIONAL, 0, 0)));
    app.Post(Gut::Message(Gut::MID_SYSTEM_EVENT, (Launcher << 16) | 0, 0), Self);
    EXPECT_EQ(app.Run(), 0);
}

TEST(GutApplicationTest, RunStateChangePostsAnEmptyMessage)
{
    TestApplication app;
    app.SetRunState(Gut::Running);
    EXPECT_EQ(app.GetRunState(), Gut::Running);
    // The message carries no state, so a receiver has to ask GetRunState for it.
    EXPECT_THAT(app.Pending(), ElementsAre(Gut::Message(Gut::MID_RUNSTATE_CHANGED, 0, 0)));

    // Only the type of the pointer counts, so null will do.
    EXPECT_EQ(get_type_code(static_cast<Gut::RunState const*>(nullptr)), 1178u);
    xtti::type_reg const& reg = xtti::TypeReg(1178);
    EXPECT_STREQ(reg.name, "Gut::RunState");
    EXPECT_EQ(reg.size, 4u);
    std::vector<std::wstring> names;
    // Covers the values 0 to 6 in order, because the numbers themselves are streamed and must keep
    // their names.
    for (std::uint32_t v = 0; v <= 6; ++v)
        names.push_back(reg.values->get_english(v));
    EXPECT_THAT(
        names, ElementsAre(L"Offline", L"Initializing", L"Resetting", L"Show Load", L"Idle", L"Running", L"Archiving"));
    testsupport::ByteStream stream;
    stream << Gut::ShowLoad;
    // Four bytes with the highest first: ShowLoad is 3 and gives 0, 0, 0, 3.
    EXPECT_THAT(stream.Bytes(), ElementsAre(0, 0, 0, 3));
    // Starts from another value, so that the comparison holds only if the read has stored
    // something.
    Gut::RunState read = Gut::Offline;
    stream >> read;
    EXPECT_EQ(read, Gut::ShowLoad);
}

// Applications whose own loop or wake-up fails.
class ThrowingLoop : public TestApplication {
public:
    bool qor = false;

protected:
    void DoRun() override
    {
        // Before "::" only namespaces and types are looked up, so the member of the same name does
        // not hide the namespace.
        if (qor)
            throw qor::runtime(L"loop broke");
        throw std::runtime_error("loop broke");
    }
};

class ThrowingWakeUp : public TestApplication {
protected:
    // Quit calls this to wake the loop, so the exception arises inside Quit, without Run being
    // involved.
    void DoQuit() override { throw qor::invalid(L"no wake"); }
};

TEST(GutApplicationTest, ExceptionsLeavingTheLoopOrTheWakeUpGiveMinusOne)
{
    testsupport::ScopedNoFloodControl const floods;
    testsupport::ScopedLogRecorder log;
    {
        ThrowingLoop app;
        EXPECT_EQ(app.Run(), -1);
        // The running state has to be taken back on the way out through an exception too.
        EXPECT_FALSE(app.IsRunning());
        EXPECT_THAT(AppLines(log), testing::Contains("caught std exception \"loop broke\""));
    }
    {
        ThrowingLoop app;
        app.qor = true;
        log->Clear();
        EXPECT_EQ(app.Run(), -1);
        std::vector<std::string> const lines = AppLines(log);
        ASSERT_EQ(lines.size(), 1u);
        // Only the fixed beginning is compared in full. The stack behind it differs from build to
        // build, so the test merely looks for the start of an address.
        std::string const head = "caught qor exception \"loop broke\", stacktrace:\n";
        EXPECT_THAT(lines[0], testing::StartsWith(head));
        // The call stack of the throw follows.
        EXPECT_THAT(lines[0].substr(head.size()), HasSubstr("[0x"));
    }
    {
        ThrowingWakeUp app;
        log->Clear();
        app.Quit(0);
        // The exception stays inside Quit and turns the requested code 0 into -1.
        EXPECT_EQ(app.GetExitCode(), -1);
        std::vector<std::string> const lines = AppLines(log);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_THAT(lines[0], testing::StartsWith("caught qor exception \"no wake\", stacktrace:\n"));
    }
}

// Tells the name of the thread that delivers the events posted to it, and
// goes back to the thread that asked before it answers, so that the asker
// destroys it on its own thread once the pump's thread has ended.
class ThreadProbe : public QObject {
public:
    // For one use per probe, since a promise gives out its future only once. The future is taken
    // before the event is posted, because from then on the pump's thread may be using the promise.
    std::future<std::string> Ask()
    {
        std::future<std::string> answer = m_thread.get_future();
        // On the heap, because postEvent takes ownership and Qt deletes the event after delivery.
        auto* ask = new QEvent(QEvent::User);
        // Qt's event queue orders the hand-off out of the race detector's
        // sight; a call queued through Qt would hand over a functor that Qt
        // makes after any announcement.
        qor::AnnounceRelease(ask);
        QCoreApplication::postEvent(this, ask);
        return answer;
    }

    bool event(QEvent* event) override
    {
        // The counterpart of the release in Ask, announced on the same pointer and before the
        // event is read.
        qor::AnnounceAcquire(event);
        if (event->type() != QEvent::User)
            return QObject::event(event);
        // An object can be moved away only from the thread it lives on, so this happens here,
        // inside the delivery. It comes before the answer because the asker may destroy the probe
        // as soon as the future is ready, and no member is touched after that.
        moveToThread(m_asker);
        m_thread.set_value(Narrow(Os::Thread::GetName(Os::Thread::GetId())));
        return true;
    }

private:
    // Set at construction, so the thread that makes the probe is the one it returns to.
    QThread* const m_asker = QThread::currentThread();
    std::promise<std::string> m_thread;
};

TEST(GutApplicationTest, QtCoreRunsOnItsOwnThreadAndStopsAtOnce)
{
    TestApplication app;
    app.stopQtCore(); // without a pump: nothing
    app.startQtCore();
    // A second start adds nothing that needs a stop of its own: the single stop below ends the
    // core.
    app.startQtCore();
    // The core exists once the start returns, so that nobody races its
    // constructor for Qt's statics; its event loop runs on the pump thread.
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    ThreadProbe probe;
    // From here on the probe's events are delivered by the pump's thread.
    probe.moveToThread(QCoreApplication::instance()->thread());
    std::future<std::string> name = probe.Ask();
    // The wait is bounded and asserted, because get() on an answer that never comes would block
    // for ever.
    ASSERT_EQ(name.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(name.get(), "qtMessagePump");
    app.stopQtCore();
    EXPECT_EQ(QCoreApplication::instance(), nullptr);

    // Stopped before its event loop exists, the pump still ends.
    for (int i = 0; i < 50; ++i) {
        // Repeated because it depends on timing how far the new thread has come when the stop
        // arrives.
        app.startQtCore();
        app.stopQtCore();
    }
    EXPECT_EQ(QCoreApplication::instance(), nullptr);

    // The application stops a pump it still holds.
    auto* held = new TestApplication;
    held->startQtCore();
    delete held;
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

} // namespace
