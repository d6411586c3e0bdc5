/*
 * Supplies the LCD and motorised-fader requests of the newer panels, together with defaults for
 * panels that have neither. The key-addressed virtuals refuse by returning false, and a model that
 * has the hardware overrides them, translates the key and calls the matching At method. Each At
 * method packs its arguments into a byte record, hardware number first, and returns the result of
 * WidgetIoControl. The All methods reuse the At methods with the number that addresses every LCD.
 */
#include "hardware/dravik/wing/UmZubNextWing.h"

#include <algorithm>

namespace Hardware {

// A metric of -1 means the panel has no such value; a model with LCDs overrides this.
int UmZubNextWing::GetLcdMetric(LcdMetric)
{
    return -1;
}

bool UmZubNextWing::SetLcdColor(unsigned short, unsigned char, unsigned char, unsigned char)
{
    return false;
}

bool UmZubNextWing::SetLcdBrightness(unsigned short, unsigned char)
{
    return false;
}

bool UmZubNextWing::SetLcdDisplay(unsigned short, unsigned char, unsigned char)
{
    return false;
}

bool UmZubNextWing::ClearLcdDisplay(unsigned short)
{
    return false;
}

bool UmZubNextWing::SetLcdFlash(unsigned short, unsigned char, unsigned char, unsigned char, unsigned char)
{
    return false;
}

// False here means that nothing was sent, the same answer a caller gets for a request that failed.
bool UmZubNextWing::SetFader(unsigned short, unsigned char)
{
    return false;
}

bool UmZubNextWing::SetFaderAt(unsigned char fader, unsigned char level)
{
    unsigned char record[2] = {fader, level};
    return WidgetIoControl(ZubNextRequest::SetFader, record, sizeof record, nullptr, 0, nullptr);
}

bool UmZubNextWing::SetLcdImage(unsigned char lcd, unsigned char* image)
{
    if (!image)
        return false;
    // The LCD number and the image must travel in one request, so the pixels are copied in behind
    // it, 257 bytes in all. The pointer carries no length: the caller must provide 256 readable
    // bytes.
    unsigned char record[1 + ZubNextRequest::LcdImageSize];
    record[0] = lcd;
    std::copy(image, image + ZubNextRequest::LcdImageSize, record + 1);
    return WidgetIoControl(ZubNextRequest::SetLcdImage, record, sizeof record, nullptr, 0, nullptr);
}

bool UmZubNextWing::SetLcdBrightnessAt(unsigned char lcd, unsigned char brightness)
{
    unsigned char record[2] = {lcd, brightness};
    return WidgetIoControl(ZubNextRequest::SetLcdBrightness, record, sizeof record, nullptr, 0, nullptr);
}

bool UmZubNextWing::SetLcdFlashAt(unsigned short lcd, unsigned char a, unsigned char b, unsigned char c,
                                  unsigned char d)
{
    // The number is cut to its low byte, as in the other methods that take a 16-bit LCD number, so
    // only 0 to 255 arrive intact.
    unsigned char record[5] = {static_cast<unsigned char>(lcd), a, b, c, d};
    return WidgetIoControl(ZubNextRequest::SetLcdFlash, record, sizeof record, nullptr, 0, nullptr);
}

bool UmZubNextWing::ClearLcdDisplayAt(unsigned short lcd)
{
    unsigned char record[1] = {static_cast<unsigned char>(lcd)};
    return WidgetIoControl(ZubNextRequest::ClearLcdDisplay, record, sizeof record, nullptr, 0, nullptr);
}

bool UmZubNextWing::SetLcdDisplayAt(unsigned short lcd, unsigned char first, unsigned char second)
{
    unsigned char record[3] = {static_cast<unsigned char>(lcd), first, second};
    return WidgetIoControl(ZubNextRequest::SetLcdDisplay, record, sizeof record, nullptr, 0, nullptr);
}

bool UmZubNextWing::SetLcdColorAt(unsigned char lcd, unsigned char red, unsigned char green, unsigned char blue)
{
    unsigned char record[4] = {lcd, red, green, blue};
    return WidgetIoControl(ZubNextRequest::SetLcdColor, record, sizeof record, nullptr, 0, nullptr);
}

bool UmZubNextWing::SetAllLcdBrightness(unsigned char brightness)
{
    return SetLcdBrightnessAt(ZubNextRequest::AllLcds, brightness);
}

bool UmZubNextWing::SetAllLcdFlash(unsigned char a, unsigned char b, unsigned char c, unsigned char d)
{
    return SetLcdFlashAt(ZubNextRequest::AllLcds, a, b, c, d);
}

bool UmZubNextWing::ClearAllLcdDisplay()
{
    return ClearLcdDisplayAt(ZubNextRequest::AllLcds);
}

bool UmZubNextWing::SetAllLcdColor(unsigned char red, unsigned char green, unsigned char blue)
{
    return SetLcdColorAt(ZubNextRequest::AllLcds, red, green, blue);
}

} // namespace Hardware
