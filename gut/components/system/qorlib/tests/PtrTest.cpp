/*
 * Checks a pointer that owns one object and gives it away when copied or assigned, even from a
 * const source. Counters in the destructors show what was deleted and when, and SetUp clears them
 * because they are static and outlive a test.
 */
#include "system/qorlib/ptr.h"

#include <gtest/gtest.h>
#include <utility>

namespace {

struct Base {
    static inline int destroyed = 0;
    virtual ~Base() { ++destroyed; }
};

struct Leaf : Base {
    static inline int leaves = 0;
    ~Leaf() override { ++leaves; }
};

class PtrTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Base::destroyed = 0;
        Leaf::leaves = 0;
    }
};

TEST_F(PtrTest, CopyHandsTheObjectOver)
{
    Leaf* object = new Leaf;
    qor::ptr<Base> source(object);
    qor::ptr<Base> const& constSource = source;
    qor::ptr<Base> target(constSource);
    EXPECT_EQ(source.get(), nullptr);
    EXPECT_FALSE(source);
    EXPECT_EQ(target.get(), object);
    EXPECT_EQ(Base::destroyed, 0);
}

TEST_F(PtrTest, AssignmentDeletesTheTargetsPreviousObject)
{
    qor::ptr<Base> a(new Leaf);
    qor::ptr<Base> b(new Base);
    Base* moved = b.get();
    a = b;
    EXPECT_EQ(a.get(), moved);
    EXPECT_EQ(b.get(), nullptr);
    // A Leaf raises both counters as it dies, so one each means that only the old target is gone.
    EXPECT_EQ(Leaf::leaves, 1);
    EXPECT_EQ(Base::destroyed, 1);
}

TEST_F(PtrTest, AssigningToItselfKeepsTheObject)
{
    qor::ptr<Base> a(new Base);
    Base* object = a.get();
    a = std::as_const(a);
    EXPECT_EQ(a.get(), object);
    // Resetting to the pointer already held must not delete it.
    a.reset(object);
    EXPECT_EQ(a.get(), object);
    EXPECT_EQ(Base::destroyed, 0);
}

TEST_F(PtrTest, DestructorDeletesThroughTheVirtualDestructor)
{
    {
        qor::ptr<Base> a(new Leaf);
    }
    EXPECT_EQ(Leaf::leaves, 1);
    EXPECT_EQ(Base::destroyed, 1);

    qor::ptr<Base> b(new Leaf);
    // After release the caller must delete the object.
    Base* released = b.release();
    EXPECT_EQ(b.get(), nullptr);
    delete released;
    EXPECT_EQ(Leaf::leaves, 2);
}

} // namespace
