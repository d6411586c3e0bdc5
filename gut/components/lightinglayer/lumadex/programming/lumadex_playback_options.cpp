/*
 * Implements how playback options are copied, compared and shown in a data view, and describes
 * their types to the xtti type system. SetStaticData and SetChaseData divide a cuelist's members
 * and flag bits between them, so one part can be taken over without the other. For display, a
 * column table leads from an id to a free wrapper function, which calls the getter of the class,
 * which writes one bool into a row cell. Member lists name the column tables and registrations
 * name the member lists, so ids and type codes have to agree along that chain.
 */
#include "lightinglayer/lumadex/programming/lumadex_playback_options.h"

#include "system/xtti/containers.h"
#include "system/xtti/data_tree_iterator.h"
#include "system/xtti/row_buffer.h"

namespace Lumadex {

// Does nothing when called. A reference to the symbol from another unit makes the linker take this
// object file out of a static library, and the registration objects below come with it and are
// constructed at startup.
void playbackoptionsLinkControl() {}

namespace {

// A marker and not a duration: read as milliseconds it would be about 49.7 days. Code that
// calculates with these times has to test for it first.
constexpr millisecs referenceDefault = 0xFFFFFFFF;

// The iterator tells which column is being filled, so every getter can share this write.
// fieldIndex must already name a cell of the row; it is not checked here.
void SetColumn(DataTreeIterator& it, RowBuffer& row, bool value)
{
    row.cells[it.fieldIndex].Set(value);
}

} // namespace

void CuelistOptions::SetTimesToReferenceDefault()
{
    releaseTime = assertTime = backTime = markTime = referenceDefault;
}

// Copies member by member because a plain assignment would also overwrite the chase part. Calling
// this and SetChaseData with the same source, in either order, carries over everything but the two
// master descriptors and flag bits 13 and 28 to 31. A new member has to be added to one of the two
// or it stays behind.
void CuelistOptions::SetStaticData(CuelistOptions const& other)
{
    priority = other.priority;
    releaseTime = other.releaseTime;
    assertTime = other.assertTime;
    backTime = other.backTime;
    markTime = other.markTime;
    cuelistRate = other.cuelistRate;
    cuelistEffect = other.cuelistEffect;
    cuelistEffectSize = other.cuelistEffectSize;
    timecodeSource = other.timecodeSource;
    timecodeId = other.timecodeId;
    loopingGoAction = other.loopingGoAction;
    haltedHaltAction = other.haltedHaltAction;
    maskingOptions = other.maskingOptions;
    // The two masks are exact complements, so each bit comes from one side only. With own flags
    // 0x1E01 and the other's 0x200010, 0x1E00 is kept and 0x200010 taken, giving 0x201E10; the own
    // bit 0 is lost. A change to one mask needs the opposite change in the other.
    flags = (flags & KeptByStaticData) | (other.flags & StaticBits);
}

void CuelistOptions::SetChaseData(CuelistOptions const& other)
{
    chaseRate = other.chaseRate;
    chaseDirection = other.chaseDirection;
    chaseLoops = other.chaseLoops;
    chaseStepLength = other.chaseStepLength;
    chaseCrossfade = other.chaseCrossfade;
    chaseReferenceCueTime = other.chaseReferenceCueTime;
    // Only bits 9 to 12 change hands. Own flags 0x301 and the other's 0x1400 give 0x101 | 0x1400 =
    // 0x1501, so bit 8, the Chase flag, remains this cuelist's own.
    flags = (flags & ~ChaseBits) | (other.flags & ChaseBits);
}

// Compares stored values without resolving them: a time of 0xFFFFFFFF differs from a stored 2000
// even if the preferences also say 2000. All 32 flag bits count, the chase bits included.
bool CuelistOptions::operator==(CuelistOptions const& other) const
{
    return flags == other.flags && priority == other.priority && releaseTime == other.releaseTime &&
           assertTime == other.assertTime && backTime == other.backTime && cuelistRate == other.cuelistRate &&
           cuelistEffect == other.cuelistEffect && cuelistEffectSize == other.cuelistEffectSize &&
           chaseRate == other.chaseRate && loopingGoAction == other.loopingGoAction &&
           haltedHaltAction == other.haltedHaltAction && chaseDirection == other.chaseDirection &&
           chaseLoops == other.chaseLoops && chaseStepLength == other.chaseStepLength &&
           chaseCrossfade == other.chaseCrossfade && markTime == other.markTime;
}

void CuelistOptions::get_IsTimecodeEnabled(DataTreeIterator& it, RowBuffer& row) const
{
    // The mask leaves 0x200000 or 0, so the test against zero is what makes it a plain bool. The
    // other flag getters work the same way.
    SetColumn(it, row, (flags & TimecodeEnabled) != 0);
}

void CuelistOptions::get_IsHTPEnabled(DataTreeIterator& it, RowBuffer& row) const
{
    SetColumn(it, row, (flags & HTP) != 0);
}

void CuelistOptions::get_IsPersistOnOverride(DataTreeIterator& it, RowBuffer& row) const
{
    SetColumn(it, row, (flags & PersistOnOverride) != 0);
}

void CuelistOptions::get_IsReleaseOnOtherGo(DataTreeIterator& it, RowBuffer& row) const
{
    SetColumn(it, row, (flags & ReleaseOnOtherGo) != 0);
}

void CuelistOptions::get_IsClockEnabled(DataTreeIterator& it, RowBuffer& row) const
{
    SetColumn(it, row, (flags & ClockEnabled) != 0);
}

void CuelistOptions::get_IsMarkFadeNewEnabled(DataTreeIterator& it, RowBuffer& row) const
{
    SetColumn(it, row, (flags & MarkFadeNew) != 0);
}

void CuelistOptions::get_IsMarkTimeNewEnabled(DataTreeIterator& it, RowBuffer& row) const
{
    SetColumn(it, row, (flags & MarkTimeNew) != 0);
}

void CuelistOptions::get_IsMaskingEnabled(DataTreeIterator& it, RowBuffer& row) const
{
    // Masking has no flag bit; the mode alone decides. Kind ids left in the set while the mode is
    // Disabled still show as false.
    SetColumn(it, row, maskingOptions.GetMode() != Disabled);
}

void SceneOptions::SetTimesToReferenceDefault()
{
    // A scene has no back or mark time, so two members are enough here.
    releaseTime = assertTime = referenceDefault;
}

bool SceneOptions::operator==(SceneOptions const& other) const
{
    return flags == other.flags && priority == other.priority && playbackRate == other.playbackRate &&
           releaseTime == other.releaseTime && assertTime == other.assertTime &&
           playbackEffect == other.playbackEffect && haltedSceneAction == other.haltedSceneAction;
}

// The scene's bits sit where the cuelist's do.
void SceneOptions::get_IsHTPEnabled(DataTreeIterator& it, RowBuffer& row) const
{
    // SceneOptions has no flag names of its own. Moving a bit in CuelistOptions::Flag therefore
    // also changes how the flags of scenes are read.
    SetColumn(it, row, (flags & CuelistOptions::HTP) != 0);
}

void SceneOptions::get_IsPersistOnOverride(DataTreeIterator& it, RowBuffer& row) const
{
    SetColumn(it, row, (flags & CuelistOptions::PersistOnOverride) != 0);
}

void SceneOptions::get_IsReleaseOnOtherGo(DataTreeIterator& it, RowBuffer& row) const
{
    SetColumn(it, row, (flags & CuelistOptions::ReleaseOnOtherGo) != 0);
}

void SceneOptions::get_IsMaskingEnabled(DataTreeIterator& it, RowBuffer& row) const
{
    SetColumn(it, row, maskingOptions.GetMode() != Disabled);
}

} // namespace Lumadex

