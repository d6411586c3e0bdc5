/*
 * Edits a number shown as a row of one-digit buttons whose ids count from 1 at the left. The
 * number in `value` is the master: ToString turns it into digits and ShowText hands them to the
 * buttons. A select release starts editing at the first digit, and later ones rotate the current
 * digit within the allowed range. Up and down move between digits, and stepping off either end
 * leaves edit mode and signals that editing is done.
 */
#include "pellin/widgets/TinyNumEdit.h"

#include "pellin/fonts/PegFonts.h"
#include "pellin/widgets/TinyKeys.h"
#include "pellin/widgets/TinyTextButton.h"
#include "system/qorlib/globals.h"

namespace {

wchar_t DigitChar(unsigned int digit)
{
    return static_cast<wchar_t>(digit < 10 ? L'0' + digit : L'a' + (digit - 10));
}

// Understands only what DigitChar writes, digits and lower-case letters; other characters give
// meaningless values.
unsigned int DigitValue(wchar_t c)
{
    return c >= L'a' ? static_cast<unsigned int>(c - L'a' + 10) : static_cast<unsigned int>(c - L'0');
}

std::uint64_t Parse(std::wstring const& text, unsigned int radix)
{
    // Needs 64 bits because a trial digit can push the number past 32: 4294967295 with its first
    // digit turned to 9 is 9294967295, which must compare as too large rather than wrap.
    std::uint64_t number = 0;
    for (wchar_t c : text)
        number = number * radix + DigitValue(c);
    return number;
}

} // namespace

TinyNumEdit::TinyNumEdit(std::uint16_t id, std::int16_t x, std::int16_t y, unsigned int digitCount, unsigned int value,
                         unsigned int maxValue, unsigned int minValue, bool hex)
    : PegWindow(PegRect(x, y, x + DigitWidth * static_cast<int>(digitCount), y + 6), 1), hex(hex),
      digitCount(digitCount), value(value), savedValue(value), minValue(minValue), maxValue(maxValue)
{
    unsigned int const minAllowedVal = minValue;
    unsigned int const maxAllowedVal = maxValue;
    // The range must hold at least two values, so equal limits are refused as well.
    Trap(minAllowedVal >= maxAllowedVal);
    SetId(id);
    RemoveStatus(0x0008);
    AddStatus(0x0080);
    mClient = mReal;
    SetColor(NormalColor, WHITE);
    cursor = std::make_unique<TinyCursorHelper>(*this);
    std::wstring const text = ToString();
    for (unsigned int i = 1; i <= digitCount; ++i) {
        int const left = x + DigitWidth * static_cast<int>(i - 1);
        wchar_t const shown[2] = {i <= text.size() ? text[i - 1] : L'0', 0};
        auto* digit = new TinyTextButton(static_cast<std::uint16_t>(i), PegRect(left, y, left + 6, y + 6), shown, true,
                                         false, false, &arial5);
        // The digits must not take the focus one by one; navigation stops at the editor as a
        // whole.
        digit->Style(digit->Style() & ~TINY_STYLE_FOCUSABLE);
        AddToEnd(digit);
    }
    SetSignals((1u << SignalDone) | (1u << SignalCancelled));
    Style(Style() | TINY_STYLE_FOCUSABLE);
}

std::wstring TinyNumEdit::ToString() const
{
    std::wstring digits;
    // The loop yields nothing for 0, and the padding then supplies all the digits. With four
    // digits, 42 becomes 0042, and 255 in hex becomes 00ff.
    for (std::uint32_t rest = value; rest; rest /= Radix())
        digits.insert(digits.begin(), DigitChar(rest % Radix()));
    if (digits.size() < digitCount)
        digits.insert(0, digitCount - digits.size(), L'0');
    return digits;
}

TinyTextButton* TinyNumEdit::Digit(int index) const
{
    // Index 0 means that no digit is current, so it must give null and not a child. MoveDigit
    // takes null as having left the row.
    return index > 0 ? static_cast<TinyTextButton*>(Find(static_cast<std::uint16_t>(index), true)) : nullptr;
}

void TinyNumEdit::ShowText(std::wstring const& text)
{
    for (unsigned int i = 1; i <= digitCount && i <= text.size(); ++i) {
        wchar_t const shown[2] = {text[i - 1], 0};
        Digit(static_cast<int>(i))->DataSet(shown);
    }
}

void TinyNumEdit::SetValue(unsigned int number, bool redraw)
{
    value = number;
    ShowText(ToString());
    if (redraw)
        TinyRedraw(*this);
}

void TinyNumEdit::SetBlank(bool redraw)
{
    // Only the display changes; `value` keeps its number, which the next rotation or SetValue
    // shows again.
    ShowText(std::wstring(digitCount, L'-'));
    if (redraw)
        TinyRedraw(*this);
}

void TinyNumEdit::StartEditMode()
{
    editing = true;
    // Stands just before the first digit, so the EditNextDigit that follows lands on digit 1.
    currentDigit = 0;
    savedValue = value;
    // All digit cursors go off here, and MoveDigit then switches on the current one alone.
    SetSubCursorsActive(false);
}

