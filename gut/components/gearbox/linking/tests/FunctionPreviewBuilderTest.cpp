/*
 * Checks which preview folders a library is filed under, given its name, its type number and the
 * family of media server. The parameterised test compares the builder of each family with literal
 * paths and a folder kind. The factory test then goes the other way: it sets a product name on a
 * server, takes the builder the factory returns and finds the family whose own builder gives the
 * same paths. It therefore relies on the families staying distinguishable by the two probes it
 * uses.
 */
#include "gearbox/linking/function_preview_builder.h"
#include "gearbox/linking/tests/ServerTrees.h"

#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using GearBox::FunctionPreviewBuilder;

// Stands for the builder to use in a case; Base is the plain FunctionPreviewBuilder. A new value
// needs a branch in Build() and a place in the list that Chosen() searches.
enum class Family {
    Base,
    Talvane,
    Elation,
    GreenHippo,
    Vosk,
    Kestrine
};

// Returns by value as the common type, so the paths and the kind that the tests read have to be
// held in that type itself.
FunctionPreviewBuilder Build(Family family, char const* name, unsigned int type)
{
    qor::cstring const library(name);
    switch (family) {
    case Family::Talvane:
        return GearBox::TalvaneFunctionPreviewBuilder(library, type);
    case Family::Elation:
        return GearBox::ElationFunctionPreviewBuilder(library, type);
    case Family::GreenHippo:
        return GearBox::GreenHippoFunctionPreviewBuilder(library, type);
    case Family::Vosk:
        return GearBox::VoskFunctionPreviewBuilder(library, type);
    case Family::Kestrine:
        // Takes no type, which is why the table expects the same folder for "3" with type 1 and
        // with type 9.
        return GearBox::KestrineFunctionPreviewBuilder(library);
    case Family::Base:
        // Leaves the switch for the plain builder returned at the end.
        break;
    }
    return FunctionPreviewBuilder(library, type);
}

std::vector<std::string> Paths(FunctionPreviewBuilder const& builder)
{
    // The range comes from two calls, so GetFunctionPreviews() has to give the same container both
    // times. The paths are copied into strings, so the result outlives a temporary builder.
    return {builder.GetFunctionPreviews().begin(), builder.GetFunctionPreviews().end()};
}

