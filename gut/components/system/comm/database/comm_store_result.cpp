/*
 * Builds each kind of failed result from a default Ok value, setting the kind and just the fields
 * that kind needs; GetText later reads those fields back to word a translated message.
 */
#include "system/comm/database/comm_store_result.h"

#include <QCoreApplication>

#include <cstring>

namespace Comm {

StoreResult StoreResult::Refused(QString const& why)
{
    StoreResult result;
    result.m_kind = Kind::Refused;
    result.m_why = why;
    return result;
}

StoreResult StoreResult::Unmappable()
{
    StoreResult result;
    result.m_kind = Kind::Unmappable;
    return result;
}

StoreResult StoreResult::IoError(int error, std::string const& path)
{
    StoreResult result;
    result.m_kind = Kind::IoError;
    result.m_error = error;
    result.m_path = path;
    return result;
}

QString StoreResult::GetText() const
{
    switch (m_kind) {
    case Kind::Ok:
        return {};
    case Kind::Refused:
        return QCoreApplication::translate("Comm::StoreResult", "The store refuses commits: %1").arg(m_why);
    case Kind::Unmappable:
        return QCoreApplication::translate("Comm::StoreResult", "An object of the commit has no archive ID");
    case Kind::IoError:
        // The errno is stored as a plain number and becomes words only when the text is asked for.
        return QCoreApplication::translate("Comm::StoreResult", "The commit could not be written to %1: %2")
            .arg(QString::fromStdString(m_path), QString::fromUtf8(std::strerror(m_error)));
    }
    // Reached only if m_kind holds none of the listed values, since each case returns.
    return {};
}

} // namespace Comm
