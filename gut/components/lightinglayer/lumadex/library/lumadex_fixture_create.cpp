/*
 * Builds fixtures from a type, its type body and its parameters, and ties the parts of a compound
 * fixture to their main one. Create reads the library objects through get_edit, fills a new
 * fixture and adds it to the fixture array; CreatePart calls Create and then replaces the stored
 * fixture with a copy that carries the compound data. The main part has to be created first, since
 * the id it receives is what the other parts are given as mainFixId. A failed Create shows as the
 * invalid id, with the reason reported through the progress object.
 */
#include "lightinglayer/lumadex/library/lumadex_copy_report.h"
#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/library/lumadex_parameter.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "lightinglayer/lumadex/library/lumadex_type_body.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "system/comm/database/comm_database.h"
#include "system/comm/database/comm_edit_session.h"
#include "task/progress/Progress.h"

#include <QObject>

namespace Lumadex {

namespace {

// The zone counts and zones of new fixtures: conventional types in zone 3
// of 4, the others in zone 2 of 3.
constexpr unsigned int ConventionalZone = 3;
constexpr unsigned int OtherZone = 2;

// Reports the text and yields the invalid id, so that each failing step in Create can end in one
// return statement.
Comm::ObjectId CreateFailed(Task::Progress& progress, QString const& text)
{
    ReportCopyFailure(progress, FixtureLogContext(), text);
    return Comm::invalid_object_id;
}

} // namespace

// Looks up all the library arrays before the fixture is made, so a missing type or body ends the
// call with nothing built. The type and its body are stored under the same id. A cancelled run
// returns the invalid id without a report.
Comm::ObjectId Fixture::Create(unsigned int typeId, UserNum const& number, Comm::Database& database,
                               Task::Progress& progress)
{
    if (progress.IsCancelled())
        return Comm::invalid_object_id;
    QString const databaseName = DatabaseName(database);
    Comm::ArrayRef const types = database.GetArray(Type::ArrayId);
    if (!types)
        return CreateFailed(progress, QObject::tr("Type array not found in database %1").arg(databaseName));
    // As the selected session sees them: a type copied in the same session counts.
    Comm::ConstObjectRef<Type> const type(types->get_edit(typeId, throw_off));
    if (!type)
        return CreateFailed(
            progress, QObject::tr("Type object for ID %1 not found in database %2").arg(typeId).arg(databaseName));
    Comm::ArrayRef const bodies = database.GetArray(TypeBody::ArrayId);
    if (!bodies)
        return CreateFailed(progress, QObject::tr("TypeBody array not found in database %1").arg(databaseName));
    Comm::ConstObjectRef<TypeBody> const body(bodies->get_edit(typeId, throw_off));
    if (!body)
        return CreateFailed(
            progress, QObject::tr("TypeBody object for ID %1 not found in database %2").arg(typeId).arg(databaseName));
    Comm::ArrayRef const parameters = database.GetArray(Parameter::ArrayId);
    if (!parameters)
        return CreateFailed(progress, QObject::tr("Parameter array not found in database %1").arg(databaseName));

    auto* fixture = new Fixture(typeId, number);
    // Taken right after the construction, because the loop below can still return early; the raw
    // pointer is used only to fill in the members.
    Comm::ObjectRef<Comm::Object> const fixtureRef(fixture);
    fixture->m_iconImage = type->defaultIconImage;
    fixture->m_iconSize = type->defaultIconSize;
    unsigned int const owned = body->ownedParamIds.size();
    // One slot for each parameter the type body owns, at the same index. The functions that read
    // the mutex bits rely on these positions.
    fixture->sharedParamIds.resize_capacity(owned, SharedParamId(), owned, false);
    for (unsigned int i = 0; i < fixture->sharedParamIds.size(); ++i) {
        SharedParamId& shared = fixture->sharedParamIds[i];
        shared.paramId = static_cast<unsigned int>(body->ownedParamIds[i]);
        Comm::ConstObjectRef<Parameter> const parameter(parameters->get_edit(shared.paramId, throw_off));
        if (!parameter)
            return CreateFailed(progress, QObject::tr("Parameter object for ID %1 not found in database %2")
                                              .arg(static_cast<unsigned int>(shared.paramId))
                                              .arg(databaseName));
        // The function id is copied from the parameter into the slot, so functions can later be
        // named from sharedParamIds without fetching the parameter.
        shared.funcId = parameter->funcId;
    }
    fixture->hsCalibration = body->pColourMatcher.get() != nullptr;
    if (type->isConventional) {
        fixture->zoneset.resize(ConventionalZone + 1, false);
        fixture->zoneset.Add(ConventionalZone);
    } else {
        fixture->zoneset.resize(OtherZone + 1, false);
        fixture->zoneset.Add(OtherZone);
    }

    Comm::object_reference at;
    // On success the add fills in the reference, and its id is the new fixture's id.
    if (!parray || !parray->multi_add(at, fixtureRef, throw_off))
        return CreateFailed(progress, QObject::tr("Add of new Fixture %1 to database %2 failed")
                                          .arg(ReportText(fixture->GetName()))
                                          .arg(databaseName));
    return at.id;
}

// A return of the invalid id means that no fixture was created. Once Create has succeeded its id
// is returned in every case, even if there is no selected session or the stored fixture can't be
// read; the compound fields are then not written.
Comm::ObjectId Fixture::CreatePart(unsigned int compoundTypeId, unsigned int mainFixId, int partIndex,
                                   unsigned int typeId, UserNum const& number, Comm::Database& database,
                                   Task::Progress& progress)
{
    if (progress.IsCancelled())
        return Comm::invalid_object_id;
    Comm::ObjectId const partId = Create(typeId, number, database, progress);
    if (partId == Comm::invalid_object_id || !Database::IsSet())
        return partId;
    Comm::EditSession* const session = Comm::EditSession::GetSelected(*Database::Get());
    if (!session)
        return partId;
    Comm::ConstObjectRef<Fixture> const stored(session->GetObject(ArrayId, partId, throw_off));
    if (!stored)
        return partId;
    // The stored fixture is only readable here, so the change is made on a copy and handed back to
    // the session under the same id.
    auto* part = new Fixture(*stored);
    Comm::ObjectRef<Comm::Object> const partRef(part);
    part->m_compoundTypeId = compoundTypeId;
    // Part 0 stands for the whole compound fixture.
    part->m_compoundFixId = partIndex == 0 ? partId : mainFixId;
    part->m_compoundPartIndex = static_cast<unsigned int>(partIndex);
    session->UpdateObject(ArrayId, partId, partRef, throw_off);
    return partId;
}

} // namespace Lumadex
