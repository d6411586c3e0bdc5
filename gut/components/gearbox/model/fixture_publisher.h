#pragma once

#include "system/qorlib/string.h"

#include <QObject>
#include <QString>

namespace GearBox {

// Announces media-server objects as a whole, by id text, on the calling
// thread; every operation emits, an empty id too.
class FixturePublisher : public QObject {
    Q_OBJECT

public:
    // Made at the first call, without a parent.
    static FixturePublisher* GetInstance();

    void EmitFixtureCreated(qor::cstring const& id);
    void EmitFixtureUpdated(qor::cstring const& id);
    void EmitFixtureOnline(QString const& id);
    void EmitFixtureOffline(QString const& id);
    void EmitAssociatedToShowFixture(qor::cstring const& id);
    void EmitAssociatedToShowFixture(QString const& id);

signals:
    void fixtureCreated(QString);
    void fixtureUpdated(QString);
    void fixtureOnline(QString);
    void fixtureOffline(QString);
    void associatedToShowFixture(QString);

private:
    FixturePublisher() = default;
};

} // namespace GearBox
