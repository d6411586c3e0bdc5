#pragma once

#include "web/skarn/tufao/headers.h"

#include <QByteArray>

#include <http_parser.h>

#include <cstddef>

namespace Tufao {

// Reads HTTP/1.x requests from a byte stream, over http-parser. Pure: it
// sees only the bytes it is fed, so its rules are tested without sockets.
// It stops after each whole request, so that a caller serving requests in
// order can hold the rest back, and at the head of an upgrade, whose
// following bytes belong to another protocol. It is strict where the
// standard is, so that no peer reads a request otherwise than it does.
class HttpRequestReader {
public:
    struct Head {
        QByteArray method;
        // The request target as it came, query included.
        QByteArray url;
        Headers headers;
        unsigned short httpMajor = 1;
        unsigned short httpMinor = 1;
        bool keepAlive = false;
        bool upgrade = false;
        bool expectContinue = false;
    };

    class Listener {
    public:
        virtual void OnHead(Head& head) = 0;
        virtual void OnBody(char const* data, std::size_t size) = 0;
        virtual void OnEnd() = 0;

    protected:
        ~Listener() = default;
    };

    // Each refusal with the status it is answered with.
    enum class Failure {
        None = 0,
        Malformed = 400,
        BodyTooLarge = 413,
        HeadTooLarge = 431,
    };

    // `requestLimit` bounds every byte of one request, framing included.
    HttpRequestReader(Listener& listener, qsizetype headLimit, qsizetype bodyLimit, qsizetype requestLimit);
    HttpRequestReader(HttpRequestReader const&) = delete;
    HttpRequestReader& operator=(HttpRequestReader const&) = delete;

    // Reads up to the end of the next request, the head of an upgrade or a
    // failure, and returns how many bytes it took. Once it failed or met an
    // upgrade it takes nothing more.
    std::size_t Feed(char const* data, std::size_t size);

    Failure GetFailure() const { return m_failure; }
    bool IsUpgrade() const { return m_upgrade; }
    // True between the first byte of a request and its end.
    bool InRequest() const { return m_inRequest; }
    // True between the first byte of a request and the end of its head.
    bool InHead() const { return m_inRequest && !m_headDone; }

private:
    static int OnMessageBegin(http_parser* parser);
    static int OnUrl(http_parser* parser, char const* at, std::size_t length);
    static int OnHeaderField(http_parser* parser, char const* at, std::size_t length);
    static int OnHeaderValue(http_parser* parser, char const* at, std::size_t length);
    static int OnHeadersComplete(http_parser* parser);
    static int OnChunkHeader(http_parser* parser);
    static int OnBodyPiece(http_parser* parser, char const* at, std::size_t length);
    static int OnMessageComplete(http_parser* parser);

    static HttpRequestReader& Of(http_parser* parser) { return *static_cast<HttpRequestReader*>(parser->data); }
    bool HeadWithinLimit();
    bool StoreHeader();
    // Checks what of the line end after a chunk's data lies before `end`.
    void CheckChunkEnd(char const* from, char const* end);

    Listener& m_listener;
    qsizetype const m_headLimit;
    qsizetype const m_bodyLimit;
    qsizetype const m_requestLimit;
    http_parser m_parser;
    http_parser_settings m_settings;
    Head m_head;
    QByteArray m_field;
    QByteArray m_value;
    bool m_valueDue = false;
    // The head's bytes so far, as its parts came.
    qsizetype m_headBytes = 0;
    qsizetype m_bodyBytes = 0;
    // Bytes fed since the last request ended.
    qsizetype m_requestBytes = 0;
    // The end of what the parser is running over now.
    char const* m_feedEnd = nullptr;
    // Bytes of the CRLF after a chunk's data still to be checked.
    int m_chunkEndDue = 0;
    bool m_headDone = false;
    bool m_ended = false;
    Failure m_failure = Failure::None;
    bool m_upgrade = false;
    bool m_inRequest = false;
};

} // namespace Tufao
