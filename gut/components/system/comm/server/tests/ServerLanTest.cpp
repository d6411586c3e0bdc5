// Server and client databases on the test LAN, one node each in a node
// driver: what clients see of the active server's commits, how backups
// mirror it, and how the show holds when clients are stopped or cut off.

#include "testsupport/lan/CloudNodes.h"
#include "testsupport/lan/DatabaseNodes.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace servertest {
namespace {

using namespace std::chrono_literals;
using testsupport::DatabaseNodes;
using testsupport::DriverLine;

// Long enough for a loaded machine, never waited out by a passing test.
constexpr auto Limit = 30s;

std::vector<std::string> Split(std::string const& text, char separator)
{
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, separator);)
        parts.push_back(part);
    return parts;
}

// Each array's objects as "<id>:<level>", from a node's "dbdigest <array>
// list" or from a seeded stream's journal: the edits of every commit that
// went through, in order.
using Contents = std::map<std::string, std::vector<std::string>>;

Contents StreamContents(std::vector<DriverLine> const& journal)
{
    std::map<std::string, std::string> edits;
    std::map<std::string, std::map<std::string, std::string>> arrays;
    for (DriverLine const& line : journal) {
        if (line.text.rfind("event dbcommitting ", 0) == 0)
            edits[line.Field("n")] = line.Field("edits");
        if (line.text.rfind("event dbcommitted ", 0) != 0 || line.Field("ok") != "1")
            continue;
        for (std::string const& edit : Split(edits[line.Field("n")], ',')) {
            std::vector<std::string> const part = Split(edit, ':');
            if (part[1] == "remove")
                arrays[part[0]].erase(part[2]);
            else
                arrays[part[0]][part[2]] = part[3];
        }
    }
    Contents contents;
    for (auto const& [array, objects] : arrays)
        for (auto const& [id, level] : objects)
            contents[array].push_back(id + ":" + level);
    return contents;
}

class ServerLanTest : public ::testing::Test {
protected:
    // Nodes 0 and 1 may be servers, the others clients.
    void Make(unsigned int nodes)
    {
        m_lan.emplace(nodes, GUT_NODE_DRIVER, "6690");
        if (!m_lan->Error().empty())
            GTEST_SKIP() << m_lan->Error();
    }
    DriverLine Ask(unsigned int node, std::string const& command) { return m_lan->Drivers().Ask(node, command); }
    // Asks a command that must succeed, and answers the field.
    std::string Field(unsigned int node, std::string const& command, std::string const& field)
    {
        DriverLine const answer = Ask(node, command);
        EXPECT_TRUE(answer.Ok()) << "node " << node << ": " << answer.text;
        return answer.Field(field);
    }

    // The node's arrays of a seeded stream, as "<id>:<level>".
    Contents Held(unsigned int node)
    {
        Contents contents;
        for (std::string const array : {"1", "2", "3"})
            for (std::string const& entry : Split(Field(node, "dbdigest " + array + " list", "list"), ',')) {
                std::vector<std::string> const part = Split(entry, ':');
                contents[array].push_back(part[0] + ":" + part[2]);
            }
        return contents;
    }

    std::optional<DatabaseNodes> m_lan;
};

TEST_F(ServerLanTest, AClientFindsTheServerAndReceivesTheCommitsOfAnother)
{
    Make(3);
    ASSERT_EQ(m_lan->OpenServer(0), "");
    ASSERT_EQ(m_lan->OpenClient(1), "");
    ASSERT_EQ(m_lan->OpenClient(2), "");
    EXPECT_EQ(m_lan->AwaitServer({0, 1, 2}, m_lan->Guid(0), Limit), "");

    std::string const id = Field(1, "dbadd cached 5", "id");
    ASSERT_FALSE(id.empty());
    DriverLine const pushed = m_lan->Drivers().AwaitJournal(
        2, [](DriverLine const& line) { return line.text.rfind("event dbchange array=1 ", 0) == 0; }, Limit);
    EXPECT_EQ(pushed.Field("first"), id) << pushed.text;
    EXPECT_EQ(m_lan->AwaitAlike({0, 1, 2}, "dbdigest cached", "digest", Limit), "");
}

TEST_F(ServerLanTest, ASeededStreamIsJournalledAndWhatItsNoticesCallPersistedOutlivesAKill)
{
    Make(1);
    ASSERT_EQ(m_lan->OpenServer(0), "");
    DriverLine const stream = Ask(0, "dbcommits 11 150");
    ASSERT_TRUE(stream.Ok()) << stream.text;
    EXPECT_EQ(stream.Field("committed"), "150");
    EXPECT_EQ(testsupport::AwaitField(m_lan->Drivers(), 0, "dbpersisted", "upto", "150", Limit), "");
    std::vector<DriverLine> const journal = m_lan->Drivers().Journal(0);
    Contents const model = StreamContents(journal);
    ASSERT_EQ(model.size(), 3u);
    EXPECT_EQ(Held(0), model);

    // Dead at once, then again on the same directory.
    m_lan->Drivers().Kill(0);
    ASSERT_EQ(m_lan->OpenServer(0), "");
    EXPECT_EQ(Held(0), model);
    EXPECT_EQ(Field(0, "dbdisk", "hidden"), "0");
}

} // namespace
} // namespace servertest
