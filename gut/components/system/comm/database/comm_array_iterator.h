#pragma once

// Walks and lookups of an array's objects of one stored type: as the
// thread's selected session sees the array (its pending copies in place of
// the cached objects), or as the array holds them.

#include "system/comm/database/comm_array.h"
#include "system/comm/object/comm_exception.h"
#include "system/comm/object/comm_object_ref.h"

#include <list>

namespace Comm {

// Which objects a walk stops at.
class FindCondition {
public:
    virtual ~FindCondition() = default;
    virtual bool Match(pointer_base const& ref) const = 0;
};

// An object, or one known only by id: everything but nothing and removals.
class ObjectNotEmpty : public FindCondition {
public:
    bool Match(pointer_base const& ref) const override { return ref.bool_isvalid() || ref.IsNotLoaded(); }
};

// An object of the stored type T.
template <class T>
class ObjectIsType : public FindCondition {
public:
    bool Match(pointer_base const& ref) const override { return dynamic_cast<T const*>(ref.GetObject()) != nullptr; }
};

// The current object of a walk (empty where it is not a T) and its id:
// invalid_object_id before the first, Array::EndId after the last.
template <class T, bool Edit>
class BasicArrayIterator : public ConstObjectRef<T> {
public:
    BasicArrayIterator(ArrayRef const& array, ObjectId id, exception_action action) : m_array(array), m_id(id)
    {
        if (m_array && id != invalid_object_id)
            Take(Edit ? m_array->get_edit(id, action) : m_array->GetObject(id, action));
    }
    ~BasicArrayIterator() override = default;

    ObjectId GetId() const { return m_id; }

    // On to the next entry the condition matches; at the end the iterator
    // is empty. Past the end, or without an array, not_ready under throw_on.
    bool next(FindCondition const& condition, exception_action action)
    {
        if (!m_array || m_id == Array::EndId)
            return Refuse(action);
        ObjectId working = m_id;
        for (;;) {
            ObjectRef<Object> const found =
                Edit ? m_array->get_next_edit(working, throw_off) : m_array->get_next(working, throw_off);
            if (working == Array::EndId)
                break;
            if (condition.Match(found)) {
                m_id = working;
                Take(found);
                return true;
            }
        }
        m_id = Array::EndId;
        this->_clear();
        return false;
    }

protected:
    bool Refuse(exception_action action) const
    {
        if (action == throw_on)
            throw not_ready(m_array ? m_array->GetId() : invalid_object_id,
                            m_id == Array::EndId ? invalid_object_id : m_id);
        return false;
    }
    // Kept only where it is a T; markers are kept.
    void Take(ObjectRef<Object> const& ref) { ConstObjectRef<T>::operator=(ConstObjectRef<T>(ref)); }

    ArrayRef m_array;
    ObjectId m_id;
};

// The array as the selected session sees it.
template <class T>
class EditIterator : public BasicArrayIterator<T, true> {
    using Base = BasicArrayIterator<T, true>;

public:
    EditIterator(ArrayRef const& array, ObjectId id = invalid_object_id, exception_action action = throw_off)
        : Base(array, id, action)
    {}

    // The entry of the id, whatever it holds; the id becomes current only
    // where it holds an object.
    bool seek(ObjectId id, exception_action action)
    {
        if (!this->m_array)
            return this->Refuse(action);
        ObjectRef<Object> const found = this->m_array->get_edit(id, throw_off);
        this->Take(found);
        if (!found)
            return false;
        this->m_id = id;
        return true;
    }
    // The current id looked up again, as the session now sees it.
    bool refresh(exception_action action)
    {
        if (!this->m_array)
            return this->Refuse(action);
        return seek(this->m_id, action);
    }
    // An editable copy of the current object held by the selected session,
    // empty where it is not a T.
    ObjectRef<T> get_multi_mod()
    {
        ObjectRef<Object> const copy = this->m_array->get_multi_mod(this->m_id, throw_off);
        ObjectRef<T> typed(copy.GetObject());
        typed.SetCopyOnWrite(copy.GetCopyOnWrite());
        return typed;
    }
};

// The array as it holds its objects.
template <class T>
class ConstIterator : public BasicArrayIterator<T, false> {
public:
    ConstIterator(ArrayRef const& array, ObjectId id = invalid_object_id, exception_action action = throw_off)
        : BasicArrayIterator<T, false>(array, id, action)
    {}
};

// Edit iterators kept valid across edits.
class edit_list : public std::list<EditIterator<Object>> {
public:
    // Refreshes each iterator that holds no object, in order; false at the
    // first that still holds none.
    bool get_ready(exception_action action);
    void refresh(exception_action action);
};

extern template class BasicArrayIterator<Object, true>;
extern template class EditIterator<Object>;

} // namespace Comm
