#pragma once

#include "cloud/cloud_object.h"

#include <memory>

namespace cloud {

namespace details {
// The private copy of Clone: true when `object` now holds it; false, with a
// critical line logged and `object` unchanged, when the factory made none.
bool CloneObject(std::shared_ptr<Object>& object);
} // namespace details

// A shared reference to an object. A handle over a derived class holds the
// downcast pointer too, null when the object is of another class.
template <class T>
class HObject {
public:
    HObject() = default;
    explicit HObject(std::shared_ptr<Object> object)
        : m_object(std::move(object)), m_typed(dynamic_cast<T*>(m_object.get()))
    {}
    template <class U>
    HObject(HObject<U> const& other) : HObject(other.Shared())
    {}
    // A copy shares the object but not the mark of a private copy.
    HObject(HObject const& other) : m_object(other.m_object), m_typed(other.m_typed) {}
    HObject& operator=(HObject const& other)
    {
        m_object = other.m_object;
        m_typed = other.m_typed;
        m_cloned = false;
        return *this;
    }
    virtual ~HObject() = default;

    // The handle over `self` from the store's handle for its guid: typed
    // without the dynamic cast when the store holds `self` itself, as the
    // cast is asked on every change of a playback; checked as ever when it
    // holds another object (a private copy's original) or none.
    static HObject OfSelf(HObject<Object> const& stored, T const& self)
    {
        if (stored.Get() != static_cast<Object const*>(&self))
            return HObject(stored.Shared());
        HObject handle;
        handle.m_object = stored.Shared();
        handle.m_typed = static_cast<T*>(stored.Get());
        return handle;
    }

    virtual void Reset()
    {
        m_object.reset();
        m_typed = nullptr;
        m_cloned = false;
    }
    virtual bool IsValid() const { return m_typed != nullptr; }

    // Before a change: a handle to a copy-on-write object moves to a private
    // copy made by the object's factory, leaving the cloud's instance alone.
    // Once per handle.
    void Clone()
    {
        if (m_cloned || !m_object || !m_object->copyOnWrite)
            return;
        m_cloned = true;
        if (details::CloneObject(m_object))
            m_typed = dynamic_cast<T*>(m_object.get());
    }
    bool IsCloned() const { return m_cloned; }

    T* Get() const { return m_typed; }
    T* operator->() const { return m_typed; }
    T& operator*() const { return *m_typed; }
    std::shared_ptr<Object> const& Shared() const { return m_object; }

private:
    std::shared_ptr<Object> m_object;
    T* m_typed = nullptr;
    bool m_cloned = false;
};

// Read-only access to a shared object, for the notifications that must not
// change the cloud's instance.
template <class T>
class HConstObject {
public:
    HConstObject() = default;
    explicit HConstObject(std::shared_ptr<Object const> object)
        : m_object(std::move(object)), m_typed(dynamic_cast<T const*>(m_object.get()))
    {}
    template <class U>
    HConstObject(HObject<U> const& other) : HConstObject(std::shared_ptr<Object const>(other.Shared()))
    {}
    template <class U>
    HConstObject(HConstObject<U> const& other) : HConstObject(other.Shared())
    {}
    HConstObject(HConstObject const&) = default;
    HConstObject& operator=(HConstObject const&) = default;
    virtual ~HConstObject() = default;

    virtual void Reset()
    {
        m_object.reset();
        m_typed = nullptr;
    }
    virtual bool IsValid() const { return m_typed != nullptr; }

    T const* Get() const { return m_typed; }
    T const* operator->() const { return m_typed; }
    T const& operator*() const { return *m_typed; }
    std::shared_ptr<Object const> const& Shared() const { return m_object; }

private:
    std::shared_ptr<Object const> m_object;
    T const* m_typed = nullptr;
};

template <class T>
class HMessage {
public:
    HMessage() = default;
    explicit HMessage(std::shared_ptr<Message> message)
        : m_message(std::move(message)), m_typed(dynamic_cast<T*>(m_message.get()))
    {}
    template <class U>
    HMessage(HMessage<U> const& other) : HMessage(other.Shared())
    {}
    HMessage(HMessage const&) = default;
    HMessage& operator=(HMessage const&) = default;
    virtual ~HMessage() = default;

    virtual bool IsValid() const { return m_typed != nullptr; }

    T* Get() const { return m_typed; }
    T* operator->() const { return m_typed; }
    T& operator*() const { return *m_typed; }
    std::shared_ptr<Message> const& Shared() const { return m_message; }

private:
    std::shared_ptr<Message> m_message;
    T* m_typed = nullptr;
};

} // namespace cloud
