#pragma once

#include "system/os/osclock.h"
#include "system/os/oslogwriter.h"

namespace ZubNet {
class Framework;
}

namespace ZubLog {

// Copies every line the log manager passes on to the LAN as one datagram to
// the multicast base + 9. Each call builds its own stream and header and
// takes no lock, so threads that log at once never wait for each other here.
class Writer : public Os::Log::Writer {
public:
    // Lines are stamped with the time's stamps: the network time where the
    // process runs the network clock.
    Writer(qor::string<char> const& name, ZubNet::Framework const& framework,
           Os::MillisecondSource const& time = Os::WallClock());
    ~Writer() override;

    // False, with nothing sent, while the LAN framework is not running, and
    // when the datagram could not be built or sent.
    bool WriteLog(unsigned int sequence, Os::Log::Context const& context, Os::Log::Severity const& severity,
                  unsigned int processId, char const* processName, Os::ThreadId threadId, char const* threadName,
                  char const* file, char const* function, unsigned int line, char const* text,
                  unsigned int length) override;

private:
    ZubNet::Framework const& m_framework;
    Os::MillisecondSource const& m_time;
};

} // namespace ZubLog
