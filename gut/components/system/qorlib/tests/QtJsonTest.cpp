#include "system/qorlib/qtjson.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSize>
#include <QStringList>
#include <QVariant>

#include <gtest/gtest.h>

#include <limits>

namespace {

// A value's text; "<null>" for a failure, which must come with the flag
// down and a null result.
QByteArray Written(QVariant const& value)
{
    bool success = false;
    QByteArray const text = QtJson::serialize(value, success);
    EXPECT_EQ(success, !text.isNull());
    return success ? text : QByteArray("<null>");
}

TEST(QtJsonTest, WritesEachKindOfValueInItsLayout)
{
    QVariantMap sAndCh;
    sAndCh.insert("s", true);
    sAndCh.insert("ch", 3);
    QVariantHash one;
    one.insert("k", QVariant());
    struct Case {
        char const* what;
        QVariant value;
        QByteArray text;
    } const cases[] = {
        {"invalid", QVariant(), "null"},
        {"a list of an invalid value", QVariantList{QVariant()}, "[ null ]"},
        {"empty list", QVariantList(), "[  ]"},
        {"empty map", QVariantMap(), "{  }"},
        {"empty hash", QVariantHash(), "{  }"},
        {"members in name order", sAndCh, "{ \"ch\" : 3, \"s\" : true }"},
        {"a hash", one, "{ \"k\" : null }"},
        {"string list", QStringList{"a", "b"}, "[ \"a\", \"b\" ]"},
        {"double 0.5", 0.5, "0.5"},
        {"double 2", 2.0, "2.0"},
        {"double 0.1", 0.1, "0.10000000000000000555"},
        {"double 1e20", 1e20, "1e+20"},
        {"false", false, "false"},
        {"unsigned 64", QVariant(qulonglong(18446744073709551615ull)), "18446744073709551615"},
        {"signed", QVariant(qlonglong(-5)), "-5"},
        {"int", QVariant(int(-7)), "-7"},
        {"unsigned int", QVariant(4000000000u), "4000000000"},
        {"escapes", QString("q\"b\\n\n/t\tr\rb\bf\f"), "\"q\\\"b\\\\n\\n/t\\tr\\rb\\bf\\f\""},
        {"other controls as they are", QString(QChar(1)), QByteArray("\"\x01\"")},
        {"utf-8", QString::fromUtf8("\xC3\xA9\xE2\x82\xAC"), "\"\xC3\xA9\xE2\x82\xAC\""},
        {"byte array", QByteArray("x\"y"), "\"x\\\"y\""},
        {"no form", QVariant(QSize(1, 2)), "<null>"},
        {"no form deep inside", QVariantList{1, QVariantMap{{"a", QVariantList{QVariant(QSize())}}}}, "<null>"},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), "<null>"},
        {"infinity", std::numeric_limits<double>::infinity(), "<null>"},
    };
    for (Case const& test : cases)
        EXPECT_EQ(Written(test.value), test.text) << test.what;
}

TEST(QtJsonTest, ReadsLenientlyAndFailsWhereNoValueIsWhole)
{
    struct Case {
        char const* what;
        QString text;
        bool success;
        QVariant value;
    } const cases[] = {
        {"doubled commas", "[1,,2]", true, QVariantList{1ull, 2ull}},
        {"no commas", "[1 2]", true, QVariantList{1ull, 2ull}},
        {"leading and trailing commas", "[,1,2,]", true, QVariantList{1ull, 2ull}},
        {"members without commas", "{\"a\":1 \"b\":true}", true, QVariantMap{{"a", 1ull}, {"b", true}}},
        {"a later member replaces", "{\"a\":1,\"a\":2}", true, QVariantMap{{"a", 2ull}}},
        {"text after the value", "true xyz", true, true},
        {"a cut word", "tru", false, QVariant()},
        {"a word run on", "nullx", true, QVariant()},
        {"negative", "-5", true, qlonglong(-5)},
        {"positive", "5", true, qulonglong(5)},
        {"with a point", "5.0", true, 5.0},
        {"with e", "5e2", true, 500.0},
        {"with E", "5E2", true, 500.0},
        {"a run that does not convert", "1-2", true, qulonglong(0)},
        {"null string", QString(), true, QVariant()},
        {"empty", "", false, QVariant()},
        {"blanks", " \t\r\n", false, QVariant()},
        {"a member without its colon", "{\"a\" 1}", false, QVariantMap()},
        {"an unterminated object", "{\"a\":1", false, QVariantMap()},
        {"an unterminated array", "[1", false, QVariantList()},
        {"a bad value inside", "[1,}]", false, QVariantList()},
        {"an unterminated string", "\"abc", false, QVariant()},
        {"a closing token", "]", false, QVariant()},
        {"an escaped slash", "\"a\\/b\"", true, QString("a/b")},
        {"an unknown escape is dropped", "\"a\\qb\"", true, QString("ab")},
        {"a unicode escape", "\"\\u00e9\"", true, QString::fromUtf8("\xC3\xA9")},
        {"a unicode escape that does not convert", "\"\\uzzzz\"", true, QString(QChar(0))},
        {"a short unicode escape", "\"\\u12\"", false, QVariant()},
        {"a backslash at the end", "\"\\", false, QVariant()},
        {"escapes", "\"\\\"\\\\\\b\\f\\n\\r\\t\"", true, QString("\"\\\b\f\n\r\t")},
        {"a name's opening character is taken as its quote", "{1a\":1}", true, QVariantMap{{"a", 1ull}}},
        {"an object's member starts with no token", "{xa\":1}", false, QVariantMap()},
    };
    for (Case const& test : cases) {
        bool success = !test.success;
        QVariant const got = QtJson::parse(test.text, success);
        EXPECT_EQ(success, test.success) << test.what;
        EXPECT_EQ(got.typeId(), test.value.typeId()) << test.what;
        EXPECT_EQ(got, test.value) << test.what;
    }
}

TEST(QtJsonTest, DeepNestingFailsInsteadOfRunningTheStackOut)
{
    bool success = true;
    QtJson::parse(QString(100000, u'['), success);
    EXPECT_FALSE(success);
    QString const fine = QString(500, u'[') + QString(500, u']');
    QtJson::parse(fine, success);
    EXPECT_TRUE(success);
}

TEST(QtJsonTest, AWrittenValueReadsBack)
{
    QVariantMap const value{{"list", QVariantList{0.1, qlonglong(-3), qulonglong(9), QString("x\ny"), QVariant()}},
                            {"flag", false},
                            {"", QVariantMap()}};
    bool success = false;
    QVariant const back = QtJson::parse(QString::fromUtf8(QtJson::serialize(value)), success);
    EXPECT_TRUE(success);
    EXPECT_EQ(back, value);
}

} // namespace
