#pragma once

#include "parlo/messages/citp_msex.h"

#include <vector>

namespace CITP {

// The requests the console sends a media server, each built in the MSEX
// version the server reported in its SInf and written only; they are logged
// through the MSEX layer's text. Counts wrap at the width of their field.

// Get element information: the elements of one library, all of them when
// the list is empty.
class Msg_MSEX_GEIN : public Msg_MSEX {
public:
    Msg_MSEX_GEIN(unsigned char minorVersion, unsigned char libraryType, QString const& libraryId,
                  std::vector<unsigned char> const& elementNumbers);
    Msg_MSEX_GEIN(Msg_MSEX_GEIN const&) = default;
    Msg_MSEX_GEIN& operator=(Msg_MSEX_GEIN const&) = default;
    ~Msg_MSEX_GEIN() override;

private:
    friend QByteArray& operator>>(QByteArray& out, Msg_MSEX_GEIN const& message);

    unsigned char m_libraryType = 0;
    QString m_libraryId;
    std::vector<unsigned char> m_elementNumbers;
};

// Get element library information: the sub-libraries of a parent ("0,0,0,0"
// the root; MSEX 1.0 knows only the root and sends no parent), all of them
// when the list is empty.
class Msg_MSEX_GELI : public Msg_MSEX {
public:
    Msg_MSEX_GELI(unsigned char minorVersion, unsigned char libraryType, QString libraryParentId,
                  std::vector<unsigned char> const& libraryNumbers);
    Msg_MSEX_GELI(Msg_MSEX_GELI const&) = default;
    Msg_MSEX_GELI& operator=(Msg_MSEX_GELI const&) = default;
    ~Msg_MSEX_GELI() override;

private:
    friend QByteArray& operator>>(QByteArray& out, Msg_MSEX_GELI const& message);

    unsigned char m_libraryType = 0;
    QString m_libraryParentId;
    std::vector<unsigned char> m_libraryNumbers;
};

// Get element library thumbnail, with the aspect ratio kept. The height
// comes before the width here and after it on the wire.
class Msg_MSEX_GELT : public Msg_MSEX {
public:
    Msg_MSEX_GELT(unsigned char minorVersion, unsigned char libraryType, std::vector<QString> const& libraryIds,
                  unsigned short thumbnailHeight, unsigned short thumbnailWidth, QString const& thumbnailFormat);
    Msg_MSEX_GELT(Msg_MSEX_GELT const&) = default;
    Msg_MSEX_GELT& operator=(Msg_MSEX_GELT const&) = default;
    ~Msg_MSEX_GELT() override;

private:
    friend QByteArray& operator>>(QByteArray& out, Msg_MSEX_GELT const& message);

    unsigned char m_libraryType = 0;
    std::vector<QString> m_libraryIds;
    unsigned short m_thumbnailHeight = 0;
    unsigned short m_thumbnailWidth = 0;
    QString m_thumbnailFormat;
};

// Get element thumbnail. From MSEX 1.1 on a library text of six characters
// or fewer cannot be a library id: the request is invalid and writes nothing.
class Msg_MSEX_GETH : public Msg_MSEX {
public:
    Msg_MSEX_GETH(unsigned char minorVersion, unsigned char libraryType, QString const& libraryId,
                  unsigned short thumbnailHeight, unsigned short thumbnailWidth, QString const& thumbnailFormat,
                  std::vector<unsigned char> const& elementNumbers);
    Msg_MSEX_GETH(Msg_MSEX_GETH const&) = default;
    Msg_MSEX_GETH& operator=(Msg_MSEX_GETH const&) = default;
    ~Msg_MSEX_GETH() override;

private:
    friend QByteArray& operator>>(QByteArray& out, Msg_MSEX_GETH const& message);

    unsigned char m_libraryType = 0;
    QString m_libraryId;
    unsigned short m_thumbnailHeight = 0;
    unsigned short m_thumbnailWidth = 0;
    QString m_thumbnailFormat;
    std::vector<unsigned char> m_elementNumbers;
};

// Each empties the buffer and writes the whole request, its size set; the
// GETh writer leaves the buffer as it is when the request is invalid.
QByteArray& operator>>(QByteArray& out, Msg_MSEX_GEIN const& message);
QByteArray& operator>>(QByteArray& out, Msg_MSEX_GELI const& message);
QByteArray& operator>>(QByteArray& out, Msg_MSEX_GELT const& message);
QByteArray& operator>>(QByteArray& out, Msg_MSEX_GETH const& message);

} // namespace CITP
