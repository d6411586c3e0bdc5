#pragma once

#include "system/os/oslog.h"

namespace webZub {

// Children of the web engine's context, each made on first use.
// "ZubRemote": the engine's starts, stops and announcements.
Os::Log::Context const& RemoteLogContext();
// "Keys": the keys pressed.
Os::Log::Context const& KeysLogContext();
// "Encoder" and "Fader": the wheels turned and the faders read and moved.
Os::Log::Context const& EncoderLogContext();
Os::Log::Context const& FaderLogContext();
// "CueListDataSet" and "WebSocketFader": the web sockets of the two services.
Os::Log::Context const& CueListDataSetLogContext();
Os::Log::Context const& WebSocketFaderLogContext();
// "PIN": the PIN checks, which never log a PIN.
Os::Log::Context const& PinLogContext();
// "WildCard": the files served.
Os::Log::Context const& WildCardLogContext();

} // namespace webZub
