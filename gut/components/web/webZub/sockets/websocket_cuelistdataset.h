#pragma once

#include "web/skarn/websocket_base.h"

// The web socket "cld" (cuelist data set): a connection is logged and
// served nothing; it goes with its connection, as every service does.
class webSocket_CueListDataSet : public webSocket_Base {
public:
    using webSocket_Base::webSocket_Base;
    void connected() override;
};
