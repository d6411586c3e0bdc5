#include "lightinglayer/lumadex/library/lumadex_preview_package.h"

#include "lightinglayer/lumadex/library/lumadex_copy_report.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/database/comm_database.h"
#include "system/xtti/containers.h"

#include <QObject>

namespace Lumadex {

unsigned int PreviewPackage::Copy(unsigned int typeId, unsigned int, unsigned int packageId, Comm::Database& source,
                                  Comm::Database& target, Task::Progress& progress)
{
    Os::Log::Context const& log = *LumadexLogContext();
    Comm::ArrayRef const from = source.GetArray(ArrayId);
    Comm::ObjectRef<Comm::Object> const package =
        from ? from->get_edit(packageId, throw_off) : Comm::ObjectRef<Comm::Object>();
    if (!package) {
        ReportCopyFailure(progress, log,
                          QObject::tr("PreviewPackage object for ID %1 not found in source database %2")
                              .arg(packageId)
                              .arg(DatabaseName(source)));
        return NoPackage;
    }
    Comm::ArrayRef const types = target.GetArray(Type::ArrayId);
    if (!types || !types->get_edit(typeId, throw_off)) {
        ReportCopyFailure(
            progress, log,
            QObject::tr("Type object for ID %1 not found in target database %2").arg(typeId).arg(DatabaseName(target)));
        return NoPackage;
    }
    Comm::ArrayRef const to = target.GetArray(ArrayId);
    Comm::object_reference at;
    if (!to || !to->multi_add(at, Comm::ObjectRef<Comm::Object>(package.get()->Clone()), throw_off)) {
        ReportCopyFailure(progress, log,
                          QObject::tr("Add of new PreviewPackage %1 to target database %2 failed")
                              .arg(packageId)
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
XTTI_ENUM(Lumadex_PackageRole, Lumadex::PackageRole, 1523, "PackageRole", 0, 0, 0, L"Preview", L"PixelMapping",
          L"PackageRole_MAX");
XTTI_CLASS(Lumadex_PackageFuncPreview, Lumadex::PackageFuncPreview, 1378, "PackageFuncPreview",
           Lumadex::PackageFuncPreview::member_list);
XTTI_VECTOR(qor_vectorTPackageFuncPreviewT, qor::vector<Lumadex::PackageFuncPreview>, 1379,
            "qor::vector<PackageFuncPreview>", 1378);
XTTI_CLASS(Lumadex_PreviewPackage, Lumadex::PreviewPackage, 1377, "PreviewPackage",
           Lumadex::PreviewPackage::member_list, heap);
