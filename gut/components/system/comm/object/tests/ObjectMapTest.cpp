/*
 * Checks object maps and schema object maps by building small ones from stamped fixtures and
 * comparing whole results as bytes or as text. Written gives the binary form, Text the log form,
 * and Entries a state line that also shows the copy-on-write flag. ExpectForms runs table cases
 * through writer, log text and reader; the tests after it cover reading into a filled map, cut
 * streams, merging, revising and passage through QVariant. Where sharing or cloning matters,
 * object addresses are compared, since equal text cannot tell a clone from its source.
 */
#include "system/comm/object/comm_object_map.h"
#include "system/comm/object/tests/CommTestObjects.h"

#include "system/qorlib/text.h"
#include "testsupport/system/ByteStream.h"

#include <QMetaType>
#include <QVariant>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace commtest {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Comm::ObjectMap;
using Comm::SchemaObjectMap;
using testsupport::Concat;
using Ref = Comm::ObjectRef<Comm::Object>;

// Equals invalid_object_id, so no valid id can be mistaken for it. In a schema map one closes an
// array's objects and a further one closes the set.
Bytes const End = {0xFF, 0xFF, 0xFF, 0xFF};

// A Fixture's reference form: sequence, type-coded object, level, version.
Bytes FixtureForm(std::uint8_t sequence, std::uint8_t level, std::uint8_t version)
{
    // The three parameters fill only the last byte of their big-endian words, so they stop at 255.
    // A sequence below 3 would be read as a marker or as no change, not as an object.
    return {0, 0, 0, sequence, 0xD7, 0x31, 0xEB, 0xF1, 0, 0, 0, level, 0, 0, 0, version};
}

// Takes the reference by value, so the flag changes on the copy and the caller's own reference
// keeps its flag.
Ref Flagged(Ref ref, bool copyOnWrite)
{
    ref.SetCopyOnWrite(copyOnWrite);
    return ref;
}

template <class M>
Bytes Written(M const& map)
{
    testsupport::ByteStream out;
    out << map;
    return out.Bytes();
}

// Logs the map through the narrow and the wide operator and expects the same characters from both,
// so one expected string in a case covers the two.
template <class M>
std::string Text(M const& map)
{
    qor::ctext narrow(256, 0);
    narrow << map;
    qor::gtext wide(256, 0);
    wide << map;
    EXPECT_EQ(std::string(narrow.c_str()), std::string(qor::ctext(wide.c_str()).c_str()));
    return narrow.c_str();
}

// Each entry's state in one text: "id:text/flag", flag c (copy-on-write) or p (plain).
std::string Entries(ObjectMap const& map)
{
    std::string all;
    // The map walks in ascending id order, so the expected strings can be fixed. An empty value
    // prints nothing between colon and slash, as in "8:/c".
    for (auto const& [id, ref] : map) {
        qor::ctext t(32, 0);
        t << id << ':' << ref << '/' << (ref.GetCopyOnWrite() ? 'c' : 'p');
        all += std::string(all.empty() ? "" : " ") + t.c_str();
    }
    return all;
}

// A map's bytes and text, and the bytes back through its reader.
template <class M>
struct FormCase {
    char const* name;
    M map;
    Bytes bytes;
    std::string text;
};

template <class M>
void ExpectForms(std::vector<FormCase<M>> const& cases)
{
    for (FormCase<M> const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Written(c.map), c.bytes);
        EXPECT_EQ(Text(c.map), c.text);

        // Starts empty because reading adds to what a map already holds.
        M back;
        testsupport::ByteStream in(c.bytes);
        in >> back;
        EXPECT_TRUE(in.igood());
        // The reader must stop right at the last end mark and consume nothing beyond it.
        EXPECT_TRUE(in.Rest().empty());
        // Compared as bytes, since the objects read are new instances at other addresses.
        EXPECT_EQ(Written(back), c.bytes);
    }
}

TEST(ObjectMapTest, BinaryAndTextFormsOfObjectMaps)
{
    // In the third case id 2 carries the word 0: for an id the map lacks, reading still makes an
    // entry with an empty value, or the bytes would not come back the same. In the last, "1:10:2"
    // is id, sequence and version; level 7 shows only in the bytes.
    ExpectForms<ObjectMap>({
        {"empty", {}, End, ""},
        {"a removal", {{5, Marker(true)}}, Concat({{0, 0, 0, 5, 0, 0, 0, 2}, End}), "5:(deleted)"},
        {"an id not loaded and an empty value",
         {{1, Marker(false)}, {2, Ref()}},
         Concat({{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0}, End}),
         "1:(not loaded), 2:"},
        {"an object and a removal",
         {{1, Ref(Stamped(7, 10, 2))}, {4, Marker(true)}},
         Concat({{0, 0, 0, 1}, FixtureForm(10, 7, 2), {0, 0, 0, 4, 0, 0, 0, 2}, End}),
         "1:10:2, 4:(deleted)"},
    });
}

