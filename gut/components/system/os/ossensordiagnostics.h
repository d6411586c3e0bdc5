#pragma once

#include "system/os/osdiagnostics.h"

#include <atomic>
#include <string_view>

namespace Os {

// Publishes the machine's temperature, fan and voltage readings, as the
// lm-sensors program prints them, under "Hardware!Sensors".
class SensorDiagnostics {
public:
    SensorDiagnostics();
    virtual ~SensorDiagnostics() = default;
    SensorDiagnostics(SensorDiagnostics const&) = delete;
    SensorDiagnostics& operator=(SensorDiagnostics const&) = delete;

    // False when the sensors program cannot be started; the tree is then
    // left as it was.
    bool GetDiagnostics(Diagnostics::Tree& tree);

    // One node per "label: value" line of the program's output; a reading
    // the program marks with "ALARM" gets status 2.
    static void Fill(Diagnostics::Tree& tree, std::string_view output);

private:
    Diagnostics::Functor<SensorDiagnostics> m_func;
    // The sensor limits are applied once, by the first call; there is one
    // provider in a process.
    std::atomic<bool> m_limitsSet{false};
};

} // namespace Os
