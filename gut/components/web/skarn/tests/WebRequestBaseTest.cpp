#include "web/skarn/webrequest_base.h"

#include "system/qorlib/qtjson.h"
#include "web/skarn/tests/SkarnTestEngine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

using skarntest::BodyOf;
using skarntest::Exchange;
using skarntest::TestEngine;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

// Answers with the name-value map of the request, a "name=value" line each,
// and a line for each name that the lookup in place reads otherwise.
class ValuesHandler : public webRequest_Base {
public:
    ValuesHandler() : webRequest_Base("/values", "Values", nullptr) {}
    void handleRequest(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response, void const*) override
    {
        NameValueMap values;
        buildNameValueMap(request, values);
        QByteArray text;
        for (auto const& [name, value] : values)
            text += QByteArray::fromStdString(name) + "=" + QByteArray::fromStdString(value) + "\n";
        for (auto const& [name, value] : values) {
            std::string found = "left as it was";
            if (!findRequestValue(request, name, found) || found != value)
                text += "in place " + QByteArray::fromStdString(name) + "=" + QByteArray::fromStdString(found) + "\n";
        }
        std::string untouched = "kept";
        if (findRequestValue(request, "absent", untouched) || untouched != "kept")
            text += "absent found\n";
        respondOkContent(response, values.count("untyped") ? nullptr : "text/plain", text);
    }
};

// Answers with the JSON body read back as JSON, or the thrown text as 400.
class JsonHandler : public webRequest_Base {
public:
    JsonHandler() : webRequest_Base("/json", "Values", nullptr) {}
    void handleRequest(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response, void const*) override
    {
        try {
            QMap<QString, QVariant> map = buildMapFromJsonRequest(request);
            respondOkJSON(response, map);
        } catch (std::string const& text) {
            respondError(response, text.c_str());
        }
    }
};

ValuesHandler const values;
JsonHandler const json;

std::string Request(std::uint16_t port, std::string const& method, std::string const& target,
                    std::string const& headers = std::string(), std::string const& body = std::string())
{
    return Exchange(port, method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "Content-Length: " +
                              std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
}

} // namespace

TEST(WebRequestBaseTest, QueriesAndFormsGiveTheirNameValues)
{
    TestEngine engine("Values");
    ASSERT_TRUE(engine.Start());
    std::string const form = "Content-Type: application/x-www-form-urlencoded\r\n";
    struct Case {
        char const* name;
        std::string method;
        std::string target;
        std::string headers;
        std::string body;
        std::string expected;
    } const cases[] = {
        {"no query", "GET", "/values", "", "", ""},
        {"last wins", "GET", "/values?a=1&a=2", "", "", "a=2\n"},
        {"no equals", "GET", "/values?flag&b=", "", "", "b=\nflag=\n"},
        {"decoded value", "GET", "/values?v=%41%42", "", "", "v=AB\n"},
        {"plus stays", "GET", "/values?v=a+b", "", "", "v=a+b\n"},
        {"name not decoded", "GET", "/values?%41=1", "", "", "%41=1\n"},
        {"value cut at zero", "GET", "/values?v=ab%00cd", "", "", "v=ab\n"},
        {"names sharing a start", "GET", "/values?ab=1&a=2&abc", "", "", "a=2\nab=1\nabc=\n"},
        {"last wins over a value", "GET", "/values?a=1&a", "", "", "a=\n"},
        {"empty items and a fragment", "GET", "/values?&&a=1&#b=2", "", "", "a=1\n"},
        {"a stray percent stays", "GET", "/values?v=50%&w=%4", "", "", "v=50%\nw=%4\n"},
        {"an encoded ampersand", "GET", "/values?v=a%26b=c", "", "", "v=a&b=c\n"},
        {"form replaces query", "POST", "/values?q=1", form, "f=2&g=%33", "f=2\ng=3\n"},
        {"form with charset is no form", "POST", "/values?q=1",
         "Content-Type: application/x-www-form-urlencoded; charset=UTF-8\r\n", "f=2", "q=1\n"},
        {"form header in other case", "POST", "/values", "content-type: application/x-www-form-urlencoded\r\n", "f=2",
         "f=2\n"},
        {"a form by GET is no form", "GET", "/values?q=1", form, "f=2", "q=1\n"},
    };
    for (Case const& c : cases) {
        std::string const answer = Request(engine.Port(), c.method, c.target, c.headers, c.body);
        EXPECT_THAT(answer, StartsWith("HTTP/1.1 200 OK\r\n")) << c.name;
        EXPECT_EQ(BodyOf(answer), c.expected) << c.name;
    }
}

