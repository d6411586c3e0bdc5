#pragma once

#include "lightinglayer/lumadex/misc/lumadex_id_collections.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "system/xtti/glue.h"

#include <cstdint>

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
    MaskingOptions(MaskingOptions const&) = default;
    MaskingOptions& operator=(MaskingOptions const&) = default;
    virtual ~MaskingOptions() = default;
    virtual xtti::type_code GetTypeCode_private() const { return 1468; }

    bool operator==(MaskingOptions const&) const = default;

    UserKindIdSet const& GetKindIds() const { return m_kindIds; }
    // Nothing when the set lacks it.
    void RemoveKindId(UserKindId const& id) { m_kindIds.erase(id); }

    MaskingMode m_mode = Disabled;
    UserKindIdSet m_kindIds;
};

// Interim: of a cuelist's playback options, the masking alone.
class CuelistOptions {
public:
    MaskingOptions maskingOptions;
};

// Interim: of a scene's playback options, the masking alone.
class SceneOptions {
public:
    MaskingOptions maskingOptions;
};

// Keeps this unit's registrations linked.
void playbackoptionsLinkControl();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::PlayBackType);
XTTI_DECLARE(Lumadex::PlayBackPriority);
XTTI_DECLARE(Lumadex::MaskingOptions);
