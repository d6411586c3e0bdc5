/*
 * Lays out a toolbar's children in rows and does so again after a child is added or removed or the
 * size is set. ArrangeChildren makes two passes: the first packs the children from the left and
 * notes each row's spare width, the second shifts each row by a share of it. Rectangles include
 * their right edge, hence the +1 and -1 in the sums.
 */
#include "pellin/widgets/TinyToolbar.h"

#include <algorithm>
#include <vector>

namespace {

// Children hold absolute coordinates, so the whole subtree moves by the same offset.
void Shift(PegThing* thing, int dx, int dy)
{
    thing->Resize(thing->mReal.Shifted(dx, dy));
    for (PegThing* child = thing->First(); child; child = child->Next())
        Shift(child, dx, dy);
}

// Moves a button to its place with what it holds (a list control's label):
// the kit's resize moves only the thing itself.
void Place(PegThing* child, PegRect const& area)
{
    // Both offsets are taken before the resize below overwrites the old position.
    int const dx = area.wLeft - child->mReal.wLeft;
    int const dy = area.wTop - child->mReal.wTop;
    for (PegThing* inner = child->First(); inner; inner = inner->Next())
        Shift(inner, dx, dy);
    child->Resize(area);
}

} // namespace

TinyToolbar::TinyToolbar(std::uint16_t id, PegRect const& area) : TinyWindow(id, area, 1)
{
    AddStatus(0x0080);
    SetColor(NormalColor, WHITE);
}

void TinyToolbar::Add(PegThing* child)
{
    TinyWindow::Add(child);
    Arrange();
}

void TinyToolbar::AddToEnd(PegThing* child)
{
    TinyWindow::AddToEnd(child);
    Arrange();
}

PegThing* TinyToolbar::Remove(PegThing* child)
{
    PegThing* removed = PegWindow::Remove(child);
    Arrange();
    return removed;
}

void TinyToolbar::Resize(PegRect const& rect)
{
    PegWindow::Resize(rect);
    Arrange();
}

void TinyToolbar::ArrangeChildren(int mode, std::int16_t hgap, std::int16_t vgap)
{
    struct Row {
        std::vector<PegThing*> children;
        int spare = 0;
    };
    int const left = mClient.wLeft;
    int const right = mClient.wRight;
    // Starting with one empty row keeps rows.back() valid even for a toolbar without children.
    std::vector<Row> rows(1);
    int x = left;
    int y = mClient.wTop;
    int rowHeight = 0;
    int lastRight = left - 1;
    for (PegThing* child = First(); child; child = child->Next()) {
        PegRect area = child->mReal;
        // A child after which the next would start past the right edge goes
        // to a new row, unless it is the first of its row already.
        if (!rows.back().children.empty() && x + area.Width() + hgap > right) {
            rows.back().spare = right - lastRight;
            rows.emplace_back();
            y += rowHeight + vgap;
            x = left;
        }
        area.MoveTo(x, y);
        Place(child, area);
        rows.back().children.push_back(child);
        rowHeight = std::max(rowHeight, area.Height());
        lastRight = area.wRight;
        x = area.wRight + 1 + hgap;
    }
    rows.back().spare = right - lastRight;
    if (mode == Left)
        return;
    for (Row const& row : rows) {
        // One more gap than children: a spare of 30 with two children gives a divisor of 3 and
        // offsets of 10 and 20, so 10 pixels before, between and after.
        int const divisor = static_cast<int>(row.children.size()) + 1;
        int k = 0;
        for (PegThing* child : row.children) {
            ++k;
            int offset = 0;
            if (mode == Centre)
                offset = row.spare / 2;
            else if (mode == Right)
                offset = row.spare;
            else if (mode == Spread)
                offset = k * row.spare / divisor;
            // `mReal` is the packed place from the first pass, so offsets do not add up from child
            // to child.
            Place(child, child->mReal.Shifted(offset, 0));
        }
    }
}
