/*
 * Checks that the process-wide application pointer follows the object's lifetime and that Quit
 * makes Os::CheckQuit throw. The first test expects no application at its start, so each test must
 * destroy its own.
 */
#include "messaging/gutapplication.h"

#include "os/osquit.h"
#include "qorlib/exception.h"

#include <gtest/gtest.h>

namespace {

TEST(GutApplicationTest, ProcessWidePointerFollowsTheObject)
{
    EXPECT_FALSE(GutApplication::Is());
    EXPECT_EQ(GutApplication::Get(), nullptr);
    EXPECT_NO_THROW(Os::CheckQuit());
    {
        GutApplication app(L"prog");
        EXPECT_TRUE(GutApplication::Is());
        EXPECT_EQ(GutApplication::Get(), &app);
        EXPECT_EQ(app.GetName(), L"prog");
        EXPECT_TRUE(app.GetSoftwareVersion() == software_id(3, 7, 1, 1546));
    }
    EXPECT_FALSE(GutApplication::Is());

    // A new application can be made once the previous one is gone; a null name reads as empty.
    GutApplication unnamed(nullptr);
    EXPECT_TRUE(unnamed.GetName().empty());
}

TEST(GutApplicationTest, QuitMakesCheckQuitThrow)
{
    GutApplication app(L"prog");
    EXPECT_FALSE(app.IsQuitting());
    // Until Quit supplies a code, the exit code is 1.
    EXPECT_EQ(app.GetExitCode(), 1);
    EXPECT_NO_THROW(Os::CheckQuit());

    app.Quit(-1);
    EXPECT_TRUE(app.IsQuitting());
    EXPECT_EQ(app.GetExitCode(), -1);
    try {
        Os::CheckQuit();
        FAIL() << "no exception";
    } catch (qor::quit_now const& e) {
        EXPECT_TRUE(e.message().empty());
    }

    app.Quit(0);
    EXPECT_TRUE(app.IsQuitting());
}

} // namespace
