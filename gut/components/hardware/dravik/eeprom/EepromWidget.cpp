/*
 * Reads, burns and checks an EEPROM through requests that always move a whole record, so shorter
 * lengths go through a local copy. ReadContents without a buffer fills m_contents, and
 * VerifyEeprom compares against that copy without asking the device, so such a read has to come
 * first.
 */
#include "hardware/dravik/eeprom/EepromWidget.h"

#include <algorithm>
#include <cstring>

namespace Hardware {

EepromWidget::EepromWidget() : Dravik(WidgetMapData()) {}

EepromWidget::EepromWidget(WidgetMapData const& node) : Dravik(node) {}

bool EepromWidget::Renumerate()
{
    return WidgetIoControl(EepromRequest::Renumerate, nullptr, 0, nullptr, 0, nullptr);
}

bool EepromWidget::ReadRecord(unsigned char (&record)[ContentsSize])
{
    return WidgetIoControl(EepromRequest::ReadContents, nullptr, 0, record, sizeof record, nullptr);
}

bool EepromWidget::ReadContents(unsigned int length, unsigned char* buffer)
{
    if (!buffer || length == 0)
        return ReadRecord(m_contents);
    if (length > ContentsSize)
        return false;
    // The driver fills a whole record whatever the caller's buffer holds.
    unsigned char record[ContentsSize] = {};
    if (!ReadRecord(record))
        return false;
    std::memcpy(buffer, record, length);
    return true;
}

bool EepromWidget::BurnContents(unsigned int length, unsigned char* data)
{
    if (!data || length == 0 || length > ContentsSize)
        return false;
    // The driver takes a whole record: a shorter burn keeps the device's own
    // bytes after the caller's rather than reading past them.
    unsigned char record[ContentsSize] = {};
    // A burn of 4 bytes first fetches the record to keep bytes 4 to 15; a full 16 needs no read.
    // The caller's data must be copied in afterwards, or the read would overwrite it.
    if (length < ContentsSize && !ReadRecord(record))
        return false;
    std::memcpy(record, data, length);
    return WidgetIoControl(EepromRequest::BurnContents, record, sizeof record, nullptr, 0, nullptr);
}

bool EepromWidget::GetMemoryTestResult(bool* passed)
{
    std::uint8_t result[EepromRequest::MemoryTestResultSize] = {};
    if (!WidgetIoControl(EepromRequest::MemoryTestResult, nullptr, 0, result, sizeof result, nullptr))
        return false;
    // One nonzero byte among the four means failure. The return value only says whether the result
    // could be read.
    if (passed)
        *passed = std::all_of(std::begin(result), std::end(result), [](std::uint8_t b) { return b == 0; });
    return true;
}

bool EepromWidget::VerifyEeprom(unsigned int length, unsigned char* data) const
{
    if (!data)
        return false;
    // A length of 0 compares nothing and counts as equal.
    return std::memcmp(data, m_contents, std::min<std::size_t>(length, ContentsSize)) == 0;
}

} // namespace Hardware
