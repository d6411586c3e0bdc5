#pragma once

#include "lightinglayer/lumadex/misc/lumadex_device_id.h"
#include "lightinglayer/lumadex/misc/lumadex_id_collections.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "system/os/osdeadline.h"
#include "system/qorlib/fixed.h"
#include "system/xtti/glue.h"

#include <cstdint>
#include <set>

namespace Lumadex {

// What kind of stored item a playback plays.
enum PlayBackType : std::int32_t {
    PlayBackType_Invalid = 0,
    PlayBackType_List = 1,
    PlayBackType_Scene = 2,
    PlayBackType_Group = 3,
    PlayBackType_Editor = 4,
    PlayBackType_Macro = 5,
    PlayBackType_Batch = 6,
};

// A playback's priority; -1 is a valid one.
class PlayBackPriority {
public:
    static xtti::member_map const member_list;

    unsigned GetTypeCode_private() const { return 463; }

    int data = 100;
};

// Which user kinds a cuelist's or a scene's look plays.
class MaskingOptions {
public:
    static xtti::member_map const member_list;

    MaskingOptions() = default;
    MaskingOptions(MaskingMode mode, std::set<UserKindId> const& kindIds) : m_mode(mode), m_kindIds(kindIds) {}
    MaskingOptions(MaskingOptions const&) = default;
    MaskingOptions& operator=(MaskingOptions const&) = default;
    virtual ~MaskingOptions() = default;
    virtual xtti::type_code GetTypeCode_private() const { return 1468; }

    bool operator==(MaskingOptions const&) const = default;

    MaskingMode GetMode() const { return m_mode; }
    void SetMode(MaskingMode mode) { m_mode = mode; }
    UserKindIdSet const& GetKindIds() const { return m_kindIds; }
    void SetKindIds(std::set<UserKindId> const& kindIds)
    {
        if (&kindIds != &m_kindIds)
            m_kindIds = kindIds;
    }
    // Nothing when the set holds it.
    void AddKindId(UserKindId const& id) { m_kindIds.insert(id); }
    // Nothing when the set lacks it.
    void RemoveKindId(UserKindId const& id) { m_kindIds.erase(id); }

    MaskingMode m_mode = Disabled;
    UserKindIdSet m_kindIds;
};

enum ChaseDirection : std::int32_t {
    ChaseDirection_Up = 0,
    ChaseDirection_Down = 1,
    ChaseDirection_Random = 2,
    ChaseDirection_Bounce = 3,
};

// What a go does inside a loop of cues.
enum LoopingGoAction : std::int32_t {
    LoopingGoAction_ExitLoopImmediately = 0,
    LoopingGoAction_ExitLoopAtEnd = 1,
    LoopingGoAction_Restart = 2,
    LoopingGoAction_StopAtNext = 3,
    LoopingGoAction_GoNext = 4,
};

// What a halt does on a halted cuelist.
enum HaltedHaltAction : std::int32_t {
    HaltedHaltAction_None = 0,
    HaltedHaltAction_Back = 1,
    HaltedHaltAction_Resume = 2,
    HaltedHaltAction_Release = 3,
    HaltedHaltAction_ToggleFx = 4,
};

// What a halt does on a halted scene.
enum HaltedSceneAction : std::int32_t {
    HaltedSceneAction_None = 0,
    HaltedSceneAction_Release = 1,
    HaltedSceneAction_ToggleFx = 2,
};

// How a cuelist plays back. Times of 0xFFFFFFFF defer to the shared
// preferences' record.
class CuelistOptions {
public:
    // Bits of `flags`.
    enum Flag : unsigned int {
        HTP = 0x2,
        PersistOnOverride = 0x10,
        Chase = 0x100,
        ReleaseOnOtherGo = 0x10000,
        TimecodeEnabled = 0x200000,
        ClockEnabled = 0x800000,
        MarkFadeNew = 0x2000000,
        MarkTimeNew = 0x4000000,
    };
    // The end actions of a chase and its release.
    static constexpr unsigned int ChaseBits = 0x1E00;
    // What SetStaticData takes from its source: bits 0 to 8 and 14 to 27.
    static constexpr unsigned int StaticBits = 0xFFFC1FF;
    // What it keeps: the chase bits and bits 28 to 31.
    static constexpr unsigned int KeptByStaticData = 0xF0003E00;

    static xtti::member_map const member_list;

    unsigned GetTypeCode_private() const { return 852; }

    // Every time but the chase's reference cue time to the preferences'.
    void SetTimesToReferenceDefault();
    // Takes the other's times, rates, timecode source and input, go and
    // halt actions, masking and static flag bits; the chase members, the
    // chase bits and both master descriptors stay.
    void SetStaticData(CuelistOptions const& other);
    // Takes the other's chase rate, direction, loops, step, crossfade,
    // reference cue time and chase bits; the chase flag and the chase
    // master descriptor stay.
    void SetChaseData(CuelistOptions const& other);
    // Blind to the timecode source and input, both master descriptors, the
    // chase's reference cue time and the masking.
    bool operator==(CuelistOptions const& other) const;

