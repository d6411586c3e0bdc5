/*
 * Checks how query strings become thumbnail requests, by calling the parsing code directly with no
 * service running. parseQuery splits the text into a map, and ReadCitpQuery or ReadHttpQuery turns
 * the map into typed fields or throws the text of the first fault. The keys that tie a waiting
 * request to its reply are checked too. Most cases are table rows, and a failing row prints its
 * query.
 */
#include "gearbox/thumbnail/thumbnail_query.h"
#include "gearbox/thumbnail/web_thumbnail_kestrine.h"
#include "gearbox/thumbnail/web_thumbnail_request.h"
#include "web/skarn/webrequest_base.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ThumbnailService::CitpThumbnailQuery;
using ThumbnailService::NameValueMap;

// The query's reading, or what it was refused with.
std::string Read(char const* query, CitpThumbnailQuery* read = nullptr)
{
    NameValueMap map;
    webRequest_Base::parseQuery(query, map);
    // A fault may come as a literal or as a std::string, so both are caught and turned into text.
    // On a fault *read is left as it was; "ok" means that nothing was thrown.
    try {
        CitpThumbnailQuery const result = ThumbnailService::ReadCitpQuery(map);
        if (read)
            *read = result;
        return "ok";
    } catch (char const* text) {
        return text;
    } catch (std::string const& text) {
        return text;
    }
}

