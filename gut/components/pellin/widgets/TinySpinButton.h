#pragma once

#include "pellin/peg/PegThing.h"
#include "pellin/widgets/TinyCursorHelper.h"
#include "system/qorlib/string.h"
#include "system/qorlib/vector.h"

#include <memory>

class TinyTextButton;

// What both spin buttons share: a release of select switches between
// navigating (up and down go to the parent and move the focus) and spinning
// (up and down act on the value), and the focus indicator.
class TinySpinControl : public PegThing {
public:
    static constexpr std::uint8_t SignalDown = 8;
    static constexpr std::uint8_t SignalUp = 9;

    SIGNED Message(PegMessage const& msg) override;

    std::unique_ptr<TinyCursorHelper> cursor;
    // Receives the spin messages instead of the parent's signals, when set.
    PegThing const* target;
    bool spinning = false;

protected:
    TinySpinControl(std::uint16_t id, PegRect const& area, PegThing const* target);

    // Up or down pressed while spinning.
    virtual void Spin(bool up) = 0;
    // Posts `type` to the target, or sends the parent `signal` when there is none.
    void Tell(std::uint16_t type, std::uint8_t signal);
};

// Up and down arrows over a value that the target or the parent keeps.
class TinySpinButton : public TinySpinControl {
public:
    TinySpinButton(std::uint16_t id, PegRect const& area, PegThing const* target);
    // 13 x 8 pixels, the size of its picture.
    TinySpinButton(std::uint16_t id, std::int16_t x, std::int16_t y, PegThing const* target);

    void Draw() override;

protected:
    void Spin(bool up) override;
};

// A label between a left and a right arrow stepping through a list of texts,
// clamped at both ends.
class TinyHorizSpinButton : public TinySpinControl {
public:
    // An empty or absent list shows an empty label and takes no steps.
    TinyHorizSpinButton(std::uint16_t id, std::int16_t x, std::int16_t y, unsigned int widthChars,
                        qor::vector<qor::string<wchar_t>> const* items, PegThing const* target);

    void Draw() override;
    // Shows the item; an index outside the list changes nothing.
    void SetIndex(int index);

    std::int32_t index = 0;
    std::uint32_t widthChars;
    TinyTextButton* label;
    qor::vector<qor::string<wchar_t>> items;

protected:
    void Spin(bool up) override;

private:
    void ShowIndex();
};
