/*
 * Pins the text of the schema's paths and the way preview paths are put together from function
 * references. The first test is a plain table of accessor results and literals; the second builds
 * paths from lists, numbers and text and compares them with those same accessors where it can. A
 * change to any listed text fails here.
 */
#include "gearbox/model/schema.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Schema = GearBox::Schema;

namespace {

// The preview paths show a reference as function, colon, feature, so Ref(299, 0) becomes "299:0".
Lumadex::FuncRef Ref(unsigned int function, unsigned int feature)
{
    Lumadex::FuncRef reference;
    reference.m_funcId = function;
    reference.m_featureId.id = feature;
    return reference;
}

TEST(SchemaTest, EveryPathStandsByteForByte)
{
    // Whether a path ends in a separator differs from accessor to accessor and is part of what is
    // checked: "//Product/" stands beside "//Product", and "//Product/Fixture/" beside
    // "//Product/CITP/Fixture". For the latter the id is a sibling, "FixtureId", not a child. Type
    // 4294967295, the largest 32-bit value, shows that ids are printed as unsigned.
    std::vector<std::pair<qor::cstring, char const*>> const cases = {
        {Schema::Schema::Name(), "Name"},
        {Schema::Schema::Sha1ImageHash(), "Sha1ImageHash"},
        {Schema::Schema::Constructing(), "Constructing"},
        {Schema::Schema::FunctionPreview(), "FunctionPreview"},
        {Schema::Schema::MediaFunction(), "299:0,300:0"},
        {Schema::Schema::Media2Function(), "505:0,506:0"},
        {Schema::Schema::ObjectFunction(), "258:0"},
        {Schema::Schema::EffectFunctionOne(), "286:0"},
        {Schema::Schema::EffectFunctionTwo(), "288:0"},
        {Schema::Schema::EffectFunctionThree(), "592:0"},
        {Schema::Product::Path(), "//Product/"},
        {Schema::Product::PathNoTrailingSep(), "//Product"},
        {Schema::Product::CITP(), "CITP"},
        {Schema::Product::Kestrine(), "Kestrine"},
        {Schema::Product::Name(), "//Product/Name"},
        {Schema::Product::UUID(), "//Product/UUID"},
        {Schema::Product::RX5KId(), "//Product/RX5KId"},
        {Schema::Product::AutoPatchInfo(), "//Product/AutoPatchInfo"},
        {Schema::Product::MajorVersion(), "//Product/Major"},
        {Schema::Product::MinorVersion(), "//Product/Minor"},
        {Schema::Product::Citp::Path(), "//Product/CITP/"},
        {Schema::Product::Citp::MajorVersion(), "//Product/CITP/Major"},
        {Schema::Product::Citp::Fixture::Path(), "//Product/CITP/Fixture"},
        {Schema::Product::Citp::Fixture::Id(), "//Product/CITP/FixtureId"},
        {Schema::Product::Kestrine::Path(), "//Product/Kestrine/"},
        {Schema::Product::Kestrine::MinorVersion(), "//Product/Kestrine/Minor"},
        {Schema::Product::Kestrine::Fixture::Path(), "//Product/Kestrine/Fixture"},
        {Schema::Product::Kestrine::Fixture::Id(), "//Product/Kestrine/FixtureId"},
        {Schema::Product::Fixture::Path(), "//Product/Fixture/"},
        {Schema::Product::Fixture::Id(), "//Product/Fixture/Id"},
        {Schema::Libraries::Path(), "//Libraries/"},
        {Schema::Libraries::Status(), "//Libraries/Status"},
        {Schema::Layers::Path(), "//Layers/"},
        {Schema::FunctionPreview::Path(), "//FunctionPreview/"},
        {Schema::FunctionPreview::PathNoTrailingSep(), "//FunctionPreview"},
        {Schema::FunctionPreview::Status(), "//FunctionPreview/Status"},
        {Schema::FunctionPreview::Effect::Path(), "//FunctionPreview/286:0/"},
        {Schema::FunctionPreview::Object::PathNoTrailingSep(), "//FunctionPreview/258:0"},
        {Schema::FunctionPreview::Media::Path(), "//FunctionPreview/299:0,300:0/"},
        {Schema::FunctionPreview::Media2::PathNoTrailingSep(), "//FunctionPreview/505:0,506:0"},
        {Schema::FunctionPreview::Mask::Path(), "//FunctionPreview/119:0/"},
        {Schema::FunctionPreview::Mask::PathNoTrailingSep(), "//FunctionPreview/119:0"},
        {Schema::Product::TypeId(12).FixtureId(3), "//Product/12/3/FixtureId"},
        {Schema::Product::TypeId(0).Path(), "//Product/0"},
        {Schema::Product::TypeId(4294967295u).GetTypeId(), "//Product/4294967295/TypeId"},
        {Schema::Product::TypeId(5).ManufacturerId(), "//Product/5/ManufacturerId"},
        {Schema::Product::TypeId(5).ConfigId(), "//Product/5/ConfigId"},
    };
    // The loop uses EXPECT and goes on after a mismatch, so one run reports each text that
    // differs.
    for (auto const& [text, expected] : cases)
        EXPECT_EQ(text, expected);
}

TEST(SchemaTest, PreviewPathsListTheFunctionReferences)
{
    using Media = Schema::FunctionPreview::Media;
    // Several references are joined by commas and get no separator at the end:
    // "//FunctionPreview/299:0,300:0".
    EXPECT_EQ(Media::PreviewPath({Ref(299, 0), Ref(300, 0)}), Media::PathNoTrailingSep());
    // With no references the result is the parent path, and this one does end in a separator. The
    // vector is spelled out to choose the list overload.
    EXPECT_EQ(Media::PreviewPath(std::vector<Lumadex::FuncRef>()), "//FunctionPreview/");
    // The form taking two numbers ends in a separator, unlike the form taking a list.
    EXPECT_EQ(Media::PreviewPath(505, 0), "//FunctionPreview/505:0/");
    EXPECT_EQ(Media::PreviewPath(qor::cstring("258:0")), Schema::FunctionPreview::Object::Path());
    // The result depends on the arguments alone: Media2 given 505 builds the same path as Media
    // does.
    EXPECT_EQ(Schema::FunctionPreview::Media2::PreviewPath(505, 0), Media::PreviewPath(505, 0));
    EXPECT_EQ(Schema::FunctionPreview::Media2::PreviewPath({Ref(1, 2)}), "//FunctionPreview/1:2");
}

} // namespace
