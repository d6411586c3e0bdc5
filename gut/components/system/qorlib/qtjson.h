#pragma once

// JSON text to Qt variants and back. The reader is lenient: commas are
// optional and the text after the first value is not looked at. The
// writer's layout, blanks inside the brackets and around the colon, is
// part of stored texts and stays as it is.

#include <QByteArray>
#include <QString>
#include <QVariant>

namespace QtJson {

// Objects read as QVariantMap, arrays as QVariantList, numbers as double
// when they hold ".", "e" or "E", else as qlonglong when negative and
// qulonglong otherwise. The flag is false when the text holds no whole
// value; a null string is no failure and gives an invalid variant.
QVariant parse(QString const& json, bool& success);
QVariant parse(QString const& json);

// The value's text, in UTF-8, control characters escaped; a float is
// written as the double it widens to. A null byte array, with the flag
// false, when some part of it has no JSON form (infinite and not-a-number
// doubles among them).
QByteArray serialize(QVariant const& data, bool& success);
QByteArray serialize(QVariant const& data);

} // namespace QtJson
