/*
 * Exercises the intrusive lists owner_dlist and ref_dlist with elements that count themselves.
 * Record raises a static count when built from an id and lowers it when destroyed, so a test can
 * tell a deleted element from one that was only unlinked. Special counts its own destructor, which
 * shows through which type an element was deleted. The fixture zeroes both counts before each
 * test, and Ids flattens a list into a vector so that its order is compared in one step.
 */
#include "system/qorlib/dlist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Record : qor::dlist_node<Record> {
    static inline int live = 0;
    int id;
    explicit Record(int i) : id(i) { ++live; }
    virtual ~Record() { --live; }
};

struct Special : Record {
    static inline int destroyed = 0;
    using Record::Record;
    ~Special() override { ++destroyed; }
};

template <class List>
std::vector<int> Ids(List const& list)
{
    std::vector<int> ids;
    for (Record const& r : list)
        ids.push_back(r.id);
    return ids;
}

class DlistTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The counts are static and outlive a test. The implicit copy constructor does not raise
        // live, so the test that copies a Record leaves it at -1.
        Record::live = 0;
        Special::destroyed = 0;
    }
};

TEST_F(DlistTest, EmptyListLinksToItself)
{
    qor::owner_dlist<Record> list;
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.size(), 0u);
    EXPECT_EQ(list.begin(), list.end());
    // Stepping past the end leads round to the first position, which in an empty list is the end
    // again.
    EXPECT_EQ(++list.end(), list.end());
}

TEST_F(DlistTest, InsertsAtBothEndsAndBeforeAPosition)
{
    qor::owner_dlist<Record> list;
    list.push_back(new Record(2));
    list.push_front(new Record(1));
    list.push_back(new Record(4));
    auto it = list.begin();
    ++it;
    ++it;
    // Two steps from 1 leave the iterator on 4, and insert links the new element in front of it.
    list.insert(it, new Record(3));
    EXPECT_EQ(Ids(list), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(list.size(), 4u);
    EXPECT_EQ(list.front().id, 1);
    EXPECT_EQ(list.back().id, 4);

    std::vector<int> backwards;
    // The end position holds no element, so the step back comes before the read.
    for (auto i = list.end(); i != list.begin();)
        backwards.push_back((--i)->id);
    EXPECT_EQ(backwards, (std::vector<int>{4, 3, 2, 1}));
}

TEST_F(DlistTest, OwnerEraseDeletesTheRangeAndReturnsItsEnd)
{
    qor::owner_dlist<Record> list;
    for (int i = 1; i <= 5; ++i)
        list.push_back(new Special(i));
    auto first = std::next(list.begin());
    // The range is half open: first stands on 2 and last on 5, so 2, 3 and 4 go and 5 is returned.
    auto last = std::next(first, 3);
    auto after = list.erase(first, last);
    EXPECT_EQ(after->id, 5);
    EXPECT_EQ(Ids(list), (std::vector<int>{1, 5}));
    EXPECT_EQ(list.size(), 2u);
    // Deleted through the virtual destructor of the element's own class.
    EXPECT_EQ(Special::destroyed, 3);
    EXPECT_EQ(Record::live, 2);
}

TEST_F(DlistTest, OwnerDestructorDeletesEveryElement)
{
    {
        qor::owner_dlist<Record> list;
        for (int i = 0; i < 3; ++i)
            list.push_back(new Record(i));
        EXPECT_EQ(Record::live, 3);
    }
    EXPECT_EQ(Record::live, 0);
}

TEST_F(DlistTest, UnlinkedElementCanJoinAnotherList)
{
    qor::owner_dlist<Record> a;
    qor::owner_dlist<Record> b;
    Record* r = new Record(7);
    a.push_back(new Record(6));
    a.push_back(r);
    EXPECT_TRUE(r->is_linked());
    // Unlinking from an owner list does not delete, so the test holds r until b takes it over.
    a.unlink(r);
    EXPECT_FALSE(r->is_linked());
    EXPECT_EQ(a.size(), 1u);
    b.push_back(r);
    EXPECT_EQ(Ids(a), std::vector<int>{6});
    EXPECT_EQ(Ids(b), std::vector<int>{7});
    EXPECT_EQ(Record::live, 2);
}

TEST_F(DlistTest, RefListLeavesItsElementsAlive)
{
    // These live on the stack, so a list that deleted them would break the program.
    Record r1(1), r2(2), r3(3);
    {
        qor::ref_dlist<Record> list;
        list.push_back(&r1);
        list.push_back(&r2);
        list.push_back(&r3);
        qor::ref_dlist<Record>::iterator it = list.erase(list.begin());
        // The iterator type is the one owner lists use.
        static_assert(std::is_same_v<qor::ref_dlist<Record>::iterator, qor::owner_dlist<Record>::iterator>);
        EXPECT_EQ(it->id, 2);
        EXPECT_FALSE(r1.is_linked());
        EXPECT_EQ(Ids(list), (std::vector<int>{2, 3}));
    }
    EXPECT_EQ(Record::live, 3);
    EXPECT_FALSE(r2.is_linked());
    EXPECT_FALSE(r3.is_linked());
}

TEST_F(DlistTest, CopiedElementIsInNoList)
{
    qor::ref_dlist<Record> list;
    Record original(1);
    list.push_back(&original);
    Record copy(original);
    EXPECT_TRUE(original.is_linked());
    EXPECT_FALSE(copy.is_linked());
    // The elements are destroyed before the list, being declared after it, so they are unlinked
    // first.
    list.clear();
}

TEST_F(DlistTest, ObjectWrapsAPlainValue)
{
    qor::owner_dlist<qor::dlist_object<std::wstring>> list;
    list.push_back(new qor::dlist_object<std::wstring>(L"one"));
    list.push_back(new qor::dlist_object<std::wstring>(L"two"));
    std::wstring joined;
    for (auto const& e : list)
        joined += e.value;
    EXPECT_EQ(joined, L"onetwo");
}

} // namespace
