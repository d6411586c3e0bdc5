/*
 * Merges, revises, prints and streams maps of object references, alone or grouped by array. In
 * binary form a map is a run of ids and references closed by an end mark, and the grouped form
 * nests such maps under array ids with an end mark of its own. Reading goes straight into the
 * target map, and MapReading notes what it changes, so a stream that breaks off leaves the map as
 * it was. Revise replaces shared objects by clones before it raises their version.
 */
#include "system/comm/object/comm_object_map.h"

#include "system/comm/object/comm_word.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/text.h"

#include <iterator>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

namespace Comm {

namespace {

// Stands in place of an id, so no object or array may have this id: a reader would take it for the
// end.
constexpr std::uint32_t EndMark = 0xFFFFFFFF;

// Reads entries straight into a map, and keeps what it needs to put the
// map back as it was if the stream does not reach the end mark: nothing for
// a map that was empty, else each entry replaced and each id added.
class MapReading {
public:
    // Noted before the first entry is read, since the map does not stay empty during the reading.
    explicit MapReading(ObjectMap& map) : m_map(map), m_wasEmpty(map.empty()) {}

    bool Read(qor::istream& stream)
    {
        for (;;) {
            std::uint32_t id = EndMark;
            if (!ReadWord(stream, id))
                return false;
            if (id == EndMark)
                return true;
            // Ids come in ascending order: after the last one the place is known.
            ObjectMap::iterator entry;
            bool added = true;
            // With 1 and 4 in the map, 7 goes straight to the end without a search. An id not
            // above the last may already be there, and try_emplace then yields the held entry
            // unchanged.
            if (m_map.empty() || std::prev(m_map.end())->first < id)
                entry = m_map.emplace_hint(m_map.end(), id, ObjectRef<Object>());
            else
                std::tie(entry, added) = m_map.try_emplace(id);
            // The note must come before ReadReference, which overwrites the entry; afterwards the
            // old reference would be lost, and an entry that failed halfway would have no note.
            if (!m_wasEmpty)
                m_undo.push_back(added ? Undo{id, {}, false} : Undo{id, entry->second, true});
            if (!ReadReference(stream, entry->second))
                return false;
        }
    }

    void Restore()
    {
        if (m_wasEmpty) {
            m_map.clear();
            return;
        }
        // Latest first, so that an id read twice ends as it was before both.
        for (auto undo = m_undo.rbegin(); undo != m_undo.rend(); ++undo) {
            // If 5 was absent and is read twice, the notes are "added" and then "held the first
            // reference". Backwards, the first reference returns and then the entry goes;
            // forwards, 5 would stay in the map.
            if (undo->existed)
                m_map[undo->id] = std::move(undo->ref);
            else
                m_map.erase(undo->id);
        }
    }

private:
    struct Undo {
        ObjectId id;
        ObjectRef<Object> ref;
        bool existed;
    };

    // Held by reference, so the map must stay in place until Read and any Restore are done.
    ObjectMap& m_map;
    bool const m_wasEmpty;
    std::vector<Undo> m_undo;
};

// The separators are arrays of C because one string literal cannot serve both char and wchar_t.
// Ids 2 and 5 come out as "2:", the reference, ", 5:" and the second reference.
template <class C>
qor::text_base<C>& WriteMap(qor::text_base<C>& text, ObjectMap const& map)
{
    static constexpr C separator[] = {',', ' ', 0};
    bool first = true;
    for (auto const& [id, ref] : map) {
        if (!first)
            text << separator;
        first = false;
        text << id << C(':') << ref;
    }
    return text;
}

template <class C>
qor::text_base<C>& WriteSchemaMap(qor::text_base<C>& text, SchemaObjectMap const& map)
{
    static constexpr C array[] = {'A', 'r', 'r', 'a', 'y', ' ', 0};
    static constexpr C objects[] = {',', ' ', 'O', 'b', 'j', 'e', 'c', 't', 's', ':', ' ', 0};
    static constexpr C separator[] = {',', ' ', 0};
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it->second.empty())
            continue;
        text << array << it->first << objects;
        WriteMap(text, it->second);
        if (std::next(it) != map.end())
            text << separator;
    }
    return text;
}

// The comma expression makes both Qt registrations run when the statics are initialised; the
// integer itself has no use.
[[maybe_unused]] int const metaTypes =
    (qRegisterMetaType<ObjectMap>("Comm::ObjectMap"), qRegisterMetaType<SchemaObjectMap>("Comm::SchemaObjectMap"));

} // namespace

