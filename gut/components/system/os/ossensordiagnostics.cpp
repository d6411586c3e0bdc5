#include "system/os/ossensordiagnostics.h"

#include "system/os/oslog.h"
#include "system/os/osprogramrunner.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/text.h"

#include <algorithm>
#include <cstdint>

namespace Os {

namespace {

// Longer lines are cut here; their rest is dropped, never read as a line of
// its own.
constexpr std::size_t maxLineLength = 255;

void FillLine(Diagnostics::Tree& tree, std::string_view line)
{
    constexpr auto npos = std::string_view::npos;
    std::size_t const colon = line.find(':');
    if (colon == npos)
        return;
    // A "!" separates levels of the label's path; a label without any other
    // character names no reading.
    std::string_view const label = line.substr(0, colon);
    if (label.find_first_not_of('!') == npos)
        return;

    std::string_view value = line.substr(colon + 1);
    std::size_t const first = value.find_first_not_of(" \t");
    value.remove_prefix(first == npos ? value.size() : first);
    std::uint16_t status = 1;
    std::size_t const alarm = value.find("ALARM");
    if (alarm != npos) {
        value = value.substr(0, alarm);
        status = 2;
    }
    std::size_t const last = value.find_last_not_of(" \t\r\n\v\f");
    value = value.substr(0, last == npos ? 0 : last + 1);

    Diagnostics::Element& element = tree[qor::string<char>(label)].value();
    element.value.assign(value);
    element.status = status;
}

} // namespace

SensorDiagnostics::SensorDiagnostics() : m_func(this, &SensorDiagnostics::GetDiagnostics)
{
    Verify(Diagnostics::Manager::Get().Register(m_func, "Hardware!Sensors"));
}

void SensorDiagnostics::Fill(Diagnostics::Tree& tree, std::string_view output)
{
    while (!output.empty()) {
        std::size_t const end = output.find('\n');
        FillLine(tree, output.substr(0, std::min(end, maxLineLength)));
        output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
    }
}

bool SensorDiagnostics::GetDiagnostics(Diagnostics::Tree& tree)
{
    if (!m_limitsSet.exchange(true)) {
        // Applies the limits of the sensors' configuration, against which the
        // program marks a reading as an alarm.
        int code = 0;
        ProgramRunner::Run("sensors", {"-s"}, code);
    }

    int code = 0;
    bool executed = false;
    qor::text_base<char> output;
    qor::text_base<char> error;
    // The C locale keeps the "ALARM" marks and the number forms as parsed here.
    if (!ProgramRunner::Capture("sensors", {"-A"}, code, output, error, {"LANG=C"}, &executed) || !executed)
        return false;
    // The program ends with a failure status when it found no sensors or
    // could not read some chip, which a machine without sensors does on
    // every collection; whatever it did read still counts.
    if (code != 0)
        OS_LOG(OsLogContext(), Log::Debug, "sensors -A ended with status " << code << ": " << error.c_str());
    Fill(tree, std::string_view(output.c_str(), output.length()));
    return true;
}

} // namespace Os
