/*
 * Checks SensorDiagnostics at three levels: Fill on literal text, GetDiagnostics running a fake
 * "sensors" program, and the library's provider reached through the diagnostics manager. Each
 * resulting tree is flattened by Leaves into path, value and status, which IsReading compares. In
 * the expected readings status 1 is a plain line and 2 a line carrying ALARM.
 */
#include "system/os/ossensordiagnostics.h"

#include "system/os/oslogwriter.h"
#include "testsupport/system/FakeProgram.h"
#include "testsupport/system/ScopedEnv.h"
#include "testsupport/system/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using Os::SensorDiagnostics;
using Os::Diagnostics::Tree;
using testing::ElementsAre;

namespace {

// A fake "sensors" whose "-A" run prints the text of an `output` file and
// records the LANG it was given in a `lang` file, both in Dir().
class FakeSensors {
public:
    // The script ends at once with `exitStatus` for any first argument but "-A", so a "-s" run
    // prints nothing and leaves the `lang` file alone.
    explicit FakeSensors(std::string const& output, int exitStatus = 0)
        : m_outputPath(m_dir.WriteFile("output", output)),
          m_fake("sensors", exitStatus,
                 "[ \"$1\" = -A ] || exit " + std::to_string(exitStatus) +
                     "\n"
                     "printf '%s' \"$LANG\" > '" +
                     m_dir / "lang" +
                     "'\n"
                     "cat '" +
                     m_outputPath + "'")
    {}

    std::vector<testsupport::FakeCall> Calls() const { return m_fake.Calls(); }
    // Each "-A" run overwrites the file, so this is the LANG of the latest one.
    std::string Lang() const { return testsupport::TempDir::ReadFile(m_dir / "lang"); }

private:
    // The order of these members matters: the script in m_fake is built from the paths of the two
    // before it, and the directory is destroyed last.
    testsupport::TempDir m_dir;
    std::string m_outputPath;
    testsupport::FakeProgram m_fake;
};

struct Reading {
    std::string path;
    std::string value;
    unsigned status;
};

// The leaves of a tree, depth first, as readings with their full paths.
void Leaves(Tree const& node, std::string const& prefix, std::vector<Reading>& out)
{
    // Only children are visited, so an empty tree gives no readings and a value on the root or on
    // an inner node is not reported.
    for (Tree const& child : node) {
        // Joins names with "!", without a leading one at the top: child "b" under "a" gives "a!b",
        // the same form the label in the input had.
        std::string const path = prefix.empty() ? child.name() : prefix + "!" + child.name();
        if (child.empty())
            out.push_back({path, child.value().value, child.value().status});
        else
            Leaves(child, path, out);
    }
}

std::vector<Reading> Leaves(Tree const& tree)
{
    std::vector<Reading> out;
    Leaves(tree, "", out);
    return out;
}

MATCHER_P3(IsReading, path, value, status, "")
{
    // The cast lets callers pass plain int literals without a signed-unsigned comparison.
    return arg.path == path && arg.value == value && arg.status == static_cast<unsigned>(status);
}

} // namespace

TEST(OsSensorDiagnosticsTest, ParsesLabelColonValueLines)
{
    // The labels "edge: ", "long: " and "late: " have 6 characters each, so 6 + 249 fills a line
    // to exactly 255. Whatever follows is past the cut: "zzz hidden: 7" must not turn up as a line
    // of its own, and an ALARM there leaves the status at 1.
    std::string const x249(249, 'x');
    struct Case {
        char const* what;
        std::string output;
        std::vector<Reading> readings;
    };
    Case const cases[] = {
        {"reading", "temp1:        +45.0 C  (high = +80.0 C)\n", {{"temp1", "+45.0 C  (high = +80.0 C)", 1}}},
        {"alarm cut and stripped", "in1:  +1.02 V  (min = +0.00 V)  ALARM\n", {{"in1", "+1.02 V  (min = +0.00 V)", 2}}},
        {"alarm mid-line", "in2: +3.3 V ALARM (low)\n", {{"in2", "+3.3 V", 2}}},
        {"tabs and carriage return", "fan1:\t\t1318 RPM \t\r\n", {{"fan1", "1318 RPM", 1}}},
        {"empty value", "cpu0_vid:\n", {{"cpu0_vid", "", 1}}},
        {"alarm alone", "intrusion0:   ALARM\n", {{"intrusion0", "", 2}}},
        {"blanks in label, colon in value", "Core 0: +42.0 C (crit: 100)\n", {{"Core 0", "+42.0 C (crit: 100)", 1}}},
        {"no colon, blank and header lines", "coretemp-isa-0000\n\n   \nAdapter ISA\n", {}},
        {"empty label", ": +1.0 V\n", {}},
        {"label of separators only", "!!: 5\n", {}},
        {"label path", "a!b: 5\n", {{"a!b", "5", 1}}},
        {"last reading wins", "t: 1 ALARM\nt: 2\n", {{"t", "2", 1}}},
        {"last line without line break", "a: 1\nb: 2", {{"a", "1", 1}, {"b", "2", 1}}},
        {"line of 255 characters kept whole", "edge: " + x249 + "\n", {{"edge", x249, 1}}},
        {"rest of a longer line dropped",
         "long: " + x249 + "zzz hidden: 7\nnext: 1\n",
         {{"long", x249, 1}, {"next", "1", 1}}},
        {"alarm beyond the cut", "late: " + x249 + "ALARM\n", {{"late", x249, 1}}},
    };
    for (Case const& c : cases) {
        Tree tree;
        SensorDiagnostics::Fill(tree, c.output);
        std::vector<Reading> const leaves = Leaves(tree);
        // Stops the test on a different count, as the loop below indexes both lists with one
        // counter.
        ASSERT_EQ(leaves.size(), c.readings.size()) << c.what;
        for (std::size_t i = 0; i < leaves.size(); ++i)
            EXPECT_THAT(leaves[i], IsReading(c.readings[i].path, c.readings[i].value, c.readings[i].status))
                << c.what << ": " << leaves[i].path << "=" << leaves[i].value << " (" << leaves[i].status << ")";
        // Leaves does not see the root's own value, so this separately checks that a line with an
        // empty label, or one of separators only, did not store its value there.
        EXPECT_TRUE(tree.value().value.empty()) << c.what;
    }
}

