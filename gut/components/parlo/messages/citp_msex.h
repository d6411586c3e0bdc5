#pragma once

#include "parlo/messages/citp_header.h"

namespace CITP {

// The MSEX layer: its version bytes at offsets 20 and 21 choose the layout
// of the body, its content type at 22 to 25 names the message.
class Msg_MSEX : public Msg_Header {
public:
    // The two headers together: every MSEX body begins here.
    static constexpr qsizetype MIN_MSEX_LENGTH = 26;

    Msg_MSEX() = default;
    // A message for sending, MSEX major version 1.
    Msg_MSEX(unsigned char minorVersion, QString const& contentType);
    // Reads the CITP header, then the MSEX header when the message holds it.
    explicit Msg_MSEX(QByteArray const& bytes);
    Msg_MSEX(Msg_MSEX const&) = default;
    Msg_MSEX& operator=(Msg_MSEX const&) = default;
    ~Msg_MSEX() override;

    // The MSEX content type of a raw message; empty below 26 bytes.
    static QString GetCookie(QByteArray const& bytes);

    unsigned char GetMsexVersionMajor() const { return m_versionMajor; }
    unsigned char GetMsexVersionMinor() const { return m_versionMinor; }
    QString const& GetMsexContentType() const { return m_contentType; }

private:
    friend QByteArray& operator>>(QByteArray& out, Msg_MSEX const& message);
    friend QString& operator>>(QString& text, Msg_MSEX const& message);

    unsigned char m_versionMajor = 0;
    unsigned char m_versionMinor = 0;
    QString m_contentType;
};

// Writes both headers into the emptied buffer; the message's own writer
// appends its body and sets the size.
QByteArray& operator>>(QByteArray& out, Msg_MSEX const& message);
QString& operator>>(QString& text, Msg_MSEX const& message);

} // namespace CITP
