#pragma once

#include "pellin/peg/PegWindow.h"
#include "pellin/widgets/TinyKeys.h"

#include <cstdint>

// A window whose focusable children are visited in the order of their ids,
// with wrap-around, and into and out of nested Tiny windows.
class TinyWindow : public PegWindow {
public:
    enum SearchDir : int {
        SEARCH_NONE = 0,
        // Towards larger ids.
        SEARCH_FORWARD = 1,
        SEARCH_BACKWARD = 2,
    };
    static SearchDir Opposite(SearchDir dir);

    // Stands for no current child: 0xFFFF is no child's id.
    static constexpr std::uint16_t NoChild = 0xFFFF;

    TinyWindow(std::uint16_t id, PegRect const& area, std::uint16_t style);

    SIGNED Message(PegMessage const& msg) override;
    // A focusable child becomes the current one.
    void Add(PegThing* child) override;
    // The child becomes the current one, focusable or not.
    void AddToEnd(PegThing* child) override;

    // Gives the focus to the current child, through nested windows.
    void FocusCurrentChild();
    // True when the focus moved: to the next focusable child, into a nested
    // window, out to the parent's next, or round to the other end.
    bool FocusNextChildInTree(SearchDir dir);
    // Focuses the focusable child with the largest id (forward) or the
    // smallest (backward), down through nested windows.
    bool FocusLimitChildInTree(SearchDir dir);
    PegThing* FindLimitFocusableChild(SearchDir dir) const;
    PegThing* FindNextFocusableChild(std::uint16_t id, SearchDir dir) const;
    PegThing* FindNextChild(std::uint16_t id, SearchDir dir) const;
    PegThing* FindNextLargerChild(std::uint16_t id) const;
    // Never a child with id 0.
    PegThing* FindNextSmallerChild(std::uint16_t id) const;

    std::uint16_t currentChildId = NoChild;

protected:
    // Gives the focus to `child` and makes it the current child.
    void FocusChild(PegThing* child);
};

// The base of every full screen of the panel.
class TinyMainWindow : public TinyWindow {
public:
    TinyMainWindow(std::uint16_t id, PegRect const& area, std::uint16_t style) : TinyWindow(id, area, style) {}
};

// Whether the thing carries the focusable style bit.
inline bool TinyIsFocusable(PegThing const* thing)
{
    return thing->Style() & TINY_STYLE_FOCUSABLE;
}
