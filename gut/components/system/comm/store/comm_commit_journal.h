#pragma once

#include "system/comm/object/comm_object_ref.h"
#include "system/comm/object/comm_types.h"
#include "system/comm/store/comm_id_map.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/string.h"

#include <cstdint>
#include <map>
#include <span>
#include <vector>

namespace Comm {

class Database;

// The changes a commit is about to make, kept until it has made all of
// them, so that a start after a crash makes them again: per array, the
// version that the array's commit makes (0 for an array that counts none)
// and each change by its archive id, the deleted marker for a removal.
//
// The sections: per array its id, its version and its changes, each an
// archive id and the reference's binary form, closed by 0xFFFFFFFF; a last
// 0xFFFFFFFF after the last array. A journal file is the archive header and
// the sections; a record of the pass journal holds the sections, each with
// the count its array's datastore had reached when the record was written
// (a version the datastore's file holds at least), then the id pairs that no
// datastore gives back by itself, as a schema archive id map, when there are
// any.
namespace CommitJournal {

using Changes = std::map<std::uint32_t, std::map<archive_id, ObjectRef<Object>>>;
// The version each counted array's commit makes.
using Versions = std::map<std::uint32_t, std::uint32_t>;

// Puts the journal in place whole or not at all (ObjectFile::ReplaceFile);
// throws qor::exception when it cannot.
void Write(qor::gstring const& path, Database const& database, Changes const& changes, Versions const& versions = {});
// False for a journal that is missing or does not read whole.
bool Read(qor::gstring const& path, Database const& database, Changes& changes, Versions* versions = nullptr);

// A record's body into an untagged stream: the sections and, when there
// are any, the id pairs. The stream may throw qor::exception.
void WriteBody(qor::ostream& stream, Database const& database, Changes const& changes, Versions const& versions,
               SchemaArchiveIdMap const& ids = {});
// The same body in memory, and back; Decode is false unless all of the bytes
// read as whole sections and a whole map after them.
std::vector<unsigned char> Encode(Database const& database, Changes const& changes, Versions const& versions,
                                  SchemaArchiveIdMap const& ids = {});
bool Decode(std::span<unsigned char const> bytes, Database const& database, Changes& changes, Versions& versions,
            SchemaArchiveIdMap* ids = nullptr);

void WriteSections(qor::ostream& stream, Changes const& changes, Versions const& versions);
// The archive stream may throw qor::exception on a cut form.
bool ReadSections(qor::istream& stream, Changes& changes, Versions& versions);

} // namespace CommitJournal

} // namespace Comm
