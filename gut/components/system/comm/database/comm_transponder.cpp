/*
 * Links one sender's change signal to this object's slot and remembers the sender, so that the
 * link can be undone or moved to another.
 */
#include "system/comm/database/comm_transponder.h"

#include "system/qorlib/globals.h"

namespace Comm {

TransponderObjectChange_Base::TransponderObjectChange_Base(QObject* sender)
{
    if (sender)
        ConnectMe(*sender);
}

TransponderObjectChange_Base::~TransponderObjectChange_Base() = default;

void TransponderObjectChange_Base::ConnectMe(QObject& sender)
{
    // Without this, connecting the same sender twice would run the slot twice for each signal.
    DisconnectMe();
    // By name: the sender is any object with the change signal.
    Verify(connect(&sender, SIGNAL(txObjectChange(const Comm::ObjectMap&)), this,
                   SLOT(_processChanges(const Comm::ObjectMap&)), Qt::DirectConnection));
    m_sender = &sender;
}

void TransponderObjectChange_Base::DisconnectMe()
{
    if (!m_sender)
        return;
    disconnect(m_sender, nullptr, this, nullptr);
    m_sender = nullptr;
}

} // namespace Comm
