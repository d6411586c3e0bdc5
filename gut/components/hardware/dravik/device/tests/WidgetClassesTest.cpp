/*
 * Checks the manager's class list against the patterns and makes sure that a node name can belong
 * to one class only. Both tests walk the list up to its null terminator, so a class added to it is
 * covered by the second test but needs a new entry and count in the first.
 */
#include "hardware/dravik/device/WidgetClasses.h"

#include "hardware/dravik/manager/WidgetManager.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <string>
#include <vector>

namespace {

TEST(WidgetClassesTest, TheScanListsEveryPatternInOrder)
{
    std::vector<std::string> patterns;
    void const* const* key = Hardware::WidgetManager::s_widgetClasses;
    for (; *key; ++key)
        patterns.push_back(Hardware::WidgetFormatString(*key));
    // The walk stopped at the terminator, so the distance is the number of classes.
    EXPECT_EQ(key - Hardware::WidgetManager::s_widgetClasses, 19);
    EXPECT_EQ(patterns, (std::vector<std::string>{
                            "umeeprom%d", "umltc%d", "umdmx%d", "umprogram%d", "umplayback%d", "umxwing%d", "umtouch%d",
                            "umfp%d", "umznxtprog%d", "umznxtplay%d", "umzntouch%d", "umtball%d", "umznxtext%d",
                            "umzmirrin%d", "umznveldn%d", "umzfennick%d", "umqnby%d", "umtobble%d", "umtamsel%d"}));
    EXPECT_EQ(Hardware::WidgetFormatString(nullptr), "");
    EXPECT_EQ(Hardware::WidgetClassStem(&Hardware::GUID_DEVINTERFACE_QVXUMDMXD), "umdmx");
    EXPECT_EQ(Hardware::WidgetClassStem(nullptr), "");
}

// The scan gives a node to every class whose stem its name contains.
TEST(WidgetClassesTest, NoStemLiesInsideANodeNameOfAnotherClass)
{
    for (void const* const* named = Hardware::WidgetManager::s_widgetClasses; *named; ++named) {
        char name[64];
        // Builds a sample name such as "umdmx12".
        std::snprintf(name, sizeof name, Hardware::WidgetFormatString(*named).c_str(), 12);
        for (void const* const* other = Hardware::WidgetManager::s_widgetClasses; *other; ++other) {
            // A class's own stem is of course part of its own node names.
            if (other != named) {
                // Searches the whole name, not just its start. A stem "umznxt", for instance,
                // would be found in "umznxtprog12" and in "umznxtplay12", and such a node would go
                // to two classes.
                EXPECT_EQ(std::string(name).find(Hardware::WidgetClassStem(*other)), std::string::npos)
                    << name << " holds " << Hardware::WidgetClassStem(*other);
            }
        }
    }
}

} // namespace
