/*
 * Turns each announcement into a Debug log line and then a Qt signal that carries the id as a
 * QString. Narrow ids pass through one conversion first, so slots see a single type whichever
 * overload was called. The object keeps no record of what it announced: a repeated id is logged
 * and emitted again.
 */
#include "gearbox/model/fixture_publisher.h"

#include "gearbox/model/gearbox_log.h"

namespace GearBox {

namespace {

// Maps each byte to one character, so byte 0xE9 becomes U+00E9. The length comes from size(), so a
// zero byte inside the id does not end it.
QString FixtureIdText(qor::cstring const& id)
{
    return QString::fromLatin1(id.data(), static_cast<qsizetype>(id.size()));
}

} // namespace

// The static's initialisation is thread-safe, so first calls that race still get the same object.
FixturePublisher* FixturePublisher::GetInstance()
{
    // Lives as long as the process: receivers on any thread may hold it.
    static FixturePublisher* const instance = new FixturePublisher;
    return instance;
}

void FixturePublisher::EmitFixtureCreated(qor::cstring const& id)
{
    OS_LOG(FixturePublisherLogContext(), Os::Log::Debug,
           "FixturePublisher::EmitFixtureCreated fixtureId " << id.c_str());
    emit fixtureCreated(FixtureIdText(id));
}

void FixturePublisher::EmitFixtureUpdated(qor::cstring const& id)
{
    OS_LOG(FixturePublisherLogContext(), Os::Log::Debug,
           "FixturePublisher::EmitFixtureUpdated fixtureId " << id.c_str());
    emit fixtureUpdated(FixtureIdText(id));
}

void FixturePublisher::EmitFixtureOnline(QString const& id)
{
    // Only the log text is narrowed to Latin-1; the signal passes on the id unchanged.
    OS_LOG(FixturePublisherLogContext(), Os::Log::Debug,
           "FixturePublisher::EmitFixtureOnline fixtureId " << id.toLatin1().constData());
    emit fixtureOnline(id);
}

void FixturePublisher::EmitFixtureOffline(QString const& id)
{
    OS_LOG(FixturePublisherLogContext(), Os::Log::Debug,
           "FixturePublisher::EmitFixtureOffline fixtureId " << id.toLatin1().constData());
    emit fixtureOffline(id);
}

void FixturePublisher::EmitAssociatedToShowFixture(qor::cstring const& id)
{
    OS_LOG(FixturePublisherLogContext(), Os::Log::Debug,
           "FixturePublisher::EmitAssociatedToShowFixture fixtureId " << id.c_str());
    emit associatedToShowFixture(FixtureIdText(id));
}

void FixturePublisher::EmitAssociatedToShowFixture(QString const& id)
{
    OS_LOG(FixturePublisherLogContext(), Os::Log::Debug,
           "FixturePublisher::EmitAssociatedToShowFixture fixtureId " << id.toLatin1().constData());
    emit associatedToShowFixture(id);
}

} // namespace GearBox
