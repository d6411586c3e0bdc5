// Server and client databases on the test LAN, one node each in a node
// driver: what clients see of the commits, how backups mirror the active
// server and how a server that comes back catches up, and how the show
// holds when clients edit at once, stop or are cut off.

#include "system/comm/object/comm_crash_point.h"
#include "testsupport/lan/CloudNodes.h"
#include "testsupport/lan/DatabaseLanTest.h"
#include "testsupport/system/Eventually.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace servertest {
namespace {

using namespace std::chrono_literals;
using testsupport::DriverLine;

// Every array of the driver: cached, uncached, file, null, delegated.
std::vector<std::string> const Arrays{"1", "2", "3", "4", "5"};

// Each array's objects as "<id>:<level>".
using Contents = std::map<std::string, std::vector<std::string>>;

class ServerLanTest : public testsupport::DatabaseLanTest {
protected:
    // The contents a seeded stream's journal gives: the edits of every
    // commit that went through, in order.
    static Contents StreamContents(std::vector<DriverLine> const& journal)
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

    // The arrays of a seeded stream as the node holds them.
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

    // Waits until the nodes hold every array alike.
    void ExpectArraysAlike(std::vector<unsigned int> const& nodes)
    {
        for (std::string const& array : Arrays)
            EXPECT_EQ(m_lan->AwaitAlike(nodes, "dbdigest " + array, "digest", Limit), "") << "array " << array;
    }
    // Waits until the servers hold alike what they mirror: the files, the id
    // maps and the subscriptions.
    void ExpectMirrored(unsigned int active, unsigned int backup)
    {
        // The files each holds, to tell which differ.
        EXPECT_EQ(m_lan->AwaitAlike({active, backup}, "dbdisk", "digest", Limit), "")
            << "active: " << Field(active, "dbdisk list", "list")
            << "\nbackup: " << Field(backup, "dbdisk list", "list");
        EXPECT_EQ(m_lan->AwaitAlike({active, backup}, "dbidmaps", "digest", Limit), "");
        EXPECT_EQ(m_lan->AwaitAlike({active, backup}, "dbsubs", "table", Limit), "");
    }
    // Empty once the server has written every commit it answered and sent
    // each to its backups: its commit thread does so some time after the
    // answer, so files alike may be both servers' state before the last
    // commit, and a backup that takes over from a server killed before then
    // lacks those commits.
    std::string Written(unsigned int server)
    {
        DriverLine const answer = Ask(server, "dbwritten 20000");
        return answer.Ok() ? "" : answer.text;
    }
    // What one node's arrays hold unlike another's: "<array>: +<entry>" for
    // an entry only the first holds, "-<entry>" for one only the second holds.
    static std::string Unlike(Contents const& held, Contents const& model)
    {
        std::string text;
        for (std::string const& array : Arrays) {
            std::vector<std::string> const none;
            auto const mine = held.find(array);
            auto const theirs = model.find(array);
            std::vector<std::string> const& a = mine == held.end() ? none : mine->second;
            std::vector<std::string> const& b = theirs == model.end() ? none : theirs->second;
            std::vector<std::string> only;
            std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(only));
            for (std::string const& entry : only)
                text += array + ": +" + entry + "; ";
            only.clear();
            std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(only));
            for (std::string const& entry : only)
                text += array + ": -" + entry + "; ";
        }
        return text;
    }
    // The levels alone, without the ids they are under.
    static Contents LevelsAlone(Contents contents)
    {
        for (auto& [array, entries] : contents) {
            for (std::string& entry : entries)
                entry = Split(entry, ':').at(1);
            std::sort(entries.begin(), entries.end());
        }
        return contents;
    }
    // Each array's objects by id, as their levels.
    using Levels = std::map<std::string, std::map<std::string, std::string>>;
    // The backup, node 1, takes over once the active server is killed, and
    // is killed and opened again alone: each array lists what it listed
    // before, each object under its id.
    void ExpectKeptByTheBackupAlone(Levels const& levels)
    {
        std::map<std::string, std::string> lists;
        for (auto const& [array, objects] : levels)
            lists[array] = Field(1, "dbdigest " + array + " list", "list");
        Drivers().Kill(0);
        ASSERT_EQ(m_lan->AwaitServer({1}, Guid(1), Limit), "");
        Drivers().Kill(1);
        ASSERT_EQ(m_lan->OpenServer(1), "");
        ASSERT_EQ(m_lan->AwaitServer({1}, Guid(1), Limit), "");
        for (auto const& [array, objects] : levels) {
            EXPECT_EQ(Field(1, "dbdigest " + array + " list", "list"), lists[array]) << array;
            for (auto const& [id, level] : objects)
                EXPECT_EQ(Field(1, "dbget " + array + " " + id, "level"), level) << array << " " << id;
        }
    }
    // A node's options that have it stop at the point's first arrival until
    // the file is removed ("GUT_PAUSE_POINT"), or fail one arrival each time
    // the file is there ("GUT_FAIL_POINT").
    static testsupport::NodeDrivers::Options AtPoint(char const* variable, Comm::CrashPoint point,
                                                     std::string const& file)
    {
        testsupport::NodeDrivers::Options options;
        options.environment.emplace_back(variable, std::string(Comm::CrashPointName(point)) + ":" + file);
        return options;
    }
    // The delays of the stamps that reached the node, in milliseconds.
    std::vector<double> Delays(unsigned int node)
    {
        std::vector<double> delays;
        for (std::string const& entry : Split(Field(node, "dbdelays", "us"), ','))
            delays.push_back(std::stod(Split(entry, ':').at(1)) / 1000.0);
        return delays;
    }
};

