// A chain's elements leave it by themselves, from any place, and a walk
// that takes the next element first survives the current one leaving.

#include "system/qorlib/chain.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The links live in the node base, so an element can leave without being given its chain. The
// tests keep the elements on the stack and pass only their addresses.
struct Link : qor::chain<Link>::node {
    explicit Link(int v) : value(v) {}
    int value;
};

std::vector<int> Values(qor::chain<Link> const& chain)
{
    std::vector<int> values;
    for (Link* l = chain.front(); l; l = l->next())
        values.push_back(l->value);
    return values;
}

TEST(ChainTest, ElementsLeaveFromAnyPlace)
{
    struct Case {
        char const* name;
        int leaving;
        std::vector<int> left;
    };
    Case const cases[] = {
        {"the first", 3, {2, 1}},
        {"the middle", 2, {3, 1}},
        {"the last", 1, {3, 2}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        qor::chain<Link> chain;
        // Declared after the chain, so the elements are destroyed before it.
        Link links[] = {Link(1), Link(2), Link(3)};
        for (Link& l : links)
            chain.push_front(&l);
        ASSERT_EQ(Values(chain), (std::vector<int>{3, 2, 1}));
        // Element values are one more than their array index, while the chain runs the other way:
        // leaving 3 picks links[2], the front.
        Link& leaving = links[c.leaving - 1];
        leaving.unlink();
        EXPECT_FALSE(leaving.is_linked());
        EXPECT_EQ(leaving.next(), nullptr);
        // Unlinking an element that is in no chain must change nothing; the loop below relies on
        // this too.
        leaving.unlink();
        EXPECT_EQ(Values(chain), c.left);
        for (Link& l : links)
            l.unlink();
        EXPECT_TRUE(chain.empty());
    }
}

TEST(ChainTest, AWalkSurvivesTheCurrentElementLeavingAndLinksAfterAnElement)
{
    qor::chain<Link> chain;
    Link a(1), b(2), c(3);
    chain.push_front(&a);
    // link_after puts its argument behind the element it is called on. Adding 3 and then 2 behind
    // 1 gives 1, 2, 3.
    a.link_after(&c);
    a.link_after(&b);
    ASSERT_EQ(Values(chain), (std::vector<int>{1, 2, 3}));
    std::vector<int> seen;
    for (Link* l = chain.front(); l;) {
        // Unlinking resets next() to null, so reading it after the unlink would end the walk at
        // the first odd element.
        Link* const next = l->next();
        seen.push_back(l->value);
        if (l->value % 2)
            l->unlink();
        l = next;
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Values(chain), std::vector<int>{2});
    Link copy(b);
    EXPECT_FALSE(copy.is_linked()) << "a copy is in no chain";
    b.unlink();
}

} // namespace