TEST(ObjectMapTest, BinaryAndTextFormsOfSchemaObjectMaps)
{
    ExpectForms<SchemaObjectMap>({
        {"empty", {}, End, ""},
        {"an array without objects", {{3, {}}}, Concat({{0, 0, 0, 3}, End, End}), ""},
        {"two arrays",
         {{2, {{9, Marker(true)}}}, {7, {{1, Ref(Stamped(5, 3, 0))}}}},
         Concat({{0, 0, 0, 2, 0, 0, 0, 9, 0, 0, 0, 2}, End, {0, 0, 0, 7, 0, 0, 0, 1}, FixtureForm(3, 5, 0), End, End}),
         "Array 2, Objects: 9:(deleted), Array 7, Objects: 1:3:0"},
        // The separator follows a written array whenever another follows, even one left out.
        {"an empty array last",
         {{2, {{9, Marker(false)}}}, {5, {}}},
         Concat({{0, 0, 0, 2, 0, 0, 0, 9, 0, 0, 0, 1}, End, {0, 0, 0, 5}, End, End}),
         "Array 2, Objects: 9:(not loaded), "},
    });
}

TEST(ObjectMapTest, ReadingAddsToTheMapItIsGiven)
{
    // Bare pointers that hold no count: the map has the only references. `replaced` must not be
    // used after the read, which drops its object.
    Fixture* kept = Stamped(1, 20, 0);
    Fixture* replaced = Stamped(2, 21, 0);
    Fixture* untouched = Stamped(3, 22, 0);
    ObjectMap map{{1, Ref(kept)}, {2, Flagged(Ref(replaced), false)}, {3, Ref(untouched)}};
    // 2 takes an object, 3 reads the word 0, 6 is new, 8 is new with the word 0.
    Bytes const bytes = Concat({{0, 0, 0, 2},
                                FixtureForm(30, 9, 1),
                                {0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 2, 0, 0, 0, 8, 0, 0, 0, 0},
                                End});
    testsupport::ByteStream in(bytes);
    in >> map;
    EXPECT_TRUE(in.igood());
    // Entry 2 holds the object read but keeps its own plain flag; entry 8 is made with the default
    // one.
    EXPECT_EQ(Entries(map), "1:20:0/c 2:30:1/p 3:22:0/c 6:(deleted)/c 8:/c");
    EXPECT_EQ(map[1].GetObject(), kept);
    EXPECT_EQ(map[3].GetObject(), untouched);
}

// A change set read short is never taken for a whole one: every cut of a
// valid stream fails it and leaves the map as it was.
TEST(ObjectMapTest, AStreamThatEndsBeforeTheEndMarkFailsAndLeavesTheMapAlone)
{
    SchemaObjectMap const full{{2, {{9, Marker(true)}, {10, Ref(Stamped(5, 3, 1))}}}, {7, {{1, Marker(false)}}}};
    Bytes const bytes = Written(full);
    // Cuts also fall on clean boundaries. Cut 36 ends just behind array 2's end mark, with that
    // array complete, and must still fail because the set's own mark is absent.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        // Id 9 is held here and removed by the stream, so a partly applied read would show.
        SchemaObjectMap schemaMap{{2, {{9, Ref(Stamped(1, 40, 0))}}}};
        Bytes const before = Written(schemaMap);
        testsupport::ByteStream in(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(cut)));
        in >> schemaMap;
        EXPECT_FALSE(in.igood());
        EXPECT_EQ(Written(schemaMap), before);
    }
    // The same for the reader of a single object map, which has no array id in front. From cut 8
    // on the removal of id 9 has been read in full, yet the entry must stay.
    Bytes const objects = Written(full.at(2));
    for (std::size_t cut = 0; cut < objects.size(); ++cut) {
        SCOPED_TRACE(cut);
        ObjectMap map{{9, Ref(Stamped(1, 40, 0))}};
        testsupport::ByteStream in(Bytes(objects.begin(), objects.begin() + static_cast<long>(cut)));
        in >> map;
        EXPECT_FALSE(in.igood());
        EXPECT_EQ(Entries(map), "9:40:0/c");
    }
}

