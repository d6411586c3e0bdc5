/*
 * Gives a thing a painted background, children that move along with it and a message loop of its
 * own. Rectangles are in panel coordinates, so a move has to shift whole subtrees and then work
 * out the clips and viewports again. Execute takes messages from the shared queue, lets the
 * presentation manager deliver them and redraws after each one.
 */
#include "pellin/peg/PegWindow.h"

#include "pellin/peg/PegMessageQueue.h"
#include "pellin/peg/PegPresentationManager.h"
#include "pellin/peg/PegScreen.h"

#include <algorithm>

PegWindow::PegWindow(PegRect const& rect, std::uint16_t style) : PegThing(rect, 0, style)
{
    AddStatus(ViewportOwner);
}

void PegWindow::Draw()
{
    std::uint8_t const background = GetColor(NormalColor);
    mpScreen->Rectangle(this, mReal, PegColor{background, background, PegColor::Fill}, 0);
    DrawChildren();
}

void PegWindow::Resize(PegRect const& rect)
{
    int const dx = rect.wLeft - mReal.wLeft;
    int const dy = rect.wTop - mReal.wTop;
    // The children move by the distance of the left-top corner alone; a change of size leaves them
    // where they are.
    if (dx || dy)
        MoveClientObjects(static_cast<std::int16_t>(dx), static_cast<std::int16_t>(dy), false);
    PegThing::Resize(rect);
}

void PegWindow::GetVScrollInfo(PegScrollInfo* info) const
{
    bool any = false;
    for (PegThing* child = First(); child; child = child->Next()) {
        if (child->StatusBits() & NonClient)
            continue;
        info->wMin = any ? std::min(info->wMin, child->mReal.wTop) : child->mReal.wTop;
        info->wMax = any ? std::max(info->wMax, child->mReal.wBottom) : child->mReal.wBottom;
        any = true;
    }
    // Without a client child both ends are the client's top.
    if (!any)
        *info = PegScrollInfo{mClient.wTop, mClient.wTop};
}

namespace {

void ShiftTree(PegThing* thing, int dx, int dy)
{
    // The clips are left as they were, so the caller has to run UpdateClip after the shift.
    thing->mReal.Shift(dx, dy);
    thing->mClient.Shift(dx, dy);
    for (PegThing* child = thing->First(); child; child = child->Next())
        ShiftTree(child, dx, dy);
}

} // namespace

void PegWindow::MoveClientObjects(std::int16_t dx, std::int16_t dy, bool draw)
{
    for (PegThing* child = First(); child; child = child->Next())
        if (!(child->StatusBits() & NonClient))
            ShiftTree(child, dx, dy);
    UpdateClip();
    if (mpScreen)
        mpScreen->ResetViewports();
    if (draw) {
        Invalidate();
        if (mpPresentation)
            mpPresentation->Redraw();
    }
}

SIGNED PegWindow::Execute()
{
    AddStatus(Modal);
    SIGNED result = 0;
    while (result == 0 && mpMessageQueue && mpPresentation) {
        PegMessage msg;
        // A Pop that brings no message just starts the next round.
        if (!mpMessageQueue->Pop(&msg))
            continue;
        if (msg.wType == PegMessageType::Exit) {
            mpMessageQueue->Push(msg);
            break;
        }
        // Its children hand what they do not take up to it, so an answer of
        // theirs may be the window's own. Asked before the handling, which
        // may delete the thing.
        bool inside = false;
        for (PegThing* level = mpPresentation->TargetOf(msg); level && !inside; level = level->Parent())
            inside = level == this;
        SIGNED answer = 0;
        mpPresentation->Deliver(msg, &answer);
        // Answers from things outside the window are dropped, so they cannot end the loop.
        if (inside)
            result = answer;
        mpPresentation->Redraw();
    }
    // The window must still exist here, so no handler may delete it while the loop runs.
    RemoveStatus(Modal);
    return result;
}