bool TinyNumEdit::EditNextDigit()
{
    return MoveDigit(1);
}

bool TinyNumEdit::EditPreviousDigit()
{
    return MoveDigit(-1);
}

bool TinyNumEdit::MoveDigit(int step)
{
    if (TinyTextButton* digit = Digit(currentDigit))
        digit->cursor->SetActive(false);
    currentDigit += step;
    TinyTextButton* digit = Digit(currentDigit);
    if (!digit) {
        // Running off either end accepts the number as edited: up from digit 1 gives index 0, down
        // from the last digit an index without a button.
        LeaveEditMode(false);
        return false;
    }
    digit->cursor->SetActive(true);
    TinyRedraw(*this);
    return true;
}

void TinyNumEdit::RotateDigit(bool up)
{
    std::wstring text = ToString();
    if (currentDigit < 1 || static_cast<std::size_t>(currentDigit) > text.size())
        return;
    std::size_t const at = static_cast<std::size_t>(currentDigit - 1);
    unsigned int const radix = Radix();
    unsigned int const top = radix - 1;
    unsigned int const start = DigitValue(text[at]);
    unsigned int digit = up ? (start + 1 > top ? 0 : start + 1) : (start == 0 ? top : start - 1);
    auto const inRange = [&](unsigned int candidate) {
        text[at] = DigitChar(candidate);
        std::uint64_t const number = Parse(text, radix);
        return number >= minValue && number <= maxValue;
    };
    // Each digit is tried once: a value set outside the range may have no
    // digit here that brings it back, and then the digit stays as it was.
    unsigned int tried = 1;
    // With a range of 1 to 12 and 09 shown, rotating the first digit tries 19, 29 and so on up to
    // 99, all too large, and comes back to 09, so the digit stays 0.
    while (!inRange(digit) && tried < radix) {
        digit = digit == top ? 0 : digit + 1;
        ++tried;
    }
    // inRange writes its candidate into `text`, so after it succeeds `text` already holds the
    // number to store.
    if (inRange(digit))
        value = static_cast<std::uint32_t>(Parse(text, radix));
    // Every digit from the value, so that a blanked editor shows its number again.
    ShowText(ToString());
    TinyRedraw(*this);
}

void TinyNumEdit::LeaveEditMode(bool cancel)
{
    if (cancel)
        SetValue(savedValue, false);
    editing = false;
    SetSubCursorsActive(true);
    // The value is final and `editing` is off before the signal goes out. The editor is still used
    // afterwards for the redraw, so it must outlive this call.
    CheckSendSignal(cancel ? SignalCancelled : SignalDone);
    TinyRedraw(*this);
}

void TinyNumEdit::SetSubCursorsActive(bool active)
{
    for (unsigned int i = 1; i <= digitCount; ++i)
        if (TinyTextButton* digit = Digit(static_cast<int>(i)))
            digit->cursor->SetActive(active);
}

void TinyNumEdit::InvertSubCursorsFlashState()
{
    for (unsigned int i = 1; i <= digitCount; ++i)
        if (TinyTextButton* digit = Digit(static_cast<int>(i))) {
            // Changed directly because SetActive does nothing while the active state stays the
            // same.
            digit->cursor->flashOn = !digit->cursor->flashOn;
            digit->cursor->RedrawOwner();
        }
}

void TinyNumEdit::Draw()
{
    // Worked out at each draw, since the focus, the flash phase and `editing` change without
    // touching the colours.
    TinyShades const shades = TinyStateShades(disabled, editing, cursor->IsShown());
    SetColor(SelectedColor, shades.text);
    SetColor(NormalColor, shades.background);
    PegWindow::Draw();
}

SIGNED TinyNumEdit::Message(PegMessage const& msg)
{
    switch (msg.wType) {
    case PegMessageType::Current:
    case PegMessageType::NotCurrent: {
        bool const gained = msg.wType == PegMessageType::Current;
        PegThing::Message(msg);
        cursor->SetActive(gained);
        SetSubCursorsActive(gained);
        return 0;
    }
    case PegMessageType::KeyDown:
        // The press of select is swallowed: the editor acts on its release, the first moment at
        // which a chord can be told from a click.
        if (msg.iData != TINY_KEY_UP && msg.iData != TINY_KEY_DOWN)
            return 0;
        // Outside edit mode up and down are left to the base window.
        if (!editing)
            return PegWindow::Message(msg);
        if (msg.iData == TINY_KEY_UP)
            EditPreviousDigit();
        else
            EditNextDigit();
        return 0;
    case PegMessageType::KeyUp:
        if (msg.iData == TINY_KEY_SELECT && !(msg.lData & TINY_KEYFLAG_CHORD)) {
            if (editing) {
                RotateDigit(true);
            } else {
                StartEditMode();
                EditNextDigit();
            }
        }
        return 0;
    default:
        return PegWindow::Message(msg);
    }
}