TEST_F(ServerLanTest, ClientsSubscribeToEveryArrayAndReceiveTheCommitsOfAnother)
{
    if (std::string const error = Make(3); !error.empty())
        GTEST_SKIP() << error;
    ASSERT_EQ(m_lan->Open(1, 2, Limit), "");

    std::string const master = Field(1, "dbadd cached 5", "id");
    std::vector<std::string> const ids{master, Field(1, "dbadd uncached 6", "id"), Field(1, "dbadd file 7", "id"),
                                       Field(1, "dbadd null 8", "id"), Field(1, "dbadd delegated 9 " + master, "id")};
    EXPECT_EQ(ids.back(), master);
    for (std::size_t i = 0; i < Arrays.size(); ++i)
        EXPECT_NE(AwaitEvent(2, "event dbchange array=" + Arrays[i] + " ", "first", ids[i]).text, "")
            << "array " << Arrays[i];
    std::string const all = "1+2+3+4+5";
    std::vector<std::string> table = Split(Field(0, "dbsubs", "table"), ',');
    EXPECT_EQ(table, (std::vector<std::string>{Guid(1) + ":" + all, Guid(2) + ":" + all}));
    ExpectArraysAlike({0, 1, 2});
    EXPECT_EQ(Field(2, "dbget uncached " + ids[1], "level"), "6");
}

TEST_F(ServerLanTest, ASeededStreamIsJournalledAndWhatItsNoticesCallPersistedOutlivesAKill)
{
    if (std::string const error = Make(1); !error.empty())
        GTEST_SKIP() << error;
    ASSERT_EQ(m_lan->OpenServer(0), "");
    DriverLine const stream = Ask(0, "dbcommits 11 150");
    ASSERT_TRUE(stream.Ok()) << stream.text;
    EXPECT_EQ(stream.Field("committed"), "150");
    EXPECT_EQ(testsupport::AwaitField(Drivers(), 0, "dbpersisted", "upto", "150", Limit), "");
    Contents const model = StreamContents(Drivers().Journal(0));
    ASSERT_EQ(model.size(), 3u);
    EXPECT_EQ(Held(0), model);

    // Dead at once, then again on the same directory.
    Drivers().Kill(0);
    ASSERT_EQ(m_lan->OpenServer(0), "");
    EXPECT_EQ(Held(0), model);
    EXPECT_EQ(Field(0, "dbdisk", "hidden"), "0");
}

TEST_F(ServerLanTest, ABackupMirrorsTheFilesIdMapsAndSubscriptionsOfAThousandCommits)
{
    if (std::string const error = Make(3); !error.empty())
        GTEST_SKIP() << error;
    ASSERT_EQ(m_lan->Open(2, 1, Limit), "");
    EXPECT_EQ(Field(1, "dbservers", "active"), "0");

    DriverLine const stream = Ask(2, "dbcommits 21 1000");
    ASSERT_TRUE(stream.Ok()) << stream.text;
    EXPECT_EQ(stream.Field("committed"), "1000");
    Contents const model = StreamContents(Drivers().Journal(2));
    ASSERT_FALSE(model.at("1").empty());
    std::string const master = Split(model.at("1").front(), ':').front();
    EXPECT_TRUE(Ask(2, "dbadd delegated 2 " + master).Ok());
    EXPECT_TRUE(Ask(2, "dbadd null 3").Ok());

    ExpectMirrored(0, 1);
    ExpectArraysAlike({0, 1, 2});
    // What the backup holds is what the stream made.
    EXPECT_EQ(Held(1), model);
}

// A backup that starts while a client commits: the updates that reach it
// while it copies the active server's store, which the copy may already have
// passed, are written once the copy is whole, so that it mirrors every commit.
TEST_F(ServerLanTest, ABackupThatStartsWhileCommitsGoOnMirrorsThemAll)
{
    if (std::string const error = Make(3); !error.empty())
        GTEST_SKIP() << error;
    ASSERT_EQ(m_lan->OpenServer(0), "");
    ASSERT_EQ(m_lan->OpenClient(2), "");
    ASSERT_EQ(m_lan->AwaitServer({0, 2}, Guid(0), Limit), "");
    DriverLine const filled = Ask(2, "dbcommits 21 1000");
    ASSERT_TRUE(filled.Ok()) << filled.text;

    DriverLine during;
    std::thread commits([&] { during = Ask(2, "dbcommits 22 600 200"); });
    // The backup starts once the second stream runs.
    DriverLine const running = Drivers().AwaitJournal(
        2, [](DriverLine const& line) { return line.text.rfind("event dbcommitted n=1010 ", 0) == 0; }, Limit);
    std::string const opened = running.text.empty() ? "the second stream did not start" : m_lan->OpenServer(1);
    commits.join();
    ASSERT_EQ(opened, "");
    ASSERT_TRUE(during.Ok()) << during.text;
    EXPECT_EQ(during.Field("committed"), "600");

    ExpectArraysAlike({0, 1, 2});
    Contents const model = StreamContents(Drivers().Journal(2));
    EXPECT_EQ(Unlike(Held(1), model), "");
    // What it wrote: opened alone, it holds the same objects.
    ASSERT_EQ(Written(0), "");
    Drivers().Kill(0);
    ASSERT_EQ(m_lan->AwaitServer({1}, Guid(1), Limit), "");
    Drivers().Kill(1);
    ASSERT_EQ(m_lan->OpenServer(1), "");
    ASSERT_EQ(m_lan->AwaitServer({1}, Guid(1), Limit), "");
    EXPECT_EQ(Unlike(Held(1), model), "");
}

