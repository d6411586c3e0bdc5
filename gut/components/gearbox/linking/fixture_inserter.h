#pragma once

#include "gearbox/linking/composite_fixture.h"
#include "gearbox/linking/composite_fixture_selector.h"
#include "gearbox/linking/composite_type.h"
#include "gearbox/model/tree_node.h"

#include "cloud/cloud_guid.h"

#include "system/qorlib/string.h"

#include <map>
#include <optional>

namespace GearBox {

class Fixture;

// Queues the seven values of the show type's branch (its id, manufacturer
// name and id, name, product, configuration and revision ids) on the
// object, for the caller's CommitNodes; false, with nothing queued, for a
// type the show lacks.
bool QueueShowType(Fixture& fixture, unsigned int typeId);

// QueueShowType for many fixtures in one pass: each show type is read and
// its seven paths formed once for the life of this object, as a pass over
// hundreds of fixtures of a few types would otherwise do for each.
class ShowTypeEntries {
public:
    bool Queue(Fixture& fixture, unsigned int typeId);

private:
    struct Entries {
        qor::cstring typeIdPath, manufacturerPath, manufacturerIdPath, namePath, productIdPath, configIdPath,
            revisionIdPath;
        qor::cstring manufacturer;
        unsigned int manufacturerId = 0;
        qor::gstring name;
        unsigned int productId = 0, configId = 0, revisionId = 0;
    };
    // None for a type the show lacks.
    std::map<unsigned int, std::optional<Entries>> m_types;
};

// Writes the links between a media server and the show into the server's
// linked object: below '//Product/' one branch per show type of the server
// ("TypeId", "Manufacturer", "ManufacturerId", "Name", "ProductId",
// "ConfigId", "RevisionId") and in it one '<fixture id>/FixtureId' leaf per
// show fixture that stands for the server.
//
// A tree is named by its object's guid or by any of its nodes; an object
// that is not a media server's counts as missing and gets nothing. No
// operation holds a tree's lock while it writes or asks a selector.
class FixtureInserter {
public:
    FixtureInserter();

    // Links every show fixture with a patch record of this server (see
    // ServerIdentity); true when a fixture leaf was new.
    bool ReloadShowFixtureMapping(cloud::Guid const& guid) const;
    // Links the composite fixtures patched to this processor node whose
    // part types the tree has; the show's equal composites cannot be told
    // apart and none of them is linked. True when a fixture leaf was new.
    bool ResolveFixtures(cloud::Guid const& guid) const;
    // The type branches of the manufacturer's composite types that the tree
    // lacks; true when a branch was new.
    bool ResolveTypes(cloud::Guid const& guid, qor::gstring const& manufacturer) const;
    // The composite's fixture leaves, whether there or not; true when it
    // has parts.
    bool InsertFixture(TreeNode::Ptr node, CompositeFixturePtr fixture) const;
    // One branch a part, each sent as one list; true when it has parts.
    bool InsertType(TreeNode::Ptr node, CompositeTypePtr type) const;
    // The branches of the composite types, of the first part's
    // manufacturer, whose parts' types the fixture's parts have.
    bool InsertType(TreeNode::Ptr node, CompositeFixturePtr fixture) const;
    // Every type branch with its fixture leaves; the product's own keys stay.
    bool RemoveTypes(TreeNode::Ptr node) const;

private:
    CompositeFixtureSelector m_compositeFixtures;
};

} // namespace GearBox
