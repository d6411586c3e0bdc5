#include "web/skarn/tufao/httprequestreader.h"

#include <algorithm>
#include <limits>

namespace Tufao {

HttpRequestReader::HttpRequestReader(Listener& listener, qsizetype headLimit, qsizetype bodyLimit,
                                     qsizetype requestLimit)
    : m_listener(listener), m_headLimit(headLimit), m_bodyLimit(bodyLimit), m_requestLimit(requestLimit)
{
    http_parser_init(&m_parser, HTTP_REQUEST);
    m_parser.data = this;
    http_parser_settings_init(&m_settings);
    m_settings.on_message_begin = &OnMessageBegin;
    m_settings.on_url = &OnUrl;
    m_settings.on_header_field = &OnHeaderField;
    m_settings.on_header_value = &OnHeaderValue;
    m_settings.on_headers_complete = &OnHeadersComplete;
    m_settings.on_chunk_header = &OnChunkHeader;
    m_settings.on_body = &OnBodyPiece;
    m_settings.on_message_complete = &OnMessageComplete;
}

std::size_t HttpRequestReader::Feed(char const* data, std::size_t size)
{
    if (m_failure != Failure::None || m_upgrade || size == 0)
        return 0;
    if (HTTP_PARSER_ERRNO(&m_parser) == HPE_PAUSED)
        http_parser_pause(&m_parser, 0);
    // Never more than the request may still take, so that none runs past its limit.
    std::size_t const given = std::min(size, static_cast<std::size_t>(m_requestLimit - m_requestBytes));
    // The parser stopped at the end of the last piece, so what is due comes first.
    CheckChunkEnd(data, data + given);
    if (m_failure != Failure::None)
        return 0;
    m_ended = false;
    m_feedEnd = data + given;
    std::size_t const taken = http_parser_execute(&m_parser, &m_settings, data, given);
    http_errno const error = HTTP_PARSER_ERRNO(&m_parser);
    if (m_failure != Failure::None)
        return taken;
    if (error == HPE_HEADER_OVERFLOW)
        m_failure = Failure::HeadTooLarge;
    else if (error != HPE_OK && error != HPE_PAUSED)
        m_failure = Failure::Malformed;
    else if (m_parser.upgrade)
        m_upgrade = true;
    else if (m_ended)
        m_requestBytes = 0;
    else if ((m_requestBytes += static_cast<qsizetype>(taken)) >= m_requestLimit)
        m_failure = Failure::BodyTooLarge;
    return taken;
}

void HttpRequestReader::CheckChunkEnd(char const* from, char const* end)
{
    static char const lineEnd[] = "\r\n";
    for (; m_chunkEndDue > 0 && from < end; ++from, --m_chunkEndDue) {
        if (*from != lineEnd[2 - m_chunkEndDue]) {
            m_failure = Failure::Malformed;
            return;
        }
    }
}

bool HttpRequestReader::HeadWithinLimit()
{
    if (m_headBytes > m_headLimit) {
        m_failure = Failure::HeadTooLarge;
        return false;
    }
    return true;
}

bool HttpRequestReader::StoreHeader()
{
    // A space before the colon is refused: a proxy in front may read the name otherwise.
    if (m_field.contains(' ')) {
        m_failure = Failure::Malformed;
        return false;
    }
    if (!m_field.isEmpty())
        m_head.headers.insert(m_field, m_value);
    m_field.clear();
    m_value.clear();
    m_valueDue = false;
    return true;
}

int HttpRequestReader::OnMessageBegin(http_parser* parser)
{
    HttpRequestReader& self = Of(parser);
    self.m_head = Head();
    self.m_field.clear();
    self.m_value.clear();
    self.m_valueDue = false;
    self.m_bodyBytes = 0;
    self.m_chunkEndDue = 0;
    self.m_headDone = false;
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
    if (self.m_valueDue && !self.StoreHeader())
        return 1;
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
    if ((self.m_valueDue || !self.m_field.isEmpty()) && !self.StoreHeader())
        return -1;
    // Two hosts would let the engine and a proxy in front of it disagree on the one meant.
    if (self.m_head.headers.count("Host") > 1) {
        self.m_failure = Failure::Malformed;
        return -1;
    }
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
    self.m_headDone = true;
    self.m_listener.OnHead(head);
    return 0;
}

int HttpRequestReader::OnChunkHeader(http_parser* parser)
{
    // Refused as its size line arrives, before any of its data is read.
    HttpRequestReader& self = Of(parser);
    if (parser->content_length > static_cast<std::uint64_t>(self.m_bodyLimit - self.m_bodyBytes)) {
        self.m_failure = Failure::BodyTooLarge;
        return -1;
    }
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
    if ((parser->flags & F_CHUNKED) && parser->content_length == 0) {
        // The parser takes any two bytes after a chunk's data; the standard asks for CRLF.
        self.m_chunkEndDue = 2;
        self.CheckChunkEnd(at + length, self.m_feedEnd);
        if (self.m_failure != Failure::None)
            return 1;
    }
    return 0;
}

int HttpRequestReader::OnMessageComplete(http_parser* parser)
{
    HttpRequestReader& self = Of(parser);
    self.m_inRequest = false;
    self.m_ended = true;
    self.m_listener.OnEnd();
    // One request at a time: the caller decides when the next may begin.
    if (!parser->upgrade)
        http_parser_pause(parser, 1);
    return 0;
}

} // namespace Tufao