// A backup's array takes the objects of its store once its copy is done:
// an update that reaches the backup after the array read them and before it
// holds them is applied once it does, not merged into what the store's
// objects then replace.
TEST_F(ServerLanTest, AnUpdateThatReachesABackupWhileItsArrayFillsIsKept)
{
    if (!Comm::CrashPointsBuilt())
        GTEST_SKIP() << "this build has no crash points (GUT_CRASH_POINTS)";
    if (std::string const error = Make(3); !error.empty())
        GTEST_SKIP() << error;
    ASSERT_EQ(m_lan->OpenServer(0), "");
    ASSERT_EQ(m_lan->OpenClient(2), "");
    ASSERT_EQ(m_lan->AwaitServer({0, 2}, Guid(0), Limit), "");
    std::string const changed = Field(2, "dbadd cached 1", "id");
    std::string const kept = Field(2, "dbadd cached 2", "id");

    // The backup stops with the objects of its first array, the cached one, read.
    std::string const paused = m_lan->Directory(1) + ".fill";
    testsupport::NodeDrivers::Options const pausing = AtPoint("GUT_PAUSE_POINT", Comm::CrashPoint::ArrayFill, paused);
    std::future<std::string> opened = std::async(std::launch::async, [&] { return m_lan->OpenServer(1, pausing); });
    bool const reached = testsupport::Eventually([&] { return ::access(paused.c_str(), F_OK) == 0; },
                                                 static_cast<unsigned int>(Limit.count()));
    std::string added;
    if (reached) {
        EXPECT_TRUE(Ask(2, "dbupdate cached " + changed + " 20").Ok());
        added = Field(2, "dbadd cached 30", "id");
        // Sent to the backup and answered.
        EXPECT_EQ(Written(0), "");
    }
    ::unlink(paused.c_str());
    ASSERT_EQ(opened.get(), "");
    ASSERT_TRUE(reached) << "the backup did not reach its array's fill";

    ExpectArraysAlike({0, 1, 2});
    EXPECT_EQ(Field(1, "dbget cached " + changed, "level"), "20");
    EXPECT_EQ(Field(1, "dbget cached " + kept, "level"), "2");
    EXPECT_EQ(Field(1, "dbget cached " + added, "level"), "30");
    ExpectMirrored(0, 1);
}

// A commit that the active server is writing as a backup asks for its copy:
// the copy and the version it is counted by are the same state, so that the
// update which follows the commit is applied and counted once, and the
// backup's files and version end as the active server's. Without that, the
// copy held the commit's objects under the version before it, the update
// then found nothing new, and the backup stayed a commit behind.
TEST_F(ServerLanTest, ACommitBeingWrittenAsABackupCopiesIsCountedOnce)
{
    if (!Comm::CrashPointsBuilt())
        GTEST_SKIP() << "this build has no crash points (GUT_CRASH_POINTS)";
    if (std::string const error = Make(3); !error.empty())
        GTEST_SKIP() << error;
    // The active server stops in its next commit with the files written and
    // the version not yet.
    std::string const writing = m_lan->Directory(0) + ".version";
    ASSERT_EQ(m_lan->OpenServer(0, AtPoint("GUT_PAUSE_POINT", Comm::CrashPoint::BeforeVersion, writing)), "");
    ASSERT_EQ(m_lan->OpenClient(2), "");
    ASSERT_EQ(m_lan->AwaitServer({0, 2}, Guid(0), Limit), "");
    std::string const first = Field(2, "dbadd cached 1", "id");
    bool const stopped = testsupport::Eventually([&] { return ::access(writing.c_str(), F_OK) == 0; },
                                                 static_cast<unsigned int>(Limit.count()));

    // The backup, which stops once its copy is done and before its array
    // fills, so that the commit's update reaches it while it starts.
    std::string const paused = m_lan->Directory(1) + ".fill";
    testsupport::NodeDrivers::Options const pausing = AtPoint("GUT_PAUSE_POINT", Comm::CrashPoint::ArrayFill, paused);
    std::future<std::string> opened = std::async(std::launch::async, [&] { return m_lan->OpenServer(1, pausing); });
    // A copy that waits for the commit does not get there while it stops:
    // the commit goes on after a while either way.
    bool const filling = stopped && testsupport::Eventually([&] { return ::access(paused.c_str(), F_OK) == 0; }, 10000);
    ::unlink(writing.c_str());
    bool reached = false;
    if (stopped) {
        EXPECT_EQ(Written(0), "");
        reached = testsupport::Eventually([&] { return ::access(paused.c_str(), F_OK) == 0; },
                                          static_cast<unsigned int>(Limit.count()));
    }
    ::unlink(paused.c_str());
    ASSERT_EQ(opened.get(), "");
    ASSERT_TRUE(stopped) << "the active server's commit did not reach its version";
    ASSERT_TRUE(reached) << "the backup did not reach its array's fill";
    if (!filling)
        std::cout << "The backup's copy waited for the commit\n";

    ExpectArraysAlike({0, 1, 2});
    EXPECT_EQ(Field(1, "dbget cached " + first, "level"), "1");
    ExpectMirrored(0, 1);
}

