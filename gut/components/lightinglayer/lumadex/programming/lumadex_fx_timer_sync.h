#pragma once

#include "system/xtti/glue.h"

#include <cstdint>

namespace Lumadex {

// The scope over which an effect's timer is synchronised.
enum FxTimerSync : std::int32_t {
    FxTimerSync_FunctionAndFixture = 0,
    FxTimerSync_FunctionAndListScene = 1,
    FxTimerSync_Function = 2,
    FxTimerSync_Fixture = 3,
    FxTimerSync_FixtureAndListScene = 4,
    FxTimerSync_ListScene = 5,
    FxTimerSync_Global1 = 6,
    FxTimerSync_Global2 = 7,
    FxTimerSync_None = 8,
};

bool IsValid(FxTimerSync sync);

} // namespace Lumadex

XTTI_DECLARE(Lumadex::FxTimerSync);

// Keeps the enumeration's registering unit linked.
void FxTimerSyncLinkControl();
