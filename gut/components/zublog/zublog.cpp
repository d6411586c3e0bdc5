#include "zublog/zublog.h"

#include "zublog/zublog_writer.h"

#include "system/os/oslogmanager.h"
#include "zubclock/zubclock_clock.h"
#include "zubnet/framework/zubnet.h"

#include <QMetaMethod>

namespace ZubLog {

Framework::Framework(ZubNet::Framework& lan, QObject* parent, Os::MillisecondSource const& time)
    : QObject(parent), m_lan(lan), m_configManager(lan), m_listener(*this), m_time(time)
{
    qRegisterMetaType<ZubLog::Signal>();
}

Framework::~Framework()
{
    Shutdown();
}

bool Framework::Initialize()
{
    {
        qor::checked_lock const hold(m_lock);
        if (m_writer)
            return true;
        qor::counted_ref<Os::Log::Writer> writer(new Writer(WriterName, m_lan, m_time));
        if (Os::Log::Manager::Get()->RegisterWriter(writer))
            m_writer = writer;
        // Receivers that stayed connected across a shutdown hear the LAN again.
        if (m_receivers > 0)
            m_listener.Start();
    }
    return m_configManager.Initialize();
}

void Framework::Shutdown()
{
    m_configManager.Shutdown();
    {
        qor::checked_lock const hold(m_lock);
        m_listener.Stop();
    }
    qor::counted_ref<Os::Log::Writer> dropped;
    {
        qor::checked_lock const hold(m_lock);
        if (!m_writer)
            return;
        // Only our own writer goes: another may hold the name after a refusal.
        if (Os::Log::Manager::Is() && Os::Log::Manager::Get()->GetWriter(WriterName).get() == m_writer.get())
            Os::Log::Manager::Get()->UnregisterWriter(WriterName);
        dropped = std::move(m_writer);
    }
}

void Framework::emitLog(Signal const& line)
{
    // A disconnection that removed several receivers at once was counted as
    // one: the next line finds the last one gone and stops the listener.
    if (isSignalConnected(LogSignal())) {
        emit logReceived(line);
        return;
    }
    // A shutdown may hold the lock while it waits for this very call to end;
    // it stops the listener itself then.
    if (!m_lock.try_lock())
        return;
    Recount();
    m_lock.unlock();
}

int Framework::GetReceiverCount() const
{
    qor::checked_lock const hold(m_lock);
    return m_receivers;
}

// Each connection is one call. Qt may hold its own lock here (a receiver's
// destructor does), so the counts change without asking Qt.
void Framework::connectNotify(QMetaMethod const& signal)
{
    if (signal != LogSignal())
        return;
    qor::checked_lock const hold(m_lock);
    if (m_receivers++ == 0)
        m_listener.Start();
}

void Framework::disconnectNotify(QMetaMethod const& signal)
{
    qor::checked_lock const hold(m_lock);
    if (signal == LogSignal()) {
        if (m_receivers > 0 && --m_receivers == 0)
            m_listener.Stop();
    } else if (!signal.isValid()) {
        // Everything disconnected at once: only a call of the sender's own
        // names no signal, and Qt holds no lock then.
        Recount();
    }
}

QMetaMethod const& Framework::LogSignal()
{
    static QMetaMethod const signal = QMetaMethod::fromSignal(&Framework::logReceived);
    return signal;
}

void Framework::Recount()
{
    int const before = m_receivers;
    m_receivers = receivers(SIGNAL(logReceived(ZubLog::Signal)));
    if (before == 0 && m_receivers > 0)
        m_listener.Start();
    else if (before > 0 && m_receivers == 0)
        m_listener.Stop();
}

Framework* Get()
{
    // The clock is made first, so that it outlives the service whose lines
    // it stamps.
    static Framework service(*ZubNet::Get(), nullptr, ZubClock::Get());
    return &service;
}

} // namespace ZubLog
