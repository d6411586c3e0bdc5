// The data of a commit event as a black-box file gives it back to the
// server's report: the committing node, then arrays of counted entries. The
// report reads no further than the data, and what it reports of data the
// server wrote is the whole commit.

#include "system/comm/blackbox/comm_commit_event.h"

#include "testsupport/fuzz/FuzzTarget.h"

#include <QTextStream>

using Comm::BlackBox;
using Comm::CommitEvent;
using testsupport::fuzz::Check;

namespace {

struct Stored : Comm::Object {
    explicit Stored(std::uint32_t version, bool attic) : m_attic(attic) { SetVersion(version); }
    bool IsInAttic() const override { return m_attic; }
    bool m_attic;
};

Comm::ObjectRef<Comm::Object> Object(std::uint32_t version, bool attic = false)
{
    return Comm::ObjectRef<Comm::Object>(new Stored(version, attic));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    QByteArray const bytes(reinterpret_cast<char const*>(data), qsizetype(size));
    QString text;
    QTextStream report(&text);
    bool const reported = CommitEvent::Report(report, BlackBox::Event(CommitEvent::Code, 1, QDateTime(), bytes));
    report.flush();
    // The sender's line, then at most a line of bounded length for every few bytes.
    Check(!reported || text.size() <= 100 + qsizetype(size) * 20, "a report longer than its data can hold");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    Gut::Guid const sender(3, 2, Gut::DeviceId());
    Comm::ObjectRef<Comm::Object> deleted;
    deleted.SetDeleted();
    auto add = [&seeds](std::string name, Comm::SchemaObjectMap const& map, Gut::Guid const& guid) {
        QByteArray const bytes = CommitEvent(map, guid).data;
        seeds.Add(std::move(name), std::string_view(bytes.constData(), std::size_t(bytes.size())));
    };
    add("empty", {}, sender);
    add("deletion", {{2, {{9, deleted}}}}, sender);
    add("mixed", {{3, {{17, Object(1)}, {20, Object(5)}}}, {4, {}}, {7, {{1, Object(3, true)}}}}, sender);
}
