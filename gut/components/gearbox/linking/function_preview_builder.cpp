/*
 * Turns a library name and type into the preview folders of one server family: each family's
 * constructor fills the base class's list through Add, after which the object is only read.
 * GetFunctionPreviewBuilder reads the product name from the server's tree, lets FamilyOf choose
 * the family and returns the finished builder as a plain FunctionPreviewBuilder. The constructors
 * that do the filling first ask IsUsable, and a refused name leaves both the folder list and the
 * kind empty. Vosk, Kestrine, Talvane and Elation start from the empty base constructor, because
 * the base family's rows would otherwise stand in the list before their own.
 */
#include "gearbox/linking/function_preview_builder.h"

#include "gearbox/linking/linking_log.h"
#include "gearbox/linking/path_builder.h"
#include "gearbox/model/schema.h"

#include "system/os/oslock.h"

#include <algorithm>
#include <string_view>

namespace GearBox {

namespace {

// Library types arrive as plain numbers, so a value without a name here, such as 3, is possible
// and ends in the default row of each switch.
constexpr unsigned int MediaType = 1, EffectType = 2, MaskType = 5, ObjectType = 9;

// Compares whole names, case included: "publicfolder" is not "PublicFolder".
bool IsOneOf(qor::cstring const& name, std::initializer_list<std::string_view> names)
{
    return std::find(names.begin(), names.end(), std::string_view(name)) != names.end();
}

// For these names the Talvane constructor drops the library level: "PublicFolder" as media gives
// the media folder itself, "Clips" gives "Clips/" below it.
bool IsTalvaneStandardFolder(qor::cstring const& name)
{
    return IsOneOf(name, {"PublicFolder", "PrivateFolder", "PublicObject", "PrivateObject", "PrivateIris",
                          "PublicEffect", "PrivateEffect", "PublicWarp", "PrivateWarp", "GlobalEffects", "LayerEffects",
                          "VisualModes", "PrivateContent", "PrivateGobo", "UserContent"});
}

bool IsWarp(qor::cstring const& name)
{
    return IsOneOf(name, {"PublicWarp", "PrivateWarp"});
}

qor::cstring LibraryPart(qor::cstring const& name)
{
    return name + PathBuilder::PathNodeSeparator();
}

} // namespace

FunctionPreviewBuilder::FunctionPreviewBuilder() = default;

FunctionPreviewBuilder::~FunctionPreviewBuilder() = default;

// The key goes in as it stands, so "294:0" gives "//FunctionPreview/294:0/", and a list such as
// "106:0,107:0" stays a single folder name.
qor::cstring FunctionPreviewBuilder::Preview(char const* key)
{
    return Schema::FunctionPreview::Path() + key + PathBuilder::PathNodeSeparator();
}

bool FunctionPreviewBuilder::IsUsable(qor::cstring const& libraryName)
{
    // PathComponent returns a name unchanged only if nothing in it had to be replaced, so "a/b"
    // comes back as "a b" and is refused. The empty name needs its own test: with an empty number
    // it would come back equal to itself.
    if (!libraryName.empty() && PathBuilder::PathComponent(libraryName, qor::cstring()) == libraryName)
        return true;
    OS_LOG(FunctionPreviewLogContext(), Os::Log::Warning,
           "function preview refused for library name " << libraryName.c_str());
    return false;
}

// The returned reference points into the vector and may dangle after another Add, so callers use
// it at once or copy it. `folders` must hold at least one entry, or back() has nothing to return.
// A second call would add to the folders but replace the kind.
qor::cstring const& FunctionPreviewBuilder::Add(std::initializer_list<qor::cstring> folders,
                                                qor::cstring const& libraryPart, char const* kind)
{
    for (qor::cstring const& folder : folders)
        m_functionPreviews.push_back(folder + libraryPart);
    m_functionPreviewName = kind;
    return m_functionPreviews.back();
}

// The type is tested before the name, so "PublicWarp" goes to the warp folder only as type 9; as
// type 5 it is filed with the masks. The library part comes from the caller: for that warp Talvane
// passes an empty one and gets "//FunctionPreview/556:0/", Elation gets
// "//FunctionPreview/556:0/PublicWarp/".
qor::cstring const& FunctionPreviewBuilder::AddMaskObjectOrDefault(qor::cstring const& libraryName,
                                                                   unsigned int libraryType,
                                                                   qor::cstring const& libraryPart)
{
    if (libraryType == MaskType)
        return Add({Schema::FunctionPreview::Mask::Path()}, libraryPart, "MaskFolder");
    if (libraryType != ObjectType)
        return Add({Schema::FunctionPreview::Object::Path()}, libraryPart, "DefaultFolder");
    if (IsWarp(libraryName))
        return Add({Preview("556:0")}, libraryPart, "WarpFolder");
    return Add({Schema::FunctionPreview::Object::Path()}, libraryPart, "ObjectFolder");
}

FunctionPreviewBuilder::FunctionPreviewBuilder(qor::cstring const& libraryName, unsigned int libraryType)
    : FunctionPreviewBuilder(libraryName, libraryType, Schema::FunctionPreview::Media::Path())
{}

FunctionPreviewBuilder::FunctionPreviewBuilder(qor::cstring const& libraryName, unsigned int libraryType,
                                               qor::cstring const& mediaFolder)
{
    if (!IsUsable(libraryName))
        return;
    qor::cstring const part = LibraryPart(libraryName);
    switch (libraryType) {
    case MediaType:
        Add({mediaFolder}, part, "MediaFolder");
        break;
    case EffectType:
        // The library is listed under both functions, in this order.
        Add({Preview("182:0"), Preview("185:0")}, part, "EffectFolder");
        break;
    case MaskType:
        Add({Schema::FunctionPreview::Mask::Path()}, part, "MaskFolder");
        break;
    case ObjectType:
        Add({Schema::FunctionPreview::Object::Path()}, part, "ObjectFolder");
        break;
    // Unlike the default rows of Vosk, Talvane and Elation, this one adds no folder, so the list
    // and the kind both stay empty.
    default:
        OS_LOG(FunctionPreviewLogContext(), Os::Log::Information,
               "function preview requested for undefined library type " << libraryType);
        break;
    }
    // The list can be empty here after the default row, and back() on an empty vector is
    // undefined, hence the test.
    OS_LOG(FunctionPreviewLogContext(), Os::Log::Debug,
           "function preview " << (GetFunctionPreviews().empty() ? "" : GetFunctionPreviews().back().c_str()));
}

// Preview is static, so it can be called for this argument although the base object does not exist
// yet.
GreenHippoFunctionPreviewBuilder::GreenHippoFunctionPreviewBuilder(qor::cstring const& libraryName,
                                                                   unsigned int libraryType)
    : FunctionPreviewBuilder(libraryName, libraryType, Preview("106:0,107:0"))
{}

// There is no special row for warps: "PublicWarp" as type 9 becomes "PublicWarp/" below the object
// folder.
VoskFunctionPreviewBuilder::VoskFunctionPreviewBuilder(qor::cstring const& libraryName, unsigned int libraryType)
{
    if (!IsUsable(libraryName))
        return;
    qor::cstring const part = LibraryPart(libraryName);
    auto const log = [](qor::cstring const& path) {
        OS_LOG(FunctionPreviewLogContext(), Os::Log::Debug,
               "VoskFunctionPreviewBuilder function preview " << path.c_str());
    };
    switch (libraryType) {
    case MediaType:
        log(Add({Schema::FunctionPreview::Media::Path()}, part, "MediaFolder"));
        break;
    case EffectType:
        Add({Preview("286:0"), Preview("288:0")}, part, "EffectFolder");
        // Add returns the last folder, here the one under "288:0"; the log names the first
        // instead.
        log(GetFunctionPreviews().front());
        break;
    case MaskType:
        log(Add({Schema::FunctionPreview::Mask::Path()}, part, "MaskFolder"));
        break;
    case ObjectType:
        log(Add({Schema::FunctionPreview::Object::Path()}, part, "ObjectFolder"));
        break;
    // An unknown type shares the objects' folder, and only the kind tells the two apart.
    default:
        log(Add({Schema::FunctionPreview::Object::Path()}, part, "DefaultFolder"));
        break;
    }
}

// The kind stays empty even when the folder is added, so for this family an empty kind does not
// mean an empty list.
KestrineFunctionPreviewBuilder::KestrineFunctionPreviewBuilder(qor::cstring const& libraryName)
{
    if (IsUsable(libraryName))
        Add({Preview("106:0,107:0")}, LibraryPart(libraryName), "");
}

TalvaneFunctionPreviewBuilder::TalvaneFunctionPreviewBuilder(qor::cstring const& libraryName, unsigned int libraryType)
{
    if (!IsUsable(libraryName))
        return;
    // The standard folders' data lies directly in the function's folder.
    qor::cstring const part = IsTalvaneStandardFolder(libraryName) ? qor::cstring() : LibraryPart(libraryName);
    OS_LOG(FunctionPreviewLogContext(), Os::Log::Debug,
           "TalvaneFunctionPreviewBuilder library name " << libraryName.c_str() << " l value " << part.c_str());
    // A copy, used only for the log line at the end, so it does not depend on the vector's
    // storage.
    qor::cstring last;
    switch (libraryType) {
    case MediaType:
        last = Add({Schema::FunctionPreview::Media::Path()}, part, "MediaFolder");
        break;
    case EffectType:
        // This name counts only among effects. It is also a standard folder, so the part is empty
        // and the result is "//FunctionPreview/294:0/".
        if (libraryName == "VisualModes")
            last = Add({Preview("294:0")}, part, "VisualFolder");
        else
            last = Add({Preview("286:0"), Preview("288:0"), Preview("592:0"), Preview("593:0"), Preview("594:0")}, part,
                       "EffectFolder");
        break;
    default:
        last = AddMaskObjectOrDefault(libraryName, libraryType, part);
        break;
    }
    OS_LOG(FunctionPreviewLogContext(), Os::Log::Debug,
           "TalvaneFunctionPreviewBuilder function preview " << last.c_str());
}

ElationFunctionPreviewBuilder::ElationFunctionPreviewBuilder(qor::cstring const& libraryName, unsigned int libraryType)
{
    if (!IsUsable(libraryName))
        return;
    // Stays empty for the three names tested last, whose data then lies directly in the function's
    // folder. The part is chosen by name alone, before the type is looked at: "PrivateContent"
    // becomes "Stock/" for effects as well as for media.
    qor::cstring part;
    if (libraryName == "PrivateContent")
        part = "Stock/";
    else if (libraryName == "UserContent")
        part = "User/";
    else if (!IsOneOf(libraryName, {"PublicFolder", "PrivateFolder", "PrivateGobo"}))
        part = LibraryPart(libraryName);
    OS_LOG(FunctionPreviewLogContext(), Os::Log::Debug,
           "ElationFunctionPreviewBuilder library name " << libraryName.c_str() << " l value " << part.c_str());
    qor::cstring last;
    switch (libraryType) {
    case MediaType:
        // The part is empty for this name, so the folders are "//FunctionPreview/34:5/" and
        // "//FunctionPreview/37:4/".
        if (libraryName == "PrivateGobo")
            last = Add({Preview("34:5"), Preview("37:4")}, part, "GoboFolder");
        else
            last = Add({Schema::FunctionPreview::Media::Path(), Schema::FunctionPreview::Media2::Path()}, part,
                       "MediaFolder");
        break;
    case EffectType:
        // Here the name keeps its own level, unlike in the Talvane family:
        // "//FunctionPreview/294:0/VisualModes/".
        if (libraryName == "VisualModes") {
            last = Add({Preview("294:0")}, part, "VisualFolder");
        } else {
            Add({Preview("286:0"), Preview("288:0")}, part, "EffectFolder");
            last = GetFunctionPreviews().front();
        }
        break;
    default:
        last = AddMaskObjectOrDefault(libraryName, libraryType, part);
        break;
    }
    OS_LOG(FunctionPreviewLogContext(), Os::Log::Debug,
           "ElationFunctionPreviewBuilder function preview " << last.c_str());
}

namespace {

// One value per builder class; a new one also needs a test in FamilyOf and a case in the factory's
// switch.
enum class Family {
    Base,
    Talvane,
    Elation,
    GreenHippo,
    Vosk,
    Kestrine
};

bool Contains(qor::cstring const& name, char const* word)
{
    return name.find(word) != qor::cstring::npos;
}

// The first test that holds decides.
Family FamilyOf(qor::cstring const& product)
{
    // The QL names must match whole, while the other words may stand anywhere in the product name:
    // "QL3 Pro" is not taken here and ends as Base.
    if (Contains(product, "X-Agora") || Contains(product, "Pylo") || IsOneOf(product, {"QL2", "QL3", "QLV", "QLHD"}))
        return Family::Talvane;
    if (Contains(product, "eMotion"))
        return Family::Elation;
    if (Contains(product, "Hippo") || Contains(product, "Mbox"))
        return Family::GreenHippo;
    if (Contains(product, "Vosk"))
        return Family::Vosk;
    if (product == "Kestrine")
        return Family::Kestrine;
    // An empty product name, which ProductNameOf gives when the node is missing, also ends here.
    return Family::Base;
}

qor::cstring ProductNameOf(Fixture const& fixture)
{
    // Held until the function returns, so the lookup and the reading of the value happen under one
    // lock; the result is a string of its own, used after the release.
    Os::Key const hold(fixture.TreeLock());
    TreeNode::Ptr const root = fixture.GetRootNode();
    TreeNode::Ptr const product = root ? root->Find(Schema::Product::ProductName()) : nullptr;
    return product ? product->GetValueAsCString() : qor::cstring();
}

} // namespace

// Returning by value copies just the base part of a family's builder. That loses nothing as long
// as the family classes add no fields and override no methods, and do all their work in the
// constructor.
FunctionPreviewBuilder FunctionPreviewBuilderFactory::GetFunctionPreviewBuilder(Fixture fixture,
                                                                                qor::cstring const& libraryName,
                                                                                unsigned int libraryType)
{
    switch (FamilyOf(ProductNameOf(fixture))) {
    case Family::Talvane:
        return TalvaneFunctionPreviewBuilder(libraryName, libraryType);
    case Family::Elation:
        return ElationFunctionPreviewBuilder(libraryName, libraryType);
    case Family::GreenHippo:
        return GreenHippoFunctionPreviewBuilder(libraryName, libraryType);
    case Family::Vosk:
        return VoskFunctionPreviewBuilder(libraryName, libraryType);
    case Family::Kestrine:
        return KestrineFunctionPreviewBuilder(libraryName);
    case Family::Base:
        break;
    }
    return FunctionPreviewBuilder(libraryName, libraryType);
}

} // namespace GearBox
