#pragma once

#include "system/qorlib/string.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <list>

namespace GearBox {

// Announces paths of a media-server object's tree, named by the object's
// id text, on the calling thread. The single-path forms stay silent for an
// empty path or id, the list forms for an empty list or id.
class TreeNodePublisher : public QObject {
    Q_OBJECT

public:
    // Made at the first call, without a parent.
    static TreeNodePublisher* GetInstance();

    void EmitNodeCreated(qor::cstring const& path, qor::cstring const& id);
    void EmitNodeCreated(std::list<qor::cstring> const& paths, qor::cstring const& id);
    void EmitNodeCreated(QStringList const& paths, QString const& id);
    void EmitNodeUpdated(qor::cstring const& path, qor::cstring const& id);
    void EmitNodeUpdated(std::list<qor::cstring> const& paths, qor::cstring const& id);
    void EmitNodeUpdated(QStringList const& paths, QString const& id);
    void EmitNodeRemoved(qor::cstring const& path, qor::cstring const& id);
    void EmitNodeRemoved(QStringList const& paths, QString const& id);
    void EmitNodeRefresh(qor::cstring const& path, qor::cstring const& id);
    void EmitNodeRefresh(std::list<qor::cstring> const& paths, qor::cstring const& id);
    void EmitMetadataCompleted(qor::cstring const& id);

signals:
    void nodeCreated(QString, QString);
    void nodeCreated(QStringList, QString);
    void nodeUpdated(QString, QString);
    void nodeUpdated(QStringList, QString);
    void nodeRemoved(QString, QString);
    void nodeRemoved(QStringList, QString);
    void metadataCompleted(QString);
    void nodeRefresh(QString, QString);
    void nodeRefresh(QStringList, QString);

private:
    TreeNodePublisher() = default;
};

} // namespace GearBox
