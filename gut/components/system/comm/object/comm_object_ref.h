#pragma once

// Counted references to objects of the database, with copy-on-write and the
// two marker states an array cache or a change set holds instead of an
// object: "not loaded" (the id is known, the data not fetched) and "deleted"
// (a removal in a session or a committed change set).

#include "system/comm/object/comm_object.h"
#include "system/qorlib/globals.h"

#include <cstdint>
#include <type_traits>
#include <utility>

namespace qor {
template <class T>
class text_base;
class istream;
class ostream;
} // namespace qor

namespace Comm {

// The held value is pointer-sized: 0 empty, 1 "not loaded", 2 "deleted", 3
// reserved (treated as empty), anything above the address of a live object
// on which the reference holds one count. Only values above 3 are ever
// counted, dereferenced or destroyed.
class pointer_base {
public:
    static constexpr std::uintptr_t Empty = 0;
    static constexpr std::uintptr_t NotLoaded = 1;
    static constexpr std::uintptr_t Deleted = 2;
    static constexpr std::uintptr_t Reserved = 3;

    virtual ~pointer_base() { _clear(); }

    // Takes a count on a real object and stores the value; the value held
    // before is not released (for a reference that holds nothing).
    void _init(Object const* p)
    {
        m_value = reinterpret_cast<std::uintptr_t>(p);
        if (IsObject(m_value))
            p->IncRefCount();
    }
    // Drops the count of a real object, destroying it with its last one;
    // then holds nothing, also after a marker.
    void _clear() { Release(std::exchange(m_value, Empty)); }
    // The same value changes nothing. Otherwise the new object is counted
    // before the old one is released: the old one may hold the last other
    // reference to the new one.
    void _copy(Object const* p)
    {
        std::uintptr_t const value = reinterpret_cast<std::uintptr_t>(p);
        if (value == m_value)
            return;
        if (IsObject(value))
            p->IncRefCount();
        Release(std::exchange(m_value, value));
    }

    bool bool_isvalid() const { return IsObject(m_value); }
    explicit operator bool() const { return bool_isvalid(); }
    bool IsNotLoaded() const { return m_value == NotLoaded; }
    bool IsDeleted() const { return m_value == Deleted; }
    // Holds nothing: empty, or the reserved value.
    bool IsEmpty() const { return m_value == Empty || m_value == Reserved; }
    void SetNotLoaded() { _copy(Marker(NotLoaded)); }
    void SetDeleted() { _copy(Marker(Deleted)); }

    // The held value as it stands: an object, a marker or null.
    Object const* GetPointer() const { return reinterpret_cast<Object const*>(m_value); }
    // The object, or null for an empty or marker reference.
    Object const* GetObject() const { return bool_isvalid() ? GetPointer() : nullptr; }
    // Takes the other's value (object or marker), keeping this flag.
    void Assign(pointer_base const& other) { _copy(other.GetPointer()); }

    bool GetCopyOnWrite() const { return m_copyOnWrite; }
    void SetCopyOnWrite(bool copyOnWrite) { m_copyOnWrite = copyOnWrite; }

    // A reference that will write to a shared object gets its own clone of
    // it first (Object::Clone's exceptions, with nothing changed); afterwards
    // it is the object's only holder. Nothing happens with the flag clear.
    void CopyOnWrite()
    {
        if (m_copyOnWrite && bool_isvalid() && GetPointer()->GetRefCount() != 1)
            _copy(GetPointer()->Clone());
    }

    static Object const* Marker(std::uintptr_t value) { return reinterpret_cast<Object const*>(value); }

protected:
    pointer_base() = default;
    pointer_base(pointer_base const& other) : m_copyOnWrite(other.m_copyOnWrite) { _init(other.GetPointer()); }
    pointer_base(pointer_base&& other) noexcept
        : m_value(std::exchange(other.m_value, Empty)), m_copyOnWrite(other.m_copyOnWrite)
    {}
    pointer_base& operator=(pointer_base const& other)
    {
        _copy(other.GetPointer());
        m_copyOnWrite = other.m_copyOnWrite;
        return *this;
    }
    pointer_base& operator=(pointer_base&& other) noexcept
    {
        if (this != &other) {
            Release(std::exchange(m_value, std::exchange(other.m_value, Empty)));
            m_copyOnWrite = other.m_copyOnWrite;
        }
        return *this;
    }

