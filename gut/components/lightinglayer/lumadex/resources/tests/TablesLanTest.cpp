// The engine's tables for real on the test LAN: a show server builds them
// for its new show, and a program that only plays, whose client holds the
// three table arrays alone, receives them and looks up with them; it has
// nothing to build them from. Each is a show node program in a namespace of
// its own.

#include "testsupport/lumadex/ShowNodeLan.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using testsupport::DriverLine;

// A start under a sanitizer beside parallel builds takes seconds; these only
// catch a node that never gets there.
constexpr auto up_limit = 90s;
constexpr auto arrival_limit = 60s;

constexpr unsigned int server = 0;
constexpr unsigned int player = 1;

class TablesLanTest : public testsupport::ShowNodeLanTest {
protected:
    TablesLanTest() : ShowNodeLanTest(2) {}
};

TEST_F(TablesLanTest, AClientOfTheTableArraysAloneReceivesTheServersTablesAndLooksUpWithThem)
{
    Ask(server, "up server 6610 Tables");
    Await(server, "event ready", up_limit);
    DriverLine const served = Ask(server, "tables");
    // The new show's built-in items, each with its table: one conversion
    // curve, the paths but the two without curves, twelve effect curves.
    EXPECT_EQ(served.Field("conv"), "1");
    EXPECT_EQ(served.Field("crossfade"), "2,3,4,5,6,7,8,9,10");
    EXPECT_EQ(served.Field("effect"), "1,2,3,4,5,6,7,8,9,10,11,12");
    EXPECT_EQ(served.Field("convert"), "32768");
    EXPECT_EQ(served.Field("fade"), "32767");

    Ask(player, "up tables 6610");
    Await(player, "event ready", up_limit);
    // The arrays' contents arrive after the open; ask until they are whole.
    DriverLine played;
    auto const end = std::chrono::steady_clock::now() + arrival_limit;
    do {
        played = Ask(player, "tables");
        if (played.Field("digest") == served.Field("digest"))
            break;
        std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < end);
    // Nothing of the curves or items the tables are built from.
    EXPECT_EQ(played.Field("arrays"), "18,20,22");
    for (char const* field : {"conv", "crossfade", "effect", "digest", "convert", "fade", "effect1"})
        EXPECT_EQ(played.Field(field), served.Field(field)) << field;
    EXPECT_NE(played.Field("effect1"), "none");
}

} // namespace
