#pragma once

// The maps between the ids objects have in memory and the ids a datastore
// keeps them under, for one schema and for every schema of a server.

#include "system/comm/object/comm_types.h"

#include <cstdint>
#include <map>

namespace qor {
template <class T>
class text_base;
class istream;
class ostream;
} // namespace qor

namespace Comm {

// Object id to the archive id of that object.
class ArchiveIdMap : public std::map<ObjectId, archive_id> {
public:
    using std::map<ObjectId, archive_id>::map;
};

// Archive id to the object id stored under it.
class ObjectIdMap : public std::map<archive_id, ObjectId> {
public:
    using std::map<archive_id, ObjectId>::map;
};

// Schema id to that schema's map.
class SchemaArchiveIdMap : public std::map<array_id, ArchiveIdMap> {
public:
    using std::map<array_id, ArchiveIdMap>::map;
};

class SchemaObjectIdMap : public std::map<array_id, ObjectIdMap> {
public:
    using std::map<array_id, ObjectIdMap>::map;
};

// Binary forms, all words big-endian, as the backups receive them. A map is
// each entry in key order, its key and its value, ended by 0xFFFFFFFF, so a
// key 0xFFFFFFFF cannot be carried; a schema map is each schema in id order,
// its id and its map (empty ones too), ended by 0xFFFFFFFF.
qor::ostream& operator<<(qor::ostream& stream, ArchiveIdMap const& map);
qor::ostream& operator<<(qor::ostream& stream, ObjectIdMap const& map);
qor::ostream& operator<<(qor::ostream& stream, SchemaArchiveIdMap const& map);
qor::ostream& operator<<(qor::ostream& stream, SchemaObjectIdMap const& map);
// Reading adds to the map it is given, a key read replacing the value held.
// Only a whole map, read up to its end mark, is added: a stream that ends or
// fails before it is left failed with the map untouched, so that no mapping
// read short is ever applied.
qor::istream& operator>>(qor::istream& stream, ArchiveIdMap& map);
qor::istream& operator>>(qor::istream& stream, ObjectIdMap& map);
qor::istream& operator>>(qor::istream& stream, SchemaArchiveIdMap& map);
qor::istream& operator>>(qor::istream& stream, SchemaObjectIdMap& map);

// For log lines, in decimal: "5:65536, 6:65537"; schemas as
// "Schema 3, IDs: 5:65536", those with an empty map left out.
qor::text_base<char>& operator<<(qor::text_base<char>& text, ArchiveIdMap const& map);
qor::text_base<char>& operator<<(qor::text_base<char>& text, ObjectIdMap const& map);
qor::text_base<char>& operator<<(qor::text_base<char>& text, SchemaArchiveIdMap const& map);
qor::text_base<char>& operator<<(qor::text_base<char>& text, SchemaObjectIdMap const& map);

} // namespace Comm
