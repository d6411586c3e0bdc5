/*
 * Turns JSON text into Qt variants and variants back into UTF-8 JSON. Reading is recursive
 * descent: the first token picks the kind of value, and containers read each element one level
 * deeper. All levels share one index into the text and the caller's success flag, which the reader
 * only ever lowers, so a failure at any level ends the whole read. Writing walks the variant
 * recursively and appends to one byte array, choosing the form by type; the first part without a
 * form stops the walk, and the text gathered so far is dropped.
 */
#include "system/qorlib/qtjson.h"

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QStringList>

#include <cmath>

namespace QtJson {

namespace {

enum class Token {
    None,
    CurlyOpen,
    CurlyClose,
    SquareOpen,
    SquareClose,
    Colon,
    Comma,
    String,
    Number,
    True,
    False,
    Null,
};

// Nesting beyond this fails rather than run the reader's stack out.
constexpr int max_depth = 512;

// Holds references to the text and the flag, so it must not outlive either; parse uses one as a
// temporary within a single expression.
class Reader {
public:
    Reader(QString const& text, bool& success) : m_text(text), m_success(success) {}

    // Peeks rather than takes, because String, Number, Object and Array each consume their own
    // first character. The three words have no such reader and are taken here.
    QVariant Value(int depth)
    {
        // The outermost value has depth 0, so 513 brackets may be open at once; a value inside the
        // innermost of them has depth 513 and fails.
        if (depth > max_depth)
            return Fail();
        switch (Peek()) {
        case Token::String:
            return String();
        case Token::Number:
            return Number();
        case Token::CurlyOpen:
            return Object(depth);
        case Token::SquareOpen:
            return Array(depth);
        case Token::True:
            Take();
            return QVariant(true);
        case Token::False:
            Take();
            return QVariant(false);
        case Token::Null:
            Take();
            // Fail returns an invalid variant too, so only the flag tells a null that was read
            // from a failure.
            return QVariant();
        default:
            return Fail();
        }
    }

private:
    QVariant Fail()
    {
        m_success = false;
        return QVariant();
    }

    void SkipBlanks()
    {
        while (m_index < m_text.size()) {
            QChar const c = m_text[m_index];
            if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
                return;
            ++m_index;
        }
    }

    bool Word(qsizetype at, QLatin1StringView word) const
    {
        return m_text.size() - at >= word.size() && QStringView(m_text).mid(at, word.size()) == word;
    }

    // The token after the blanks at the index, and its length; the index
    // moves past the blanks only.
    Token Peek(qsizetype* length = nullptr)
    {
        SkipBlanks();
        // Strings and numbers report 1 as well, which is not their extent; their own readers find
        // the end.
        qsizetype size = 1;
        Token token = Token::None;
        if (m_index < m_text.size()) {
            QChar const c = m_text[m_index];
            if (c == u'{')
                token = Token::CurlyOpen;
            else if (c == u'}')
                token = Token::CurlyClose;
            else if (c == u'[')
                token = Token::SquareOpen;
            else if (c == u']')
                token = Token::SquareClose;
            else if (c == u':')
                token = Token::Colon;
            else if (c == u',')
                token = Token::Comma;
            else if (c == u'"')
                token = Token::String;
            else if (c == u'-' || (c >= u'0' && c <= u'9'))
                token = Token::Number;
            else if (Word(m_index, QLatin1StringView("true")))
                token = Token::True, size = 4;
            else if (Word(m_index, QLatin1StringView("false")))
                token = Token::False, size = 5;
            else if (Word(m_index, QLatin1StringView("null")))
                token = Token::Null, size = 4;
        }
        if (length)
            *length = size;
        return token;
    }

    // Consumes the token Peek sees. At None the index stays, since there may be no character left
    // to step over.
    Token Take()
    {
        qsizetype length = 0;
        Token const token = Peek(&length);
        if (token != Token::None)
            m_index += length;
        return token;
    }

    // The elements up to the closing token, each read by `element`, which
    // says whether it read whole; commas between them are optional. False
    // when one failed or the text ended first.
    template <class Element>
    bool Elements(Token close, Element element)
    {
        // The opening bracket, which Value has seen but not consumed.
        Take();
        for (;;) {
            Token const token = Peek();
            // None stands for the end of the text and also for a character that starts no token,
            // such as the x in "[x]".
            if (token == Token::None) {
                m_success = false;
                return false;
            }
            // Commas are skipped wherever they stand: "[,1,,2,]" reads as the two elements 1 and
            // 2.
            if (token == Token::Comma) {
                Take();
                continue;
            }
            if (token == close) {
                Take();
                return true;
            }
            if (!element())
                return false;
        }
    }

