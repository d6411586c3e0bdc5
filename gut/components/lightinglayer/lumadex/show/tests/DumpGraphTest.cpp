/*
 * Checks the graph of a show's objects that DumpGraph writes as dump.dot into the application's
 * reports directory. A test stores cuelists and cues in a maintenance show, opens it, runs the
 * dump and compares the text. Where Graphviz is installed, its dot program also has to accept the
 * file; otherwise the test is skipped at that point, after its text checks.
 */
#include "lightinglayer/lumadex/show/lumadex_dump_graph.h"

#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "system/application/gutapplication.h"
#include "task/progress/NullProgress.h"
#include "testsupport/lumadex/MaintenanceShow.h"
#include "testsupport/lumadex/ShowItems.h"
#include "testsupport/system/ChildProgram.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace Lumadex;
using testsupport::MaintenanceShow;

// Needs the application to exist already, so the fixture calls it in its constructor body, once
// m_show is built.
void SetReports(std::string const& path)
{
    std::wstring const wide(path.begin(), path.end());
    GutApplication::Get()->SetReportsDirectory(wide.c_str());
}

Cue* CueIn(unsigned int cuelist)
{
    auto* cue = new Cue;
    cue->cuelistId = CuelistId(cuelist);
    return cue;
}

class DumpGraphTest : public ::testing::Test {
protected:
    DumpGraphTest() : m_show({1, 2, 3}) { SetReports(m_reports.Path()); }

    // Cuelist 1 listing the cues given, each stored in it.
    testsupport::TestCuelist* Cuelist(unsigned int id, std::vector<unsigned int> const& cues,
                                      wchar_t const* name = L"Main")
    {
        // The same ids serve twice: in the cuelist's own list, and as keys in array 3, where the
        // cues are stored. Array and id together make the node names, so cue 4 becomes obj_3_4.
        auto* cuelist =
            m_show.Store(2, id, new testsupport::TestCuelist(decimal(static_cast<std::uint16_t>(id), 0), name));
        for (unsigned int cue : cues) {
            cuelist->cues.m_list.push_back(ShowItemId(3, cue));
            m_show.Store(3, cue, CueIn(id));
        }
        return cuelist;
    }

    std::string Dump()
    {
        EXPECT_EQ(DumpGraph(Task::NullProgress), Task::Progress::Success);
        std::ifstream in(m_reports.Path() + "/dump.dot");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static std::size_t Occurrences(std::string const& text, std::string const& part)
    {
        // The search goes on one character after each hit, so overlapping matches count too.
        std::size_t count = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++count;
        return count;
    }

    static bool HasDot() { return access("/usr/bin/dot", X_OK) == 0; }
    // Whether Graphviz reads the dump.
    bool DotParses()
    {
        // The output is thrown away, as only the exit status matters. Not ending normally within
        // the 30 seconds, or ending with another status than 0, counts as not parsed.
        testsupport::ChildProgram dot(
            "/usr/bin/dot",
            {{"-Tcanon", m_reports.Path() + "/dump.dot", "-o", "/dev/null"}, {}, m_reports.Path() + "/dot.err"});
        EXPECT_EQ(dot.StartError(), "");
        int const status = dot.AwaitExit(std::chrono::seconds(30));
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    testsupport::TempDir m_reports;
    MaintenanceShow m_show;
};

TEST_F(DumpGraphTest, ACuelistsCuesStandInItsClusterWithTheirEdgesAndOneRedEndNode)
{
    Cuelist(1, {4, 5});
    m_show.Open();
    std::string const dump = Dump();
    // Each cue has an N edge to the next one and a P edge to the previous one. Cue 4 has nothing
    // before it and cue 5 nothing after it, so both point to id 4294967295, the highest 32-bit
    // value. That shared end node must be described once only.
    EXPECT_EQ(dump.rfind("digraph objects {\nsubgraph cluster_obj_2_1 {\nstyle=filled;\ncolor=lightgrey;\n"
                         "obj_3_4 [label=\"Cue 4\"];\nobj_3_5 [label=\"Cue 5\"];\n}\n"
                         "obj_3_4 -> obj_3_5 [label=\"N\"]\nobj_3_4 -> obj_3_4294967295 [label=\"P\"]\n"
                         "obj_3_5 -> obj_3_4294967295 [label=\"N\"]\nobj_3_5 -> obj_3_4 [label=\"P\"]\n",
                         0),
              0u)
        << dump;
    EXPECT_EQ(Occurrences(dump, "obj_3_4294967295 [label=\"Cue"), 1u);
    EXPECT_NE(dump.find("obj_3_4294967295 [label=\"Cue 4294967295\nMISSING\" style=filled fillcolor=red];\n}\n"),
              std::string::npos)
        << dump;
    // Written once, in the cluster, though the free pass over the cues meets them again.
    EXPECT_EQ(Occurrences(dump, "obj_3_4 [label=\"Cue"), 1u);
    if (!HasDot())
        GTEST_SKIP() << "Graphviz's dot is not installed: the dump was not parsed";
    EXPECT_TRUE(DotParses()) << dump;
}

TEST_F(DumpGraphTest, HostileNamesAndIdsAbove65535StillParse)
{
    // 70000 - 65536 = 4464, so an id cut to 16 bits would merge the two cues into one node. The
    // name holds what could break a quoted label: quotes are dropped, the backslash is doubled,
    // and line feed and carriage return become spaces.
    Cuelist(1, {4464}, L"He said \"go\" \\ then\nstop\r");
    m_show.Store(3, 70000, CueIn(7));
    m_show.Store(1, 2, new testsupport::TestDirectory(2, 2, L"Cuelists"));
    m_show.Open();
    std::string const dump = Dump();
    EXPECT_NE(dump.find("obj_3_70000 [label=\"Cue 70000\"];"), std::string::npos) << dump;
    EXPECT_NE(dump.find("obj_3_4464 [label=\"Cue 4464\"];"), std::string::npos) << dump;
    EXPECT_NE(dump.find(": He said go \\\\ then stop \"];"), std::string::npos) << dump;
    EXPECT_NE(dump.find("obj_1_2 [label=\"Directory 2\nItensity"), std::string::npos) << dump;
    if (!HasDot())
        GTEST_SKIP() << "Graphviz's dot is not installed: the dump was not parsed";
    EXPECT_TRUE(DotParses()) << dump;
}

TEST_F(DumpGraphTest, AReportsDirectoryThatCannotBeWrittenFails)
{
    m_show.Open();
    // The directory is not there, and the dump must fail and not create it.
    SetReports(m_reports.Path() + "/absent");
    EXPECT_EQ(DumpGraph(Task::NullProgress), Task::Progress::Failure);
}

TEST(DumpGraphNamesTest, ArrayAndStaticNames)
{
    // The checks sit on the edges of the tables: 48 is the last named array and 17 the last named
    // id in array 1. Past the end, ArrayName answers "Unknown" but StaticName an empty string, as
    // it also does for array 2.
    EXPECT_EQ(ArrayName(0), "Public");
    EXPECT_EQ(ArrayName(19), "XFade Path");
    EXPECT_EQ(ArrayName(48), "Report");
    EXPECT_EQ(ArrayName(49), "Unknown");
    EXPECT_EQ(StaticName(1, 2), "Itensity");
    EXPECT_EQ(StaticName(1, 17), "Report");
    EXPECT_EQ(StaticName(1, 18), "");
    EXPECT_EQ(StaticName(2, 2), "");
}

} // namespace
