#pragma once

// The registered sets, lists and vectors of identifiers, stored and shown
// by the registry's container forms with their elements' own forms.

#include "lightinglayer/lumadex/misc/lumadex_func_status.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "system/qorlib/vector.h"

#include <list>
#include <set>

namespace Lumadex {

using ShowItemIdList = std::list<ShowItemId>;
using CueIdSet = std::set<CueId>;
using SceneIdSet = std::set<SceneId>;
using FuncIdSet = std::set<FuncId>;
using UserKindIdSet = std::set<UserKindId>;
using PaletteIdSet = std::set<PaletteId>;
using FileEntryIdSet = std::set<FileEntryId>;
using FileContentIdSet = std::set<FileContentId>;
using PreviewPackageIdSet = std::set<PreviewPackageId>;
using TypeIdSet = std::set<TypeId>;
using FixIdSet = std::set<FixId>;
using PlotIdSet = std::set<PlotId>;
using CompoundTypeIdSet = std::set<CompoundTypeId>;
using BatchIdSet = std::set<BatchId>;

// (collection, code, registered name, element code)
#define LUMADEX_ID_VECTORS(X)                                                                                          \
    X(qor_vectorTCueIdT, qor::vector<Lumadex::CueId>, 734, "qor::vector<CueId>", 115)                                  \
    X(qor_vectorTSceneIdT, qor::vector<Lumadex::SceneId>, 735, "qor::vector<SceneId>", 120)                            \
    X(qor_vectorTGroupIdT, qor::vector<Lumadex::GroupId>, 736, "qor::vector<GroupId>", 130)                            \
    X(qor_vectorTPaletteIdT, qor::vector<Lumadex::PaletteId>, 737, "qor::vector<PaletteId>", 134)                      \
    X(qor_vectorTFgtIdT, qor::vector<Lumadex::FgtId>, 786, "qor::vector<FgtId>", 148)                                  \
    X(qor_vectorTMacroStepIdT, qor::vector<Lumadex::MacroStepId>, 1181, "qor::vector<MacroStepId>", 1180)              \
    X(qor_vectorTLinkIdT, qor::vector<Lumadex::LinkId>, 1344, "qor::vector<LinkId>", 1342)                             \
    X(qor_vectorTPlotIdT, qor::vector<Lumadex::PlotId>, 1517, "qor::vector<PlotId>", 1515)

#define LUMADEX_ID_SETS(X)                                                                                             \
    X(std_setTFuncIdT, Lumadex::FuncIdSet, 1305, "std::set<FuncId>", 126)                                              \
    X(std_setTUserKindIdT, Lumadex::UserKindIdSet, 1327, "std::set< UserKindId>", 1308)                                \
    X(std_setTFixIdT, Lumadex::FixIdSet, 1359, "std::set< FixId>", 147)                                                \
    X(std_setTFileEntryIdT, Lumadex::FileEntryIdSet, 1384, "std::set< FileEntryId>", 1370)                             \
    X(std_setTFileContentIdT, Lumadex::FileContentIdSet, 1417, "std::set< FileContentId>", 1372)                       \
    X(std_setTTypeIdT, Lumadex::TypeIdSet, 1443, "std::set< TypeId >", 144)                                            \
    X(std_setTPreviewPackageIdT, Lumadex::PreviewPackageIdSet, 1455, "std::set< PreviewPackageId>", 1375)              \
    X(std_setTPlotIdT, Lumadex::PlotIdSet, 1539, "std::set< PlotId >", 1515)                                           \
    X(std_setTCueIdT, Lumadex::CueIdSet, 1550, "std::set< CueId >", 115)                                               \
    X(std_setTPaletteIdT, Lumadex::PaletteIdSet, 1552, "std::set< PaletteId >", 134)                                   \
    X(std_setTSceneIdT, Lumadex::SceneIdSet, 1554, "std::set< SceneId >", 120)                                         \
    X(std_setTCompoundTypeIdT, Lumadex::CompoundTypeIdSet, 1578, "std::set< CompoundTypeId >", 1577)                   \
    X(std_setTBatchIdT, Lumadex::BatchIdSet, 1621, "std::set< BatchId >", 1613)

// The list of show item ids, in insertion order.
#define LUMADEX_ID_LISTS(X) X(std_listTShowItemIdT, Lumadex::ShowItemIdList, 1570, "std::list< ShowItemId >", 100)

// (alias, code, target code)
#define LUMADEX_ID_ALIASES(X)                                                                                          \
    X(ShowItemIdList, 1614, 1570)                                                                                      \
    X(CueIdSet, 1551, 1550)                                                                                            \
    X(SceneIdSet, 1555, 1554)                                                                                          \
    X(FuncIdSet, 1318, 1305)                                                                                           \
    X(UserKindIdSet, 1328, 1327)                                                                                       \
    X(PaletteIdSet, 1553, 1552)                                                                                        \
    X(FileEntryIdSet, 1385, 1384)                                                                                      \
    X(FileContentIdSet, 1415, 1417)                                                                                    \
    X(PreviewPackageIdSet, 1456, 1455)                                                                                 \
    X(TypeIdSet, 1442, 1443)                                                                                           \
    X(FixIdSet, 1360, 1359)                                                                                            \
    X(PortNum, 166, 20)                                                                                                \
    X(PlotItemId, 1506, 22)                                                                                            \
    X(PlotIdSet, 1540, 1539)                                                                                           \
    X(CompoundTypeIdSet, 1579, 1578)                                                                                   \
    X(BatchIdSet, 1622, 1621)

} // namespace Lumadex

#define LUMADEX_ID_COLLECTION_DECLARE_(prefix, T, ...) XTTI_DECLARE(T);
LUMADEX_ID_VECTORS(LUMADEX_ID_COLLECTION_DECLARE_)
LUMADEX_ID_SETS(LUMADEX_ID_COLLECTION_DECLARE_)
LUMADEX_ID_LISTS(LUMADEX_ID_COLLECTION_DECLARE_)
#undef LUMADEX_ID_COLLECTION_DECLARE_
