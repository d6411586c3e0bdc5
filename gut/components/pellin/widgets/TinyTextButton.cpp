/*
 * Draws a one-line button and turns a release of select into its signal. The state is held in
 * `toggle`, `on` and `disabled`; together with the cursor's shown state it picks two shades, which
 * SetupColors stores in the kit's colour slots. Draw refreshes those slots itself, so setting `on`
 * from outside needs only a redraw.
 */
#include "pellin/widgets/TinyTextButton.h"

#include "pellin/peg/PegScreen.h"
#include "pellin/widgets/TinyKeys.h"

namespace {

constexpr std::uint16_t ButtonStyle = 0xA000;
// The kit's style bit of a button that latches.
constexpr std::uint16_t ToggleStyle = 0x0008;

} // namespace

TinyTextButton::TinyTextButton(std::uint16_t id, std::int16_t x, std::int16_t y, wchar_t const* text, bool toggle,
                               bool disabled, bool on, PegFont* font)
    : TinyTextButton(id, PegTextArea(x, y, text, font), text, toggle, disabled, on, font)
{}

TinyTextButton::TinyTextButton(std::uint16_t id, PegRect const& area, wchar_t const* text, bool toggle, bool disabled,
                               bool on, PegFont* font)
    : PegMLTextButton(area, text, L'\n', id, ButtonStyle, font), disabled(disabled), toggle(toggle), on(on)
{
    SetFont(font);
    // A plain button's one signal is its click.
    SetSignals(1u << SignalClicked);
    if (toggle) {
        SetSignals((1u << SignalOn) | (1u << SignalOff));
        Style(Style() | ToggleStyle);
    }
    // Disabling affects the style and the shades only: Message does not test it, so select still
    // signals.
    if (disabled)
        Style(Style() & ~Enabled);
    Style(Style() | TINY_STYLE_FOCUSABLE);
    // SetupColors and the focus and select handling use the cursor unchecked, so none of them may
    // run before this line.
    cursor = std::make_unique<TinyCursorHelper>(*this);
}

void TinyTextButton::SetupColors()
{
    TinyShades const shades = TinyStateShades(disabled, on, cursor->IsShown());
    SetColor(SelectedColor, shades.text);
    SetColor(NormalColor, shades.background);
}

void TinyTextButton::Draw()
{
    mpScreen->BeginDraw(this);
    SetupColors();
    mClient = mReal;
    std::uint8_t const background = GetColor(NormalColor);
    mpScreen->Rectangle(this, mReal, PegColor{background, background, PegColor::Fill}, 0);
    // An empty text has no lines and leaves plain background. The 1-pixel offset keeps the first
    // column in the background colour.
    if (LineCount() > 0 && GetFont())
        mpScreen->DrawText(this, PegPoint{static_cast<std::int16_t>(mReal.wLeft + 1), mReal.wTop}, Line(0).c_str(),
                           PegColor{GetColor(SelectedColor), background, 0}, GetFont());
    mpScreen->EndDraw();
}

SIGNED TinyTextButton::Message(PegMessage const& msg)
{
    switch (msg.wType) {
    case PegMessageType::Current:
    case PegMessageType::NotCurrent:
        PegMLTextButton::Message(msg);
        cursor->SetActive(msg.wType == PegMessageType::Current);
        return 0;
    case PegMessageType::KeyUp:
        if (msg.iData == TINY_KEY_SELECT && !(msg.lData & TINY_KEYFLAG_CHORD)) {
            if (!toggle) {
                CheckSendSignal(SignalClicked);
            } else {
                // The signal is chosen from the state before the flip: three presses from off give
                // 9, 10, 9. Flipping first would swap the two.
                CheckSendSignal(on ? SignalOff : SignalOn);
                on = !on;
            }
            cursor->RedrawOwner();
        }
        return 0;
    default:
        return PegMLTextButton::Message(msg);
    }
}
