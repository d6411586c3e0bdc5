/*
 * Range-checks timer sync values and registers the enumeration with its nine texts, listed in
 * value order.
 */
#include "lightinglayer/lumadex/programming/lumadex_fx_timer_sync.h"

bool Lumadex::IsValid(FxTimerSync sync)
{
    // Both ends count: 0 and 8 pass, -1 and 9 fail.
    return sync >= FxTimerSync_FunctionAndFixture && sync <= FxTimerSync_None;
}

void FxTimerSyncLinkControl() {}

XTTI_ENUM(FxTimerSync, Lumadex::FxTimerSync, 1605, "FxTimerSync", 0, 0, 0, L"Function & Fixture",
          L"Function & List/Scene", L"Function", L"Fixture", L"Fixture & List/Scene", L"List/Scene", L"Global 1",
          L"Global 2", L"None");
