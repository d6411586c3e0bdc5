#pragma once

// Which physical devices carry each virtual device of one DMX processor: a
// virtual universe may go out on a USB port, an Art-Net and an sACN universe
// at once. Every DMX-processor node keeps one in its settings, the engine
// outputs look it up, and Remap moves the mappings of hardware that has gone
// to like hardware that has come.

#include "lightinglayer/lumadex/misc/lumadex_device_id.h"
#include "system/comm/object/comm_object.h"
#include "system/os/oslog.h"
#include "system/xtti/glue.h"

#include <list>
#include <map>

namespace qor {
template <class T>
class text_base;
}

namespace Lumadex {

// The entries keep the order they were added in, each virtual id at most
// once; an entry may have an empty list. Map never adds an Invalid id, nor a
// physical id whose first holder has the same virtual type. A map read from
// storage is taken as stored. Every refusal is a false result with the map
// unchanged. No lock of its own: it travels inside database objects, copied
// before they change.
class DeviceIdMap : public Comm::Object {
public:
    static constexpr xtti::type_code TypeCode = 1164;

    using PhysicalIdList = PhysicalDevice::IdList;
    using VirtualIdList = std::list<VirtualDevice::Id>;
    using IdMap = std::map<VirtualDevice::Id, PhysicalIdList>;
    using iterator = VirtualDevice::PairList::iterator;
    using const_iterator = VirtualDevice::PairList::const_iterator;

    DeviceIdMap() = default;
    // Every entry and the set flag; the object part is a new instance's.
    DeviceIdMap(DeviceIdMap const&) = default;
    ~DeviceIdMap() override = default;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    bool IsEmpty() const { return m_idList.empty(); }
    // Read from an archive at least once, or copied from a map that was.
    bool IsSet() const { return m_isSet; }

    // An entry exists, even with an empty list.
    bool IsMapped(VirtualDevice::Id const& virtualId) const { return Find(virtualId) != m_idList.end(); }
    // No entry, or an empty one.
    bool IsEmpty(VirtualDevice::Id const& virtualId) const;
    // The first entry whose list holds the id; Invalid:0 for none.
    VirtualDevice::Id GetVirtualId(PhysicalDevice::Id const& physicalId) const;
    bool IsMapped(PhysicalDevice::Id const& physicalId) const;
    // The first holder is of exactly that virtual type.
    bool IsMapped(VirtualDevice::Type type, PhysicalDevice::Id const& physicalId) const;
    bool IsMapped(PhysicalDevice::Type type) const;

    VirtualIdList GetVirtualIdList() const;
    VirtualIdList GetVirtualIdList(VirtualDevice::Type type) const;
    // Copies; empty for an unknown virtual id.
    PhysicalIdList GetPhysicalIdList(VirtualDevice::Id const& virtualId) const;
    PhysicalIdList GetPhysicalIdList(VirtualDevice::Id const& virtualId, PhysicalDevice::Type type) const;

    VirtualDevice::PairList const& Entries() const { return m_idList; }
    iterator Find(VirtualDevice::Id const& virtualId);
    const_iterator Find(VirtualDevice::Id const& virtualId) const;
    const_iterator End() const { return m_idList.end(); }
    // Every mapped id whose named members match, in entry and list order.
    PhysicalIdList Find(PhysicalDevice::Type type) const;
    PhysicalIdList Find(unsigned short index) const;
    PhysicalIdList Find(PhysicalDevice::Type type, unsigned short index) const;
    PhysicalIdList Find(PhysicalDevice::Type type, unsigned short index, unsigned short vendorId,
                        unsigned short productId) const;

    // One element per entry of the virtual type, empty lists included.
    IdMap GetMap(VirtualDevice::Type type) const;
    // One element per entry holding ids of the physical type, only those.
    IdMap GetMap(PhysicalDevice::Type type) const;

    // The entries in order; the set flag and the object part take no part.
    bool operator==(DeviceIdMap const& other) const;

    // Appends an empty entry for a virtual id that has none.
    void Create(VirtualDevice::Id const& virtualId);
    bool Map(VirtualDevice::Id const& virtualId, PhysicalDevice::Id const& physicalId);
    // The first occurrence, in entry and list order.
    bool Unmap(PhysicalDevice::Id const& physicalId);
    // Empties the entry, which stays; true even when it was empty.
    bool Unmap(VirtualDevice::Id const& virtualId);
    // Every id of the physical type from every entry of the virtual type.
    bool Unmap(VirtualDevice::Type virtualType, PhysicalDevice::Type physicalType);
    bool Unmap(VirtualDevice::Type virtualType, std::list<PhysicalDevice::Type> const& physicalTypes);
    // Empties every entry; true when one was not empty.
    bool Unmap();
    void Destroy(VirtualDevice::Id const& virtualId);
    // Every entry; the set flag stays.
    void Clear() { m_idList.clear(); }

    // Replaces the first occurrence of `from` in place.
    bool Remap(PhysicalDevice::Id const& from, PhysicalDevice::Id const& to);
    // The first id that the Find of the same arguments gives.
    bool Remap(PhysicalDevice::Type type, PhysicalDevice::Id const& to);
    bool Remap(unsigned short index, PhysicalDevice::Id const& to);
    bool Remap(PhysicalDevice::Type type, unsigned short index, PhysicalDevice::Id const& to);
    bool Remap(PhysicalDevice::Type type, unsigned short index, unsigned short vendorId, unsigned short productId,
               PhysicalDevice::Id const& to);
    // Adopts new hardware of the same model and port as hardware that has
    // gone: each id of `present` that is not mapped takes the place of the
    // first absent id differing at most in its serial number.
    bool Remap(PhysicalIdList const& present);

    // The registry's load: the members, then on an archive stream the Debug
    // line and the set flag.
    void LoadTagged(qor::istream& s);

    static xtti::member_map const member_list;

private:
    template <class Matches>
    PhysicalIdList FindWhere(Matches matches) const;
    bool RemapFirst(PhysicalIdList const& found, PhysicalDevice::Id const& to);

    VirtualDevice::PairList m_idList;
    bool m_isSet = false;
};

// "DMX:1 - DmxAcn:0000:0164:efff0001:1, DMX:2 -": entries separated by ", ",
// each virtual id then " -" and a blank before each physical id.
qor::text_base<char>& operator<<(qor::text_base<char>& text, DeviceIdMap const& map);

// "DeviceIdMap" below "Lumadex", everything but Debug.
Os::Log::Context const& DeviceIdMapLogContext();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::DeviceIdMap);
