/*
 * Moves the focus through a tree of nested windows by child id. Each window remembers one current
 * child in `currentChildId`, and FocusCurrentChild follows these ids down to a child that is not a
 * Tiny window. The up and down keys try this window's next child, then the parent's, and last wrap
 * round to the opposite end. The searches compare ids and not places in the child list, so of two
 * siblings with the same id only the first in the list is ever found.
 */
#include "pellin/widgets/TinyWindow.h"

#include "pellin/peg/PegPresentationManager.h"
#include "pellin/widgets/TinyCursorHelper.h"

namespace {

// Kit status bits a Tiny window clears and sets: it is no thing the kit
// moves the focus to by itself.
constexpr std::uint16_t ClearedStatus = 0x0008 | PegThing::AcceptsFocus;
constexpr std::uint16_t SetStatus = 0x0080;

} // namespace

TinyWindow::SearchDir TinyWindow::Opposite(SearchDir dir)
{
    switch (dir) {
    case SEARCH_FORWARD:
        return SEARCH_BACKWARD;
    case SEARCH_BACKWARD:
        return SEARCH_FORWARD;
    default:
        return SEARCH_NONE;
    }
}

TinyWindow::TinyWindow(std::uint16_t id, PegRect const& area, std::uint16_t style) : PegWindow(area, style)
{
    SetId(id);
    mClient = mReal;
    SetColor(NormalColor, WHITE);
    Style(Style() | TINY_STYLE_FOCUSABLE);
    RemoveStatus(ClearedStatus);
    AddStatus(SetStatus);
}

void TinyWindow::Add(PegThing* child)
{
    PegWindow::Add(child);
    // The last focusable child added wins, so the order of the Add calls decides which child has
    // the focus when the window is shown.
    if (TinyIsFocusable(child))
        currentChildId = child->Id();
}

void TinyWindow::AddToEnd(PegThing* child)
{
    PegWindow::AddToEnd(child);
    currentChildId = child->Id();
}

SIGNED TinyWindow::Message(PegMessage const& msg)
{
    switch (msg.wType) {
    case PegMessageType::Show: {
        SIGNED const result = PegWindow::Message(msg);
        FocusCurrentChild();
        return result;
    }
    case PegMessageType::Current:
        // Only a window that is not yet current hands the focus down and redraws; a repeated
        // message goes to the kit alone.
        if (!(StatusBits() & PegThing::Current)) {
            FocusCurrentChild();
            TinyRedraw(*this);
        }
        return PegWindow::Message(msg);
    case PegMessageType::Timer:
        MessageChildren(msg);
        return 0;
    case PegMessageType::KeyDown:
        if (msg.lData & TINY_KEYFLAG_SELECT_HELD)
            return PegWindow::Message(msg);
        if (msg.iData == TINY_KEY_UP)
            FocusNextChildInTree(SEARCH_BACKWARD);
        else if (msg.iData == TINY_KEY_DOWN)
            FocusNextChildInTree(SEARCH_FORWARD);
        // Keys other than up and down end here too, and the kit does not see them.
        return 0;
    default:
        return PegWindow::Message(msg);
    }
}

void TinyWindow::FocusChild(PegThing* child)
{
    // The id first: a window that becomes current on the way focuses its
    // current child, which must already be this one.
    currentChildId = child->Id();
    // Without a presentation manager the choice is only remembered, for a later FocusCurrentChild
    // to use.
    if (mpPresentation)
        mpPresentation->MoveFocusTree(child);
}

void TinyWindow::FocusCurrentChild()
{
    TinyWindow* window = this;
    for (;;) {
        PegThing* child = window->First();
        while (child && child->Id() != window->currentChildId)
            child = child->Next();
        // No match, as with NoChild or after the current child was removed, leaves the focus where
        // it is.
        if (!child)
            return;
        auto* nested = dynamic_cast<TinyWindow*>(child);
        if (!nested) {
            if (mpPresentation)
                mpPresentation->MoveFocusTree(child);
            return;
        }
        window = nested;
    }
}

bool TinyWindow::FocusLimitChildInTree(SearchDir dir)
{
    TinyWindow* window = this;
    for (;;) {
        PegThing* child = window->FindLimitFocusableChild(dir);
        if (!child)
            return false;
        // Every level on the way down records its current child, so FocusCurrentChild can later
        // find the same path.
        window->FocusChild(child);
        auto* nested = dynamic_cast<TinyWindow*>(child);
        if (!nested)
            return true;
        window = nested;
    }
}

// With children 2, 3 and 5 in a window without a Tiny parent, down goes from 3 to 5; from 5 no id
// is larger, so it wraps to the smallest, 2.
bool TinyWindow::FocusNextChildInTree(SearchDir dir)
{
    if (PegThing* child = FindNextFocusableChild(currentChildId, dir)) {
        FocusChild(child);
        // A nested window is entered from the near side: moving forward lands on its smallest id,
        // moving backward on its largest.
        if (auto* nested = dynamic_cast<TinyWindow*>(child))
            nested->FocusLimitChildInTree(Opposite(dir));
        return true;
    }
    // The parent searches from its own current child, which must therefore be this window while
    // the focus is inside it.
    if (auto* parent = dynamic_cast<TinyWindow*>(Parent()); parent && parent->FocusNextChildInTree(dir))
        return true;
    return FocusLimitChildInTree(Opposite(dir));
}

PegThing* TinyWindow::FindLimitFocusableChild(SearchDir dir) const
{
    PegThing* best = nullptr;
    for (PegThing* child = First(); child; child = child->Next()) {
        if (!TinyIsFocusable(child))
            continue;
        // With SEARCH_NONE neither comparison applies and the first focusable child in list order
        // stays.
        if (!best || (dir == SEARCH_FORWARD && child->Id() > best->Id()) ||
            (dir == SEARCH_BACKWARD && child->Id() < best->Id()))
            best = child;
    }
    return best;
}

PegThing* TinyWindow::FindNextFocusableChild(std::uint16_t id, SearchDir dir) const
{
    // Each round starts from the id just rejected and moves strictly on, so the loop ends.
    for (PegThing* child = FindNextChild(id, dir); child; child = FindNextChild(child->Id(), dir))
        if (TinyIsFocusable(child))
            return child;
    return nullptr;
}

PegThing* TinyWindow::FindNextChild(std::uint16_t id, SearchDir dir) const
{
    switch (dir) {
    case SEARCH_FORWARD:
        return FindNextLargerChild(id);
    case SEARCH_BACKWARD:
        return FindNextSmallerChild(id);
    default:
        return nullptr;
    }
}

PegThing* TinyWindow::FindNextLargerChild(std::uint16_t id) const
{
    PegThing* best = nullptr;
    // The list is not sorted, so all of it is scanned: from id 2 with children 9 and 5, 9 is taken
    // first and then replaced by 5. From NoChild nothing is larger.
    for (PegThing* child = First(); child; child = child->Next())
        if (child->Id() > id && (!best || child->Id() < best->Id()))
            best = child;
    return best;
}

PegThing* TinyWindow::FindNextSmallerChild(std::uint16_t id) const
{
    PegThing* best = nullptr;
    for (PegThing* child = First(); child; child = child->Next())
        if (child->Id() < id && child->Id() > 0 && (!best || child->Id() > best->Id()))
            best = child;
    return best;
}
