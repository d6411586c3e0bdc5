/*
 * Checks the builder's finished URL and its separate parts against a table of cases, then the text
 * of the constants. The expected URLs are written out in full, while the expected parts are put
 * together from each case's inputs. Where a case has an element, ElementUrl must reach the same
 * URL starting from the library's.
 */
#include "gearbox/entity/media_url_builder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using GearBox::MediaUrlBuilder;

struct UrlCase {
    char const* host;
    char const* server;
    char const* libraryId;
    unsigned int libraryType;
    // Decides which constructor the test uses: empty for a library's URL, set for an element's.
    std::optional<unsigned int> element;
    unsigned int version;
    char const* url;
};

TEST(MediaUrlBuilderTest, BuildsTheThumbnailServicesUrlOfALibraryOrElement)
{
    // Versions are 256 times the major plus the minor, so 0x0102 appears as 1.2 and 0x0100 as 1.0.
    // An empty host leaves nothing before ":9000", and a port of 0 is still written.
    UrlCase const cases[] = {
        {"10.0.0.5", "10.0.0.20:80", "0", 1, std::nullopt, 0x0101,
         "http://10.0.0.5:9000/zub/thumbnail?server=10.0.0.20:80&msex=1.1&libid=0&libtype=1"},
        {"10.0.0.5", "10.0.0.20:80", "0", 1, 7u, 0x0101,
         "http://10.0.0.5:9000/zub/thumbnail?server=10.0.0.20:80&msex=1.1&libid=0&libtype=1&element=7"},
        // A library id of MSEX 1.1 and 1.2 stays the text it was given.
        {"10.0.0.5", "10.0.0.20:4811", "1,0,0,0", 2, std::nullopt, 0x0102,
         "http://10.0.0.5:9000/zub/thumbnail?server=10.0.0.20:4811&msex=1.2&libid=1,0,0,0&libtype=2"},
        {"", "192.168.1.7:6000", "12", 1, 255u, 0x0100,
         "http://:9000/zub/thumbnail?server=192.168.1.7:6000&msex=1.0&libid=12&libtype=1&element=255"},
        // Nothing is escaped, and only the first placeholder is the host's.
        {"h%HOST%", "10.0.0.20:0", "a&b", 3, std::nullopt, 0,
         "http://h%HOST%:9000/zub/thumbnail?server=10.0.0.20:0&msex=0.0&libid=a&b&libtype=3"},
        {"h%HOST%", "10.0.0.20:0", "a&b", 3, 9u, 0,
         "http://h%HOST%:9000/zub/thumbnail?server=10.0.0.20:0&msex=0.0&libid=a&b&libtype=3&element=9"},
    };
    for (UrlCase const& c : cases) {
        SCOPED_TRACE(c.url);
        Net::Address const server(c.server);
        // The element comes before the version in the longer constructor. Both are unsigned int,
        // so swapping them would compile and only the URL would show it.
        MediaUrlBuilder const built =
            c.element ? MediaUrlBuilder(c.host, server, c.libraryId, c.libraryType, *c.element, c.version)
                      : MediaUrlBuilder(c.host, server, c.libraryId, c.libraryType, c.version);
        EXPECT_EQ(built.m_url, c.url);
        EXPECT_EQ(built.m_host, c.host);
        EXPECT_EQ(built.m_server, std::string("server=") + c.server);
        EXPECT_EQ(built.m_libraryId, std::string("&libid=") + c.libraryId);
        EXPECT_EQ(built.m_libraryType, "&libtype=" + std::to_string(c.libraryType));
        EXPECT_EQ(built.m_elementId, c.element ? "&element=" + std::to_string(*c.element) : "");
        if (c.element) {
            // Built from the same arguments without the element. Appending to its URL matches the
            // case only while the element part stays last in the order Build joins them.
            MediaUrlBuilder const library(c.host, server, c.libraryId, c.libraryType, c.version);
            EXPECT_EQ(MediaUrlBuilder::ElementUrl(library.m_url, *c.element), c.url);
        }
    }
}

TEST(MediaUrlBuilderTest, TheConstantsHoldTheServicesParameterNames)
{
    // The separators belong to the constants: the format ends in a question mark, so "server=" has
    // no ampersand, and each later parameter brings its own.
    EXPECT_EQ(MediaUrlBuilder::MEDIA_URL_FORMAT, "http://%HOST%:9000/zub/thumbnail?");
    EXPECT_EQ(MediaUrlBuilder::SERVER, "server=");
    EXPECT_EQ(MediaUrlBuilder::MSEX_VERSION, "&msex=");
    EXPECT_EQ(MediaUrlBuilder::LIBRARY_ID, "&libid=");
    EXPECT_EQ(MediaUrlBuilder::LIBRARY_TYPE, "&libtype=");
    EXPECT_EQ(MediaUrlBuilder::ELEMENT_ID, "&element=");
}

} // namespace