    // The data-view columns.
    void get_IsTimecodeEnabled(DataTreeIterator& it, RowBuffer& row) const;
    void get_IsHTPEnabled(DataTreeIterator& it, RowBuffer& row) const;
    void get_IsPersistOnOverride(DataTreeIterator& it, RowBuffer& row) const;
    void get_IsReleaseOnOtherGo(DataTreeIterator& it, RowBuffer& row) const;
    void get_IsClockEnabled(DataTreeIterator& it, RowBuffer& row) const;
    void get_IsMarkFadeNewEnabled(DataTreeIterator& it, RowBuffer& row) const;
    void get_IsMarkTimeNewEnabled(DataTreeIterator& it, RowBuffer& row) const;
    void get_IsMaskingEnabled(DataTreeIterator& it, RowBuffer& row) const;

    unsigned int flags = 1;
    int priority = 0;
    millisecs releaseTime = 2000;
    millisecs assertTime = 2000;
    millisecs backTime = 2000;
    LogicalNodeId timecodeSource;
    uires16 cuelistRate = 0x10000;
    LoopingGoAction loopingGoAction = LoopingGoAction_GoNext;
    HaltedHaltAction haltedHaltAction = HaltedHaltAction_Back;
    MasterDescriptorId cuelistMasterDescId{2};
    uires16 chaseRate = 0x10000;
    ChaseDirection chaseDirection = ChaseDirection_Up;
    unsigned int chaseLoops = 1;
    // In 1/192 s.
    unsigned int chaseStepLength = 96;
    uires16 chaseCrossfade = 0x10000;
    millisecs chaseReferenceCueTime = 2000;
    MasterDescriptorId chaseMasterDescId{5};
    uires16 cuelistEffect = 0x10000;
    millisecs markTime = 2000;
    // The timecode input followed on the node `timecodeSource`.
    VirtualDevice::Id timecodeId{VirtualDevice::Timecode, 0};
    uires16 cuelistEffectSize = 0x10000;
    MaskingOptions maskingOptions;
};

// How a scene plays back.
class SceneOptions {
public:
    static xtti::member_map const member_list;

    unsigned GetTypeCode_private() const { return 853; }

    // The release and assert times to the preferences'.
    void SetTimesToReferenceDefault();
    // Blind to the master descriptor, the effect size and the masking.
    bool operator==(SceneOptions const& other) const;

    void get_IsHTPEnabled(DataTreeIterator& it, RowBuffer& row) const;
    void get_IsPersistOnOverride(DataTreeIterator& it, RowBuffer& row) const;
    void get_IsReleaseOnOtherGo(DataTreeIterator& it, RowBuffer& row) const;
    void get_IsMaskingEnabled(DataTreeIterator& it, RowBuffer& row) const;

    // The bits of the cuelist's HTP, persist on override and release on
    // other go.
    unsigned int flags = 1;
    int priority = 0;
    uires16 playbackRate = 0x10000;
    millisecs releaseTime = 2000;
    millisecs assertTime = 2000;
    MasterDescriptorId sceneMasterDescId{3};
    uires16 playbackEffect = 0x10000;
    uires16 playbackEffectSize = 0x10000;
    HaltedSceneAction haltedSceneAction = HaltedSceneAction_None;
    MaskingOptions maskingOptions;
};

// How a group plays back: the master descriptor of its playback.
class GroupOptions {
public:
    static xtti::member_map const member_list;

    unsigned GetTypeCode_private() const { return 998; }

    MasterDescriptorId groupMasterDescId{1};
};

// How a batch plays back.
class BatchPlaybackOptions {
public:
    static xtti::member_map const member_list;

    unsigned GetTypeCode_private() const { return 1616; }

    MasterDescriptorId m_masterDescId{6};
    unsigned int m_flags = 1;
    int m_priority = 0;
};

// Keeps this unit's registrations linked.
void playbackoptionsLinkControl();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::PlayBackType);
XTTI_DECLARE(Lumadex::PlayBackPriority);
XTTI_DECLARE(Lumadex::ChaseDirection);
XTTI_DECLARE(Lumadex::LoopingGoAction);
XTTI_DECLARE(Lumadex::HaltedHaltAction);
XTTI_DECLARE(Lumadex::MaskingOptions);
XTTI_DECLARE(Lumadex::CuelistOptions);
XTTI_DECLARE(Lumadex::HaltedSceneAction);
XTTI_DECLARE(Lumadex::SceneOptions);
XTTI_DECLARE(Lumadex::GroupOptions);
XTTI_DECLARE(Lumadex::BatchPlaybackOptions);
