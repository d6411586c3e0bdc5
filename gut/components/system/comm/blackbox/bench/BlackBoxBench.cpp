// What a caller pays for logging one event of a commit's size to a started
// black box, which only queues it to its own thread, beside writing the same
// record with a QDataStream into a buffer in memory. The queue is drained,
// untimed, after each run.

#include "system/comm/blackbox/comm_black_box.h"

#include "task/progress/NullProgress.h"
#include "testsupport/system/QtCore.h"
#include "testsupport/system/TempDir.h"

#include <QBuffer>

#include <benchmark/benchmark.h>

#include <string>

namespace {

using Comm::BlackBox;

// Bounds the queue the black box's thread works through after the run.
constexpr benchmark::IterationCount Events = 20000;

BlackBox::Event CommitSized()
{
    // A sender and one array of ten entries.
    return BlackBox::Event(1, 1, QDateTime(), QByteArray(14 + 8 + 10 * 5, 'c'));
}

void WriteLogGut(benchmark::State& state)
{
    testsupport::EnsureQtCore();
    testsupport::TempDir dir;
    std::string const path = dir.Path();
    qor::counted_ref<BlackBox> box(
        new BlackBox(1, [path] { return qor::gstring(std::wstring(path.begin(), path.end())); }));
    if (!box->Initialize(Task::NullProgress)) {
        state.SkipWithError("the black box did not start");
        return;
    }
    BlackBox::Event const event = CommitSized();
    for (auto _ : state)
        box->WriteLog(event);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    box->Finalize(Task::NullProgress);
}

void WriteLogReference(benchmark::State& state)
{
    QByteArray bytes;
    bytes.reserve(1 << 20);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QDataStream out(&buffer);
    out.setVersion(BlackBox::StreamVersion);
    BlackBox::Event const event = CommitSized();
    for (auto _ : state) {
        out << event;
        if (buffer.pos() > (1 << 19))
            buffer.seek(0);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

} // namespace

BENCHMARK(WriteLogGut)->Name("WriteLog/gut")->Iterations(Events)->Repetitions(3);
BENCHMARK(WriteLogReference)->Name("WriteLog/reference")->Iterations(Events)->Repetitions(3);
