/*
 * Sizes a check box, gives it a focus cursor and paints one of six pictures with the label beside
 * it. Both constructors end in Finish, which creates the cursor that Draw and Message use without
 * a null check. The picture depends on whether the box is checked, disabled and showing its
 * cursor. Focus changes and select presses arrive in Message, which updates that state and has the
 * cursor helper draw the box again.
 */
#include "pellin/widgets/TinyCheckBox.h"

#include "pellin/peg/PegScreen.h"
#include "pellin/pictures/WidgetPictures.h"
#include "pellin/widgets/TinyKeys.h"

#include <algorithm>

TinyCheckBox::TinyCheckBox(std::uint16_t id, std::int16_t x, std::int16_t y, wchar_t const* text, bool checked,
                           bool disabled, PegFont* font)
    : PegCheckBox(x, y, text, id, Enabled, font), disabled(disabled)
{
    // Room for the picture and the label as Draw places them.
    PegBitmap const& picture = tinyCheckBoxOffBitmap;
    // Without a label the box is 16 x 16, edges included. With one, a picture 10 wide and a label
    // 30 wide put the right edge at x + 10 + 8 + 30 - 1 = x + 47.
    if (!text || !*text)
        Resize(PegRect(x, y, x + 15, y + 15));
    else
        Resize(PegRect(x, y, x + picture.wWidth + 8 + (font ? font->TextWidth(text) : 0) - 1,
                       y + std::max<int>(picture.wHeight, font ? font->uHeight : 0) - 1));
    Finish(checked);
}

TinyCheckBox::TinyCheckBox(std::uint16_t id, PegRect const& area, wchar_t const* text, bool checked, bool disabled,
                           PegFont* font)
    : PegCheckBox(area, text, id, Enabled, font), disabled(disabled)
{
    Finish(checked);
}

void TinyCheckBox::Finish(bool checked)
{
    // Must exist before the box can be drawn, as Draw dereferences it.
    cursor = std::make_unique<TinyCursorHelper>(*this);
    // Both constructors hand the base Enabled, so a disabled box has the bit taken out again here.
    if (disabled)
        Style(Style() & ~Enabled);
    Style(Style() | TINY_STYLE_FOCUSABLE);
    SetSelected(checked);
}

void TinyCheckBox::Draw()
{
    mpScreen->BeginDraw(this);
    bool const shown = cursor->IsShown();
    PegBitmap const* picture = nullptr;
    if (disabled)
        picture = IsChecked() ? &tinyCheckBoxOnDisabledBitmap : &tinyCheckBoxOffDisabledBitmap;
    else if (IsChecked())
        picture = shown ? &tinyCheckBoxOnInvertBitmap : &tinyCheckBoxOnBitmap;
    else
        picture = shown ? &tinyCheckBoxOffInvertBitmap : &tinyCheckBoxOffBitmap;
    // Picture and label are both centred on this row: an area from 10 to 25 gives 17, and a
    // picture 9 high then starts at 17 - 4 = 13.
    int const mid = (mReal.wTop + mReal.wBottom) / 2;
    mpScreen->Bitmap(
        this,
        PegPoint{static_cast<std::int16_t>(mReal.wLeft + 3), static_cast<std::int16_t>(mid - picture->wHeight / 2)},
        picture);
    if (GetFont() && DataGet()) {
        std::uint8_t const ink = disabled ? DARKGRAY : GetColor(NormalText);
        int const textHeight = mpScreen->TextHeight(DataGet(), GetFont());
        mpScreen->DrawText(this,
                           PegPoint{static_cast<std::int16_t>(mReal.wLeft + picture->wWidth + 8),
                                    static_cast<std::int16_t>(mid - textHeight / 2)},
                           DataGet(), PegColor{ink, ink, 0}, GetFont());
    }
    mpScreen->EndDraw();
}

SIGNED TinyCheckBox::Message(PegMessage const& msg)
{
    switch (msg.wType) {
    case PegMessageType::Current:
    case PegMessageType::NotCurrent:
        // The base takes the change first, because SetActive may draw the box straight away.
        PegCheckBox::Message(msg);
        cursor->SetActive(msg.wType == PegMessageType::Current);
        return 0;
    case PegMessageType::KeyDown:
        // Acts on the press, so the chord flag, which only a release of select carries, plays no
        // part here.
        if (msg.iData == TINY_KEY_SELECT) {
            SetSelected(!IsChecked());
            cursor->RedrawOwner();
        }
        return PegCheckBox::Message(msg);
    default:
        return PegCheckBox::Message(msg);
    }
}