// The data-view columns' wrappers, named by class and column.
#define LUMADEX_OPTIONS_COLUMN_(Class, Column)                                                                         \
    void Class##_##Column##_get(void const* object, DataTreeIterator& it, RowBuffer& row)                              \
    {                                                                                                                  \
        static_cast<Lumadex::Class const*>(object)->get_##Column(it, row);                                             \
    }
// The column tables hold plain function pointers, which cannot point at member functions, so each
// getter gets a free function. The wrapper casts the void pointer straight to its class, so it
// must be given an object of exactly the class its table belongs to.
LUMADEX_OPTIONS_COLUMN_(CuelistOptions, IsTimecodeEnabled)
LUMADEX_OPTIONS_COLUMN_(CuelistOptions, IsHTPEnabled)
LUMADEX_OPTIONS_COLUMN_(CuelistOptions, IsPersistOnOverride)
LUMADEX_OPTIONS_COLUMN_(CuelistOptions, IsReleaseOnOtherGo)
LUMADEX_OPTIONS_COLUMN_(CuelistOptions, IsClockEnabled)
LUMADEX_OPTIONS_COLUMN_(CuelistOptions, IsMarkFadeNewEnabled)
LUMADEX_OPTIONS_COLUMN_(CuelistOptions, IsMarkTimeNewEnabled)
LUMADEX_OPTIONS_COLUMN_(CuelistOptions, IsMaskingEnabled)
LUMADEX_OPTIONS_COLUMN_(SceneOptions, IsHTPEnabled)
LUMADEX_OPTIONS_COLUMN_(SceneOptions, IsPersistOnOverride)
LUMADEX_OPTIONS_COLUMN_(SceneOptions, IsReleaseOnOtherGo)
LUMADEX_OPTIONS_COLUMN_(SceneOptions, IsMaskingEnabled)
#undef LUMADEX_OPTIONS_COLUMN_

