#include "programs/fanmon/FanControl.h"

#include "programs/fanmon/Pause.h"
#include "programs/fanmon/ValueFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace {

// The lowest output at which a fan keeps turning, and the value a kick
// starts from to get a stopped fan going.
constexpr int StartPwm = 25;
constexpr int KickPwm = 40;
// The top of the curve: a fan wanted this fast gets full speed at once.
constexpr int HighestSpeed = 8800;
// A fan this much above the wanted speed is near enough.
constexpr int SpeedTolerance = 150;
// RPM per PWM step when the speed is brought towards the wanted one.
constexpr int SpeedPerStep = 100;
// The cool-down period, and how long the fans keep their speed in it.
constexpr std::chrono::seconds CoolDownPeriod{180};
constexpr std::chrono::seconds CoolDownHold{40};
// Both averages must be this far below the threshold to switch off.
constexpr int SwitchOffMargin = 5;

int ClampPwm(std::int64_t value)
{
    return static_cast<int>(std::clamp<std::int64_t>(value, StartPwm, FanControl::FullPwm));
}

class OpenFile {
public:
    OpenFile(std::string const& path, int flags) : m_fd(::open(path.c_str(), flags | O_CLOEXEC)) {}
    ~OpenFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OpenFile(OpenFile const&) = delete;
    OpenFile& operator=(OpenFile const&) = delete;