TEST(ThumbnailQueryTest, TheChecksRunInOrderAndTheFirstFaultIsTold)
{
    // The first rows add one argument at a time, so each answer shows which check comes next.
    // Later rows stand at the edges: libtype 0 and 10 are refused and 9 passes, element 256 is
    // refused and 255 passes. A number too long for an integer must be refused as well, not
    // wrapped into the range.
    struct Case {
        char const* query;
        char const* answer;
    } const cases[] = {
        {"", "required argument server is missing"},
        {"server=a", "required argument msex is missing"},
        {"server=a&msex=2", "required argument libid is missing"},
        {"server=a&msex=2&libid=1", "required argument libtype is missing"},
        {"server=a&msex=2&libid=1&libtype=1&format=gif", "bogus format argument"},
        {"server=a&msex=2&libid=1&libtype=1&format=", "bogus format argument"},
        // A wrong format comes before a wrong libtype, which comes before a wrong MSEX version.
        {"server=a&msex=9&libid=1&libtype=0&format=gif", "bogus format argument"},
        {"server=a&msex=9&libid=1&libtype=0", "libtype must be 1-9"},
        {"server=a&msex=2&libid=1&libtype=10", "libtype must be 1-9"},
        {"server=a&msex=3&libid=1&libtype=1", "unknown MSEX version; I speak 0, 1, or 2"},
        {"server=a&msex=1.3&libid=1&libtype=1", "unknown MSEX version; I speak 0, 1, or 2"},
        {"server=a&msex=2&libid=1&libtype=1&element=256", "element must be 0-255"},
        {"server=a&msex=2&libid=1&libtype=1&element=99999999999999999999999", "element must be 0-255"},
        {"server=a&msex=2&libid=1&libtype=9&element=255", "ok"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Read(c.query), c.answer) << c.query;
}

TEST(ThumbnailQueryTest, VersionFormatSizeAndElementReadAsTheClientMeansThem)
{
    // Width keeps its low 16 bits: 65616 - 65536 = 80. Text that is no number reads as 0, while a
    // size left out gives 180. An element given without a value still counts as given, with number
    // 0, unlike one left out. Format names match in either case and come out four characters long,
    // hence the space in "PNG ".
    struct Case {
        char const* query;
        unsigned msex;
        char const* format;
        char const* contentType;
        unsigned width;
        unsigned height;
        bool isElement;
        unsigned element;
    } const cases[] = {
        {"msex=1.2", 2, "JPEG", "image/jpeg", 180, 180, false, 0},
        {"msex=2", 2, "JPEG", "image/jpeg", 180, 180, false, 0},
        // Only the text after the first "." counts.
        {"msex=2.0", 0, "JPEG", "image/jpeg", 180, 180, false, 0},
        {"msex=0&format=PNG", 0, "PNG ", "image/png", 180, 180, false, 0},
        {"msex=1&format=png", 1, "PNG ", "image/png", 180, 180, false, 0},
        {"msex=1.1&format=Rgb", 1, "RGB8", "image/rgb8", 180, 180, false, 0},
        {"msex=2&width=65616&height=x", 2, "JPEG", "image/jpeg", 80, 0, false, 0},
        {"msex=2&element=", 2, "JPEG", "image/jpeg", 180, 180, true, 0},
        {"msex=2&element=7", 2, "JPEG", "image/jpeg", 180, 180, true, 7},
    };
    for (Case const& c : cases) {
        // The other required arguments are put in front, so a row holds only what it tests.
        std::string const query = std::string("server=10.0.0.20:4811&libid=1,2,3,4&libtype=1&") + c.query;
        // A fresh object for each row keeps a field from passing on the value of the row before.
        CitpThumbnailQuery read;
        ASSERT_EQ(Read(query.c_str(), &read), "ok") << c.query;
        EXPECT_EQ(read.msex, c.msex) << c.query;
        EXPECT_EQ(read.format.toStdString(), c.format) << c.query;
        EXPECT_STREQ(read.contentType, c.contentType) << c.query;
        EXPECT_EQ(read.width, c.width) << c.query;
        EXPECT_EQ(read.height, c.height) << c.query;
        EXPECT_EQ(read.isElement, c.isElement) << c.query;
        EXPECT_EQ(read.element, c.element) << c.query;
    }
}

TEST(ThumbnailQueryTest, KeysTieARequestOnlyToTheReplyOfTheSameServerLibraryAndElement)
{
    // The old text shows that buildKey replaces what the string held and does not add to it.
    std::string key = "left over";
    std::string const copy = ThumbnailService::WebThumbnailRequest::buildKey(key, QStringLiteral("10.0.0.20:4811"),
                                                                             QStringLiteral("1,2,0,0"), 0xFFFFFFFF);
    // 0xFFFFFFFF is written as unsigned, 4294967295, so it can't meet the key of a real element,
    // which is at most 255.
    EXPECT_EQ(key, "10.0.0.20:4811_1,2,0,0_4294967295");
    EXPECT_EQ(copy, key);
    EXPECT_EQ(ThumbnailService::WebThumbnailRequest::buildKey(key, QStringLiteral("10.0.0.20:4811"),
                                                              QStringLiteral("1,2,0,0"), 7),
              "10.0.0.20:4811_1,2,0,0_7");

    using ThumbnailService::webRequest_KestrineThumbnail;
    EXPECT_EQ(webRequest_KestrineThumbnail::buildKey(QStringLiteral("127.0.0.1:8081"), 1, 2).toStdString(),
              "/zub/thumbnail/kestrine127.0.0.1:8081/1/2");
    EXPECT_NE(webRequest_KestrineThumbnail::buildKey(QStringLiteral("127.0.0.1:8081"), 1, 2),
              webRequest_KestrineThumbnail::buildKey(QStringLiteral("127.0.0.1:808"), 11, 2));
}

TEST(ThumbnailQueryTest, HttpServerRequestsKeepTheLowEightBitsOfFolderAndFile)
{
    // 257 is 256 + 1, so its low eight bits give folder 1. Text that is no number is not refused
    // but reads as 0. In the rows with a fault, folder and file are not looked at.
    struct Case {
        char const* query;
        char const* answer;
        unsigned folder;
        unsigned file;
    } const cases[] = {
        {"", "required argument server is missing", 0, 0},
        {"server=s", "required argument folder is missing", 0, 0},
        {"server=s&folder=1", "required argument file is missing", 0, 0},
        {"server=s&folder=257&file=2", "ok", 1, 2},
        {"server=s&folder=x&file=12", "ok", 0, 12},
    };
    for (Case const& c : cases) {
        NameValueMap map;
        webRequest_Base::parseQuery(c.query, map);
        try {
            ThumbnailService::HttpThumbnailQuery const read = ThumbnailService::ReadHttpQuery(map);
            // Reached only when nothing was thrown, so a row that expects a fault fails here. A
            // row that expects "ok" but throws fails in the catch below.
            EXPECT_STREQ("ok", c.answer) << c.query;
            EXPECT_EQ(read.folder, c.folder) << c.query;
            EXPECT_EQ(read.file, c.file) << c.query;
        } catch (std::string const& text) {
            EXPECT_EQ(text, c.answer) << c.query;
        }
    }
}

} // namespace
