#pragma once

// The built-in value types and QString in the registry, so that class
// members of these types are stored, compared and shown like any other.

#include "system/xtti/glue.h"
#include "system/xtti/member_plan.h"

class QString;

XTTI_DECLARE(char);
XTTI_DECLARE(wchar_t);
XTTI_DECLARE(signed char);
XTTI_DECLARE(unsigned char);
XTTI_DECLARE(bool);
XTTI_DECLARE(short);
XTTI_DECLARE(unsigned short);
XTTI_DECLARE(int);
XTTI_DECLARE(unsigned int);
XTTI_DECLARE(long);
XTTI_DECLARE(unsigned long);
XTTI_DECLARE(float);
XTTI_DECLARE(double);
XTTI_DECLARE(QString);

// The binary form of a QString: a wide text of its UTF-16 units up to the
// first NUL, a character above U+FFFF as its surrogate pair.
qor::ostream& operator<<(qor::ostream& s, QString const& text);
qor::istream& operator>>(qor::istream& s, QString& text);

namespace xtti {
// The form of a built-in scalar's values; other for every other type.
value_form builtin_form(type_reg const& type);
} // namespace xtti

// Keeps the unit linked; xtti::initialise() calls it.
void xtti_builtin_linkcontrol();
