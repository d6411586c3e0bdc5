#include "zublog/zublog_writer.h"

#include "zublog/zublog_signal.h"

#include "zubnet/framework/zubnet.h"
#include "zubnet/server/zubnet_message.h"
#include "zubnet/udpstream/zubnet_udpstream.h"

#include <string_view>

namespace ZubLog {

namespace {

std::string_view View(char const* text)
{
    return text ? std::string_view(text) : std::string_view();
}

} // namespace

Writer::Writer(qor::string<char> const& name, ZubNet::Framework const& framework, Os::MillisecondSource const& time)
    : Os::Log::Writer(name), m_framework(framework), m_time(time)
{}

Writer::~Writer() = default;

bool Writer::WriteLog(unsigned int sequence, Os::Log::Context const& context, Os::Log::Severity const& severity,
                      unsigned int, char const* processName, Os::ThreadId, char const* threadName, char const* file,
                      char const* function, unsigned int line, char const* text, unsigned int length)
{
    if (!m_framework.IsInitialized())
        return false;
    Os::TimeMs const time = m_time.Stamp();
    ZubNet::UdpStream stream(m_framework);
    stream.SetAddress(Net::Address(m_framework.GetMulticastBase() + LogLineGroupOffset, m_framework.GetPort()));
    qor::string<char> const contextName = context.GetFullName();
    ZubNet::Message::Header const header(LogLineType);

    Line const fields{sequence,
                      time,
                      std::string_view(contextName.data(), contextName.size()),
                      severity,
                      View(processName),
                      View(threadName),
                      View(function),
                      View(file),
                      line,
                      text ? std::string_view(text, length) : std::string_view()};
    stream.BeginMessage();
    if (!WriteLine(stream, header, fields))
        return false;
    stream.EndMessage();
    return stream.ocommit();
}

} // namespace ZubLog
