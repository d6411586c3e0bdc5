#pragma once

#include "parlo/messages/citp_msex.h"

#include <QMetaType>

#include <vector>

namespace CITP {

// Layer status: what each layer of a media server plays. Read in MSEX 1.0
// and 1.2; any other version makes the message invalid with no entry.
class Msg_MSEX_LSTA : public Msg_MSEX {
public:
    struct LayerStatus {
        unsigned char LayerNumber = 0;
        unsigned char PhysicalOutput = 0;
        QString MediaLibraryId;
        unsigned char MediaNumber = 0;
        QString MediaName;
        unsigned int MediaPosition = 0;
        unsigned int MediaLength = 0;
        unsigned char MediaFPS = 0;
        unsigned int LayerStatusFlags = 0;
        // Carried from MSEX 1.2 on.
        unsigned char MediaLibraryType = 0;
    };

    Msg_MSEX_LSTA() = default;
    explicit Msg_MSEX_LSTA(QByteArray const& bytes);
    Msg_MSEX_LSTA(Msg_MSEX_LSTA const&) = default;
    Msg_MSEX_LSTA& operator=(Msg_MSEX_LSTA const&) = default;
    ~Msg_MSEX_LSTA() override;

    std::vector<LayerStatus> const& GetLayerStatus() const { return m_layers; }

private:
    std::vector<LayerStatus> m_layers;
};

QString& operator>>(QString& text, Msg_MSEX_LSTA const& message);

} // namespace CITP

Q_DECLARE_METATYPE(CITP::Msg_MSEX_LSTA)
