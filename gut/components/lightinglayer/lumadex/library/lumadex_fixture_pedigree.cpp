/*
 * Sorts fixtures into groups by their parent user number and finds the groups that make up a
 * compound type. FixturePedigree::addFixture files each fixture in a ChildFixtureGroup, together
 * with its maker and type names. Later, identifyCompoundFixtures asks every group to compare its
 * key, a sorted count of those names, with the key of the compound type, and a group that agrees
 * gives its fixtures to the type's parts. The fixtures therefore have to be added before the
 * groups are matched. Names rather than type ids decide, so equal types stored under different ids
 * still match.
 */
#include "lightinglayer/lumadex/library/lumadex_fixture_pedigree.h"

#include "lightinglayer/lumadex/library/lumadex_copy_report.h"
#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/library/lumadex_library.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "system/comm/database/comm_edit_session.h"

#include <algorithm>

namespace Lumadex {

namespace {

// Reads through the session with the non-throwing action, so a missing object arrives as an empty
// reference that the callers test.
template <class T>
Comm::ConstObjectRef<T> Read(Comm::EditSession& session, unsigned int array, unsigned int id)
{
    return Comm::ConstObjectRef<T>(session.GetObject(array, id, throw_off));
}

Comm::ConstObjectRef<ManufacturerInfo> Manufacturers(Comm::EditSession& session)
{
    return Read<ManufacturerInfo>(session, Library::ArrayId, Library::ManufacturersId);
}

// Names compare in lower case, so that makers spelt with other capitals are
// one maker.
CompoundType::KeyPart TypeKeyPart(ManufacturerInfo const& manufacturers, Type const& type)
{
    return CompoundType::KeyPart{ReportText(manufacturers.GetName(type.manuUid)).toLower(),
                                 ReportText(type.GetName()).toLower(), 1};
}

// The relative number of a fixture that carries the group's own number instead of one below it.
UserNum NoComponents()
{
    UserNum none;
    none = std::vector<unsigned int>();
    return none;
}

} // namespace

// Fixtures with the same relative number are kept side by side, which getKey later takes as a
// reason to give no key. Adding the same child again doesn't lengthen the list, though its names
// are replaced.
void ChildFixtureGroup::addFixture(UserNum const& relative, ChildFixture const& child,
                                   CompoundType::KeyPart const& keyPart)
{
    std::vector<ChildFixture>& sharing = children[relative];
    if (std::find(sharing.begin(), sharing.end(), child) == sharing.end())
        sharing.push_back(child);
    keyParts[child.fixId] = keyPart;
}

// Counts the group's fixtures by maker and type, so two heads and a base of one maker give two
// parts with counts 2 and 1. The key is empty when the group has no children, when two fixtures
// share a number, or when a maker or type can't be read.
CompoundType::Key ChildFixtureGroup::getKey(Comm::EditSession& session)
{
    if (children.empty())
        return {};
    Comm::ConstObjectRef<ManufacturerInfo> const manufacturers = Manufacturers(session);
    if (!manufacturers)
        return {};
    CompoundType::Key key;
    for (auto const& [relative, sharing] : children) {
        if (sharing.size() != 1)
            return {};
        ChildFixture const& child = sharing.front();
        // Names already stored with the fixture are used first; the type is read only when they
        // are missing, and the result is kept for the next call.
        auto named = keyParts.find(child.fixId);
        if (named == keyParts.end()) {
            Comm::ConstObjectRef<Type> const type = Read<Type>(session, Type::ArrayId, child.typeId);
            if (!type)
                return {};
            named = keyParts.emplace(child.fixId, TypeKeyPart(*manufacturers, *type)).first;
        }
        CompoundType::KeyPart const& part = named->second;
        // Only the names are compared, because the count of the entry found may already be above
        // 1.
        auto const same = std::find_if(key.begin(), key.end(), [&](CompoundType::KeyPart const& entry) {
            return entry.m_manuName == part.m_manuName && entry.m_typeName == part.m_typeName;
        });
        if (same != key.end())
            ++same->m_count;
        else
            key.push_back(CompoundType::KeyPart{part.m_manuName, part.m_typeName, 1});
    }
    // Sorted so that two keys compare equal whatever order the fixtures are numbered in.
    std::sort(key.begin(), key.end());
    return key;
}

CompoundType::Key ChildFixtureGroup::getKey()
{
    Comm::EditSession session(*Database::Get());
    return getKey(session);
}

// Assigns a fixture of the group to each part type and appends them to output in the order of the
// part types. Nothing is written to output or instances until all the parts are filled, so a false
// return leaves both as they were.
bool ChildFixtureGroup::identifyPartFixtures(CompoundTypeId id, CompoundType::Key const& key,
                                             Comm::EditSession& session, std::vector<FixId>& output)
{
    if (getKey(session) != key)
        return false;
    Comm::ConstObjectRef<ManufacturerInfo> const manufacturers = Manufacturers(session);
    Comm::ConstObjectRef<CompoundType> const compound = Read<CompoundType>(session, CompoundType::ArrayId, id);
    if (!manufacturers || !compound)
        return false;
    // A copy from which assigned fixtures are removed, so none fills two parts. With fixtures 4
    // and 7 of the same type and two parts wanting it, the first part gets 4 and the second 7, as
    // the map is in id order.
    std::map<FixId, CompoundType::KeyPart> unassigned = keyParts;
    std::vector<FixId> parts;
    FixId mainFixture;
    for (std::size_t i = 0; i < compound->m_partTypes.size(); ++i) {
        Comm::ConstObjectRef<Type> const type = Read<Type>(session, Type::ArrayId, compound->m_partTypes[i].m_typeId);
        if (!type)
            return false;
        CompoundType::KeyPart const wanted = TypeKeyPart(*manufacturers, *type);
        auto const taken = std::find_if(unassigned.begin(), unassigned.end(),
                                        [&](auto const& entry) { return entry.second == wanted; });
        if (taken == unassigned.end())
            return false;
        parts.push_back(taken->first);
        if (i == compound->m_mainPartIndex)
            mainFixture = taken->first;
        unassigned.erase(taken);
    }
    instances.emplace(mainFixture, id);
    output.insert(output.end(), parts.begin(), parts.end());
    return true;
}

std::pair<FixId, CompoundTypeId> ChildFixtureGroup::getCompoundInstance() const
{
    return instances.empty() ? std::pair<FixId, CompoundTypeId>() : *instances.begin();
}

// A fixture whose maker list, own object or type can't be read is left out without a message.
void FixturePedigree::addFixture(FixId fixId, Comm::EditSession& session)
{
    Comm::ConstObjectRef<ManufacturerInfo> const manufacturers = Manufacturers(session);
    if (!manufacturers)
        return;
    Comm::ConstObjectRef<Fixture> const fixture = Read<Fixture>(session, Fixture::ArrayId, fixId);
    if (!fixture)
        return;
    Comm::ConstObjectRef<Type> const type = Read<Type>(session, Type::ArrayId, fixture->typeId);
    if (!type)
        return;
    CompoundType::KeyPart const names = TypeKeyPart(*manufacturers, *type);
    addFixture(fixture->typeId, fixId, fixture->userNum, names.m_manuName, names.m_typeName);
}

// The names have to be in lower case, as TypeKeyPart makes them, because identifyPartFixtures
// compares them with names made that way.
void FixturePedigree::addFixture(TypeId typeId, FixId fixId, UserNum const& number, QString const& manufacturer,
                                 QString const& typeName)
{
    CompoundType::KeyPart const part{manufacturer, typeName, 1};
    ChildFixture const child{typeId, fixId};
    if (!number.isValid())
        return;
    // A number that already has a group joins it, so the order of adding matters: fixture 5 added
    // after 5.1 goes into group 5, but added before it goes into the group of its own parent.
    auto const own = groups.find(number);
    if (own != groups.end()) {
        own->second.addFixture(NoComponents(), child, part);
        return;
    }
    UserNum const parent = number.parent();
    groups[parent].addFixture(number - parent, child, part);
}

// Returns how many groups matched. Each match is stored under its group's main fixture, with the
// parts in the order of the compound type.
unsigned int FixturePedigree::identifyCompoundFixtures(CompoundTypeId id, CompoundType::Key const& key,
                                                       Comm::EditSession& session,
                                                       std::map<FixId, std::vector<FixId>>& result)
{
    unsigned int matched = 0;
    for (auto& [number, group] : groups) {
        std::vector<FixId> parts;
        if (!group.identifyPartFixtures(id, key, session, parts))
            continue;
        result[group.getCompoundInstance().first] = std::move(parts);
        ++matched;
    }
    return matched;
}

} // namespace Lumadex
