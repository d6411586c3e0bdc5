// Processing a stored definition: the pipeline's order, its presence checks,
// the input rows with their qualifiers, and the checks of the parameters.

#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_meta_lookup.h"
#include "lightinglayer/lumadex/library/lumadex_meta_type.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_func_status.h"
#include "lightinglayer/lumadex/misc/lumadex_name_lookup.h"
#include "system/comm/database/comm_database.h"
#include "system/comm/object/comm_exception.h"
#include "system/os/oslog.h"
#include "system/qorlib/exception.h"

#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace Lumadex {

namespace {

constexpr unsigned int CyanFunction = 9;
constexpr unsigned int MagentaFunction = 10;
constexpr unsigned int YellowFunction = 11;

Os::Log::Context const& MetaTypeLogContext()
{
    static Os::Log::Context const context("MetaType", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

qor::gstring Decimal(unsigned int value)
{
    return qor::gstring(std::to_wstring(value));
}

// A row's function from the current show's functions, logged and thrown
// as the database's own error when it is missing.
Comm::ConstObjectRef<Function> RowFunction(Comm::Array& functions, unsigned int funcId)
{
    Comm::ConstObjectRef<Function> const function = FindObject<Function>(&functions, funcId);
    if (!function) {
        OS_LOG(MetaTypeLogContext(), Os::Log::Error, "Function for ID " << funcId << " not found");
        throw Comm::not_ready(functions.GetName().c_str(), funcId);
    }
    return function;
}

void InsertOutRecIdx(MetaParam& param, unsigned short outRecIdx)
{
    param.outRecIdxs.push_back(outRecIdx);
    param.outRecIdxs.sort();
    param.outRecIdxs.unique();
}

} // namespace

void MetaType::ProcessData()
{
    // The working data of an earlier run, or of one that threw, never
    // reaches this one.
    metaParams.clear();
    invalidCombos.clear();
    metaDmxDrivers.clear();
    warnings.clear();
    errorText.clear();

    CheckAllDataPresent();
    ProcessDmxInputRows();
    bool const mixesColour =
        FindMetaParam(CyanFunction) && FindMetaParam(MagentaFunction) && FindMetaParam(YellowFunction);
    if (mixesColour)
        CreateAbstractFunctionParams();
    CheckAndSortParams();
    CalculateLocalMutexParams();
    CalculateAssociateMutexParams();
    if (mixesColour)
        CalculateAbstractMutexParams();
    ProcessInvalidCombos();
    if (!CreateCleanupFuncs())
        throw qor::exception(L"MetaType::CreateCleanupFuncs() failed");
    CreateParamUnmutexFunctions();
    CreateMetaDmxDrivers();
}

void MetaType::CheckAllDataPresent() const
{
    if (name.empty())
        throw qor::exception(L"No name specified");
    if (manuId == NotSpecified)
        throw qor::exception(L"No manufacturer specified");
    if (productId == NotSpecified)
        throw qor::exception(L"No product id specified");
    if (configId == NotSpecified)
        throw qor::exception(L"No config id specified");
    if (firmwareId == NotSpecified)
        throw qor::exception(L"No firmware revision id specified");
    if (revisionId == NotSpecified)
        throw qor::exception(L"No personality revision id specified");
}

void MetaType::ProcessDmxInputRows()
{
    Comm::ArrayRef const functions = Database::Get()->GetArray(Function::ArrayId);
    if (!functions) {
        OS_LOG(MetaTypeLogContext(), Os::Log::Error, "Function array not found in show database");
        throw Comm::Exception();
    }
    for (MetaTypeDmxInputRow& row : dmxInputRows) {
        Comm::ConstObjectRef<Function> const function = RowFunction(*functions, row.funcId);
        MetaParam& param = FindOrAddMetaParam(*function, row.funcId);
        if (row.isVirtualFunc) {
            param.isVirtual = true;
            param.hasNoOwnDriver = true;
            param.FindOrAddMetaParamFeature(row.featureId, row.isWrap).AddMetaParamRange(row.actValRange, nullptr);
            for (VirtualFuncAffectedData const& affected : row.affectedFuncData) {
                Comm::ConstObjectRef<Function> const real = RowFunction(*functions, affected.funcId);
                MetaParam& driven = FindOrAddMetaParam(*real, affected.funcId);
                driven.FindOrAddMetaParamFeature(affected.featureId, affected.isWrap).needsVirtualScaling = true;
            }
            continue;
        }

        // Bad rows are refused here, before any later stage indexes the out
        // records by them or a driver takes a value that was never given.
        if (row.outRecIdx >= outRecs.size())
            throw qor::exception(MetaErrorText(L"Output record %1 of function %2 does not exist",
                                               {Decimal(row.outRecIdx), function->name}));
        if (row.dmxField1 == MetaDmxEntry::FixedValue &&
            !(row.dmxFlags & (MetaDmxEntry::NonAsserting | MetaDmxEntry::Disallowed)))
            throw qor::exception(MetaErrorText(L"DMX value missing for function %1", {function->name}));

        InsertOutRecIdx(param, row.outRecIdx);
        row.dmxFlags |= MetaDmxEntry::FromInputRow;
        MetaDmxEntry entry(row.outRecIdx, row.dmxField1, row.dmxField2, row.dmxFlags, row.dmxQualifier);
        if (row.isWildcardFeature) {
            param.AddWildCardMetaDmxEntry(entry);
            continue;
        }
        MetaParamFeature& feature = param.FindOrAddMetaParamFeature(row.featureId, row.isWrap);
        if (row.isWildcardRange)
            feature.AddWildcardMetaDmxEntry(entry);
        else
            feature.AddMetaParamRange(row.actValRange, &entry);
        if (!entry.qualifier.elements.empty())
            ProcessQualifier(param, feature, row.actValRange, entry, row.escapeSettings);
    }
}

void MetaType::ProcessQualifier(MetaParam& param, MetaParamFeature& feature, ActValRange const& range,
                                MetaDmxEntry const& entry, MetaSettingComboEls const& escapeSettings)
{
    DmxQualifier const qualifier = entry.qualifier;
    std::vector<std::pair<unsigned int, unsigned int>> twines;
    for (DmxQualifierEl const& element : qualifier.elements) {
        MetaParam& other = FindOrAddMetaParam(*MetaFunction(element.funcId), element.funcId);
        if (&other == &param)
            throw qor::exception(L"Error in qualifier - cannot have a function in its own qualifier");
        if (element.featureId != DmxQualifierEl::AnyFeature) {
            MetaParamFeature& otherFeature = other.FindOrAddMetaParamFeature(element.featureId, false);
            if (!element.actValRange.IsInvalid()) {
                // The qualifying function's range carries the same DMX
                // values, conditioned on this row's range.
                DmxQualifierEl source;
                source.funcId = param.funcId;
                source.featureId = feature.genericFeatureId;
                source.actValRange = range;
                DmxQualifier reverse;
                DmxQualifier::ChangeSource(qualifier, reverse, source, element);
                MetaDmxEntry const reverseEntry(
                    entry.outRecIdx, entry.field1, entry.field2,
                    static_cast<unsigned short>((entry.flags & ~(MetaDmxEntry::FromInputRow | MetaDmxEntry::Reverse)) |
                                                MetaDmxEntry::Reverse),
                    reverse);
                otherFeature.AddMetaParamRange(element.actValRange, &reverseEntry);
            }
        }
        twines.emplace_back(param.funcId, element.funcId);
    }
    if (!qualifier.isOr) {
        for (auto i = qualifier.elements.begin(); i != qualifier.elements.end(); ++i)
            for (auto j = std::next(i); j != qualifier.elements.end(); ++j) {
                if (i->funcId == j->funcId)
                    throw qor::exception(
                        L"Error in qualifier - cannot have a function appearing twice in an AND qualifier");
                twines.emplace_back(i->funcId, j->funcId);
            }
    }
    if (entry.flags & MetaDmxEntry::Disallowed)
        AddInvalidCombo(param.funcId, feature.genericFeatureId, range, qualifier, escapeSettings);
    for (auto const& [a, b] : twines)
        TwineMetaParams(a, b);
}

void MetaType::CheckAndSortParams()
{
    metaParams.sort([](MetaParam const& a, MetaParam const& b) { return a < b; });
    for (MetaParam& param : metaParams) {
        param.CheckAndSort(*this);
        std::vector<unsigned int> const mutexIds(param.mutexFuncIds.begin(), param.mutexFuncIds.end());
        for (unsigned int id : mutexIds)
            if (!FindMetaParam(id))
                param.RemoveMutexMetaParam(id);
    }
    for (MetaParam const& param : metaParams) {
        if (!(FuncId(param.funcId).GetStatus() & FUNC_HAS_OFFSET) || !param.GenericId2MetaParamFeature(0))
            continue;
        bool const partnered = FindMetaParam(FuncId(param.funcId).GetOffsetPartner()) != nullptr;
        if (!partnered)
            throw qor::exception(MetaErrorText(L"Missing offset partner for funcId %1", {Decimal(param.funcId)}));
    }
}

} // namespace Lumadex
