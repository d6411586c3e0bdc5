/*
 * Spells the keys and paths under which values stand in a media server's tree, so code that writes
 * a value and code that reads it share one text. Fixed texts are function-local statics, and
 * longer ones are joined from shorter ones through their accessors, which makes the order of first
 * use irrelevant. Paths that contain a caller's number or references are built anew for each call
 * and returned by value. Several branches have two forms, one ending in "/" to append a key to and
 * one without it.
 */
#include "gearbox/model/schema.h"

#include <charconv>
#include <initializer_list>
#include <string_view>

// One process-wide constant per accessor, made on its first call.
#define GEARBOX_SCHEMA_TEXT(scope, accessor, text)                                                                     \
    qor::cstring const& scope::accessor()                                                                              \
    {                                                                                                                  \
        static qor::cstring const value(text);                                                                         \
        return value;                                                                                                  \
    }

namespace GearBox::Schema {

namespace {

// Function id ":0", the form of every built-in preview function.
qor::cstring FirstFeature(unsigned short functionId)
{
    // Function 258 gives "258:0", the same text that FunctionReferenceText makes of a reference to
    // function 258 with feature 0, so fixed preview paths and computed ones can name the same
    // node.
    return number_to_string<unsigned short>(functionId) + ":0";
}

qor::cstring const& MaskFunction()
{
    // Gives "119:0", which both Mask paths use.
    static qor::cstring const value(FirstFeature(119));
    return value;
}

} // namespace

// Single keys, without separators. Paths further down are joined from them, so changing one text
// moves every path built on it: "Major" is the end of "//Product/Major", "//Product/CITP/Major"
// and "//Product/Kestrine/Major". Messages carry paths as text between nodes, so nodes that spell
// a key differently would address different tree nodes.
GEARBOX_SCHEMA_TEXT(Schema, Name, "Name")
GEARBOX_SCHEMA_TEXT(Schema, Number, "Number")
GEARBOX_SCHEMA_TEXT(Schema, LibraryCount, "LibraryCount")
GEARBOX_SCHEMA_TEXT(Schema, ElementCount, "ElementCount")
GEARBOX_SCHEMA_TEXT(Schema, DmxRangeMin, "DmxRangeMin")
GEARBOX_SCHEMA_TEXT(Schema, DmxRangeMax, "DmxRangeMax")
GEARBOX_SCHEMA_TEXT(Schema, AddressMin, "AddressMin")
GEARBOX_SCHEMA_TEXT(Schema, AddressMax, "AddressMax")
GEARBOX_SCHEMA_TEXT(Schema, AddressRange, "AddressRange")
GEARBOX_SCHEMA_TEXT(Schema, Url, "Url")
GEARBOX_SCHEMA_TEXT(Schema, Sha1ImageHash, "Sha1ImageHash")
GEARBOX_SCHEMA_TEXT(Schema, SerialNumber, "SerialNumber")
GEARBOX_SCHEMA_TEXT(Schema, VersionTimestamp, "VersionTimestamp")
GEARBOX_SCHEMA_TEXT(Schema, Width, "Width")
GEARBOX_SCHEMA_TEXT(Schema, Height, "Height")
GEARBOX_SCHEMA_TEXT(Schema, Length, "Length")
GEARBOX_SCHEMA_TEXT(Schema, Fps, "Fps")
GEARBOX_SCHEMA_TEXT(Schema, TypeId, "TypeId")
GEARBOX_SCHEMA_TEXT(Schema, FixtureId, "FixtureId")
GEARBOX_SCHEMA_TEXT(Schema, Status, "Status")
GEARBOX_SCHEMA_TEXT(Schema, Ready, "Ready")
GEARBOX_SCHEMA_TEXT(Schema, Refreshing, "Refreshing")
GEARBOX_SCHEMA_TEXT(Schema, Constructing, "Constructing")
GEARBOX_SCHEMA_TEXT(Schema, Online, "Online")
GEARBOX_SCHEMA_TEXT(Schema, Offline, "Offline")
GEARBOX_SCHEMA_TEXT(Schema, Major, "Major")
GEARBOX_SCHEMA_TEXT(Schema, Minor, "Minor")
GEARBOX_SCHEMA_TEXT(Schema, Version, "Version")
GEARBOX_SCHEMA_TEXT(Schema, TcpIpAddress, "TcpIpAddress")
GEARBOX_SCHEMA_TEXT(Schema, Type, "Type")
GEARBOX_SCHEMA_TEXT(Schema, State, "State")
GEARBOX_SCHEMA_TEXT(Schema, Product, "Product")
GEARBOX_SCHEMA_TEXT(Schema, Libraries, "Libraries")
GEARBOX_SCHEMA_TEXT(Schema, Layers, "Layers")
GEARBOX_SCHEMA_TEXT(Schema, FunctionPreview, "FunctionPreview")

GEARBOX_SCHEMA_TEXT(Schema, MediaFunction, FirstFeature(299) + "," + FirstFeature(300))
GEARBOX_SCHEMA_TEXT(Schema, Media2Function, "505:0,506:0")
GEARBOX_SCHEMA_TEXT(Schema, ObjectFunction, FirstFeature(258))
GEARBOX_SCHEMA_TEXT(Schema, EffectFunctionOne, FirstFeature(286))
GEARBOX_SCHEMA_TEXT(Schema, EffectFunctionTwo, FirstFeature(288))
GEARBOX_SCHEMA_TEXT(Schema, EffectFunctionThree, FirstFeature(592))

namespace {

// The function texts of the built-in previews are made as the library loads.
[[maybe_unused]] bool const functionTextsMade =
    (Schema::MediaFunction(), Schema::ObjectFunction(), Schema::EffectFunctionOne(), Schema::EffectFunctionTwo(),
     Schema::EffectFunctionThree(), true);

} // namespace

// Joins the references in the order given: functions 299 and 300, each with feature 0, become
// "299:0,300:0", which equals MediaFunction(). The order matters, because the text serves as part
// of a path and the swapped list names another node. An empty list gives an empty text.
qor::cstring Schema::FunctionReferenceText(std::vector<Lumadex::FuncRef> const& references)
{
    qor::cstring text;
    for (Lumadex::FuncRef const& reference : references) {
        // The text is empty only before the first reference, since each one adds at least a colon.
        if (!text.empty())
            text += ",";
        text += number_to_string<unsigned int>(static_cast<unsigned int>(reference.m_funcId)) + ":" +
                number_to_string<unsigned int>(reference.m_featureId.id);
    }
    return text;
}

// The scope prefixes on the right are needed: inside an accessor, a bare Name() would be the
// accessor itself and would re-enter the static it is initialising. Product::Kestrine is both a
// function and a nested class; followed by "()" it is the key text, followed by "::" it is the
// class.
GEARBOX_SCHEMA_TEXT(Product, Path, "//" + Schema::Product() + "/")
GEARBOX_SCHEMA_TEXT(Product, PathNoTrailingSep, "//" + Schema::Product())
GEARBOX_SCHEMA_TEXT(Product, CITP, "CITP")
GEARBOX_SCHEMA_TEXT(Product, Kestrine, "Kestrine")
GEARBOX_SCHEMA_TEXT(Product, Name, Product::Path() + Schema::Name())
GEARBOX_SCHEMA_TEXT(Product, Number, Product::Path() + Schema::Number())
GEARBOX_SCHEMA_TEXT(Product, UUID, Product::Path() + "UUID")
GEARBOX_SCHEMA_TEXT(Product, ProductName, Product::Path() + "ProductName")
GEARBOX_SCHEMA_TEXT(Product, Protocol, Product::Path() + "Protocol")
GEARBOX_SCHEMA_TEXT(Product, RX5KId, Product::Path() + "RX5KId")
GEARBOX_SCHEMA_TEXT(Product, TcpIpAddress, Product::Path() + Schema::TcpIpAddress())
GEARBOX_SCHEMA_TEXT(Product, Type, Product::Path() + Schema::Type())
GEARBOX_SCHEMA_TEXT(Product, State, Product::Path() + Schema::State())
GEARBOX_SCHEMA_TEXT(Product, AutoPatchInfo, Product::Path() + "AutoPatchInfo")
GEARBOX_SCHEMA_TEXT(Product, MajorVersion, Product::Path() + Schema::Major())
GEARBOX_SCHEMA_TEXT(Product, MinorVersion, Product::Path() + Schema::Minor())

GEARBOX_SCHEMA_TEXT(Product::Citp, Path, Product::Path() + Product::CITP() + "/")
GEARBOX_SCHEMA_TEXT(Product::Citp, MajorVersion, Product::Citp::Path() + Schema::Major())
GEARBOX_SCHEMA_TEXT(Product::Citp, MinorVersion, Product::Citp::Path() + Schema::Minor())
GEARBOX_SCHEMA_TEXT(Product::Citp::Fixture, Path, Product::Citp::Path() + "Fixture")
GEARBOX_SCHEMA_TEXT(Product::Citp::Fixture, Id, Product::Citp::Path() + Schema::FixtureId())

GEARBOX_SCHEMA_TEXT(Product::Kestrine, Path, Product::Path() + Product::Kestrine() + "/")
GEARBOX_SCHEMA_TEXT(Product::Kestrine, MajorVersion, Product::Kestrine::Path() + Schema::Major())
GEARBOX_SCHEMA_TEXT(Product::Kestrine, MinorVersion, Product::Kestrine::Path() + Schema::Minor())
GEARBOX_SCHEMA_TEXT(Product::Kestrine::Fixture, Path, Product::Kestrine::Path() + "Fixture")
GEARBOX_SCHEMA_TEXT(Product::Kestrine::Fixture, Id, Product::Kestrine::Path() + Schema::FixtureId())

GEARBOX_SCHEMA_TEXT(Product::Fixture, Path, Product::Path() + "Fixture/")
GEARBOX_SCHEMA_TEXT(Product::Fixture, Id, Product::Fixture::Path() + "Id")

namespace {

// The branch path, the number and, for each part given, "/" and the part, in
// one allocation: a show notice writes eight such paths for each link.
qor::cstring NumberedPath(unsigned int number, std::initializer_list<std::string_view> parts)
{
    qor::cstring const& branch = Product::Path();
    // A 32-bit unsigned int has at most 10 digits, so the conversion fits and its error code needs
    // no test. to_chars writes no terminating zero, which is why the length is taken from the end
    // pointer.
    char digits[16];
    char const* const end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    // For number 7 with the parts "12" and "FixtureId": 10 for "//Product/", 1 digit, then 1 + 2
    // and 1 + 9, together 24, the length of "//Product/7/12/FixtureId".
    std::size_t size = branch.size() + static_cast<std::size_t>(end - digits);
    // Must count what the loop below appends; a sum too small would still give the right text, but
    // with further allocations.
    for (std::string_view const part : parts)
        size += 1 + part.size();
    qor::cstring text;
    text.reserve(size);
    // The branch path already ends in "/", so the number follows directly. Each part brings its
    // own separator in front, so the result has none at its end.
    text.append(branch).append(digits, static_cast<std::size_t>(end - digits));
    for (std::string_view const part : parts)
        text.append(1, '/').append(part);
    return text;
}

} // namespace

// Type id 7 and "Name" give "//Product/7/Name". The key is measured up to its terminating zero, so
// it must not be null; it is copied into the result and not kept.
qor::cstring Product::TypeId::Key(char const* key) const
{
    return NumberedPath(m_typeId, {key});
}

qor::cstring Product::TypeId::Path() const
{
    // Without parts the path stops at the number: "//Product/7". Unlike Product::Path() it has no
    // "/" at its end, so code appending a key must add one.
    return NumberedPath(m_typeId, {});
}

qor::cstring Product::TypeId::ProductId() const
{
    return Key("ProductId");
}

qor::cstring Product::TypeId::ManufacturerId() const
{
    return Key("ManufacturerId");
}

qor::cstring Product::TypeId::Manufacturer() const
{
    return Key("Manufacturer");
}

// A method cannot bear its class's own name, so this one differs from its key, which is still
// "TypeId".
qor::cstring Product::TypeId::GetTypeId() const
{
    return Key("TypeId");
}

qor::cstring Product::TypeId::Name() const
{
    return Key("Name");
}

qor::cstring Product::TypeId::RevisionId() const
{
    return Key("RevisionId");
}

qor::cstring Product::TypeId::ConfigId() const
{
    return Key("ConfigId");
}

qor::cstring Product::TypeId::FixtureId(unsigned int fixtureId) const
{
    // The view passed below points into this buffer, which outlives the call; the returned path
    // has its own copy.
    char digits[16];
    char const* const end = std::to_chars(digits, digits + sizeof digits, fixtureId).ptr;
    return NumberedPath(m_typeId,
                        {std::string_view(digits, static_cast<std::size_t>(end - digits)), Schema::FixtureId()});
}

// These branches stand beside "//Product/" under the root. A preview branch has a function text as
// part of its path, commas included: Effect is "//FunctionPreview/286:0/" and Media is
// "//FunctionPreview/299:0,300:0/". Of the three effect texts only the first is used for a path
// here.
GEARBOX_SCHEMA_TEXT(Libraries, Path, "//" + Schema::Libraries() + "/")
GEARBOX_SCHEMA_TEXT(Libraries, Status, Libraries::Path() + Schema::Status())
GEARBOX_SCHEMA_TEXT(Layers, Path, "//" + Schema::Layers() + "/")

GEARBOX_SCHEMA_TEXT(FunctionPreview, Path, "//" + Schema::FunctionPreview() + "/")
GEARBOX_SCHEMA_TEXT(FunctionPreview, PathNoTrailingSep, "//" + Schema::FunctionPreview())
GEARBOX_SCHEMA_TEXT(FunctionPreview, Status, FunctionPreview::Path() + Schema::Status())
GEARBOX_SCHEMA_TEXT(FunctionPreview::Effect, Path, FunctionPreview::Path() + Schema::EffectFunctionOne() + "/")
GEARBOX_SCHEMA_TEXT(FunctionPreview::Effect, PathNoTrailingSep, FunctionPreview::Path() + Schema::EffectFunctionOne())
GEARBOX_SCHEMA_TEXT(FunctionPreview::Object, Path, FunctionPreview::Path() + Schema::ObjectFunction() + "/")
GEARBOX_SCHEMA_TEXT(FunctionPreview::Object, PathNoTrailingSep, FunctionPreview::Path() + Schema::ObjectFunction())
GEARBOX_SCHEMA_TEXT(FunctionPreview::Media, Path, FunctionPreview::Path() + Schema::MediaFunction() + "/")
GEARBOX_SCHEMA_TEXT(FunctionPreview::Media, PathNoTrailingSep, FunctionPreview::Path() + Schema::MediaFunction())
GEARBOX_SCHEMA_TEXT(FunctionPreview::Media2, Path, FunctionPreview::Path() + Schema::Media2Function() + "/")
GEARBOX_SCHEMA_TEXT(FunctionPreview::Media2, PathNoTrailingSep, FunctionPreview::Path() + Schema::Media2Function())
GEARBOX_SCHEMA_TEXT(FunctionPreview::Mask, Path, FunctionPreview::Path() + MaskFunction() + "/")
GEARBOX_SCHEMA_TEXT(FunctionPreview::Mask, PathNoTrailingSep, FunctionPreview::Path() + MaskFunction())

qor::cstring FunctionPreview::Media::PreviewPath(std::vector<Lumadex::FuncRef> const& references)
{
    // Ends without "/", unlike the two overloads below: functions 299 and 300 with feature 0 give
    // exactly Media::PathNoTrailingSep(). An empty list leaves just the branch path
    // "//FunctionPreview/".
    return FunctionPreview::Path() + Schema::FunctionReferenceText(references);
}

qor::cstring FunctionPreview::Media::PreviewPath(qor::cstring text)
{
    // The text goes in as it is, so it must already have the "function:feature" form; "299:0"
    // gives "//FunctionPreview/299:0/".
    return FunctionPreview::Path() + text + "/";
}

qor::cstring FunctionPreview::Media::PreviewPath(unsigned int functionId, unsigned int featureId)
{
    // Function 258 with feature 0 gives "//FunctionPreview/258:0/", which equals Object::Path().
    return FunctionPreview::Path() + number_to_string<unsigned int>(functionId) + ":" +
           number_to_string<unsigned int>(featureId) + "/";
}

qor::cstring FunctionPreview::Media2::PreviewPath(std::vector<Lumadex::FuncRef> const& references)
{
    // Computed paths are the same for Media2 as for Media, since they depend on the references
    // alone. The two differ only in their fixed paths, "505:0,506:0" here against "299:0,300:0"
    // there.
    return Media::PreviewPath(references);
}

qor::cstring FunctionPreview::Media2::PreviewPath(qor::cstring text)
{
    // The parameter is this method's own copy, so it can be moved on instead of copied again.
    return Media::PreviewPath(std::move(text));
}

qor::cstring FunctionPreview::Media2::PreviewPath(unsigned int functionId, unsigned int featureId)
{
    return Media::PreviewPath(functionId, featureId);
}

} // namespace GearBox::Schema

#undef GEARBOX_SCHEMA_TEXT
