// A black-box log file as it is found at start or read for a report: records
// back to back, the last perhaps cut short by a kill during an append. Each
// record that reads whole writes back as one that reads as the same event,
// and its report, through the functions the server and the maintenance steps
// register, never fails; one that does not read leaves the event as it was.

#include "system/comm/blackbox/comm_black_box.h"
#include "system/comm/blackbox/comm_commit_event.h"
#include "system/comm/blackbox/comm_server_event.h"

#include "testsupport/fuzz/FuzzTarget.h"

#include <QBuffer>
#include <QTextStream>

using Comm::BlackBox;
using testsupport::fuzz::Check;

namespace {

QByteArray Written(std::initializer_list<BlackBox::Event> events)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(BlackBox::StreamVersion);
    for (BlackBox::Event const& event : events)
        out << event;
    return bytes;
}

bool Same(BlackBox::Event const& a, BlackBox::Event const& b)
{
    // A null or invalid time is written as the time of writing.
    bool const timesKept = !a.time.isValid() || a.time.toMSecsSinceEpoch() == b.time.toMSecsSinceEpoch();
    return a.code == b.code && a.version == b.version && a.data == b.data && a.data.isNull() == b.data.isNull() &&
           timesKept;
}

void CheckRecord(BlackBox::Event const& event)
{
    QByteArray const again = Written({event});
    QDataStream in(again);
    in.setVersion(BlackBox::StreamVersion);
    BlackBox::Event back;
    in >> back;
    Check(in.status() == QDataStream::Ok && in.atEnd(), "a record's own form does not read whole");
    Check(Same(event, back), "a record's own form does not read back as its event");
    QString text;
    QTextStream report(&text);
    BlackBox::Event::Report(report, event);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    static bool const registered = [] {
        BlackBox::Event::Register(Comm::CommitEvent::Code, Comm::CommitEvent::Report);
        return BlackBox::Event::Register(Comm::ServerEvent::Code, Comm::ServerEvent::Report);
    }();
    (void)registered;
    QByteArray bytes(reinterpret_cast<char const*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QDataStream in(&buffer);
    in.setVersion(BlackBox::StreamVersion);
    while (!in.atEnd()) {
        BlackBox::Event event(77, 3, QDateTime(), QByteArray("kept"));
        qint64 const start = buffer.pos();
        in >> event;
        Check(buffer.pos() <= qint64(size), "a record read past the data");
        if (in.status() != QDataStream::Ok) {
            Check(event.code == 77 && event.version == 3 && event.time.isNull() && event.data == "kept",
                  "a record read short was taken in");
            break;
        }
        Check(buffer.pos() > start, "a record took no bytes");
        CheckRecord(event);
    }
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    QDateTime const time(QDate(2020, 1, 2), QTime(3, 4, 5, 678), Qt::UTC);
    BlackBox::Event step = Comm::ServerEvent(4);
    step.time = time;
    Gut::Guid const sender(3, 2, Gut::DeviceId());
    BlackBox::Event commit = Comm::CommitEvent({{2, {{9, Comm::ObjectRef<Comm::Object>()}}}}, sender);
    commit.time = time.addSecs(1);
    auto add = [&seeds](std::string name, QByteArray const& bytes) {
        seeds.Add(std::move(name), std::string_view(bytes.constData(), std::size_t(bytes.size())));
    };
    add("step", Written({step}));
    add("commit", Written({commit}));
    add("null-data", Written({BlackBox::Event(0xffff, 1, time, QByteArray())}));
    QByteArray const file = Written({step, commit, BlackBox::Event(60000, 9, time, QByteArray("abc"))});
    add("file", file);
    add("cut", file.left(file.size() - 2));
}
