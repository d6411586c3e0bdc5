/*
 * Checks Comm::ObjectRef from the outside: its binary and text forms, copy-on-write, how counts
 * move on copy and assignment, and when the held object ends. Objects come from the shared helpers
 * Stamped, Marker, Fixture and Holder. Results are compared with literal bytes, with reference
 * counts, or with the instance counter Fixture::live. As that counter is shared, tests note its
 * value first and compare against it instead of an absolute number.
 */
#include "system/comm/object/comm_object_ref.h"
#include "system/comm/object/tests/CommTestObjects.h"

#include "system/qorlib/text.h"
#include "testsupport/system/ByteStream.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace commtest {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testsupport::Concat;
using Ref = Comm::ObjectRef<Comm::Object>;

// A Fixture of level 5, version 3, as its reference's form carries it after
// the sequence number: the type-coded object, its level and its version.
Bytes const FixtureBody = {0xD7, 0x31, 0xEB, 0xF1, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x03};

Bytes ObjectRefWritten(Ref const& ref)
{
    testsupport::ByteStream out;
    out << ref;
    return out.Bytes();
}

// Writes the reference as narrow and as wide text and expects both to agree, so each expected
// string in a test covers both forms.
std::string RefText(Comm::pointer_base const& ref)
{
    qor::ctext narrow(64, 0);
    narrow << ref;
    qor::gtext wide(64, 0);
    wide << ref;
    EXPECT_EQ(std::string(narrow.c_str()), std::string(qor::ctext(wide.c_str()).c_str()));
    return narrow.c_str();
}

TEST(ObjectRefTest, TheBinaryAndTextFormsOfEveryState)
{
    struct Case {
        char const* name;
        Ref ref;
        Bytes bytes;
        std::string text;
    };
    // Stamped takes level, sequence and version: (5, 12, 3) is written as the word 12 followed by
    // the body with level 5 and version 3, while the text is sequence:version, "12:3". In the last
    // case the binary form raises sequence 1 to 3, but the text still shows the real 1.
    Case const cases[] = {
        {"not loaded", Marker(false), {0, 0, 0, 1}, "(not loaded)"},
        {"deleted", Marker(true), {0, 0, 0, 2}, "(deleted)"},
        {"empty", Ref(), {0, 0, 0, 0}, ""},
        {"an object", Ref(Stamped(5, 12, 3)), Concat({{0, 0, 0, 12}, FixtureBody}), "12:3"},
        // Below 3 it would read back as a marker.
        {"an object numbered 1", Ref(Stamped(5, 1, 3)), Concat({{0, 0, 0, 3}, FixtureBody}), "1:3"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ObjectRefWritten(c.ref), c.bytes);
        EXPECT_EQ(RefText(c.ref), c.text);
    }
}

