#pragma once

#include "parlo/messages/citp_msex.h"

#include <QMetaType>

#include <vector>

namespace CITP {

// Element library information: the libraries of one type that a server
// holds under the library asked about. Read only when its CITP header was
// sound. MSEX 1.2 counts its libraries in 16 bits: a count whose entries
// cannot fit in the bytes left makes the message invalid, with none.
class Msg_MSEX_ELIN : public Msg_MSEX {
public:
    struct ElementLibraryInformation {
        QString LibraryId;
        unsigned char DMXRangeMin = 0;
        unsigned char DMXRangeMax = 0;
        QString Name;
        unsigned short ElementCount = 0;
        // From MSEX 1.1 on.
        unsigned short SubLibraryCount = 0;
        // From MSEX 1.2 on.
        unsigned int SerialNumber = 0;
    };

    Msg_MSEX_ELIN() = default;
    explicit Msg_MSEX_ELIN(QByteArray const& bytes);
    Msg_MSEX_ELIN(Msg_MSEX_ELIN const&) = default;
    Msg_MSEX_ELIN& operator=(Msg_MSEX_ELIN const&) = default;
    ~Msg_MSEX_ELIN() override;

    std::vector<ElementLibraryInformation> const& GetLibraries() const { return m_libraries; }
    unsigned char GetLibraryType() const { return m_libraryType; }

private:
    std::vector<ElementLibraryInformation> m_libraries;
    unsigned char m_libraryType = 0;
};

QString& operator>>(QString& text, Msg_MSEX_ELIN const& message);

} // namespace CITP

Q_DECLARE_METATYPE(CITP::Msg_MSEX_ELIN)
