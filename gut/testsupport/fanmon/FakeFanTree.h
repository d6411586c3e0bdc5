#pragma once

#include "testsupport/system/TempDir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace testsupport {

// The sensor and hardware-monitor files of the fan daemon as regular files
// under a root of a test's own: both cores at 40 degrees, and the chip's
// three fans stopped, each with its speed input, its PWM output at 0 and,
// where asked, an enable file at 2 (the chip's own control).
class FakeFanTree {
public:
    static constexpr char Chip[] = "w83627ehf.2560";
    static constexpr char FallbackChip[] = "w83627ehf.656";

    explicit FakeFanTree(std::string const& chip = Chip, bool enableFiles = false) : m_chip(chip)
    {
        for (std::string const& dir :
             std::vector<std::string>{"sys", "sys/devices", "sys/devices/platform", "sys/devices/platform/coretemp.0",
                                      "sys/devices/platform/coretemp.1", ChipName("")})
            ::mkdir((m_root / dir).c_str(), 0755);
        SetCoreDegrees(1, 40);
        SetCoreDegrees(2, 40);
        for (std::string const fan : {"1", "2", "3"}) {
            SetChipFile("fan" + fan + "_input", "0\n");
            SetChipFile("pwm" + fan, "0\n");
            if (enableFiles)
                SetChipFile("pwm" + fan + "_enable", "2\n");
        }
    }

    std::string const& Root() const { return m_root.Path(); }
    std::string CorePath(int core) const { return m_root / CoreName(core); }
    // A file of the chip: "pwm3", "fan1_input".
    std::string ChipPath(std::string const& name) const { return m_root / ChipName(name); }

    void SetCore(int core, std::string const& text) const { m_root.WriteFile(CoreName(core), text); }
    void SetCoreDegrees(int core, int degrees) const { SetCore(core, std::to_string(degrees * 1000) + "\n"); }
    void SetChipFile(std::string const& name, std::string const& text) const { m_root.WriteFile(ChipName(name), text); }
    std::string ChipFile(std::string const& name) const { return TempDir::ReadFile(ChipPath(name)); }
    static void Remove(std::string const& path) { ::unlink(path.c_str()); }

private:
    static std::string CoreName(int core)
    {
        return "sys/devices/platform/coretemp." + std::to_string(core - 1) + "/temp1_input";
    }
    std::string ChipName(std::string const& name) const { return "sys/devices/platform/" + m_chip + "/" + name; }

    TempDir m_root;
    std::string m_chip;
};

} // namespace testsupport
