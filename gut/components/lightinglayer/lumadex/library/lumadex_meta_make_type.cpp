// Show type generation: the type head and body of a processed definition,
// its working DMX records turned into the stored drivers.

#include "lightinglayer/lumadex/library/lumadex_meta_lookup.h"
#include "lightinglayer/lumadex/library/lumadex_meta_type.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "lightinglayer/lumadex/library/lumadex_type_body.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/globals.h"
#include "system/xtti/archive.h"

#include <memory>
#include <string>

namespace Lumadex {

namespace {

qor::gstring TypeNumber(unsigned int value)
{
    return qor::gstring(std::to_wstring(value));
}

// The first of two or more patch points is the intensity one and the rest belong to the fixture; a
// lone patch point is the fixture's. With two, index 0 gives Intensity and 1 gives Fixture; with
// one, index 0 gives Fixture. Patch points and output records both get their ids here, so that the
// two agree.
DmxPatchPointId PatchPointIdOf(MetaType const& meta, unsigned int patchPointIdx)
{
    return meta.metaPatchPoints.size() >= 2 && patchPointIdx == 0 ? DmxPatchPointId::Intensity
                                                                  : DmxPatchPointId::Fixture;
}

// The faults of a definition or of the caller's ids that generation would
// otherwise turn into wrong records; checked before anything is made.
void CheckGeneration(MetaType const& meta, qor::vector<unsigned int> const& paramIds)
{
    // NoStatus passes, since MakeLumadexType stores it as alpha.
    if (meta.status != MetaType::NoStatus && (meta.status < TypeStatus_Alpha || meta.status >= TypeStatus_MAX))
        throw qor::exception(MetaErrorText(L"Type status %1 is not one of 0 to 3",
                                           {TypeNumber(static_cast<unsigned int>(meta.status))}));
    // Surplus ids are accepted and ignored; too few would let the copy into the body read past the
    // end of the list.
    if (paramIds.size() < meta.metaParams.size())
        throw qor::exception(MetaErrorText(L"%1 parameter ids given for %2 parameters",
                                           {TypeNumber(paramIds.size()), TypeNumber(meta.metaParams.size())}));
    for (unsigned int i = 0; i < meta.metaParams.size(); ++i)
        Trap(paramIds[i] == Comm::invalid_object_id);
    for (unsigned int i = 0; i < meta.outRecs.size(); ++i) {
        MetaDmxOutRec const& rec = meta.outRecs[i];
        // Has to come before the start channel is read, which uses this index.
        if (rec.patchPointIdx >= meta.metaPatchPoints.size())
            throw qor::exception(
                MetaErrorText(L"Output record %1 names patch point %2 of %3",
                              {TypeNumber(i), TypeNumber(rec.patchPointIdx), TypeNumber(meta.metaPatchPoints.size())}));
        unsigned short const start = meta.metaPatchPoints[rec.patchPointIdx].startChan;
        // MakeLumadexType subtracts the start from each offset in unsigned arithmetic, so offset 3
        // with start 5 would wrap round to a huge number instead of -2.
        for (unsigned short offset : rec.channelOffsets)
            if (offset < start)
                throw qor::exception(MetaErrorText(L"Output record %1 has channel offset %2 below its patch point's "
                                                   L"start %3",
                                                   {TypeNumber(i), TypeNumber(offset), TypeNumber(start)}));
    }
}

// Fills one default-made stored driver from its working record: inputs, then outputs, then
// generators, each in the working order. It relies on CheckGeneration having passed and on the
// output records being stored in the definition's order.
void MakeDriver(MetaType const& meta, MetaDmxDriver const& working, DmxDriver& driver)
{
    driver.dmxDriverInputs.resize_capacity(working.driverInputs.size(), DmxDriverInput(), working.driverInputs.size(),
                                           false);
    unsigned int k = 0;
    for (MetaDmxDriver::Input const& input : working.driverInputs) {
        DmxDriverInput& to = driver.dmxDriverInputs[k++];
        unsigned int position = 0;
        // Stays 0xFFFF when no parameter of the definition has the input's function. Otherwise the
        // index is the parameter's position in metaParams, which is also its place in the body's
        // ownedParamIds: with parameters of functions 4, 9 and 12, an input on 9 gets index 1.
        to.dmxParameterIndex = 0xFFFF;
        for (MetaParam const& param : meta.metaParams) {
            if (param.funcId == input.first) {
                to.dmxParameterIndex = position;
                break;
            }
            ++position;
        }
        // The factor is copied only when several inputs share the driver; a single input keeps the
        // default one.
        if (working.driverInputs.size() >= 2)
            to.dmxFactor = input.second;
    }

    driver.dmxDriverOutputs.resize_capacity(working.driverOutRecs.size(), DmxDriverOutput(),
                                            working.driverOutRecs.size(), false);
    k = 0;
    // The index is stored unchanged, because MakeLumadexType makes one stored output record for
    // each of the definition's, in the same order.
    for (unsigned short outRecIdx : working.driverOutRecs)
        driver.dmxDriverOutputs[k++].dmxOutValId = outRecIdx;

    unsigned int const count = working.metaGenerators.size();
    driver.dmxGenerators.resize_capacity(count, DmxGenerator(), count, false);
    for (unsigned int j = 0; j < count; ++j) {
        MetaDmxGenerator const& from = working.metaGenerators[j];
        DmxGenerator& to = driver.dmxGenerators[j];
        // A generator without a value carries just this flag. It leaves the loop before the base
        // is checked, so it needs neither base nor range.
        if (from.isNoValue) {
            to.isNoValue = true;
            continue;
        }
        // Tested before the cast to 16 bits, after which the Unset marker could no longer be told
        // from a real base.
        Trap(from.DmxBase() == MetaDmxGenerator::Unset);
        to.isInverted = from.isInverted;
        to.dmxBase = static_cast<unsigned short>(from.dmxBase);
        // The range is optional: without one the generator keeps the default range and input, with
        // one it has to name the input that drives it.
        if (from.dmxRange != MetaDmxGenerator::Unset) {
            Trap(from.DriverInputId() == MetaDmxGenerator::Unset);
            to.dmxRange = static_cast<unsigned short>(from.dmxRange);
            to.inputId = from.driverInputId;
        }
    }
}

} // namespace

// Both objects are built under unique_ptr and handed over at the very end, so a throw on the way
// leaks nothing and leaves the caller's two pointers as they were. On success the caller owns
// both. Whatever the pointers held before is overwritten, not deleted.
void MetaType::MakeLumadexType(Type*& pType, TypeBody*& pBody, qor::vector<unsigned int> paramIds) const
{
    CheckGeneration(*this, paramIds);

    auto type = std::make_unique<Type>();
    type->name = name;
    type->manuUid = static_cast<unsigned short>(manuId);
    type->prodUid = static_cast<unsigned short>(productId);
    type->z2prodUid = static_cast<unsigned short>(zub2productId);
    type->configUid = static_cast<unsigned char>(configId);
    type->firmwareUid = static_cast<unsigned char>(firmwareId);
    type->revisionUid = static_cast<unsigned char>(revisionId);
    // A definition that gave no status becomes an alpha type.
    type->status = status == NoStatus ? TypeStatus_Alpha : status;
    type->notes = notes;
    type->personalityIDs = personalityIDs;
    type->protocols = protocols;
    type->isConventional = false;
    type->isAccessory = false;
    type->outputsU = static_cast<unsigned char>(outputs);

    auto body = std::make_unique<TypeBody>();
    body->isAccessory = false;
    unsigned int const paramCount = metaParams.size();
    // Id i belongs to the i-th entry of metaParams. The driver inputs count parameters the same
    // way, so this order must not change on its own.
    body->ownedParamIds.resize_capacity(paramCount, OwnedParamId(), paramCount, false);
    for (unsigned int i = 0; i < paramCount; ++i)
        body->ownedParamIds[i] = paramIds[i];

    // The stored lists are sized first and then filled by index, which keeps patch points, output
    // records and drivers at the positions they have in the definition.
    DmxDrivers& drivers = body->drivers.dmxDrivers;
    drivers.dmxPatchPoints.resize_capacity(metaPatchPoints.size(), DmxPatchPoint(), metaPatchPoints.size(), false);
    for (unsigned int i = 0; i < metaPatchPoints.size(); ++i) {
        drivers.dmxPatchPoints[i].dmxFootprint = metaPatchPoints[i].footprint;
        drivers.dmxPatchPoints[i].dmxPatchPointId = PatchPointIdOf(*this, i);
    }
    drivers.dmxOutRecs.resize_capacity(outRecs.size(), DmxOutRec(), outRecs.size(), false);
    for (unsigned int i = 0; i < outRecs.size(); ++i) {
        MetaDmxOutRec const& from = outRecs[i];
        DmxOutRec& to = drivers.dmxOutRecs[i];
        // CheckGeneration has proved the patch point index and that no offset lies below the
        // start. With start 10 and the offsets 10, 11 the stored offsets are 1, 0.
        unsigned int const start = metaPatchPoints[from.patchPointIdx].startChan;
        // The stored record takes its low byte first, the definition's
        // record lists its coarse channel first; an offset counts from the
        // patch point's first channel, which is 0, as the engine reads it.
        for (auto it = from.channelOffsets.rbegin(); it != from.channelOffsets.rend(); ++it)
            to.dmxChannelOffsets.push_back(*it - start);
        to.dmxPatchPointId = PatchPointIdOf(*this, from.patchPointIdx);
    }
    drivers.dmxDriverVec.resize_capacity(metaDmxDrivers.size(), DmxDriver(), metaDmxDrivers.size(), false);
    for (unsigned int d = 0; d < metaDmxDrivers.size(); ++d)
        MakeDriver(*this, metaDmxDrivers[d], drivers.dmxDriverVec[d]);

    // The two lists run in parallel: entry i of escapeComboVec is the way out of entry i of
    // invalidSettingComboVec. Both therefore get the full count, even where a combination has no
    // escape settings.
    unsigned int const comboCount = invalidCombos.size();
    body->invalidSettingComboVec.resize_capacity(comboCount, SettingCombo(), comboCount, false);
    body->escapeComboVec.resize_capacity(comboCount, SettingCombo(), comboCount, false);
    auto const stored = [](MetaSettingComboEl const& from) {
        SettingComboEl to;
        to.funcId = from.funcId;
        to.featureId.id = from.featureId;
        to.paramRangeId.id = from.rangeId;
        to.isTouched = from.isTouched;
        return to;
    };
    unsigned int i = 0;
    for (MetaSettingCombo const& combo : invalidCombos) {
        for (MetaSettingComboEl const& setting : combo.invalidSettings)
            body->invalidSettingComboVec[i].push_back(stored(setting));
        for (MetaSettingComboEl const& setting : combo.escapeSettings)
            body->escapeComboVec[i].push_back(stored(setting));
        ++i;
    }
    // A copy, so that generating again gives the matcher again.
    body->pColourMatcher.reset(xtti::clone_object(colourMatcher.get()));

    // Nothing can throw between the two releases, so the caller gets both objects or neither.
    pType = type.release();
    pBody = body.release();
}

} // namespace Lumadex
