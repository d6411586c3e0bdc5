#pragma once

#include "playback/playback/pb_page.h"

#include <QMetaType>
#include <QObject>

Q_DECLARE_METATYPE(pb::HPage)

namespace pb {

// The one Qt object of the process that tells of page changes, emitted on
// the thread that changed the page.
class PageQtEmitter : public QObject {
    Q_OBJECT

public:
    // Made without a parent at the first call and never destroyed here.
    static PageQtEmitter& Get();

signals:
    void txPageChanged(pb::HPage page);
};

} // namespace pb
