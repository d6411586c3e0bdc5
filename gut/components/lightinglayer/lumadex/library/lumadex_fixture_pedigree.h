#pragma once

#include "lightinglayer/lumadex/basics/lumadex_usernum.h"
#include "lightinglayer/lumadex/library/lumadex_compound_type.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"

#include <QString>

#include <map>
#include <set>
#include <utility>
#include <vector>

namespace Comm {
class EditSession;
}

namespace Lumadex {

// One fixture of a group.
struct ChildFixture {
    TypeId typeId;
    FixId fixId;

    bool operator==(ChildFixture const&) const = default;
};

// The fixtures that share one parent user number, by their number below it,
// with their types' names and the compound fixtures found among them.
class ChildFixtureGroup {
public:
    // Appends the child under the relative number unless it is there
    // already; the key part is the fixture's from now on.
    void addFixture(UserNum const& relative, ChildFixture const& child, CompoundType::KeyPart const& keyPart);
    // The group's key, the names of a fixture added without them read
    // through the session; empty when two fixtures share a relative number
    // or something cannot be read.
    CompoundType::Key getKey(Comm::EditSession& session);
    // The same through a session of its own on the current show.
    CompoundType::Key getKey();
    // Whether the group is an instance of the compound type of that key: its
    // parts, in order, take the group's fixtures of their type in ascending
    // fixture id, which are appended to the output in part order, and the
    // instance is recorded.
    bool identifyPartFixtures(CompoundTypeId id, CompoundType::Key const& key, Comm::EditSession& session,
                              std::vector<FixId>& output);
    // The instance with the lowest main fixture, then compound type; both
    // invalid without one.
    std::pair<FixId, CompoundTypeId> getCompoundInstance() const;

    std::map<UserNum, std::vector<ChildFixture>> children;
    std::map<FixId, CompoundType::KeyPart> keyParts;
    // The main fixture of each compound fixture found, with its type.
    std::set<std::pair<FixId, CompoundTypeId>> instances;
};

// Patched fixtures grouped by the parent of their user number (10.1 and 10.2
// under 10, with 10 itself), to find compound fixtures among fixtures
// patched one by one. It reads the show and writes nothing.
class FixturePedigree {
public:
    // Adds the fixture with its type's names in lower case; nothing when
    // the fixture, its type or the manufacturer table cannot be read.
    void addFixture(FixId fixId, Comm::EditSession& session);
    // Adds the fixture to the group of its number when there is one, else
    // to the group of its number's parent; nothing for an invalid number.
    void addFixture(TypeId typeId, FixId fixId, UserNum const& number, QString const& manufacturer,
                    QString const& typeName);
    // Identifies the compound type in every group, mapping each instance's
    // main fixture to its part fixtures; how many groups matched.
    unsigned int identifyCompoundFixtures(CompoundTypeId id, CompoundType::Key const& key, Comm::EditSession& session,
                                          std::map<FixId, std::vector<FixId>>& result);

    std::map<UserNum, ChildFixtureGroup> groups;
};

} // namespace Lumadex
