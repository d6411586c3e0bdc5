#pragma once

// Header-only: include from tests that link libcomm.

#include "system/comm/service/comm_service.h"
#include "system/net/stream.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace testsupport {

// A service that a test places in a database's tree (as service 20, beside
// the state manager and the array manager): command 5 answers code 0 with its arguments
// back, command 6 fails with its own code 3, and command 8 answers 0 to the
// servers of the database's instance only.
class CommandService : public Comm::Service {
public:
    static constexpr std::uint32_t Id = 20;
    enum : unsigned short {
        Echo = 5,
        Fail = 6,
        ServersOnly = 8
    };
    static constexpr unsigned short FailCode = 3;

    // A least transaction time-out other than the default, for tests of time-outs.
    explicit CommandService(std::uint32_t timeout = DefaultTimeout)
        : Service(Id, L"Commands", nullptr), m_echo(this, &CommandService::DoEcho),
          m_fail(this, &CommandService::DoFail), m_serversOnly(this, &CommandService::DoServersOnly)
    {
        SetTimeout(timeout);
        RegisterCommand(Echo, m_echo);
        RegisterCommand(Fail, m_fail);
        RegisterCommand(ServersOnly, m_serversOnly, Access::InstanceServer);
    }

    bool Initialize(Task::Progress&) override { return true; }
    bool Finalize(Task::Progress&) override { return true; }

private:
    bool DoEcho(Net::Stream& stream, Gut::Guid const&)
    {
        std::vector<std::uint8_t> rest(static_cast<std::size_t>(std::max(0, stream.isize())));
        if (!rest.empty())
            stream.read(rest.data(), static_cast<unsigned int>(rest.size()));
        stream.BeginMessage();
        stream << std::uint16_t(Success);
        if (!rest.empty())
            stream.write(rest.data(), static_cast<unsigned int>(rest.size()));
        stream.EndMessage();
        return stream.ocommit();
    }
    bool DoFail(Net::Stream& stream, Gut::Guid const&) { return Reply(stream, FailCode); }
    bool DoServersOnly(Net::Stream& stream, Gut::Guid const&) { return Reply(stream, Success); }

    CommandFunctor<CommandService> m_echo;
    CommandFunctor<CommandService> m_fail;
    CommandFunctor<CommandService> m_serversOnly;
};

} // namespace testsupport
