#pragma once

// The show's id spaces: one row per array whose objects have an id type of
// their own. Each row gives the space's constant and array, the code and
// registered name of its ArrayObjectId<N>, and its named id with its code,
// default value, registration flags, data label and registration group:
//
//   X(SPACE, array, array_code, "array name", NamedId, named_code, default, flags, label, group)
//
// The group says how the named id is registered: class (the registry's
// class forms), class_text (its own display text), stored (persistence
// only) or stored_heap (persistence and heap lifecycle). Archives and every
// node share these numbers:
// they must never change.
#define LUMADEX_ID_SPACES(X)                                                                                           \
    X(CUELIST_ID_SPACE, 2, 117, "ArrayObjectId<CUELIST_ID_SPACE>", CuelistId, 118, 0xFFFFFFFF, 1, 53, class)           \
    X(CUE_ID_SPACE, 3, 114, "ArrayObjectId<CUE_ID_SPACE>", CueId, 115, 0xFFFFFFFF, 1, 51, class)                       \
    X(PALETTE_ID_SPACE, 4, 133, "ArrayObjectId<PALETTE_ID_SPACE>", PaletteId, 134, 0xFFFFFFFF, 1, 60, class_text)      \
    X(SCENE_ID_SPACE, 5, 119, "ArrayObjectId<SCENE_ID_SPACE>", SceneId, 120, 0xFFFFFFFF, 1, 54, class)                 \
    X(GROUP_ID_SPACE, 6, 129, "ArrayObjectId<GROUP_ID_SPACE>", GroupId, 130, 0xFFFFFFFF, 1, 58, class_text)            \
    X(VIEWITEM_ID_SPACE, 7, 156, "ArrayObjectId<VIEWITEM_ID_SPACE>", ViewItemId, 157, 0xFFFFFFFF, 0, 73, stored)       \
    X(PAGE_ID_SPACE, 8, 137, "ArrayObjectId<PAGE_ID_SPACE>", PageId, 138, 0xFFFFFFFF, 0, 62, stored)                   \
    X(SHOWUSER_ID_SPACE, 9, 149, "ArrayObjectId<SHOWUSER_ID_SPACE>", ShowUserId, 150, 0xFFFFFFFF, 0, 69, stored)       \
    X(ZONE_ID_SPACE, 10, 154, "ArrayObjectId<ZONE_ID_SPACE>", ZoneId, 155, 0xFFFFFFFF, 0, 72, class)                   \
    X(FUNCTION_ID_SPACE, 11, 125, "ArrayObjectId<FUNCTION_ID_SPACE>", FuncId, 126, 0xFFFFFFFF, 1, 57, class_text)      \
    X(TYPE_ID_SPACE, 12, 143, "ArrayObjectId<TYPE_ID_SPACE>", TypeId, 144, 0xFFFFFFFF, 1, 65, class_text)              \
    X(FIXTURE_ID_SPACE, 13, 146, "ArrayObjectId<FIXTURE_ID_SPACE>", FixId, 147, 0xFFFFFFFF, 0, 67, class)              \
    X(UNIT_ID_SPACE, 14, 123, "ArrayObjectId<UNIT_ID_SPACE>", UnitId, 124, 0xFFFFFFFF, 1, 56, class_text)              \
    X(PARAM_ID_SPACE, 15, 141, "ArrayObjectId<PARAM_ID_SPACE>", ParamId, 142, 0xFFFFFFFF, 0, 64, stored)               \
    X(CURVE_ID_SPACE, 16, 106, "ArrayObjectId<CURVE_ID_SPACE>", CurveId, 107, 0xFFFFFFFF, 0, 47, class)                \
    X(CONVCURVE_ID_SPACE, 17, 108, "ArrayObjectId<CONVCURVE_ID_SPACE>", ConvCurveId, 109, 1, 0, 48, class)             \
    X(CROSSFADEPATH_ID_SPACE, 19, 110, "ArrayObjectId<CROSSFADEPATH_ID_SPACE>", CrossfadePathId, 111, 1, 0, 49,        \
      class_text)                                                                                                      \
    X(EFFECTCURVE_ID_SPACE, 21, 112, "ArrayObjectId<EFFECTCURVE_ID_SPACE>", EffectCurveId, 113, 0xFFFFFFFF, 1, 50,     \
      class_text)                                                                                                      \
    X(SHOWSECURITYGROUP_ID_SPACE, 28, 152, "ArrayObjectId<SHOWSECURITYGROUP_ID_SPACE>", ShowSecurityGroupId, 153,      \
      0xFFFFFFFF, 0, 71, class)                                                                                        \
    X(LOGICALNODE_ID_SPACE, 29, 253, "ArrayObjectId<LOGICALNODE_ID_SPACE>", LogicalNodeId, 294, 0xFFFFFFFF, 0, 263,    \
      class)                                                                                                           \
    X(MASTERDESCRIPTOR_ID_SPACE, 31, 139, "ArrayObjectId<MASTERDESCRIPTOR_ID_SPACE>", MasterDescriptorId, 140,         \
      0xFFFFFFFF, 0, 63, stored)                                                                                       \
    X(EFFECT_ID_SPACE, 38, 763, "ArrayObjectId<EFFECT_ID_SPACE>", EffectId, 764, 0xFFFFFFFF, 0, 1156, stored)          \
    X(MACROSTEP_ID_SPACE, 41, 1179, "ArrayObjectId<MACROSTEP_ID_SPACE>", MacroStepId, 1180, 0xFFFFFFFF, 1, 2499,       \
      class)                                                                                                           \
    X(MACRO_ID_SPACE, 42, 1182, "ArrayObjectId<MACRO_ID_SPACE>", MacroId, 1183, 0xFFFFFFFF, 1, 2500, class)            \
    X(USERKIND_ID_SPACE, 43, 1307, "ArrayObjectId<USERKIND_ID_SPACE>", UserKindId, 1308, 0xFFFFFFFF, 1, 2744,          \
      class_text)                                                                                                      \
    X(LINK_ID_SPACE, 44, 1343, "ArrayObjectId<LINK_ID_SPACE>", LinkId, 1342, 0xFFFFFFFF, 1, 2802, class)               \
    X(FILE_CONTENT_ID_SPACE, 45, 1373, "ArrayObjectId<FILE_CONTENT_ID_SPACE>", FileContentId, 1372, 0xFFFFFFFF, 0,     \
      2831, stored_heap)                                                                                               \
    X(FILE_ENTRY_ID_SPACE, 46, 1371, "ArrayObjectId<FILE_ENTRY_ID_SPACE>", FileEntryId, 1370, 0xFFFFFFFF, 0, 2830,     \
      stored_heap)                                                                                                     \
    X(PREVIEW_PACKAGE_ID_SPACE, 47, 1376, "ArrayObjectId<PREVIEW_PACKAGE_ID_SPACE>", PreviewPackageId, 1375,           \
      0xFFFFFFFF, 0, 2836, class)                                                                                      \
    X(REPORT_QUERY_ID_SPACE, 48, 1461, "ArrayObjectId<REPORT_QUERY_ID_SPACE>", ReportQueryId, 1465, 0xFFFFFFFF, 0,     \
      2986, stored_heap)                                                                                               \
    X(PLOT_ID_SPACE, 49, 1516, "ArrayObjectId<PLOT_ID_SPACE>", PlotId, 1515, 0xFFFFFFFF, 1, 3057, class)               \
    X(COMPOUND_TYPE_ID_SPACE, 50, 1576, "ArrayObjectId< COMPOUND_TYPE_ID_SPACE >", CompoundTypeId, 1577, 0xFFFFFFFF,   \
      1, 3137, class_text)                                                                                             \
    X(BATCH_ID_SPACE, 51, 1612, "ArrayObjectId< BATCH_ID_SPACE >", BatchId, 1613, 0xFFFFFFFF, 1, 3208, class)
