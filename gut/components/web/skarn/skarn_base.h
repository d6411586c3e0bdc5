#pragma once

#include "system/net/address.h"
#include "system/os/osqtthread.h"
#include "web/skarn/websettings.h"
#include "zubnet/zubnet_adapter.h"

#include <QObject>

#include <memory>
#include <string>

class QEvent;
class QThread;

// A named web engine. Each start makes a service on a thread of its own,
// which listens on the engine's address and dispatches every request of the
// engine's handlers there; a stop ends the service and its thread.
class skarn_Base : public QObject, protected ZubNet::Adapter::EventHandler {
    Q_OBJECT

public:
    // The event posted to the engine for a change of the LAN adapter.
    static constexpr int AdapterChangedEvent = 1000;
    // How long a restart waits for the stopped service to go.
    static constexpr unsigned long StopWaitMs = 2000;

    explicit skarn_Base(char const* name);
    // Stops and waits for the service to go.
    ~skarn_Base() override;

    virtual Net::Address getListenAddress() = 0;
    // A change of the LAN adapter, on the engine's own thread.
    virtual void zubnetChanged();
    // Each new service before it moves to its thread; children made here move with it.
    virtual void recvNewWorker(QObject* worker);

    // Starts a service; a running engine is stopped first, and its old
    // service is given up to StopWaitMs to go before the new one listens.
    void startIt();
    void stopIt();
    bool isRunning() const { return m_running; }
    std::string const& name() const { return m_name; }

    // For the services started after the call.
    void setSettings(webSettings const& settings) { m_settings = settings; }
    webSettings const& settings() const { return m_settings; }

    // Posts the adapter-change event to the engine.
    void HandleEvent(Os::NetworkAdapter const& adapter) override;

public slots:
    virtual void nodeChanged();

signals:
    void stopTheEngine();

protected:
    void customEvent(QEvent* event) override;

    // Waits for the service that stopIt ended, or lets it go after a while.
    void AwaitOldService();

    bool m_running = false;
    std::string const m_name;

private:
    webSettings m_settings;
    // The thread of the last service started; the engine owns it.
    std::unique_ptr<Os::QtThread> m_thread;
};
