/*
 * Turns loosely typed request values into unsigned 32-bit numbers and reads the fixture ids of a
 * JSON body with them. ReadFixtureIds passes each array element to ReadUnsigned and gives up at
 * the first refusal, while WholeNumber serves plain text parameters.
 */
#include "web/webZub/patch/selection_body.h"

#include <QString>
#include <QVariantList>

#include <cmath>

namespace webZub {

// Writes `number` on success alone. A type not listed, such as a bool, null or map, is refused.
bool ReadUnsigned(QVariant const& value, unsigned int& number)
{
    constexpr unsigned long long Largest = 0xFFFFFFFFull;
    switch (value.typeId()) {
    case QMetaType::ULongLong:
    case QMetaType::UInt: {
        unsigned long long const whole = value.toULongLong();
        if (whole > Largest)
            return false;
        number = static_cast<unsigned int>(whole);
        return true;
    }
    case QMetaType::LongLong:
    case QMetaType::Int: {
        long long const whole = value.toLongLong();
        if (whole < 0 || static_cast<unsigned long long>(whole) > Largest)
            return false;
        number = static_cast<unsigned int>(whole);
        return true;
    }
    case QMetaType::Double: {
        double const real = value.toDouble();
        // The range is checked before the cast, which is undefined for a value that does not fit.
        // 3.0 is taken as 3; 3.5 is refused.
        if (!std::isfinite(real) || real < 0 || real > static_cast<double>(Largest) || std::floor(real) != real)
            return false;
        number = static_cast<unsigned int>(real);
        return true;
    }
    case QMetaType::QString: {
        QString const text = value.toString();
        // Ten digits hold the largest value and cannot overflow the 64-bit sum; 4294967296 passes
        // here and is refused by the range check below.
        if (text.isEmpty() || text.size() > 10)
            return false;
        unsigned long long whole = 0;
        for (QChar c : text) {
            if (c < u'0' || c > u'9')
                return false;
            whole = whole * 10 + static_cast<unsigned int>(c.unicode() - u'0');
        }
        if (whole > Largest)
            return false;
        number = static_cast<unsigned int>(whole);
        return true;
    }
    default:
        return false;
    }
}

unsigned int WholeNumber(std::string const& text)
{
    // Checked first so that std::stoull cannot throw. A caller cannot tell the text "0" from a
    // refused one.
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    unsigned long long const value = std::stoull(text);
    return value > 0xFFFFFFFFull ? 0 : static_cast<unsigned int>(value);
}

char const* ReadFixtureIds(QVariantMap const& body, std::vector<unsigned int>& ids)
{
    ids.clear();
    auto const found = body.constFind(QStringLiteral("fixtures"));
    // An absent key is no refusal: the result is null with no ids.
    if (found == body.constEnd())
        return nullptr;
    if (found->typeId() != QMetaType::QVariantList)
        return BadFixtureIds;
    QVariantList const list = found->toList();
    ids.reserve(static_cast<std::size_t>(list.size()));
    for (QVariant const& element : list) {
        unsigned int id = 0;
        if (!ReadUnsigned(element, id)) {
            // For [12, {}] the 12 is already stored, so it is dropped here.
            ids.clear();
            return BadFixtureIds;
        }
        ids.push_back(id);
    }
    return nullptr;
}

} // namespace webZub
