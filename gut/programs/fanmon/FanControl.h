#pragma once

#include "programs/fanmon/FanFiles.h"
#include "programs/fanmon/FanTable.h"
#include "programs/fanmon/SampleHistory.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

class Pause;

// The regulation: one pass every ten seconds reads both cores, and while
// either is at the threshold or above sets the fans from the fan curve; once
// both are below it the fans keep their speed for four passes, follow the
// averages of the last twelve readings, and are switched off at the end of a
// cool-down period of 180 s when both averages are five degrees below.
class FanControl {
public:
    static constexpr std::chrono::seconds PassInterval{10};
    static constexpr std::chrono::milliseconds KickHold{500};
    static constexpr int FullPwm = 255;

    // Reading lines go to `out`, error lines to `errors`.
    FanControl(FanTable const& table, FanFiles const& files, Pause& pause, std::FILE* out, std::FILE* errors);

    // Puts each output that has an enable file under the daemon's control, so
    // that the chip obeys the values written.
    void EnableManual();
    // One pass of the loop, without the wait after it; it ends early once the
    // pause tells it to stop.
    void Pass();
    // What the daemon leaves behind when it stops: every fan at full speed.
    bool FullSpeed();

private:
    void ReadCore(std::string const& path, int core, std::optional<int>& last, int& temperature);
    void Regulate(int a, int b);
    int ReadSpeed(std::string const& path);
    void SetFans(FanRow const& row, int front, int middle, int back);
    void AdjustPwm(int fd, std::string const& path, int current, int wanted);
    void WritePwm(int fd, std::string const& path, int old, int value);
    // The value the output holds; one that cannot be read counts as full
    // speed, so that nothing is taken for a stopped fan's kick.
    int ReadPwm(int fd, std::string const& path);
    void Write(int fd, std::string const& path, int value);
    void CoolDown();

    FanTable const& m_table;
    FanFiles const& m_files;
    Pause& m_pause;
    std::FILE* m_out;
    std::FILE* m_errors;

    SampleHistory m_history;
    std::optional<int> m_last1;
    std::optional<int> m_last2;
    bool m_firstPassDone = false;
    // Passes since both cores went below the threshold; -1 when idle.
    int m_coolDown = -1;
};
