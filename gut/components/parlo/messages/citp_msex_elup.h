#pragma once

#include "parlo/messages/citp_msex.h"

#include <QMetaType>

#include <array>

namespace CITP {

// Element library updated: a library changed, with what changed in its
// flags and, from MSEX 1.2 on, which elements and sub-libraries.
class Msg_MSEX_ELUP : public Msg_MSEX {
public:
    // Bit n of a set is bit n mod 8 of byte n div 8: element or sub-library n.
    using BitSet = std::array<unsigned char, 32>;

    enum UpdateFlag : unsigned char {
        ExistingElementsUpdated = 0x01,
        ElementsAddedOrRemoved = 0x02,
        SubLibrariesUpdated = 0x04,
        SubLibrariesAddedOrRemoved = 0x08,
        // From MSEX 1.2 on.
        AllElementsAffected = 0x10,
        AllSubLibrariesAffected = 0x20,
    };

    Msg_MSEX_ELUP() = default;
    explicit Msg_MSEX_ELUP(QByteArray const& bytes);
    Msg_MSEX_ELUP(Msg_MSEX_ELUP const&) = default;
    Msg_MSEX_ELUP& operator=(Msg_MSEX_ELUP const&) = default;
    ~Msg_MSEX_ELUP() override;

    QString const& GetLibraryId() const { return m_libraryId; }
    unsigned char GetLibraryType() const { return m_libraryType; }
    // As received; only the log reads them.
    unsigned char GetUpdateFlags() const { return m_updateFlags; }
    BitSet const& GetAffectedElements() const { return m_affectedElements; }
    BitSet const& GetAffectedLibraries() const { return m_affectedLibraries; }
    bool GetElementChanged(unsigned char element) const { return IsSet(m_affectedElements, element); }
    bool GetSublibraryChanged(unsigned char library) const { return IsSet(m_affectedLibraries, library); }

private:
    static bool IsSet(BitSet const& set, unsigned char n) { return set[n / 8] >> (n % 8) & 1; }

    QString m_libraryId;
    unsigned char m_libraryType = 0;
    unsigned char m_updateFlags = 0;
    BitSet m_affectedElements{};
    BitSet m_affectedLibraries{};
};

QString& operator>>(QString& text, Msg_MSEX_ELUP const& message);

} // namespace CITP

Q_DECLARE_METATYPE(CITP::Msg_MSEX_ELUP)
