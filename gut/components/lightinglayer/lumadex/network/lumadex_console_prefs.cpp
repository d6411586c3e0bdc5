/*
 * Holds the process-wide date and time formats and turns them into text patterns, and computes the
 * factor of a sensitivity step.
 */
#include "lightinglayer/lumadex/network/lumadex_console_prefs.h"

#include <iterator>

namespace Lumadex {

std::atomic<FDateFormat> ConsolePrefs::s_currentDateFormat{DateFormat_DDMMYY};
std::atomic<FTimeFormat> ConsolePrefs::s_currentTimeFormat{FTimeFormat_12Hour};

unsigned int ConsolePrefs::GetSensitivityUIRes16(unsigned int step)
{
    // Step 5 gives 25 * 2187 + 10861 = 65536, exactly 1.0; step 10 gives 229561, about 3.5; step 0
    // still gives 10861, about 0.17.
    return step * step * 2187u + 10861u;
}

void ConsolePrefs::GetCurrentTimeFormatString(qor::string<wchar_t>& pattern)
{
    pattern = GetCurrentTimeFormat() != FTimeFormat_12Hour ? L"hh:mm:ss" : L"h:mm:ss AP";
}

void ConsolePrefs::GetCurrentDateFormatString(qor::string<wchar_t>& pattern)
{
    static wchar_t const* const patterns[] = {L"dd/MM/yy", L"MM/dd/yy", L"ddd d MMMM yyyy", L"ddd MMMM d yyyy"};
    // As an unsigned number, a negative format also fails the bound check below.
    unsigned int const format = GetCurrentDateFormat();
    if (format < std::size(patterns))
        pattern = patterns[format];
}

} // namespace Lumadex
