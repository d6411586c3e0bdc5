/*
 * Describes compound types, fixtures made up of several parts, and finds, numbers and copies them
 * between databases. The parts of a compound type give a key that depends on their names and
 * counts but not on their order; the discovery map leads from such keys to object ids and settles
 * which of several types with one key is kept. Copying duplicates the object, fits its
 * manufacturer or product id to its new place and adds it to the target, and an undo guard covers
 * the steps until the add has succeeded. The registrations at the end give the stored form.
 */
#include "lightinglayer/lumadex/library/lumadex_compound_type.h"

#include "lightinglayer/lumadex/library/lumadex_copy_report.h"
#include "lightinglayer/lumadex/library/lumadex_library.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "system/comm/database/comm_array_iterator.h"
#include "system/comm/database/comm_database.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/object/comm_object_map.h"
#include "system/xtti/containers.h"
#include "task/progress/Progress.h"

#include <QObject>

#include <algorithm>
#include <iterator>
#include <optional>
#include <set>

namespace Lumadex {

namespace {

// The array is kept in one file by every database that has it.
class CompoundTypeSchema : public OneFileSchema {
public:
    using OneFileSchema::OneFileSchema;
};

// What Copy returns in place of an object id when it is cancelled or fails.
constexpr unsigned int noCompoundType = 0xFFFFFFFF;

// Which of two compound types of one key keeps it: User over Library over
// Auto, a role out of range below them all.
int Precedence(CompoundTypeRole role)
{
    // The roles are registered in the order Library, User, Auto, which is not their rank, so they
    // are mapped to numbers that can be compared. Only the order of these numbers matters.
    switch (role) {
    case CompoundTypeRole_User:
        return 3;
    case CompoundTypeRole_Library:
        return 2;
    case CompoundTypeRole_Auto:
        return 1;
    default:
        return 0;
    }
}

// Reports and gives the failure value in one go, so each failing step of Copy can be a single
// return.
unsigned int CompoundCopyFailed(Task::Progress& progress, QString const& text)
{
    ReportCopyFailure(progress, CompoundTypeLogContext(), text);
    return noCompoundType;
}

} // namespace

Os::Log::Context const& CompoundTypeLogContext()
{
    static Os::Log::Context const context("CompoundType", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

UserNum PartRef::GetChildNum() const
{
    std::vector<unsigned int> const& components = m_userNum.components();
    auto first = components.begin();
    // Skips leading zeros but never the last component: 0.0.3 gives 3, 0.2.0 gives 2.0 and 0.0
    // gives 0. An empty number stays empty, as the first test stops before anything is read.
    while (first != components.end() && std::next(first) != components.end() && *first == 0)
        ++first;
    UserNum child;
    child = std::vector<unsigned int>(first, components.end());
    return child;
}

// Names, position and manufacturer do not count. Two parts of one type numbered 0.3 and 3 are
// equal, because the leading zero is dropped on both sides.
bool PartRef::operator==(PartRef const& other) const
{
    return m_typeId == other.m_typeId && GetChildNum() == other.GetChildNum();
}

// Orders by manufacturer, then type, then count. Every field has to take part, or keys that differ
// only in the one left out would fall together in the map.
bool CompoundType::KeyPart::operator<(KeyPart const& other) const
{
    if (m_manuName != other.m_manuName)
        return m_manuName < other.m_manuName;
    if (m_typeName != other.m_typeName)
        return m_typeName < other.m_typeName;
    return m_count < other.m_count;
}

// Counts equal parts by the names of manufacturer and type, not by their ids. Parts A/X, B/Y, A/X
// give A/X twice and B/Y once. A compound type without parts gives an empty key.
CompoundType::Key CompoundType::GetKey() const
{
    Key key;
    for (PartRef const& part : m_partTypes) {
        QString const manufacturer = ReportText(part.m_manuName);
        QString const type = ReportText(part.m_typeName);
        auto const same = std::find_if(key.begin(), key.end(), [&](KeyPart const& entry) {
            return entry.m_manuName == manufacturer && entry.m_typeName == type;
        });
        if (same != key.end())
            ++same->m_count;
        else
            key.push_back(KeyPart{manufacturer, type, 1});
    }
    // Without the sort, two compound types listing the same parts in a different order would get
    // different keys.
    std::sort(key.begin(), key.end());
    return key;
}

TypeIdSet CompoundType::GetPartTypes() const
{
    TypeIdSet types;
    for (PartRef const& part : m_partTypes)
        types.insert(part.m_typeId);
    return types;
}

// The first compound type visited takes its key, and later ones with the same key are weighed
// against it. With the same role and name, the first stays. With the same role but another name,
// neither is a clear choice and the key goes. With different roles, the one of higher precedence
// is kept.
CompoundType::Map CompoundType::GetCompoundTypeMap(Comm::EditSession& session, bool autoOnly)
{
    Map map;
    std::set<Key> dropped;
    Comm::ObjectMap objects;
    session.GetObjects(ArrayId, objects, throw_off);
    for (auto const& [id, object] : objects) {
        auto const* visited = dynamic_cast<CompoundType const*>(object.GetObject());
        if (!visited || (autoOnly && visited->m_role != CompoundTypeRole_Auto))
            continue;
        Key key = visited->GetKey();
        // All compound types without parts would share the empty key, so they are left out.
        if (key.empty())
            continue;
        auto const [entry, added] = map.emplace(std::move(key), CompoundTypeId(id));
        if (added)
            continue;
        // The map holds ids only, so the type that has the key now is fetched again for its role
        // and name.
        Comm::ObjectRef<Comm::Object> const heldRef = session.GetObject(ArrayId, entry->second, throw_off);
        auto const* held = dynamic_cast<CompoundType const*>(heldRef.GetObject());
        if (!held)
            continue;
        if (held->m_role == visited->m_role) {
            if (held->m_name == visited->m_name)
                continue;
            OS_LOG(CompoundTypeLogContext(), Os::Log::Warning,
                   "Found duplicate key for compound types "
                       << visited->m_name.c_str() << " and  " << held->m_name.c_str()
                       << " . These Compound Types will not be added to the discovery map.");
            // Only noted here and removed after the loop. Erased at once, the key would be free
            // again, and a third compound type with it would enter the map as if it were the only
            // one.
            dropped.insert(entry->first);
        } else if (Precedence(visited->m_role) > Precedence(held->m_role)) {
            // The key needs no change, since both types gave the same one.
            entry->second = CompoundTypeId(id);
        }
    }
    for (Key const& key : dropped) {
        auto const entry = map.find(key);
        if (entry == map.end())
            continue;
        OS_LOG(CompoundTypeLogContext(), Os::Log::Warning,
               "Removing compound type " << entry->second.id << " from map. ");
        map.erase(entry);
    }
    return map;
}

CompoundType::Map CompoundType::GetCompoundTypeMap(Comm::Database& database, bool autoOnly)
{
    Comm::EditSession session(database);
    return GetCompoundTypeMap(session, autoOnly);
}

// False as well when the id leads to no compound type.
bool CompoundType::IsCompoundTypeAuto(CompoundTypeId id, Comm::Database& database)
{
    Comm::EditSession session(database);
    Comm::ObjectRef<Comm::Object> const object = session.GetObject(ArrayId, id.id, throw_off);
    auto const* compound = dynamic_cast<CompoundType const*>(object.GetObject());
    return compound && compound->m_role == CompoundTypeRole_Auto;
}

// Gives the lowest product id no user-made compound type holds: with 0, 1 and 3 taken it is 2, and
// without a compound type array it is 0. NoProductId means that all are taken.
unsigned short CompoundType::FindFreeUserProductId()
{
    // Every id a user-made compound type can hold is taken into account, so
    // that ids above 255 are never given twice.
    std::vector<bool> used(NoProductId, false);
    if (Comm::ArrayRef const compounds = Database::Get()->GetArray(ArrayId)) {
        Comm::EditIterator<CompoundType> it(compounds);
        Comm::ObjectIsType<CompoundType> const ofType;
        // Ids under other manufacturers do not use one up. The bound keeps NoProductId itself,
        // which marks a type without an id, from indexing past the end.
        while (it.next(ofType, throw_off))
            if (it->m_manuUid == ManufacturerInfo::UserId && it->m_prodUid < NoProductId)
                used[it->m_prodUid] = true;
    }
    auto const free = std::find(used.begin(), used.end(), false);
    return free == used.end() ? NoProductId : static_cast<unsigned short>(free - used.begin());
}

unsigned int CompoundType::Copy(unsigned int id, Comm::Database& source, Comm::Database& target, bool newUserProductId,
                                Task::Progress& progress)
{
    if (progress.IsCancelled())
        return noCompoundType;
    // A failure leaves the target's session as the copy found it: the
    // manufacturer name it added is taken back.
    std::optional<Comm::EditSession::Undo> undo;
    // Without a selected session on the target there is no guard, and the copy runs without one.
    if (Comm::EditSession* const session = Comm::EditSession::GetSelected(target))
        undo.emplace(*session);
    QString const sourceName = DatabaseName(source);
    QString const targetName = DatabaseName(target);
    Comm::ArrayRef const compounds = source.GetArray(ArrayId);
    if (!compounds)
        return CompoundCopyFailed(progress,
                                  QObject::tr("Compound type array not found in source database %1").arg(sourceName));
    Comm::ConstObjectRef<CompoundType> const compound(compounds->get_edit(id, throw_off));
    if (!compound)
        return CompoundCopyFailed(
            progress, QObject::tr("Type object for ID %1 not found in source database %2").arg(id).arg(sourceName));
    ReportCopyStep(progress, QObject::tr("Copying compound type %1").arg(ReportText(compound->m_name)));

    // The source object stays as it is; all changes go to the duplicate. The reference on the next
    // line holds it, so the early returns below need no delete.
    auto* copy = new CompoundType(*compound);
    Comm::ObjectRef<Comm::Object> const copyRef(copy);
    // A manufacturer id has to be translated for the target database. UserId stands for user-made
    // types in both and is kept, and only then may a new product id be given.
    if (copy->m_manuUid != ManufacturerInfo::UserId) {
        unsigned int const manufacturer =
            ManufacturerInfo::Translate(copy->m_manuUid, source, target, progress, CompoundTypeLogContext());
        // Nothing is reported here; Translate was handed the progress and the log context.
        if (manufacturer == ManufacturerInfo::InvalidId)
            return noCompoundType;
        copy->m_manuUid = static_cast<unsigned short>(manufacturer);
    } else if (newUserProductId) {
        copy->m_prodUid = FindFreeUserProductId();
    }

    // The manufacturer may already have been added to the target by now, so from here on a failure
    // relies on the guard to take it back.
    Comm::ArrayRef const targetCompounds = target.GetArray(ArrayId);
    if (!targetCompounds)
        return CompoundCopyFailed(progress,
                                  QObject::tr("Compound Type array not found in target database %1").arg(targetName));
    Comm::object_reference at;
    if (!targetCompounds->multi_add(at, copyRef, throw_off))
        return CompoundCopyFailed(progress, QObject::tr("Add of new Compound Type %1 to target database %2 failed")
                                                .arg(ReportText(copy->m_name))
                                                .arg(targetName));
    // Moves on only after a successful add; a failed copy does not count as a step done.
    progress.MoveCurrent(1);
    OS_LOG(CompoundTypeLogContext(), Os::Log::Debug,
           "Added type " << copy->m_name.c_str() << " from source database " << source.GetName().c_str()
                         << " to target database " << target.GetName().c_str() << " with object ID " << at.id);
    // Has to stay behind the last step that can fail. Every return before it leaves the guard
    // unkept, and its destructor then undoes the changes.
    if (undo)
        undo->Keep();
    return at.id;
}

Comm::SchemaRef CompoundType::GetSchema()
{
    static Comm::SchemaRef const schema = MakeShowSchema<CompoundTypeSchema>(ArrayId);
    return schema;
}

xtti::member_map const PartRef::member_list =
    XTTI_MEMBERS(PartRef, XTTI_MEMBER(m_typeId, 144, 3138), XTTI_MEMBER(m_typeName, 27, 3151),
                 XTTI_MEMBER(m_userNum, 279, 3139), XTTI_MEMBER(m_x, 25, 3140), XTTI_MEMBER(m_y, 25, 3141),
                 XTTI_MEMBER(m_manuUid, 20, 3149), XTTI_MEMBER(m_manuName, 27, 3152));
// The codes 1582 for the parts and 1584 for the role are those registered below.
xtti::member_map const CompoundType::member_list =
    XTTI_MEMBERS(CompoundType, XTTI_MEMBER(m_manuUid, 20, 3143), XTTI_MEMBER(m_prodUid, 20, 3144),
                 XTTI_MEMBER(m_configUid, 17, 3145), XTTI_MEMBER(m_revisionUid, 17, 3146),
                 XTTI_MEMBER(m_name, 34, 3147), XTTI_MEMBER(m_partTypes, 1582, 3148), XTTI_MEMBER(m_role, 1584, 3153),
                 XTTI_MEMBER(m_mainPartIndex, 22, 3167), XTTI_BASE(ShowItem, ShowItem::TypeCode, 3142, L"ShowItem"));

} // namespace Lumadex

// Codes and names are shared by every stored library and show.
XTTI_CLASS(Lumadex_PartRef, Lumadex::PartRef, 1580, "PartRef", Lumadex::PartRef::member_list, lifecycle, class_text);
// The vector has the code 1581 and elements of code 1580, PartRef. The member list names 1582, the
// typedef on the next line that stands for 1581, so the three codes have to stay in step.
XTTI_STD_CONTAINER(std_vectorTPartRefT, Lumadex::PartRefVector, 1581, "std::vector< PartRef >", 1580);
xtti::typedef_reg PartRefVector_reg(1582, 1581);
// The names go by position, so a new role must not be put in front of an existing one.
XTTI_ENUM(Lumadex_CompoundTypeRole, Lumadex::CompoundTypeRole, 1584, "CompoundTypeRole", 0, 0, 0, L"Library", L"User",
          L"Auto", L"CompoundTypeRole_MAX");
XTTI_CLASS(Lumadex_CompoundType, Lumadex::CompoundType, 1583, "CompoundType", Lumadex::CompoundType::member_list, heap);
