/*
 * Checks that system paths start with the current root prefix, and that the default returns when
 * the prefix is emptied or its scope ends.
 */
#include "system/os/osrootprefix.h"

#include "testsupport/system/ScopedRootPrefix.h"

#include <gtest/gtest.h>

TEST(OsRootPrefixTest, SystemPathsFollowThePrefix)
{
    EXPECT_EQ(Os::GetRootPrefix(), "/");
    EXPECT_EQ(Os::SystemPath("/dev/rx5wdt"), "/dev/rx5wdt");
    {
        testsupport::ScopedRootPrefix root("/tmp/t/");
        // The trailing slash is dropped, so joining adds exactly one.
        EXPECT_EQ(Os::GetRootPrefix(), "/tmp/t");
        EXPECT_EQ(Os::SystemPath("/dev/rx5wdt"), "/tmp/t/dev/rx5wdt");
        EXPECT_EQ(Os::SystemPath("etc/hosts"), "/tmp/t/etc/hosts");
        Os::SetRootPrefix("");
        EXPECT_EQ(Os::GetRootPrefix(), "/");
    }
    EXPECT_EQ(Os::SystemPath("/etc/hosts"), "/etc/hosts");
}
