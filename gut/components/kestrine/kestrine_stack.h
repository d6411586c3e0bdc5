#pragma once

#include "kestrine/kestrine_messages.h"
#include "system/os/oscriticalsection.h"
#include "system/os/osqtthread.h"

#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QNetworkReply>
#include <QObject>
#include <QString>

#include <atomic>

class QNetworkAccessManager;
class QThread;
class QTimer;

namespace KESTRINE {

// The client of the media servers, which speak plain HTTP. It keeps a table
// of servers, checks each one's "/checkAlive" every 30 s and tells when one
// goes up or down, and fetches listings and thumbnails on request. Every
// request and reply runs on the client's own low-priority thread; callers
// hand requests over from any thread and get the results as signals emitted
// on that thread.
class kestrine_stack : public QObject {
    Q_OBJECT

public:
    // "a.b.c.d:port", IPv4 only: also the authority of every URL sent.
    using SERV_ID = QString;

    enum SERV_STATUS {
        SERV_UP_CHECKING = 0,   // up, an alive check outstanding
        SERV_DOWN_CHECKING = 1, // down or new, an alive check outstanding
        SERV_UP = 2,
        SERV_DOWN = 3,
    };

    struct Timing {
        // The period of the alive checks.
        int pollMs = 30000;
        // A request that transfers nothing for this long fails.
        int transferTimeoutMs = 10000;
        // How long a request waits for the client's thread to start: the
        // thumbnail service asks from its own service thread, which must not
        // stall for longer.
        int readyWaitMs = 2000;
    };

    // Bodies are dropped as failed once they pass these sizes, so a server
    // that never stops sending cannot fill the memory. An alive check's
    // answer is held to the listing's bound.
    static constexpr qint64 ListingCap = qint64(1) << 20;
    static constexpr qint64 ImageCap = qint64(8) << 20;

    // The process's client, built disabled on the first call, which returns
    // once its thread runs. It ends with the process's components
    // (Os::AtProcessEnd): its thread stops, the requests out are dropped,
    // and every later request is refused.
    static kestrine_stack* Get();

    // A client of its own with the given periods; Get() builds the one with
    // the defaults.
    explicit kestrine_stack(Timing const& timing);
    ~kestrine_stack() override;
    kestrine_stack(kestrine_stack const&) = delete;
    kestrine_stack& operator=(kestrine_stack const&) = delete;

    // Switches the polling; disabling empties the table.
    void setEnabled(bool enabled);
    // Makes the table equal to the list.
    void controlServers(Msg_ServerList const& list);
    // True when the request went to the client's thread. A listing or
    // thumbnail request goes to the key given, which must be a server key.
    bool sendMsg(QString const& key, Msg_Base const& request);
    // The servers that are up, in key order.
    QList<SERV_ID> getServers();
    // Stops the client's thread, once: a later call finds it stopped; later
    // requests are refused. Not from the client's own thread.
    void end();

    // The key of an address and port; a v4-mapped address gives its IPv4
    // form. Any other IPv6 address gives a key that the client refuses.
    static SERV_ID makeServer(QHostAddress const& address, unsigned short port);
    static QHostAddress getHostAddressFromSERV_ID(QString const& key);
    // The error's name for the log.
    static QString translateError(QNetworkReply::NetworkError error);

    // Read by callers after setEnabled, to learn whether to send a list.
    std::atomic<bool> m_enabled;

signals:
    void thumbnailReceived(KESTRINE::kestrine_stack::SERV_ID key, KESTRINE::Msg_Thumbnail_Response response);
    void enumerationReceived(KESTRINE::kestrine_stack::SERV_ID key, KESTRINE::Msg_Enumeration_Response response);
    void serverUp(KESTRINE::kestrine_stack::SERV_ID key);
    void serverDown(KESTRINE::kestrine_stack::SERV_ID key);
    // Carry the requests to the client's thread.
    void __SendServerList(KESTRINE::Msg_ServerList list);
    void __EnumRequest(KESTRINE::kestrine_stack::SERV_ID key);
    void __ThumbRequest(KESTRINE::kestrine_stack::SERV_ID key, KESTRINE::Msg_Thumbnail_Request request);

private slots:
    void process();
    void handleServerList(KESTRINE::Msg_ServerList list);
    void handleEnumRequest(KESTRINE::kestrine_stack::SERV_ID key);
    void handleThumbRequest(KESTRINE::kestrine_stack::SERV_ID key, KESTRINE::Msg_Thumbnail_Request request);
    void processPingFinished();
    void processThumbFinished();
    void processEnumFinished();
    void timepop();

private:
    // Sends one GET and connects its end to the slot.
    void makeRequest(SERV_ID const& key, QString const& path, void (kestrine_stack::*finished)(), qint64 cap);
    // The finished reply that called the slot, its result logged at Debug,
    // or at `failure` when it failed; deleted once the slot has run.
    QNetworkReply* finishedReply(unsigned short failure);
    // On the client's thread, its last work: releases what lives there and
    // hands the client to `owner`.
    void stop(QThread* owner);

    QString const m_imagesPath;
    // Recursive: a receiver of serverUp or serverDown on the client's thread
    // may change the table while it is held.
    Os::CriticalSection m_lock;
    QMap<SERV_ID, SERV_STATUS> m_status GUT_GUARDED_BY(m_lock);
    std::atomic<bool> m_ready;
    std::atomic<bool> m_ended{false};
    QNetworkAccessManager* m_network = nullptr;
    Timing const m_timing;
    QTimer* m_timer = nullptr;
    Os::QtThread m_thread;
};

} // namespace KESTRINE
