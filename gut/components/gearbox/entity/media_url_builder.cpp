/*
 * Puts together the thumbnail service's URL from a host, a server address, a library id and a few
 * numbers. The constructors set the host and, for an element, its part; Build then makes the other
 * parts and joins them all into m_url.
 */
#include "gearbox/entity/media_url_builder.h"

#include "gearbox/entity/msex_version.h"

namespace GearBox {

std::string const MediaUrlBuilder::MEDIA_URL_FORMAT = "http://%HOST%:9000/zub/thumbnail?";
std::string const MediaUrlBuilder::SERVER = "server=";
std::string const MediaUrlBuilder::MSEX_VERSION = "&msex=";
std::string const MediaUrlBuilder::LIBRARY_ID = "&libid=";
std::string const MediaUrlBuilder::LIBRARY_TYPE = "&libtype=";
std::string const MediaUrlBuilder::ELEMENT_ID = "&element=";

MediaUrlBuilder::MediaUrlBuilder(std::string const& host, Net::Address const& server, std::string const& libraryId,
                                 unsigned int libraryType, unsigned int version)
    : m_host(host)
{
    Build(server, libraryId, libraryType, version);
}

// The element part has to be set in the initialiser list, because Build reads it when joining. The
// library constructor leaves it empty, which adds nothing to the URL.
MediaUrlBuilder::MediaUrlBuilder(std::string const& host, Net::Address const& server, std::string const& libraryId,
                                 unsigned int libraryType, unsigned int element, unsigned int version)
    : m_host(host), m_elementId(ELEMENT_ID + std::to_string(element))
{
    Build(server, libraryId, libraryType, version);
}

MediaUrlBuilder::~MediaUrlBuilder() = default;

std::string MediaUrlBuilder::ElementUrl(std::string const& libraryUrl, unsigned int element)
{
    return libraryUrl + ELEMENT_ID + std::to_string(element);
}

void MediaUrlBuilder::Build(Net::Address const& server, std::string const& libraryId, unsigned int libraryType,
                            unsigned int version)
{
    m_libraryId = LIBRARY_ID + libraryId;
    m_libraryType = LIBRARY_TYPE + std::to_string(libraryType);
    m_msexVersion = MSEX_VERSION + std::to_string(MsexMajor(version)) + "." + std::to_string(MsexMinor(version));
    m_server = SERVER;
    // The address text is wide; narrowing it one character at a time loses nothing for the digits
    // and dots of an IPv4 address.
    for (wchar_t const c : server.GetAddressString())
        m_server += static_cast<char>(c);
    m_server += ":" + std::to_string(server.GetHostPort());
    m_url = MEDIA_URL_FORMAT + m_server + m_msexVersion + m_libraryId + m_libraryType + m_elementId;
    // Only the first match is replaced, and the format's own placeholder comes first, so a host
    // that itself contains %HOST% is not expanded again. The 6 is the placeholder's length.
    if (std::size_t const at = m_url.find("%HOST%"); at != std::string::npos)
        m_url.replace(at, 6, m_host);
}

} // namespace GearBox
