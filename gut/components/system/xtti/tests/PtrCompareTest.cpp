#include "system/xtti/ptr_compare.h"

#include "system/xtti/glue.h"

#include <gtest/gtest.h>

namespace {

// Registered test types for the comparison: two classes that know their
// own codes, ordered within a class by their size.
struct Shape {
    explicit Shape(int s) : size(s) {}
    virtual ~Shape() = default;
    virtual xtti::type_code GetTypeCode_private() const = 0;
    int size;
};

struct Circle : Shape {
    using Shape::Shape;
    xtti::type_code GetTypeCode_private() const override { return 60872; }
};

// A second base ahead of Shape puts the Shape part at an offset.
struct Tagged {
    virtual ~Tagged() = default;
    long tag = 0;
};

struct Square : Tagged, Shape {
    using Shape::Shape;
    xtti::type_code GetTypeCode_private() const override { return 60873; }
};

template <class T>
std::int32_t CompareSizes(void const* a, void const* b, xtti::type_reg const&)
{
    return static_cast<T const*>(a)->size - static_cast<T const*>(b)->size;
}

} // namespace

XTTI_TYPE_CODE(Shape, 60871)

std::int32_t Circle_compare(void const* a, void const* b, xtti::type_reg const& r)
{
    return CompareSizes<Circle>(a, b, r);
}
xtti::member_map const Circle_members = XTTI_MEMBERS(Circle, XTTI_BASE(Shape, 60871, 0, L"Shape"));
XTTI_CLASS(Circle, Circle, 60872, "Circle", Circle_members, user_compare);

std::int32_t Square_compare(void const* a, void const* b, xtti::type_reg const& r)
{
    return CompareSizes<Square>(a, b, r);
}
xtti::member_map const Square_members = XTTI_MEMBERS(Square, XTTI_BASE(Shape, 60871, 0, L"Shape"));
XTTI_CLASS(Square, Square, 60873, "Square", Square_members, user_compare);

namespace {

TEST(PtrCompareTest, OrdersByDynamicTypeThenByTheTypesComparison)
{
    if (!xtti::is_initialised())
        xtti::initialise();
    qor::ptr<Shape> small_circle(new Circle(1));
    qor::ptr<Shape> big_circle(new Circle(5));
    qor::ptr<Shape> small_square(new Square(1));
    qor::ptr<Shape> big_square(new Square(9));
    qor::ptr<Shape> empty;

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
