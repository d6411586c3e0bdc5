/*
 * Turns key messages into value steps for two controls, one that only reports steps and one that
 * also walks a list of texts. The shared base flips `spinning` on a release of select; while it is
 * set, up and down go to Spin, and otherwise they go on to the kit's handling. Spin reports
 * through Tell, which posts a message to the target or signals the parent. Draw picks its pictures
 * by `spinning` first and the cursor's shown state second, so a change of either needs a redraw.
 */
#include "pellin/widgets/TinySpinButton.h"

#include "pellin/fonts/PegFonts.h"
#include "pellin/peg/PegMessageQueue.h"
#include "pellin/peg/PegScreen.h"
#include "pellin/pictures/WidgetPictures.h"
#include "pellin/widgets/TinyKeys.h"
#include "pellin/widgets/TinyTextButton.h"

TinySpinControl::TinySpinControl(std::uint16_t id, PegRect const& area, PegThing const* target)
    : PegThing(area, id, 1), cursor(std::make_unique<TinyCursorHelper>(*this)), target(target)
{
    // One mask bit per signal number: signals 8 and 9 give 0x300.
    SetSignals((1u << SignalDown) | (1u << SignalUp));
    Style(Style() | TINY_STYLE_FOCUSABLE);
}

void TinySpinControl::Tell(std::uint16_t type, std::uint8_t signal)
{
    if (!target) {
        CheckSendSignal(signal);
        return;
    }
    // Without a queue the step is dropped silently, though a list control has already moved its
    // index by then.
    if (!mpMessageQueue)
        return;
    PegMessage msg;
    msg.wType = type;
    // The id lets one target tell several spinners apart.
    msg.iData = static_cast<std::int16_t>(Id());
    msg.pTarget = const_cast<PegThing*>(target);
    msg.pSource = this;
    mpMessageQueue->Push(msg);
}

SIGNED TinySpinControl::Message(PegMessage const& msg)
{
    switch (msg.wType) {
    case PegMessageType::Current:
    case PegMessageType::NotCurrent:
        PegThing::Message(msg);
        cursor->SetActive(msg.wType == PegMessageType::Current);
        return 0;
    case PegMessageType::KeyDown:
        // With select held, up and down are swallowed in both modes, so neither the focus nor the
        // value moves.
        if (msg.lData & TINY_KEYFLAG_SELECT_HELD)
            return 0;
        if (msg.iData != TINY_KEY_UP && msg.iData != TINY_KEY_DOWN)
            return 0;
        if (!spinning)
            return PegThing::Message(msg);
        Spin(msg.iData == TINY_KEY_UP);
        return 0;
    case PegMessageType::KeyUp:
        if (msg.iData == TINY_KEY_SELECT && !(msg.lData & TINY_KEYFLAG_CHORD)) {
            spinning = !spinning;
            cursor->RedrawOwner();
        }
        return 0;
    default:
        return PegThing::Message(msg);
    }
}

TinySpinButton::TinySpinButton(std::uint16_t id, PegRect const& area, PegThing const* target)
    : TinySpinControl(id, area, target)
{}

TinySpinButton::TinySpinButton(std::uint16_t id, std::int16_t x, std::int16_t y, PegThing const* target)
    : TinySpinButton(id, PegRect(x, y, x + 12, y + 7), target)
{}

void TinySpinButton::Spin(bool up)
{
    if (up)
        Tell(TINY_SPIN_UP, SignalUp);
    else
        Tell(TINY_SPIN_DOWN, SignalDown);
}

void TinySpinButton::Draw()
{
    mpScreen->BeginDraw(this);
    mClient = mReal;
    mpScreen->Rectangle(this, mReal, PegColor{WHITE, WHITE, PegColor::Fill}, 0);
    PegBitmap const* picture = spinning            ? &scrollArrowsSelectedBitmap
                               : cursor->IsShown() ? &scrollArrowsInvertBitmap
                                                   : &scrollArrowsBitmap;
    mpScreen->Bitmap(this, PegPoint{mReal.wLeft, mReal.wTop}, picture);
    mpScreen->EndDraw();
}

TinyHorizSpinButton::TinyHorizSpinButton(std::uint16_t id, std::int16_t x, std::int16_t y, unsigned int widthChars,
                                         qor::vector<qor::string<wchar_t>> const* items, PegThing const* target)
    : TinySpinControl(id, PegRect(x, y, x + 6 * static_cast<int>(widthChars) + 10, y + 7), target),
      widthChars(widthChars)
{
    if (items)
        this->items = *items;
    wchar_t const* first = this->items.size() ? this->items[0].c_str() : L"";
    // The label leaves 5 columns on the left and 6 on the right, where Draw puts the arrows.
    label = new TinyTextButton(1, PegRect(x + 5, y, x + 6 * static_cast<int>(widthChars) + 4, y + 7), first, false,
                               false, false, &arial5);
    // The text button marks itself focusable; this one only displays, so the bit is taken off
    // again.
    label->Style(label->Style() & ~TINY_STYLE_FOCUSABLE);
    Add(label);
}

void TinyHorizSpinButton::Spin(bool up)
{
    int const count = static_cast<int>(items.size());
    if (count == 0)
        return;
    // Up goes towards the start of the list. From index 0 it reaches -1, fails the test and is put
    // back to 0, so nothing is told.
    if (up) {
        if (--index >= 0)
            Tell(TINY_SPIN_DOWN, SignalUp);
        else
            index = 0;
    } else {
        // With three items, a step from index 2 reaches 3, which is not below the count, and the
        // index goes back to 2 without a report.
        if (++index < count)
            Tell(TINY_SPIN_DOWN, SignalDown);
        else
            index = count - 1;
    }
    ShowIndex();
}

void TinyHorizSpinButton::SetIndex(int value)
{
    // The cast turns -1 into a huge number, so one comparison rejects both ends. An empty list
    // rejects every index, which keeps ShowIndex from reading a missing item.
    if (static_cast<unsigned int>(value) >= items.size())
        return;
    index = value;
    ShowIndex();
}

void TinyHorizSpinButton::ShowIndex()
{
    label->DataSet(items[static_cast<unsigned int>(index)].c_str());
    TinyRedraw(*label);
}

void TinyHorizSpinButton::Draw()
{
    mpScreen->BeginDraw(this);
    mClient = mReal;
    mpScreen->Rectangle(this, mReal, PegColor{WHITE, WHITE, PegColor::Fill}, 0);
    PegBitmap const* left = &arrowLeftBitmap;
    PegBitmap const* right = &arrowRightBitmap;
    if (spinning) {
        left = &arrowLeftSelectedBitmap;
        right = &arrowRightSelectedBitmap;
    } else if (cursor->IsShown()) {
        left = &arrowLeftInvertBitmap;
        right = &arrowRightInvertBitmap;
    }
    mpScreen->Bitmap(this, PegPoint{mReal.wLeft, mReal.wTop}, left);
    mpScreen->Bitmap(
        this, PegPoint{static_cast<std::int16_t>(mReal.wLeft + 6 * static_cast<int>(widthChars) + 5), mReal.wTop},
        right);
    // The label comes after the white fill, which would otherwise cover it.
    DrawChildren();
    mpScreen->EndDraw();
}
