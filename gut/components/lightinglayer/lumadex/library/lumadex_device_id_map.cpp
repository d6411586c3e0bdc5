/*
 * Keeps the table from virtual to physical devices as a list of entries that is searched from the
 * front, so where an id occurs more than once the first entry decides. Searches by physical
 * properties collect copies of the matching ids, while Map, Unmap and Remap edit the lists in
 * place. The single remaps all end in the Remap of two ids, which refuses a target that is already
 * mapped; the Remap of a list of present devices first pairs newcomers with missing ids and then
 * uses it too. Loading enters through the registered load function at the end, which forwards to
 * LoadTagged.
 */
#include "lightinglayer/lumadex/library/lumadex_device_id_map.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/text.h"
#include "system/xtti/archive.h"

#include <algorithm>
#include <vector>

namespace Lumadex {

Os::Log::Context const& DeviceIdMapLogContext()
{
    // Built once, on the first call; the language makes that initialisation thread-safe.
    static Os::Log::Context const context("DeviceIdMap", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

bool DeviceIdMap::IsEmpty(VirtualDevice::Id const& virtualId) const
{
    auto const entry = Find(virtualId);
    // The end test has to come first: the end iterator must not be dereferenced.
    return entry == m_idList.end() || entry->physicalIdList.empty();
}

// Map refuses an id only when its first holder has the same virtual type, so a physical id may sit
// in several entries. With P under A and later under B of another type, the answer is A, and both
// IsMapped overloads that take a physical id build on that answer.
VirtualDevice::Id DeviceIdMap::GetVirtualId(PhysicalDevice::Id const& physicalId) const
{
    for (VirtualDevice::Pair const& entry : m_idList)
        if (std::find(entry.physicalIdList.begin(), entry.physicalIdList.end(), physicalId) !=
            entry.physicalIdList.end())
            return entry.virtualId;
    return VirtualDevice::Id();
}

bool DeviceIdMap::IsMapped(PhysicalDevice::Id const& physicalId) const
{
    return GetVirtualId(physicalId).GetType() != VirtualDevice::Invalid;
}

bool DeviceIdMap::IsMapped(VirtualDevice::Type type, PhysicalDevice::Id const& physicalId) const
{
    VirtualDevice::Id const holder = GetVirtualId(physicalId);
    // GetVirtualId reports "no holder" as an Invalid id. Without the first test, an unmapped id
    // would count as mapped when the caller asks for the type Invalid.
    return holder.GetType() != VirtualDevice::Invalid && holder.GetType() == type;
}

bool DeviceIdMap::IsMapped(PhysicalDevice::Type type) const
{
    for (VirtualDevice::Pair const& entry : m_idList)
        for (PhysicalDevice::Id const& id : entry.physicalIdList)
            if (id.GetType() == type)
                return true;
    return false;
}

DeviceIdMap::VirtualIdList DeviceIdMap::GetVirtualIdList() const
{
    VirtualIdList list;
    for (VirtualDevice::Pair const& entry : m_idList)
        list.push_back(entry.virtualId);
    return list;
}

DeviceIdMap::VirtualIdList DeviceIdMap::GetVirtualIdList(VirtualDevice::Type type) const
{
    VirtualIdList list;
    for (VirtualDevice::Pair const& entry : m_idList)
        if (entry.virtualId.GetType() == type)
            list.push_back(entry.virtualId);
    return list;
}

// An unknown virtual id and an entry with no devices give the same empty list; IsMapped of the
// virtual id tells them apart.
DeviceIdMap::PhysicalIdList DeviceIdMap::GetPhysicalIdList(VirtualDevice::Id const& virtualId) const
{
    auto const entry = Find(virtualId);
    return entry == m_idList.end() ? PhysicalIdList() : entry->physicalIdList;
}

DeviceIdMap::PhysicalIdList DeviceIdMap::GetPhysicalIdList(VirtualDevice::Id const& virtualId,
                                                           PhysicalDevice::Type type) const
{
    PhysicalIdList list;
    auto const entry = Find(virtualId);
    if (entry != m_idList.end())
        for (PhysicalDevice::Id const& id : entry->physicalIdList)
            if (id.GetType() == type)
                list.push_back(id);
    return list;
}

// Gives write access to the entry itself, so a caller must compare with the end of the list before
// using the result.
DeviceIdMap::iterator DeviceIdMap::Find(VirtualDevice::Id const& virtualId)
{
    return std::find_if(m_idList.begin(), m_idList.end(),
                        [&](VirtualDevice::Pair const& entry) { return entry.virtualId == virtualId; });
}

DeviceIdMap::const_iterator DeviceIdMap::Find(VirtualDevice::Id const& virtualId) const
{
    return std::find_if(m_idList.begin(), m_idList.end(),
                        [&](VirtualDevice::Pair const& entry) { return entry.virtualId == virtualId; });
}

// Shared by the four searches below. An id held by two entries is found twice, once for each.
template <class Matches>
DeviceIdMap::PhysicalIdList DeviceIdMap::FindWhere(Matches matches) const
{
    PhysicalIdList found;
    for (VirtualDevice::Pair const& entry : m_idList)
        for (PhysicalDevice::Id const& id : entry.physicalIdList)
            if (matches(id))
                found.push_back(id);
    return found;
}

DeviceIdMap::PhysicalIdList DeviceIdMap::Find(PhysicalDevice::Type type) const
{
    return FindWhere([&](PhysicalDevice::Id const& id) { return id.GetType() == type; });
}

// The type is not looked at: index 1 finds the ids with index 1 of each physical type.
DeviceIdMap::PhysicalIdList DeviceIdMap::Find(unsigned short index) const
{
    return FindWhere([&](PhysicalDevice::Id const& id) { return id.GetIndex() == index; });
}

DeviceIdMap::PhysicalIdList DeviceIdMap::Find(PhysicalDevice::Type type, unsigned short index) const
{
    return FindWhere([&](PhysicalDevice::Id const& id) { return id.GetType() == type && id.GetIndex() == index; });
}

DeviceIdMap::PhysicalIdList DeviceIdMap::Find(PhysicalDevice::Type type, unsigned short index, unsigned short vendorId,
                                              unsigned short productId) const
{
    // The serial number is not compared, so two units of one model at the same index both match.
    return FindWhere([&](PhysicalDevice::Id const& id) {
        return id.GetType() == type && id.GetIndex() == index && id.GetVendorId() == vendorId &&
               id.GetProductId() == productId;
    });
}

DeviceIdMap::IdMap DeviceIdMap::GetMap(VirtualDevice::Type type) const
{
    IdMap map;
    // emplace keeps the first element for a key, so if a stored map brought the same virtual id
    // twice, the later entry would be left out.
    for (VirtualDevice::Pair const& entry : m_idList)
        if (entry.virtualId.GetType() == type)
            map.emplace(entry.virtualId, entry.physicalIdList);
    return map;
}

DeviceIdMap::IdMap DeviceIdMap::GetMap(PhysicalDevice::Type type) const
{
    IdMap map;
    for (VirtualDevice::Pair const& entry : m_idList) {
        // A new list for each entry, since the previous one has been moved into the map.
        PhysicalIdList ofType;
        for (PhysicalDevice::Id const& id : entry.physicalIdList)
            if (id.GetType() == type)
                ofType.push_back(id);
        if (!ofType.empty())
            map.emplace(entry.virtualId, std::move(ofType));
    }
    return map;
}

bool DeviceIdMap::operator==(DeviceIdMap const& other) const
{
    // The form with both end iterators also compares the lengths, so a longer map never equals its
    // own beginning. Order counts: the same mappings added in another order compare unequal.
    return std::equal(m_idList.begin(), m_idList.end(), other.m_idList.begin(), other.m_idList.end(),
                      [](VirtualDevice::Pair const& a, VirtualDevice::Pair const& b) {
                          return a.virtualId == b.virtualId && a.physicalIdList == b.physicalIdList;
                      });
}

// The test keeps virtual ids unique in the list, which Find relies on when it stops at the first
// match.
void DeviceIdMap::Create(VirtualDevice::Id const& virtualId)
{
    if (!IsMapped(virtualId))
        m_idList.push_back(VirtualDevice::Pair{virtualId, {}});
}

bool DeviceIdMap::Map(VirtualDevice::Id const& virtualId, PhysicalDevice::Id const& physicalId)
{
    if (virtualId.GetType() == VirtualDevice::Invalid || physicalId.GetType() == PhysicalDevice::Invalid)
        return false;
    // Both refusals come before Create, so a refused call leaves no empty entry behind. Mapping
    // the same pair a second time also ends here, because the holder found has the type asked for.
    if (IsMapped(virtualId.GetType(), physicalId))
        return false;
    Create(virtualId);
    // Searched again because Create may just have appended the entry; after Create the search
    // cannot fail.
    Find(virtualId)->physicalIdList.push_back(physicalId);
    return true;
}

// Takes out one occurrence only: an id held under two virtual types needs two calls. Returning
// right after the erase means the invalidated iterator is not used again.
bool DeviceIdMap::Unmap(PhysicalDevice::Id const& physicalId)
{
    for (VirtualDevice::Pair& entry : m_idList) {
        auto const at = std::find(entry.physicalIdList.begin(), entry.physicalIdList.end(), physicalId);
        if (at != entry.physicalIdList.end()) {
            entry.physicalIdList.erase(at);
            return true;
        }
    }
    return false;
}

// Only the devices go; Destroy is what removes the entry together with its virtual id.
bool DeviceIdMap::Unmap(VirtualDevice::Id const& virtualId)
{
    auto const entry = Find(virtualId);
    if (entry == m_idList.end())
        return false;
    entry->physicalIdList.clear();
    return true;
}

bool DeviceIdMap::Unmap(VirtualDevice::Type virtualType, PhysicalDevice::Type physicalType)
{
    bool removed = false;
    for (VirtualDevice::Pair& entry : m_idList)
        if (entry.virtualId.GetType() == virtualType)
            removed |= entry.physicalIdList.remove_if(
                           [&](PhysicalDevice::Id const& id) { return id.GetType() == physicalType; }) > 0;
    return removed;
}

bool DeviceIdMap::Unmap(VirtualDevice::Type virtualType, std::list<PhysicalDevice::Type> const& physicalTypes)
{
    bool removed = false;
    // The |= runs the call for each type in the list; a short-circuiting || would stop removing
    // after the first success. An empty list of types changes nothing and gives false.
    for (PhysicalDevice::Type type : physicalTypes)
        removed |= Unmap(virtualType, type);
    return removed;
}

bool DeviceIdMap::Unmap()
{
    bool removed = false;
    for (VirtualDevice::Pair& entry : m_idList) {
        // Has to be read before the clear, after which each list is empty.
        removed |= !entry.physicalIdList.empty();
        entry.physicalIdList.clear();
    }
    return removed;
}

void DeviceIdMap::Destroy(VirtualDevice::Id const& virtualId)
{
    auto const entry = Find(virtualId);
    if (entry != m_idList.end())
        m_idList.erase(entry);
}

// Stricter than Map: `to` may not be mapped under any virtual type, so a replacement never adds a
// second occurrence. This also refuses `from` equal to `to` when it is mapped. The new id takes
// the old one's position, so (a, b, c) with b replaced by d becomes (a, d, c).
bool DeviceIdMap::Remap(PhysicalDevice::Id const& from, PhysicalDevice::Id const& to)
{
    if (to.GetType() == PhysicalDevice::Invalid || IsMapped(to))
        return false;
    for (VirtualDevice::Pair& entry : m_idList) {
        auto const at = std::find(entry.physicalIdList.begin(), entry.physicalIdList.end(), from);
        if (at != entry.physicalIdList.end()) {
            *at = to;
            return true;
        }
    }
    return false;
}

bool DeviceIdMap::RemapFirst(PhysicalIdList const& found, PhysicalDevice::Id const& to)
{
    // The empty test guards front(), which is undefined on an empty list.
    return !found.empty() && Remap(found.front(), to);
}

bool DeviceIdMap::Remap(PhysicalDevice::Type type, PhysicalDevice::Id const& to)
{
    return RemapFirst(Find(type), to);
}

bool DeviceIdMap::Remap(unsigned short index, PhysicalDevice::Id const& to)
{
    return RemapFirst(Find(index), to);
}

bool DeviceIdMap::Remap(PhysicalDevice::Type type, unsigned short index, PhysicalDevice::Id const& to)
{
    return RemapFirst(Find(type, index), to);
}

bool DeviceIdMap::Remap(PhysicalDevice::Type type, unsigned short index, unsigned short vendorId,
                        unsigned short productId, PhysicalDevice::Id const& to)
{
    return RemapFirst(Find(type, index, vendorId, productId), to);
}

bool DeviceIdMap::Remap(PhysicalIdList const& present)
{
    // Both lists are filled before the first replacement, so they describe the map as the call
    // found it.
    std::vector<PhysicalDevice::Id> fresh;
    for (PhysicalDevice::Id const& id : present)
        if (!IsMapped(id))
            fresh.push_back(id);
    // Copies rather than references, because Remap overwrites the mapped ids in place while these
    // are still needed for comparison.
    std::vector<PhysicalDevice::Id> absent;
    for (VirtualDevice::Pair const& entry : m_idList)
        for (PhysicalDevice::Id const& id : entry.physicalIdList)
            if (std::find(present.begin(), present.end(), id) == present.end())
                absent.push_back(id);

    std::vector<bool> taken(absent.size(), false);
    bool replaced = false;
    // Example with ids alike but for their serials: s1 and s2 are mapped but gone, s3 and s4 are
    // present. s3 takes the place of s1, s4 finds s1 taken and gets the place of s2. A further s5
    // finds both taken and stays unmapped.
    for (PhysicalDevice::Id const& id : fresh) {
        for (std::size_t i = 0; i < absent.size(); ++i) {
            PhysicalDevice::Id const& gone = absent[i];
            if (taken[i] || gone.GetType() != id.GetType() || gone.GetIndex() != id.GetIndex() ||
                gone.GetVendorId() != id.GetVendorId() || gone.GetProductId() != id.GetProductId())
                continue;
            // If `present` lists an id twice, its second turn finds it mapped by the first and
            // leaves this absent id free for the next newcomer.
            if (!IsMapped(id) && Remap(gone, id)) {
                taken[i] = true;
                replaced = true;
            }
            // A newcomer gets at most one place, even when several absent ids would suit it.
            break;
        }
    }
    return replaced;
}

// m_isSet is itself a registered member, so it is set after load_class, where a stored value can
// no longer replace it. An untagged or failed read returns before that.
void DeviceIdMap::LoadTagged(qor::istream& s)
{
    xtti::load_class(s, this, xtti::TypeReg(TypeCode));
    if (!s.m_tagged || !s.igood())
        return;
    OS_LOG(DeviceIdMapLogContext(), Os::Log::Debug, "ID map loaded from persistent storage:  " << *this);
    m_isSet = true;
}

qor::text_base<char>& operator<<(qor::text_base<char>& text, DeviceIdMap const& map)
{
    // The separator goes before each entry but the first, so an empty map prints nothing at all.
    bool first = true;
    for (VirtualDevice::Pair const& entry : map.Entries()) {
        if (!first)
            text << ", ";
        first = false;
        text << entry.virtualId << " -";
        for (PhysicalDevice::Id const& id : entry.physicalIdList)
            text << ' ' << id;
    }
    return text;
}

} // namespace Lumadex

namespace {

// The pointer must be to the DeviceIdMap itself: a cast from void* cannot adjust an address that
// was taken as a base class.
void Lumadex_DeviceIdMap_load(qor::istream& s, void* p, xtti::type_reg const&)
{
    static_cast<Lumadex::DeviceIdMap*>(p)->LoadTagged(s);
}

} // namespace

// The base Comm::Object is listed after the map's own members.
xtti::member_map const Lumadex::DeviceIdMap::member_list =
    XTTI_MEMBERS(Lumadex::DeviceIdMap, XTTI_MEMBER(m_idList, 1163, 2932), XTTI_MEMBER(m_isSet, 18, 2933),
                 XTTI_BASE(Comm::Object, 54, 2934, L"Comm::Object"));

// The code 1164 repeats DeviceIdMap::TypeCode, by which LoadTagged looks up this registration, so
// the two must stay equal.
XTTI_CLASS(Lumadex_DeviceIdMap, Lumadex::DeviceIdMap, 1164, "DeviceIdMap", Lumadex::DeviceIdMap::member_list, heap,
           user_load);