TEST(ObjectMapTest, MergeAccumulatesOrAppliesAChangeSet)
{
    // The count lives in the object, so references made separately from one raw pointer share it.
    // The table below keeps both objects alive to the end of the test.
    Fixture* a = Stamped(1, 10, 0);
    Fixture* b = Stamped(2, 11, 0);
    struct Case {
        char const* name;
        ObjectMap into;
        ObjectMap other;
        std::string accumulated; // erase false
        std::string applied;     // erase true
    };
    Case const cases[] = {
        {"an object replaces one, with the merged flag",
         {{5, Ref(b)}},
         {{5, Flagged(Ref(a), false)}},
         "5:10:0/p",
         "5:10:0/p"},
        {"a removal of a held id", {{5, Ref(b)}}, {{5, Marker(true)}}, "5:(deleted)/c", ""},
        {"a removal of an id not held", {{1, Ref(b)}}, {{7, Marker(true)}}, "1:11:0/c 7:(deleted)/c", "1:11:0/c"},
        {"an empty value acts as a marker", {{5, Ref(b)}}, {{5, Ref()}}, "5:/c", ""},
        {"not loaded over an object", {{5, Ref(b)}}, {{5, Flagged(Marker(false), false)}}, "5:(not loaded)/p", ""},
        {"an object added", {}, {{3, Ref(a)}}, "3:10:0/c", "3:10:0/c"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Both modes start from a fresh copy of the same map, so neither sees the other's result.
        ObjectMap accumulate = c.into;
        accumulate.Merge(c.other, false);
        EXPECT_EQ(Entries(accumulate), c.accumulated);
        ObjectMap apply = c.into;
        apply.Merge(c.other, true);
        EXPECT_EQ(Entries(apply), c.applied);
    }

    // Into itself: only the removals happen.
    ObjectMap self{{1, Ref(a)}, {2, Marker(true)}, {3, Ref()}};
    // Source and target are one map here, so with erase the entries being walked are the ones
    // removed: 2 and 3 go, 1 stays.
    self.Merge(self, false);
    EXPECT_EQ(Entries(self), "1:10:0/c 2:(deleted)/c 3:/c");
    self.Merge(self, true);
    EXPECT_EQ(Entries(self), "1:10:0/c");

    SchemaObjectMap changes{{4, {{1, Ref(a)}}}};
    SchemaObjectMap more{{4, {{1, Marker(true)}}}, {6, {}}};
    changes.Merge(more, false);
    EXPECT_EQ(Entries(changes.at(4)), "1:(deleted)/c");
    EXPECT_EQ(changes.count(6), 1u);
    // The removal accumulated above is now carried out. Array 4 itself stays, with an empty map,
    // or at() would throw.
    changes.Merge(more, true);
    EXPECT_TRUE(changes.at(4).empty());
}

TEST(ObjectMapTest, ReviseRaisesEachObjectOnceAndClonesTheSharedOnes)
{
    // The object is held twice, by `cached` and by entry 1, while the one in entry 2 has a single
    // holder. Only the first needs a clone, which keeps sequence 30 and goes from version 4 to 5.
    Ref cached(Stamped(1, 30, 4));
    ObjectMap changes{{1, cached}, {2, Ref(Stamped(2, 31, 4))}, {3, Marker(true)}, {4, Ref()}};
    Comm::Object const* sole = changes[2].GetObject();
    changes.Revise();
    EXPECT_EQ(Entries(changes), "1:30:5/c 2:31:5/c 3:(deleted)/c 4:/c");
    // The cache still holds the version it had: only the change set moved on.
    EXPECT_EQ(static_cast<std::uint32_t>(cached.GetObject()->GetVersion()), 4u);
    EXPECT_NE(changes[1].GetObject(), cached.GetObject());
    // Same address as before: a sole holder is raised in place.
    EXPECT_EQ(changes[2].GetObject(), sole);

    // An object in two entries: each entry ends one version up.
    Ref twice(Stamped(3, 32, 7));
    // Once `twice` is cleared the two entries are the only holders. The first one revised gets a
    // clone, which leaves the other as sole holder, so both go from 7 to 8; raising the shared
    // object twice would give 9.
    SchemaObjectMap set{{1, {{1, twice}}}, {2, {{1, twice}}}};
    twice._clear();
    set.Revise();
    EXPECT_EQ(Entries(set.at(1)), "1:32:8/c");
    EXPECT_EQ(Entries(set.at(2)), "1:32:8/c");
}

TEST(ObjectMapTest, BothTravelAsQtMetaTypesAndShareTheirObjects)
{
    // Lookup by name finds a type only once it is registered at run time.
    EXPECT_TRUE(QMetaType::fromName("Comm::ObjectMap").isValid());
    EXPECT_TRUE(QMetaType::fromName("Comm::SchemaObjectMap").isValid());
    Ref object(Stamped(1, 10, 0));
    ObjectMap map{{1, object}};
    // The variant copies the map, not the objects: the same address must come out, also from a map
    // nested in a schema map.
    QVariant const carried = QVariant::fromValue(map);
    ObjectMap const back = carried.value<ObjectMap>();
    EXPECT_EQ(back.at(1).GetObject(), object.GetObject());
    SchemaObjectMap set{{3, map}};
    EXPECT_EQ(QVariant::fromValue(set).value<SchemaObjectMap>().at(3).at(1).GetObject(), object.GetObject());
}

} // namespace
} // namespace commtest
