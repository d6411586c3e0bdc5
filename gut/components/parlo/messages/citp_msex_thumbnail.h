#pragma once

#include "parlo/messages/citp_msex.h"

#include <QMetaType>

namespace CITP {

// What the two thumbnail replies share. They are read only when their CITP
// header was sound, and a reply whose reading stops (an MSEX version above
// 1.2, a message that ends before its image size, an image size beyond the
// message) is invalid, so that it is never delivered; a zero-length image
// read whole stays valid.
class Msg_MSEX_Thumbnail_Response_Base : public Msg_MSEX {
public:
    Msg_MSEX_Thumbnail_Response_Base() = default;
    // Reads the headers only.
    explicit Msg_MSEX_Thumbnail_Response_Base(QByteArray const& bytes);
    Msg_MSEX_Thumbnail_Response_Base(Msg_MSEX_Thumbnail_Response_Base const&) = default;
    Msg_MSEX_Thumbnail_Response_Base& operator=(Msg_MSEX_Thumbnail_Response_Base const&) = default;
    ~Msg_MSEX_Thumbnail_Response_Base() override;

    unsigned char GetLibraryType() const { return m_libraryType; }
    QString const& GetLibraryId() const { return m_libraryId; }
    unsigned short GetThumbnailHeight() const { return m_thumbnailHeight; }
    unsigned short GetThumbnailWidth() const { return m_thumbnailWidth; }
    // The four letters of the format code.
    QString const& GetThumbnailFormat() const { return m_thumbnailFormat; }
    // The image: a view that shares the received message's bytes (and keeps
    // them alive), so it is not followed by a zero byte as a copy would be.
    QByteArray const& GetThumbnailBuffer() const { return m_thumbnailBuffer; }

protected:
    // From the library type on; an element's reply (given where to put its
    // element number) has that number between the library and the format.
    void ReadThumbnail(QByteArray const& bytes, unsigned char* elementNumber);

private:
    unsigned char m_libraryType = 0;
    QString m_libraryId;
    unsigned short m_thumbnailHeight = 0;
    unsigned short m_thumbnailWidth = 0;
    QString m_thumbnailFormat;
    QByteArray m_thumbnailBuffer;
};

// A library's thumbnail.
class Msg_MSEX_ELTH : public Msg_MSEX_Thumbnail_Response_Base {
public:
    Msg_MSEX_ELTH() = default;
    explicit Msg_MSEX_ELTH(QByteArray const& bytes);
    Msg_MSEX_ELTH(Msg_MSEX_ELTH const&) = default;
    Msg_MSEX_ELTH& operator=(Msg_MSEX_ELTH const&) = default;
    ~Msg_MSEX_ELTH() override;
};

// An element's thumbnail.
class Msg_MSEX_ETHN : public Msg_MSEX_Thumbnail_Response_Base {
public:
    Msg_MSEX_ETHN() = default;
    explicit Msg_MSEX_ETHN(QByteArray const& bytes);
    Msg_MSEX_ETHN(Msg_MSEX_ETHN const&) = default;
    Msg_MSEX_ETHN& operator=(Msg_MSEX_ETHN const&) = default;
    ~Msg_MSEX_ETHN() override;

    unsigned char GetElementNumber() const { return m_elementNumber; }

private:
    unsigned char m_elementNumber = 0;
};

QString& operator>>(QString& text, Msg_MSEX_Thumbnail_Response_Base const& message);
QString& operator>>(QString& text, Msg_MSEX_ETHN const& message);

} // namespace CITP

Q_DECLARE_METATYPE(CITP::Msg_MSEX_ELTH)
Q_DECLARE_METATYPE(CITP::Msg_MSEX_ETHN)
