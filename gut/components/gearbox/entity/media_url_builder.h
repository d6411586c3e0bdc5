#pragma once

#include "system/net/address.h"

#include <string>

namespace GearBox {

// The URL under which this system's thumbnail web service serves a media
// server's library or element picture. Every part stays readable after
// construction; no part is escaped.
class MediaUrlBuilder {
public:
    // The parts' leads, read by the function-preview builders too.
    static std::string const MEDIA_URL_FORMAT;
    static std::string const SERVER;
    static std::string const MSEX_VERSION;
    static std::string const LIBRARY_ID;
    static std::string const LIBRARY_TYPE;
    static std::string const ELEMENT_ID;

    // A library's URL; `version` is 256 times the MSEX major plus the minor.
    MediaUrlBuilder(std::string const& host, Net::Address const& server, std::string const& libraryId,
                    unsigned int libraryType, unsigned int version);
    // An element's URL.
    MediaUrlBuilder(std::string const& host, Net::Address const& server, std::string const& libraryId,
                    unsigned int libraryType, unsigned int element, unsigned int version);
    ~MediaUrlBuilder();

    // An element's URL from its library's: the element's part comes last, so
    // a reply's elements need the rest built only once.
    static std::string ElementUrl(std::string const& libraryUrl, unsigned int element);

    std::string m_host;
    std::string m_server;
    std::string m_libraryId;
    std::string m_libraryType;
    // Empty for a library's URL.
    std::string m_elementId;
    std::string m_msexVersion;
    std::string m_url;

private:
    void Build(Net::Address const& server, std::string const& libraryId, unsigned int libraryType,
               unsigned int version);
};

} // namespace GearBox