namespace {

// Each row ties a column id to its wrapper, and the same id must appear in a label below: 2081 is
// the column titled "Timecode Enabled". The row of zeros closes the table, so new columns go
// before it.
xtti::calculated_member const cuelistOptionsColumns[] = {
    {2081, &CuelistOptions_IsTimecodeEnabled_get, nullptr},
    {2366, &CuelistOptions_IsHTPEnabled_get, nullptr},
    {2367, &CuelistOptions_IsPersistOnOverride_get, nullptr},
    {2368, &CuelistOptions_IsReleaseOnOtherGo_get, nullptr},
    {2369, &CuelistOptions_IsClockEnabled_get, nullptr},
    {2649, &CuelistOptions_IsMarkFadeNewEnabled_get, nullptr},
    {2650, &CuelistOptions_IsMarkTimeNewEnabled_get, nullptr},
    {2999, &CuelistOptions_IsMaskingEnabled_get, nullptr},
    {0, nullptr, nullptr},
};

xtti::calculated_member const sceneOptionsColumns[] = {
    {2427, &SceneOptions_IsHTPEnabled_get, nullptr},
    {2428, &SceneOptions_IsPersistOnOverride_get, nullptr},
    {2429, &SceneOptions_IsReleaseOnOtherGo_get, nullptr},
    {3000, &SceneOptions_IsMaskingEnabled_get, nullptr},
    {0, nullptr, nullptr},
};

// The id is the only link between a title and its column. Cuelist and scene columns need separate
// labels even for the same text: "HTP" is 2366 for a cuelist and 2427 for a scene.
xtti::data_label_reg CuelistOptions_IsTimecodeEnabled_label(2081, L"Timecode Enabled");
xtti::data_label_reg CuelistOptions_IsHTPEnabled_label(2366, L"HTP");
xtti::data_label_reg CuelistOptions_IsPersistOnOverride_label(2367, L"Persist on Override");
xtti::data_label_reg CuelistOptions_IsReleaseOnOtherGo_label(2368, L"Release on other Go");
xtti::data_label_reg CuelistOptions_IsClockEnabled_label(2369, L"Clock Enabled");
xtti::data_label_reg CuelistOptions_IsMarkFadeNewEnabled_label(2649, L"Mark Fade New Cues");
xtti::data_label_reg CuelistOptions_IsMarkTimeNewEnabled_label(2650, L"Mark Time New Cues");
xtti::data_label_reg CuelistOptions_IsMaskingEnabled_label(2999, L"Mask");
xtti::data_label_reg SceneOptions_IsHTPEnabled_label(2427, L"HTP");
xtti::data_label_reg SceneOptions_IsPersistOnOverride_label(2428, L"Persist on Override");
xtti::data_label_reg SceneOptions_IsReleaseOnOtherGo_label(2429, L"Release on other Go");
xtti::data_label_reg SceneOptions_IsMaskingEnabled_label(3000, L"Mask");

} // namespace

