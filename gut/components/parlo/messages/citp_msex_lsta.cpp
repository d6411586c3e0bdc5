/*
 * Reads the layer entries of a received status message and renders them as text, one line per
 * layer. The base class reads the headers first, since the minor version found there decides
 * whether an entry has a library type and which form its library id takes. Each entry is then read
 * field by field in wire order.
 */
#include "parlo/messages/citp_msex_lsta.h"

#include "parlo/messages/citp_fields.h"
#include "parlo/messages/citp_stream.h"

namespace CITP {

Msg_MSEX_LSTA::Msg_MSEX_LSTA(QByteArray const& bytes) : Msg_MSEX(bytes)
{
    BodyReader body(bytes, MIN_MSEX_LENGTH);
    // One byte, so at most 255 entries are reserved and read, however short the message is.
    unsigned int const count = body.U8();
    unsigned char const minor = GetMsexVersionMinor();
    if (minor != 0 && minor != 2) {
        SetInvalid();
        return;
    }
    m_layers.reserve(count);
    for (unsigned int i = 0; i < count; ++i) {
        LayerStatus layer;
        layer.LayerNumber = body.U8();
        layer.PhysicalOutput = body.U8();
        // In 1.2 this byte stands ahead of the library id; skipping it would shift the rest of the
        // entry by one.
        if (minor == 2)
            layer.MediaLibraryType = body.U8();
        layer.MediaLibraryId = body.Library(minor);
        layer.MediaNumber = body.U8();
        layer.MediaName = body.Ucs2();
        layer.MediaPosition = body.U32();
        layer.MediaLength = body.U32();
        layer.MediaFPS = body.U8();
        layer.LayerStatusFlags = body.U32();
        m_layers.push_back(std::move(layer));
    }
}

Msg_MSEX_LSTA::~Msg_MSEX_LSTA() = default;

QString& operator>>(QString& text, Msg_MSEX_LSTA const& message)
{
    // The cast picks the base class's writer; without it this operator would call itself.
    text >> static_cast<Msg_MSEX const&>(message);
    bool const withType = message.GetMsexVersionMinor() == 2;
    addToStr(text, QStringLiteral(" LayerCount="), static_cast<unsigned int>(message.GetLayerStatus().size()));
    for (Msg_MSEX_LSTA::LayerStatus const& layer : message.GetLayerStatus()) {
        // The line break leads each layer, so the text ends without one.
        addToStr(text, QStringLiteral("\n\t#="), layer.LayerNumber);
        addToStr(text, QStringLiteral(" PhysicalOutput="), layer.PhysicalOutput);
        if (withType)
            addToStr(text, QStringLiteral(" LibraryType="), layer.MediaLibraryType);
        addToStr(text, QStringLiteral(" LibraryID="), layer.MediaLibraryId);
        addToStr(text, QStringLiteral(" MediaNumber="), layer.MediaNumber);
        addToStr(text, QStringLiteral(" MediaName="), layer.MediaName);
        addToStr(text, QStringLiteral(" MediaPosition="), layer.MediaPosition);
        addToStr(text, QStringLiteral(" MediaLength="), layer.MediaLength);
        addToStr(text, QStringLiteral(" MediaFPS="), layer.MediaFPS);
        addToStr(text, QStringLiteral(" LayerStatusFlags="), layer.LayerStatusFlags);
    }
    return text;
}

} // namespace CITP
