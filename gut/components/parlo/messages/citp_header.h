#pragma once

#include <QByteArray>
#include <QString>

namespace CITP {

// The 20-byte header that begins every CITP message, and the root of the
// message classes: values, copied freely, polymorphic so that a sender can
// tell a message's class from a reference to its header. A message read
// from bytes is never refused by an exception: it keeps its valid flag false.
class Msg_Header {
public:
    static constexpr qsizetype Length = 20;

    // Valid, every number 0 and every text empty, to receive a copy.
    Msg_Header() = default;
    // A header for sending: CITP 1.0, one part, the size of the header alone
    // until the writer of the whole message sets it.
    Msg_Header(unsigned short requestIndex, QString const& contentType);
    // Reads and checks the header of one whole message; a failure is logged
    // on "CITP.Message" and clears the valid flag.
    explicit Msg_Header(QByteArray const& bytes);
    Msg_Header(Msg_Header const&) = default;
    Msg_Header& operator=(Msg_Header const&) = default;
    virtual ~Msg_Header();

    // Peeks at a raw message: its content type (empty below 20 bytes) and its
    // declared size (0 below 20 bytes).
    static QString contentType(QByteArray const& bytes);
    static unsigned int messageSize(QByteArray const& bytes);
    // Puts the buffer's length into its MessageSize field.
    static void setSize(QByteArray& bytes);

    bool IsValid() const { return m_valid; }
    unsigned int GetMessageSize() const { return m_messageSize; }
    unsigned char GetVersionMajor() const { return m_versionMajor; }
    unsigned char GetVersionMinor() const { return m_versionMinor; }
    unsigned short GetRequestIndex() const { return m_requestIndex; }
    unsigned short GetPartCount() const { return m_partCount; }
    unsigned short GetPartIndex() const { return m_partIndex; }
    QString const& GetContentType() const { return m_contentType; }
    // The first four bytes as read; empty in a header built for sending.
    QString const& GetCitpCookie() const { return m_cookie; }

protected:
    void SetInvalid() { m_valid = false; }

private:
    friend QByteArray& operator>>(QByteArray& out, Msg_Header const& header);
    friend QString& operator>>(QString& text, Msg_Header const& header);

    bool m_valid = true;
    unsigned int m_messageSize = 0;
    unsigned char m_versionMajor = 0;
    unsigned char m_versionMinor = 0;
    unsigned short m_requestIndex = 0;
    unsigned short m_partCount = 0;
    unsigned short m_partIndex = 0;
    QString m_contentType;
    QString m_cookie;
};

// Empties the buffer and writes the header into it.
QByteArray& operator>>(QByteArray& out, Msg_Header const& header);
// Appends the header's log text: its request index when it is valid, what
// it read of the cookie and version when it is not.
QString& operator>>(QString& text, Msg_Header const& header);

} // namespace CITP