    int Fd() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

FanControl::FanControl(FanTable const& table, FanFiles const& files, Pause& pause, std::FILE* out, std::FILE* errors)
    : m_table(table), m_files(files), m_pause(pause), m_out(out), m_errors(errors)
{}

void FanControl::EnableManual()
{
    for (FanFiles::Fan const* fan : {&m_files.middle, &m_files.back, &m_files.front}) {
        OpenFile const file(fan->enable, O_WRONLY);
        if (file.Fd() < 0) {
            // A chip without the file has no control of its own to switch off.
            if (errno != ENOENT)
                std::fprintf(m_errors, "Unable to open file %s\n", fan->enable.c_str());
            continue;
        }
        Write(file.Fd(), fan->enable, 1);
    }
}

void FanControl::Pass()
{
    int core1 = 0;
    int core2 = 0;
    ReadCore(m_files.core1, 1, m_last1, core1);
    ReadCore(m_files.core2, 2, m_last2, core2);
    m_history.Record(core1, core2);

    int const threshold = m_table.Threshold();
    if (!m_firstPassDone) {
        if (core1 < threshold && core2 < threshold)
            SetFans(m_table.Row(0), 0, 0, 0);
        m_firstPassDone = true;
    }
    if (core1 >= threshold || core2 >= threshold) {
        Regulate(core1, core2);
        m_coolDown = 0;
        return;
    }
    if (m_coolDown != -1)
        CoolDown();
}

bool FanControl::FullSpeed()
{
    bool done = true;
    for (FanFiles::Fan const* fan : {&m_files.middle, &m_files.back, &m_files.front}) {
        OpenFile const file(fan->pwm, O_WRONLY);
        if (file.Fd() < 0) {
            std::fprintf(m_errors, "Unable to open file %s\n", fan->pwm.c_str());
            done = false;
            continue;
        }
        if (!ValueFile::Write(file.Fd(), FullPwm)) {
            std::fprintf(m_errors, "Unable to write file %s\n", fan->pwm.c_str());
            done = false;
        }
    }
    return done;
}

void FanControl::ReadCore(std::string const& path, int core, std::optional<int>& last, int& temperature)
{
    // A core that cannot be read may be the hot one: the curve's top, as
    // fancontrol goes to full speed when a sensor fails.
    int const hot = m_table.Row(FanTable::HottestRow).temperature;
    OpenFile const file(path, O_RDONLY);
    if (file.Fd() < 0) {
        std::fprintf(m_errors, "Error opening %s\n", path.c_str());
        temperature = hot;
        return;
    }
    std::optional<int> const value = ValueFile::Read(file.Fd());
    if (!value) {
        std::fprintf(m_errors, "Error reading %s\n", path.c_str());
        temperature = hot;
        return;
    }
    int const degrees = *value / 1000;
    if (last != degrees) {
        std::fprintf(m_out, "Core %d temperature reading %d\n", core, *value);
        // A pipe would hold the lines back until the buffer fills.
        std::fflush(m_out);
        last = degrees;
    }
    temperature = degrees;
}

void FanControl::CoolDown()
{
    ++m_coolDown;
    auto const elapsed = PassInterval * m_coolDown;
    if (elapsed > CoolDownPeriod) {
        int const below = m_table.Threshold() - SwitchOffMargin;
        if (m_history.Average1() < below && m_history.Average2() < below) {
            SetFans(m_table.Row(0), 0, 0, 0);
            m_coolDown = -1;
        } else {
            m_coolDown = 0;
        }
    } else if (elapsed > CoolDownHold) {
        Regulate(m_history.Average1(), m_history.Average2());
    }
}

void FanControl::Regulate(int a, int b)
{
    FanRow const& row = m_table.RowFor(std::max(a, b));
    int const front = ReadSpeed(m_files.front.input);
    int const middle = ReadSpeed(m_files.middle.input);
    int const back = ReadSpeed(m_files.back.input);
    SetFans(row, front, middle, back);
}

int FanControl::ReadSpeed(std::string const& path)
{
    OpenFile const file(path, O_RDONLY);
    if (file.Fd() < 0) {
        std::fprintf(m_errors, "Unable to open file %s\n", path.c_str());
        return 0;
    }
    std::optional<int> const speed = ValueFile::Read(file.Fd());
    if (!speed) {
        std::fprintf(m_errors, "Unable to read file %s\n", path.c_str());
        return 0;
    }
    return *speed;
}

void FanControl::SetFans(FanRow const& row, int front, int middle, int back)
{
    struct Setting {
        std::string const& pwm;
        int current;
        int wanted;
    };
    for (Setting const& fan :
         {Setting{m_files.front.pwm, front, row.front}, Setting{m_files.middle.pwm, middle, row.middle},
          Setting{m_files.back.pwm, back, row.back}}) {
        if (m_pause.Stopping())
            return;
        OpenFile const file(fan.pwm, O_RDWR);
        if (file.Fd() < 0) {
            std::fprintf(m_errors, "Unable to open file %s\n", fan.pwm.c_str());
            continue;
        }
        AdjustPwm(file.Fd(), fan.pwm, fan.current, fan.wanted);
    }
}

void FanControl::AdjustPwm(int fd, std::string const& path, int current, int wanted)
{
    std::int64_t const step = (std::int64_t{wanted} - current) / SpeedPerStep;
    int const old = ReadPwm(fd, path);
    if (current < wanted) {
        // No speed at an output already at a turning value is a stalled or
        // unreadable fan: 25 again would leave it stopped.
        if (current == 0)
            WritePwm(fd, path, old, old >= StartPwm ? FullPwm : StartPwm);
        else if (wanted >= HighestSpeed)
            WritePwm(fd, path, old, FullPwm);
        else
            WritePwm(fd, path, old, ClampPwm(old + step));
        return;
    }
    if (wanted == 0)
        WritePwm(fd, path, old, 0);
    else if (current > wanted + SpeedTolerance)
        WritePwm(fd, path, old, ClampPwm(old + step));
}

void FanControl::WritePwm(int fd, std::string const& path, int old, int value)
{
    // A fan below the kick value may not start from standstill: it gets the
    // kick value first and is brought down to its own step by step.
    if (value >= 1 && value < KickPwm && value > old) {
        auto const step = [&](int kick) {
            Write(fd, path, kick);
            return m_pause.Hold(KickHold);
        };
        if (old >= StartPwm)
            for (int kick = old + 1; kick <= KickPwm; ++kick)
                if (!step(kick))
                    return;
        for (int kick = KickPwm; kick > value; --kick)
            if (!step(kick))
                return;
    }
    Write(fd, path, value);
}

int FanControl::ReadPwm(int fd, std::string const& path)
{
    std::optional<int> const value = ValueFile::Read(fd);
    if (value)
        return *value;
    std::fprintf(m_errors, "Unable to read file %s\n", path.c_str());
    return FullPwm;
}

void FanControl::Write(int fd, std::string const& path, int value)
{
    if (!ValueFile::Write(fd, value))
        std::fprintf(m_errors, "Unable to write file %s\n", path.c_str());
}
