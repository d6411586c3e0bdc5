#include "qorlib/software_id.h"

#include <QByteArray>
#include <QString>

#include <cctype>

QString software_id::toString() const
{
    return QStringLiteral("v%1.%2.%3 (b %4)")
        .arg(unsigned{major})
        .arg(unsigned{minor})
        .arg(unsigned{patch})
        .arg(unsigned{build});
}

namespace {

// A reader over the ASCII form that remembers the first mismatch.
class Reader {
public:
    explicit Reader(QByteArray const& text) : m_p(text.constData()) {}

    bool Literal(char const* s)
    {
        for (; *s; ++s, ++m_p)
            if (*m_p != *s)
                return false;
        return true;
    }

    // White space, then at least one decimal digit; false when the number is
    // missing or exceeds limit.
    bool Number(unsigned limit, unsigned& out)
    {
        while (*m_p && std::isspace(static_cast<unsigned char>(*m_p)))
            ++m_p;
        if (!std::isdigit(static_cast<unsigned char>(*m_p)))
            return false;
        unsigned long value = 0;
        for (; std::isdigit(static_cast<unsigned char>(*m_p)); ++m_p) {
            value = value * 10 + static_cast<unsigned>(*m_p - '0');
            if (value > limit)
                return false;
        }
        out = static_cast<unsigned>(value);
        return true;
    }

private:
    char const* m_p;
};

} // namespace

bool software_id::fromString(QString const& text)
{
    QByteArray const ascii = text.toLatin1();
    Reader r(ascii);
    unsigned ma = 0, mi = 0, pa = 0, bu = 0;
    bool const read = r.Literal("v") && r.Number(0xFF, ma) && r.Literal(".") && r.Number(0xFF, mi) &&
                      r.Literal(".") && r.Number(0xFF, pa) && r.Literal(" (b ") && r.Number(0xFFFF, bu) &&
                      r.Literal(")");
    if (!read)
        return false;
    *this = software_id(static_cast<uint8_t>(ma), static_cast<uint8_t>(mi), static_cast<uint8_t>(pa),
                        static_cast<uint16_t>(bu));
    return true;
}
