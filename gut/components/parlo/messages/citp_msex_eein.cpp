#include "parlo/messages/citp_msex_eein.h"

#include "parlo/messages/citp_fields.h"
#include "parlo/messages/citp_stream.h"

namespace CITP {

namespace {

constexpr qsizetype eein_least_entry = 1 + 4 + 1 + 1 + 2 + 1;

} // namespace

Msg_MSEX_EEIN::Msg_MSEX_EEIN(QByteArray const& bytes) : Msg_MSEX(bytes)
{
    unsigned char const minor = GetMsexVersionMinor();
    if (minor > 2) {
        SetInvalid();
        return;
    }
    BodyReader body(bytes, MIN_MSEX_LENGTH);
    m_libraryId = body.Library(minor);
    unsigned int const count = minor == 2 ? body.U16() : body.U8();
    if (minor == 2 && !body.Holds(count, eein_least_entry)) {
        SetInvalid();
        return;
    }
    m_effects.reserve(count);
    for (unsigned int i = 0; i < count; ++i) {
        EffectInformation effect;
        effect.ElementNumber = body.U8();
        if (minor == 2)
            effect.SerialNumber = body.U32();
        effect.DMXRangeMin = body.U8();
        effect.DMXRangeMax = body.U8();
        effect.EffectName = body.Ucs2();
        unsigned int const parameters = body.U8();
        effect.EffectParameterNames.reserve(parameters);
        for (unsigned int p = 0; p < parameters; ++p)
            effect.EffectParameterNames.push_back(body.Ucs2());
        m_effects.push_back(std::move(effect));
    }
}

Msg_MSEX_EEIN::~Msg_MSEX_EEIN() = default;

QString& operator>>(QString& text, Msg_MSEX_EEIN const& message)
{
    text >> static_cast<Msg_MSEX const&>(message);
    bool const serial = message.GetMsexVersionMinor() == 2;
    addToStr(text, QStringLiteral(" LibraryID="), message.GetLibraryId());
    addToStr(text, QStringLiteral(" ELementCount="), static_cast<unsigned int>(message.GetEffectInformation().size()));
    for (Msg_MSEX_EEIN::EffectInformation const& effect : message.GetEffectInformation()) {
        addToStr(text, QStringLiteral("\n\t#="), effect.ElementNumber);
        if (serial)
            addToStr(text, QStringLiteral(" Serial#="), effect.SerialNumber);
        addToStr(text, QStringLiteral(" DMXRangeMin="), effect.DMXRangeMin);
        addToStr(text, QStringLiteral(" DMXRangeMax="), effect.DMXRangeMax);
        addToStr(text, QStringLiteral(" EffectName="), effect.EffectName);
        addToStr(text, QStringLiteral(" #params="), static_cast<unsigned int>(effect.EffectParameterNames.size()));
        for (QString const& name : effect.EffectParameterNames)
            addToStr(text, QStringLiteral("\n\t\tname="), name);
        if (!effect.EffectParameterNames.empty())
            text += QLatin1Char('\n');
    }
    return text;
}

} // namespace CITP
