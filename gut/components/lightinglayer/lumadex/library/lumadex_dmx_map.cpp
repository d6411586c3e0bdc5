/*
 * Maintains the channel index: patching a fixture inserts an entry into its universe's list, and
 * the other calls scan or delete entries. CheckAdd and Find stop scanning early, which works only
 * while each list is ordered by start channel without overlaps, and CheckAdd inserts at the one
 * place that keeps it so. A refused patch leaves by exception before anything is inserted. The
 * rest converts start channels of early archives and registers the types.
 */
#include "lightinglayer/lumadex/library/lumadex_dmx_map.h"

#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/library/lumadex_type_body.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "system/comm/database/comm_database.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/qorlib/exception.h"
#include "system/xtti/containers.h"
#include "task/progress/NullProgress.h"

#include <algorithm>
#include <utility>

namespace Lumadex {

Os::Log::Context const& DmxMapLogContext()
{
    // Built on the first call, so it does not depend on the order in which static objects of other
    // units are initialised.
    static Os::Log::Context const context("DmxMap", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, DmxChan const& channel)
{
    // The cast picks the stream's own unsigned output; passing the channel itself would call this
    // operator again without end.
    return text << static_cast<unsigned int>(channel);
}

qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& text, DmxChan& channel)
{
    return text >> channel.value_;
}

// The storage must have room for an unsigned int. For label 213 and a start channel of 100 it
// receives 100; for any other label it is left untouched.
bool DmxMapFixture::ConvertTo(void* storage, xtti::data_code data) const
{
    if (data != OldStartChanLabel)
        return false;
    *static_cast<unsigned int*>(storage) = startChan;
    return true;
}

bool DmxMapFixture::ConvertFrom(void const* value, xtti::type_reg const& type, xtti::data_code data)
{
    // Label and type are both checked before the cast below, because the value is then read as a
    // plain unsigned int.
    if (data != OldStartChanLabel || type.code != OldStartChanType)
        return false;
    startChan = *static_cast<unsigned int const*>(value);
    return true;
}

DmxMapUniverse::DmxMapUniverse(DmxMapUniverse const& other)
    : qor::dlist_node<DmxMapUniverse>(other), obId(other.obId), universeId(other.universeId)
{
    // The list owns its entries, so the copy needs entries of its own.
    qor::append_copies(fixtures, other.fixtures);
}

DmxMapUniverse& DmxMapUniverse::operator=(DmxMapUniverse const& other)
{
    // Without this test, assigning a universe to itself would clear the very list it is about to
    // copy. The list node base is not assigned, so the target keeps its own place among the
    // universes.
    if (this != &other) {
        fixtures.clear();
        qor::append_copies(fixtures, other.fixtures);
        obId = other.obId;
        universeId = other.universeId;
    }
    return *this;
}

// Gaps do not count: entries on channels 0 to 9 and 100 to 109 give 20, while FillChannelMap
// reports 110 as used for the same universe.
unsigned int DmxMapUniverse::GetUsedChannelCount() const
{
    unsigned int used = 0;
    for (DmxMapFixture const& entry : fixtures)
        used += entry.footprint;
    return used;
}

DmxMap::DmxMap(DmxMap const& other) : ShowItem(other)
{
    qor::append_copies(universes, other.universes);
}

DmxMap& DmxMap::operator=(DmxMap const& other)
{
    if (this != &other) {
        ShowItem::operator=(other);
        universes.clear();
        qor::append_copies(universes, other.universes);
    }
    return *this;
}

DmxMapUniverse* DmxMap::FindUniverse(OBId ob, unsigned int universe)
{
    // The search lives in the const overload; the cast only takes away the const that as_const
    // added.
    return const_cast<DmxMapUniverse*>(std::as_const(*this).FindUniverse(ob, universe));
}

DmxMapUniverse const* DmxMap::FindUniverse(OBId ob, unsigned int universe) const
{
    for (DmxMapUniverse const& entry : universes)
        if (entry.obId == ob && entry.universeId == universe)
            return &entry;
    return nullptr;
}

namespace {

// Never returns, and CheckAdd relies on that: it goes on to use the universe and the type body
// without testing them again.
[[noreturn]] void RefusePatch(char const* text)
{
    throw qor::runtime(qor::gstring(text).c_str());
}

// The user number a collision text shows: a part of a compound fixture
// numbered by one component gets a blank second one.
void AppendFixtureNumber(qor::text_base<char>& text, Fixture const& fixture)
{
    // A copy, so that the blank second component never reaches the fixture. A part numbered 5
    // shows as 5 and a wildcard; one numbered with two components stays as it is.
    UserNum number = fixture.userNum;
    if (fixture.m_compoundFixId != Comm::invalid_object_id && number.count() == 1)
        number = std::vector<unsigned int>{number.at(0), UserNum::Wildcard};
    text << number;
}

[[noreturn]] void RefuseCollision(Comm::EditSession& session, DMXRecord const& record, FixId colliding,
                                  Comm::ObjectId fixId)
{
    qor::text_base<char> text;
    text << "Fixture patch collision at DMX address " << record.toString().c_str();
    // Looked up without throwing, so that a fixture that cannot be found only shortens the message
    // and the collision itself is still reported.
    Comm::ConstObjectRef<Fixture> const first(session.GetObject(Fixture::ArrayId, colliding, throw_off));
    Comm::ConstObjectRef<Fixture> const second(session.GetObject(Fixture::ArrayId, fixId, throw_off));
    if (first && second) {
        text << " between fixture numbers ";
        AppendFixtureNumber(text, *first);
        text << " and ";
        AppendFixtureNumber(text, *second);
    }
    OS_LOG(DmxMapLogContext(), Os::Log::Error, text.c_str());
    RefusePatch(text.c_str());
}

} // namespace

bool DmxMap::CheckAdd(Comm::EditSession& session, DMXRecord const& record, Comm::ObjectId fixId, Comm::ObjectId typeId,
                      unsigned int& next)
{
    // A box's universes are looked for wherever they stand in the list, so
    // that a box added again under a lower id is still found.
    bool boxKnown = false;
    DmxMapUniverse* universe = nullptr;
    for (DmxMapUniverse& entry : universes) {
        if (entry.obId != record.obId)
            continue;
        boxKnown = true;
        if (entry.universeId == record.dmxUniverseId) {
            universe = &entry;
            break;
        }
    }
    // A known box without the wanted universe gets a different text from an unknown box, hence the
    // separate flag.
    if (!boxKnown)
        RefusePatch("Could not patch to specified Output Box.");
    if (!universe)
        RefusePatch("Could not patch to specified Universe.");

    Comm::ConstObjectRef<TypeBody> const body(session.GetObject(TypeBody::ArrayId, typeId, throw_on));
    if (!body) {
        OS_LOG(DmxMapLogContext(), Os::Log::Error, "TypeBody not found in database");
        RefusePatch("TypeBody not found in database");
    }
    // Stays 0 when the type has no such patch point, so one test covers that case and a patch
    // point without channels.
    unsigned int footprint = 0;
    for (DmxPatchPoint const& point : body->drivers.dmxDrivers.dmxPatchPoints)
        if (point.dmxPatchPointId == record.dmxPatchPointId) {
            footprint = point.dmxFootprint;
            break;
        }
    if (footprint == 0)
        return false;

    // 64 bits: a channel or footprint from a file or a peer cannot wrap.
    std::uint64_t const start = record.dmxChannelId;
    std::uint64_t const end = start + footprint;
    // Walks the ordered entries up to the first one that starts at or past the new end. For start
    // 10 and footprint 4 the end is 14: an entry ending at 10 is passed, one on channels 8 to 11
    // collides, and one starting at 14 ends the loop and marks the insertion point.
    auto at = universe->fixtures.begin();
    for (; at != universe->fixtures.end() && at->startChan < end; ++at) {
        // Tested before the collision check, since a fixture patched again at the same start would
        // otherwise collide with itself. Only start and fixture are compared, not the patch point.
        if (at->startChan == start && at->fixId == fixId) {
            next += footprint;
            return false;
        }
        // The loop condition already ensures that the entry starts before the new end, so this one
        // comparison completes the overlap test.
        if (start < at->End())
            RefuseCollision(session, record, at->fixId, fixId);
    }
    // A following entry bounds the new channels; only the last may run off.
    if (at == universe->fixtures.end() && end > DmxUniverseSize)
        RefusePatch("Could not patch as selected fixtures do not fit on universe.");
    // Inserting before the entry that stopped the walk keeps the list in order; the list owns the
    // new entry from here on.
    universe->fixtures.insert(at, new DmxMapFixture(fixId, record.dmxChannelId, footprint, record.dmxPatchPointId));
    // The narrowing loses nothing: the end is at most 512, or at most the 32-bit start channel of
    // the following entry.
    next = static_cast<unsigned int>(end);
    return true;
}

bool DmxMap::CheckAdd(Comm::Database& database, DMXRecord const& record, Comm::ObjectId fixId, Comm::ObjectId typeId,
                      unsigned int& next)
{
    Comm::EditSession session(database);
    bool const added = CheckAdd(session, record, fixId, typeId, next);
    // An exception from the call above skips this commit. A commit that fails does not throw but
    // is logged and turned into false.
    if (session.HasOutstandingEdits() && !session.Commit(throw_off, Task::NullProgress)) {
        OS_LOG(DmxMapLogContext(), Os::Log::Error,
               "The DMX map's record of fixture ID " << fixId << " is not committed");
        return false;
    }
    return added;
}

// With one entry on channels 10 to 13, channel 10 returns its fixture and sets next to 14, channel
// 12 returns an invalid id and also 14, and channel 5 returns an invalid id and 6. The record is
// written only on a hit.
FixId DmxMap::Find(OBId ob, unsigned int universe, unsigned int channel, DMXRecord& record, unsigned int& next) const
{
    for (DmxMapUniverse const& entry : universes) {
        if (entry.obId != ob || entry.universeId != universe)
            continue;
        for (DmxMapFixture const& fixture : entry.fixtures) {
            if (fixture.startChan == channel) {
                record.obId = ob;
                record.dmxUniverseId = universe;
                record.dmxChannelId = channel;
                record.dmxPatchPointId = fixture.patchPointId;
                next = static_cast<unsigned int>(fixture.End());
                return fixture.fixId;
            }
            // Entries are ordered by start, so none further on can cover the channel: it is free.
            if (fixture.startChan > channel) {
                next = channel + 1;
                return FixId();
            }
            if (channel < fixture.End()) {
                next = static_cast<unsigned int>(fixture.End());
                return FixId();
            }
        }
    }
    // Reached when the box or universe is not in the map, or when the channel lies behind its last
    // entry.
    next = channel + 1;
    return FixId();
}

// Matches box, universe and start channel only; the record's patch point is not compared. Starts
// are unique in a universe without overlaps, so the first match is the only one. A record that
// matches nothing changes nothing.
void DmxMap::Remove(DMXRecord const& record)
{
    DmxMapUniverse* const universe = FindUniverse(record.obId, record.dmxUniverseId);
    if (!universe)
        return;
    for (auto at = universe->fixtures.begin(); at != universe->fixtures.end(); ++at)
        if (at->startChan == record.dmxChannelId) {
            universe->fixtures.erase(at);
            // Leaves at once, because the iterator must not be advanced from an erased entry.
            return;
        }
}

void DmxMap::FillChannelMap(ChannelMap& map, OBId ob, unsigned int universe) const
{
    map.used = 0;
    // Drops the occupants of an earlier call, so a reused map starts with every channel free. If
    // the universe is not found, it stays that way with used at 0.
    map.fixIds.clear();
    map.fixIds.resize_capacity(DmxUniverseSize, FixId(), DmxUniverseSize, false);
    for (DmxMapUniverse const& entry : universes) {
        if (entry.obId != ob || entry.universeId != universe)
            continue;
        for (DmxMapFixture const& fixture : entry.fixtures) {
            std::uint64_t const end = fixture.End();
            // The second bound keeps the index inside the 512 slots for an entry that runs past
            // the universe. Channels 510 to 513 fill slots 510 and 511, yet used becomes 514.
            for (std::uint64_t channel = fixture.startChan; channel < end && channel < DmxUniverseSize; ++channel)
                map.fixIds[static_cast<unsigned int>(channel)] = fixture.fixId;
            if (end > map.used)
                map.used = static_cast<std::uint32_t>(std::min<std::uint64_t>(end, 0xFFFFFFFFu));
        }
    }
}

xtti::member_map const UnsignedInt::member_list = XTTI_MEMBERS(UnsignedInt, XTTI_MEMBER(value_, 22, 1628));
xtti::member_map const DmxChan::member_list = XTTI_MEMBERS(DmxChan, XTTI_BASE(UnsignedInt, 873, 1629, L"UnsignedInt"));

namespace {

// Archives of versions 0 to 3 hold the start channel as a plain unsigned int.
xtti::conversion_entry const dmxMapFixtureConversions[] = {
    {DmxMapFixture::OldStartChanType, DmxMapFixture::OldStartChanLabel, 0, 3}};

// The label alone decides, so the type passed in is ignored. The object must really be a
// DmxMapFixture, as the cast does not check it.
bool DmxMapFixtureConvertTo(void* storage, xtti::type_reg const&, xtti::data_code data, void const* object)
{
    return static_cast<DmxMapFixture const*>(object)->ConvertTo(storage, data);
}

bool DmxMapFixtureConvertFrom(void const* value, xtti::type_reg const& type, xtti::data_code data, void* object)
{
    return static_cast<DmxMapFixture*>(object)->ConvertFrom(value, type, data);
}

xtti::conversion_map const dmxMapFixtureConversion{dmxMapFixtureConversions, &DmxMapFixtureConvertTo,
                                                   &DmxMapFixtureConvertFrom, 1};

} // namespace

// The start channel is a member of its own from version 4 on, and the conversion covers 0 to 3.
// The two ranges must keep meeting without gap or overlap.
xtti::member_map const DmxMapFixture::member_list =
    XTTI_MEMBERS_EX(DmxMapFixture, nullptr, &dmxMapFixtureConversion,
                    XTTI_MEMBER_X(startChan, 844, 1443, 0, DmxMapFixture::StartChanVersion),
                    XTTI_MEMBER(footprint, 22, 214), XTTI_MEMBER(fixId, 147, 215), XTTI_MEMBER(patchPointId, 231, 216));

xtti::member_map const DmxMapUniverse::member_list = XTTI_MEMBERS(
    DmxMapUniverse, XTTI_MEMBER(fixtures, 271, 232), XTTI_MEMBER(obId, 254, 233), XTTI_MEMBER(universeId, 22, 234));

// A map fresh from a show file has no universes, so CheckAdd refuses every patch with the Output
// Box text until they are filled in.
xtti::member_map const DmxMap::member_list =
    XTTI_MEMBERS(DmxMap, XTTI_MEMBER_X(universes, 273, 235, xtti::member_not_archived, 0),
                 XTTI_BASE(ShowItem, ShowItem::TypeCode, 236, L"ShowItem"));

} // namespace Lumadex

