#pragma once

#include "pellin/peg/PegCheckBox.h"
#include "pellin/widgets/TinyCursorHelper.h"

#include <memory>

// A check box drawn from the panel's pictures; select pressed flips it. It
// keeps the caller's text, which must outlive it.
class TinyCheckBox : public PegCheckBox {
public:
    TinyCheckBox(std::uint16_t id, std::int16_t x, std::int16_t y, wchar_t const* text, bool checked, bool disabled,
                 PegFont* font);
    TinyCheckBox(std::uint16_t id, PegRect const& area, wchar_t const* text, bool checked, bool disabled,
                 PegFont* font);

    SIGNED Message(PegMessage const& msg) override;
    void Draw() override;

    std::unique_ptr<TinyCursorHelper> cursor;
    bool disabled;

private:
    void Finish(bool checked);
};
