#pragma once

#include <QObject>

namespace Comm {
class ObjectMap;
}

namespace KESTRINE {

// Hands the media-server client the complete list of the servers this node
// serves a patch for, every time a fixture changes and when asked: one entry
// for each media-server patch record of a live fixture that names this node.
class kestrine_patch_detector : public QObject {
    Q_OBJECT

public:
    // The process's detector, made on the first call; the show's fixture
    // array must exist then.
    static kestrine_patch_detector* Get();

    // Follows the current show's fixture array.
    kestrine_patch_detector();

    void rebuild();

public Q_SLOTS:
    void signalled(Comm::ObjectMap const& changes);
};

} // namespace KESTRINE
