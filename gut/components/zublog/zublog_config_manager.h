#pragma once

#include "zublog/zublog_logstate.h"

#include "system/qorlib/string.h"
#include "system/qorlib/thread_safety.h"
#include "zubnet/server/zubnet_server.h"

#include <cstdint>

namespace ZubNet {
class Framework;
class TcpStream;
} // namespace ZubNet

namespace ZubLog {

// Remote log configuration over TCP (type 0x9802): reads and sets another
// node's log state and fetches the call stack it keeps for one of its lines,
// and answers the same requests from other nodes. Requests are heard only
// from a known node at the address it announced.
class ConfigManager : public ZubNet::Server::MessageHandler {
public:
    static constexpr std::uint16_t MessageType = 0x9802;
    enum Command : std::uint16_t {
        GetLogStateCommand = 1,
        SetLogStateCommand = 2,
        GetCallStackCommand = 3
    };

    explicit ConfigManager(ZubNet::Framework& framework);
    ConfigManager(ConfigManager const&) = delete;
    ConfigManager& operator=(ConfigManager const&) = delete;

    // Registers the type once: a start that retries after a refused writer
    // finds it registered already, which is no failure.
    bool Initialize();
    void Shutdown();

    // Each waits at most the stream's time-out for the answer; a failure is
    // logged and gives the default value, or the value as far as it came.
    LogState GetLogState(Gut::Guid const& node) const;
    // True once sent; the node answers nothing.
    bool SetLogState(Gut::Guid const& node, LogState const& state);
    // Empty when the node no longer remembers the line.
    qor::cstring GetCallStack(Gut::Guid const& node, unsigned int sequence) const;

    // The lines of the context may hold what must not leave the node: a
    // log state from another node sets its mask to no bit beyond the
    // ceiling, which the node's own configuration is not held to.
    static void LimitRemoteMask(qor::string<char> const& fullName, Os::Log::Severity ceiling);

    bool IsAuthNeeded() const override { return false; }
    bool IsAuthProvider() const override { return false; }
    bool HandleMessage(Net::Stream& stream, Gut::Guid const& sender) override;

    bool HandleGetLogState(Net::Stream& stream, Gut::Guid const& sender);
    bool HandleSetLogState(Net::Stream& stream, Gut::Guid const& sender);
    bool HandleGetCallStack(Net::Stream& stream, Gut::Guid const& sender);

private:
    // Sends the command with what `argument` writes after it.
    template <class Argument>
    bool Send(ZubNet::TcpStream& stream, Gut::Guid const& node, Command command, Argument const& argument) const;
    // The answer into the stream's input.
    bool Fetch(ZubNet::TcpStream& stream, Gut::Guid const& node) const;

    ZubNet::Framework& m_framework;
    // Taken before the LAN server's handler lock; the ceilings' lock is a
    // leaf, never held with it.
    qor::checked_mutex m_lock;
    bool m_registered GUT_GUARDED_BY(m_lock) = false;
};

} // namespace ZubLog
