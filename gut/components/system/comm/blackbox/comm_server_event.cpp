/*
 * Logs a maintenance step as a single data byte and reports it as a fixed line of text. The
 * constructor takes any step; Report refuses those beyond the table.
 */
#include "system/comm/blackbox/comm_server_event.h"

#include <QTextStream>

namespace Comm {

namespace {

// Indexed by the byte stored in the log, so a reordering would change what records already written
// report. Even steps start a task and the next odd one finishes it: 4 and 5 are garbage
// collection.
char const* const StepTexts[ServerEvent::LastStep + 1] = {
    "Show database startup started\n",
    "Show database startup finished\n",
    "Show database shutdown started\n",
    "Show database shutdown finished\n",
    "Show database garbage collect started\n",
    "Show database garbage collect finished\n",
    "Show database unused type removal started\n",
    "Show database unused type removal finished\n",
    "Show database directory linkage check started\n",
    "Show database directory linkage check finished\n",
    "Show database integrity check started\n",
    "Show database integrity check finished\n",
    "Show database directory integrity check started\n",
    "Show database directory integrity check finished\n",
    "Show database head/body integrity check started\n",
    "Show database head/body integrity check finished\n",
    "Show database look integrity check started\n",
    "Show database look integrity check finished\n",
};

} // namespace

ServerEvent::ServerEvent(unsigned char step)
    : BlackBox::Event(Code, 1, QDateTime(), QByteArray(1, static_cast<char>(step)))
{}

bool ServerEvent::Report(QTextStream& stream, BlackBox::Event const& event)
{
    // Only a damaged file holds a server event without its step.
    if (event.data.isEmpty())
        return false;
    // Unsigned, since a plain char may be signed: 0xFF must read as 255 and be refused, not as -1
    // and pass the test.
    unsigned char const step = static_cast<unsigned char>(event.data.at(0));
    if (step > LastStep)
        return false;
    stream << StepTexts[step];
    return true;
}

} // namespace Comm
