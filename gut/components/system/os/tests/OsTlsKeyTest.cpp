/*
 * Checks that a value stored under a TlsKey is seen only by the thread that stored it, and that
 * each thread starts with null.
 */
#include "system/os/ostlskey.h"

#include <gtest/gtest.h>

#include <thread>

TEST(OsTlsKeyTest, EachThreadHasItsOwnValue)
{
    Os::TlsKey key;
    int mine = 1;
    int theirs = 2;
    EXPECT_EQ(key.GetData(), nullptr);
    key.SetData(&mine);
    std::thread([&] {
        EXPECT_EQ(key.GetData(), nullptr);
        key.SetData(&theirs);
        EXPECT_EQ(key.GetData(), &theirs);
    }).join();
    EXPECT_EQ(key.GetData(), &mine);
    key.SetData(nullptr);
    EXPECT_EQ(key.GetData(), nullptr);
}
