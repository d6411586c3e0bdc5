#pragma once

// The units in which objects move through the database: the objects of one
// array by id, and a change set over the whole database by array id.

#include "system/comm/object/comm_object_ref.h"
#include "system/comm/object/comm_types.h"

#include <QMetaType>

#include <map>

namespace qor {
template <class T>
class text_base;
class istream;
class ostream;
} // namespace qor

namespace Comm {

// Objects of one array by id. A value holds an object, a marker or nothing;
// copying the map shares the objects. In a change set an object is the new
// state of that id, "deleted" removes it, "not loaded" stands for data not
// present.
class ObjectMap : public std::map<ObjectId, ObjectRef<Object>> {
public:
    using std::map<ObjectId, ObjectRef<Object>>::map;

    // Applies `other` in id order. An entry holding an object replaces or
    // adds, with other's flag. An entry holding no object: with `erase` it
    // removes the id (applying a change set to a stored set), without it is
    // kept as it is (accumulating a change set, so removals are applied later).
    void Merge(ObjectMap const& other, bool erase);
    // Raises the version of every object in the map by one, as a commit
    // sends it. An object that another reference still holds is cloned
    // first, so that a change set that is never applied leaves no cached
    // object a version ahead. Markers and empty values are left alone.
    void Revise();
};

// A change set over the whole database: object maps by array id. An array may
// map to an empty object map.
class SchemaObjectMap : public std::map<array_id, ObjectMap> {
public:
    using std::map<array_id, ObjectMap>::map;

    // Merges each of other's arrays into this one's map of the same array
    // (made when missing), with the same flag.
    void Merge(SchemaObjectMap const& other, bool erase);
    void Revise();
};

// Binary forms, all words big-endian. An object map is each entry in id
// order, its id and then its reference's form, ended by 0xFFFFFFFF; a
// schema object map is each array in id order, its id and then its object
// map (empty ones too), ended by 0xFFFFFFFF.
qor::ostream& operator<<(qor::ostream& stream, ObjectMap const& map);
qor::ostream& operator<<(qor::ostream& stream, SchemaObjectMap const& map);
// Reading adds to the map it is given; an id it already holds takes the
// entry read, and a word 0 leaves it as it was. Only a whole map, read up to
// its end mark, is added: a stream that ends or fails before it is left
// failed, with the map untouched, so that no change set read short is applied.
qor::istream& operator>>(qor::istream& stream, ObjectMap& map);
qor::istream& operator>>(qor::istream& stream, SchemaObjectMap& map);

// For log lines: "1:10:2, 4:(deleted)"; arrays as "Array 3, Objects: ...",
// those with no objects left out.
qor::text_base<char>& operator<<(qor::text_base<char>& text, ObjectMap const& map);
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, ObjectMap const& map);
qor::text_base<char>& operator<<(qor::text_base<char>& text, SchemaObjectMap const& map);
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, SchemaObjectMap const& map);

} // namespace Comm

// Both travel by value through queued signals.
Q_DECLARE_METATYPE(Comm::ObjectMap)
Q_DECLARE_METATYPE(Comm::SchemaObjectMap)