struct BuildCase {
    Family family;
    char const* name;
    // In the tables below 1 gives media folders, or gobo folders for Elation's "PrivateGobo"; 2
    // gives effects or visuals, 5 masks, and 9 objects or warps. 3 is undefined for the plain
    // builder.
    unsigned int type;
    // Compared in order, so a library filed in two places must list them in the builder's
    // sequence.
    std::vector<std::string> paths;
    // Empty where no folder is given, and for Kestrine even with one.
    char const* kind;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of BuildCase;
// otherwise a failing case is printed as raw bytes.
void PrintTo(BuildCase const& c, std::ostream* out)
{
    *out << int(c.family) << " " << c.name << " " << c.type;
}

class FunctionPreviewBuilderTest : public ::testing::TestWithParam<BuildCase> {};

TEST_P(FunctionPreviewBuilderTest, EachFamilyFilesALibraryUnderItsFolders)
{
    BuildCase const& c = GetParam();
    FunctionPreviewBuilder const built = Build(c.family, c.name, c.type);
    EXPECT_EQ(Paths(built), c.paths);
    EXPECT_EQ(built.GetFunctionPreviewName(), c.kind);
    EXPECT_FALSE(built.IsLibraryPreviewSupported());
}

// Each prefix ends in a slash, so a case only adds its folder: Media + "Clips/" is
// "//FunctionPreview/299:0,300:0/Clips/". The bare prefix means the library is filed at the top,
// without a folder of its own.
std::string const Media = "//FunctionPreview/299:0,300:0/", Media2 = "//FunctionPreview/505:0,506:0/",
                  Object = "//FunctionPreview/258:0/", Mask = "//FunctionPreview/119:0/",
                  HippoMedia = "//FunctionPreview/106:0,107:0/";

// With type 1 these fifteen names stand for the top media folder itself, even those that speak of
// objects, warps or effects. Another name gets a folder below it.
std::vector<BuildCase> TalvaneStandardFolders()
{
    std::vector<BuildCase> cases;
    for (char const* name : {"PublicFolder", "PrivateFolder", "PublicObject", "PrivateObject", "PrivateIris",
                             "PublicEffect", "PrivateEffect", "PublicWarp", "PrivateWarp", "GlobalEffects",
                             "LayerEffects", "VisualModes", "PrivateContent", "PrivateGobo", "UserContent"})
        cases.push_back({Family::Talvane, name, 1, {Media}, "MediaFolder"});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(TalvaneStandardFolders, FunctionPreviewBuilderTest,
                         ::testing::ValuesIn(TalvaneStandardFolders()));

// The same name can be reserved in one family and plain in another. With type 9 Talvane files
// "PublicWarp" at the top of the warp folder, while Elation adds "PublicWarp/" to it. Elation
// renames instead: "UserContent" becomes "User/" and "PrivateContent" becomes "Stock/", under both
// media prefixes. The match is exact, so Talvane's "publicfolder" gets a folder of its own.
INSTANTIATE_TEST_SUITE_P(
    Tables, FunctionPreviewBuilderTest,
    ::testing::Values(
        BuildCase{Family::Talvane, "Clips", 1, {Media + "Clips/"}, "MediaFolder"},
        BuildCase{Family::Talvane, "publicfolder", 1, {Media + "publicfolder/"}, "MediaFolder"},
        BuildCase{Family::Talvane,
                  "GlobalEffects",
                  2,
                  {"//FunctionPreview/286:0/", "//FunctionPreview/288:0/", "//FunctionPreview/592:0/",
                   "//FunctionPreview/593:0/", "//FunctionPreview/594:0/"},
                  "EffectFolder"},
        BuildCase{Family::Talvane, "VisualModes", 2, {"//FunctionPreview/294:0/"}, "VisualFolder"},
        BuildCase{Family::Talvane, "Masks", 5, {Mask + "Masks/"}, "MaskFolder"},
        BuildCase{Family::Talvane, "PublicWarp", 9, {"//FunctionPreview/556:0/"}, "WarpFolder"},
        BuildCase{Family::Talvane, "PrivateWarp", 9, {"//FunctionPreview/556:0/"}, "WarpFolder"},
        BuildCase{Family::Talvane, "PublicObject", 9, {Object}, "ObjectFolder"},
        BuildCase{Family::Talvane, "Clips", 3, {Object + "Clips/"}, "DefaultFolder"},
        BuildCase{Family::Elation, "UserContent", 1, {Media + "User/", Media2 + "User/"}, "MediaFolder"},
        BuildCase{Family::Elation, "PrivateContent", 1, {Media + "Stock/", Media2 + "Stock/"}, "MediaFolder"},
        BuildCase{Family::Elation, "PublicFolder", 1, {Media, Media2}, "MediaFolder"},
        BuildCase{
            Family::Elation, "PrivateGobo", 1, {"//FunctionPreview/34:5/", "//FunctionPreview/37:4/"}, "GoboFolder"},
        BuildCase{Family::Elation, "VisualModes", 2, {"//FunctionPreview/294:0/VisualModes/"}, "VisualFolder"},
        BuildCase{
            Family::Elation, "Fx", 2, {"//FunctionPreview/286:0/Fx/", "//FunctionPreview/288:0/Fx/"}, "EffectFolder"},
        BuildCase{Family::Elation, "PublicWarp", 9, {"//FunctionPreview/556:0/PublicWarp/"}, "WarpFolder"},
        BuildCase{Family::Elation, "UserContent", 7, {Object + "User/"}, "DefaultFolder"},
        BuildCase{Family::Base, "Clips", 1, {Media + "Clips/"}, "MediaFolder"},
        BuildCase{
            Family::Base, "Fx", 2, {"//FunctionPreview/182:0/Fx/", "//FunctionPreview/185:0/Fx/"}, "EffectFolder"},
        BuildCase{Family::Base, "Masks", 5, {Mask + "Masks/"}, "MaskFolder"},
        BuildCase{Family::Base, "Things", 9, {Object + "Things/"}, "ObjectFolder"},
        BuildCase{Family::Base, "PublicFolder", 3, {}, ""},
        BuildCase{Family::GreenHippo, "Clips", 1, {HippoMedia + "Clips/"}, "MediaFolder"},
        BuildCase{Family::GreenHippo,
                  "Fx",
                  2,
                  {"//FunctionPreview/182:0/Fx/", "//FunctionPreview/185:0/Fx/"},
                  "EffectFolder"},
        BuildCase{Family::GreenHippo, "Clips", 3, {}, ""},
        BuildCase{Family::Vosk, "Clips", 1, {Media + "Clips/"}, "MediaFolder"},
        BuildCase{
            Family::Vosk, "Fx", 2, {"//FunctionPreview/286:0/Fx/", "//FunctionPreview/288:0/Fx/"}, "EffectFolder"},
        BuildCase{Family::Vosk, "Masks", 5, {Mask + "Masks/"}, "MaskFolder"},
        BuildCase{Family::Vosk, "Clips", 3, {Object + "Clips/"}, "DefaultFolder"},
        BuildCase{Family::Kestrine, "3", 1, {HippoMedia + "3/"}, ""},
        BuildCase{Family::Kestrine, "3", 9, {HippoMedia + "3/"}, ""},
        // A name that is no single path component gets no folder at all.
        BuildCase{Family::Base, "", 1, {}, ""}, BuildCase{Family::Talvane, "a/b", 1, {}, ""},
        BuildCase{Family::Elation, "..", 1, {}, ""}, BuildCase{Family::Vosk, ".", 3, {}, ""},
        BuildCase{Family::Kestrine, "", 1, {}, ""}));

TEST(FunctionPreviewBuilderLogTest, AnUndefinedTypeIsAnInformationLine)
{
    testsupport::ScopedLogRecorder const recorder;
    EXPECT_TRUE(Paths(FunctionPreviewBuilder(qor::cstring("Clips"), 3)).empty());
    EXPECT_EQ(recorder->Count(Os::Log::Information, "function preview requested for undefined library type 3"), 1u);
    // The families that file it elsewhere do not say so.
    EXPECT_FALSE(Paths(GearBox::VoskFunctionPreviewBuilder(qor::cstring("Clips"), 3)).empty());
    // Still 1 after the Vosk builder ran with the same type, so the one line came from the plain
    // builder.
    EXPECT_EQ(recorder->Count(Os::Log::Information, "function preview requested for undefined library type 3"), 1u);
}

// What the factory chose, told by the folders of two probes that no two
// families file alike.
class FunctionPreviewFactoryTest : public linkingtest::ServerTrees {
protected:
    void SetUp() override { AddServers(1); }

    // Asks the factory anew on each call, so it reflects the product name set just before.
    Family Chosen()
    {
        auto const probe = [this](char const* name, unsigned int type) {
            return Paths(
                GearBox::FunctionPreviewBuilderFactory::GetFunctionPreviewBuilder(Server(0), qor::cstring(name), type));
        };
        // One probe would not do. By the tables Base and Vosk file type 1 alike, as do Green Hippo
        // and Kestrine; type 3 parts them, since Base and Green Hippo then give no folder while
        // Vosk and Kestrine do.
        std::vector<std::string> const media = probe("PublicFolder", 1), other = probe("PublicFolder", 3);
        for (Family family :
             {Family::Base, Family::Talvane, Family::Elation, Family::GreenHippo, Family::Vosk, Family::Kestrine})
            if (Paths(Build(family, "PublicFolder", 1)) == media && Paths(Build(family, "PublicFolder", 3)) == other)
                return family;
        // Does not end the test, so a value must still be returned. Base could satisfy the
        // caller's comparison, but the recorded failure stands.
        ADD_FAILURE() << "no family files the probes alike";
        return Family::Base;
    }
};

TEST_F(FunctionPreviewFactoryTest, TheProductNameChoosesTheFamilyByTheFirstTestThatHolds)
{
    // Before a product name is set on the server, the plain builder is chosen.
    EXPECT_EQ(Chosen(), Family::Base);
    // "QL3" and "Kestrine" must be the whole name, as "QL3 Pro" and "Kestrine X" fall back to
    // Base, and case counts, as "pylo" does too. Names that fit two families pin the order of the
    // tests: Talvane comes before Elation, Elation before Green Hippo and Green Hippo before Vosk.
    struct {
        char const* product;
        Family family;
    } const cases[] = {
        {"X-Agora", Family::Talvane},
        {"Pylo HD", Family::Talvane},
        {"QL2", Family::Talvane},
        {"QL3", Family::Talvane},
        {"QLV", Family::Talvane},
        {"QLHD", Family::Talvane},
        {"QL3 Pro", Family::Base},
        {"Elation eMotion 3", Family::Elation},
        {"Hippotizer", Family::GreenHippo},
        {"Mbox Studio", Family::GreenHippo},
        {"Vosk 2", Family::Vosk},
        {"Kestrine", Family::Kestrine},
        {"Kestrine X", Family::Base},
        {"X-Agora eMotion", Family::Talvane},
        {"eMotion Mbox", Family::Elation},
        {"Mbox Vosk", Family::GreenHippo},
        {"pylo", Family::Base},
        {"", Family::Base},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.product);
        // Writes the same leaf of the same server each round, so a case replaces the name left by
        // the one before.
        Set(0, "//Product/ProductName", c.product);
        EXPECT_EQ(Chosen(), c.family);
    }
}

} // namespace
