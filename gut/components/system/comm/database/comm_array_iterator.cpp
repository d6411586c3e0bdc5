/*
 * Builds the shared iterator instantiations in one place and looks the entries of an edit list up
 * again in the session.
 */
#include "system/comm/database/comm_array_iterator.h"

namespace Comm {

template class BasicArrayIterator<Object, true>;
template class EditIterator<Object>;

bool edit_list::get_ready(exception_action action)
{
    for (EditIterator<Object>& iterator : *this) {
        // One that still holds an object is not looked up again.
        if (iterator)
            continue;
        iterator.refresh(action);
        if (!iterator)
            return false;
    }
    return true;
}

void edit_list::refresh(exception_action action)
{
    for (EditIterator<Object>& iterator : *this)
        iterator.refresh(action);
}

} // namespace Comm
