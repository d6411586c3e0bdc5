/*
 * Turns a commit's object map into the bytes of a log event, and such bytes back into report text.
 * The constructor encodes through CommitData, which asks ActionOf what became of each object;
 * Report walks the same layout through ReportArray and ReportEntry. The two sides share no
 * description of that layout, so a change to what one writes must be matched in what the other
 * reads.
 */
#include "system/comm/blackbox/comm_commit_event.h"

#include <QDataStream>
#include <QTextStream>

#include <cstdint>

namespace Comm {

namespace {

// An entry's id and action byte: the least that each entry of a count takes.
constexpr qint64 LeastEntrySize = 5;

// The order of the tests decides: an object in the attic counts as moved there even at version 1.
CommitEvent::Action ActionOf(ObjectRef<Object> const& ref)
{
    Object const* const object = ref.GetObject();
    if (!object)
        return CommitEvent::Deleted;
    if (object->IsInAttic())
        return CommitEvent::MovedToAttic;
    return object->GetVersion() == 1u ? CommitEvent::Added : CommitEvent::Updated;
}

QByteArray CommitData(SchemaObjectMap const& map, Gut::Guid const& sender)
{
    // Exact unless the commit holds updates, whose versions add four bytes each.
    qsizetype size = Gut::Guid::BinarySize;
    // Each array takes 8 bytes for its id and count, so one with 3 entries adds 8 + 15 = 23.
    for (auto const& array : map)
        size += 8 + LeastEntrySize * qsizetype(array.second.size());
    QByteArray data;
    data.reserve(size);
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setVersion(BlackBox::StreamVersion);
    out << sender;
    for (auto const& [arrayId, objects] : map) {
        out << qint32(arrayId) << qint32(objects.size());
        for (auto const& [objectId, ref] : objects) {
            CommitEvent::Action const action = ActionOf(ref);
            out << qint32(objectId) << qint8(action);
            // ReportEntry reads these four bytes for this action alone; writing them for another
            // would shift every entry after it. The object is there, since ActionOf answers
            // Updated only for a reference that holds one.
            if (action == CommitEvent::Updated)
                out << qint32(std::uint32_t(ref.GetObject()->GetVersion()));
        }
    }
    return data;
}

bool ReportEntry(QTextStream& report, QDataStream& in)
{
    qint32 objectId = 0;
    qint8 action = 0;
    in >> objectId >> action;
    if (in.status() != QDataStream::Ok)
        return false;
    report << "\t\tObject ID " << quint32(objectId);
    switch (action) {
    case CommitEvent::Added:
        report << " Added\n";
        break;
    case CommitEvent::Updated: {
        qint32 version = 0;
        in >> version;
        if (in.status() != QDataStream::Ok)
            return false;
        report << " Updated to v" << quint32(version) << "\n";
        break;
    }
    case CommitEvent::Deleted:
        report << " Deleted\n";
        break;
    case CommitEvent::MovedToAttic:
        report << " Attic'd\n";
        break;
    // Taken as an entry without further bytes, so reading goes on right after the action.
    default:
        report << " (Unknown)\n";
        break;
    }
    return true;
}

bool ReportArray(QTextStream& report, QDataStream& in)
{
    qint32 arrayId = 0;
    qint32 count = 0;
    in >> arrayId >> count;
    if (in.status() != QDataStream::Ok)
        return false;
    // A damaged count is refused before it is looped over.
    if (count < 0 || count * LeastEntrySize > in.device()->bytesAvailable())
        return false;
    report << "\tArray ID " << quint32(arrayId) << "\n";
    // The check above used the least size, so entries can still run out: 10 bytes pass for a count
    // of 2, but a first entry that is an update takes 9 of them and the second fails.
    for (qint32 entry = 0; entry < count; ++entry)
        if (!ReportEntry(report, in))
            return false;
    return true;
}

} // namespace

CommitEvent::CommitEvent(SchemaObjectMap const& map, Gut::Guid const& sender)
    : BlackBox::Event(Code, 1, QDateTime(), CommitData(map, sender))
{}

bool CommitEvent::Report(QTextStream& stream, BlackBox::Event const& event)
{
    if (event.version > 1)
        return false;
    QDataStream in(event.data);
    in.setVersion(BlackBox::StreamVersion);
    Gut::Guid sender;
    in >> sender;
    if (in.status() != QDataStream::Ok)
        return false;
    stream << "Commit from " << QString::fromUtf8(sender.GetTextName(true).c_str()) << "\n";
    // The number of arrays is not stored; the data's end closes the list. A failure in here leaves
    // the text already written in the stream.
    while (!in.atEnd())
        if (!ReportArray(stream, in))
            return false;
    return true;
}

} // namespace Comm
