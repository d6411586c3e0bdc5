#pragma once

#include "cloud/cloud_object.h"

#include <cstdint>
#include <vector>

namespace cloud {

// Makes the objects of one or more type codes. Factories hold no state.
class ObjectFactory {
public:
    // Null when the object cannot be made.
    virtual Object* New(unsigned short type, Cloud* owner, unsigned int group) = 0;
    virtual Object* Clone(Object const& object) = 0;

protected:
    ~ObjectFactory() = default;
};

class MessageFactory {
public:
    virtual Message* New(int id, Cloud* owner) = 0;

protected:
    ~MessageFactory() = default;
};

// The class's constructors set its own type code or id.
template <class T>
class StdObjectFactory : public ObjectFactory {
public:
    Object* New(unsigned short, Cloud* owner, unsigned int group) override { return new T(owner, group); }
    Object* Clone(Object const& object) override
    {
        T const* typed = dynamic_cast<T const*>(&object);
        return typed ? new T(*typed) : nullptr;
    }
};

template <class T>
class StdMessageFactory : public MessageFactory {
public:
    Message* New(int, Cloud* owner) override { return new T(owner); }
};

struct ObjectFactoryBinding {
    std::uint16_t type;
    ObjectFactory* factory;
};

struct MessageFactoryBinding {
    std::int32_t id;
    MessageFactory* factory;
};

// In registration order; where two share a key the later one counts.
using ObjectFactoryBindingVec = std::vector<ObjectFactoryBinding>;
using MessageFactoryBindingVec = std::vector<MessageFactoryBinding>;

} // namespace cloud