// An update that fails to reach a running backup goes again with the next
// one, merged with it: an object several versions ahead, one the backup
// lacks, a removal. The backup ends with every commit the active server
// answered, and keeps them once it has taken over and starts again alone.
TEST_F(ServerLanTest, AnUpdateThatFailedToReachARunningBackupGoesWithTheNextOne)
{
    if (!Comm::CrashPointsBuilt())
        GTEST_SKIP() << "this build has no crash points (GUT_CRASH_POINTS)";
    if (std::string const error = Make(3); !error.empty())
        GTEST_SKIP() << error;
    // Each time the file is there, one update's send to the backup fails.
    std::string const failing = m_lan->Directory(0) + ".fail";
    ASSERT_EQ(m_lan->OpenServer(0, AtPoint("GUT_FAIL_POINT", Comm::CrashPoint::UpdateSend, failing)), "");
    ASSERT_EQ(m_lan->OpenServer(1), "");
    ASSERT_EQ(m_lan->OpenClient(2), "");
    ASSERT_EQ(m_lan->AwaitServer({0, 1, 2}, Guid(0), Limit), "");

    // The directory kinds and the file kind send their updates apart.
    Levels levels;
    for (std::string const array : {"cached", "uncached", "file"}) {
        SCOPED_TRACE(array);
        std::vector<std::string> ids;
        for (int level = 1; level <= 3; ++level)
            ids.push_back(Field(2, "dbadd " + array + " " + std::to_string(level), "id"));
        EXPECT_TRUE(Ask(2, "dbupdate " + array + " " + ids[0] + " 4").Ok());
        ASSERT_EQ(Written(0), "");

        // Two updates in turn fail to reach it: the second goes with what
        // the first changed, and fails too.
        std::string added;
        for (std::string const& edits : {array + ":update:" + ids[0] + ":10 " + array + ":add:new:11",
                                         array + ":update:" + ids[0] + ":12 " + array + ":remove:" + ids[1] + ":0"}) {
            std::ofstream{failing};
            std::vector<std::string> const edited = Split(Field(2, "dbedits " + edits, "ids"), ',');
            ASSERT_EQ(edited.size(), 2u) << edits;
            added = added.empty() ? edited[1] : added;
            ASSERT_EQ(Written(0), "");
            EXPECT_NE(::access(failing.c_str(), F_OK), 0) << "no update's send failed: " << edits;
            ::unlink(failing.c_str());
        }
        // The next commit leaves alone what the failed ones changed.
        EXPECT_TRUE(Ask(2, "dbupdate " + array + " " + ids[2] + " 13").Ok());
        ASSERT_EQ(Written(0), "");
        levels[array] = {{ids[0], "12"}, {ids[2], "13"}, {added, "11"}};
    }
    ExpectArraysAlike({0, 1, 2});
    for (auto const& [array, objects] : levels) {
        std::vector<std::string> held;
        for (std::string const& entry : Split(Field(1, "dbdigest " + array + " list", "list"), ','))
            held.push_back(Split(entry, ':').at(0));
        std::vector<std::string> answered;
        for (auto const& [id, level] : objects)
            answered.push_back(id);
        std::sort(held.begin(), held.end());
        EXPECT_EQ(held, answered) << array;
    }
    ExpectKeptByTheBackupAlone(levels);
}

