#pragma once

#include <list>

namespace qor {

// A standard doubly linked list under its own name, so that the type registry
// can give lists of values their archive forms.
template <class T>
class value_list : public std::list<T> {
public:
    using std::list<T>::list;
};

} // namespace qor
