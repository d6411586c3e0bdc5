/*
 * Provides the single root log context, created on first use.
 */
#include "system/net/netlog.h"

Os::Log::Context const& Net::NetLogContext()
{
    static Os::Log::Context context("Net", Os::Log::All);
    return context;
}