TEST_F(ServerLanTest, AServerThatComesBackCopiesTheActiveOneWithoutWhatWasRemovedMeanwhile)
{
    if (std::string const error = Make(3); !error.empty())
        GTEST_SKIP() << error;
    ASSERT_EQ(m_lan->Open(2, 1, Limit), "");
    std::map<std::string, std::vector<std::string>> ids;
    for (std::string const array : {"cached", "uncached", "file", "null"})
        for (int level = 1; level <= 3; ++level)
            ids[array].push_back(Field(2, "dbadd " + array + " " + std::to_string(level), "id"));
    // Files alike may mean both servers have yet to write the last commit:
    // the backup's arrays show that its update came.
    ExpectArraysAlike({0, 1, 2});
    ExpectMirrored(0, 1);

    Drivers().Kill(0);
    ASSERT_EQ(m_lan->AwaitServer({1, 2}, Guid(1), Limit), "");
    for (auto const& [array, held] : ids) {
        EXPECT_TRUE(Ask(2, "dbremove " + array + " " + held[0]).Ok());
        EXPECT_TRUE(Ask(2, "dbupdate " + array + " " + held[1] + " 20").Ok());
    }
    std::string const added = Field(2, "dbadd cached 30", "id");

    // The old server starts again on its own directory: a backup now.
    ASSERT_EQ(m_lan->OpenServer(0), "");
    EXPECT_EQ(m_lan->AwaitServer({0, 1, 2}, Guid(1), Limit), "");
    EXPECT_EQ(Field(0, "dbservers", "active"), "0");
    ExpectMirrored(1, 0);
    ExpectArraysAlike({0, 1, 2});
    // The removed objects (level 1) stay removed; the add may have taken the
    // id of one of them.
    for (auto const& [array, held] : ids) {
        std::vector<std::string> levels;
        for (std::string const& entry : Split(Field(0, "dbdigest " + array + " list", "list"), ','))
            levels.push_back(Split(entry, ':').at(2));
        std::sort(levels.begin(), levels.end());
        EXPECT_EQ(levels,
                  (array == "cached" ? std::vector<std::string>{"20", "3", "30"} : std::vector<std::string>{"20", "3"}))
            << array;
    }
    EXPECT_EQ(Field(0, "dbget cached " + added, "level"), "30");
}

// The last journal of a backup's array that comes back after its commit was
// counted (a power cut that took its removal, a kill between the version
// file and the removal) names the version of that commit: the backup that
// starts again on it finds itself behind the active server and copies the
// array again, rather than count the commit twice and take itself for in
// step with a commit missing. Once it has taken over, every commit the
// client was answered is there in its last state.
TEST_F(ServerLanTest, AJournalPutBackOnABackupLosesNoCommitOnceTheBackupTakesOver)
{
    if (!Comm::CrashPointsBuilt())
        GTEST_SKIP() << "this build has no crash points (GUT_CRASH_POINTS)";
    if (std::string const error = Make(3); !error.empty())
        GTEST_SKIP() << error;
    ASSERT_EQ(m_lan->Open(2, 1, Limit), "");
    std::map<std::string, std::string> const folders{{"cached", "Cached"}, {"uncached", "Uncached"}};
    auto const journalPath = [&](std::string const& array) {
        return m_lan->Directory(1) + "/show/" + folders.at(array) + "/.journal.z3";
    };
    // What the client was answered: each array's objects by id, as levels.
    Levels levels;
    auto const commit = [&](std::string const& array, std::vector<std::string> const& edits) {
        std::string command = "dbedits";
        for (std::string const& edit : edits)
            command += " " + array + ":" + edit;
        std::vector<std::string> const ids = Split(Field(2, command, "ids"), ',');
        ASSERT_EQ(ids.size(), edits.size()) << command;
        for (std::size_t i = 0; i < edits.size(); ++i) {
            std::vector<std::string> const part = Split(edits[i], ':');
            if (part[0] == "remove")
                levels[array].erase(ids[i]);
            else
                levels[array][ids[i]] = part[2];
        }
    };
    std::map<std::string, std::vector<std::string>> ids;
    for (auto const& [array, folder] : folders) {
        commit(array, {"add:new:1", "add:new:2", "add:new:3"});
        for (auto const& [id, level] : levels[array])
            ids[array].push_back(id);
    }
    ASSERT_EQ(Written(0), "");
    ExpectMirrored(0, 1);

    // Each array's journal as the backup wrote it for an update, taken where
    // a kill before its version file left it; the backup then finishes that
    // commit at its start.
    std::map<std::string, std::string> journals;
    for (auto const& [array, folder] : folders) {
        SCOPED_TRACE(array);
        Drivers().Kill(1);
        testsupport::NodeDrivers::Options crashing;
        crashing.environment.emplace_back("GUT_CRASH_POINT",
                                          std::string(Comm::CrashPointName(Comm::CrashPoint::BeforeVersion)) + ":1");
        ASSERT_EQ(m_lan->OpenServer(1, crashing), "");
        ASSERT_EQ(m_lan->AwaitServer({1}, Guid(0), Limit), "");
        commit(array, {"update:" + ids[array][0] + ":10"});
        int const status = Drivers().AwaitExit(1, Limit);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        ASSERT_EQ(Written(0), "");
        std::ifstream in(journalPath(array), std::ios::binary);
        journals[array].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ASSERT_FALSE(journals[array].empty());
        ASSERT_EQ(m_lan->OpenServer(1), "");
        ExpectMirrored(0, 1);
    }
    // The arrays go on past those commits.
    for (auto const& [array, folder] : folders)
        commit(array, {"update:" + ids[array][0] + ":20", "update:" + ids[array][1] + ":21", "add:new:22"});
    ASSERT_EQ(Written(0), "");
    ExpectMirrored(0, 1);

    // Stopped, the backup finds the earlier journals back beside its files
    // and misses one commit of each array: counted again, a journal would
    // give it the active server's version.
    Drivers().Kill(1);
    for (auto const& [array, journal] : journals)
        std::ofstream(journalPath(array), std::ios::binary) << journal;
    for (auto const& [array, folder] : folders)
        commit(array, {"update:" + ids[array][0] + ":30", "remove:" + ids[array][2] + ":0", "add:new:31"});
    // Written before the backup asks, so that its copy takes them.
    ASSERT_EQ(Written(0), "");
    ASSERT_EQ(m_lan->OpenServer(1), "");
    ASSERT_EQ(m_lan->AwaitServer({0, 1, 2}, Guid(0), Limit), "");
    ExpectMirrored(0, 1);

    Drivers().Kill(0);
    ASSERT_EQ(m_lan->AwaitServer({1, 2}, Guid(1), Limit), "");
    for (auto const& [array, objects] : levels) {
        std::vector<std::string> held;
        for (std::string const& entry : Split(Field(1, "dbdigest " + array + " list", "list"), ',')) {
            std::vector<std::string> const part = Split(entry, ':');
            held.push_back(part[0] + ":" + part[2]);
        }
        std::vector<std::string> answered;
        for (auto const& [id, level] : objects)
            answered.push_back(id + ":" + level);
        std::sort(held.begin(), held.end());
        std::sort(answered.begin(), answered.end());
        EXPECT_EQ(held, answered) << array;
    }
    ExpectArraysAlike({1, 2});
}

