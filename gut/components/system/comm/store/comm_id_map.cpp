/*
 * Turns id maps into sequences of 32-bit words and back, and into text for log lines. The
 * operators at the end only choose the map type; the templates above do the work. Reading fills a
 * local map up to its last end mark and merges it into the caller's map only then.
 */
#include "system/comm/store/comm_id_map.h"

#include "system/comm/object/comm_word.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/text.h"

#include <iterator>

namespace Comm {

namespace {

constexpr std::uint32_t IdMapEnd = 0xFFFFFFFF;

// The map {5:7} becomes the words 5, 7, 0xFFFFFFFF, and an empty map the end mark alone. A value
// of 0xFFFFFFFF is harmless, as the reader looks for the mark only where a key stands.
template <class M>
void WriteIdPairs(qor::ostream& stream, M const& map)
{
    for (auto const& [key, value] : map) {
        WriteWord(stream, key);
        WriteWord(stream, value);
    }
    WriteWord(stream, IdMapEnd);
}

// {3:{5:7}} becomes 3, 5, 7 and two end marks, one for the inner map and one for the whole.
template <class S>
void WriteIdSchemas(qor::ostream& stream, S const& map)
{
    for (auto const& [id, inner] : map) {
        WriteWord(stream, id);
        WriteIdPairs(stream, inner);
    }
    WriteWord(stream, IdMapEnd);
}

// Into `into` up to the end mark; false once the stream has failed. Each
// pair costs eight bytes of input, so what is held grows only with what was
// read.
template <class M>
bool ReadIdPairs(qor::istream& stream, M& into)
{
    for (;;) {
        std::uint32_t key = IdMapEnd;
        // A failed read has to be told from the end mark, which `key` holds beforehand, so the
        // result is checked first.
        if (!ReadWord(stream, key))
            return false;
        if (key == IdMapEnd)
            return true;
        // Keys out of order or repeated are accepted too: 5, 7 followed by 5, 9 fails the
        // ascending test below and leaves 5:9.
        std::uint32_t value = IdMapEnd;
        if (!ReadWord(stream, value))
            return false;
        // Keys come in ascending order: after the last one the place is known.
        if (into.empty() || std::prev(into.end())->first < key)
            into.emplace_hint(into.end(), key, value);
        else
            into.insert_or_assign(key, value);
    }
}

template <class M>
void MergeIdPairs(M& map, M& read)
{
    // Swapping spares the copy when there is nothing to merge with. `read` is used up by this and
    // must not be relied on afterwards.
    if (map.empty()) {
        map.swap(read);
        return;
    }
    for (auto const& [key, value] : read)
        map.insert_or_assign(key, value);
}

template <class M>
qor::istream& ReadIdMap(qor::istream& stream, M& map)
{
    M read;
    if (ReadIdPairs(stream, read))
        MergeIdPairs(map, read);
    return stream;
}

template <class S>
qor::istream& ReadIdSchemas(qor::istream& stream, S& map)
{
    S read;
    for (;;) {
        std::uint32_t id = IdMapEnd;
        if (!ReadWord(stream, id))
            return stream;
        if (id == IdMapEnd)
            break;
        // A schema id that comes twice continues the same inner map. A stream that fails in a
        // later schema returns before the merge, so the whole schemas read earlier are dropped
        // too.
        if (!ReadIdPairs(stream, read[id]))
            return stream;
    }
    // map[id] makes an entry even for an empty inner map, so an empty schema survives writing and
    // reading.
    for (auto& [id, inner] : read)
        MergeIdPairs(map[id], inner);
    return stream;
}

template <class M>
qor::text_base<char>& IdPairsText(qor::text_base<char>& text, M const& map)
{
    bool first = true;
    for (auto const& [key, value] : map) {
        if (!first)
            text << ", ";
        first = false;
        text << key << ':' << value;
    }
    return text;
}

template <class S>
qor::text_base<char>& IdSchemasText(qor::text_base<char>& text, S const& map)
{
    bool first = true;
    for (auto const& [id, inner] : map) {
        // Skipped before `first` is cleared, so no separator is left in front: {1:{}, 3:{5:7}}
        // gives "Schema 3, IDs: 5:7".
        if (inner.empty())
            continue;
        if (!first)
            text << ", ";
        first = false;
        text << "Schema " << id << ", IDs: ";
        IdPairsText(text, inner);
    }
    return text;
}

} // namespace

qor::ostream& operator<<(qor::ostream& stream, ArchiveIdMap const& map)
{
    WriteIdPairs(stream, map);
    return stream;
}

qor::ostream& operator<<(qor::ostream& stream, ObjectIdMap const& map)
{
    WriteIdPairs(stream, map);
    return stream;
}

qor::ostream& operator<<(qor::ostream& stream, SchemaArchiveIdMap const& map)
{
    WriteIdSchemas(stream, map);
    return stream;
}

qor::ostream& operator<<(qor::ostream& stream, SchemaObjectIdMap const& map)
{
    WriteIdSchemas(stream, map);
    return stream;
}

qor::istream& operator>>(qor::istream& stream, ArchiveIdMap& map)
{
    return ReadIdMap(stream, map);
}

qor::istream& operator>>(qor::istream& stream, ObjectIdMap& map)
{
    return ReadIdMap(stream, map);
}

// The state of the returned stream is the only sign of a short read, so callers must test it
// before they use the map.
qor::istream& operator>>(qor::istream& stream, SchemaArchiveIdMap& map)
{
    return ReadIdSchemas(stream, map);
}

qor::istream& operator>>(qor::istream& stream, SchemaObjectIdMap& map)
{
    return ReadIdSchemas(stream, map);
}

qor::text_base<char>& operator<<(qor::text_base<char>& text, ArchiveIdMap const& map)
{
    return IdPairsText(text, map);
}

qor::text_base<char>& operator<<(qor::text_base<char>& text, ObjectIdMap const& map)
{
    return IdPairsText(text, map);
}

qor::text_base<char>& operator<<(qor::text_base<char>& text, SchemaArchiveIdMap const& map)
{
    return IdSchemasText(text, map);
}

qor::text_base<char>& operator<<(qor::text_base<char>& text, SchemaObjectIdMap const& map)
{
    return IdSchemasText(text, map);
}

} // namespace Comm
