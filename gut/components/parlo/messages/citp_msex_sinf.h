#pragma once

#include "parlo/messages/citp_msex.h"

#include <vector>

namespace CITP {

// Server information, what a media server answers a console's CInf with; read
// only. Versions 1.0 and 1.1 share one layout, 1.2 adds the UUID and the
// supported versions, library types and formats, which stay empty or 0 in a
// message of an earlier version.
class Msg_MSEX_SINF : public Msg_MSEX {
public:
    Msg_MSEX_SINF() = default;
    // A major version other than 1, or a minor version above 2, makes the
    // message invalid with nothing read.
    explicit Msg_MSEX_SINF(QByteArray const& bytes);
    Msg_MSEX_SINF(Msg_MSEX_SINF const&) = default;
    Msg_MSEX_SINF& operator=(Msg_MSEX_SINF const&) = default;
    ~Msg_MSEX_SINF() override;

    QString const& GetProductName() const { return m_productName; }
    unsigned char GetProductVersionMajor() const { return m_productVersionMajor; }
    unsigned char GetProductVersionMinor() const { return m_productVersionMinor; }
    // One DMX source text per layer, in layer order.
    std::vector<QString> GetLayerInformations() const { return m_layerInformations; }
    // The minor version this server is spoken to in: that of its SInf.
    unsigned char GetHighestMsexVersion() const { return m_highestMsexVersion; }
    QString const& GetUUID() const { return m_uuid; }
    unsigned char GetProductVersionBugfix() const { return m_productVersionBugfix; }
    // Major version times 256 plus minor version.
    std::vector<unsigned short> const& GetSupportedMSEXVersions() const { return m_supportedMsexVersions; }
    // Bit t-1 set: library type t is supported.
    unsigned short GetSupportedLibraryTypes() const { return m_supportedLibraryTypes; }
    std::vector<unsigned int> const& GetThumbnailFormats() const { return m_thumbnailFormats; }
    std::vector<unsigned int> const& GetStreamFormats() const { return m_streamFormats; }

private:
    friend QString& operator>>(QString& text, Msg_MSEX_SINF const& message);

    QString m_productName;
    unsigned char m_productVersionMajor = 0;
    unsigned char m_productVersionMinor = 0;
    std::vector<QString> m_layerInformations;
    unsigned char m_highestMsexVersion = 0;
    QString m_uuid;
    unsigned char m_productVersionBugfix = 0;
    std::vector<unsigned short> m_supportedMsexVersions;
    unsigned short m_supportedLibraryTypes = 0;
    std::vector<unsigned int> m_thumbnailFormats;
    std::vector<unsigned int> m_streamFormats;
};

// The server's own fields only, without the headers' text.
QString& operator>>(QString& text, Msg_MSEX_SINF const& message);

} // namespace CITP