namespace {

void Lumadex_DmxChan_to_text(qor::text_base<wchar_t>& text, void const* p, xtti::type_reg const&)
{
    text << *static_cast<Lumadex::DmxChan const*>(p);
}

void Lumadex_DmxChan_from_text(qor::text_base<wchar_t>& text, void* p, xtti::type_reg const&)
{
    text >> *static_cast<Lumadex::DmxChan*>(p);
}

} // namespace

// Codes, names and member orders are shared by every stored show and node.
XTTI_CLASS(Lumadex_UnsignedInt, Lumadex::UnsignedInt, 873, "UnsignedInt", Lumadex::UnsignedInt::member_list, lifecycle,
           class_compare, class_text, single_field);
// Text goes through the two functions above, which use the channel's stream operators.
XTTI_CLASS(Lumadex_DmxChan, Lumadex::DmxChan, 844, "DmxChan", Lumadex::DmxChan::member_list, lifecycle, class_compare,
           user_to_text, user_from_text, single_field);
XTTI_CLASS(Lumadex_DmxMapFixture, Lumadex::DmxMapFixture, 258, "DmxMapFixture", Lumadex::DmxMapFixture::member_list,
           heap, class_compare);
// Codes link the types: 258 is the element of this list, whose own code 271 stands in the
// universe's member list. A code changed here must change there too.
XTTI_OWNER_DLIST(Lumadex_DmxMapFixtures, Lumadex::DmxMapFixtures, 271, "qor::owner_dlist<DmxMapFixture>", 258);
XTTI_CLASS(Lumadex_DmxMapUniverse, Lumadex::DmxMapUniverse, 272, "DmxMapUniverse", Lumadex::DmxMapUniverse::member_list,
           heap, class_compare);
XTTI_OWNER_DLIST(Lumadex_DmxMapUniverses, Lumadex::DmxMapUniverses, 273, "qor::owner_dlist<DmxMapUniverse>", 272);
XTTI_CLASS(Lumadex_DmxMap, Lumadex::DmxMap, 274, "DmxMap", Lumadex::DmxMap::member_list, lifecycle, class_compare,
           class_text);
// Gives a name to label 1443, under which the member list of DmxMapFixture holds the start
// channel.
xtti::data_label_reg Lumadex_Start_label_reg(1443, L"Start");
