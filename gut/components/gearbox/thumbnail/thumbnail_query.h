#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <string>

namespace ThumbnailService {

using NameValueMap = std::map<std::string, std::string>;

// An unsigned decimal text; one that is not a number reads as 0, one too
// long for the type as its largest value.
std::uint64_t ReadNumber(std::string const& text);

// What a CITP thumbnail request asks for, checked.
struct CitpThumbnailQuery {
    QString server;
    QString libraryId;
    // The minor version of MSEX 1.N.
    unsigned char msex = 0;
    unsigned char libraryType = 0;
    unsigned short width = 0;
    unsigned short height = 0;
    // The MSEX format code and the answer's content type.
    QString format;
    char const* contentType = "";
    bool isElement = false;
    unsigned char element = 0;
};

// The values of a request's query, checked in order; what is wrong is
// thrown as a character string, or for a missing value as a std::string.
CitpThumbnailQuery ReadCitpQuery(NameValueMap& map);

// What a thumbnail request to an HTTP media server asks for.
struct HttpThumbnailQuery {
    QString server;
    std::uint8_t folder = 0;
    std::uint8_t file = 0;
};

// Thrown as a std::string for a missing value.
HttpThumbnailQuery ReadHttpQuery(NameValueMap& map);

} // namespace ThumbnailService
