/*
 * Checks how a mapper pairs object ids with archive ids in both directions, how it picks new ids
 * and what it logs. Most tests build a mapper on a small schema, run calls whose effects add up,
 * and compare the answers, the logged texts and the two maps. The To calls record a pair when they
 * find none, while the Get calls just look. The last test runs conversions on several threads at
 * once and checks that the two maps still mirror each other.
 */
#include "system/comm/store/comm_id_mapper.h"

#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMasks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Comm::ArchiveIdMap;
using Comm::IdMapper;
using Comm::ObjectIdMap;

// The answer when there is no id to give; as an argument it is refused.
constexpr std::uint32_t Invalid = 0xFFFFFFFF;
constexpr std::uint32_t Unlimited = Comm::Schema::DefaultArchiveSize;

// Object ids below firstDynamicId are static and keep their number as archive id where it is free.
// The archive size limits how many pairs ToArchiveId may fill and where the pool of dynamic object
// ids ends.
Comm::SchemaRef CuesSchema(std::uint32_t firstDynamicId, std::uint32_t archiveSize)
{
    Comm::SchemaRef schema(new Comm::Schema(3, L"Cues"));
    schema->SetSimpleIdMapper(firstDynamicId);
    schema->SetArchiveSize(archiveSize);
    return schema;
}

// One call on a mapper: To archive id, to Object id, Map (arg to arg2),
// Find, clear by Archive id, clear by Object id.
struct Step {
    enum Op {
        ToArchive,
        ToObject,
        Map,
        Find,
        ClearArchive,
        ClearObject
    } op;
    std::uint32_t arg = 0;
    // Used by Map alone, where arg is the archive id and this the object id: {Map, 5, 70, 1}
    // records object 70 under archive id 5.
    std::uint32_t arg2 = 0;
    // The id answered, or for Map 1 (true) and 0 (false); clears answer nothing.
    std::uint32_t result = 0;
};

// Runs one step and turns its outcome into a number. The clears give 0, which is also the default
// of result, so a table row can leave it out.
std::uint32_t Apply(IdMapper& mapper, Step const& step)
{
    switch (step.op) {
    case Step::ToArchive:
        return mapper.ToArchiveId(step.arg);
    case Step::ToObject:
        return mapper.ToObjectId(step.arg);
    case Step::Map:
        return mapper.Map(step.arg, step.arg2) ? 1 : 0;
    case Step::Find:
        return mapper.FindObjectId();
    case Step::ClearArchive:
        mapper.ClearArchiveId(step.arg);
        return 0;
    case Step::ClearObject:
        mapper.ClearObjectId(step.arg);
        return 0;
    }
    return 0;
}

class IdMapperTest : public ::testing::Test {
protected:
    // Keeps the order of logging and leaves out other severities and contexts, so a test can
    // compare the whole list and also catch an error it did not expect.
    std::vector<std::string> Errors() const
    {
        std::vector<std::string> errors;
        for (testsupport::LogRecord const& r : m_log->Records())
            if (r.context == "Comm.IdMapper" && r.severity == Os::Log::Error)
                errors.push_back(r.text);
        return errors;
    }

    testsupport::ScopedNoFloodControl m_noFlood;
    testsupport::ScopedLogRecorder m_log{"IdMapperTest"};
};