// A server killed and opened again on its directory, with a client that
// stays up: every object comes back under its id beside one removed before
// it, so that the ids the client holds still name the objects they named
// once it joins the server's new instance, opening again as a program does.
TEST_F(ServerLanTest, AClientConnectedAcrossTheServersRestartKeepsValidReferences)
{
    if (std::string const error = Make(2); !error.empty())
        GTEST_SKIP() << error;
    ASSERT_EQ(m_lan->Open(1, 1, Limit), "");
    std::map<std::string, std::vector<std::string>> ids;
    for (std::string const array : {"cached", "uncached", "file"}) {
        for (int level = 1; level <= 3; ++level)
            ids[array].push_back(Field(1, "dbadd " + array + " " + std::to_string(level), "id"));
        EXPECT_TRUE(Ask(1, "dbremove " + array + " " + ids[array][1]).Ok());
    }

    Drivers().Kill(0);
    ASSERT_EQ(m_lan->OpenServer(0), "");
    EXPECT_TRUE(Ask(1, "dbclose").Ok());
    EXPECT_TRUE(Ask(1, "dbopen").Ok());
    EXPECT_EQ(m_lan->AwaitServer({0, 1}, Guid(0), Limit), "");
    for (auto const& [array, held] : ids) {
        EXPECT_EQ(Field(1, "dbget " + array + " " + held[2], "level"), "3") << array;
        EXPECT_EQ(Field(0, "dbget " + array + " " + held[2], "level"), "3") << array;
        EXPECT_TRUE(Ask(1, "dbupdate " + array + " " + held[2] + " 30").Ok()) << array;
        EXPECT_EQ(Field(0, "dbget " + array + " " + held[2], "level"), "30") << array;
        EXPECT_EQ(Field(0, "dbget " + array + " " + held[0], "level"), "1") << array;
    }
    ExpectArraysAlike({0, 1});
}

// A backup keeps the pairs of every update it writes: once it has taken
// over and is started again without another server, the objects committed
// under dynamic archive ids after its open come back under their ids, beside
// one removed before them.
TEST_F(ServerLanTest, ABackupThatTookOverAndStartsAloneKeepsTheIdsOfWhatWasCommittedAfterItsOpen)
{
    if (std::string const error = Make(2); !error.empty())
        GTEST_SKIP() << error;
    ASSERT_EQ(m_lan->Open(2, 0, Limit), "");
    std::vector<std::string> const arrays{"cached", "uncached", "file"};
    std::map<std::string, std::vector<std::string>> ids;
    for (std::string const& array : arrays) {
        for (int level = 1; level <= 3; ++level)
            ids[array].push_back(Field(0, "dbadd " + array + " " + std::to_string(level), "id"));
        EXPECT_TRUE(Ask(0, "dbremove " + array + " " + ids[array][0]).Ok());
    }
    ExpectArraysAlike({0, 1});
    ExpectMirrored(0, 1);
    Levels levels;
    for (std::string const& array : arrays)
        levels[array] = {{ids[array][1], "2"}, {ids[array][2], "3"}};
    ExpectKeptByTheBackupAlone(levels);
}

// A backup whose array is out of step copies it again from the active
// server when an update does not fit, while it runs; the objects that only
// that copy brought keep their ids once it has taken over and starts again
// alone, beside one added after the copy under a higher id.
TEST_F(ServerLanTest, ABackupThatCopiesAnArrayAgainWhileItRunsKeepsTheIdsOfThatCopyOnceItStartsAlone)
{
    if (std::string const error = Make(2); !error.empty())
        GTEST_SKIP() << error;
    ASSERT_EQ(m_lan->Open(2, 0, Limit), "");
    std::vector<std::string> const arrays{"cached", "uncached", "file"};
    std::map<std::string, std::string> const numbers{{"cached", "1"}, {"uncached", "2"}, {"file", "3"}};
    std::map<std::string, std::string> skewed;
    for (std::string const& array : arrays)
        skewed[array] = Field(0, "dbadd " + array + " 1", "id");
    ExpectArraysAlike({0, 1});
    ExpectMirrored(0, 1);

    std::map<std::string, std::vector<std::string>> ids;
    for (std::string const& array : arrays) {
        std::size_t const mark = Mark(1);
        EXPECT_TRUE(Ask(1, "dbskew " + array + " " + skewed[array]).Ok()) << array;
        // The update of the skewed object does not fit: the backup copies
        // the array again, the new object of that commit with it.
        ids[array] =
            Split(Field(0, "dbedits " + array + ":update:" + skewed[array] + ":5 " + array + ":add:new:2", "ids"), ',');
        EXPECT_FALSE(AwaitEvent(1, "event dbinit", "array", numbers.at(array), mark).text.empty()) << array;
        ExpectArraysAlike({0, 1});
        ids[array].push_back(Field(0, "dbadd " + array + " 3", "id"));
    }
    ExpectArraysAlike({0, 1});
    ExpectMirrored(0, 1);
    Levels levels;
    for (std::string const& array : arrays)
        levels[array] = {{ids[array][0], "5"}, {ids[array][1], "2"}, {ids[array][2], "3"}};
    ExpectKeptByTheBackupAlone(levels);
}

