/*
 * Checks where the root comes from and which paths are formed under it, using fake trees that have
 * either the first or the second chip directory.
 */
#include "programs/fanmon/FanFiles.h"

#include "testsupport/fanmon/FakeFanTree.h"
#include "testsupport/system/ScopedEnv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using testsupport::FakeFanTree;
using testsupport::ScopedEnv;

TEST(FanFilesTest, TheRootComesFromTheEnvironment)
{
    {
        // Each inner block ends its setting of the variable before the next one is made.
        ScopedEnv const unset("FANMON_ROOT", nullptr);
        EXPECT_EQ(FanFiles::RootFromEnvironment(), "/");
    }
    {
        ScopedEnv const empty("FANMON_ROOT", "");
        EXPECT_EQ(FanFiles::RootFromEnvironment(), "/");
    }
    ScopedEnv const set("FANMON_ROOT", "/tmp/fans");
    EXPECT_EQ(FanFiles::RootFromEnvironment(), "/tmp/fans");
}

TEST(FanFilesTest, ThePathsLieUnderTheRootInTheFirstChipDirectoryThatOpens)
{
    FakeFanTree const tree;
    FakeFanTree const fallback(FakeFanTree::FallbackChip);
    // Running the same checks on both trees shows that the file names do not depend on which chip
    // directory was taken.
    for (FakeFanTree const* root : {&tree, &fallback}) {
        // A root written with a trailing separator names the same tree.
        FanFiles const files = FanFiles::Locate(root->Root() + "//");
        EXPECT_EQ(files.core1, root->CorePath(1));
        EXPECT_EQ(files.core2, root->CorePath(2));
        EXPECT_EQ(files.directory, root->ChipPath(""));
        // The chip's numbers do not follow the order of the fans: front is 3, middle 1 and back 2.
        EXPECT_EQ(files.front.input, root->ChipPath("fan3_input"));
        EXPECT_EQ(files.front.pwm, root->ChipPath("pwm3"));
        EXPECT_EQ(files.front.enable, root->ChipPath("pwm3_enable"));
        EXPECT_EQ(files.middle.input, root->ChipPath("fan1_input"));
        EXPECT_EQ(files.middle.pwm, root->ChipPath("pwm1"));
        EXPECT_EQ(files.back.input, root->ChipPath("fan2_input"));
        EXPECT_EQ(files.back.pwm, root->ChipPath("pwm2"));
    }
    // A file of the first name is no directory: the second is taken.
    FakeFanTree const notADirectory(FakeFanTree::FallbackChip);
    // An empty plain file is put where the first directory would be. A test for mere existence
    // would choose it, so this holds Locate to opening it as a directory.
    std::string const first = notADirectory.Root() + "/sys/devices/platform/" + FakeFanTree::Chip;
    std::FILE* const file = std::fopen(first.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    EXPECT_EQ(FanFiles::Locate(notADirectory.Root()).directory, notADirectory.ChipPath(""));
}