TEST(ObjectRefTest, ReadingEachFormIntoAReferenceThatHeldAnObject)
{
    enum Outcome {
        Unchanged,
        BecameNotLoaded,
        BecameDeleted,
        HoldsTheFixture
    };
    struct Case {
        char const* name;
        Bytes bytes;
        bool good;
        std::size_t consumed;
        Outcome outcome;
    };
    Bytes const object = Concat({{0, 0, 0, 40}, FixtureBody});
    // The trailing 9 belongs to whatever follows in the stream; the consumed count shows that it
    // is left unread. A whole object takes 4 + 12 = 16 bytes. With an unknown type or a wrong tag,
    // reading ends after the word and the type code, 8 bytes, and the level stays unread. Word 0
    // reads well yet leaves the held object in place.
    Case const cases[] = {
        {"word 0", {0, 0, 0, 0, 9}, true, 4, Unchanged},
        {"not loaded", {0, 0, 0, 1, 9}, true, 4, BecameNotLoaded},
        {"deleted", {0, 0, 0, 2, 9}, true, 4, BecameDeleted},
        {"an object", Concat({object, {9}}), true, object.size(), HoldsTheFixture},
        {"a word cut short", {0, 0, 0}, false, 3, Unchanged},
        {"an object cut short", Bytes(object.begin(), object.end() - 1), false, object.size() - 1, Unchanged},
        {"an unknown type", {0, 0, 0, 40, 0xD7, 0x31, 0xEB, 0xFF, 0, 0, 0, 5}, false, 8, Unchanged},
        {"a wrong tag", {0, 0, 0, 40, 0xD7, 0x30, 0xEB, 0xF1, 0, 0, 0, 5}, false, 8, Unchanged},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // The reference owns this object, so the pointer may be dangling once the read has
        // replaced it; only the Unchanged outcome compares it.
        Fixture* before = Stamped(1, 30, 0);
        Ref ref(before);
        testsupport::ByteStream in(c.bytes);
        in >> ref;
        EXPECT_EQ(in.igood(), c.good);
        EXPECT_EQ(in.ReadPosition(), c.consumed);
        switch (c.outcome) {
        case Unchanged:
            EXPECT_EQ(ref.GetObject(), before);
            break;
        case BecameNotLoaded:
            EXPECT_TRUE(ref.IsNotLoaded());
            break;
        case BecameDeleted:
            EXPECT_TRUE(ref.IsDeleted());
            break;
        case HoldsTheFixture: {
            Comm::ConstObjectRef<Fixture> const f(ref);
            ASSERT_TRUE(f);
            EXPECT_EQ(f->level, 5);
            EXPECT_EQ(f->GetSequence(), 40u);
            EXPECT_EQ(static_cast<std::uint32_t>(f->GetVersion()), 3u);
            // One count is that of ref, the other that of f: the read itself leaves none behind.
            EXPECT_EQ(f->GetRefCount(), 2u);
            break;
        }
        }
    }
}

TEST(ObjectRefTest, WritingThroughOneOfTwoReferencesClonesAndTheOtherKeepsTheSource)
{
    Ref first(Stamped(5, 17, 4));
    Ref second(first);
    Comm::Object const* source = first.GetObject();
    EXPECT_EQ(source->GetRefCount(), 2u);

    Comm::ObjectRef<Fixture> writer(source);
    // Three references hold the source here, so write access clones it first. The writer then
    // gives up its count, which takes the source from 3 back to 2, and the level of 9 goes to the
    // clone alone.
    writer->level = 9;
    EXPECT_NE(writer.GetObject(), source);
    EXPECT_EQ(writer.GetObject()->GetRefCount(), 1u);
    EXPECT_EQ(writer->GetSequence(), 17u);
    EXPECT_EQ(static_cast<std::uint32_t>(writer->GetVersion()), 4u);
    EXPECT_EQ(source->GetRefCount(), 2u);
    EXPECT_EQ(static_cast<Fixture const*>(second.get())->level, 5);
}

TEST(ObjectRefTest, ASoleReferenceOrOneWithoutTheFlagWritesInPlace)
{
    Comm::ObjectRef<Fixture> sole(Stamped(5, 3, 0));
    Comm::Object const* object = sole.GetObject();
    sole->level = 6;
    EXPECT_EQ(sole.GetObject(), object);

    Comm::ObjectRef<Fixture> other(sole);
    // Two references share the object now, which would normally force a clone. With the flag off
    // the write goes to the shared object, so sole sees level 7 as well.
    other.SetCopyOnWrite(false);
    other->level = 7;
    EXPECT_EQ(other.GetObject(), object);
    EXPECT_EQ(sole.get()->level, 7);

    // clone() is the write access without the write.
    sole.clone();
    EXPECT_NE(sole.GetObject(), object);
    EXPECT_EQ(sole.get()->level, 7);

    // Read access never copies.
    Comm::ConstObjectRef<Fixture> reader(other);
    Comm::ConstObjectRef<Fixture> second(other);
    // The object is now held by other, reader and second, and reading through one of them still
    // yields the same pointer.
    EXPECT_EQ(reader->level, 7);
    EXPECT_EQ(reader.GetObject(), object);
}

