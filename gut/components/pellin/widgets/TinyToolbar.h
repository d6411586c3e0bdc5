#pragma once

#include "pellin/widgets/TinyWindow.h"

// A row of buttons spread evenly across the toolbar's width: every change
// of its children or its size lays them out again.
class TinyToolbar : public TinyWindow {
public:
    // Layouts: the row centred, left-aligned, right-aligned, or the spare
    // width shared out before, between and after the children.
    enum Arrangement : int {
        Centre = 0,
        Left = 1,
        Right = 2,
        Spread = 3,
    };

    TinyToolbar(std::uint16_t id, PegRect const& area);

    void Add(PegThing* child) override;
    void AddToEnd(PegThing* child) override;
    PegThing* Remove(PegThing* child) override;
    void Resize(PegRect const& rect);

    // Packs the children in child order `hgap` apart, in rows `vgap` apart
    // when they do not fit in one, then moves each row as `mode` says.
    void ArrangeChildren(int mode, std::int16_t hgap, std::int16_t vgap);

private:
    void Arrange() { ArrangeChildren(Spread, 1, 1); }
};
