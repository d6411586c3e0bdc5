#pragma once

#include "pellin/peg/PegWindow.h"
#include "pellin/widgets/TinyCursorHelper.h"

#include <cstdint>
#include <memory>
#include <string>

class TinyTextButton;

// An unsigned number shown as a row of digits and edited digit by digit:
// select starts the edit on the leftmost digit and then steps the current
// digit up, up and down move between digits, and moving past either end
// ends the edit with signal 8. A digit edit never leaves the range.
class TinyNumEdit : public PegWindow {
public:
    static constexpr std::uint8_t SignalDone = 8;
    static constexpr std::uint8_t SignalCancelled = 9;
    static constexpr int DigitWidth = 6;

    // A range with minValue >= maxValue is a programming error and traps.
    TinyNumEdit(std::uint16_t id, std::int16_t x, std::int16_t y, unsigned int digitCount, unsigned int value,
                unsigned int maxValue, unsigned int minValue, bool hex);

    SIGNED Message(PegMessage const& msg) override;
    void Draw() override;

    // The value in the editor's base, padded to the digit count and never cut.
    std::wstring ToString() const;
    // Not checked against the range; the digits show the first characters.
    void SetValue(unsigned int value, bool redraw);
    // Every digit shows "-" until the next value or digit edit.
    void SetBlank(bool redraw);
    void StartEditMode();
    // True while the edit is on a digit; past the end the edit is done.
    bool EditNextDigit();
    bool EditPreviousDigit();
    // Steps the current digit, on to the next digit upwards that keeps the
    // value in range.
    void RotateDigit(bool up);
    void LeaveEditMode(bool cancel);
    void SetSubCursorsActive(bool active);
    // Makes the digit being edited blink when called at a steady rate.
    void InvertSubCursorsFlashState();

    std::unique_ptr<TinyCursorHelper> cursor;
    bool editing = false;
    bool disabled = false;
    bool hex;
    std::uint32_t digitCount;
    std::uint32_t value;
    std::uint32_t savedValue;
    std::uint32_t minValue;
    std::uint32_t maxValue;
    std::int32_t currentDigit = 0;

private:
    TinyTextButton* Digit(int index) const;
    bool MoveDigit(int step);
    void ShowText(std::wstring const& text);
    unsigned int Radix() const { return hex ? 16 : 10; }
};