TEST(ObjectRefTest, CopyingTheHeldPointerAgainTakesNoCount)
{
    Ref ref(new Fixture(1));
    Comm::Object const* object = ref.GetObject();
    // Neither call may add a count, nor drop the only one on the way, as that would destroy the
    // object being assigned.
    ref._copy(object);
    ref = object;
    EXPECT_EQ(object->GetRefCount(), 1u);
}

// The object a reference drops may hold the last other count of the object
// it takes: the new one is counted first.
TEST(ObjectRefTest, AssignmentTakesTheNewObjectBeforeItDropsTheOld)
{
    int const live = Fixture::live;
    auto* holder = new Holder;
    holder->held = new Fixture(3);
    Ref ref(holder);
    // ref has the only count of the holder, and the holder the only count of the Fixture. Dropping
    // the holder first would destroy both. Counting first takes the Fixture to 2, and the holder's
    // end brings it back to 1.
    ref = holder->held.GetObject();
    ASSERT_TRUE(ref);
    EXPECT_EQ(static_cast<Fixture const*>(ref.get())->level, 3);
    EXPECT_EQ(ref.GetObject()->GetRefCount(), 1u);
    ref._clear();
    EXPECT_EQ(Fixture::live, live);
}

TEST(ObjectRefTest, TheLastReferenceDestroysTheObjectAndMarkersDestroyNothing)
{
    int const live = Fixture::live;
    {
        Ref a(new Fixture(1));
        Ref b = a;
        Ref c = std::move(b);
        EXPECT_TRUE(b.IsEmpty());
        EXPECT_EQ(Fixture::live, live + 1);
        // The marker replaces a's count, but c still holds the object that was moved out of b; it
        // ends only when SetDeleted drops that last count.
        a = Marker(false);
        EXPECT_EQ(Fixture::live, live + 1);
        c.SetDeleted();
        EXPECT_EQ(Fixture::live, live);
    }
    EXPECT_EQ(Fixture::live, live);
}

TEST(ObjectRefTest, ReferencesOfAStoredTypeTakeOnlyThatType)
{
    Ref holder(new Holder);
    Comm::ObjectRef<Fixture> typed(holder.GetObject());
    EXPECT_FALSE(typed);
    typed = new Fixture(2);
    EXPECT_TRUE(typed);
    // An object of another type empties the reference instead of leaving the earlier Fixture in
    // it.
    typed = holder.GetObject();
    EXPECT_TRUE(typed.IsEmpty());

    // Unlike an object of the wrong type, a marker fits a reference of any stored type, and the
    // copy-on-write flag travels with it.
    Ref marked = Marker(true);
    marked.SetCopyOnWrite(false);
    Comm::ConstObjectRef<Fixture> fromMarker(marked);
    EXPECT_TRUE(fromMarker.IsDeleted());
    EXPECT_FALSE(fromMarker.GetCopyOnWrite());
    Comm::ConstObjectRef<Fixture> fromOther(holder);
    EXPECT_TRUE(fromOther.IsEmpty());
    EXPECT_TRUE(fromOther.GetCopyOnWrite());
    EXPECT_EQ(fromMarker.operator->(), nullptr);
}

// Counts change on any thread without a lock: the object ends once, with
// its last reference.
TEST(ObjectRefTest, ReferencesAreTakenAndDroppedOnManyThreadsAtOnce)
{
    int const live = Fixture::live;
    Ref shared(new Fixture(1));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&shared] {
            // Each pass takes and drops two counts, in all 8 * 20000 * 2 = 320000 of each, so a
            // lost update would leave the final count off 1 or end the object early.
            for (int i = 0; i < 20000; ++i) {
                Ref copy(shared);
                Comm::ConstObjectRef<Fixture> reader(copy);
                ASSERT_EQ(reader->level, 1);
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(shared.GetObject()->GetRefCount(), 1u);
    shared._clear();
    EXPECT_EQ(Fixture::live, live);
}

} // namespace
} // namespace commtest
