#include "lightinglayer/lumadex/programming/lumadex_cue_state_qt_recvr.h"

#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_body.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_state.h"
#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"
#include "system/comm/database/comm_array.h"
#include "system/qorlib/globals.h"

namespace Lumadex {

void CueStateQtRecvr::ConnectMe()
{
    DisconnectMe();
    auto const follow = [this](Comm::ArrayRef const& array, void (CueStateQtRecvr::*slot)(Comm::ObjectMap const&)) {
        if (!array)
            return;
        // Direct: the cache must drop a state before the change's thread
        // goes on, whichever thread that is.
        QMetaObject::Connection const connection =
            QObject::connect(array.get(), &Comm::Array::txObjectChange, this, slot, Qt::DirectConnection);
        Verify(connection);
        m_connections.push_back(connection);
    };
    follow(CueBody::parray, &CueStateQtRecvr::rxObjectChange);
    follow(Cue::parray, &CueStateQtRecvr::rxCueChange);
    follow(Cuelist::parray, &CueStateQtRecvr::rxCuelistChange);
}

void CueStateQtRecvr::DisconnectMe()
{
    // A connection whose array is gone disconnects nothing.
    for (QMetaObject::Connection const& connection : m_connections)
        QObject::disconnect(connection);
    m_connections.clear();
}

CueStateQtRecvr& CueStateQtRecvr::Get()
{
    // Never destroyed: a QObject destroyed at exit may outlive Qt's own
    // statics.
    static CueStateQtRecvr* const receiver = new CueStateQtRecvr;
    return *receiver;
}

void CueStateQtRecvr::rxObjectChange(Comm::ObjectMap const& objects)
{
    CueState::SetStateChanged(objects);
}

void CueStateQtRecvr::rxCueChange(Comm::ObjectMap const& objects)
{
    CueState::SetCuesChanged(objects);
}

void CueStateQtRecvr::rxCuelistChange(Comm::ObjectMap const& objects)
{
    CueState::SetCuelistsChanged(objects);
}

} // namespace Lumadex
