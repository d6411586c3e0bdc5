#pragma once

#include "gearbox/model/fixture.h"

#include "system/qorlib/string.h"

#include <cstdint>
#include <optional>

namespace GearBox {

// Turns the library ids that media servers report into paths below a
// library-type node of the tree, and finds the names stored there again.
// Names come from the servers: one that reaches a path always stays one
// component under its parent.
class PathBuilder {
public:
    // The library's plain number (minor version 0) or its packed id: depth
    // in bits 0-7, the level indices in bits 8-15, 16-23 and 24-31.
    explicit PathBuilder(unsigned int libraryId) : m_libraryId(libraryId) {}

    static qor::cstring const& PathNodeSeparator();
    // The name as one path component: each "/" a blank, as is a trailing
    // escape character, which would join the component to the next; a name
    // the tree reads as a step ("", ".", "..", or one beginning with "..")
    // becomes `number`.
    static qor::cstring PathComponent(qor::cstring const& name, qor::cstring const& number);

    // Of `libraryId`, not the held id: "5/" for minor version 0, else the
    // used level indices each followed by "/" (a depth above 3 counts as 3).
    qor::cstring LibraryIdToPath(unsigned int minorVersion, unsigned int libraryId) const;
    // The stored name of the held library as a path component, or by
    // default its number: the id, or its indices written one after another
    // ("0" for the root library, which has none).
    qor::cstring ResolveLibraryNameToPath(Fixture const& fixture, unsigned int libraryType,
                                          unsigned int minorVersion) const;
    // The stored name of that element of the held library as a path
    // component, a stored name of no use as one giving the element's
    // number; empty when the element or its name is not stored.
    qor::cstring ResolveElementNameToPath(Fixture const& fixture, unsigned int libraryType, unsigned int minorVersion,
                                          unsigned int elementNumber) const;

private:
    qor::cstring DefaultLibraryName(unsigned int minorVersion) const;
    // The value of the "Name" beside the node at `search` below the root,
    // logged after the lead; none without either node.
    static std::optional<qor::cstring> StoredName(Fixture const& fixture, qor::cstring const& search,
                                                  char const* logLead);

    std::uint32_t m_libraryId;
};

} // namespace GearBox
