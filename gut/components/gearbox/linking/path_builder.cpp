/*
 * Converts library ids to tree paths and looks up the names stored at those paths. Both Resolve
 * methods build the path of a "Number" node, let StoredName read the "Name" beside it, and pass
 * the result through PathComponent. They differ when no name is stored: a library falls back to
 * its number, an element gives an empty string.
 */
#include "gearbox/linking/path_builder.h"

#include "gearbox/linking/linking_log.h"
#include "gearbox/model/schema.h"

#include "system/os/oslock.h"

#include <algorithm>

namespace GearBox {

namespace {

// Depth 0 to 3 and the level indices of a packed library id.
struct PackedId {
    // The limit of 3 keeps the loop inside `index`. For 0x00030502 the low byte gives depth 2,
    // then index[0] is 5 and index[1] is 3.
    explicit PackedId(std::uint32_t id) : depth(std::min<std::uint32_t>(id & 0xFF, 3))
    {
        for (std::uint32_t level = 0; level < depth; ++level)
            index[level] = (id >> (8 * (level + 1))) & 0xFF;
    }

    std::uint32_t depth;
    std::uint32_t index[3] = {};
};

} // namespace

qor::cstring const& PathBuilder::PathNodeSeparator()
{
    return TreeNode::PathNodeSeparator();
}

qor::cstring PathBuilder::PathComponent(qor::cstring const& name, qor::cstring const& number)
{
    // Each of these would be read as a step in the tree, not as a child's name; "..clips" is
    // caught too, as only the first two characters are compared. The test for empty also makes
    // back() below valid.
    if (name.empty() || name == "." || name.compare(0, 2, "..") == 0)
        return number;
    qor::cstring component = name;
    for (char& c : component)
        if (c == '/')
            c = ' ';
    if (component.back() == '\\')
        component.back() = ' ';
    return component;
}

// The packed id 0x00030502 gives "5/3/". Depth 0 gives an empty path, so a search then looks for
// "Number" directly below the library type.
qor::cstring PathBuilder::LibraryIdToPath(unsigned int minorVersion, unsigned int libraryId) const
{
    if (minorVersion == 0)
        return number_to_string(libraryId) + PathNodeSeparator();
    PackedId const packed(libraryId);
    qor::cstring path;
    for (std::uint32_t level = 0; level < packed.depth; ++level)
        path += number_to_string(packed.index[level]) + PathNodeSeparator();
    return path;
}

// The indices are joined without a separator, as the result must be one component: 0x00030502
// gives "53".
qor::cstring PathBuilder::DefaultLibraryName(unsigned int minorVersion) const
{
    if (minorVersion == 0)
        return number_to_string(m_libraryId);
    PackedId const packed(m_libraryId);
    // The root library has no index: an empty name would leave its folder.
    if (packed.depth == 0)
        return qor::cstring("0");
    qor::cstring name;
    for (std::uint32_t level = 0; level < packed.depth; ++level)
        name += number_to_string(packed.index[level]);
    return name;
}

// No value means that a node is missing; a name stored as an empty string is still a value, which
// PathComponent later turns into the number.
std::optional<qor::cstring> PathBuilder::StoredName(Fixture const& fixture, qor::cstring const& search,
                                                    char const* logLead)
{
    // One lock covers all the lookups and the copying of the value, so the nodes belong to the
    // same state of the tree.
    Os::Key const hold(fixture.TreeLock());
    TreeNode::Ptr const root = fixture.GetRootNode();
    if (!root)
        return std::nullopt;
    TreeNode::Ptr const number = root->Find(search);
    TreeNode::Ptr const owner = number ? number->GetParent() : nullptr;
    TreeNode::Ptr const name = owner ? owner->Find(Schema::Schema::Name()) : nullptr;
    if (!name)
        return std::nullopt;
    OS_LOG(PathLogContext(), Os::Log::Debug,
           logLead << name->GetAbsolutePath().c_str() << " value " << name->GetValueAsCString().c_str());
    return name->GetValueAsCString();
}

qor::cstring PathBuilder::ResolveLibraryNameToPath(Fixture const& fixture, unsigned int libraryType,
                                                   unsigned int minorVersion) const
{
    qor::cstring const number = DefaultLibraryName(minorVersion);
    // For library 7 of type 1 and minor version 0 this is "//Libraries/1/7/Number".
    qor::cstring const search = Schema::Schema::Libraries() + PathNodeSeparator() + number_to_string(libraryType) +
                                PathNodeSeparator() + LibraryIdToPath(minorVersion, m_libraryId) +
                                Schema::Schema::Number();
    std::optional<qor::cstring> const name =
        StoredName(fixture, search, "PathBuilder::LibraryNameToPath library name ");
    return name ? PathComponent(*name, number) : number;
}

qor::cstring PathBuilder::ResolveElementNameToPath(Fixture const& fixture, unsigned int libraryType,
                                                   unsigned int minorVersion, unsigned int elementNumber) const
{
    qor::cstring const number = number_to_string(elementNumber);
    qor::cstring const search = Schema::Schema::Libraries() + PathNodeSeparator() + number_to_string(libraryType) +
                                PathNodeSeparator() + LibraryIdToPath(minorVersion, m_libraryId) + number +
                                PathNodeSeparator() + Schema::Schema::Number();
    std::optional<qor::cstring> const name =
        StoredName(fixture, search, "PathBuilder::ResolveElementNameToPath libName ");
    // The empty result lets a caller tell an element without a stored name from one whose name is
    // unusable: for element 3, a stored ".." gives "3".
    return name ? PathComponent(*name, number) : qor::cstring();
}

} // namespace GearBox