// Each case starts with a fresh mapper, and its steps run in order on the state that the earlier
// steps left.
TEST_F(IdMapperTest, ConversionsFollowTheStaticAndDynamicPartsOfBothIdSpaces)
{
    using S = Step;
    struct Case {
        char const* name;
        std::uint32_t first;
        std::uint32_t size;
        std::vector<Step> steps;
        std::vector<std::string> errors;
        // Keyed by object id, with the archive id as value.
        ArchiveIdMap after;
    };
    // A new archive id is one above the highest in use, but at least 65536: with 70000 in use the
    // next is 70001, even after 65536 was cleared. With an archive size of 2, objects 9 and 10
    // fill the archive and 11 is refused. Loading archive id 100 gives object 100; 70000 then
    // takes the next object id from the pool, 101. If object 7 already has an archive id, loading
    // archive id 7 gives 8, the first dynamic id, instead.
    std::vector<Case> const cases = {
        {"static ids keep theirs, dynamic ones count from 65536",
         8,
         Unlimited,
         {{S::ToArchive, 5, 0, 5}, {S::ToArchive, 9, 0, 65536}, {S::ToArchive, 10, 0, 65537}, {S::ToArchive, 5, 0, 5}},
         {},
         {{5, 5}, {9, 65536}, {10, 65537}}},
        {"a static archive id that another object holds",
         8,
         Unlimited,
         {{S::Map, 5, 70, 1}, {S::ToArchive, 5, 0, 65536}},
         {},
         {{5, 65536}, {70, 5}}},
        {"after 65535 comes 65536",
         8,
         Unlimited,
         {{S::Map, 65535, 1000, 1}, {S::ToArchive, 9, 0, 65536}},
         {},
         {{9, 65536}, {1000, 65535}}},
        {"a gap is never reused",
         8,
         Unlimited,
         {{S::ToArchive, 9, 0, 65536}, {S::Map, 70000, 20, 1}, {S::ClearObject, 9}, {S::ToArchive, 11, 0, 70001}},
         {},
         {{11, 70001}, {20, 70000}}},
        {"a full archive still answers its known ids",
         8,
         2,
         {{S::ToArchive, 9, 0, 65536},
          {S::ToArchive, 10, 0, 65537},
          {S::ToArchive, 11, 0, Invalid},
          {S::ToArchive, 9, 0, 65536}},
         {"Archive is full, cannot map archive ID for object ID 11 for Cues ID mapper"},
         {{9, 65536}, {10, 65537}}},
        // Gaps are never reused, so the archive id below the invalid one is the last.
        {"one above the highest never reaches the invalid id",
         8,
         Unlimited,
         {{S::Map, 0xFFFFFFFE, 50, 1}, {S::ToArchive, 9, 0, Invalid}},
         {"Archive is full, cannot map archive ID for object ID 9 for Cues ID mapper"},
         {{50, 0xFFFFFFFE}}},
        {"the invalid id is mapped to nothing",
         8,
         Unlimited,
         {{S::ToArchive, Invalid, 0, Invalid},
          {S::ToObject, Invalid, 0, Invalid},
          {S::Map, Invalid, 1, 0},
          {S::Map, 1, Invalid, 0}},
         {"Cannot map archive ID for invalid object ID 4294967295 for Cues ID mapper",
          "Cannot map object ID for invalid archive ID 4294967295 for Cues ID mapper",
          "Cannot create mapping between archive ID 4294967295 and object ID 1 for Cues ID mapper",
          "Cannot create mapping between archive ID 1 and object ID 4294967295 for Cues ID mapper"},
         {}},
        {"a static archive id loads as itself, a dynamic one from the pool",
         8,
         1000,
         {{S::ToObject, 100, 0, 100}, {S::ToObject, 70000, 0, 101}, {S::ToObject, 70000, 0, 101}},
         {},
         {{100, 100}, {101, 70000}}},
        // As an array without an id mapper stored them: each object comes
        // back under the id it was committed under.
        {"archive ids below a first dynamic id above 65535 load as themselves",
         0xFFFFFFFB,
         0xFFFFFFFB,
         {{S::ToObject, 65536, 0, 65536},
          {S::ToObject, 0xFFFFFFFA, 0, 0xFFFFFFFA},
          {S::Find, 0, 0, 0xFFFFFFFB},
          {S::ToArchive, 70000, 0, 70000}},
         {},
         {{65536, 65536}, {70000, 70000}, {0xFFFFFFFA, 0xFFFFFFFA}}},
        {"a static archive id whose object id is taken",
         8,
         1000,
         {{S::Map, 65536, 7, 1}, {S::ToObject, 7, 0, 8}},
         {},
         {{7, 65536}, {8, 7}}},
        {"a pool exhausted records nothing",
         1,
         2,
         {{S::ToObject, 70000, 0, 1}, {S::ToObject, 70001, 0, Invalid}},
         {"Dynamic ID pool exhausted for Cues ID mapper"},
         {{1, 70000}}},
        {"a pair twice, then a conflict",
         8,
         Unlimited,
         {{S::Map, 7, 7, 1}, {S::Map, 7, 7, 1}, {S::Map, 7, 8, 0}},
         {"Cannot create mapping between archive ID 7 and object ID 8 for Cues ID mapper"},
         {{7, 7}}},
        // The older archive id keeps naming the object.
        {"an object given another archive id",
         8,
         Unlimited,
         {{S::Map, 7, 7, 1}, {S::Map, 9, 7, 1}, {S::ToObject, 7, 0, 7}, {S::ToArchive, 7, 0, 9}},
         {},
         {{7, 9}}},
        {"clearing by either id removes the pair",
         8,
         Unlimited,
         {{S::ToArchive, 1, 0, 1},
          {S::ToArchive, 9, 0, 65536},
          {S::ClearArchive, 65536},
          {S::ClearObject, 1},
          {S::ClearObject, 4},
          {S::ClearArchive, 4}},
         {},
         {}},
        // Clearing the older archive id leaves the object with its newer one.
        {"clearing an older archive id",
         8,
         Unlimited,
         {{S::Map, 7, 7, 1}, {S::Map, 9, 7, 1}, {S::ClearArchive, 7}, {S::ToArchive, 7, 0, 9}},
         {},
         {{7, 9}}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        m_log->Clear();
        IdMapper mapper(CuesSchema(c.first, c.size));
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            EXPECT_EQ(Apply(mapper, c.steps[i]), c.steps[i].result);
        }
        // The whole list is compared, so a case with no errors listed also fails if one is logged.
        EXPECT_EQ(Errors(), c.errors);
        // This map shows just the newer archive id of an object that was mapped twice. The other
        // map still holds the older one, so the loop below asks that the object is known, not that
        // both directions agree.
        EXPECT_EQ(mapper.GetArchiveIdMap(), c.after);
        // Every archive id in use names an object whose archive id is known.
        for (auto const& [archiveId, objectId] : mapper.GetObjectIdMap())
            EXPECT_NE(mapper.GetArchiveIdMap().count(objectId), 0u) << archiveId;
    }
}