TEST_F(ServerLanTest, OfTwoEditsOfOneObjectFromOneVersionExactlyOneIsTakenAndEveryNodeEndsAlike)
{
    if (std::string const error = Make(4); !error.empty())
        GTEST_SKIP() << error;
    ASSERT_EQ(m_lan->Open(2, 2, Limit), "");
    // An uncached array's nodes let go of the object once it is kept: they
    // edit what they load again.
    for (std::string const array : {"cached", "uncached"}) {
        SCOPED_TRACE(array);
        std::string const id = Field(2, "dbadd " + array + " 1", "id");
        ExpectArraysAlike({0, 1, 2, 3});

        // With the server held, neither client can hear of the other's edit
        // before it makes its own.
        ASSERT_TRUE(Drivers().Signal(0, SIGSTOP));
        auto first = std::async(std::launch::async, [&] { return Ask(2, "dbupdate " + array + " " + id + " 111"); });
        auto second = std::async(std::launch::async, [&] { return Ask(3, "dbupdate " + array + " " + id + " 222"); });
        std::this_thread::sleep_for(300ms);
        ASSERT_TRUE(Drivers().Signal(0, SIGCONT));
        DriverLine const answers[] = {first.get(), second.get()};
        // The server validates a save before it answers: the later one is refused.
        ASSERT_NE(answers[0].Ok(), answers[1].Ok()) << answers[0].text << "; " << answers[1].text;
        EXPECT_EQ(answers[answers[0].Ok() ? 1 : 0].text, "error dbupdate the commit failed");

        ExpectArraysAlike({0, 1, 2, 3});
        EXPECT_EQ(Field(0, "dbget " + array + " " + id, "version"), "2");
        EXPECT_EQ(Field(0, "dbget " + array + " " + id, "level"), answers[0].Ok() ? "111" : "222");
    }
}

TEST_F(ServerLanTest, AStoppedClientHoldsUpNoPushToTheOthersAndCatchesUpWhenItGoesOn)
{
    // Node 2 comes first of the clients pushed to, the committer left out.
    if (std::string const error = Make(5); !error.empty())
        GTEST_SKIP() << error;
    ASSERT_EQ(m_lan->Open(1, 4, Limit), "");
    std::string const id = Field(1, "dbadd cached 0", "id");
    ExpectArraysAlike({0, 1, 2, 3, 4});

    ASSERT_TRUE(Drivers().Signal(2, SIGSTOP));
    EXPECT_EQ(Field(1, "dbstamp cached " + id + " 40 25", "sent"), "40");
    for (unsigned int healthy : {3u, 4u}) {
        EXPECT_EQ(testsupport::AwaitField(Drivers(), healthy, "dbdigest cached", "digest",
                                          Field(0, "dbdigest cached", "digest"), Limit),
                  "");
        std::vector<double> const delays = Delays(healthy);
        EXPECT_EQ(delays.size(), 40u) << "node " << healthy;
        // A push that waited on the stopped client would wait out its time-out.
        EXPECT_LT(delays.empty() ? 0 : *std::max_element(delays.begin(), delays.end()), 1000.0) << "node " << healthy;
    }
    ASSERT_TRUE(Drivers().Signal(2, SIGCONT));
    // Pushes that timed out while it was stopped may be lost to it: the
    // server's resync has it fetch its arrays again.
    EXPECT_EQ(testsupport::AwaitField(Drivers(), 0, "dbsubs", "clients", "4", Limit), "");
    EXPECT_TRUE(Ask(1, "dbupdate cached " + id + " 1").Ok());
    ExpectArraysAlike({0, 1, 2, 3, 4});
}

