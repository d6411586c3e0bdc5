/*
 * Builds the file name that stands for a folder and file number, and reads the two numbers back
 * out of a URL that holds such a name.
 */
#include "kestrine/kestrine_thumbnail.h"

namespace KESTRINE {

namespace {

// The low 8 bits of the run of decimal digits from `at`, however long.
uint8_t DigitsAt(QString const& text, qsizetype at)
{
    // Cutting to 8 bits at each digit gives the same result as one cut at the end, and a long run
    // cannot overflow: "300" goes 3, 30, 44.
    unsigned int value = 0;
    for (qsizetype i = at; i >= 0 && i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i)
        value = (value * 10 + static_cast<unsigned int>(text[i].unicode() - '0')) & 0xFF;
    return static_cast<uint8_t>(value);
}

} // namespace

QString ThumbnailName(uint8_t folder, uint8_t file)
{
    return QStringLiteral("%1_%2.jpg").arg(folder, 3, 10, QLatin1Char('0')).arg(file, 3, 10, QLatin1Char('0'));
}

ThumbnailNumbers ReadThumbnailUrl(QString const& url, QString const& imagesPath)
{
    ThumbnailNumbers numbers;
    qsizetype const path = url.indexOf(imagesPath);
    if (path >= 0)
        numbers.folder = DigitsAt(url, path + imagesPath.size());
    qsizetype const underscore = url.indexOf(QLatin1Char('_'));
    if (underscore >= 0)
        numbers.file = DigitsAt(url, underscore + 1);
    return numbers;
}

} // namespace KESTRINE
