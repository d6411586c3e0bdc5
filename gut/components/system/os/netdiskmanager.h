#pragma once

#include "system/os/netdisk.h"

#include <QObject>

#include <cstdint>
#include <list>
#include <string>
#include <vector>

namespace Os {

// The process-wide live list of network disks, one per server and share,
// in the order they were added. Signals carry the disk's remote name and are
// emitted on the calling thread after every lock is released. The lock order
// is the manager's first, a disk's second.
class NetworkDiskManager : public QObject {
    Q_OBJECT

public:
    static NetworkDiskManager* Get();

    // The first two components of a path written with "/": the server and
    // the share.
    static void ParsePath(std::wstring const& path, std::wstring& server, std::wstring& share);

    std::vector<NetworkDisk> GetNetDisks() const;
    // A copy of the disk, or a record with empty names.
    NetworkDisk GetNetDisk(std::wstring const& name) const;
    // Mount or unmount one disk on a copy, outside the manager's lock; a name
    // not managed is BadNetworkName and emits nothing.
    NetworkDisk::ReturnCode Connect(std::wstring const& name);
    NetworkDisk::ReturnCode Disconnect(std::wstring const& name);
    // Every disk in list order under the manager's lock; no signal.
    void ConnectAll();
    void DisconnectAll(bool force);
    // Refreshes the argument from the managed record of the same share.
    bool IsManaged(NetworkDisk& disk) const;
    // Replaces the record of the same share in its place, or appends.
    void Add(NetworkDisk const& disk);
    void Add(std::list<NetworkDisk> const& disks);
    // Does not disconnect.
    void Remove(NetworkDisk& disk);
    void RemoveAll();

signals:
    void txNetDiskChanged(std::wstring const& name);
    void txNetDiskRemoved(std::wstring const& name);
    void txNetDiskAdded(std::wstring const& name);

private:
    NetworkDiskManager() = default;

    // A record and the number of the Add that put it there, so that a
    // connection finishing late never overwrites a newer Add.
    struct Managed {
        NetworkDisk disk;
        std::uint64_t generation;
    };
    using List = std::vector<Managed>;

    List::iterator Find(std::wstring const& name);
    List::const_iterator Find(std::wstring const& name) const;
    List::iterator FindEqual(NetworkDisk const& disk);
    NetworkDisk::ReturnCode Run(std::wstring const& name, bool connect);

    List m_disks;
    CriticalSection m_lock;
    std::uint64_t m_generation = 0;
};

} // namespace Os
