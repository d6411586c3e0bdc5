#pragma once

#include "parlo/messages/citp_msex.h"

#include <QMetaType>

#include <vector>

namespace CITP {

// Media element information: the clips of one media library. A version it
// does not know leaves it valid with no elements; MSEX 1.2's 16-bit count is
// checked against the bytes left, as in ELIn.
class Msg_MSEX_MEIN : public Msg_MSEX {
public:
    struct MediaInformation {
        unsigned char Number = 0;
        unsigned char DMXRangeMin = 0;
        unsigned char DMXRangeMax = 0;
        QString MediaName;
        quint64 MediaVersionTimestamp = 0;
        unsigned short MediaWidth = 0;
        unsigned short MediaHeight = 0;
        unsigned int MediaLength = 0;
        unsigned char MediaFPS = 0;
        // From MSEX 1.2 on.
        unsigned int SerialNumber = 0;
    };

    Msg_MSEX_MEIN() = default;
    explicit Msg_MSEX_MEIN(QByteArray const& bytes);
    Msg_MSEX_MEIN(Msg_MSEX_MEIN const&) = default;
    Msg_MSEX_MEIN& operator=(Msg_MSEX_MEIN const&) = default;
    ~Msg_MSEX_MEIN() override;

    QString const& GetLibraryId() const { return m_libraryId; }
    std::vector<MediaInformation> const& GetMediaInformation() const { return m_media; }

private:
    QString m_libraryId;
    std::vector<MediaInformation> m_media;
};

QString& operator>>(QString& text, Msg_MSEX_MEIN const& message);

} // namespace CITP

Q_DECLARE_METATYPE(CITP::Msg_MSEX_MEIN)
