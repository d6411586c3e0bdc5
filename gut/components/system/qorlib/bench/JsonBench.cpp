// Reading and writing a JSON message of the web remote's kind, 1 KB and
// 10 KB, against Qt's own JSON document doing the same from and to bytes.

#include "system/qorlib/qtjson.h"

#include <QJsonDocument>
#include <QString>
#include <QVariant>

#include <benchmark/benchmark.h>

namespace {

// A reply of cue rows, as long as asked for once written.
QByteArray Message(std::int64_t bytes)
{
    QVariantList rows;
    QVariantMap reply{{"type", "cuelist"}, {"id", 12}, {"rows", rows}};
    for (int i = 0; QtJson::serialize(reply).size() < bytes; ++i) {
        rows.append(QVariantMap{{"number", QString("%1.%2").arg(i / 10).arg(i % 10)},
                                {"name", QString("Cue \"%1\" \u00e9").arg(i)},
                                {"fade", 2.5 + i},
                                {"active", i % 3 == 0},
                                {"links", QVariantList{i, i + 1, QVariant()}}});
        reply.insert("rows", rows);
    }
    return QtJson::serialize(reply);
}

void GutRoundTrip(benchmark::State& state)
{
    QByteArray const text = Message(state.range(0));
    for (auto _ : state) {
        bool success = false;
        QVariant const value = QtJson::parse(QString::fromUtf8(text), success);
        benchmark::DoNotOptimize(QtJson::serialize(value));
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(GutRoundTrip)->Name("JsonRoundTrip/gut")->Arg(1024)->Arg(10240)->Arg(102400);

void QtRoundTrip(benchmark::State& state)
{
    QByteArray const text = Message(state.range(0));
    for (auto _ : state) {
        QJsonDocument const document = QJsonDocument::fromJson(text);
        benchmark::DoNotOptimize(document.toJson(QJsonDocument::Compact));
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(QtRoundTrip)->Name("JsonRoundTrip/reference")->Arg(1024)->Arg(10240)->Arg(102400);

} // namespace
