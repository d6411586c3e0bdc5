#pragma once

#include "parlo/messages/citp_msex.h"

#include <QMetaType>

#include <vector>

namespace CITP {

// Generic element information: the elements of a library of any type but
// media and effects. Read in MSEX 1.1 and 1.2 only, any other version making
// it invalid; 1.2's 16-bit count is checked against the bytes left, as in
// ELIn.
class Msg_MSEX_GLEI : public Msg_MSEX {
public:
    struct GenericInformation {
        unsigned char ElementNumber = 0;
        unsigned char DMXRangeMin = 0;
        unsigned char DMXRangeMax = 0;
        QString Name;
        quint64 VersionTimestamp = 0;
        // From MSEX 1.2 on.
        unsigned int SerialNumber = 0;
    };

    Msg_MSEX_GLEI() = default;
    explicit Msg_MSEX_GLEI(QByteArray const& bytes);
    Msg_MSEX_GLEI(Msg_MSEX_GLEI const&) = default;
    Msg_MSEX_GLEI& operator=(Msg_MSEX_GLEI const&) = default;
    ~Msg_MSEX_GLEI() override;

    std::vector<GenericInformation> const& GetGenericInformation() const { return m_elements; }
    QString const& GetLibraryId() const { return m_libraryId; }
    // Carried from MSEX 1.2 on; 0 in a 1.1 message.
    unsigned char GetLibraryType() const { return m_libraryType; }

private:
    std::vector<GenericInformation> m_elements;
    QString m_libraryId;
    unsigned char m_libraryType = 0;
};

QString& operator>>(QString& text, Msg_MSEX_GLEI const& message);

} // namespace CITP

Q_DECLARE_METATYPE(CITP::Msg_MSEX_GLEI)
