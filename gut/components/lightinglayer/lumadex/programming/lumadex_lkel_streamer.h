#pragma once

// The registered streamer classes of archive version 12: the element read
// as one registered class whose members are further registered classes,
// each built over the element it reads into. Their ids are translated by
// their own stored forms, so no full ids follow. Nothing writes them.

#include "lightinglayer/lumadex/abstract/colourspaces.h"
#include "lightinglayer/lumadex/basics/lumadex_kind.h"
#include "lightinglayer/lumadex/basics/lumadex_timing.h"
#include "lightinglayer/lumadex/library/lumadex_func_range.h"
#include "lightinglayer/lumadex/library/lumadex_func_value.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/programming/lumadex_effect_types.h"
#include "lightinglayer/lumadex/programming/lumadex_lkel.h"

#include <cstdint>

namespace qor {
class istream;
} // namespace qor

namespace Lumadex {

// What every streamer holds: the element it reads into.
class LkelStreamerPart {
public:
    Lkel* element = nullptr;
};

class LkelBasicDataStreamer : public LkelStreamerPart {
public:
    static xtti::member_map const member_list;
    // The element type read beyond the table, or 0.
    unsigned int unknownType = 0;

    std::uint8_t m_lkelType = 0;
    std::uint8_t m_timingType = 0;
    std::uint8_t m_fanningType = 0;
    FgtId m_fgtId;
    FuncId m_funcId;
    PaletteId m_settingPaletteId;
    PaletteId m_timingPaletteId;
    PaletteId m_fanningPaletteId;
};

class LkelTimingDataStreamer : public LkelStreamerPart {
public:
    static xtti::member_map const member_list;
    Timing m_timing;
};

class LkelValueDataStreamer : public LkelStreamerPart {
public:
    static xtti::member_map const member_list;
    std::uint32_t m_progOrder = 0;
    FuncValue m_funcValue;
    bool m_releaseFx = false;
};

class LkelOffsetDataStreamer : public LkelStreamerPart {
public:
    static xtti::member_map const member_list;
    std::uint32_t m_progOrder = 0;
    std::uint8_t m_layerId = 0;
    FuncOffset m_funcOffset;
};

class LkelEffectDataStreamer : public LkelStreamerPart {
public:
    static xtti::member_map const member_list;
    std::uint32_t m_progOrder = 0;
    std::uint8_t m_layerId = 0;
    std::uint32_t m_fxTimer = 0;
    Pips m_period;
    std::uint32_t m_offset = 0;
    std::uint32_t m_active = 0;
    CrossfadePercent m_xfadePercent;
    std::uint32_t m_nshot = 0;
    bool m_isBounce = false;
    bool m_isReverse = false;
    EffectBeatOption m_beatOption = EffectBeatOption::Chase;
    FuncRange m_funcRange;
    EffectCurveId m_curveId;
};

class LkelMapDataStreamer : public LkelStreamerPart {
public:
    static xtti::member_map const member_list;
    std::uint32_t m_progOrder = 0;
    std::uint8_t m_layerId = 0;
    std::uint32_t m_featureId = 0;
    std::uint32_t m_plotId = 0;
    std::uint32_t m_plotItemId = 0;
    ColourChannel m_channel = NoChannel;
};

// The release and the embedding streamers, which share their members.
template <xtti::type_code Code>
class LkelLayeredDataStreamer : public LkelStreamerPart {
public:
    static xtti::member_map const member_list;
    std::uint32_t m_progOrder = 0;
    std::uint8_t m_layerId = 0;
};
using LkelReleaseDataStreamer = LkelLayeredDataStreamer<495>;
using LkelEmbeddingDataStreamer = LkelLayeredDataStreamer<496>;

class LkelExpandingDataStreamer : public LkelStreamerPart {
public:
    static xtti::member_map const member_list;
    std::uint32_t m_progOrder = 0;
    Kind m_kind{255};
};

class LkelRemoveDataStreamer : public LkelStreamerPart {
public:
    static xtti::member_map const member_list;
    std::uint32_t m_layerIdOrProgOrder = 0;
};

class LkelFanningDataStreamer : public LkelStreamerPart {
public:
    static xtti::member_map const member_list;
};

class LkelSettingDataStreamer : public LkelStreamerPart {
public:
    static xtti::member_map const member_list;
    LkelValueDataStreamer m_valueStreamer;
    LkelOffsetDataStreamer m_offsetStreamer;
    LkelEffectDataStreamer m_effectStreamer;
    LkelReleaseDataStreamer m_releaseStreamer;
    LkelEmbeddingDataStreamer m_embeddingStreamer;
    LkelExpandingDataStreamer m_expandingStreamer;
    LkelRemoveDataStreamer m_removeStreamer;
    LkelMapDataStreamer m_mapStreamer;
};

class LkelStreamer {
public:
    static xtti::member_map const member_list;

    // Every part over the element, with its members preset.
    explicit LkelStreamer(Lkel& element);

    LkelBasicDataStreamer m_basicStreamer;
    LkelTimingDataStreamer m_timingStreamer;
    LkelSettingDataStreamer m_settingStreamer;
    LkelFanningDataStreamer m_fanningStreamer;
};

// Reads an element of version 12 from a cleared element. A type beyond the
// table is thrown as qor::runtime once the element is read.
void LoadLkelStreamer(qor::istream& s, Lkel& element);

} // namespace Lumadex

XTTI_DECLARE(Lumadex::LkelStreamer);
XTTI_DECLARE(Lumadex::LkelBasicDataStreamer);
XTTI_DECLARE(Lumadex::LkelTimingDataStreamer);
XTTI_DECLARE(Lumadex::LkelSettingDataStreamer);
XTTI_DECLARE(Lumadex::LkelValueDataStreamer);
XTTI_DECLARE(Lumadex::LkelOffsetDataStreamer);
XTTI_DECLARE(Lumadex::LkelEffectDataStreamer);
XTTI_DECLARE(Lumadex::LkelMapDataStreamer);
XTTI_DECLARE(Lumadex::LkelReleaseDataStreamer);
XTTI_DECLARE(Lumadex::LkelEmbeddingDataStreamer);
XTTI_DECLARE(Lumadex::LkelExpandingDataStreamer);
XTTI_DECLARE(Lumadex::LkelRemoveDataStreamer);
XTTI_DECLARE(Lumadex::LkelFanningDataStreamer);
