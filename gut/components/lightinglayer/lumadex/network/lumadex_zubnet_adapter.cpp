/*
 * Picks the network adapter for ZubNet and keeps giving the same one once a named adapter has been
 * found.
 */
#include "lightinglayer/lumadex/network/lumadex_zubnet_adapter.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "system/os/osplatform.h"

namespace Lumadex {

namespace {

Os::Log::Context const& ZubNetAdapterLogContext()
{
    // Built on the first call, so the parent context is asked for only when a line is logged, not
    // during static initialisation.
    static Os::Log::Context const context("ZubNet", *LumadexLogContext(), Os::Log::All);
    return context;
}

} // namespace

Os::NetworkAdapter GetZubNetAdapter()
{
    // Read and written by the start-up stages on the main thread only.
    static Os::NetworkAdapter chosen;
    if (!chosen.GetName().empty())
        return chosen;
    // An empty list leaves chosen without a name, so the next call asks the platform again.
    // Otherwise the first adapter listed wins.
    Os::NetworkAdapterList const adapters = Os::Platform().GetAdapterList(Os::Platform::ZubNetProtocol);
    if (adapters.empty()) {
        OS_LOG(ZubNetAdapterLogContext(), Os::Log::Debug, "No valid adapter for ZubNet found");
        return chosen;
    }
    chosen = adapters.front();
    OS_LOG(ZubNetAdapterLogContext(), Os::Log::Debug, "Using adapter " << chosen.GetName().c_str() << " for ZubNet");
    return chosen;
}

} // namespace Lumadex
