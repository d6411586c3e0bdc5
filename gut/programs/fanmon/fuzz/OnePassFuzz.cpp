// One pass of the daemon over whatever the sensor and fan files hold: every
// value it writes to an output, kick steps included, is a PWM value.

#include "programs/fanmon/FanControl.h"
#include "programs/fanmon/FanFiles.h"
#include "programs/fanmon/FanTable.h"
#include "programs/fanmon/ValueFile.h"

#include "testsupport/fanmon/FakeFanTree.h"
#include "testsupport/fanmon/RecordingPause.h"
#include "testsupport/fuzz/FuzzInput.h"
#include "testsupport/fuzz/FuzzTarget.h"

#include <cstdio>
#include <string>
#include <vector>

using testsupport::FakeFanTree;
using testsupport::RecordingPause;
using testsupport::fuzz::Check;
using testsupport::fuzz::FuzzInput;
using testsupport::fuzz::JoinParts;

namespace {

// The files an input fills, in its order; a leading byte picks the threshold.
char const* const ChipFiles[] = {"fan1_input", "fan2_input", "fan3_input", "pwm1", "pwm2", "pwm3"};

// What an output may hold after the pass: what it held, or a value written.
void CheckOutput(std::string const& now, std::string const& before)
{
    // An output the pass left alone may hold anything, the input's garbage included.
    if (now == before)
        return;
    std::optional<int> const value = ValueFile::Parse(now);
    // The number turned back into text must equal the whole file. A write of 25 over "90\n" that
    // left the line end behind would parse but fail here.
    Check(value && std::to_string(*value) == now, "an output holds no value written whole");
    Check(*value >= 0 && *value <= FanControl::FullPwm, "an output was set beyond 0 to 255");
}

} // namespace

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    // The target takes the first byte modulo 45 and adds 30, so a byte of 25 gives the default
    // threshold of 55.
    std::string const threshold(1, static_cast<char>(FanTable::DefaultThreshold - FanTable::LowestThreshold));
    // The parts are core 1, core 2, the speeds of fans 1 to 3, then outputs 1 to 3.
    seeds.Add("cool",
              threshold + JoinParts({"40000\n", "41000\n", "3000\n", "3000\n", "3000\n", "90\n", "90\n", "90\n"}));
    // Core 2 at 56 takes the row of 57 degrees: fan 3 is 300 short of 5300, fan 2 only 100 above
    // it.
    seeds.Add("regulated",
              threshold + JoinParts({"40000\n", "56000\n", "0\n", "5400\n", "5000\n", "0\n", "100\n", "100\n"}));
    // Fan 3 turns 500 short of 5000 at an output of 30, and fan 2 stands still at 0.
    seeds.Add("kicks", threshold + JoinParts({"55000\n", "0\n", "0\n", "0\n", "4500\n", "0\n", "0\n", "30\n"}));
    seeds.Add("hot", threshold + JoinParts({"90000\n", "90000\n", "3000\n", "0\n", "9000\n", "60\n", "25\n", "255\n"}));
    // Mixes text without digits, a number beyond an int, and numbers that parse but are no PWM
    // value, such as -5000.
    seeds.Add("unreadable", threshold + JoinParts({"", "x", "-1", "99999999999", "+", "-5000", "\n", "2147483647"}));
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    // Static, so that one stream serves every input the process runs.
    static std::FILE* const discard = std::fopen("/dev/null", "w");
    FuzzInput input(data, size);
    // The remainder keeps the threshold within 30 to 74, which ApplyOption accepts.
    int const threshold =
        FanTable::LowestThreshold + input.Byte() % (FanTable::HighestThreshold - FanTable::LowestThreshold + 1);
    FakeFanTree const tree;
    tree.SetCore(1, std::string(input.Part()));
    tree.SetCore(2, std::string(input.Part()));
    std::vector<std::string> before;
    for (char const* name : ChipFiles) {
        // Kept aside because the pass may overwrite the file.
        std::string const content(input.Part());
        tree.SetChipFile(name, content);
        before.push_back(content);
    }
    // In the order of the last three ChipFiles, which is why their earlier contents are found at 3
    // + i.
    std::vector<std::string> const outputs{tree.ChipPath("pwm1"), tree.ChipPath("pwm2"), tree.ChipPath("pwm3")};

    FanTable table;
    table.ApplyOption(("-t=" + std::to_string(threshold)).c_str(), discard);
    FanFiles const files = FanFiles::Locate(tree.Root());
    RecordingPause pause(outputs);
    FanControl control(table, files, pause, discard, discard);
    control.Pass();

    // The contents at each hold show the steps of a kick, which the final contents would hide.
    for (RecordingPause::Held const& held : pause.Holds())
        for (std::size_t i = 0; i < outputs.size(); ++i)
            CheckOutput(held.contents[i], before[3 + i]);
    for (std::size_t i = 0; i < outputs.size(); ++i)
        CheckOutput(testsupport::TempDir::ReadFile(outputs[i]), before[3 + i]);
    return 0;
}
