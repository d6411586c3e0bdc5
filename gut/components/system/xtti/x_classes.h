#pragma once

// The foundation library's own value classes and containers of built-in
// types in the registry, under the codes every archive of the system uses.

#include "system/qorlib/bitvec.h"
#include "system/qorlib/circ.h"
#include "system/qorlib/decimal.h"
#include "system/qorlib/software_id.h"
#include "system/qorlib/string.h"
#include "system/qorlib/vector.h"
#include "system/xtti/byte_buffer.h"
#include "system/xtti/date.h"
#include "system/xtti/glue.h"
#include "system/xtti/percentage.h"

#include <list>
#include <set>
#include <vector>

XTTI_DECLARE(qor::bitvec);
XTTI_DECLARE(qor::string<wchar_t>);
XTTI_DECLARE(qor::string<char>);
XTTI_DECLARE(decimal);
XTTI_DECLARE(circ);
XTTI_DECLARE(software_id);
XTTI_DECLARE(qor::vector<short>);
XTTI_DECLARE(qor::vector<unsigned short>);
XTTI_DECLARE(qor::vector<int>);
XTTI_DECLARE(qor::vector<unsigned int>);
XTTI_DECLARE(std::vector<unsigned int>);
XTTI_DECLARE(std::list<unsigned int>);
XTTI_DECLARE(std::set<unsigned int>);
XTTI_DECLARE(std::vector<unsigned char>);

// The socket layer's host address: an alias of unsigned int.
extern xtti::typedef_reg Net_HostIp_reg;

// Keeps the unit linked; xtti::initialise() calls it.
void x_classes_linkcontrol();
