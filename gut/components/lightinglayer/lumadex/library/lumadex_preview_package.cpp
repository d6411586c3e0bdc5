#include "lightinglayer/lumadex/library/lumadex_preview_package.h"

#include "lightinglayer/lumadex/library/lumadex_copy_report.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/database/comm_database.h"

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

} // namespace Lumadex
