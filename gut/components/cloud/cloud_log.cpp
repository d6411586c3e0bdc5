/*
 * Supplies the log contexts of the cloud code as a tree with ZubCloud at its root. Each accessor
 * builds its context on the first call and returns the same object from then on, and a child gets
 * its parent by calling the parent's accessor.
 */
#include "cloud/cloud_log.h"

namespace cloud {

Os::Log::Context const& ZubCloudLogContext()
{
    // A local static is built once even when threads race for the first call, and it is ready for
    // code that logs during static initialization.
    static Os::Log::Context const context("ZubCloud", Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& ActivityLogContext()
{
    static Os::Log::Context const context("Activity", ZubCloudLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& MessageLogContext()
{
    // Asking for this context first builds ZubCloud, then Activity, then Message. Statics are
    // destroyed in reverse order, so a parent outlives its children.
    static Os::Log::Context const context("Message", ActivityLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& ObjectLogContext()
{
    static Os::Log::Context const context("Object", ZubCloudLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& NodeLogContext()
{
    static Os::Log::Context const context("Node", ZubCloudLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& GroupLogContext()
{
    static Os::Log::Context const context("Group", ZubCloudLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& SyncLogContext()
{
    static Os::Log::Context const context("Sync", ZubCloudLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& LockLogContext()
{
    static Os::Log::Context const context("Lock", ZubCloudLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& UnlockLogContext()
{
    static Os::Log::Context const context("Unlock", ZubCloudLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& ProtocolLogContext()
{
    static Os::Log::Context const context("Protocol", ZubCloudLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& PacketLogContext()
{
    static Os::Log::Context const context("Packet", ProtocolLogContext(), Os::Log::AllButDebug);
    return context;
}

} // namespace cloud
