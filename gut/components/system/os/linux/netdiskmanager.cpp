/*
 * Keeps one process-wide list of network disks and connects, disconnects, adds and removes them
 * under m_lock. Lookups go by composed remote name or by disk equality, and the iterators they
 * return hold only while the caller keeps the lock. Connecting a single disk works on a copy
 * outside the lock; the generation number given at each Add tells whether that copy may be written
 * back. Signals are emitted after the lock is released.
 */
#include "system/os/netdiskmanager.h"

namespace Os {

NetworkDiskManager* NetworkDiskManager::Get()
{
    static NetworkDiskManager manager;
    return &manager;
}

// A run of slashes counts as one separator, and text before the first slash is dropped. For
// "//srv/data/x", "srv" is component 1 and goes to server, "data" is component 2 and goes to
// share, and the parse stops at "x". Missing parts stay empty.
void NetworkDiskManager::ParsePath(std::wstring const& path, std::wstring& server, std::wstring& share)
{
    server.clear();
    share.clear();
    int component = 0;
    bool slash = false;
    for (wchar_t c : path) {
        if (c == L'/') {
            slash = true;
            continue;
        }
        if (slash) {
            if (component == 2)
                return;
            ++component;
            slash = false;
        }
        if (component == 1)
            server += c;
        else if (component == 2)
            share += c;
    }
}

NetworkDiskManager::List::iterator NetworkDiskManager::Find(std::wstring const& name)
{
    for (auto it = m_disks.begin(); it != m_disks.end(); ++it)
        if (it->disk.ComposeRemoteName() == name)
            return it;
    return m_disks.end();
}

NetworkDiskManager::List::const_iterator NetworkDiskManager::Find(std::wstring const& name) const
{
    return const_cast<NetworkDiskManager*>(this)->Find(name);
}

NetworkDiskManager::List::iterator NetworkDiskManager::FindEqual(NetworkDisk const& disk)
{
    for (auto it = m_disks.begin(); it != m_disks.end(); ++it)
        if (it->disk == disk)
            return it;
    return m_disks.end();
}

std::vector<NetworkDisk> NetworkDiskManager::GetNetDisks() const
{
    Key key(m_lock);
    std::vector<NetworkDisk> disks;
    for (Managed const& managed : m_disks)
        disks.push_back(managed.disk);
    return disks;
}

NetworkDisk NetworkDiskManager::GetNetDisk(std::wstring const& name) const
{
    Key key(m_lock);
    auto const found = Find(name);
    return found == m_disks.end() ? NetworkDisk() : found->disk;
}

NetworkDisk::ReturnCode NetworkDiskManager::Run(std::wstring const& name, bool connect)
{
    NetworkDisk copy;
    std::uint64_t generation = 0;
    {
        Key key(m_lock);
        auto const found = Find(name);
        if (found == m_disks.end())
            return NetworkDisk::BadNetworkName;
        copy = found->disk;
        generation = found->generation;
    }
    // The lock is not held here, so other callers can use the list while this disk connects or
    // disconnects.
    NetworkDisk::ReturnCode const result = connect ? copy.Connect() : copy.Disconnect(false);
    {
        Key key(m_lock);
        auto const found = Find(name);
        // The entry may have been removed or replaced meanwhile. If the copy was taken at
        // generation 4 and Add has since stored 5, the outcome is dropped instead of overwriting
        // the newer disk.
        if (found != m_disks.end() && found->generation == generation)
            found->disk = copy;
    }
    emit txNetDiskChanged(name);
    return result;
}

NetworkDisk::ReturnCode NetworkDiskManager::Connect(std::wstring const& name)
{
    return Run(name, true);
}

NetworkDisk::ReturnCode NetworkDiskManager::Disconnect(std::wstring const& name)
{
    return Run(name, false);
}

void NetworkDiskManager::ConnectAll()
{
    // Unlike Run, this holds the lock across all the connects and emits no signal.
    Key key(m_lock);
    for (Managed& managed : m_disks)
        managed.disk.Connect();
}

void NetworkDiskManager::DisconnectAll(bool force)
{
    Key key(m_lock);
    for (Managed& managed : m_disks)
        managed.disk.Disconnect(force);
}

bool NetworkDiskManager::IsManaged(NetworkDisk& disk) const
{
    Key key(m_lock);
    auto const found = const_cast<NetworkDiskManager*>(this)->FindEqual(disk);
    if (found == m_disks.end())
        return false;
    // The caller's disk is overwritten with the stored one, which compares equal to it.
    disk = found->disk;
    return true;
}

void NetworkDiskManager::Add(NetworkDisk const& disk)
{
    {
        Key key(m_lock);
        auto const found = FindEqual(disk);
        if (found != m_disks.end())
            *found = Managed{disk, ++m_generation};
        else
            m_disks.push_back(Managed{disk, ++m_generation});
    }
    emit txNetDiskAdded(disk.ComposeRemoteName());
}

void NetworkDiskManager::Add(std::list<NetworkDisk> const& disks)
{
    for (NetworkDisk const& disk : disks)
        Add(disk);
}

void NetworkDiskManager::Remove(NetworkDisk& disk)
{
    {
        Key key(m_lock);
        auto const found = FindEqual(disk);
        if (found == m_disks.end())
            return;
        m_disks.erase(found);
    }
    emit txNetDiskRemoved(disk.ComposeRemoteName());
}

void NetworkDiskManager::RemoveAll()
{
    // Walks a copy of the list, because Remove erases from m_disks and takes the lock itself.
    for (NetworkDisk& disk : GetNetDisks())
        Remove(disk);
}

} // namespace Os
