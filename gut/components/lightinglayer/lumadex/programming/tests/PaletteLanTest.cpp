// The palettes' plot reference index for real on the test LAN: a body
// edited on the show server reaches a node of the show together with the
// index that the edit's hook wrote. Each is a show node program in a
// namespace of its own.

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
constexpr unsigned int node = 1;

class PaletteLanTest : public testsupport::ShowNodeLanTest {
protected:
    PaletteLanTest() : ShowNodeLanTest(2) {}

    // The node's index once it holds what the server's does.
    std::string Arrived(std::string const& expected)
    {
        std::string refs;
        auto const end = std::chrono::steady_clock::now() + arrival_limit;
        do {
            refs = Ask(node, "plotrefs").Field("refs");
            if (refs == expected)
                break;
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < end);
        return refs;
    }
};

TEST_F(PaletteLanTest, ABodyEditCarriesTheIndexToANodeOfTheShow)
{
    Ask(server, "up server 6620 Palettes");
    Await(server, "event ready", up_limit);
    Ask(node, "up node 6620");
    // The node waits for its logical node, which the server makes for it
    // under its net number.
    Await(node, "event stage 80 up attempt=1", up_limit);
    Ask(server, "addlogical " + std::to_string(node + 1));
    Await(node, "event ready", up_limit);
    // The new show's index, empty.
    EXPECT_EQ(Ask(server, "plotrefs").Field("refs"), "none");
    EXPECT_EQ(Arrived("none"), "none");

    Ask(server, "mapplot 9 40");
    EXPECT_EQ(Ask(server, "plotrefs").Field("refs"), "9:40");
    EXPECT_EQ(Arrived("9:40"), "9:40");
    Ask(server, "mapplot 9 41");
    EXPECT_EQ(Arrived("9:41"), "9:41");
}

} // namespace