    Object* Mutable() const { return const_cast<Object*>(GetPointer()); }

private:
    static bool IsObject(std::uintptr_t value) { return value > Reserved; }
    static void Release(std::uintptr_t value)
    {
        if (IsObject(value)) {
            Object const* object = reinterpret_cast<Object const*>(value);
            if (object->DecRefCount() == 0)
                delete object;
        }
    }

    std::uintptr_t m_value = Empty;
    bool m_copyOnWrite = true;
};

// A reference to objects of the stored type T, with write access: writing
// through it to an object someone else holds gives it a clone of its own
// first, while its copy-on-write flag is set.
template <class T>
class ObjectRef : public pointer_base {
    static_assert(std::is_base_of_v<Object, T>);

public:
    ObjectRef() = default;
    // Null or a real object; an object that is not a T leaves it empty.
    ObjectRef(Object const* p)
    {
        Trap(p && reinterpret_cast<std::uintptr_t>(p) <= Reserved);
        if (IsT(p))
            _init(p);
    }
    ObjectRef(ObjectRef const&) = default;
    ObjectRef(ObjectRef&&) noexcept = default;
    ObjectRef& operator=(ObjectRef const&) = default;
    ObjectRef& operator=(ObjectRef&&) noexcept = default;
    ~ObjectRef() override = default;

    // Null or a T replaces the held value; any other object empties it.
    ObjectRef& operator=(Object const* p)
    {
        Trap(p && reinterpret_cast<std::uintptr_t>(p) <= Reserved);
        if (!p || IsT(p))
            _copy(p);
        else
            _clear();
        return *this;
    }

    // Write access: null for an empty or marker reference.
    T* operator->()
    {
        if (!bool_isvalid())
            return nullptr;
        CopyOnWrite();
        return static_cast<T*>(Mutable());
    }
    T& operator*() { return *operator->(); }
    // Read access, never copying.
    T const* operator->() const { return static_cast<T const*>(GetObject()); }
    T const& operator*() const { return *operator->(); }
    T const* get() const { return static_cast<T const*>(GetObject()); }

    // Copy-on-write without the access.
    void clone() { CopyOnWrite(); }

private:
    static bool IsT(Object const* p)
    {
        if constexpr (std::is_same_v<T, Object>)
            return true;
        else
            return dynamic_cast<T const*>(p) != nullptr;
    }
};

// Read access only: reading never copies.
template <class T>
class ConstObjectRef : public ObjectRef<T> {
public:
    ConstObjectRef() = default;
    ConstObjectRef(Object const* p) : ObjectRef<T>(p) {}
    // From a reference of any stored type: its flag, its marker, or its
    // object when that is a T (else nothing).
    template <class U>
    ConstObjectRef(ObjectRef<U> const& other)
    {
        this->SetCopyOnWrite(other.GetCopyOnWrite());
        if (other.bool_isvalid())
            ObjectRef<T>::operator=(other.GetObject());
        else if (!other.IsEmpty())
            this->Assign(other);
    }

    T const* operator->() const { return ObjectRef<T>::get(); }
    T const& operator*() const { return *ObjectRef<T>::get(); }
};

// Binary form, as objects travel in maps, LAN transactions and object files
// (all words big-endian): "not loaded" the word 1, "deleted" the word 2, an
// object its sequence number and then itself type-coded with base code 54;
// an empty reference the word 0, which a reader takes as "no change".
qor::ostream& operator<<(qor::ostream& stream, ObjectRef<Object> const& ref);
// Word 1 or 2 set the marker; word 0 leaves the reference as it was; a larger
// word is the sequence number of the object that follows, which the
// reference then holds (a clone, when it is shared and the flag is set). A
// stream that fails leaves the reference as it was.
qor::istream& operator>>(qor::istream& stream, ObjectRef<Object>& ref);
// The same, answering whether the stream is still good: a map reads one
// reference for each entry and stops at the first that fails.
bool ReadReference(qor::istream& stream, ObjectRef<Object>& ref);
// For log lines: "(not loaded)", "(deleted)", "sequence:version", or nothing.
qor::text_base<char>& operator<<(qor::text_base<char>& text, pointer_base const& ref);
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, pointer_base const& ref);

} // namespace Comm
