#pragma once

#include "system/net/address.h"
#include "system/qorlib/software_id.h"
#include "web/skarn/skarn_base.h"

#include <QByteArray>
#include <QString>

// The web remote's engine "ZubRemote": it runs while this console's own node
// record has the remote switched on, listens on the LAN adapter's address at
// port 8999 and, while it runs, announces itself to the LAN every two seconds.
class skarn_Remote : public skarn_Base {
    Q_OBJECT

public:
    static constexpr unsigned short Port = 8999;
    static constexpr unsigned int AnnounceMs = 2000;
    // Where clients of the LAN listen for the announcements, in host order.
    static constexpr Net::HostIp AnnounceGroup = 0xEFFFFF01; // 239.255.255.1
    static constexpr Net::HostPort AnnouncePort = 45454;

    // Reads the show name and the listen address, and starts when configured to.
    skarn_Remote();

    // This console's own logical node is a console with the remote switched on.
    bool configuredToRun();
    Net::Address getListenAddress() override;
    // Restarts on the current adapter, when configured to run.
    void zubnetChanged() override;
    // Attaches the announcement timer to each new worker, which announces
    // as tickAvailability does.
    void recvNewWorker(QObject* worker) override;

    QString const& showName() const { return m_showName; }

    // { "show" : ..., "url" : "http://<address>/index.html", "version" : ... }
    static QByteArray Announcement(Net::Address const& listen, software_id const& version, QString const& show);
    // The file name of a show path: what follows its last "/".
    static QString ShowNameOf(QString const& showPath);

public slots:
    void nodeChanged() override;
    // Sends one announcement.
    void tickAvailability();

private:
    // Sends one announcement of the address and show.
    static void Announce(Net::Address const& listen, QString const& show);
    static Net::Address CurrentListenAddress();
    static QString ReadShowName();

    Net::Address m_listenAddress;
    QString m_showName;
};