    QVariant Object(int depth)
    {
        QVariantMap members;
        bool const whole = Elements(Token::CurlyClose, [&] {
            QVariant const name = String();
            if (!m_success)
                return false;
            if (Take() != Token::Colon) {
                m_success = false;
                return false;
            }
            QVariant value = Value(depth + 1);
            if (!m_success)
                return false;
            // A name that occurs twice keeps its last value: {"a":1,"a":2} gives 2 for a.
            members.insert(name.toString(), std::move(value));
            return true;
        });
        // Members read before a failure are not handed out; the result is then an empty map.
        return whole ? members : QVariantMap();
    }

    QVariant Array(int depth)
    {
        QVariantList elements;
        bool const whole = Elements(Token::SquareClose, [&] {
            // The level grows only here and in Object, so max_depth limits nesting and not the
            // number of elements.
            QVariant value = Value(depth + 1);
            if (!m_success)
                return false;
            elements.append(std::move(value));
            return true;
        });
        return whole ? elements : QVariantList();
    }

    // From the character after the blanks, taken as the opening quote
    // whatever it is, to the next quote outside an escape.
    QVariant String()
    {
        SkipBlanks();
        ++m_index;
        QString text;
        for (;;) {
            if (m_index >= m_text.size())
                return Fail();
            QChar const c = m_text[m_index++];
            if (c == u'"')
                return text;
            if (c != u'\\') {
                text.append(c);
                continue;
            }
            if (m_index >= m_text.size())
                return Fail();
            QChar const escaped = m_text[m_index++];
            switch (escaped.unicode()) {
            case u'"':
            case u'\\':
            case u'/':
                text.append(escaped);
                break;
            case u'b':
                text.append(QChar(8));
                break;
            case u'f':
                text.append(QChar(12));
                break;
            case u'n':
                text.append(QChar(10));
                break;
            case u'r':
                text.append(QChar(13));
                break;
            case u't':
                text.append(QChar(9));
                break;
            // One escape gives one UTF-16 unit. A character beyond U+FFFF comes as two escapes,
            // whose units land side by side and form the surrogate pair.
            case u'u': {
                if (m_text.size() - m_index < 4)
                    return Fail();
                bool converted = false;
                ushort const unit = QStringView(m_text).mid(m_index, 4).toUShort(&converted, 16);
                text.append(QChar(converted ? unit : ushort(0)));
                m_index += 4;
                break;
            }
            default:
                // Unknown escapes are dropped whole.
                break;
            }
        }
    }

    // Gathers the longest run of digits, signs, points and exponent letters, then picks the type
    // from what the run holds: "1e3" gives a double, "-7" a qlonglong, "7" a qulonglong.
    QVariant Number()
    {
        SkipBlanks();
        qsizetype const start = m_index;
        while (m_index < m_text.size()) {
            QChar const c = m_text[m_index];
            if (!(c >= u'0' && c <= u'9') && c != u'+' && c != u'-' && c != u'.' && c != u'e' && c != u'E')
                break;
            ++m_index;
        }
        QStringView const run = QStringView(m_text).mid(start, m_index - start);
        // Tested before the sign, so that -0.5 becomes a double and does not reach the integer
        // conversion.
        if (run.contains(u'.') || run.contains(u'e') || run.contains(u'E'))
            return run.toDouble();
        if (run.startsWith(u'-'))
            return run.toLongLong();
        // Unsigned, so that whole numbers up to 18446744073709551615 keep their value.
        return run.toULongLong();
    }

