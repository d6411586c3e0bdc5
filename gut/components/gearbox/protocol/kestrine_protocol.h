#pragma once

#include "gearbox/protocol/protocol_manager.h"
#include "kestrine/kestrine_messages.h"
#include "kestrine/kestrine_stack.h"
#include "system/os/oslog.h"
#include "system/os/osqtthread.h"

#include "cloud/cloud_guid.h"

#include <QMap>
#include <QObject>
#include <QString>

#include <atomic>

namespace GearBox {

// Brings the Kestrine media servers that the HTTP client polls into the
// media-server model: a server that comes up gets its objects through the
// protocol manager and is asked for its listing, which becomes library and
// element records; thumbnail hashes and refresh requests follow. Runs on a
// low-priority thread of its own, driven by queued signals only, so the
// server map needs no lock.
class KestrineProtocol : public QObject {
    Q_OBJECT

public:
    // Starts the adapter's thread, where process() runs first.
    explicit KestrineProtocol(ProtocolManager& manager);
    ~KestrineProtocol() override;

signals:
    // Emitted by the owner, from a thread other than the adapter's: returns
    // once the work in hand has ended, the thread has stopped and the
    // adapter is deleted, so no record reaches the manager after it.
    void finished();

public slots:
    void process();
    void processServerUp(KESTRINE::kestrine_stack::SERV_ID const& key);
    void processServerDn(KESTRINE::kestrine_stack::SERV_ID const& key);
    void enumerationReceived(KESTRINE::kestrine_stack::SERV_ID const& key,
                             KESTRINE::Msg_Enumeration_Response const& listing);
    void processThumbResponse(KESTRINE::kestrine_stack::SERV_ID const& key,
                              KESTRINE::Msg_Thumbnail_Response const& reply);
    // A refresh of the path of the media-server object named by its id text.
    void refreshNode(QString const& path, QString const& objectId);

private:
    void Finish();

    ProtocolManager& m_protocolManager;
    // Set by finished(): the work still queued then is dropped.
    std::atomic<bool> m_finishing{false};
    // Server key to the id of its protocol-specific object, invalid ones too.
    QMap<QString, cloud::Guid> m_servers;
    Os::QtThread m_thread;
};

// "KESTRINE.Protocol", all but Debug.
Os::Log::Context const& KestrineProtocolLogContext();

} // namespace GearBox
