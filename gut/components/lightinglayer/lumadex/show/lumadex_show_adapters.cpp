/*
 * Chooses, remembers and stores the network adapter for each of two networks, ZubNet and Rigwire.
 * The public getters and setters hand one of two constant Network records to the shared Read and
 * Set, which reach the differing parts through its pointers. Read answers from a per-network
 * cache, else from the desk settings checked against the platform's adapter list. Set writes the
 * name to the desk settings first, then replaces the cache and applies the adapter to the running
 * network.
 */
#include "lightinglayer/lumadex/show/lumadex_show_adapters.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/show/lumadex_desk_settings.h"
#include "system/net/artnet/artnet_adapter.h"
#include "system/os/oslock.h"
#include "system/os/osplatform.h"
#include "zubnet/framework/zubnet.h"

namespace Lumadex {

namespace {

// What tells the two networks apart; the procedures are one.
struct Network {
    char const* word;
    // A function and not a reference, so the context is made at first use, whatever the order of
    // static initialization.
    Os::Log::Context const& (*logContext)();
    // Selects which name in DeskSettings belongs to this network; Read and Set both go through it.
    qor::gstring DeskSettings::*member;
    bool (Os::Platform::*supported)() const;
    Os::Platform::Protocol protocol;
    bool (*apply)(Os::NetworkAdapter const& adapter);
    Os::NetworkAdapter& (*cache)();
};

Os::Log::Context const& ZubNetLogContext()
{
    static Os::Log::Context const context("ZubNet", *LumadexLogContext(), Os::Log::All);
    return context;
}

Os::Log::Context const& RigwireLogContext()
{
    static Os::Log::Context const context("Rigwire", *LumadexLogContext(), Os::Log::All);
    return context;
}

// Each network has its own static adapter; an empty name in it means that nothing is cached.
Os::NetworkAdapter& ZubNetCache()
{
    static Os::NetworkAdapter adapter;
    return adapter;
}

Os::NetworkAdapter& RigwireCache()
{
    static Os::NetworkAdapter adapter;
    return adapter;
}

bool ApplyZubNet(Os::NetworkAdapter const& adapter)
{
    return ZubNet::Get()->GetAdapter().SetPreferredAdapter(adapter);
}

bool ApplyRigwire(Os::NetworkAdapter const& adapter)
{
    // Only the name is passed on, so the true says nothing about what Art-Net made of it.
    ArtNet::Adapter::Set(adapter.GetName());
    return true;
}

Network const zubnet{"ZubNet",
                     &ZubNetLogContext,
                     &DeskSettings::m_zubNetAdapterName,
                     &Os::Platform::IsZubNetSupported,
                     Os::Platform::ZubNetProtocol,
                     &ApplyZubNet,
                     &ZubNetCache};
Network const rigwire{"Rigwire",
                      &RigwireLogContext,
                      &DeskSettings::m_rigwireAdapterName,
                      &Os::Platform::IsRigwireSupported,
                      Os::Platform::RigwireProtocol,
                      &ApplyRigwire,
                      &RigwireCache};

// A name that reaches an interface, a configuration line or Art-Net's choice
// whole: what the kernel takes, and no ":", which would name an alias.
bool IsUsableName(qor::gstring const& name)
{
    return Os::NetworkAdapter::IsValidName(name) && name.find(L':') == qor::gstring::npos;
}

// Gives the cached adapter, else the stored one if the platform still lists it, else the first
// listed, else an empty one. With eth0 and eth1 listed and eth1 stored, eth1 stays if its
// configuration equals the listed one; otherwise eth0 is taken.
Os::NetworkAdapter Read(Network const& network)
{
    Os::NetworkAdapter& cached = network.cache();
    // An empty result is never a hit, so while no adapter is found each call searches again.
    if (!cached.GetName().empty())
        return cached;
    Os::Log::Context const& log = network.logContext();
    OS_LOG(log, Os::Log::Debug, "Retrieving " << network.word << " adapter from desk settings");
    Os::NetworkAdapter adapter;
    Os::Platform const platform;
    if (platform.IsVisual() && (platform.*network.supported)()) {
        if (Comm::ObjectRef<DeskSettings> const settings = DeskSettings::Get()) {
            qor::gstring const& name = settings.get()->*network.member;
            // Only a non-empty name can be refused here; an empty one goes on to ReadSettings.
            // After a refusal the adapter stays empty and the list decides.
            if (!name.empty() && !IsUsableName(name)) {
                OS_LOG(log, Os::Log::Error, "Stored " << network.word << " adapter name refused");
            } else if (!adapter.ReadSettings(name)) {
                OS_LOG(log, Os::Log::Error, network.word << " adapter cannot be read from desk settings");
            }
        } else {
            OS_LOG(log, Os::Log::Information, "Desk settings not available");
        }
    }
    Os::NetworkAdapterList const list = platform.GetAdapterList(network.protocol);
    bool listed = false;
    // The whole configuration is compared, not just the name, so a stored adapter whose
    // configuration differs from the listed one gives way to the first entry.
    if (!adapter.GetName().empty())
        for (Os::NetworkAdapter const& entry : list)
            listed = listed || entry.GetConfig() == adapter.GetConfig();
    if (!listed) {
        if (!list.empty()) {
            adapter = list.front();
        } else {
            OS_LOG(log, Os::Log::Debug, "No valid adapter for " << network.word << " found");
            adapter = Os::NetworkAdapter();
        }
    }
    OS_LOG(log, Os::Log::Debug, "Using adapter " << adapter.GetDescription().c_str() << " for " << network.word);
    cached = adapter;
    return adapter;
}

// Outside a visual platform this returns true with nothing stored, cached or applied. An adapter
// with an empty name is accepted: it clears the stored name and empties the cache, so the next
// Read chooses afresh.
bool Set(Network const& network, Os::NetworkAdapter const& adapter)
{
    if (!Os::Platform().IsVisual())
        return true;
    Os::Log::Context const& log = network.logContext();
    if (!adapter.GetName().empty() && !IsUsableName(adapter.GetName())) {
        OS_LOG(log, Os::Log::Error, network.word << " adapter name refused");
        return false;
    }
    {
        // Held from reading the settings to writing them back, because the whole object is
        // rewritten for one changed name; another writer under this lock could otherwise lose its
        // change. The block ends before the adapter is applied.
        Os::Key const lock(DeskSettings::FileLock());
        Comm::ObjectRef<DeskSettings> settings = DeskSettings::Get();
        if (!settings) {
            OS_LOG(log, Os::Log::Debug, "Desk settings file not present, creating");
            settings = new DeskSettings;
        }
        (*settings).*network.member = adapter.GetName();
        // A failed write leaves the cache and the running network as they were.
        if (!DeskSettings::Set(settings))
            return false;
    }
    network.cache() = adapter;
    // A false from here comes after the name is already stored and cached.
    return network.apply(adapter);
}

} // namespace

Os::NetworkAdapter GetZubNetAdapter()
{
    return Read(zubnet);
}

Os::NetworkAdapter GetRigwireAdapter()
{
    return Read(rigwire);
}

bool SetZubNetAdapter(Os::NetworkAdapter const& adapter)
{
    return Set(zubnet, adapter);
}

bool SetRigwireAdapter(Os::NetworkAdapter const& adapter)
{
    return Set(rigwire, adapter);
}

} // namespace Lumadex
