// JSON texts as the show stores them, read as UTF-8. Whatever reads as good
// and has a text of its own writes a text that reads good as the same
// value's text again.

#include "system/qorlib/qtjson.h"
#include "testsupport/fuzz/FuzzTarget.h"

#include <QMap>
#include <QString>
#include <QVariant>

using testsupport::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    QString const text = QString::fromUtf8(reinterpret_cast<char const*>(data), static_cast<qsizetype>(size));
    bool success = false;
    QVariant const value = QtJson::parse(text, success);
    if (!success)
        return 0;
    QByteArray const once = QtJson::serialize(value);
    if (once.isNull())
        return 0;
    QVariant const again = QtJson::parse(QString::fromUtf8(once), success);
    Check(success, "a written text does not read");
    Check(QtJson::serialize(again) == once, "a written text does not read back as itself");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    QVariantMap note;
    note.insert("ch", 0);
    note.insert("n", 60);
    note.insert("nn", 1);
    note.insert("s", 1);
    note.insert("v", 100);
    seeds.Add("note", QtJson::serialize(note).toStdString());
    QVariantList const mixed{0.1, -3, QString("a\"\\\n\u00e9"), QVariant(), true, QVariantList(), QVariantMap()};
    seeds.Add("mixed", QtJson::serialize(mixed).toStdString());
    seeds.Add("lenient", "[,1 2,,{\"a\":1 \"b\":[true false null]}] tail");
}
