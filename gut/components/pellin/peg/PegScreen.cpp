#include "pellin/peg/PegScreen.h"

#include "pellin/peg/PegPresentationManager.h"

PegScreen::PegScreen(PegRect const& rect) : miHRes(rect.Width()), miVRes(rect.Height()) {}

PegScreen::~PegScreen() = default;

int PegScreen::TextHeight(wchar_t const*, PegFont const* font)
{
    return font ? font->uHeight : 0;
}

int PegScreen::TextWidth(wchar_t const* text, PegFont const* font, int count)
{
    return font ? font->TextWidth(text, count) : 0;
}

bool PegScreen::WideLine(PegThing* caller, int x1, int y1, int x2, int y2, PegColor const& color, int width)
{
    PegColor fill{color.uForeground, color.uForeground, PegColor::Fill};
    if (y1 == y2) {
        Rectangle(caller, PegRect(x1, y1, x2, y1 + width - 1), fill, 0);
        return true;
    }
    if (x1 == x2) {
        Rectangle(caller, PegRect(x1, y1, x1 + width - 1, y2), fill, 0);
        return true;
    }
    return false;
}

void PegScreen::Invalidate(PegRect const& rect)
{
    PegRect const sorted = rect.Sorted();
    mInvalid = miInvalidCount ? (mInvalid | sorted) : sorted;
    ++miInvalidCount;
}

PegViewport* PegScreen::AddViewport(PegThing* thing, PegRect const& view, void* spare)
{
    PegViewport* viewport = mpFreeViewports;
    if (viewport)
        mpFreeViewports = viewport->pNext;
    else
        viewport = mViewportPool.emplace_back(std::make_unique<PegViewport>()).get();
    viewport->mView = view;
    viewport->pSpare = spare;
    viewport->pNext = thing->mpViewportList;
    thing->mpViewportList = viewport;
    return viewport;
}

void PegScreen::FreeViewports(PegThing* thing)
{
    while (PegViewport* viewport = thing->mpViewportList) {
        thing->mpViewportList = viewport->pNext;
        viewport->pNext = mpFreeViewports;
        mpFreeViewports = viewport;
    }
}

void PegScreen::FreeViewportTree(PegThing* thing)
{
    FreeViewports(thing);
    for (PegThing* child = thing->First(); child; child = child->Next())
        FreeViewportTree(child);
}

void PegScreen::ResetViewports()
{
    if (PegThing::mpPresentation)
        RebuildViewports(PegThing::mpPresentation);
}

void PegScreen::RebuildViewports(PegThing* thing)
{
    FreeViewports(thing);
    if (thing->KeepsViewports() && thing->IsVisible())
        ViewportList(thing, thing->mClip);
    for (PegThing* child = thing->First(); child; child = child->Next())
        RebuildViewports(child);
}

int PegScreen::SplitAround(PegRect const& area, PegRect const& cover, PegRect (&pieces)[4])
{
    int count = 0;
    PegRect const inner = area & cover;
    if (area.wTop < inner.wTop)
        pieces[count++] = PegRect(area.wLeft, area.wTop, area.wRight, inner.wTop - 1);
    if (area.wBottom > inner.wBottom)
        pieces[count++] = PegRect(area.wLeft, inner.wBottom + 1, area.wRight, area.wBottom);
    if (area.wLeft < inner.wLeft)
        pieces[count++] = PegRect(area.wLeft, inner.wTop, inner.wLeft - 1, inner.wBottom);
    if (area.wRight > inner.wRight)
        pieces[count++] = PegRect(inner.wRight + 1, inner.wTop, area.wRight, inner.wBottom);
    return count;
}

bool PegScreen::SplitForCovers(PegThing* thing, PegRect const& area)
{
    auto split = [&](PegThing const* cover) {
        if (cover->mClip.Contains(area))
            return true;
        PegRect pieces[4];
        int const count = SplitAround(area, cover->mClip, pieces);
        for (int i = 0; i < count; ++i)
            ViewportList(thing, pieces[i]);
        return true;
    };
    // Owners in front of the thing or of any of its ancestors hide it.
    for (PegThing* level = thing; level->Parent(); level = level->Parent())
        for (PegThing* sibling = level->Parent()->First(); sibling != level; sibling = sibling->Next())
            if (sibling->KeepsViewports() && sibling->IsVisible() && sibling->mClip.Overlap(area))
                return split(sibling);
    for (PegThing* child = thing->First(); child; child = child->Next())
        if (child->KeepsViewports() && child->IsVisible() && child->mClip.Overlap(area))
            return split(child);
    return false;
}
