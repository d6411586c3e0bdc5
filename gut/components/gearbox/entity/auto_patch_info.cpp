/*
 * Turns the layer texts of a media server into a nested Qt map. Each text is split at its slashes
 * and passes through three filters; what survives becomes one entry in a list, and the list goes
 * into the result under a single key. The key functions return shared strings, so a reader of the
 * map can look entries up by the same keys.
 */
#include "gearbox/entity/auto_patch_info.h"

#include "gearbox/model/gearbox_log.h"

#include <QStringList>
#include <QVariantList>

namespace GearBox {

namespace {

// The parts of a qualifying layer text.
enum AutoPatchPart {
    // The order is the position in the split text, as these values index the parts directly;
    // PartCount must stay last.
    Protocol,
    SubnetPart,
    UniversePart,
    ChannelPart,
    Marker,
    PersonalityPart,
    PartCount
};

} // namespace

Os::Log::Context const& AutopatchLogContext()
{
    static Os::Log::Context const context("Autopatch", GearBoxLogContext(), Os::Log::AllButDebug);
    return context;
}

QString const& auto_patch_info::Subfixtures()
{
    // Built once on the first call and kept until the program ends, so the returned reference
    // stays valid.
    static QString const key = QStringLiteral("subfixtures");
    return key;
}

QString const& auto_patch_info::Subnet()
{
    static QString const key = QStringLiteral("subnet");
    return key;
}

QString const& auto_patch_info::Universe()
{
    static QString const key = QStringLiteral("universe");
    return key;
}

QString const& auto_patch_info::Channel()
{
    static QString const key = QStringLiteral("channel");
    return key;
}

QString const& auto_patch_info::Personality()
{
    static QString const key = QStringLiteral("personality");
    return key;
}

QVariantMap auto_patch_info::CitpLayersToMap(QString const& product, std::vector<QString> const& layers)
{
    QVariantList subfixtures;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        QString const& layer = layers[i];
        // Logged ahead of the filters, so rejected layers show up too.
        OS_LOG(AutopatchLogContext(), Os::Log::Information,
               "product " << product.toLatin1().constData() << " layer " << static_cast<int>(i) << ": "
                          << layer.toLatin1().constData());
        // Empty parts are kept so that later ones don't shift: "ArtNet//2/17/PersonalityID/5"
        // still has six parts, and its subnet reads 0.
        QStringList const parts = layer.split(QLatin1Char('/'), Qt::KeepEmptyParts);
        if (parts.size() != PartCount)
            continue;
        if (!parts[Protocol].contains(QLatin1String("ArtNet")) && !parts[Protocol].contains(QLatin1String("Art-Net")))
            continue;
        if (!parts[Marker].contains(QLatin1String("PersonalityID")))
            continue;
        QVariantMap subfixture;
        subfixture[Subnet()] = parts[SubnetPart].toInt();
        subfixture[Universe()] = parts[UniversePart].toInt();
        subfixture[Channel()] = parts[ChannelPart].toInt();
        subfixture[Personality()] = parts[PersonalityPart];
        subfixtures.append(subfixture);
    }
    QVariantMap result;
    // Without an entry the key itself is absent, not present with an empty list.
    if (!subfixtures.isEmpty())
        result[Subfixtures()] = subfixtures;
    return result;
}

} // namespace GearBox