// A client held up while commits go on misses pushes: stopped past its
// queue's bound or past the LAN's expiry, or cut off until the server's LAN
// forgot it. Left open, it
// has every one of them in its cache soon after it goes on, with no commit
// after and no open of its own: the server has it fetch its arrays again.
TEST_F(ServerLanTest, AClientHeldUpWhileCommitsGoOnHasThemAllSoonAfterItGoesOnWithoutOpeningAgain)
{
    if (std::string const error = Make(4); !error.empty())
        GTEST_SKIP() << error;
    ASSERT_EQ(m_lan->Open(1, 3, Limit), "");
    std::string const cached = Field(1, "dbadd cached 0", "id");
    std::string const uncached = Field(1, "dbadd uncached 0", "id");
    ExpectArraysAlike({0, 1, 2, 3});
    struct Case {
        char const* name;
        // How long node 2 stays stopped (SIGSTOP) after the commits; none
        // for a node cut off until the server forgot it.
        std::chrono::milliseconds stopped;
        // The commits of node 1 meanwhile.
        std::vector<std::string> commits;
    };
    Case const cases[] = {
        // Its pushes' answers time out meanwhile.
        {"stopped past its queue's bound of 64 commits", 1500ms, {"dbstamp cached " + cached + " 100 5"}},
        {"cut off until the server forgot it", 0ms, {"dbadd cached 7", "dbupdate uncached " + uncached + " 9"}},
        // Past the LAN's 3 s expiry, on both sides: the server forgets it,
        // and it forgets every node until it hears them again.
        {"stopped past the LAN's expiry", 4500ms, {"dbadd cached 8", "dbupdate uncached " + uncached + " 10"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t const inits = CountEvents(2, "event dbinit array=1 ");
        bool const stopped = c.stopped > 0ms;
        if (stopped) {
            ASSERT_TRUE(Drivers().Signal(2, SIGSTOP));
        } else {
            ASSERT_EQ(m_lan->Cut(2, true), "");
            ASSERT_EQ(testsupport::AwaitField(Drivers(), 0, "dbsubs", "clients", "2", Limit), "");
        }
        for (std::string const& commit : c.commits) {
            DriverLine const answer = Ask(1, commit);
            EXPECT_TRUE(answer.Ok()) << commit << ": " << answer.text;
        }
        if (stopped) {
            std::this_thread::sleep_for(c.stopped);
            ASSERT_TRUE(Drivers().Signal(2, SIGCONT));
        } else {
            ASSERT_EQ(m_lan->Cut(2, false), "");
        }
        auto const resumed = std::chrono::steady_clock::now();
        ExpectArraysAlike({0, 1, 2, 3});
        double const caughtUp = std::chrono::duration<double>(std::chrono::steady_clock::now() - resumed).count();
        std::cout << "[ figures  ] " << c.name << ": alike " << caughtUp << " s after it went on" << std::endl;
        // The server had it fetch its arrays again, while it stayed open:
        // past the expiry the pushes it had taken before it stopped may make
        // it alike first, and a fetch it began before it heard the server
        // again fails and is asked for again.
        EXPECT_TRUE(testsupport::Eventually([&] { return CountEvents(2, "event dbinit array=1 ") > inits; },
                                            static_cast<unsigned int>(Limit.count())));
        EXPECT_EQ(testsupport::AwaitField(Drivers(), 0, "dbsubs", "clients", "3", Limit), "");
        // It found the active server again, however its LAN told it the
        // nodes went and came back.
        EXPECT_EQ(testsupport::AwaitField(Drivers(), 2, "dbservers", "server", Guid(0), Limit), "");
        EXPECT_EQ(Field(2, "dbservers", "open"), "1");
    }
}

TEST_F(ServerLanTest, AClientCutOffFindsTheServerAgainAndCatchesUpWhileTheOthersGoOn)
{
    if (std::string const error = Make(4); !error.empty())
        GTEST_SKIP() << error;
    ASSERT_EQ(m_lan->Open(1, 3, Limit), "");
    std::string const id = Field(1, "dbadd cached 0", "id");
    ExpectArraysAlike({0, 1, 2, 3});

    ASSERT_EQ(m_lan->Cut(3, true), "");
    EXPECT_EQ(Field(1, "dbstamp cached " + id + " 40 50", "sent"), "40");
    // The sender is done once the server took the last stamp: its push may
    // still be on the way to node 2.
    EXPECT_EQ(testsupport::AwaitField(Drivers(), 2, "dbdigest cached", "digest", Field(0, "dbdigest cached", "digest"),
                                      Limit),
              "");
    std::vector<double> const delays = Delays(2);
    EXPECT_EQ(delays.size(), 40u);
    EXPECT_LT(delays.empty() ? 0 : *std::max_element(delays.begin(), delays.end()), 1000.0);
    EXPECT_NE(AwaitEvent(3, "event dbserver ", "old", Guid(0)).text, "");
    EXPECT_EQ(testsupport::AwaitField(Drivers(), 0, "dbsubs", "clients", "2", Limit), "");

    std::size_t const healed = Mark(3);
    ASSERT_EQ(m_lan->Cut(3, false), "");
    EXPECT_NE(AwaitEvent(3, "event dbserver ", "new", Guid(0), healed).text, "");
    EXPECT_EQ(testsupport::AwaitField(Drivers(), 0, "dbsubs", "clients", "3", Limit), "");
    // Its cache is behind: the next push of the object fails to validate
    // there, and the client fetches the array again.
    EXPECT_TRUE(Ask(1, "dbupdate cached " + id + " 7").Ok());
    ExpectArraysAlike({0, 1, 2, 3});
    EXPECT_GE(CountEvents(3, "event dbinit array=1 "), 1u);
}

} // namespace
} // namespace servertest
