/*
 * Builds the two not_ready messages, naming the array by id or by name, before the base class
 * takes them.
 */
#include "system/comm/object/comm_exception.h"

#include "system/qorlib/text.h"

namespace Comm {

namespace {

qor::gtext ArrayIdText(unsigned int arrayId, unsigned int objectId)
{
    qor::gtext text(L"Unable to retrieve object for ID %1 from array ID %2");
    // The object fills %1 and the array %2, the reverse of the parameter order, so swapping them
    // would mislabel both ids.
    text % objectId % arrayId;
    return text;
}

qor::gtext ArrayNameText(wchar_t const* arrayName, unsigned int objectId)
{
    qor::gtext text(L"Unable to retrieve object for ID %1 from %2 array");
    text % objectId % (arrayName ? arrayName : L"");
    return text;
}

} // namespace

not_ready::not_ready(unsigned int arrayId, unsigned int objectId) : Exception(ArrayIdText(arrayId, objectId).c_str()) {}

not_ready::not_ready(wchar_t const* arrayName, unsigned int objectId)
    : Exception(ArrayNameText(arrayName, objectId).c_str())
{}

} // namespace Comm