// FindObjectId offers an object id without recording it: the first dynamic id if nothing at or
// above it is in use, otherwise one above the highest. It looks for a gap from the bottom of the
// pool when that next id is out of range.
TEST_F(IdMapperTest, TheDynamicPoolRunsUpwardAndSearchesForAGapOnlyAtItsTop)
{
    auto const only = [](std::uint32_t first, std::uint32_t size) { return CuesSchema(first, size); };
    // A mapper can be built on a schema that asks for none; its pool then starts at 0xFFFFFFFB.
    Comm::SchemaRef none(new Comm::Schema(3, L"Cues"));
    none->SetNoIdMapper();
    struct Case {
        char const* name;
        Comm::SchemaRef schema;
        // Each id is mapped to itself, so it is taken as object id and as archive id.
        std::vector<std::uint32_t> inUse;
        // Invalid here also means that exactly one error must be logged.
        std::uint32_t found;
    };
    // With first id 1 and size 4 the pool is 1 to 3. If 1 and 3 are in use, the next would be 4,
    // which is outside, so the search finds 2; with 1, 2 and 3 in use there is nothing left. In
    // the last case the next after 0xFFFFFFFD would be 0xFFFFFFFE, which is not given out, so the
    // search starts at the bottom and finds 0.
    Case const cases[] = {
        {"nothing in use", only(1, 4), {}, 1},
        {"only ids below the pool", only(8, 100), {2, 5}, 8},
        {"the next above the highest", only(1, 4), {1, 2}, 3},
        {"a gap at the top", only(1, 4), {1, 3}, 2},
        {"full", only(1, 4), {1, 2, 3}, Invalid},
        {"a pool of one, taken", only(1, 2), {1}, Invalid},
        // Nothing in use at or above it gives the first dynamic id.
        {"a first dynamic id at the archive size", only(8, 8), {}, 8},
        {"a first dynamic id at the archive size, taken", only(8, 8), {8}, Invalid},
        {"an archive size of 0", only(0, 0), {}, 0},
        {"an archive size of 0 with ids in use", only(0, 0), {0xFFFFFFFD}, Invalid},
        {"no id mapper", none, {}, 0xFFFFFFFB},
        {"no id mapper, with ids in use below the pool", none, {65536, 70000}, 0xFFFFFFFB},
        // 0xFFFFFFFE ends a walk over an array: no object takes it.
        {"the largest pool", only(0, 0xFFFFFFFF), {0xFFFFFFFC}, 0xFFFFFFFD},
        {"the largest pool at its top", only(0, 0xFFFFFFFF), {0xFFFFFFFD}, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        m_log->Clear();
        IdMapper mapper(c.schema);
        for (std::uint32_t id : c.inUse)
            ASSERT_TRUE(mapper.Map(id, id));
        EXPECT_EQ(mapper.FindObjectId(), c.found);
        EXPECT_EQ(Errors(), c.found == Invalid
                                ? std::vector<std::string>{"Dynamic ID pool exhausted for Cues ID mapper"}
                                : std::vector<std::string>{});
        // Nothing recorded.
        EXPECT_EQ(mapper.GetArchiveIdMap().size(), c.inUse.size());
    }
}

// Neither form is all or nothing: a caller that gets false has to expect that part of its map was
// recorded.
TEST_F(IdMapperTest, TheMapFormsStopAtTheFirstConflictAndKeepWhatCameBefore)
{
    IdMapper mapper(CuesSchema(8, Unlimited));
    ASSERT_TRUE(mapper.Map(65537, 1));
    // Object 1 already has 65537, so that pair passes. Object 2 asks for the same archive id and
    // ends the call, so object 3 is not reached.
    EXPECT_FALSE(mapper.Map(ArchiveIdMap{{1, 65537}, {2, 65537}, {3, 65538}}));
    EXPECT_EQ(mapper.GetArchiveIdMap(), (ArchiveIdMap{{1, 65537}}));
    EXPECT_TRUE(mapper.Map(ArchiveIdMap{{3, 65538}, {4, 4}}));
    // This form is keyed by archive id. The pair 10:10 is recorded, 65538 belongs to object 3 and
    // cannot go to 9, and 70000 is not reached.
    EXPECT_FALSE(mapper.Map(ObjectIdMap{{10, 10}, {65538, 9}, {70000, 11}}));
    EXPECT_EQ(mapper.GetObjectIdMap(), (ObjectIdMap{{4, 4}, {10, 10}, {65537, 1}, {65538, 3}}));
    // One error for each call that stopped, naming the pair it stopped at.
    EXPECT_EQ(Errors(), (std::vector<std::string>{
                            "Cannot create mapping between archive ID 65537 and object ID 2 for Cues ID mapper",
                            "Cannot create mapping between archive ID 65538 and object ID 9 for Cues ID mapper"}));
}

// Unlike the To calls, these look-ups record nothing: archive id 4 would load as object 4, but
// GetObjectId answers with the invalid id.
TEST_F(IdMapperTest, LookUpsFillWhatTheyFindAndOnlyAMissingArchiveIdIsAnError)
{
    Comm::IdMapperLogContext();
    // The expected texts include messages below error level, so the masks have to let all
    // severities through.
    testsupport::ScopedLogMasks masks{{{"Comm", Os::Log::All}, {"Comm.IdMapper", Os::Log::All}}};
    IdMapper mapper(CuesSchema(8, Unlimited));
    ASSERT_TRUE(mapper.Map(ObjectIdMap{{65536, 1}, {65537, 2}}));
    // Removes what Map logged, because the list of texts is compared from its start.
    m_log->Clear();

    EXPECT_EQ(mapper.GetObjectId(65537), 2u);
    EXPECT_EQ(mapper.GetObjectId(4), Invalid);
    EXPECT_EQ(mapper.GetArchiveId(1), 65536u);
    EXPECT_EQ(mapper.GetArchiveId(4), Invalid);

    // The values 77 and 78 show that entries without a mapping are left as the caller set them,
    // while the 0 for 65536 is replaced by 1. One missing id is enough for false.
    ObjectIdMap objects{{65536, 0}, {65538, 77}, {65539, 78}};
    EXPECT_FALSE(mapper.GetObjectIds(objects));
    EXPECT_EQ(objects, (ObjectIdMap{{65536, 1}, {65538, 77}, {65539, 78}}));
    ArchiveIdMap archives{{1, 0}, {2, 0}};
    EXPECT_TRUE(mapper.GetArchiveIds(archives));
    EXPECT_EQ(archives, (ArchiveIdMap{{1, 65536}, {2, 65537}}));
    ArchiveIdMap missing{{3, 0}};
    EXPECT_FALSE(mapper.GetArchiveIds(missing));

    // A look-up over a map logs all its pairs in one text when it succeeds. When it fails it names
    // the first id missing: 65538 is reported, 65539 is not.
    EXPECT_EQ(m_log->Texts(), (std::vector<std::string>{
                                  "Returning object ID mapping for Cues ID mapper: 65537:2",
                                  "No object ID mapped for archive ID 4 for Cues ID mapper",
                                  "Returning archive ID mapping for Cues ID mapper: 1:65536",
                                  "No archive ID mapped for object ID 4 for Cues ID mapper",
                                  "No object ID mapped for archive ID 65538 for Cues ID mapper",
                                  "Returning archive ID mappings for Cues ID mapper: 1:65536, 2:65537",
                                  "No archive ID mapped for object ID 3 for Cues ID mapper",
                              }));
    // GetArchiveIds also logged a missing archive id, for object 3, but not as an error; the
    // single look-up for object 4 did.
    EXPECT_EQ(Errors(), std::vector<std::string>{"No archive ID mapped for object ID 4 for Cues ID mapper"});
}

// The first conversion of an id logs "Mapping" and a repeated one "Returning", which tells a
// recorded pair from one that was already known. Archive id 70000 gets object 101 because 100,
// loaded just before, is the highest object id in use.
TEST_F(IdMapperTest, ConversionsLogWhatTheyReturnOrMapAtDebug)
{
    Comm::IdMapperLogContext();
    testsupport::ScopedLogMasks masks{{{"Comm", Os::Log::All}, {"Comm.IdMapper", Os::Log::All}}};
    IdMapper mapper(CuesSchema(8, Unlimited));
    mapper.ToArchiveId(5);
    mapper.ToArchiveId(9);
    mapper.ToArchiveId(9);
    mapper.ToObjectId(100);
    mapper.ToObjectId(70000);
    mapper.ToObjectId(70000);
    mapper.Map(7, 7);
    EXPECT_EQ(m_log->Texts(), (std::vector<std::string>{
                                  "Mapping archive ID 5 for object ID 5 for Cues ID mapper",
                                  "Mapping archive ID 65536 for object ID 9 for Cues ID mapper",
                                  "Returning archive ID 65536 for object ID 9 for Cues ID mapper",
                                  "Mapping object ID 100 for archive ID 100 for Cues ID mapper",
                                  "Mapping object ID 101 for archive ID 70000 for Cues ID mapper",
                                  "Returning object ID 101 for archive ID 70000 for Cues ID mapper",
                                  "Mapping archive ID 7 to object ID 7 for Cues ID mapper",
                              }));
}

TEST_F(IdMapperTest, ReplaceRefillsTheSameMapper)
{
    IdMapper mapper(CuesSchema(8, Unlimited));
    mapper.ToArchiveId(9);
    mapper.ToArchiveId(10);
    // Object 9 is gone, and so is the old archive id 65537 of object 10. Calling Map alone would
    // have kept both.
    EXPECT_TRUE(mapper.Replace(ArchiveIdMap{{10, 70000}, {11, 11}}));
    EXPECT_EQ(mapper.GetObjectIdMap(), (ObjectIdMap{{11, 11}, {70000, 10}}));
    // The next archive id follows from the new contents: one above 70000.
    EXPECT_EQ(mapper.ToArchiveId(12), 70001u);
    mapper.Clear();
    EXPECT_TRUE(mapper.GetArchiveIdMap().empty());
    EXPECT_TRUE(mapper.GetObjectIdMap().empty());
    // Clear empties both maps, but the id and name from the schema stay.
    EXPECT_EQ(mapper.GetId(), 3u);
    EXPECT_EQ(mapper.GetName(), qor::string<wchar_t>(L"Cues"));
}

// Datastores convert on the commit thread and the LAN's threads at once:
// no two objects may end with one archive id.
TEST_F(IdMapperTest, ConcurrentConversionsGiveEveryObjectAnArchiveIdOfItsOwn)
{
    IdMapper mapper(CuesSchema(8, Unlimited));
    constexpr std::uint32_t PerThread = 500;
    constexpr std::uint32_t Threads = 4;
    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread appends to a vector of its own and needs no
    // lock.
    std::vector<std::vector<std::uint32_t>> given(Threads);
    for (std::uint32_t t = 0; t < Threads; ++t) {
        // The thread number is captured by value because the loop goes on changing it. Everything
        // else is shared by reference, so the threads must be joined before the results are read.
        threads.emplace_back([&, t] {
            for (std::uint32_t i = 0; i < PerThread; ++i) {
                // The ranges do not overlap: thread 0 converts objects 1000 to 1499, thread 1
                // objects 1500 to 1999, and so on.
                given[t].push_back(mapper.ToArchiveId(1000 + t * PerThread + i));
                // Loads at the same time take object ids from the pool.
                mapper.ToObjectId(100000 + t * PerThread + i);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::set<std::uint32_t> distinct;
    for (auto const& ids : given)
        distinct.insert(ids.begin(), ids.end());
    // The set drops duplicates, so it reaches 4 * 500 = 2000 ids only if no two objects were given
    // the same one.
    EXPECT_EQ(distinct.size(), Threads * PerThread);
    EXPECT_EQ(distinct.count(Invalid), 0u);
    ArchiveIdMap const archives = mapper.GetArchiveIdMap();
    ObjectIdMap const objects = mapper.GetObjectIdMap();
    // The total is not fixed, so the sizes are compared with each other. Once 100000 is in use, a
    // new object can be given 100001, and a later load of 100001 then finds that pair instead of
    // adding one.
    EXPECT_EQ(objects.size(), archives.size());
    // Equal sizes and a match for each pair together show that the maps are exact inverses. A
    // missing archive id makes at() throw, which also fails the test.
    for (auto const& [objectId, archiveId] : archives)
        EXPECT_EQ(objects.at(archiveId), objectId);
}

} // namespace
