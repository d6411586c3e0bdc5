/*
 * Checks that counted_ref keeps the count inside the object, raises and lowers it as references
 * come and go, and deletes the object with the last one. Most tests watch two things: the object's
 * own count and a static tally of destroyed Shared objects. Because that tally is shared by the
 * whole process, the fixture clears it before each test.
 */
#include "system/qorlib/counted_ref.h"

#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

namespace {

struct Shared : qor::counter {
    static inline int destroyed = 0;
    // Counts stack copies as well as objects deleted by a reference.
    ~Shared() override { ++destroyed; }
};

struct Derived : Shared {};

// Holds the only other reference to an object, so that releasing a Holder
// may release what it holds.
struct Holder : qor::counter {
    qor::counted_ref<Shared> inner;
};

class CountedRefTest : public ::testing::Test {
protected:
    void SetUp() override { Shared::destroyed = 0; }
};

TEST_F(CountedRefTest, LastReferenceDeletesTheObject)
{
    qor::counted_ref<Shared> empty;
    EXPECT_FALSE(empty.bool_isvalid());
    EXPECT_FALSE(empty);

    Shared* object = new Shared;
    // A new object starts at zero; the first counted_ref brings it to one. Until then nothing but
    // the raw pointer refers to it.
    EXPECT_EQ(object->_refcount(), 0u);
    {
        qor::counted_ref<Shared> a(object);
        EXPECT_TRUE(a.bool_isvalid());
        EXPECT_EQ(&*a, object);
        qor::counted_ref<Shared> b(a);
        EXPECT_EQ(object->_refcount(), 2u);
        b.set(nullptr);
        EXPECT_EQ(object->_refcount(), 1u);
        EXPECT_EQ(Shared::destroyed, 0);
    }
    EXPECT_EQ(Shared::destroyed, 1);
}

TEST_F(CountedRefTest, AssigningTheHeldObjectLeavesTheCountUnchanged)
{
    qor::counted_ref<Shared> a(new Shared);
    qor::counted_ref<Shared> b(a);
    a = b;
    EXPECT_EQ(a->_refcount(), 2u);
    // Assigning a reference to itself must not drop the object; as_const passes it as a const
    // source.
    a = std::as_const(a);
    a.set(a.get());
    EXPECT_EQ(a->_refcount(), 2u);
    EXPECT_EQ(Shared::destroyed, 0);
}

TEST_F(CountedRefTest, ConvertsFromAReferenceToADerivedType)
{
    qor::counted_ref<Derived> d(new Derived);
    qor::counted_ref<Shared> s(d);
    EXPECT_EQ(s.get(), d.get());
    EXPECT_EQ(d->_refcount(), 2u);
    // Emptying d leaves s as the last owner, so the Derived object is later deleted through a
    // Shared reference.
    d = qor::counted_ref<Derived>();
    EXPECT_EQ(Shared::destroyed, 0);
    s = qor::counted_ref<Shared>();
    EXPECT_EQ(Shared::destroyed, 1);
}

TEST_F(CountedRefTest, NewObjectIsAcquiredBeforeTheOldIsReleased)
{
    // `ref` holds the last reference to the holder, and the holder the only
    // reference to inner: releasing the holder before acquiring inner would
    // delete inner first.
    qor::counted_ref<Holder> holder(new Holder);
    holder->inner = new Shared;
    // A raw pointer adds no count, so the holder's member stays the single owner of this object.
    Shared* inner = holder->inner.get();

    qor::counted_ref<qor::counter> ref(holder.get());
    holder.set(nullptr);
    // Acquiring first takes inner from 1 to 2; releasing the holder then destroys its member and
    // brings the count back to 1.
    ref = inner;
    EXPECT_EQ(Shared::destroyed, 0);
    EXPECT_EQ(inner->_refcount(), 1u);
    ref.set(nullptr);
    EXPECT_EQ(Shared::destroyed, 1);
}

TEST_F(CountedRefTest, CopiedObjectStartsWithoutReferences)
{
    qor::counted_ref<Shared> a(new Shared);
    // The count describes who refers to one particular object, so neither copy construction nor
    // copy assignment may carry it over.
    Shared copy(*a);
    EXPECT_EQ(copy._refcount(), 0u);
    copy = *a;
    EXPECT_EQ(copy._refcount(), 0u);
    EXPECT_EQ(a->_refcount(), 1u);
}

TEST_F(CountedRefTest, CopiesMayBeMadeAndDroppedOnAnyThread)
{
    qor::counted_ref<Shared> root(new Shared);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&root] {
            // Each pass takes two more references and drops both. A lost update in the counter
            // would leave a final count other than 1 or delete the object while root still holds
            // it.
            for (int i = 0; i < 20000; ++i) {
                qor::counted_ref<Shared> copy(root);
                qor::counted_ref<Shared> other;
                other = copy;
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(root->_refcount(), 1u);
    EXPECT_EQ(Shared::destroyed, 0);
}

} // namespace
