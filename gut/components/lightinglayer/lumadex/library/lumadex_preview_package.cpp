#include "lightinglayer/lumadex/library/lumadex_preview_package.h"

#include "lightinglayer/lumadex/library/lumadex_copy_report.h"
#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_library.h"
#include "lightinglayer/lumadex/library/lumadex_preview_package_array.h"
#include "lightinglayer/lumadex/library/lumadex_preview_utility.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/database/comm_database.h"
#include "system/comm/object/comm_object_map.h"
#include "system/xtti/containers.h"

#include <QCoreApplication>
#include <QStringList>

namespace Lumadex {

namespace {

QString PackageText(char const* text)
{
    return QCoreApplication::translate("QObject", text);
}

void ReportPackageFailure(Task::Progress& progress, QString const& text)
{
    ReportCopyFailure(progress, PreviewPackageLogContext(), text);
}

bool IsPixelMapLayer(Type const& type, Comm::Database& database)
{
    return type.GetName() == PixelMapLayerProduct &&
           ManufacturerInfo::GetName(database, type.manuUid) == PixelMapLayerManufacturer;
}

// The id of the first pixel-mapping package the array holds, or NoPackage.
unsigned int PixelMappingPackage(Comm::Array& packages)
{
    // The cache names every id; the objects it does not hold are loaded.
    Comm::ObjectMap all;
    packages.GetCache(all);
    packages.GetObjects(all, throw_off);
    for (auto const& [id, object] : all) {
        auto const* package = dynamic_cast<PreviewPackage const*>(object.GetObject());
        if (package && package->m_role == PackageRole_PixelMapping)
            return id;
    }
    return PreviewPackage::NoPackage;
}

// "Custom" for a user's package, "Cached" for one a media server gave.
QString CopySuffix(qor::gstring const& name)
{
    if (name == L"user")
        return QStringLiteral("Custom");
    if (name == L"gearbox")
        return QStringLiteral("Cached");
    return QString();
}

} // namespace

Comm::ObjectId (*PreviewPackage::copyEntry)(Comm::ObjectId, Comm::Database&, Comm::Database&, Task::Progress&,
                                            FileEntryCopies&) = nullptr;

qor::gstring PackageFuncPreview::toString() const
{
    if (key.empty())
        return qor::gstring();
    Comm::ConstObjectRef<Function> const function(
        Function::parray ? Function::parray->get_edit(key.front().m_funcId, throw_off).GetObject() : nullptr);
    if (function) {
        qor::gstring const name = function->GetName();
        return name == L"Media Folder" ? qor::gstring(L"Media") : name;
    }
    QStringList references;
    for (FuncRef const& reference : key)
        references << QStringLiteral("%1:%2").arg(reference.m_funcId.id).arg(reference.m_featureId.id);
    return references.join(u',').toStdWString();
}

PackageFuncPreview const* PreviewPackage::GetFuncPreview(FuncPreviewKey const& key) const
{
    for (PackageFuncPreview const& preview : m_functions)
        if (preview.key == key)
            return &preview;
    return nullptr;
}

FuncPreviewKeySet PreviewPackage::GetFuncPreviews() const
{
    FuncPreviewKeySet keys;
    for (PackageFuncPreview const& preview : m_functions)
        keys.insert(preview.key);
    return keys;
}

void PreviewPackage::AddPackageFuncPreview(PackageFuncPreview& preview)
{
    m_functions.push_back(preview);
}

bool PreviewPackage::UpdatePackageFuncPreviewForRootEntry(FuncPreviewKey const& key, FileEntryId root)
{
    for (PackageFuncPreview& preview : m_functions)
        if (preview.key == key) {
            preview.rootId = root;
            return true;
        }
    return false;
}

void PreviewPackage::removeFixture(FixId const& fixture)
{
    m_fixtureIds.erase(fixture);
}

void PreviewPackage::removeFixture(FixIdSet const& fixtures)
{
    for (FixId const& fixture : fixtures)
        m_fixtureIds.erase(fixture);
}

unsigned int PreviewPackage::Copy(unsigned int typeId, unsigned int fixtureId, unsigned int packageId,
                                  Comm::Database& source, Comm::Database& target, Task::Progress& progress)
{
    if (progress.IsCancelled())
        return NoPackage;
    Comm::ArrayRef const from = source.GetArray(ArrayId);
    if (!from) {
        ReportPackageFailure(
            progress, PackageText("PreviewPackage array not found in source database %1").arg(DatabaseName(source)));
        return NoPackage;
    }
    Comm::ArrayRef const to = target.GetArray(ArrayId);
    if (!to) {
        ReportPackageFailure(
            progress, PackageText("PreviewPackage array not found in target database %1").arg(DatabaseName(target)));
        return NoPackage;
    }
    Comm::ConstObjectRef<PreviewPackage> const package(from->get_edit(packageId, throw_off).GetObject());
    if (!package) {
        ReportPackageFailure(progress, PackageText("PreviewPackage object for ID %1 not found in source database %2")
                                           .arg(packageId)
                                           .arg(DatabaseName(source)));
        return NoPackage;
    }
    Comm::ArrayRef const types = target.GetArray(Type::ArrayId);
    Comm::ConstObjectRef<Type> const type(types ? types->get_edit(typeId, throw_off).GetObject() : nullptr);
    if (!type) {
        ReportPackageFailure(
            progress,
            PackageText("Type object for ID %1 not found in target database %2").arg(typeId).arg(DatabaseName(target)));
        return NoPackage;
    }
    bool const pixelMapLayer = IsPixelMapLayer(*type, target);
    if (pixelMapLayer) {
        unsigned int const shared = PixelMappingPackage(*to);
        if (shared != NoPackage)
            return shared;
    }

    auto* const made = new PreviewPackage(*package);
    Comm::ObjectRef<Comm::Object> const copy(made);
    if (pixelMapLayer)
        made->m_role = PackageRole_PixelMapping;
    QString const unique = PreviewUtility::FindUniquePackageName(ReportText(made->m_name), CopySuffix(package->m_name));
    if (!unique.isEmpty())
        made->m_name = unique.toStdWString();
    // Every preview of a key, the first and any repeating it, names the copy
    // of its own root; the copy of a root reached again is shared.
    FileEntryCopies copies;
    for (FuncPreviewKey const& key : made->GetFuncPreviews())
        for (PackageFuncPreview& preview : made->m_functions) {
            if (preview.key != key || preview.rootId == FileEntryId())
                continue;
            Comm::ObjectId const root =
                copyEntry ? copyEntry(preview.rootId, source, target, progress, copies) : Comm::invalid_object_id;
            if (root == Comm::invalid_object_id)
                return NoPackage;
            preview.rootId = root;
        }
    made->m_typeIds = {TypeId(typeId)};
    made->m_fixtureIds.clear();
    if (fixtureId != NoPackage)
        made->m_fixtureIds.insert(FixId(fixtureId));

    Comm::object_reference at;
    if (!to->multi_add(at, copy, throw_off)) {
        ReportPackageFailure(progress, PackageText("Add of new PreviewPackage %1 to target database %2 failed")
                                           .arg(ReportText(made->m_name))
                                           .arg(DatabaseName(target)));
        return NoPackage;
    }
    return at.id;
}

xtti::member_map const PackageFuncPreview::member_list =
    XTTI_MEMBERS(PackageFuncPreview, XTTI_MEMBER(key, 1386, 0x0B15), XTTI_MEMBER(rootId, 1370, 0x0B16));
xtti::member_map const PreviewPackage::member_list = XTTI_MEMBERS(
    PreviewPackage, XTTI_MEMBER(m_functions, 1379, 0x0B17), XTTI_MEMBER(m_name, 27, 0x0B18),
    XTTI_MEMBER(m_source, 27, 0x0B19), XTTI_MEMBER(m_typeIds, 1442, 0x0B88), XTTI_MEMBER(m_fixtureIds, 1360, 0x0B89),
    XTTI_MEMBER(m_role, 1523, 0x0C01), XTTI_BASE(Comm::Object, 54, 0x0B1B, L"Comm::Object"));

} // namespace Lumadex

// Codes and names are shared by every stored show and library.
xtti::typedef_reg FuncPreviewKey_reg(1386, 1355);
XTTI_STD_CONTAINER(std_setTFuncPreviewKeyT, Lumadex::FuncPreviewKeySet, 1387, "std::set< FuncPreviewKey>", 1386);
xtti::typedef_reg FuncPreviewKeySet_reg(1388, 1387);
XTTI_ENUM(Lumadex_PackageRole, Lumadex::PackageRole, 1523, "PackageRole", 0, 0, 0, L"Preview", L"PixelMapping",
          L"PackageRole_MAX");
XTTI_CLASS(Lumadex_PackageFuncPreview, Lumadex::PackageFuncPreview, 1378, "PackageFuncPreview",
           Lumadex::PackageFuncPreview::member_list);
XTTI_VECTOR(qor_vectorTPackageFuncPreviewT, qor::vector<Lumadex::PackageFuncPreview>, 1379,
            "qor::vector<PackageFuncPreview>", 1378);
XTTI_CLASS(Lumadex_PreviewPackage, Lumadex::PreviewPackage, 1377, "PreviewPackage",
           Lumadex::PreviewPackage::member_list, heap);
