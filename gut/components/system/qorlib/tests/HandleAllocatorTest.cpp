/*
 * Tests a table that maps small integer handles to pointers, with a first-in, first-out list of
 * free handles. The three constructor arguments are the largest number of slots, the number of
 * free handles below which the table grows, and the size of a growth step. Most tests take and
 * free handles in a fixed order and derive the exact handle expected next; the last runs the
 * shared instance from several threads.
 */
#include "system/qorlib/handle_allocator.h"

#include "system/qorlib/exception.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Only the addresses are used, as distinct pointers to register.
int objects[300];

TEST(HandleAllocatorTest, FirstHandleGrowsTheTable)
{
    HandleAllocator handles(65536, 64, 128);
    EXPECT_EQ(handles.GetSlotCount(), 0u);
    unsigned int const h = handles.GetNewHandle(&objects[0]);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(handles.GetSlotCount(), 128u);
    EXPECT_EQ(handles.GetFreeCount(), 127u);
    EXPECT_EQ(handles.GetPointer(0), &objects[0]);
    EXPECT_TRUE(handles.FreeHandle(0, &objects[0]));
    EXPECT_EQ(handles.GetPointer(0), nullptr);
}

TEST(HandleAllocatorTest, FreedHandleWaitsBehindTheOthers)
{
    // After this take and free, the free list reads 1 to 127 and then 0. Before call i there are
    // 129 - i free handles, so call 66 finds 63, fewer than 64, and adds 128 to 255 at the end.
    // That is why 0 comes after 127 and before 128.
    HandleAllocator handles(65536, 64, 128);
    handles.FreeHandle(handles.GetNewHandle(&objects[0]), &objects[0]);
    for (unsigned int i = 1; i <= 127; ++i) {
        ASSERT_EQ(handles.GetNewHandle(&objects[i]), i);
        // Growth is checked before the take, while fewer than 64 are free.
        ASSERT_EQ(handles.GetSlotCount(), i < 66 ? 128u : 256u) << "call " << i;
    }
    EXPECT_EQ(handles.GetNewHandle(&objects[200]), 0u);
    EXPECT_EQ(handles.GetNewHandle(&objects[201]), 128u);
    EXPECT_EQ(handles.GetPointer(0), &objects[200]);
    EXPECT_EQ(handles.GetPointer(127), &objects[127]);
}

TEST(HandleAllocatorTest, PointerLookupRejectsWhatIsNotInUse)
{
    HandleAllocator handles(1000, 4, 8);
    unsigned int const h = handles.GetNewHandle(&objects[1]);
    EXPECT_EQ(handles.GetPointer(HandleAllocator::InvalidHandle), nullptr);
    // With 8 slots, handle 8 is the first one past the table.
    EXPECT_EQ(handles.GetPointer(8), nullptr);
    EXPECT_EQ(handles.GetPointer(h + 1), nullptr);
    EXPECT_EQ(handles.GetPointer(h), &objects[1]);
}

TEST(HandleAllocatorTest, FullPointersSurvive)
{
    HandleAllocator handles(16, 1, 16);
    // One address needs more than 32 bits and the other has its low bits set, so storage that
    // shortened pointers or kept flags in them would fail. Neither is dereferenced.
    void* const high = reinterpret_cast<void*>(std::uintptr_t(0x00007F1234567890ull));
    void* const low = reinterpret_cast<void*>(std::uintptr_t(3));
    unsigned int const a = handles.GetNewHandle(high);
    unsigned int const b = handles.GetNewHandle(low);
    EXPECT_EQ(handles.GetPointer(a), high);
    EXPECT_EQ(handles.GetPointer(b), low);
    EXPECT_TRUE(handles.FreeHandle(b, low));
    EXPECT_TRUE(handles.FreeHandle(a, high));
}

TEST(HandleAllocatorTest, FreeRefusesDoubleStaleAndForeignReleases)
{
    HandleAllocator handles(1000, 4, 8);
    unsigned int const h = handles.GetNewHandle(&objects[5]);
    unsigned int const free_before = handles.GetFreeCount();
    // A release must name the pointer registered under the handle, so an owner with an outdated
    // handle cannot free a slot that now belongs to something else.
    EXPECT_FALSE(handles.FreeHandle(h, &objects[6])) << "another pointer";
    EXPECT_FALSE(handles.FreeHandle(HandleAllocator::InvalidHandle, nullptr));
    EXPECT_FALSE(handles.FreeHandle(500, &objects[5])) << "beyond the table";
    EXPECT_FALSE(handles.FreeHandle(h + 1, nullptr)) << "a free handle";
    EXPECT_EQ(handles.GetFreeCount(), free_before);
    EXPECT_EQ(handles.GetPointer(h), &objects[5]);

    EXPECT_TRUE(handles.FreeHandle(h, &objects[5]));
    EXPECT_FALSE(handles.FreeHandle(h, &objects[5])) << "freed twice";
    EXPECT_EQ(handles.GetFreeCount(), free_before + 1);

    // The free list stays whole: every handle can still be taken once.
    std::vector<bool> seen(8, false);
    // A refused release that still linked its slot would make a handle appear twice. The table
    // grows during this loop, but new handles queue behind the old ones, so the first eight stay
    // below 8.
    for (int i = 0; i < 8; ++i) {
        unsigned int const k = handles.GetNewHandle(&objects[i]);
        ASSERT_LT(k, 8u);
        EXPECT_FALSE(seen[k]);
        seen[k] = true;
    }
}

TEST(HandleAllocatorTest, FullTableThrowsInvalid)
{
    // Fewer than 64 handles are ever free, so the table keeps growing by 4, and the step from 8
    // stops at the limit of 10 instead of 12.
    HandleAllocator handles(10, 64, 4);
    for (int i = 0; i < 10; ++i)
        handles.GetNewHandle(&objects[i]);
    EXPECT_EQ(handles.GetSlotCount(), 10u);
    EXPECT_THROW(handles.GetNewHandle(&objects[10]), qor::invalid);
    try {
        handles.GetNewHandle(&objects[10]);
    } catch (qor::invalid const& e) {
        EXPECT_EQ(e.gwhat(), L"invalid exception");
    }
    // The failed calls leave the table usable: one release is enough for the next take to succeed.
    handles.FreeHandle(3, &objects[3]);
    EXPECT_EQ(handles.GetNewHandle(&objects[11]), 3u);
}

TEST(HandleAllocatorTest, ProcessWideInstanceIsSharedSafelyBetweenThreads)
{
    std::atomic<HandleAllocator*> seen[4] = {};
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &seen, &mismatches] {
            HandleAllocator& instance = HandleAllocator::Instance();
            seen[t] = &instance;
            for (int i = 0; i < 2000; ++i) {
                // Each thread registers its own 50 objects, up to index 199, so a handle given to
                // two threads at once can show up as a foreign pointer.
                void* p = &objects[t * 50 + i % 50];
                unsigned int const h = instance.GetNewHandle(p);
                if (instance.GetPointer(h) != p || !instance.FreeHandle(h, p))
                    ++mismatches;
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(mismatches.load(), 0);
    for (auto& s : seen)
        EXPECT_EQ(s.load(), &HandleAllocator::Instance());
    // Each thread holds one handle at a time, yet the slot limit is what is checked.
    EXPECT_LE(HandleAllocator::Instance().GetSlotCount(), 65536u);
}

} // namespace
