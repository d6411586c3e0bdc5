#include "playback/playback/pb_rate_values.h"

// rateval: registered here alone, for the rates and for the play messages
// built on this library.
xtti::typedef_reg rateval_reg(pb::RateValues::RatevalTypeCode, 191);

xtti::member_map const pb::RateValues::member_list =
    XTTI_MEMBERS(pb::RateValues, XTTI_MEMBER(base, pb::RateValues::RatevalTypeCode, 0),
                 XTTI_MEMBER(offset, pb::RateValues::RatevalTypeCode, 0), XTTI_MEMBER(scale, 25, 0),
                 XTTI_MEMBER(isChase, 18, 0), XTTI_MEMBER(places, 22, 0));
XTTI_CLASS(RateValues, pb::RateValues, pb::RateValues::TypeCode, "RateValues", pb::RateValues::member_list, lifecycle,
           class_compare, class_text);

void pb::RateValuesLinkControl() {}