namespace Lumadex {

// Statics of one unit are initialised from top to bottom, so these lists stand before the
// registrations that use them.
xtti::member_map const PlayBackPriority::member_list = XTTI_MEMBERS(PlayBackPriority, XTTI_MEMBER(data, 21, 503));
xtti::member_map const MaskingOptions::member_list =
    XTTI_MEMBERS(MaskingOptions, XTTI_MEMBER(m_mode, 1453, 2995), XTTI_MEMBER(m_kindIds, 1328, 2996));
// After each member come its type code and a number of its own. The code must fit the declared
// type: loopingGoAction has 887, under which LoopingGoAction is registered below. The second
// number differs even where the type repeats, as with the three times 1477, 1478 and 1479.
xtti::member_map const CuelistOptions::member_list = XTTI_MEMBERS_EX(
    CuelistOptions, cuelistOptionsColumns, nullptr, XTTI_MEMBER(flags, 22, 1474), XTTI_MEMBER(priority, 21, 1475),
    XTTI_MEMBER(releaseTime, 51, 1477), XTTI_MEMBER(assertTime, 51, 1478), XTTI_MEMBER(backTime, 51, 1479),
    XTTI_MEMBER(timecodeSource, 294, 1548), XTTI_MEMBER(cuelistRate, 45, 1482), XTTI_MEMBER(loopingGoAction, 887, 1676),
    XTTI_MEMBER(haltedHaltAction, 888, 1677), XTTI_MEMBER(cuelistMasterDescId, 140, 1494),
    XTTI_MEMBER(chaseRate, 45, 1476), XTTI_MEMBER(chaseDirection, 766, 1480), XTTI_MEMBER(chaseLoops, 22, 1481),
    XTTI_MEMBER(chaseStepLength, 22, 1483), XTTI_MEMBER(chaseCrossfade, 45, 1484),
    XTTI_MEMBER(chaseReferenceCueTime, 51, 1958), XTTI_MEMBER(chaseMasterDescId, 140, 1495),
    XTTI_MEMBER(cuelistEffect, 45, 2402), XTTI_MEMBER(markTime, 51, 2648), XTTI_MEMBER(timecodeId, 1160, 2762),
    XTTI_MEMBER(cuelistEffectSize, 45, 2875), XTTI_MEMBER(maskingOptions, 1468, 2997));
// The flags have the same type code 22 as the cuelist's but the number 1486 instead of 1474, so
// the two stay distinct.
xtti::member_map const SceneOptions::member_list = XTTI_MEMBERS_EX(
    SceneOptions, sceneOptionsColumns, nullptr, XTTI_MEMBER(flags, 22, 1486), XTTI_MEMBER(priority, 21, 1487),
    XTTI_MEMBER(playbackRate, 45, 1488), XTTI_MEMBER(releaseTime, 51, 1489), XTTI_MEMBER(assertTime, 51, 1490),
    XTTI_MEMBER(sceneMasterDescId, 140, 1496), XTTI_MEMBER(playbackEffect, 45, 2403),
    XTTI_MEMBER(playbackEffectSize, 45, 2876), XTTI_MEMBER(haltedSceneAction, 1407, 2879),
    XTTI_MEMBER(maskingOptions, 1468, 2998));
xtti::member_map const GroupOptions::member_list =
    XTTI_MEMBERS(GroupOptions, XTTI_MEMBER(groupMasterDescId, 140, 2052));
xtti::member_map const BatchPlaybackOptions::member_list =
    XTTI_MEMBERS(BatchPlaybackOptions, XTTI_MEMBER(m_masterDescId, 140, 3212), XTTI_MEMBER(m_flags, 22, 3213),
                 XTTI_MEMBER(m_priority, 21, 3214));

} // namespace Lumadex

// Codes, names and values are shared by every stored show.
XTTI_ENUM(PlayBackType, Lumadex::PlayBackType, 462, "PlayBackType", 0, 0, 0, L"Invalid", L"List", L"Scene", L"Group",
          L"Editor", L"Macro", L"Batch");
XTTI_CLASS(PlayBackPriority, Lumadex::PlayBackPriority, 463, "PlayBackPriority",
           Lumadex::PlayBackPriority::member_list);
// The texts follow the enumerators in value order from 0, so "Bounce" stands for 3. Inserting a
// text in the middle would rename the values after it.
XTTI_ENUM(ChaseDirection, Lumadex::ChaseDirection, 766, "ChaseDirection", 0, 0, 0, L"Up", L"Down", L"Random",
          L"Bounce");
XTTI_ENUM(LoopingGoAction, Lumadex::LoopingGoAction, 887, "LoopingGoAction", 0, 0, 0, L"Exit loop immediately",
          L"Exit loop at end", L"Restart", L"Stop at next", L"Go next");
XTTI_ENUM(HaltedHaltAction, Lumadex::HaltedHaltAction, 888, "HaltedHaltAction", 0, 0, 0, L"None", L"Back", L"Resume",
          L"Release", L"Toggle Fx");
// 1468 is the code by which both the cuelist's and the scene's member list refer to their
// maskingOptions.
XTTI_CLASS(MaskingOptions, Lumadex::MaskingOptions, 1468, "MaskingOptions", Lumadex::MaskingOptions::member_list,
           lifecycle, class_compare, class_text);
XTTI_CLASS(CuelistOptions, Lumadex::CuelistOptions, 852, "CuelistOptions", Lumadex::CuelistOptions::member_list,
           lifecycle, class_compare, class_text);
XTTI_ENUM(HaltedSceneAction, Lumadex::HaltedSceneAction, 1407, "HaltedSceneAction", 0, 0, 0, L"None", L"Release",
          L"Toggle Fx");
XTTI_CLASS(SceneOptions, Lumadex::SceneOptions, 853, "SceneOptions", Lumadex::SceneOptions::member_list, lifecycle,
           class_compare, class_text);
XTTI_CLASS(GroupOptions, Lumadex::GroupOptions, 998, "GroupOptions", Lumadex::GroupOptions::member_list, heap);
XTTI_CLASS(BatchPlaybackOptions, Lumadex::BatchPlaybackOptions, 1616, "BatchPlaybackOptions",
           Lumadex::BatchPlaybackOptions::member_list, heap);