    QString const& m_text;
    bool& m_success;
    qsizetype m_index = 0;
};

// The escapes the stored texts have always had, then "\\u00XX" for the other
// control characters, which strict readers refuse in a string.
void AppendQuoted(QByteArray& out, QString const& text)
{
    static char const hex[] = "0123456789abcdef";
    QString escaped;
    escaped.reserve(text.size() + 2);
    escaped.append(u'"');
    for (QChar const c : text) {
        char16_t const u = c.unicode();
        switch (u) {
        case u'\\':
            escaped.append(QLatin1StringView("\\\\"));
            break;
        case u'"':
            escaped.append(QLatin1StringView("\\\""));
            break;
        case 8:
            escaped.append(QLatin1StringView("\\b"));
            break;
        case 12:
            escaped.append(QLatin1StringView("\\f"));
            break;
        case 10:
            escaped.append(QLatin1StringView("\\n"));
            break;
        case 13:
            escaped.append(QLatin1StringView("\\r"));
            break;
        case 9:
            escaped.append(QLatin1StringView("\\t"));
            break;
        default:
            if (u < 0x20) {
                // Below 0x20 the upper digit is 0 or 1: 0x1f gives hex[1] and hex[15], "1f". The
                // array has no terminating zero, hence the explicit length.
                char const code[] = {'\\', 'u', '0', '0', hex[u >> 4], hex[u & 15]};
                escaped.append(QLatin1StringView(code, sizeof code));
            } else {
                escaped.append(c);
            }
        }
    }
    escaped.append(u'"');
    // Converted in one go so that both halves of a surrogate pair are encoded together; a lone
    // half has no valid UTF-8 form.
    out += escaped.toUtf8();
}

bool Is(QVariant const& data, QMetaType::Type type)
{
    return data.typeId() == type;
}

// Asks whether the types convert, not whether this value does. It holds for far more variants than
// Is, so Write uses it only after the exact tests.
bool Converts(QVariant const& data, QMetaType::Type type)
{
    return data.canConvert(QMetaType(type));
}

// Appends the value's text to `out`; false when some part has no form.
bool Write(QVariant const& data, QByteArray& out);

// One body for maps and hashes, through the key() and value() of their iterators. A map comes out
// in key order, a hash in no fixed order. One member a of 1 gives { "a" : 1 }; no members leave
// two blanks between the braces.
template <class Members>
bool WriteMembers(Members const& members, QByteArray& out)
{
    out += "{ ";
    bool first = true;
    for (auto it = members.cbegin(); it != members.cend(); ++it) {
        if (!first)
            out += ", ";
        first = false;
        AppendQuoted(out, it.key());
        out += " : ";
        // The partial text stays in `out`; serialize discards it.
        if (!Write(it.value(), out))
            return false;
    }
    out += " }";
    return true;
}

// The order of the tests matters. Strings, booleans and doubles also convert to LongLong, so their
// exact tests must come first: otherwise the string "12" would be written as the number 12, and
// true as 1.
bool Write(QVariant const& data, QByteArray& out)
{
    if (!data.isValid()) {
        out += "null";
        return true;
    }
    if (Is(data, QMetaType::QVariantList) || Is(data, QMetaType::QStringList)) {
        QVariantList const elements = data.toList();
        out += "[ ";
        for (qsizetype i = 0; i < elements.size(); ++i) {
            if (i > 0)
                out += ", ";
            if (!Write(elements[i], out))
                return false;
        }
        out += " ]";
        return true;
    }
    if (Is(data, QMetaType::QVariantHash))
        return WriteMembers(data.toHash(), out);
    if (Is(data, QMetaType::QVariantMap))
        return WriteMembers(data.toMap(), out);
    if (Is(data, QMetaType::QByteArray) || Is(data, QMetaType::QString)) {
        AppendQuoted(out, data.toString());
        return true;
    }
    // A float is written as the double it widens to: as a number it would
    // otherwise convert to an integer and lose its fraction.
    if (Is(data, QMetaType::Double) || Is(data, QMetaType::Float)) {
        double const value = data.toDouble();
        // The reader takes no word for these.
        if (!std::isfinite(value))
            return false;
        // Twenty significant digits are more than the 17 a double needs to be read back unchanged.
        QByteArray const text = QByteArray::number(value, 'g', 20);
        out += text;
        // 3.0 formats as "3", which the reader would take for an integer; the added ".0" keeps it
        // a double. An exponent already does.
        if (!text.contains('.') && !text.contains('e'))
            out += ".0";
        return true;
    }
    if (Is(data, QMetaType::Bool)) {
        out += data.toBool() ? "true" : "false";
        return true;
    }
    // Ahead of the signed case, because values above 9223372036854775807 do not fit a qlonglong.
    if (Is(data, QMetaType::ULongLong)) {
        out += QByteArray::number(data.toULongLong());
        return true;
    }
    if (Converts(data, QMetaType::LongLong)) {
        out += QByteArray::number(data.toLongLong());
        return true;
    }
    if (Converts(data, QMetaType::Long)) {
        out += QByteArray::number(data.value<long>());
        return true;
    }
    if (Converts(data, QMetaType::QString)) {
        AppendQuoted(out, data.toString());
        return true;
    }
    return false;
}

} // namespace

QVariant parse(QString const& json, bool& success)
{
    // The reader never raises the flag, so whatever the caller left in it must be overwritten
    // first.
    success = true;
    // An empty string that is not null goes on to the reader and fails for want of a value.
    if (json.isNull())
        return QVariant();
    return Reader(json, success).Value(0);
}

// Without the flag, a failure looks like a null that was read or, when the outermost value is a
// container, like an empty one.
QVariant parse(QString const& json)
{
    bool success = true;
    return parse(json, success);
}

QByteArray serialize(QVariant const& data, bool& success)
{
    QByteArray text("");
    success = Write(data, text);
    if (!success)
        return QByteArray();
    return text;
}

// A failure still shows as a null byte array, since a successful write leaves at least one
// character.
QByteArray serialize(QVariant const& data)
{
    bool success = true;
    return serialize(data, success);
}

} // namespace QtJson
