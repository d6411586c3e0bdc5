#pragma once

#include "gearbox/model/fixture.h"
#include "gearbox/protocol/citp_enumeration.h"
#include "gearbox/protocol/protocol_manager.h"
#include "gearbox/thumbnail/web_thumbnail_request.h"
#include "parlo/messages/citp_fptc.h"
#include "parlo/messages/citp_msex_lsta.h"
#include "parlo/stack/citp_stack.h"
#include "system/os/osqtthread.h"

#include "cloud/cloud_guid.h"
#include "cloud/cloud_handles.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <string>
#include <vector>

namespace GearBox {

// Brings the media servers that the CITP stack announces into the
// media-server model: a server that comes up gets its objects through the
// protocol manager and, when they are new, is asked for its root libraries;
// the listings, element lists, updates, patch and thumbnail hashes that
// follow become records for the manager. Runs on a thread of its own at the
// lowest priority, driven by queued signals only (refreshes too), so the
// server map and the enumerations need no lock.
class CitpProtocol : public QObject {
    Q_OBJECT

public:
    // Starts the adapter's thread, where process() runs first.
    explicit CitpProtocol(ProtocolManager& manager);
    ~CitpProtocol() override;

    // This node's address on the LAN, dotted.
    static std::string getHostIp();
    // Each text's Latin-1 bytes up to its first zero character.
    static std::vector<qor::string<char>> QstringVtoCstringV(std::vector<QString> const& texts);

signals:
    // Emitted by the owner, from a thread other than the adapter's: returns
    // once the work in hand has ended, the thread has stopped and the
    // adapter is deleted, so no record reaches the manager after it.
    void finished();

public slots:
    void processServerUp(CITP::citp_stack::SERV_ID const& key);
    void processServerDown(CITP::citp_stack::SERV_ID const& key);
    void processLibraryInfo(CITP::citp_stack::SERV_ID const& key, CITP::Msg_MSEX_ELIN const& elin);
    void processMediaInfo(CITP::citp_stack::SERV_ID const& key, CITP::Msg_MSEX_MEIN const& mein);
    void processEffectInfo(CITP::citp_stack::SERV_ID const& key, CITP::Msg_MSEX_EEIN const& eein);
    void processGenericInfo(CITP::citp_stack::SERV_ID const& key, CITP::Msg_MSEX_GLEI const& glei);
    void processLayerStatus(CITP::citp_stack::SERV_ID const& key, CITP::Msg_MSEX_LSTA const& lsta);
    void processPatchMessage(CITP::citp_stack::SERV_ID const& key, CITP::Msg_FPTC_PTCH const& ptch);
    void processLibraryUpdated(CITP::citp_stack::SERV_ID const& key, CITP::Msg_MSEX_ELUP const& elup);
    void processHash(ThumbnailService::WebThumbnailRequest::HASH_INFO const& info);
    void process();
    // A refresh of the path of the media-server object named by its id text:
    // its libraries are cleared and enumerated again.
    void refreshNode(QString const& path, QString const& objectId);
    void refreshNode(QStringList const& paths, QString const& objectId);

private:
    struct Server {
        cloud::Guid id;
        CitpEnumeration enumeration;
    };

    void Finish();
    // The server's record, or none when the key is not taken up.
    Server* Find(QString const& key);
    CitpServer Context(QString const& key, Server const& server) const;
    // Restarts the server's enumeration and asks for its root libraries.
    void Enumerate(QString const& key, Server& server, CITP::Msg_MSEX_SINF const& sinf);

    ProtocolManager& m_protocolManager;
    // Set by finished(): the work still queued then is dropped.
    std::atomic<bool> m_finishing{false};
    // Server key to its record, invalid ids too.
    QMap<QString, Server> m_servers;
    Os::QtThread m_thread;
};

// Sends the GELI requests for a server's root libraries; any thread.
void RequestRootLibraries(QString const& key, CITP::Msg_MSEX_SINF const& sinf);

// The CITP media-server object a media-server object names, or an empty
// handle.
cloud::HObject<Fixture> GetCitpFixtureFromFixture(Fixture& fixture);

} // namespace GearBox
