/*
 * Registers the service "cld" with the remote's engine; a new connection only writes a log entry,
 * at Error level.
 */
#include "web/webZub/sockets/websocket_cuelistdataset.h"

#include "web/webZub/access/remote_access.h"
#include "web/webZub/access/webzub_log.h"

namespace {

WebSocket_Registration<webSocket_CueListDataSet> const cueListDataSetRegistration("cld", webZub::EngineName);

} // namespace

void webSocket_CueListDataSet::connected()
{
    OS_LOG(webZub::CueListDataSetLogContext(), Os::Log::Error, "connected");
}
