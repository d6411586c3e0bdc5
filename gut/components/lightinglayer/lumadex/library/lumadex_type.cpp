/*
 * Keeps the heads of the fixture types: the schema of their array, the search for a free user
 * product id, the copy of a type between databases and the registration of its stored form. Copy
 * reads type, body and definition from the source, adds the type to the target to learn its new
 * id, and then stores the definition and the body under that id. Parameters and preview package
 * are copied before the body that names them is added. The undo on the target's session is kept
 * only at the very end.
 */
#include "lightinglayer/lumadex/library/lumadex_type.h"

#include "system/comm/database/comm_edit_session.h"

#include "lightinglayer/lumadex/library/lumadex_copy_report.h"
#include "lightinglayer/lumadex/library/lumadex_library.h"
#include "lightinglayer/lumadex/library/lumadex_meta_type.h"
#include "lightinglayer/lumadex/library/lumadex_preview_package.h"
#include "lightinglayer/lumadex/library/lumadex_type_body.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "system/comm/database/comm_array_iterator.h"
#include "system/comm/database/comm_database.h"
#include "system/comm/server/comm_server.h"
#include "task/progress/Progress.h"

#include <QObject>

#include <bitset>

#include <optional>

namespace Lumadex {

namespace {

// The types array: the all-types id reserved, the whole array in one file.
class TypeSchema : public OneFileSchema {
public:
    using OneFileSchema::OneFileSchema;

