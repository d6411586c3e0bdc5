#pragma once

#include <QString>

#include <cstdint>

namespace KESTRINE {

// A thumbnail's file name on the server: "%03u_%03u.jpg" of folder and file.
QString ThumbnailName(uint8_t folder, uint8_t file);

struct ThumbnailNumbers {
    uint8_t folder = 0;
    uint8_t file = 0;
};

// The folder and file a thumbnail URL asks for: the decimal number right
// after the first occurrence of the images path, and the one after the
// URL's first underscore; 0 where the text is missing. Each keeps its low
// 8 bits, as the numbers the URL was made from have no more.
ThumbnailNumbers ReadThumbnailUrl(QString const& url, QString const& imagesPath);

} // namespace KESTRINE
