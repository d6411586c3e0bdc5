/*
 * Finds, names and creates preview packages in the current show. Look-ups go through ShowObjects
 * and ShowObject, creation through AddPackage, and each of these has an edit session of its own,
 * so no session is carried from one step to the next. Copying a package reads the original,
 * derives the name with CreatePreviewPackageName, which asks FindUniquePackageName unless the
 * source is the library, and then adds and commits.
 */
#include "lightinglayer/lumadex/library/lumadex_preview_utility.h"

#include "lightinglayer/lumadex/library/lumadex_copy_report.h"
#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/library/lumadex_preview_package.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "system/comm/database/comm_database.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/object/comm_object_map.h"
#include "task/progress/NullProgress.h"

#include <QRegularExpression>
#include <QStringList>

#include <limits>
#include <set>

namespace Lumadex {

namespace {

wchar_t const InvalidPackageName[] = L"Invalid Package Name";
wchar_t const LibrarySource[] = L"library";
wchar_t const UserSource[] = L"user";
wchar_t const CustomName[] = L"Custom";
wchar_t const CachedMark[] = L" Cached";

// The array's objects as a session of its own sees them, in ascending id;
// empty without the array.
Comm::ObjectMap ShowObjects(unsigned int array)
{
    Comm::ObjectMap objects;
    Comm::EditSession session(*Database::Get());
    session.GetObjects(array, objects, throw_off);
    return objects;
}

// A missing object and one of another class both end as an empty reference, because dynamic_cast
// gives null for either; callers test the reference before they read from it.
template <class T>
Comm::ConstObjectRef<T> ShowObject(unsigned int array, unsigned int id)
{
    Comm::EditSession session(*Database::Get());
    Comm::ObjectRef<Comm::Object> const object = session.GetObject(array, id, throw_off);
    return Comm::ConstObjectRef<T>(dynamic_cast<T const*>(object.GetObject()));
}

QString Numbered(QString const& base, unsigned long long number)
{
    // One substitution, so that a base holding "%2" stays as it is.
    return QStringLiteral("%1 (%2)").arg(base, QString::number(number));
}

unsigned int AddPackage(PreviewPackage* package)
{
    // The reference takes the bare pointer first, so that the package has an owner on each way
    // out, the refused add and the failed commit included.
    Comm::ObjectRef<Comm::Object> const object(package);
    Comm::EditSession session(*Database::Get());
    Comm::object_reference at;
    if (!session.AddObject(PreviewPackage::ArrayId, at, object, throw_off)) {
        session.Cancel();
        return PreviewUtility::NoPackage;
    }
    // A package the database refused is no package.
    return session.Commit(throw_off, Task::NullProgress) ? at.id : PreviewUtility::NoPackage;
}

} // namespace

unsigned int PreviewUtility::FindPreviewPackageByName(QString const& name)
{
    qor::gstring const wanted = name.toStdWString();
    for (auto const& [id, object] : ShowObjects(PreviewPackage::ArrayId)) {
        auto const* package = dynamic_cast<PreviewPackage const*>(object.GetObject());
        if (package && package->m_name == wanted)
            return id;
    }
    return NoPackage;
}

QString PreviewUtility::FindUniquePackageName(QString const& name, QString const& suffix)
{
    QString wanted = name.trimmed();
    QString const mark = suffix.trimmed();
    // A name of no words has no last word to check the suffix against.
    if (wanted.isEmpty())
        wanted = ReportText(CustomName);

    // The names are gathered once, so that the loop below can try many numbers without reading the
    // array again.
    std::set<QString> taken;
    for (auto const& [id, object] : ShowObjects(PreviewPackage::ArrayId))
        if (auto const* package = dynamic_cast<PreviewPackage const*>(object.GetObject()))
            taken.insert(ReportText(package->m_name));

    if (!mark.isEmpty()) {
        // The suffix counts as present when it is the last word or the one before it, where a
        // number may follow. With the suffix "Custom", "Wash Custom (3)" stays as it is here,
        // while "Wash (3)" becomes "Wash (3) Custom" and so no longer ends in a number.
        QStringList const words = wanted.split(u' ', Qt::SkipEmptyParts);
        bool const marked = words.last() == mark || (words.size() >= 2 && words[words.size() - 2] == mark);
        if (!marked)
            wanted += u' ' + mark;
    }

    QString base = wanted.trimmed();
    unsigned long long counter = 2;
    static QRegularExpression const numberSuffix(QStringLiteral(" \\((\\d+)\\)$"));
    QRegularExpressionMatch const match = numberSuffix.match(wanted);
    if (match.hasMatch() && match.capturedStart() > 0) {
        bool fits = false;
        unsigned long long const number = match.captured(1).toULongLong(&fits);
        // A number too big for 64 bits, or the biggest itself, cannot be counted on from, so such
        // a name is treated as one without a number. Otherwise "Wash Custom (3)" gives the base
        // "Wash Custom" and the counter 4.
        if (fits && number < std::numeric_limits<unsigned long long>::max()) {
            base = wanted.left(match.capturedStart());
            counter = number + 1;
            wanted = Numbered(base, counter);
        }
    }

    while (taken.count(wanted)) {
        // The counter moves on only when the last word of the refused name holds a closing
        // parenthesis. A taken "Wash Custom" is therefore tried next as "Wash Custom (2)", with
        // the counter still 2, and after that as "Wash Custom (3)".
        QStringList const words = wanted.split(u' ', Qt::SkipEmptyParts);
        if (!words.isEmpty() && words.last().contains(u')'))
            ++counter;
        wanted = Numbered(base, counter);
    }
    return wanted;
}

QString PreviewUtility::CreatePreviewPackageName(qor::gstring const& source, unsigned int packageId,
                                                 unsigned int typeId)
{
    // Stays empty when the type or package is not found. A library source then gets the empty
    // name; for others FindUniquePackageName puts "Custom" in its place.
    QString base;
    if (packageId == NoPackage && typeId == NoType) {
        base = ReportText(CustomName);
    } else if (packageId == NoPackage) {
        if (Comm::ConstObjectRef<Type> const type = ShowObject<Type>(Type::ArrayId, typeId))
            base = ReportText(type->name);
    } else if (Comm::ConstObjectRef<PreviewPackage> const package =
                   ShowObject<PreviewPackage>(PreviewPackage::ArrayId, packageId)) {
        qor::gstring const& name = package->m_name;
        base = ReportText(name.substr(0, name.find(CachedMark)));
    }
    if (source == LibrarySource)
        return base;
    return FindUniquePackageName(base, ReportText(CustomName));
}

unsigned int PreviewUtility::CreatePreviewPackage(qor::gstring const& source, qor::gstring const& name,
                                                  TypeIdSet const& typeIds)
{
    if (name == InvalidPackageName)
        return NoPackage;
    auto* package = new PreviewPackage;
    package->m_name = name;
    package->m_source = source;
    package->m_typeIds = typeIds;
    return AddPackage(package);
}

unsigned int PreviewUtility::CreatePreviewPackage(qor::gstring const& source, unsigned int packageId)
{
    Comm::ConstObjectRef<PreviewPackage> const original =
        ShowObject<PreviewPackage>(PreviewPackage::ArrayId, packageId);
    if (!original)
        return NoPackage;
    // The source passed in only steers the name: for the library it is not made unique. The new
    // package is stored with the user source either way.
    qor::gstring const name = CreatePreviewPackageName(source, packageId, NoType).toStdWString();
    if (name == InvalidPackageName)
        return NoPackage;
    auto* package = new PreviewPackage;
    package->m_name = name;
    package->m_source = UserSource;
    package->m_typeIds = original->m_typeIds;
    return AddPackage(package);
}

bool PreviewUtility::IsPackageInUseOutsideSet(unsigned int packageId, FixIdSet const& fixtures)
{
    for (auto const& [id, object] : ShowObjects(Fixture::ArrayId)) {
        auto const* fixture = dynamic_cast<Fixture const*>(object.GetObject());
        if (fixture && fixture->m_previewPackageId.id == packageId && !fixtures.count(FixId(id)))
            return true;
    }
    return false;
}

} // namespace Lumadex