TEST(WebRequestBaseTest, JsonBodiesAreReadOrRefusedWithTheirText)
{
    TestEngine engine("Values");
    ASSERT_TRUE(engine.Start());
    std::string const type = "Content-Type: application/json\r\n";
    struct Case {
        char const* name;
        std::string headers;
        std::string body;
        std::string status;
        std::string expected;
    } const cases[] = {
        {"object", type, R"({"b": [1, 2], "a": "x"})", "200",
         QtJson::serialize(QVariantMap{{"a", "x"}, {"b", QVariantList{1, 2}}}).toStdString()},
        {"UTF-8 text", type, "{\"n\": \"\xC3\xA9\"}", "200", "{ \"n\" : \"\xC3\xA9\" }"},
        {"not an object", type, "[1]", "200", "{  }"},
        {"header in other case", "content-TYPE: application/json\r\n", "{}", "200", "{  }"},
        {"not JSON", type, "{\"a\"", "400", "JSON parse failed\n"},
        {"charset", "Content-Type: application/json; charset=utf-8\r\n", "{}", "400",
         "please send me application/json\n"},
        {"no type", "", "{}", "400", "please send me application/json\n"},
    };
    for (Case const& c : cases) {
        std::string const answer = Request(engine.Port(), "POST", "/json", c.headers, c.body);
        EXPECT_THAT(answer, StartsWith("HTTP/1.1 " + c.status)) << c.name;
        EXPECT_EQ(BodyOf(answer), c.expected) << c.name;
    }
}

TEST(WebRequestBaseTest, OptionalAndRequiredValues)
{
    webRequest_Base::NameValueMap map{{"t", "true"},  {"T", "True"}, {"t1", "T"},    {"one", "1"},  {"x", "1x"},
                                      {"yes", "yes"}, {"zero", "0"}, {"f", "false"}, {"empty", ""}, {"latin", "\xE9"}};
    for (char const* name : {"t", "T", "t1", "one", "x"})
        EXPECT_TRUE(webRequest_Base::findOptionalValue(map, name, false)) << name;
    for (char const* name : {"yes", "zero", "f", "empty"})
        EXPECT_FALSE(webRequest_Base::findOptionalValue(map, name, true)) << name;
    EXPECT_TRUE(webRequest_Base::findOptionalValue(map, "absent", true));
    EXPECT_FALSE(webRequest_Base::findOptionalValue(map, "absent", false));

    EXPECT_EQ(webRequest_Base::findOptionalValue(map, QString("latin"), QString("d")), QString::fromLatin1("\xE9"));
    EXPECT_EQ(webRequest_Base::findOptionalValue(map, QString("absent"), QString("d")), "d");
    EXPECT_EQ(webRequest_Base::findOptionalValue(map, "one", "d"), "1");
    EXPECT_EQ(webRequest_Base::findOptionalValue(map, "absent", "d"), "d");

    EXPECT_EQ(webRequest_Base::findRequiredValue(map, "one"), "1");
    try {
        webRequest_Base::findRequiredValue(map, "pin");
        ADD_FAILURE() << "no throw";
    } catch (std::string const& text) {
        EXPECT_EQ(text, "required argument pin is missing");
    }
}

TEST(WebRequestBaseTest, TheUrlBeforeTheQuestionMark)
{
    EXPECT_EQ(webRequest_Base::removeQuestionMark("/a?b?c"), "/a");
    EXPECT_EQ(webRequest_Base::removeQuestionMark("/a"), "/a");
    EXPECT_EQ(webRequest_Base::removeQuestionMark("?"), "");
}

TEST(WebRequestBaseTest, SecretsAreMaskedForTheLog)
{
    struct Case {
        QByteArray text;
        QByteArray masked;
    } const cases[] = {
        {"/zub/pin?pin=1234", "/zub/pin?pin=****"},
        {"/x?a=1&PASSWORD=s3cret&b=2", "/x?a=1&PASSWORD=****&b=2"},
        {"pin=1&pinned=2", "pin=****&pinned=2"},
        {"/x?spin=1&pin", "/x?spin=1&pin"},
        {"", ""},
        // The parser splits at "&" only: whatever else a value holds is hidden with it.
        {"/zub/pin?pin=12;34", "/zub/pin?pin=****"},
        {"/x?pin=12?34&a=1", "/x?pin=****&a=1"},
        {"/x?a=1;pin=5&b", "/x?a=1;pin=5&b"},
        {"/x?pin=1%262&a", "/x?pin=****&a"},
        {"/x?p%69n=12&P%41SSWORD=x%3Dy", "/x?p%69n=****&P%41SSWORD=****"},
        {"pin=1&pin=2&pin=", "pin=****&pin=****&pin=****"},
        {"/a;pin=1/b?c=2", "/a;pin=1/b?c=2"},
        {"/x?pin=12#34&y=1", "/x?pin=****&y=1"},
        // A form's "?" is no separator.
        {"pin=2&pin=1?x", "pin=****&pin=****"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(webRequest_Base::redactSecrets(c.text), c.masked) << c.text.constData();
}

TEST(WebRequestBaseTest, RepliesWithoutAContentTypeNameNone)
{
    TestEngine engine("Values");
    ASSERT_TRUE(engine.Start());
    std::string const answer = Request(engine.Port(), "GET", "/values?untyped");
    EXPECT_THAT(answer, StartsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_THAT(answer, testing::Not(HasSubstr("Content-Type")));
    EXPECT_THAT(answer, testing::Not(HasSubstr("Access-Control-Allow-Origin")));
}