    bool Initialize(Comm::Server& server) const override
    {
        return ReserveObjectId(server, Type::ArrayId, Type::AllTypes, TypeLogContext(), Os::Log::Error,
                               "Cannot map TypeId::ALL");
    }
};

} // namespace

Os::Log::Context const& TypeLogContext()
{
    static Os::Log::Context const context("Type", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

// The functions here do not read this pointer: they take the array from the database they are
// given, because the source or target of a copy need not be the current show.
qor::counted_ref<Comm::Array> Type::parray;

Comm::SchemaRef Type::GetSchema()
{
    static Comm::SchemaRef const schema = MakeShowSchema<TypeSchema>(ArrayId);
    return schema;
}

unsigned short Type::FindFreeUserProductId(Comm::Database const& database)
{
    Comm::ArrayRef const types = database.GetArray(ArrayId);
    if (!types) {
        OS_LOG(TypeLogContext(), Os::Log::Error, "Type array not found");
        return NoProductId;
    }
    // One flag for each id from 0 to 255. Larger ids are skipped, as bitset::set throws
    // std::out_of_range for them, and types of other manufacturers do not count. With 0, 1 and 3
    // in use the answer is 2.
    std::bitset<256> used;
    Comm::EditIterator<Type> it(types);
    Comm::ObjectIsType<Type> const ofType;
    while (it.next(ofType, throw_off))
        if (it->manuUid == ManufacturerInfo::UserId && it->prodUid < used.size())
            used.set(it->prodUid);
    for (unsigned short id = 0; id < used.size(); ++id)
        if (!used.test(id))
            return id;
    OS_LOG(TypeLogContext(), Os::Log::Error, "No free product ID left for user types");
    return NoProductId;
}

namespace {

constexpr unsigned int noType = 0xFFFFFFFF;

// Reports the failure; the copy's answer.
unsigned int TypeCopyFailed(Task::Progress& progress, QString const& text)
{
    ReportCopyFailure(progress, TypeLogContext(), text);
    return noType;
}

} // namespace

unsigned int Type::Copy(unsigned int typeId, Comm::Database& source, Comm::Database& target, bool newUserProductId,
                        Task::Progress& progress)
{
    if (progress.IsCancelled())
        return noType;
    // A failure leaves the target's session as the copy found it: what the
    // copy added or changed there before it failed is undone.
    std::optional<Comm::EditSession::Undo> undo;
    // Each failing return from here on destroys the undo without Keep, which takes the changes
    // back; with no session selected the undo stays empty.
    if (Comm::EditSession* const session = Comm::EditSession::GetSelected(target))
        undo.emplace(*session);
    QString const sourceName = DatabaseName(source);
    QString const targetName = DatabaseName(target);
    // Type, body and definition are read before anything is added, so a source that lacks the type
    // or its body fails the copy before the target is changed.
    Comm::ArrayRef const types = source.GetArray(ArrayId);
    if (!types)
        return TypeCopyFailed(progress, QObject::tr("Type array not found in source database %1").arg(sourceName));
    Comm::ConstObjectRef<Type> const type(types->get_edit(typeId, throw_off));
    if (!type)
        return TypeCopyFailed(
            progress, QObject::tr("Type object for ID %1 not found in source database %2").arg(typeId).arg(sourceName));
    ReportCopyStep(progress, QObject::tr("Copying type %1").arg(ReportText(type->GetName())));
    Comm::ArrayRef const bodies = source.GetArray(TypeBody::ArrayId);
    if (!bodies)
        return TypeCopyFailed(progress, QObject::tr("TypeBody array not found in source database %1").arg(sourceName));
    Comm::ConstObjectRef<TypeBody> const body(bodies->get_edit(typeId, throw_off));
    if (!body)
        return TypeCopyFailed(
            progress,
            QObject::tr("TypeBody object for ID %1 not found in source database %2").arg(typeId).arg(sourceName));
    // Unlike the type and the body, the definition may be missing, as may the definitions array in
    // the target: the copy then goes on without it.
    Comm::ArrayRef const definitions = source.GetArray(MetaType::ArrayId);
    Comm::ConstObjectRef<MetaType> const definition(definitions ? definitions->get_edit(typeId, throw_off)
                                                                : Comm::ObjectRef<Comm::Object>());

    auto* newType = new Type(*type);
    Comm::ObjectRef<Comm::Object> const typeRef(newType);
    // A user-made type keeps its manufacturer id, the same constant for both databases. Any other
    // id belongs to the source's own table and could name a different manufacturer in the target,
    // so it is translated.
    if (newType->manuUid != ManufacturerInfo::UserId) {
        unsigned int const manufacturer =
            ManufacturerInfo::Translate(type->manuUid, source, target, progress, TypeLogContext());
        if (manufacturer == ManufacturerInfo::InvalidId)
            return noType;
        newType->manuUid = static_cast<unsigned short>(manufacturer);
    } else if (newUserProductId) {
        newType->prodUid = FindFreeUserProductId(target);
    }

    Comm::ArrayRef const targetTypes = target.GetArray(ArrayId);
    if (!targetTypes)
        return TypeCopyFailed(progress, QObject::tr("Type array not found in target database %1").arg(targetName));
    Comm::object_reference at;
    // The type goes in first because its add yields the id that later steps need: definition and
    // body are stored under it, and it is passed to the copy of the preview package.
    if (!targetTypes->multi_add(at, typeRef, throw_off))
        return TypeCopyFailed(progress, QObject::tr("Add of new Type %1 to target database %2 failed")
                                            .arg(ReportText(newType->GetName()))
                                            .arg(targetName));
    progress.MoveCurrent(1);
    // The definition and the body stand under the new type's id.
    Comm::object_reference const under{at.id};

    Comm::ArrayRef const targetDefinitions = target.GetArray(MetaType::ArrayId);
    if (definition && targetDefinitions) {
        auto* newDefinition = new MetaType(*definition);
        Comm::ObjectRef<Comm::Object> const definitionRef(newDefinition);
        // The definition has to name the manufacturer as the target numbers it, so the id comes
        // from the new type, where it is already translated, and not from the source.
        newDefinition->manuId = newType->manuUid;
        Comm::object_reference ref = under;
        if (!targetDefinitions->multi_add(ref, definitionRef, throw_off))
            return TypeCopyFailed(progress, QObject::tr("Add of new MetaType %1 to target database %2 failed")
                                                .arg(ReportText(newType->GetName()))
                                                .arg(targetName));
    }
    // Moves on even without a definition, so that a completed copy makes the same three steps here
    // whatever parts the type has.
    progress.MoveCurrent(1);

    // The copy constructor also clones the colour matcher. The parameter ids and the package id it
    // brings along still belong to the source, so both are replaced below before the body is
    // added.
    auto* newBody = new TypeBody(*body);
    Comm::ObjectRef<Comm::Object> const bodyRef(newBody);
    // A type without parameters has nothing to copy: its body stays empty.
    if (!body->ownedParamIds.empty()) {
        newBody->ownedParamIds = Parameter::Copy(body->ownedParamIds, source, target, progress);
        // For a list that was not empty, an empty answer is taken as failure; that is why an empty
        // list must not reach this test.
        if (newBody->ownedParamIds.empty())
            return noType;
    }
    if (body->m_previewPackageId != PreviewPackage::NoPackage) {
        unsigned int const package =
            PreviewPackage::Copy(at.id, PreviewPackage::NoPackage, body->m_previewPackageId, source, target, progress);
        if (package == PreviewPackage::NoPackage)
            return noType;
        newBody->m_previewPackageId = package;
    }
    Comm::ArrayRef const targetBodies = target.GetArray(TypeBody::ArrayId);
    if (!targetBodies)
        return TypeCopyFailed(progress, QObject::tr("TypeBody array not found in target database %1").arg(targetName));
    Comm::object_reference ref = under;
    if (!targetBodies->multi_add(ref, bodyRef, throw_off))
        return TypeCopyFailed(progress, QObject::tr("Add of new TypeBody %1 to target database %2 failed")
                                            .arg(ReportText(newType->GetName()))
                                            .arg(targetName));
    progress.MoveCurrent(1);
    OS_LOG(TypeLogContext(), Os::Log::Debug,
           "Added type " << newType->name.c_str() << " from source database " << source.GetName().c_str()
                         << " to target database " << target.GetName().c_str() << " with object ID " << at.id);
    if (undo)
        undo->Keep();
    return at.id;
}

// The empty body is enough: a call refers to this unit, so the linker takes it from a static
// library together with the static registrations below.
void TypeLinkControl() {}

// The first number of a member is its type code and has to match a registration: status has 828,
// under which TypeStatus is registered below, and defaultIconImage has 1640, the code of
// FixtureIconImage.
xtti::member_map const Type::member_list = XTTI_MEMBERS(
    Type, XTTI_MEMBER(manuUid, 20, 221), XTTI_MEMBER(prodUid, 20, 222), XTTI_MEMBER(z2prodUid, 20, 2117),
    XTTI_MEMBER(configUid, 17, 223), XTTI_MEMBER(firmwareUid, 17, 1056), XTTI_MEMBER(revisionUid, 17, 1057),
    XTTI_MEMBER(status, 828, 1393), XTTI_MEMBER(name, 34, 220), XTTI_MEMBER(notes, 27, 1392),
    XTTI_MEMBER(isConventional, 18, 224), XTTI_MEMBER(isAccessory, 18, 1082), XTTI_MEMBER(defaultIconSize, 1639, 3247),
    XTTI_MEMBER(defaultIconImage, 1640, 3248), XTTI_MEMBER(protocols, 269, 3132), XTTI_MEMBER(outputsU, 17, 3135),
    XTTI_MEMBER(personalityIDs, 1611, 3258), XTTI_BASE(ShowItem, ShowItem::TypeCode, 225, L"ShowItem"));

} // namespace Lumadex

// Codes, names and values are shared by every stored library and show.
XTTI_ENUM(TypeStatus, Lumadex::TypeStatus, 828, "TypeStatus", 0, 0, 0, L"Alpha", L"Beta", L"Release", L"User");
XTTI_ENUM(FixtureIconSize, Lumadex::FixtureIconSize, 1639, "FixtureIconSize", 0, 0, 0, L"Small", L"Medium", L"Large");
// The names stand in the order of the enumerators, counted from 0: "Circle", the twentieth name,
// is FixtureIconImage_Circle, value 19. A name put in the middle would shift the names of the
// values after it.
XTTI_ENUM(FixtureIconImage, Lumadex::FixtureIconImage, 1640, "FixtureIconImage", 0, 0, 0, L"Par 1", L"Par 2",
          L"Profile 1", L"Profile 2", L"Profile 3", L"Profile 4", L"Scoop", L"Wash", L"Moving Circle", L"Moving Mirror",
          L"Moving Oct", L"Moving Oval", L"Moving Rect", L"Moving Rounded", L"Moving Wash", L"Effect", L"Fog", L"Media",
          L"Strobe", L"Circle", L"Rect", L"Strip", L"Square", L"Trapezoid", L"Triangle");
// The code 267 is also Type::TypeCode, which GetTypeCode_private reports; the two have to agree.
XTTI_CLASS(Type, Lumadex::Type, 267, "Type", Lumadex::Type::member_list, heap);
