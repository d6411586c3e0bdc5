#pragma once

#include "parlo/messages/citp_msex.h"

#include <QMetaType>

#include <vector>

namespace CITP {

// Effect element information: the effects of one effect library with the
// names of their parameters. A version it does not know makes it invalid;
// MSEX 1.2's 16-bit count is checked against the bytes left, as in ELIn.
class Msg_MSEX_EEIN : public Msg_MSEX {
public:
    struct EffectInformation {
        unsigned char ElementNumber = 0;
        unsigned char DMXRangeMin = 0;
        unsigned char DMXRangeMax = 0;
        QString EffectName;
        std::vector<QString> EffectParameterNames;
        // From MSEX 1.2 on.
        unsigned int SerialNumber = 0;
    };

    Msg_MSEX_EEIN() = default;
    explicit Msg_MSEX_EEIN(QByteArray const& bytes);
    Msg_MSEX_EEIN(Msg_MSEX_EEIN const&) = default;
    Msg_MSEX_EEIN& operator=(Msg_MSEX_EEIN const&) = default;
    ~Msg_MSEX_EEIN() override;

    QString const& GetLibraryId() const { return m_libraryId; }
    std::vector<EffectInformation> const& GetEffectInformation() const { return m_effects; }

private:
    QString m_libraryId;
    std::vector<EffectInformation> m_effects;
};

QString& operator>>(QString& text, Msg_MSEX_EEIN const& message);

} // namespace CITP

Q_DECLARE_METATYPE(CITP::Msg_MSEX_EEIN)
