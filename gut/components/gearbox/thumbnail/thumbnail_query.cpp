/*
 * Turns the name-value pairs of a request's URL into typed queries for the two thumbnail handlers.
 * The readers fetch each text through webRequest_Base and convert the numbers with ReadNumber.
 * ReadNumber never throws, so refusing a value is left to the readers; what they throw is caught
 * by the calling handler and sent back as an error.
 */
#include "gearbox/thumbnail/thumbnail_query.h"

#include "web/skarn/webrequest_base.h"

#include <cctype>
#include <limits>

namespace ThumbnailService {

std::uint64_t ReadNumber(std::string const& text)
{
    if (text.empty())
        return 0;
    std::uint64_t value = 0;
    // Noted rather than returned at once: a later character that is no digit must still make the
    // whole text read as 0.
    bool overflow = false;
    for (char const c : text) {
        if (c < '0' || c > '9')
            return 0;
        auto const digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so the sum cannot wrap. With value 1844674407370955161, digit
        // 5 still fits and gives the largest value, while digit 6 lowers the limit to
        // 1844674407370955160 and counts as overflow.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            overflow = true;
        else
            value = value * 10 + digit;
    }
    return overflow ? std::numeric_limits<std::uint64_t>::max() : value;
}

CitpThumbnailQuery ReadCitpQuery(NameValueMap& map)
{
    CitpThumbnailQuery query;
    std::string const server = webRequest_Base::findRequiredValue(map, "server");
    std::string const msex = webRequest_Base::findRequiredValue(map, "msex");
    std::string const libraryId = webRequest_Base::findRequiredValue(map, "libid");
    std::string const libraryType = webRequest_Base::findRequiredValue(map, "libtype");
    std::string const height = webRequest_Base::findOptionalValue(map, "height", "180");
    std::string const width = webRequest_Base::findOptionalValue(map, "width", "180");
    std::string const format = webRequest_Base::findOptionalValue(map, "format", "jpeg");

    // Only the first letter decides, in either case: "JPG" and "jpeg" are the same. An empty text
    // becomes '\0', as it has no front(), and ends in the default.
    switch (format.empty() ? '\0' : std::tolower(static_cast<unsigned char>(format.front()))) {
    case 'j':
        query.format = QStringLiteral("JPEG");
        query.contentType = "image/jpeg";
        break;
    case 'p':
        query.format = QStringLiteral("PNG ");
        query.contentType = "image/png";
        break;
    case 'r':
        query.format = QStringLiteral("RGB8");
        query.contentType = "image/rgb8";
        break;
    default:
        throw "bogus format argument";
    }
    // Kept at 64 bits until the range check: narrowed first, 257 would become 1 and pass.
    std::uint64_t const type = ReadNumber(libraryType);
    query.height = static_cast<unsigned short>(ReadNumber(height));
    query.width = static_cast<unsigned short>(ReadNumber(width));
    // Only what follows the first "." counts: "1.2" and "2" are both MSEX 1.2.
    std::size_t const dot = msex.find('.');
    std::uint64_t const version = ReadNumber(dot == std::string::npos ? msex : msex.substr(dot + 1));
    if (type < 1 || type > 9)
        throw "libtype must be 1-9";
    auto const element = map.find("element");
    std::uint64_t number = 0;
    // The presence of the parameter makes it an element request, not its value: an empty text asks
    // for element 0.
    if (element != map.end()) {
        query.isElement = true;
        number = ReadNumber(element->second);
    }
    if (version > 2)
        throw "unknown MSEX version; I speak 0, 1, or 2";
    // A reply carries one byte for the element: a larger number could never be answered.
    if (number > 255)
        throw "element must be 0-255";
    query.server = QString::fromStdString(server);
    query.libraryId = QString::fromStdString(libraryId);
    query.msex = static_cast<unsigned char>(version);
    query.libraryType = static_cast<unsigned char>(type);
    query.element = static_cast<unsigned char>(number);
    return query;
}

HttpThumbnailQuery ReadHttpQuery(NameValueMap& map)
{
    HttpThumbnailQuery query;
    query.server = QString::fromStdString(webRequest_Base::findRequiredValue(map, "server"));
    query.folder = static_cast<std::uint8_t>(ReadNumber(webRequest_Base::findRequiredValue(map, "folder")));
    query.file = static_cast<std::uint8_t>(ReadNumber(webRequest_Base::findRequiredValue(map, "file")));
    return query;
}

} // namespace ThumbnailService
