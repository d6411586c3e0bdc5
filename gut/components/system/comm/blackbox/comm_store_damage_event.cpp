/*
 * Packs a path and a text into an event's data and unpacks them for the report. Encode and Report
 * must keep the same order and stream version.
 */
#include "system/comm/blackbox/comm_store_damage_event.h"

#include <QDataStream>
#include <QIODevice>
#include <QTextStream>

namespace Comm {

namespace {

QByteArray Encode(QString const& path, QString const& text)
{
    QByteArray data;
    QDataStream stream(&data, QIODevice::WriteOnly);
    stream.setVersion(BlackBox::StreamVersion);
    stream << path << text;
    return data;
}

} // namespace

StoreDamageEvent::StoreDamageEvent(QString const& path, QString const& text)
    : BlackBox::Event(Code, 1, QDateTime(), Encode(path, text))
{}

bool StoreDamageEvent::Report(QTextStream& stream, BlackBox::Event const& event)
{
    if (event.version > 1)
        return false;
    QDataStream data(event.data);
    data.setVersion(BlackBox::StreamVersion);
    QString path;
    QString text;
    data >> path >> text;
    // One test covers both reads, because a failed stream keeps its status, and it comes before
    // any text is written.
    if (data.status() != QDataStream::Ok)
        return false;
    stream << "Damaged store file " << path << "\n" << text << "\n";
    return true;
}

} // namespace Comm
