#pragma once

// What the looks' operations ask of an element's target and of the arrays
// whose ids they count.

#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/programming/lumadex_lkel.h"
#include "system/comm/database/comm_array.h"

#include <cstdint>

namespace Lumadex::LookSupport {

// The fixture form, and a fixture.
inline bool IsFixtureTarget(std::uint32_t fgtId)
{
    return !(fgtId & FgtId::GroupOrTypeBit) && fgtId != LkelBasicData::NoFixture;
}

inline bool IsGroupTarget(std::uint32_t fgtId)
{
    return (fgtId & FgtId::GroupOrTypeBit) && !(fgtId & FgtId::TypeBit);
}

// The group of a group target, if it names one.
inline bool GroupOf(std::uint32_t fgtId, std::uint32_t& group)
{
    group = fgtId & FgtId::GroupField;
    return IsGroupTarget(fgtId) && group != FgtId::GroupField;
}

// The size of a usage vector of the array; 0 without one.
inline unsigned int NextId(Comm::Array const* array)
{
    return array ? static_cast<unsigned int>(array->GetNextObjectId()) : 0;
}

// An embedding or expanding palette reference.
inline bool IsEmbedding(Lkel const& lkel)
{
    LkelBasicData::SettingType const type = lkel.Header().GetSettingType();
    return type == LkelBasicData::EMBEDDING_SETTING || type == LkelBasicData::EXPANDING_SETTING;
}

} // namespace Lumadex::LookSupport
