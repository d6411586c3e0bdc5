/*
 * Tracks whether a control's focus indicator is showing and redraws the control when its focus
 * changes. TinyStateShades turns that indicator, with the disabled and held states, into grey
 * levels.
 */
#include "pellin/widgets/TinyCursorHelper.h"

#include "pellin/peg/PegScreen.h"
#include "pellin/peg/PegThing.h"
#include "pellin/peg/PegTypes.h"

void TinyCursorHelper::SetActive(bool value)
{
    if (active == value)
        return;
    active = value;
    // Gaining the focus starts in the on phase, so the indicator shows at once.
    flashOn = value;
    RedrawOwner();
}

void TinyCursorHelper::RedrawOwner()
{
    TinyRedraw(owner);
}

void TinyRedraw(PegThing& thing)
{
    PegScreen* screen = PegThing::mpScreen;
    if (!screen)
        return;
    thing.Invalidate(thing.mClient);
    screen->BeginDraw(&thing);
    thing.Draw();
    screen->EndDraw();
}

TinyShades TinyStateShades(bool disabled, bool held, bool shown)
{
    // Tested first, so a disabled control looks the same whether held or focused.
    if (disabled)
        return {DARKGRAY, LIGHTGRAY};
    if (held)
        return {shown ? BLACK : WHITE, shown ? WHITE : BLACK};
    if (shown)
        return {LIGHTGRAY, BLACK};
    return {BLACK, LIGHTGRAY};
}