// An empty reference in other means a removal when erase is set, and is otherwise stored like any
// value. With {1:a, 2:b} here and {2:empty, 3:empty, 4:d} in other, erasing gives {1:a, 4:d};
// without it, 2 and 3 are both held as empty.
void ObjectMap::Merge(ObjectMap const& other, bool erase)
{
    // Without this branch, the loop below could erase the very entry it stands on.
    if (&other == this) {
        // Each entry meets itself: only the removals happen.
        if (erase)
            std::erase_if(*this, [](value_type const& entry) { return !entry.second.bool_isvalid(); });
        return;
    }
    for (auto const& [id, ref] : other) {
        auto held = find(id);
        if (held == end()) {
            if (ref.bool_isvalid() || !erase)
                emplace(id, ref);
        } else if (ref.bool_isvalid() || !erase) {
            held->second = ref;
        } else {
            this->erase(held);
        }
    }
}

void ObjectMap::Revise()
{
    for (auto& [id, ref] : *this) {
        Object const* object = ref.GetObject();
        if (!object)
            continue;
        // A count of 1 means that this map alone holds the object, which can then be changed in
        // place. Otherwise a clone takes its place here: a shared object at version 4 stays at 4
        // for its other holders, and the clone becomes 5.
        if (object->GetRefCount() != 1) {
            ref = object->Clone();
            object = ref.GetObject();
        }
        object->IncVersion();
    }
}

void SchemaObjectMap::Merge(SchemaObjectMap const& other, bool erase)
{
    // Each inner map is merged with itself, which removes empty references if asked. An array that
    // loses its last object stays as an empty map.
    if (&other == this) {
        for (auto& [id, objects] : *this)
            objects.Merge(objects, erase);
        return;
    }
    // The index operator makes an array that is not here yet, so it gets an entry even if nothing
    // is merged into it.
    for (auto const& [id, objects] : other)
        (*this)[id].Merge(objects, erase);
}

void SchemaObjectMap::Revise()
{
    for (auto& [id, objects] : *this)
        objects.Revise();
}

qor::ostream& operator<<(qor::ostream& stream, ObjectMap const& map)
{
    for (auto const& [id, ref] : map) {
        WriteWord(stream, id);
        stream << ref;
    }
    WriteWord(stream, EndMark);
    return stream;
}

qor::ostream& operator<<(qor::ostream& stream, SchemaObjectMap const& map)
{
    for (auto const& [id, objects] : map) {
        // The inner map writes its own end mark: array 17 without objects gives 17, an end mark
        // for the map and another for the whole.
        WriteWord(stream, id);
        stream << objects;
    }
    WriteWord(stream, EndMark);
    return stream;
}

qor::istream& operator>>(qor::istream& stream, ObjectMap& map)
{
    MapReading reading(map);
    // The stream is returned either way, so a caller learns of a failed read from the stream's
    // state, not from the map.
    if (!reading.Read(stream))
        reading.Restore();
    return stream;
}

qor::istream& operator>>(qor::istream& stream, SchemaObjectMap& map)
{
    // Each array's reading, in the order first met, and the arrays this read made.
    std::vector<std::unique_ptr<MapReading>> readings;
    // An array id met twice goes on with its first reading, so one list of notes covers both parts
    // and m_wasEmpty still tells how the map was before the stream.
    std::map<array_id, MapReading*> byArray;
    std::vector<array_id> made;
    bool whole = false;
    for (;;) {
        std::uint32_t id = EndMark;
        if (!ReadWord(stream, id))
            break;
        if (id == EndMark) {
            // Set only at the outer end mark; a stream that ends after a complete inner map still
            // counts as broken off.
            whole = true;
            break;
        }
        auto [entry, added] = map.try_emplace(id);
        if (added)
            made.push_back(id);
        MapReading*& reading = byArray[id];
        if (!reading) {
            // The reading keeps a reference to the inner map, which stays valid as more arrays are
            // added, because a std::map does not move its elements.
            readings.push_back(std::make_unique<MapReading>(entry->second));
            reading = readings.back().get();
        }
        if (!reading->Read(stream))
            break;
    }
    if (!whole) {
        // The restoring must come before the erasing: the readings refer to maps inside the
        // entries that the next loop removes.
        for (auto reading = readings.rbegin(); reading != readings.rend(); ++reading)
            (*reading)->Restore();
        for (array_id id : made)
            map.erase(id);
    }
    return stream;
}

qor::text_base<char>& operator<<(qor::text_base<char>& text, ObjectMap const& map)
{
    return WriteMap(text, map);
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, ObjectMap const& map)
{
    return WriteMap(text, map);
}

qor::text_base<char>& operator<<(qor::text_base<char>& text, SchemaObjectMap const& map)
{
    return WriteSchemaMap(text, map);
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, SchemaObjectMap const& map)
{
    return WriteSchemaMap(text, map);
}

} // namespace Comm
