/*
 * Checks that a TimeZone hands back the values it was built from and compares by value, and that
 * TimeZoneSettings on this platform accepts every call here without any visible effect.
 */
#include "system/os/ostimezone.h"

#include <gtest/gtest.h>

using Os::TimeZone;

TEST(OsTimeZoneTest, AZoneKeepsItsNineValues)
{
    Os::TimeAndDate standard;
    standard.fields = {2024, 10, 0, 27, 3, 0, 0, 0};
    Os::TimeAndDate daylight;
    daylight.fields = {2024, 3, 0, 31, 2, 0, 0, 0};
    daylight.flags = {1, 0};
    // The daylight values repeat the order of the standard ones: name, date, bias. Differing
    // values on the two sides would expose a mix-up.
    TimeZone const zone(-60, L"CET", standard, 0, L"CEST", daylight, -60, L"Central European", 7);
    EXPECT_EQ(zone.Bias(), -60);
    EXPECT_EQ(zone.StandardName(), L"CET");
    EXPECT_EQ(zone.StandardDate(), standard);
    EXPECT_EQ(zone.StandardBias(), 0);
    EXPECT_EQ(zone.DaylightName(), L"CEST");
    EXPECT_EQ(zone.DaylightDate(), daylight);
    EXPECT_EQ(zone.DaylightBias(), -60);
    EXPECT_EQ(zone.DisplayName(), L"Central European");
    EXPECT_EQ(zone.Index(), 7u);

    TimeZone copy;
    // A default zone equals one built from zeros, empty names and default dates, which the next
    // test relies on.
    EXPECT_EQ(copy, TimeZone(0, L"", {}, 0, L"", {}, 0, L"", 0));
    copy = zone;
    EXPECT_EQ(copy, zone);
}

// The machine's zone is the system's own: the calls change nothing.
TEST(OsTimeZoneTest, ThePlatformStoresAndChangesNothing)
{
    Os::TimeZoneSettings settings;
    settings.LoadTimeZoneFromPersistence();
    settings.SetTimeZone(L"Europe/Berlin");
    settings.SetTimeZone(TimeZone(-60, L"CET", {}, 0, L"CEST", {}, -60, L"Central European", 7));
    settings.StoreTimeZoneToPersistence();
    // Still the default zone, although two setters, a load and a store ran before.
    EXPECT_EQ(settings.GetCurrentTimeZone(), TimeZone());
    EXPECT_EQ(settings.GetCurrentTimeZoneDisplayString(), L"");
    EXPECT_TRUE(settings.GetStringListOfSupportedTimeZones().empty());
}
