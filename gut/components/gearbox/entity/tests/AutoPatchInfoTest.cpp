/*
 * Checks how CitpLayersToMap turns layer texts into the stored auto-patch map: which texts
 * qualify, what they yield, in what order, and what is logged. The table test compares serialised
 * JSON, which pins key names and values together. The next test looks into the map itself for
 * value types and records the log, and the last pins the key strings and the log context's name.
 */
#include "gearbox/entity/auto_patch_info.h"

#include "system/qorlib/qtjson.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using GearBox::auto_patch_info;

// The map as the CITP adapter stores it, through the shared JSON writer.
std::string Json(std::vector<QString> const& layers)
{
    return QtJson::serialize(auto_patch_info::CitpLayersToMap(QStringLiteral("Server"), layers)).toStdString();
}

// The writer's text for an empty map: when no layer qualifies, the subfixtures key is absent
// rather than holding an empty list.
constexpr char const* NoSubfixture = "{  }";

TEST(AutoPatchInfoTest, OnlySixPartArtNetLayersWithAPersonalityQualify)
{
    struct Case {
        char const* layer;
        char const* json;
    };
    // The parts between slashes are network, subnet, universe, channel, personality marker and
    // personality. A subnet that is not a number, such as "x", reads as 0 and the layer still
    // qualifies. An empty last part counts as a part, so a text ending in "PersonalityID/" has six
    // and passes, while "PersonalityID/7/" has seven and fails. Both markers are matched with
    // regard to case.
    Case const cases[] = {
        {"ArtNet/0/1/17/PersonalityID/7",
         R"({ "subfixtures" : [ { "channel" : 17, "personality" : "7", "subnet" : 0, "universe" : 1 } ] })"},
        {"Art-Net/0/1/17/PersonalityID/7",
         R"({ "subfixtures" : [ { "channel" : 17, "personality" : "7", "subnet" : 0, "universe" : 1 } ] })"},
        // Anywhere in the parts.
        {"MyArtNetOut/2/3/4/xPersonalityIDs/abc",
         R"({ "subfixtures" : [ { "channel" : 4, "personality" : "abc", "subnet" : 2, "universe" : 3 } ] })"},
        {"ArtNet/x/1/17/PersonalityID/7",
         R"({ "subfixtures" : [ { "channel" : 17, "personality" : "7", "subnet" : 0, "universe" : 1 } ] })"},
        {"ArtNet/0/1/17/PersonalityID/",
         R"({ "subfixtures" : [ { "channel" : 17, "personality" : "", "subnet" : 0, "universe" : 1 } ] })"},
        {"artnet/0/1/17/PersonalityID/7", NoSubfixture},
        {"ArtNet/0/1/17", NoSubfixture},
        {"ArtNet/0/1/17/PersonalityID/7/", NoSubfixture},
        {"sACN/0/1/17/PersonalityID/7", NoSubfixture},
        {"ArtNet/0/1/17/Personality/7", NoSubfixture},
        {"ArtNet/0/1/17/personalityid/7", NoSubfixture},
        {"", NoSubfixture},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.layer);
        EXPECT_EQ(Json({QString::fromLatin1(c.layer)}), c.json);
    }
    // No layers at all gives the same map as layers that all fail.
    EXPECT_EQ(Json({}), NoSubfixture);
}

TEST(AutoPatchInfoTest, QualifyingLayersKeepTheirOrderAndEveryLayerIsLogged)
{
    // Set up before the call, so that the call's log lines are recorded.
    testsupport::ScopedLogRecorder log;
    std::vector<QString> const layers = {QStringLiteral("ArtNet/0/2/1/PersonalityID/b"), QStringLiteral("sACN/1"),
                                         QStringLiteral("Art-Net/1/0/9/PersonalityID/a")};
    QVariantMap const map = auto_patch_info::CitpLayersToMap(QStringLiteral("Caf\u00e9"), layers);
    // Latin-1 for the log: one byte for the "é".
    std::string const product = "product Caf\xe9 layer ";
    // The number logged is the position in the input, not among the qualifying layers: sACN/1 is
    // logged as 1 though it yields no entry. The counts are taken before the second call below,
    // which goes through the same layers again.
    EXPECT_EQ(log->Count(Os::Log::Information, product + "0: ArtNet/0/2/1/PersonalityID/b"), 1u);
    EXPECT_EQ(log->Count(Os::Log::Information, product + "1: sACN/1"), 1u);
    EXPECT_EQ(log->Count(Os::Log::Information, product + "2: Art-Net/1/0/9/PersonalityID/a"), 1u);
    EXPECT_EQ(map, auto_patch_info::CitpLayersToMap(QStringLiteral("Caf\u00e9"), layers)) << "no state between calls";
    ASSERT_EQ(map.size(), 1);
    QVariantList const list = map.value(auto_patch_info::Subfixtures()).toList();
    ASSERT_EQ(list.size(), 2);
    QVariantMap const first = list[0].toMap();
    // The type is checked apart from the value, since toInt would also convert a string such as
    // "2".
    EXPECT_EQ(first.value(auto_patch_info::Universe()).typeId(), QMetaType::Int);
    EXPECT_EQ(first.value(auto_patch_info::Universe()).toInt(), 2);
    EXPECT_EQ(first.value(auto_patch_info::Personality()).typeId(), QMetaType::QString);
    EXPECT_EQ(list[1].toMap().value(auto_patch_info::Channel()).toInt(), 9);
}

TEST(AutoPatchInfoTest, TheKeysAreTheStoredNames)
{
    EXPECT_EQ(auto_patch_info::Subfixtures(), "subfixtures");
    EXPECT_EQ(auto_patch_info::Subnet(), "subnet");
    EXPECT_EQ(auto_patch_info::Universe(), "universe");
    EXPECT_EQ(auto_patch_info::Channel(), "channel");
    EXPECT_EQ(auto_patch_info::Personality(), "personality");
    EXPECT_EQ(&auto_patch_info::Subnet(), &auto_patch_info::Subnet()) << "built once";
    EXPECT_EQ(std::string(GearBox::AutopatchLogContext().GetName().c_str()), "Autopatch");
}

} // namespace
