/*
 * Turns the parsed JSON of an add into numbers, returning null on success or a literal text naming
 * the first missing property.
 */
#include "web/webZub/schedule/schedule_body.h"

#include <QString>

namespace webZub {

char const* ScheduleRequest::Read(QVariantMap const& body)
{
    auto const manufacturerValue = body.constFind(QStringLiteral("manufacturer"));
    if (manufacturerValue == body.constEnd())
        return "manufacturer property missing";
    // Text such as "4" converts to 4; a value that is no number becomes 0 and is not refused here.
    manufacturer = manufacturerValue->toUInt();
    // Only an array is a list: Qt would read a text as a list of itself.
    QVariant const listValue = body.value(QStringLiteral("list"));
    list = listValue.typeId() == QMetaType::QVariantList ? listValue.toList() : QVariantList();
    // An absent list, a list of another type and an empty array all get the same refusal.
    if (list.isEmpty())
        return "list property missing";
    return nullptr;
}

char const* ScheduleRequest::ReadElement(QVariant const& element, unsigned int& product, unsigned int& count)
{
    QVariantMap const map = element.toMap();
    auto const id = map.constFind(QStringLiteral("id"));
    if (id == map.constEnd())
        return "id property missing";
    product = id->toUInt();
    auto const wanted = map.constFind(QStringLiteral("count"));
    if (wanted == map.constEnd())
        return "count property missing";
    count = wanted->toUInt();
    return nullptr;
}

} // namespace webZub
