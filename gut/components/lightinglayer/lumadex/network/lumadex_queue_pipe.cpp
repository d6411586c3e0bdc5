/*
 * Counts refused messages and logs a running total; QueuePipe calls in with its lock held, which
 * guards the counters.
 */
#include "lightinglayer/lumadex/network/lumadex_queue_pipe.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "system/os/oslog.h"
#include "system/qorlib/text.h"

namespace Lumadex {

namespace {

Os::Log::Context const& QueuePipeLogContext()
{
    static Os::Log::Context const context("QueuePipe", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

} // namespace

void QueueRefusals::Count(Os::ClockMs now)
{
    ++m_count;
    // m_warned lets the first refusal through whatever the clock reads. Refusals at 5000, 5400 and
    // 6000 ms warn with 1, stay silent, then warn with 3.
    if (m_warned && now - m_lastWarning < WarningSpacing)
        return;
    m_warned = true;
    m_lastWarning = now;
    qor::text_base<char> text(95, 0);
    text << "Queue of message type 0x";
    text.add_hex(m_type, 4);
    text << " full: " << static_cast<unsigned long>(m_count) << " messages refused";
    OS_LOG_TEXT(QueuePipeLogContext(), Os::Log::Warning, text);
}

} // namespace Lumadex
