#include "web/skarn/tufao/httprequestreader.h"

#include <limits>

namespace Tufao {

HttpRequestReader::HttpRequestReader(Listener& listener, qsizetype headLimit, qsizetype bodyLimit)
    : m_listener(listener), m_headLimit(headLimit), m_bodyLimit(bodyLimit)
{
    http_parser_init(&m_parser, HTTP_REQUEST);
    m_parser.data = this;
    http_parser_settings_init(&m_settings);
    m_settings.on_message_begin = &OnMessageBegin;
    m_settings.on_url = &OnUrl;
    m_settings.on_header_field = &OnHeaderField;
    m_settings.on_header_value = &OnHeaderValue;
    m_settings.on_headers_complete = &OnHeadersComplete;
    m_settings.on_body = &OnBodyPiece;
    m_settings.on_message_complete = &OnMessageComplete;
}

std::size_t HttpRequestReader::Feed(char const* data, std::size_t size)
{
    if (m_failure != Failure::None || m_upgrade || size == 0)
        return 0;
    if (HTTP_PARSER_ERRNO(&m_parser) == HPE_PAUSED)
        http_parser_pause(&m_parser, 0);
    std::size_t const taken = http_parser_execute(&m_parser, &m_settings, data, size);
    http_errno const error = HTTP_PARSER_ERRNO(&m_parser);
    if (m_failure != Failure::None)
        return taken;
    if (error == HPE_HEADER_OVERFLOW)
        m_failure = Failure::HeadTooLarge;
    else if (error != HPE_OK && error != HPE_PAUSED)
        m_failure = Failure::Malformed;
    else if (m_parser.upgrade)
        m_upgrade = true;
    return taken;
}

bool HttpRequestReader::HeadWithinLimit()
{
    if (m_headBytes > m_headLimit) {
        m_failure = Failure::HeadTooLarge;
        return false;
    }
    return true;
}

void HttpRequestReader::StoreHeader()
{
    if (!m_field.isEmpty())
        m_head.headers.insert(m_field, m_value);
    m_field.clear();
    m_value.clear();
    m_valueDue = false;
}

int HttpRequestReader::OnMessageBegin(http_parser* parser)
{
    HttpRequestReader& self = Of(parser);
    self.m_head = Head();
    self.m_field.clear();
    self.m_value.clear();
    self.m_valueDue = false;
    self.m_bodyBytes = 0;
    // The request line's method, version and line ends.
    self.m_headBytes = 16;
    self.m_inRequest = true;
    return 0;
}

int HttpRequestReader::OnUrl(http_parser* parser, char const* at, std::size_t length)
{
    HttpRequestReader& self = Of(parser);
    self.m_head.url.append(at, static_cast<qsizetype>(length));
    self.m_headBytes += static_cast<qsizetype>(length);
    return self.HeadWithinLimit() ? 0 : 1;
}

int HttpRequestReader::OnHeaderField(http_parser* parser, char const* at, std::size_t length)
{
    HttpRequestReader& self = Of(parser);
    if (self.m_valueDue)
        self.StoreHeader();
    if (self.m_field.isEmpty())
        self.m_headBytes += 4; // ": " and the line end
    self.m_field.append(at, static_cast<qsizetype>(length));
    self.m_headBytes += static_cast<qsizetype>(length);
    return self.HeadWithinLimit() ? 0 : 1;
}

int HttpRequestReader::OnHeaderValue(http_parser* parser, char const* at, std::size_t length)
{
    HttpRequestReader& self = Of(parser);
    self.m_valueDue = true;
    self.m_value.append(at, static_cast<qsizetype>(length));
    self.m_headBytes += static_cast<qsizetype>(length);
    return self.HeadWithinLimit() ? 0 : 1;
}

int HttpRequestReader::OnHeadersComplete(http_parser* parser)
{
    HttpRequestReader& self = Of(parser);
    if (self.m_valueDue || !self.m_field.isEmpty())
        self.StoreHeader();
    if (parser->content_length != std::numeric_limits<std::uint64_t>::max() &&
        parser->content_length > static_cast<std::uint64_t>(self.m_bodyLimit)) {
        self.m_failure = Failure::BodyTooLarge;
        // 1 and 2 would tell the parser of a body to skip; anything else is a failure.
        return -1;
    }
    Head& head = self.m_head;
    head.method = http_method_str(static_cast<http_method>(parser->method));
    head.httpMajor = parser->http_major;
    head.httpMinor = parser->http_minor;
    head.keepAlive = http_should_keep_alive(parser) != 0;
    head.upgrade = parser->upgrade != 0;
    head.expectContinue = head.headers.value("Expect").compare("100-continue", Qt::CaseInsensitive) == 0;
    self.m_listener.OnHead(head);
    return 0;
}

int HttpRequestReader::OnBodyPiece(http_parser* parser, char const* at, std::size_t length)
{
    HttpRequestReader& self = Of(parser);
    self.m_bodyBytes += static_cast<qsizetype>(length);
    if (self.m_bodyBytes > self.m_bodyLimit) {
        self.m_failure = Failure::BodyTooLarge;
        return 1;
    }
    self.m_listener.OnBody(at, length);
    return 0;
}

int HttpRequestReader::OnMessageComplete(http_parser* parser)
{
    HttpRequestReader& self = Of(parser);
    self.m_inRequest = false;
    self.m_listener.OnEnd();
    // One request at a time: the caller decides when the next may begin.
    if (!parser->upgrade)
        http_parser_pause(parser, 1);
    return 0;
}

} // namespace Tufao
