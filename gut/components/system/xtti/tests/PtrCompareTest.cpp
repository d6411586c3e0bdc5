#include "system/xtti/ptr_compare.h"

#include "system/xtti/glue.h"

#include <gtest/gtest.h>

namespace {

// Registered test types for the comparison: two classes that know their
// own codes, ordered within a class by their size.
struct Outline {
    explicit Outline(int s) : size(s) {}
    virtual ~Outline() = default;
    virtual xtti::type_code GetTypeCode_private() const = 0;
    int size;
};

struct Round : Outline {
    using Outline::Outline;
    xtti::type_code GetTypeCode_private() const override { return 60872; }
};

// A second base ahead of Shape puts the Shape part at an offset.
struct Labelled {
    virtual ~Labelled() = default;
    long tag = 0;
};

struct Box : Labelled, Outline {
    using Outline::Outline;
    xtti::type_code GetTypeCode_private() const override { return 60873; }
};

template <class T>
std::int32_t CompareSizes(void const* a, void const* b, xtti::type_reg const&)
{
    return static_cast<T const*>(a)->size - static_cast<T const*>(b)->size;
}

} // namespace

XTTI_TYPE_CODE(Outline, 60871)

std::int32_t Round_compare(void const* a, void const* b, xtti::type_reg const& r)
{
    return CompareSizes<Round>(a, b, r);
}
xtti::member_map const Round_members = XTTI_MEMBERS(Round, XTTI_BASE(Outline, 60871, 0, L"Shape"));
XTTI_CLASS(Round, Round, 60872, "Circle", Round_members, user_compare);

std::int32_t Box_compare(void const* a, void const* b, xtti::type_reg const& r)
{
    return CompareSizes<Box>(a, b, r);
}
xtti::member_map const Box_members = XTTI_MEMBERS(Box, XTTI_BASE(Outline, 60871, 0, L"Shape"));
XTTI_CLASS(Box, Box, 60873, "Square", Box_members, user_compare);

namespace {

TEST(PtrCompareTest, OrdersByDynamicTypeThenByTheTypesComparison)
{
    if (!xtti::is_initialised())
        xtti::initialise();
    qor::ptr<Outline> small_circle(new Round(1));
    qor::ptr<Outline> big_circle(new Round(5));
    qor::ptr<Outline> small_square(new Box(1));
    qor::ptr<Outline> big_square(new Box(9));
    qor::ptr<Outline> empty;

    EXPECT_EQ(qor::compare(small_circle, big_square), 60872 - 60873);
    EXPECT_EQ(qor::compare(big_square, small_circle), 1);
    EXPECT_LT(qor::compare(small_circle, big_circle), 0);
    EXPECT_GT(qor::compare(big_circle, small_circle), 0);
    EXPECT_EQ(qor::compare(big_circle, big_circle), 0);
    // Square's Shape part lies behind another base: the comparison still
    // sees whole Square objects.
    EXPECT_EQ(qor::compare(small_square, big_square), -8);
    EXPECT_EQ(qor::compare(empty, empty), 0);
    EXPECT_LT(qor::compare(empty, small_circle), 0);
    EXPECT_GT(qor::compare(small_square, empty), 0);
}

} // namespace