TEST(OsSensorDiagnosticsTest, SetsLimitsOnceThenReadsInTheCLocale)
{
    // A locale other than C in the environment makes the later check meaningful: the "C" the fake
    // saw must come from the provider, not from inheritance.
    testsupport::ScopedEnv lang("LANG", "de_DE.UTF-8");
    FakeSensors sensors("k10temp-pci-00c3\n"
                        "Tctl:         +48.9 C\n"
                        "fan2:        0 RPM  (min = 600 RPM)  ALARM\n");
    SensorDiagnostics provider;

    Tree first;
    ASSERT_TRUE(provider.GetDiagnostics(first));
    Tree second;
    ASSERT_TRUE(provider.GetDiagnostics(second));

    std::vector<testsupport::FakeCall> const calls = sensors.Calls();
    // Two requests make three runs: "-s" once before the first reading, then one "-A" for each
    // request.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_THAT(calls[0].arguments, ElementsAre("-s"));
    EXPECT_THAT(calls[1].arguments, ElementsAre("-A"));
    EXPECT_THAT(calls[2].arguments, ElementsAre("-A"));
    EXPECT_EQ(sensors.Lang(), "C");

    for (Tree* tree : {&first, &second})
        EXPECT_THAT(Leaves(*tree),
                    ElementsAre(IsReading("Tctl", "+48.9 C", 1), IsReading("fan2", "0 RPM  (min = 600 RPM)", 2)));
}

TEST(OsSensorDiagnosticsTest, MissingProgramAnswersFalseAndLeavesTheTree)
{
    Os::Log::Writer::Guard quiet(qor::string<char>("SysLog"));
    testsupport::ScopedProgramPath missing("sensors", "/nonexistent/sensors");
    SensorDiagnostics provider;
    Tree tree;
    // An entry made beforehand shows that a failed request neither clears the tree nor adds to it.
    tree["kept"].value().value = "1";
    EXPECT_FALSE(provider.GetDiagnostics(tree));
    // Asked again, the same provider must still answer false; the first failure does not change
    // the answer.
    EXPECT_FALSE(provider.GetDiagnostics(tree));
    EXPECT_THAT(Leaves(tree), ElementsAre(IsReading("kept", "1", 1)));
}

TEST(OsSensorDiagnosticsTest, FailureStatusKeepsWhatWasRead)
{
    // With status 1 the "-s" run fails as well, and that must not keep the provider from going on
    // to read.
    FakeSensors sensors("temp1: +40.0 C\n", 1);
    SensorDiagnostics provider;
    Tree tree;
    // Unlike a program that cannot be started, one that ran and printed readings counts as an
    // answer.
    EXPECT_TRUE(provider.GetDiagnostics(tree));
    EXPECT_THAT(Leaves(tree), ElementsAre(IsReading("temp1", "+40.0 C", 1)));
}

TEST(OsSensorDiagnosticsTest, LibraryProviderAnswersUnderHardwareSensors)
{
    FakeSensors sensors("temp1: +40.0 C\nin0: +12.1 V ALARM\n");
    Tree tree;
    ASSERT_TRUE(Os::Diagnostics::Manager::Get().GetDiagnostics(tree));
    Tree& branch = tree["Hardware!Sensors"];
    // The fake prints temp1 before in0, yet in0 is expected first: the leaves come in order of
    // name, not of output.
    EXPECT_THAT(Leaves(branch), ElementsAre(IsReading("in0", "+12.1 V", 2), IsReading("temp1", "+40.0 C", 1)));
    // "Hardware!Sensors" is a path of two levels, so Sensors must be the one child of Hardware,
    // with the readings below it and not beside it.
    EXPECT_EQ(tree["Hardware"].size(), 1u);
    EXPECT_FALSE(sensors.Calls().empty());
    // Looks at the last run alone, so the test holds whether or not this request also ran "-s".
    EXPECT_THAT(sensors.Calls().back().arguments, ElementsAre("-A"));
}
