#pragma once

#include "system/comm/object/comm_object.h"
#include "system/os/netdisk.h"
#include "system/qorlib/string.h"
#include "system/qorlib/vector.h"
#include "system/xtti/glue.h"

#include <list>

// The mounts of file-server shares that the user wants back after a restart,
// kept in the persistent directory's "network_disks.%" with each password
// enciphered. Only the host program calls these.

// One saved mount, identified by its server and share names (exactly, case
// included). The password is stored as one enciphered block of 520 bytes:
// its length and its characters, 32 bits each, little-endian, over random
// filler.
class NetworkDiskRecord : public Comm::Object {
public:
    static constexpr xtti::type_code TypeCode = 1142;
    static constexpr unsigned int BlockBytes = 520;
    // What the block holds beside its count.
    static constexpr unsigned int MaxPasswordLength = (BlockBytes - 4) / 4;

    NetworkDiskRecord() = default;
    // The disk's names and flags; its password only when the disk saves it,
    // else the empty one, so that an unsaved password never reaches the file.
    // A password too long for the block is stored empty.
    NetworkDiskRecord(Os::NetworkDisk const& disk, bool const& saveConnection);

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    // Empty for no stored block, for a block of another length (with a
    // Warning) and for a block whose count is beyond the block.
    qor::gstring GetPassword() const;
    // False, with the stored block as it was, for a password longer than
    // the block holds or when no random filler could be drawn.
    bool SetPassword(qor::gstring const& password);

    bool IsSameDisk(NetworkDiskRecord const& other) const
    {
        return m_serverName == other.m_serverName && m_shareName == other.m_shareName;
    }

    qor::gstring m_serverName;
    qor::gstring m_shareName;
    qor::gstring m_userName;
    qor::gstring m_domain;
    bool m_saveConnection = false;
    bool m_savePassword = false;
    qor::vector<unsigned char> m_encryptedPassword;

    static xtti::member_map const member_list;
};

using NetDiskList = qor::vector<NetworkDiskRecord>;

// The saved list. The static operations read the file afresh each time and
// write it back at once where they change it, one at a time in the process.
class SavedNetworkDisks : public Comm::Object {
public:
    static constexpr xtti::type_code TypeCode = 1143;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    // The first record of the same disk, or null.
    NetworkDiskRecord const* GetRecord(NetworkDiskRecord const& record) const;
    NetworkDiskRecord* GetRecord(NetworkDiskRecord const& record);
    // Removes the first record of the same disk, if any.
    void DeleteRecord(NetworkDiskRecord const& record);
    // One disk per record, in list order, with its password deciphered.
    std::list<Os::NetworkDisk> GetNetDisks() const;

    // Saves the disk, replacing the record of the same disk in place or
    // appending one. False for a password too long to store, or when the
    // file was not written.
    static bool AddOrUpdate(Os::NetworkDisk const& disk, bool saveConnection);
    // Deletes the disk's record and writes the list back; nothing is
    // written when there is no list. False when the file was not written.
    static bool Remove(Os::NetworkDisk const& disk);
    // The saved list, empty when the file holds none. With `clean` it first
    // drops the records whose connection is not saved, stores the empty
    // password in those whose password is not, and writes the list back;
    // `written` tells whether that write (if any) succeeded.
    static SavedNetworkDisks Load(bool clean, bool& written);
    static SavedNetworkDisks Load(bool clean);

    NetDiskList m_savedDisks;

    static xtti::member_map const member_list;
};

XTTI_DECLARE(qor::vector<unsigned char>);
XTTI_DECLARE(NetworkDiskRecord);
XTTI_DECLARE(NetDiskList);
XTTI_DECLARE(SavedNetworkDisks);
