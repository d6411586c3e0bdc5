/*
 * Checks a JSON writer and a lenient reader built on QVariant. Tables fix the exact text written
 * and the exact value and type read. Further tests send values through both directions, then
 * compare the reader with Qt's own and the writer with Python's strict one. Those two comparisons
 * pass both sides through Normal first, since readers may choose different types for the same JSON
 * value.
 */
#include "system/qorlib/qtjson.h"

#include "testsupport/system/PeerProgram.h"

#include <QHash>
#include <QJsonDocument>
#include <QList>
#include <QMap>
#include <QSize>
#include <QStringList>
#include <QVariant>

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

// A value's text; "<null>" for a failure, which must come with the flag
// down and a null result.
QByteArray Written(QVariant const& value)
{
    // Starts as false, so a successful call has to raise it.
    bool success = false;
    QByteArray const text = QtJson::serialize(value, success);
    // Tests for null, not for empty, because a null result is how the writer reports failure.
    EXPECT_EQ(success, !text.isNull());
    return success ? text : QByteArray("<null>");
}

TEST(QtJsonTest, WritesEachKindOfValueInItsLayout)
{
    QVariantMap sAndCh;
    // Inserted in reverse name order to show that the output follows the map's sorting.
    sAndCh.insert("s", true);
    sAndCh.insert("ch", 3);
    // Holds a single member because a hash has no fixed order to compare against.
    QVariantHash one;
    one.insert("k", QVariant());
    // A space follows the opening bracket and another precedes the closing one, so an empty list
    // has two. Doubles get up to twenty significant digits, and a whole one such as 2 gains .0,
    // which makes the reader return a double again. Controls below 0x20 are escaped while 0x7F
    // goes out as it is. One value without a JSON form fails the whole text, however deep it lies.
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
        {"other controls as \\u00XX", QString(QChar(1)) + QChar(0) + QChar(0x1F) + QChar(0x7F),
         QByteArray("\"\\u0001\\u0000\\u001f\x7F\"")},
        {"a member name's controls", QVariantMap{{QString(QChar(2)), 1}}, "{ \"\\u0002\" : 1 }"},
        {"a float as its double", QVariant(0.5f), "0.5"},
        {"a float's widened digits", QVariant(0.1f), "0.10000000149011611938"},
        {"a whole float", QVariant(3.0f), "3.0"},
        {"utf-8", QString::fromUtf8("\xC3\xA9\xE2\x82\xAC"), "\"\xC3\xA9\xE2\x82\xAC\""},
        {"byte array", QByteArray("x\"y"), "\"x\\\"y\""},
        {"no form", QVariant(QSize(1, 2)), "<null>"},
        {"no form deep inside", QVariantList{1, QVariantMap{{"a", QVariantList{QVariant(QSize())}}}}, "<null>"},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), "<null>"},
        {"infinity", std::numeric_limits<double>::infinity(), "<null>"},
        {"an infinite float", std::numeric_limits<float>::infinity(), "<null>"},
    };
    for (Case const& test : cases)
        EXPECT_EQ(Written(test.value), test.text) << test.what;
}

TEST(QtJsonTest, ReadsLenientlyAndFailsWhereNoValueIsWhole)
{
    // Numbers with a point or an e become doubles, others qlonglong with a minus sign and
    // qulonglong without. A run such as 1-2 is taken as one number, fails to convert and yields 0
    // with success still true. A failed object or array returns an empty container of its own
    // kind, other failures an invalid value. A null string succeeds, whereas an empty one fails.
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
        // Set to the opposite of what is expected, so a parse that never touches the flag is
        // caught.
        bool success = !test.success;
        QVariant const got = QtJson::parse(test.text, success);
        EXPECT_EQ(success, test.success) << test.what;
        // Compared separately because QVariant finds numbers of different types equal: 5 and 5.0
        // would pass on the value alone.
        EXPECT_EQ(got.typeId(), test.value.typeId()) << test.what;
        EXPECT_EQ(got, test.value) << test.what;
    }
}

TEST(QtJsonTest, DeepNestingFailsInsteadOfRunningTheStackOut)
{
    // Starts as true, so the parser must lower it.
    bool success = true;
    QtJson::parse(QString(100000, u'['), success);
    EXPECT_FALSE(success);
    // Nesting of 500 levels has to stay within whatever depth the reader accepts.
    QString const fine = QString(500, u'[') + QString(500, u']');
    QtJson::parse(fine, success);
    EXPECT_TRUE(success);
}

TEST(QtJsonTest, AWrittenValueReadsBack)
{
    // The integer types are the ones the reader picks, signed for -3 and unsigned for 9, so no
    // normalising is needed. 0.1 survives because its written digits exceed the 17 that identify a
    // double.
    QVariantMap const value{{"list", QVariantList{0.1, qlonglong(-3), qulonglong(9), QString("x\ny"), QVariant()}},
                            {"flag", false},
                            {"", QVariantMap()}};
    bool success = false;
    // The writer produces UTF-8 bytes and the reader takes a QString, so the text is decoded in
    // between.
    QVariant const back = QtJson::parse(QString::fromUtf8(QtJson::serialize(value)), success);
    EXPECT_TRUE(success);
    EXPECT_EQ(back, value);
}

