#pragma once

#include "system/comm/object/comm_object_ref.h"
#include "system/comm/object/comm_types.h"
#include "system/qorlib/string.h"

#include <cstdint>
#include <map>

namespace Comm {

class Database;

// The changes a commit is about to make, kept in a hidden file until it has
// made all of them, so that a start after a crash makes them again: per
// array, each change by its archive id, the deleted marker for a removal.
//
// The file: the archive header, then per array its id and its changes, each
// an archive id and the reference's binary form, closed by 0xFFFFFFFF; a
// last 0xFFFFFFFF after the last array.
namespace CommitJournal {

using Changes = std::map<std::uint32_t, std::map<archive_id, ObjectRef<Object>>>;

// Puts the journal in place whole or not at all (ObjectFile::ReplaceFile);
// throws qor::exception when it cannot.
void Write(qor::gstring const& path, Database const& database, Changes const& changes);
// False for a journal that is missing or does not read whole.
bool Read(qor::gstring const& path, Database const& database, Changes& changes);
// Read's work; the archive stream throws qor::exception on a cut file.
bool ReadSections(qor::gstring const& path, Database const& database, Changes& changes);

} // namespace CommitJournal

} // namespace Comm
