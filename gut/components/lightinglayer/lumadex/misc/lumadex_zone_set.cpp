#include "lightinglayer/lumadex/misc/lumadex_zone_set.h"

#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "system/qorlib/file_stream.h"
#include "system/qorlib/stream.h"

namespace Lumadex {

namespace {

xtti::type_reg const& ZoneIdReg()
{
    return xtti::TypeReg(get_type_code(static_cast<ZoneId const*>(nullptr)));
}

// A stored zone: none adds nothing, one beyond any set fails the stream.
template <class Stream>
void AddStored(Stream& s, ZoneSet& set, ZoneId const& id)
{
    if (!s.igood() || id == Comm::invalid_object_id)
        return;
    if (id >= ZoneSet::MaxZones) {
        s.setifail(L"zone ID beyond any zone set");
        return;
    }
    set.Add(id);
}

// A writer stores no more zones than a set can hold; a larger count, or one
// the input left cannot hold, fails the stream before anything is read.
bool CountFits(qor::istream& s, unsigned int n, std::int64_t left, unsigned int unit)
{
    if (n > ZoneSet::MaxZones) {
        s.setifail(L"zone count beyond any zone set");
        return false;
    }
    return s.check_count(n, unit, left);
}

} // namespace

void ZoneSet::Add(unsigned int zone)
{
    if (zone >= size())
        resize(zone + 1, false);
    set(zone);
}

void ZoneSet::save(qor::ostream& s) const
{
    if (!s.m_tagged) {
        s << static_cast<qor::bitvec const&>(*this);
        return;
    }
    xtti::type_reg const& zoneId = ZoneIdReg();
    s << count();
    for (unsigned int z = 0; z < size(); ++z)
        if (test(z)) {
            ZoneId const id(z);
            zoneId.save(s, &id, zoneId);
        }
}

void ZoneSet::load(qor::istream& s)
{
    if (!s.m_tagged) {
        qor::read_bitvec(s, *this, MaxZones);
        return;
    }
    xtti::type_reg const& zoneId = ZoneIdReg();
    init(0, false);
    unsigned int n = 0;
    s >> n;
    // Each stored zone takes at least its four bytes.
    if (!s.igood() || !CountFits(s, n, s.isize(), 4))
        return;
    for (unsigned int i = 0; i < n && s.igood(); ++i) {
        ZoneId id;
        zoneId.load(s, &id, zoneId);
        AddStored(s, *this, id);
    }
    // A set cut short is no set the writer stored.
    if (!s.igood())
        init(0, false);
}

void ZoneSet::save_text(qor::file_ostream& s) const
{
    xtti::type_reg const& zoneId = ZoneIdReg();
    s.save_element_start("ZoneSet", TypeCode);
    s.save_attribute(L"size", count());
    s.save_attribute_end();
    for (unsigned int z = 0; z < size(); ++z)
        if (test(z)) {
            ZoneId const id(z);
            zoneId.save_text(s, &id, zoneId);
        }
    s.save_element_end("ZoneSet");
}

void ZoneSet::load_text(qor::file_istream& s)
{
    xtti::type_reg const& zoneId = ZoneIdReg();
    s.load_element_start("ZoneSet", TypeCode);
    unsigned int n = 0;
    s.load_attribute(L"size", n);
    s.load_attribute_end();
    init(0, false);
    // Each stored zone takes at least a tag of its own.
    if (!s.igood() || !CountFits(s, n, s.chars_left(), 3))
        return;
    for (unsigned int i = 0; i < n && s.igood(); ++i) {
        ZoneId id;
        zoneId.load_text(s, &id, zoneId);
        AddStored(s, *this, id);
    }
    if (!s.igood()) {
        init(0, false);
        return;
    }
    s.load_element_end("ZoneSet");
}

} // namespace Lumadex

xtti::member_map const Lumadex::ZoneSet::member_list =
    XTTI_MEMBERS(Lumadex::ZoneSet, XTTI_BASE(qor::bitvec, 26, 15, L"qor::bitvec"));
// Data-tree cells hold copies of it, so it has the registry's lifecycle.
XTTI_CLASS(ZoneSet, Lumadex::ZoneSet, 4, "ZoneSet", Lumadex::ZoneSet::member_list, lifecycle, stream, text_stream);
