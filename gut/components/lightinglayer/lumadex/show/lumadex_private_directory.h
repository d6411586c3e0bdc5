#pragma once

#include "system/qorlib/string.h"

namespace Lumadex {

// A directory of this process's own, readable by its owner alone: made
// exclusively, so that nothing another user placed there first is taken for
// it, and removed with its content when the object goes, unless it was
// given away with Release. Nothing it did not make is ever removed.
class PrivateDirectory {
public:
    // A fresh name in the parent: the prefix and six random characters.
    PrivateDirectory(qor::gstring const& parent, qor::gstring const& prefix);
    // Exactly this path, which must not exist yet.
    explicit PrivateDirectory(qor::gstring const& path);
    ~PrivateDirectory();
    PrivateDirectory(PrivateDirectory const&) = delete;
    PrivateDirectory& operator=(PrivateDirectory const&) = delete;

    bool IsMade() const { return m_made; }
    // Empty when it was not made.
    qor::gstring const& Path() const { return m_path; }
    // Leaves the directory in place.
    void Release() { m_made = false; }
    // Gives the directory the mode of the system's other directories and
    // renames it to `target`, which it then is, released; false, changing
    // nothing, when either fails.
    bool PutInPlace(qor::gstring const& target);

private:
    qor::gstring m_path;
    bool m_made = false;
};

} // namespace Lumadex