// Numbers as doubles, bytes as text and null as an invalid value,
// throughout: the forms in which two readers may differ while meaning the
// same.
QVariant Normal(QVariant const& value)
{
    // Lists and maps are rebuilt with this function applied to their elements, so a number deep
    // inside is converted too. A QVariantHash is not handled and comes back unchanged.
    switch (value.typeId()) {
    case QMetaType::QVariantList: {
        QVariantList list;
        for (QVariant const& element : value.toList())
            list.append(Normal(element));
        return list;
    }
    case QMetaType::QVariantMap: {
        QVariantMap map;
        QVariantMap const members = value.toMap();
        for (auto it = members.cbegin(); it != members.cend(); ++it)
            map.insert(it.key(), Normal(it.value()));
        return map;
    }
    // Qt's reader represents null as a nullptr variant, while the reader under test returns an
    // invalid one.
    case QMetaType::Nullptr:
        return QVariant();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Double:
        // A double holds integers exactly only up to 2 to the power of 53, so larger neighbours
        // can compare equal here. 18446744073709551615, for one, becomes 2 to the power of 64.
        return value.toDouble();
    case QMetaType::QByteArray:
        return value.toString();
    default:
        return value;
    }
}

TEST(QtJsonTest, ReadsStrictlyValidTextAsQtsReaderDoes)
{
    // Covers what both readers must agree on, including a surrogate pair written as two escapes
    // and the limits of the 64-bit integers.
    char const* const texts[] = {
        "{\"a\": [1, -2, 3.5, 1e3, -0.25E-2], \"b\": {\"c\": null, \"d\": true, \"e\": false}}",
        "[\"\\u00e9\\ud83d\\ude00\", \"tab\\there\", \"q\\\"b\\\\s\\/\", \"\\u0001\"]",
        "  [ ]  ",
        "{}",
        "[[[[\"deep\"]]], {\"z\": 1, \"a\": 2}]",
        "\"\xC3\xA9\xE2\x82\xAC\"",
        "[0, 18446744073709551615, -9223372036854775808]",
    };
    for (char const* text : texts) {
        QJsonParseError error;
        QJsonDocument const document = QJsonDocument::fromJson(QByteArray(text), &error);
        // Qt's reader takes only a document whose top is an array or object.
        bool const qtTakes = error.error == QJsonParseError::NoError;
        bool success = false;
        QVariant const ours = QtJson::parse(QString::fromUtf8(text), success);
        EXPECT_TRUE(success) << text;
        // Where Qt refuses the text, success of the reader under test is the sole check.
        if (qtTakes) {
            EXPECT_EQ(Normal(ours), Normal(document.toVariant())) << text;
        }
    }
}

TEST(QtJsonTest, PythonsStrictReaderTakesEveryWrittenTextBackEqual)
{
    QString controls;
    // Builds the string character by character since it starts with a zero character, which would
    // end a literal.
    for (char16_t u = 0; u < 0x20; ++u)
        controls.append(QChar(u));
    // Mixes in forms that change type on the way: bytes return as a string and the float as a
    // double. 2.5 is exact in both widths, so widening does not alter it.
    QVariantMap const value{
        {"controls", controls},
        {QString::fromUtf8("n\xC3\xA4me\x01"),
         QVariantList{QString::fromUtf8("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), QString("\"\\/"), QVariant(), 0.1,
                      qlonglong(-3), qulonglong(7), true, 2.5f}},
        {"bytes", QByteArray("x\x02y")},
    };
    QByteArray const text = QtJson::serialize(value);
    // Stops here on failure, since an empty argument would only produce a confusing error from
    // Python.
    ASSERT_FALSE(text.isNull());
    // Python reads the UTF-8 bytes with its strict reader, which refuses a
    // raw control character in a string, and writes them back in ASCII.
    std::string python;
    // The text is passed as hex digits so that its UTF-8 bytes reach Python unchanged, whatever
    // the encoding used for arguments. On failure the program's output is shown.
    ASSERT_EQ(testsupport::RunPeerProgram("/usr/bin/python3",
                                          {"-c",
                                           "import json, sys\n"
                                           "value = json.loads(bytes.fromhex(sys.argv[1]).decode('utf-8'))\n"
                                           "sys.stdout.write(json.dumps(value, ensure_ascii=True))",
                                           text.toHex().toStdString()},
                                          python),
              0)
        << python;
    bool success = false;
    QVariant const back = QtJson::parse(QString::fromStdString(python), success);
    ASSERT_TRUE(success) << python;
    EXPECT_EQ(Normal(back), Normal(value)) << python;
}

} // namespace
