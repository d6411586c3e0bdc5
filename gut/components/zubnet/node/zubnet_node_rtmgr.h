#pragma once

#include "system/ids/gutdeviceid.h"
#include "system/os/osdiagnostics.h"
#include "system/os/osdiagnosticselement.h"
#include "system/os/oslog.h"
#include "zubnet/server/zubnet_server.h"

#include <atomic>
#include <cstdint>

namespace Net {
class Stream;
}

namespace ZubNet {

class Framework;
class TcpStream;

namespace Node {

// "ZubNet.Node.Runtime".
Os::Log::Context const& RuntimeLogContext();

// A node's diagnostics: each provider's values under its "!" path.
using Diagnostics = Os::Diagnostics::Tree;

inline constexpr std::uint16_t RuntimeMessageType = 0x9503;

// Remote reset and diagnostics: asks another node, by its guid, to reset
// itself or to report its diagnostics, and serves those commands for this
// node. A reset is not carried out here: it is posted to the program itself,
// whose message loop decides what it means.
//
// Commands are taken only over TCP, from a node that validated its software
// version and that is known, by its last announcement, at the address the
// connection comes from, so that no other host can reset a node in a known
// node's name.
class RuntimeManager : private Server::MessageHandler {
public:
    // The command byte after the message header.
    enum Command : std::uint8_t {
        DiagnosticsRequest = 0,
        DiagnosticsReset = 1,
        SoftReset = 2,
        HardReset = 3
    };

    explicit RuntimeManager(Framework& framework);
    virtual ~RuntimeManager();
    RuntimeManager(RuntimeManager const&) = delete;
    RuntimeManager& operator=(RuntimeManager const&) = delete;

    // Serves the runtime message type: false when another handler has it.
    bool Initialize();
    void Shutdown();

    // True when the command was sent; none has an answer.
    bool HardResetNode(Gut::Guid const& guid) const;
    bool SoftResetNode(Gut::Guid const& guid) const;
    bool ResetDiagnostics(Gut::Guid const& guid) const;
    // The node's tree; empty when the request or the answer failed, what
    // was read of a malformed answer.
    Diagnostics GetDiagnostics(Gut::Guid const& guid) const;

    // Serves one command; the server has read the header.
    bool HandleMessage(Net::Stream& stream, Gut::Guid const& sender) override;
    // This process's diagnostics as the answer on the stream the request came in on.
    bool SendDiagnostics(Net::Stream& stream, Gut::Guid const& requester) const;

private:
    bool IsAuthNeeded() const override { return true; }
    bool IsAuthProvider() const override { return false; }
    // Frames the command on the stream and sends it to the node; false,
    // with the failure's line, when it did not go out.
    bool SendCommand(TcpStream& stream, Gut::Guid const& guid, Command command, char const* failure) const;

    Framework& m_framework;
    std::atomic<bool> m_registered{false};
};

} // namespace Node
} // namespace ZubNet
