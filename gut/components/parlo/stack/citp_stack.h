#pragma once

#include "parlo/stack/citp_incoming.h"
#include "system/os/oscriticalsection.h"
#include "system/os/osnetworkadaptermonitor.h"
#include "system/os/osqtthread.h"

#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <queue>
#include <vector>

class QTcpSocket;
class QThread;
class QTimer;
class QUdpSocket;

namespace CITP {

// The client side of CITP: finds the media servers on the fixture network by
// their peer locations, keeps one TCP connection with each, greets it, tells
// when its server information has come, paces the requests of the servers
// that need it and hands the replies on as signals. Every socket lives on
// the stack's own low-priority thread; callers send from any thread.
class citp_stack : public QObject, public Os::NetworkAdapterMonitor::Callback {
    Q_OBJECT

public:
    // "a.b.c.d:port": the server's address as its peer location came from,
    // and the listening port it gave.
    using SERV_ID = QString;

    static constexpr unsigned short Port = 4809;
    // More records than any rig holds: a flood of made-up peer locations
    // cannot open connections without end.
    static constexpr int MaxServers = 64;

    struct Timing {
        // The tick that applies switching and adapter changes.
        int tickMs = 2000;
        // A record without a connection after this long is closed.
        int connectTimeoutMs = 5000;
        // A connection without a valid SInf after this long is closed.
        int serverInfoTimeoutMs = 30000;
        // A paced request without its reply after this long lets the next go.
        int requestTimeoutMs = 5000;
    };

    // The record of one media server, guarded by the table lock.
    class ServerInfo {
    public:
        ServerInfo(Msg_PEER_PLOC const& ploc, QTcpSocket* socket);
        virtual ~ServerInfo();
        ServerInfo(ServerInfo const&) = delete;
        ServerInfo& operator=(ServerInfo const&) = delete;

        bool IsNoDelayEnabled() const { return m_noDelay; }
        bool IsRequestInProgress() const { return m_inProgress; }
        // Setting it starts the wait for the reply.
        void SetInProgress(bool inProgress);
        // On, it also switches the connection to low delay.
        void SetNoDelay(bool noDelay);
        std::queue<QByteArray>* GetMessageQueue() { return &m_queue; }

        QTcpSocket* m_socket;
        bool m_announced = false;
        Msg_MSEX_SINF m_sinf;
        Msg_PEER_PLOC m_ploc;
        bool m_connected = false;
        // When the connection was started, then when it opened.
        std::chrono::steady_clock::time_point m_since;
        std::chrono::steady_clock::time_point m_requestSince;

    private:
        bool m_noDelay = false;
        bool m_inProgress = false;
        std::queue<QByteArray> m_queue;
    };

    // The process's stack, built disabled on the first call. It ends with
    // the process's components (Os::AtProcessEnd): its thread stops and its
    // table empties, so every later request finds no server.
    static citp_stack& Get();

    // A stack of its own with the given periods; Get() builds the one with
    // the defaults.
    explicit citp_stack(Timing const& timing);
    ~citp_stack() override;
    citp_stack(citp_stack const&) = delete;
    citp_stack& operator=(citp_stack const&) = delete;

    // Takes effect at the next tick: all connections end, and discovery
    // opens again when switched on.
    void setEnabled(bool enabled);
    void Changed(Os::NetworkAdapter const& adapter, Os::NetworkAdapter::State const& state, int changes) override;

    // The announced servers only.
    std::vector<QString> getServers();
    bool getServerInfo(QString const& key, Msg_MSEX_SINF* sinf, Msg_PEER_PLOC* ploc);
    int getNumNotified();

    // True when the message was handed on for writing or queued behind the
    // request in progress.
    bool sendMsg(QString const& key, Msg_Header const& message);

    static QHostAddress getHostAddressFromSERV_ID(QString const& key);
    static QString buildServerKey(QString const& host, unsigned short port);
    static QString buildServerKey(QTcpSocket* socket);

signals:
    void libraryThumbnail(CITP::citp_stack::SERV_ID key, CITP::Msg_MSEX_ELTH const& message);
    void elementThumbnail(CITP::citp_stack::SERV_ID key, CITP::Msg_MSEX_ETHN const& message);
    void libraryInfo(CITP::citp_stack::SERV_ID key, CITP::Msg_MSEX_ELIN const& message);
    void mediaInfo(CITP::citp_stack::SERV_ID key, CITP::Msg_MSEX_MEIN const& message);
    void effectInfo(CITP::citp_stack::SERV_ID key, CITP::Msg_MSEX_EEIN const& message);
    void genericInfo(CITP::citp_stack::SERV_ID key, CITP::Msg_MSEX_GLEI const& message);
    void libraryUpdated(CITP::citp_stack::SERV_ID key, CITP::Msg_MSEX_ELUP const& message);
    void layerStatus(CITP::citp_stack::SERV_ID key, CITP::Msg_MSEX_LSTA const& message);
    void patchMessage(CITP::citp_stack::SERV_ID key, CITP::Msg_FPTC_PTCH const& message);
    void serverUp(CITP::citp_stack::SERV_ID const& key);
    void serverDown(CITP::citp_stack::SERV_ID const& key);
    // Carries encoded bytes for a server to the stack's thread.
    void __passDown(CITP::citp_stack::SERV_ID const& key, QByteArray const& bytes);

private slots:
    void process();
    void processPendingUDP();
    void timepop();
    void rxdisconnected();
    void rxerror();
    void rxreadyread();
    void rxconnected();
    void rxPassDown(CITP::citp_stack::SERV_ID const& key, QByteArray const& bytes);

private:
    using Table = QMap<QString, ServerInfo*>;

    void processMsgIn(QByteArray& bytes, QString const& peer, Origin origin);
    void handlePLOC(QString const& host, Msg_PEER_PLOC const& ploc);
    void handleSINF(QString const& key, Msg_MSEX_SINF const& sinf);
    // The record whose connection is that socket, if any.
    void removeTCP(QTcpSocket* socket);
    void remove(Table::iterator record) GUT_REQUIRES(m_lock);
    void release(QString const& key);
    void openDiscovery();
    void closeDiscovery();
    void sendLocation();
    // Closes records that time out and lets paced requests without a reply go.
    void watch();
    // Stops the stack's thread, once: a later call finds it stopped.
    void end();
    // On the stack's thread, its last work: closes everything and hands the
    // stack to `owner`.
    void stop(QThread* owner);

    QUdpSocket* m_udp = nullptr;
    // The table lock; recursive, as the table's own functions and the
    // receivers of serverUp and serverDown on the stack's thread take it again.
    Os::CriticalSection m_lock;
    Table m_table GUT_GUARDED_BY(m_lock);
    std::atomic<bool> m_enabled;
    std::atomic<bool> m_resetPending;
    Timing const m_timing;
    // The adapter discovery opened on.
    quint32 m_adapterAddress = 0;
    int m_adapterIndex = 0;
    bool m_tableFullLogged GUT_GUARDED_BY(m_lock) = false;
    QTimer* m_timer = nullptr;
    QTimer* m_watch = nullptr;
    Os::QtThread m_thread;
};

} // namespace CITP
