#pragma once

#include "system/os/oslog.h"

#include <QString>
#include <QVariantMap>

#include <vector>

namespace GearBox {

// The auto-patch information of a CITP media server: for each layer whose
// DMX source reads "…ArtNet…/subnet/universe/channel/…PersonalityID…/personality"
// (six parts; "Art-Net" too), its Art-Net address and personality.
class auto_patch_info {
public:
    auto_patch_info() = delete;

    // {"subfixtures": [{"subnet", "universe", "channel" as int, "personality"
    // as text}, …]} in layer order, or an empty map when no layer qualifies.
    // `product` names the server in the log only. A number part that is not
    // a decimal integer reads as 0.
    static QVariantMap CitpLayersToMap(QString const& product, std::vector<QString> const& layers);

    static QString const& Subfixtures();
    static QString const& Subnet();
    static QString const& Universe();
    static QString const& Channel();
    static QString const& Personality();
};

// "GearBox.Autopatch", all but Debug.
Os::Log::Context const& AutopatchLogContext();

} // namespace GearBox
