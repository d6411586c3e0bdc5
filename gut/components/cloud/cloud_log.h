#pragma once

#include "system/os/oslog.h"

namespace cloud {

// "ZubCloud" and its children, each with the default mask.
Os::Log::Context const& ZubCloudLogContext();
Os::Log::Context const& ActivityLogContext();
// "ZubCloud.Activity.Message".
Os::Log::Context const& MessageLogContext();
Os::Log::Context const& ObjectLogContext();
Os::Log::Context const& NodeLogContext();
Os::Log::Context const& GroupLogContext();
Os::Log::Context const& SyncLogContext();
Os::Log::Context const& LockLogContext();
Os::Log::Context const& UnlockLogContext();
Os::Log::Context const& ProtocolLogContext();
// "ZubCloud.Protocol.Packet".
Os::Log::Context const& PacketLogContext();

} // namespace cloud
