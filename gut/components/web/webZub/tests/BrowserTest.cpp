// A real browser, headless Chromium, on the remote: a page the remote serves
// presses GO by fetch, and a page of another origin presses nothing, neither
// by a fetch nor by an image.

#include "testsupport/system/TempDir.h"
#include "web/webZub/tests/RemoteRig.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace {

using webzubtest::Posted;

// The browser runs as a child program and reports on its standard output. A test reads what each
// page saw from the titles, and what was really pressed from the messages that Received() hands
// over.
class BrowserTest : public webzubtest::RemoteRig {
protected:
    BrowserTest()
    {
        // m_files is a member and so is built before this body runs: its path is there when it
        // becomes the directory that the engine serves.
        std::string const root = m_files.Path();
        m_app.SetZubRemoteDirectory(std::wstring(root.begin(), root.end()).c_str());
    }
    // Each page's title as the browser left it, a line each; the exit status.
    std::pair<int, std::string> Browse(std::vector<std::string> const& urls)
    {
        // Each address goes in single quotes so that the shell leaves its ? and & alone; an
        // address must therefore hold no single quote.
        std::string command = "/usr/bin/python3 " GUT_WEBZUB_BROWSER;
        for (std::string const& url : urls)
            command += " '" + url + "'";
        std::string titles;
        FILE* const pipe = ::popen(command.c_str(), "r");
        if (!pipe)
            return {-1, titles};
        char buffer[4096];
        // Read to the end before pclose, which closes the reading end first: a script still
        // writing would lose its titles.
        for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            titles.append(buffer, count);
        int const status = ::pclose(pipe);
        // -1 stands for a script ended by a signal, as it does for a pipe that did not open, so
        // neither passes for an exit status.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, titles};
    }

    testsupport::TempDir const m_files;
};

TEST_F(BrowserTest, APageOfTheRemotePressesGoAndAPageOfAnotherOriginDoesNot)
{
    if (::access("/usr/bin/chromium", X_OK) != 0 || ::access("/usr/bin/chromedriver", X_OK) != 0)
        GTEST_SKIP() << "needs chromium and chromium-driver (scripts/install-deps)";
    std::string const remote = "http://127.0.0.1:" + std::to_string(m_engine.Port());
    m_files.WriteFile("press.html", "<!DOCTYPE html><title>loading</title><script>\n"
                                    "fetch('/zub/hardware/go?master=2').then(\n"
                                    "  r => { document.title = 'done ' + r.status; },\n"
                                    "  () => { document.title = 'done refused'; });\n"
                                    "</script>\n");
    // Served by the same engine, but to the browser another site: localhost is not 127.0.0.1.
    m_files.WriteFile("other.html", "<!DOCTYPE html><title>loading</title><script>\n"
                                    "const remote = '" +
                                        remote +
                                        "';\n"
                                        "const image = new Image();\n"
                                        "image.onload = image.onerror = () =>\n"
                                        "  fetch(remote + '/zub/hardware/live', {mode: 'no-cors'}).catch(() => 0)\n"
                                        "    .then(() => fetch(remote + '/zub/hardware/go?master=2'))\n"
                                        "    .then(r => { document.title = 'done ' + r.status; },\n"
                                        "          () => { document.title = 'done refused'; });\n"
                                        "image.src = remote + '/zub/hardware/goback?master=2';\n"
                                        "</script>\n");

    auto const [status, titles] =
        Browse({remote + "/press.html", "http://localhost:" + std::to_string(m_engine.Port()) + "/other.html"});
    // Status 3 skips the test; another status but 0 fails it, with the script's output as the
    // text.
    if (status == 3)
        GTEST_SKIP() << "Chromium cannot be driven here (python3-selenium, scripts/install-deps)";
    ASSERT_EQ(status, 0) << titles;
    EXPECT_EQ(titles, "done 204\ndone refused\n");
    // The title "done refused" tells only that the other page could not read an answer. That its
    // image and its two fetches pressed nothing shows here: the two messages are those of the one
    // GO from press.html. Master 2 is id 0x1003, as master 3 is 0x1004.
    EXPECT_EQ(Received(), (std::vector<Posted>{{93, 71, 0x1003}, {94, 71, 0x1003}}));
}

} // namespace
